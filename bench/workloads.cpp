/*
 * Builds the inputs of the dilation benchmarks: byte masks of several shapes, a repeatable image,
 * and problems that own one of each. The shaped masks push one byte per visited subscript, so the
 * visiting order is their storage order. makeProblem fills everything except the reference output,
 * which referenceOf computes on demand from the stored mask and input.
 */
#include "workloads.hpp"

#include "baselines.hpp"

namespace bench {

std::uint64_t product(const Sizes& sizes) {
  std::uint64_t result = 1;
  for (std::uint64_t size : sizes) {
    result *= size;
  }
  return result;
}

namespace {

// Calls visit(subscripts) for every element of a column-major block, in order.
template <typename Visit>
void forEachSubscript(const Sizes& size, Visit visit) {
  const std::uint64_t count = product(size);
  Sizes subscripts(size.size(), 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    visit(subscripts);
    for (std::size_t d = 0; d < size.size(); ++d) {
      // Counts like an odometer with dimension 0 fastest: for size {3, 2}, (2, 0) carries to (0,
      // 1). The last carry wraps to all zeros, so count ends the loop; a zero extent gives no
      // visits.
      if (++subscripts[d] < size[d]) {
        break;
      }
      subscripts[d] = 0;
    }
  }
}

}  // namespace

Mask boxMask(std::size_t dims, std::uint64_t extent) {
  Mask mask{Sizes(dims, extent), {}};
  mask.bytes.assign(product(mask.size), 1);
  return mask;
}

Mask crossMask(std::size_t dims) {
  Mask mask{Sizes(dims, 3), {}};
  forEachSubscript(mask.size, [&](const Sizes& s) {
    std::size_t offCenter = 0;
    for (std::uint64_t v : s) {
      offCenter += v != 1 ? 1 : 0;
    }
    mask.bytes.push_back(offCenter <= 1 ? 1 : 0);
  });
  return mask;
}

Mask diskMask() {
  Mask mask{Sizes{5, 5}, {}};
  forEachSubscript(mask.size, [&](const Sizes& s) {
    const bool corner = (s[0] == 0 || s[0] == 4) && (s[1] == 0 || s[1] == 4);
    mask.bytes.push_back(corner ? 0 : 1);
  });
  return mask;
}

Mask ballMask(std::size_t dims, std::uint64_t radius) {
  Mask mask{Sizes(dims, 2 * radius + 1), {}};
  const auto r = static_cast<std::int64_t>(radius);
  forEachSubscript(mask.size, [&](const Sizes& s) {
    std::int64_t squared = 0;
    for (std::uint64_t v : s) {
      // Signed arithmetic is needed because offsets below the center are negative: radius 2 maps
      // subscripts 0..4 to -2..2.
      const std::int64_t o = static_cast<std::int64_t>(v) - r;
      squared += o * o;
    }
    mask.bytes.push_back(squared <= r * r ? 1 : 0);
  });
  return mask;
}

NeighborhoodDescription describe(const Mask& mask) {
  return NeighborhoodDescription(mask.bytes.data(), mask.size.size(), mask.size.data(),
                                 CenterMiddleLow);
}

Image patternImage(std::uint64_t count) {
  Image image(count);
  // The state must start nonzero, since xorshift maps zero to itself.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint8_t& value : image) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    value = static_cast<std::uint8_t>(state >> 56);
  }
  return image;
}

std::unique_ptr<Problem> makeProblem(std::string name, Sizes imageSize, Mask mask) {
  auto problem = std::make_unique<Problem>();
  problem->name = std::move(name);
  problem->imageSize = std::move(imageSize);
  problem->mask = std::move(mask);
  // Reads the member because the parameter has been moved from.
  problem->elements = product(problem->imageSize);
  problem->input = patternImage(problem->elements);
  return problem;
}

const Image& referenceOf(Problem& problem) {
  // Emptiness marks a reference not yet computed, so later changes to the input or mask would not
  // refresh it.
  if (problem.reference.empty()) {
    problem.reference.resize(problem.elements);
    walkNaive(offsetsOf(problem.description(), problem.imageSize), problem.imageSize,
              problem.input.data(), problem.reference.data());
  }
  return problem.reference;
}

}  // namespace bench
