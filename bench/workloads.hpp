// The dilation workload: masks, images and the problems that pair them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zorvane/NeighborhoodDescription.hpp"

namespace bench {

using Sizes = std::vector<std::uint64_t>;
using Image = std::vector<std::uint8_t>;

std::uint64_t product(const Sizes& sizes);

// A column-major block of bytes, nonzero = member, centred by CenterMiddleLow.
struct Mask {
  Sizes size;
  std::vector<std::uint8_t> bytes;
};

Mask boxMask(std::size_t dims, std::uint64_t extent);
// The center and its 2 * dims face neighbors.
Mask crossMask(std::size_t dims);
// 5 x 5 without its four corners: 21 neighbors (the offsets within distance sqrt(5)).
Mask diskMask();
// Offsets o in {-r..r}^dims with sum o_d^2 <= r^2, for an integer radius r.
Mask ballMask(std::size_t dims, std::uint64_t radius);

NeighborhoodDescription describe(const Mask& mask);

// Pseudo-random bytes (xorshift), the same on every run.
Image patternImage(std::uint64_t count);

struct Problem {
  std::string name;
  Sizes imageSize;
  Mask mask;
  std::uint64_t elements = 0;
  Image input;
  Image reference;  // the naive walk's output, made on first use by referenceOf()

  NeighborhoodDescription description() const { return describe(mask); }
};

std::unique_ptr<Problem> makeProblem(std::string name, Sizes imageSize, Mask mask);

// The naive walk's output for the problem, computed once.
const Image& referenceOf(Problem& problem);

}  // namespace bench
