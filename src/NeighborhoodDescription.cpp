/*
 * Holds a neighborhood as a list of signed subscript offsets from a center, one vector per
 * neighbor, beside a neighbor count and a dimension count. The mask constructor turns nonzero mask
 * elements into offsets and appends them through addNeighbor, which callers can also use directly.
 * Removal takes two steps: a NeighborhoodUtils classifier selects positions in the list, then
 * deleteNeighbors erases them and refreshes the count. Positions found before a removal may name
 * other neighbors after it.
 */
#include "zorvane/NeighborhoodDescription.hpp"

#include <utility>

#include "zorvane/NeighborhoodUtils.hpp"

namespace {

// Subscript of the center inside a mask dimension of the given size, as the
// amount to subtract from mask subscripts. Unsigned arithmetic: the caller
// reinterprets the wrapped difference as a signed offset.
std::uint64_t centerShift(CenterType centerType, std::uint64_t size) {
  // The two middle choices differ only for even sizes: size 4 gives 1 for low and 2 for high,
  // while size 5 gives 2 for both. An unlisted value acts as CenterFirst.
  switch (centerType) {
    case CenterMiddleLow:
      return (size - 1) / 2;
    case CenterMiddleHigh:
      return (size - 1) / 2 + (size % 2 == 0 ? 1 : 0);
    case CenterLast:
      return size - 1;
    case CenterFirst:
    default:
      return 0;
  }
}

// Returns the positions that pass the test in ascending order, without duplicates, which is the
// order deleteNeighbors relies on.
template <typename Test>
std::vector<std::uint64_t> findNeighbors(const std::vector<std::vector<std::int64_t>>& neighbors,
                                         std::uint64_t numDims, Test test) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t n = 0; n < neighbors.size(); ++n) {
    // The classifiers take a non-const pointer but only read through it.
    if (test(const_cast<std::int64_t*>(neighbors[n].data()), numDims)) {
      found.push_back(n);
    }
  }
  return found;
}

// Picks the extreme of each dimension separately, so the result need not equal any single
// neighbor. An empty list gives zeros.
template <typename Better>
std::vector<std::int64_t> extremeOffsets(const std::vector<std::vector<std::int64_t>>& neighbors,
                                         std::uint64_t numDims, Better better) {
  std::vector<std::int64_t> extreme(numDims, 0);
  if (neighbors.empty()) {
    return extreme;
  }
  for (std::uint64_t d = 0; d < numDims; ++d) {
    // Starting from the first neighbor rather than zero keeps the result right when all offsets
    // share a sign: the minimum of 1 and 3 is 1, not 0.
    extreme[d] = neighbors[0][d];
    for (const auto& offsets : neighbors) {
      if (better(offsets[d], extreme[d])) {
        extreme[d] = offsets[d];
      }
    }
  }
  return extreme;
}

}  // namespace

NeighborhoodDescription::NeighborhoodDescription(const std::uint8_t* mask, std::uint64_t numDims,
                                                 const std::uint64_t* maskSize,
                                                 CenterType centerType)
    : numNeighbors(0), numDims(numDims) {
  // Without dimensions neither mask nor maskSize is read, and the first addNeighbor sets the
  // dimension count.
  if (numDims == 0) {
    return;
  }
  // The first dimension varies fastest: a 3 by 2 mask has strides 1 and 3, and 6 elements. A zero
  // size makes the element count 0, so centerShift never sees it.
  std::vector<std::uint64_t> strides(1, 1);
  for (std::uint64_t d = 1; d < numDims; ++d) {
    strides.push_back(strides[d - 1] * maskSize[d - 1]);
  }
  const std::uint64_t elementCount = maskSize[numDims - 1] * strides[numDims - 1];
  for (std::uint64_t k = 0; k < elementCount; ++k) {
    if (mask[k] == 0) {
      continue;
    }
    std::vector<std::int64_t> offsets(numDims, 0);
    NeighborhoodUtils::ind_to_sub(k, this->numDims, strides, offsets.data());
    for (std::uint64_t d = 0; d < numDims; ++d) {
      const std::uint64_t shifted =
          static_cast<std::uint64_t>(offsets[d]) - centerShift(centerType, maskSize[d]);
      // Subscript 0 less a shift of 1 wraps to the largest unsigned value, which reads back as -1.
      offsets[d] = static_cast<std::int64_t>(shifted);
    }
    addNeighbor(std::move(offsets));
  }
}

NeighborhoodDescription::NeighborhoodDescription(const NeighborhoodDescription& other) = default;

NeighborhoodDescription& NeighborhoodDescription::operator=(const NeighborhoodDescription& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this object unchanged.
    NeighborhoodDescription copy(other);
    *this = std::move(copy);
  }
  return *this;
}

NeighborhoodDescription::NeighborhoodDescription(NeighborhoodDescription&& other) noexcept
    : neighborhoodSubscriptOffsets(std::move(other.neighborhoodSubscriptOffsets)),
      numNeighbors(other.numNeighbors),
      numDims(other.numDims) {
  // The count must match the emptied list; the source keeps its dimension count.
  other.neighborhoodSubscriptOffsets.clear();
  other.numNeighbors = 0;
}

NeighborhoodDescription& NeighborhoodDescription::operator=(
    NeighborhoodDescription&& other) noexcept {
  // Without this test a self-move would clear the object's own list.
  if (this != &other) {
    neighborhoodSubscriptOffsets = std::move(other.neighborhoodSubscriptOffsets);
    numNeighbors = other.numNeighbors;
    numDims = other.numDims;
    other.neighborhoodSubscriptOffsets.clear();
    other.numNeighbors = 0;
  }
  return *this;
}

NeighborhoodDescription::~NeighborhoodDescription() = default;

const std::vector<std::vector<std::int64_t>>&
NeighborhoodDescription::getNeighborhoodSubscriptOffsets() const {
  return neighborhoodSubscriptOffsets;
}

std::uint64_t NeighborhoodDescription::getNumDims() const { return numDims; }

std::uint64_t NeighborhoodDescription::getNumNeighbors() const { return numNeighbors; }

void NeighborhoodDescription::addNeighbor(std::vector<std::int64_t> offsets) {
  // Read before the move below empties the vector.
  const std::uint64_t offsetCount = offsets.size();
  neighborhoodSubscriptOffsets.push_back(std::move(offsets));
  ++numNeighbors;
  // Once set, the dimension count stays, and each row must hold at least that many offsets because
  // extremeOffsets indexes that far.
  if (numDims == 0) {
    numDims = offsetCount;
  }
}

std::vector<std::uint64_t> NeighborhoodDescription::findLeadingNeighbors() {
  return findNeighbors(neighborhoodSubscriptOffsets, numDims,
                       NeighborhoodUtils::is_leading_neighbor);
}

std::vector<std::uint64_t> NeighborhoodDescription::findTrailingNeighbors() {
  return findNeighbors(neighborhoodSubscriptOffsets, numDims,
                       NeighborhoodUtils::is_trailing_neighbor);
}

std::vector<std::uint64_t> NeighborhoodDescription::findNeighborAtOrigin() {
  return findNeighbors(neighborhoodSubscriptOffsets, numDims,
                       NeighborhoodUtils::is_neighborhood_center);
}

// Positions must be ascending, unique and in range. Erasing from the back keeps the smaller ones
// valid: for 1 and 3, entry 3 goes first and entry 1 has not moved. An empty list changes nothing.
void NeighborhoodDescription::deleteNeighbors(std::vector<std::uint64_t> neighborIndices) {
  // Erasing moves the later entries down; vector moves never throw, so once
  // the index vector exists nothing here can fail half-way.
  for (auto index = neighborIndices.rbegin(); index != neighborIndices.rend(); ++index) {
    neighborhoodSubscriptOffsets.erase(neighborhoodSubscriptOffsets.begin() +
                                       static_cast<std::ptrdiff_t>(*index));
  }
  numNeighbors = neighborhoodSubscriptOffsets.size();
}

void NeighborhoodDescription::removeLeadingNeighbors() { deleteNeighbors(findLeadingNeighbors()); }

void NeighborhoodDescription::removeTrailingNeighbors() {
  deleteNeighbors(findTrailingNeighbors());
}

void NeighborhoodDescription::removeNeighborAtOrigin() { deleteNeighbors(findNeighborAtOrigin()); }

// Neighbors keep their positions, so offsets -1, 0, 1 become 1, 0, -1 and are no longer ascending.
void NeighborhoodDescription::reflect() {
  for (auto& offsets : neighborhoodSubscriptOffsets) {
    for (auto& offset : offsets) {
      // Unsigned negation avoids signed overflow for the smallest 64-bit value.
      offset = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(offset));
    }
  }
}

std::vector<std::int64_t> NeighborhoodDescription::getMaxSubscriptOffsets() const {
  return extremeOffsets(neighborhoodSubscriptOffsets, numDims,
                        [](std::int64_t a, std::int64_t b) { return a > b; });
}

std::vector<std::int64_t> NeighborhoodDescription::getMinSubscriptOffsets() const {
  return extremeOffsets(neighborhoodSubscriptOffsets, numDims,
                        [](std::int64_t a, std::int64_t b) { return a < b; });
}
