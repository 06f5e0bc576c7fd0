// The neighborhoods and images that the allocation tests run each operation
// on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "model.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

namespace allocation {

struct Shape {
  std::vector<std::uint8_t> mask;
  std::vector<std::uint64_t> maskSize;
  CenterType center;
  std::vector<std::uint64_t> imageSize;
};

// One shape for each processor form (N-D with one and with four dimensions,
// 2-D, 3-D), with room for interior runs.
inline const std::vector<Shape>& shapes() {
  // clang-format off
  static const std::vector<Shape> all = {
      // mask                                   mask size  center            image size
      {{1, 1, 1},                               {3},       CenterMiddleLow,  {7}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1},             {3, 3},    CenterMiddleLow,  {6, 4}},
      {{0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1},    {3, 2, 2}, CenterMiddleHigh, {5, 3, 2}},
      {{1, 1, 1, 0, 1, 1},                      {3, 1, 2}, CenterLast,       {6, 3, 2, 2}},
  };
  // clang-format on
  return all;
}

inline NeighborhoodDescription describe(const Shape& s) {
  return support::fromMask(s.mask, s.maskSize, s.center);
}

inline model::Placement placementOf(const Shape& s) {
  return model::place(model::fromMask(s.mask, s.maskSize, s.center), s.imageSize);
}

// Names the shape's processor form in failure messages.
inline std::string formOf(const Shape& s) {
  return " (image of " + std::to_string(s.imageSize.size()) + " dims)";
}

}  // namespace allocation
