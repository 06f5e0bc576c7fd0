// Brute-force forms of the analysis operations: a flood fill for the
// components, the definitions for extrema and the pixel graph. Plain and
// slow on purpose; nothing here shares code with the library.
#pragma once

#include <cmath>
#include <vector>

#include "../../support/component_model.hpp"
#include "../brute_force.hpp"

namespace analysis_test {

using namespace ops_test;

// The mask's nonzero offsets and their reflections: the symmetric adjacency.
inline Offsets symmetricNeighbors(const Offsets& offsets) {
  Offsets both;
  for (const auto& o : offsets) {
    if (std::any_of(o.begin(), o.end(), [](std::int64_t v) { return v != 0; })) both.push_back(o);
  }
  const Offsets mirrored = reflected(both);
  both.insert(both.end(), mirrored.begin(), mirrored.end());
  return both;
}

// Flood fill from every unlabeled member in linear order; a member is a
// nonzero element, or any element when flat (zones of equal values).
template <typename T>
std::vector<std::uint64_t> floodFillLabels(const std::vector<T>& values, const Sizes& sizes,
                                           const Offsets& maskOffsets, bool flat,
                                           std::uint64_t* count) {
  return support::floodFill(values, neighborLists(symmetricNeighbors(maskOffsets), sizes), flat,
                            *count);
}

// Random cases whose mask has no more dimensions than the image.
inline std::vector<Case> randomCases(std::uint64_t seed, int perDimension) {
  std::mt19937_64 random(seed);
  std::vector<Case> cases;
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < perDimension; ++i) {
      const std::size_t maskDims =
          std::max<std::size_t>(1, imageDims - static_cast<std::size_t>(i % 2));
      cases.push_back(randomCase(random, imageDims, maskDims));
    }
  }
  return cases;
}

// Values drawn from 0 .. levels - 1; with levels 2 and a density, binary.
template <typename T>
std::vector<T> randomValues(std::mt19937_64& random, std::uint64_t count, int levels) {
  std::uniform_int_distribution<int> level(0, levels - 1);
  std::vector<T> values(count);
  for (auto& v : values) v = static_cast<T>(level(random));
  return values;
}

}  // namespace analysis_test
