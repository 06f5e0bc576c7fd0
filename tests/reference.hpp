// Brute-force reading of "in bounds", used as the reference in the processor
// tests: a neighbor is listed when, in every dimension, subscript plus offset
// lies in 0..size-1. Dimensions missing from the image have size 1, missing
// offsets are 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zorvane/NeighborhoodDescription.hpp"

namespace reference {

struct Listing {
  std::vector<std::uint64_t> neighborNumbers;
  std::vector<std::uint64_t> linearIndices;
};

inline Listing inBounds(const NeighborhoodDescription& description,
                        const std::vector<std::uint64_t>& imageSize, std::uint64_t location) {
  const std::size_t dims = std::max<std::size_t>(imageSize.size(), description.getNumDims());
  std::vector<std::int64_t> size(dims, 1);
  for (std::size_t d = 0; d < imageSize.size(); ++d)
    size[d] = static_cast<std::int64_t>(imageSize[d]);

  std::vector<std::int64_t> subscript(dims, 0);
  std::int64_t remaining = static_cast<std::int64_t>(location);
  for (std::size_t d = 0; d < dims; ++d) {
    subscript[d] = remaining % size[d];
    remaining /= size[d];
  }

  Listing listing;
  const auto& neighbors = description.getNeighborhoodSubscriptOffsets();
  for (std::size_t n = 0; n < neighbors.size(); ++n) {
    bool inside = true;
    std::int64_t index = 0;
    std::int64_t stride = 1;
    for (std::size_t d = 0; d < dims; ++d) {
      const std::int64_t offset = d < neighbors[n].size() ? neighbors[n][d] : 0;
      const std::int64_t position = subscript[d] + offset;
      inside = inside && position >= 0 && position < size[d];
      index += position * stride;
      stride *= size[d];
    }
    if (inside) {
      listing.neighborNumbers.push_back(n);
      listing.linearIndices.push_back(static_cast<std::uint64_t>(index));
    }
  }
  return listing;
}

inline std::uint64_t elementCount(const std::vector<std::uint64_t>& imageSize) {
  std::uint64_t count = 1;
  for (std::uint64_t size : imageSize) count *= size;
  return count;
}

}  // namespace reference
