// The Euclidean distance transform by brute force, for the tests and the
// fuzz target: every element against every other. Standard library only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace support {

// The subscripts of a linear index, dimension 0 first (fastest).
inline std::vector<std::uint64_t> subscriptsOf(std::uint64_t index,
                                               const std::vector<std::uint64_t>& sizes) {
  std::vector<std::uint64_t> at(sizes.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    at[d] = index % sizes[d];
    index /= sizes[d];
  }
  return at;
}

// The squared distance between two elements under per-dimension sampling,
// summed from the last dimension to the first, as the transform sums.
inline double squaredDistance(std::uint64_t a, std::uint64_t b,
                              const std::vector<std::uint64_t>& sizes,
                              const std::vector<double>& sampling) {
  const auto x = subscriptsOf(a, sizes);
  const auto y = subscriptsOf(b, sizes);
  double total = 0.0;
  for (std::size_t d = sizes.size(); d-- > 0;) {
    const double t = (static_cast<double>(x[d]) - static_cast<double>(y[d])) * sampling[d];
    total += t * t;
  }
  return total;
}

// Per element: the least squared distance to an element where isTarget is
// nonzero (0 on the targets; infinity when there is none).
inline std::vector<double> squaredDistancesTo(const std::vector<std::uint8_t>& isTarget,
                                              const std::vector<std::uint64_t>& sizes,
                                              const std::vector<double>& sampling) {
  std::vector<double> best(isTarget.size(), std::numeric_limits<double>::infinity());
  for (std::uint64_t x = 0; x < isTarget.size(); ++x) {
    for (std::uint64_t y = 0; y < isTarget.size(); ++y) {
      if (isTarget[y] != 0) best[x] = std::min(best[x], squaredDistance(x, y, sizes, sampling));
    }
  }
  return best;
}

}  // namespace support
