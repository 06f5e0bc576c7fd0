// Making descriptions and reading processors, as the tests do everywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "model.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace support {

using U64 = std::vector<std::uint64_t>;
using I64 = std::vector<std::int64_t>;

// The description of a mask of the given size, column-major.
NeighborhoodDescription fromMask(const std::vector<std::uint8_t>& mask, const U64& size,
                                 CenterType center);

// The full 3 x 3 box around its middle: offsets -1..1 in both dimensions.
NeighborhoodDescription box3x3();

// The processor's current list of in-bounds linear indices, begin() to end().
U64 listOf(NeighborhoodProcessor& processor);

// The processor's neighbor numbers, from getInboundsNeighborIndices.
U64 numbersOf(NeighborhoodProcessor& processor);

// The library's description as a model neighborhood, placed on the image:
// the model's reading of "in bounds" for a description made elsewhere.
model::Placement placementOf(const NeighborhoodDescription& description, const U64& imageSize);

}  // namespace support
