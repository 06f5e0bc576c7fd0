#include "zorvane/NeighborhoodProcessor.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "SubscriptCarry.hpp"
#include "zorvane/NeighborhoodUtils.hpp"

namespace {

// Every array owns whole cache lines: it starts on a line boundary and its
// count is rounded up to whole lines. Processors copied side by side on one
// thread and walked on others then never write to a line that another
// processor reads or writes.
constexpr std::size_t kCacheLineBytes = 64;
constexpr std::align_val_t kArrayAlignment{kCacheLineBytes};

// The release that matches the aligned array new of lineArray.
template <typename T>
void releaseLineArray(T* array) noexcept {
  ::operator delete[](array, kArrayAlignment);
}

template <typename T>
struct LineArrayRelease {
  void operator()(T* array) const noexcept { releaseLineArray(array); }
};

template <typename T>
using LineArray = std::unique_ptr<T[], LineArrayRelease<T>>;

// An array of count zeros, of whole cache lines. A byte count beyond 64 bits
// raises std::bad_array_new_length here rather than in new[]: Clang hands
// new[] a size of SIZE_MAX instead, so the caller would see a plain
// std::bad_alloc. A count that fits only before rounding up asks for more
// memory than exists: std::bad_alloc.
template <typename T>
LineArray<T> lineArray(std::uint64_t count) {
  constexpr std::uint64_t maxCount = std::numeric_limits<std::size_t>::max() / sizeof(T);
  constexpr std::uint64_t perLine = kCacheLineBytes / sizeof(T);
  if (count > maxCount) {
    throw std::bad_array_new_length();
  }
  const std::uint64_t lastLineGap = (perLine - count % perLine) % perLine;
  if (lastLineGap > maxCount - count) {
    throw std::bad_alloc();
  }
  return LineArray<T>(new (kArrayAlignment) T[count + lastLineGap]());
}

// The entry count of the offset table, one row of dimCount per neighbor. A
// count that wraps would give a table too small for its rows.
std::uint64_t tableEntries(std::uint64_t neighborCount, std::uint64_t dimCount) {
  if (dimCount != 0 && neighborCount > std::numeric_limits<std::uint64_t>::max() / dimCount) {
    throw std::bad_array_new_length();
  }
  return neighborCount * dimCount;
}

// In bounds along one dimension: 0 <= subscript + offset < size, the sum taken
// in wrapping arithmetic and read as signed.
inline bool insideDimension(std::uint64_t subscript, std::int64_t offset, std::uint64_t size) {
  const std::uint64_t moved = subscript + static_cast<std::uint64_t>(offset);
  return static_cast<std::int64_t>(moved) >= 0 && moved < size;
}

inline bool insideAllDimensions(const std::uint64_t* subscripts, const std::int64_t* offsetRow,
                                const std::uint64_t* sizes, std::uint64_t numDims) {
  for (std::uint64_t d = 0; d < numDims; ++d) {
    if (!insideDimension(subscripts[d], offsetRow[d], sizes[d])) {
      return false;
    }
  }
  return true;
}

// The list when the whole neighborhood is inside: location + offset for every
// neighbor, in order. A plain loop the compiler vectorises.
inline void listEveryNeighbor(std::uint64_t* list, const std::int64_t* linearOffsets,
                              std::uint64_t numNeighbors, std::uint64_t location) {
  for (std::uint64_t n = 0; n < numNeighbors; ++n) {
    list[n] = location + static_cast<std::uint64_t>(linearOffsets[n]);
  }
}

// The subscripts of a location, dividing by the cumulative products from the
// last dimension down. False, with every subscript 0, on an image without
// elements (nothing to divide by). The 2-D and 3-D forms pass their constant
// dimension count, for which the loop unrolls.
inline bool subscriptsOf(std::uint64_t location, std::uint64_t numDims,
                         const std::uint64_t* cumulativeProducts, std::uint64_t* subscripts) {
  if (numDims == 0) {
    return true;
  }
  if (cumulativeProducts[numDims - 1] == 0) {
    std::fill_n(subscripts, numDims, 0);
    return false;
  }
  std::uint64_t remainder = location;
  for (std::uint64_t d = numDims - 1; d > 0; --d) {
    subscripts[d] = remainder / cumulativeProducts[d - 1];
    remainder %= cumulativeProducts[d - 1];
  }
  subscripts[0] = remainder;
  return true;
}

// The whole-neighborhood test of the 2-D and 3-D forms, Dims their dimension
// count. It compares the lower bound strictly, which fails more often than
// needed near the lower edges but never gives a different list.
template <std::uint64_t Dims>
bool strictlyInterior(const std::uint64_t* subscripts, const std::uint64_t* lowerBound,
                      const std::uint64_t* upperBound) {
  for (std::uint64_t d = 0; d < Dims; ++d) {
    if (!(lowerBound[d] < subscripts[d] && subscripts[d] < upperBound[d])) {
      return false;
    }
  }
  return true;
}

// The list of the 2-D and 3-D forms where the whole-neighborhood test fails,
// each neighbor tested; returns its length. The subscripts and sizes are
// copied first: the list's stores could otherwise alias them, and they would
// be reloaded per neighbor.
template <std::uint64_t Dims>
std::uint64_t listNearEdges(const std::uint64_t* subscripts, const std::uint64_t* sizes,
                            const std::int64_t* offsetTable, const std::int64_t* linearOffsets,
                            std::uint64_t numNeighbors, std::uint64_t location,
                            std::uint64_t* list) {
  std::uint64_t s[Dims];
  std::uint64_t size[Dims];
  std::copy_n(subscripts, Dims, s);
  std::copy_n(sizes, Dims, size);
  const std::int64_t* row = offsetTable;
  std::uint64_t count = 0;
  for (std::uint64_t n = 0; n < numNeighbors; ++n, row += Dims) {
    bool inside = true;
    for (std::uint64_t d = 0; d < Dims && inside; ++d) {
      inside = insideDimension(s[d], row[d], size[d]);
    }
    if (inside) {
      list[count++] = location + static_cast<std::uint64_t>(linearOffsets[n]);
    }
  }
  return count;
}

// Up to this many dimensions the N-D determination lists, on the stack, the
// dimensions in which the current subscript is near an edge.
constexpr std::uint64_t kMaxEdgeDims = 32;

void fillCumulativeProducts(const std::uint64_t* sizes, std::uint64_t numDims,
                            std::uint64_t* cumulativeProducts) {
  std::uint64_t product = 1;
  for (std::uint64_t d = 0; d < numDims; ++d) {
    product *= sizes[d];
    cumulativeProducts[d] = product;
  }
}

// Narrows the interior of each dimension so that a neighbor with these
// offsets stays inside: a negative offset o needs subscripts >= -o, a
// non-negative one needs subscripts < size - o (none at all when o >= size).
void narrowInterior(const std::int64_t* offsets, std::uint64_t numOffsets,
                    const std::uint64_t* sizes, std::uint64_t* lowerBound,
                    std::uint64_t* upperBound) {
  for (std::uint64_t d = 0; d < numOffsets; ++d) {
    const std::uint64_t offset = static_cast<std::uint64_t>(offsets[d]);
    if (offsets[d] < 0) {
      lowerBound[d] = std::max(lowerBound[d], 0 - offset);
    } else {
      const std::uint64_t limit = offset < sizes[d] ? sizes[d] - offset : 0;
      upperBound[d] = std::min(upperBound[d], limit);
    }
  }
}

}  // namespace

// The description is taken by value as the interface has it; only its
// accessors are read.
NeighborhoodProcessor::NeighborhoodProcessor(
    NeighborhoodDescription description,  // NOLINT(performance-unnecessary-value-param)
    const std::uint64_t* inputImageSize, std::uint64_t numImageDims)
    : location(0),
      numNeighbors(description.getNumNeighbors()),
      numDims(std::max(description.getNumDims(), numImageDims)),
      imageSizeCumProd(nullptr),
      inboundsLinearIndices(nullptr),
      numInboundsNeighbors(0),
      imageSize(nullptr),
      interiorLowerBound(nullptr),
      interiorUpperBound(nullptr),
      linearOffsets(nullptr),
      subscriptOffsetTable(nullptr),
      currentSubscripts(nullptr),
      setLocationFcn(nullptr),
      determineInboundsNeighborsFcn(nullptr) {
  allocateSpace(numNeighbors, numDims);

  std::fill_n(imageSize, numDims, 1);
  std::copy_n(inputImageSize, numImageDims, imageSize);
  fillCumulativeProducts(imageSize, numDims, imageSizeCumProd);
  std::fill_n(interiorLowerBound, numDims, 0);
  std::copy_n(imageSize, numDims, interiorUpperBound);

  const std::uint64_t descriptionDims = description.getNumDims();
  const auto& neighbors = description.getNeighborhoodSubscriptOffsets();
  for (std::uint64_t j = 0; j < numNeighbors; ++j) {
    std::int64_t* row = subscriptOffsetTable + j * numDims;
    std::copy_n(neighbors[j].data(), descriptionDims, row);
    narrowInterior(row, descriptionDims, imageSize, interiorLowerBound, interiorUpperBound);
    linearOffsets[j] = NeighborhoodUtils::subscriptOffsetsToLinearOffset(row, imageSize, numDims);
  }

  switch (numDims) {
    case 2:
      setLocationFcn = &NeighborhoodProcessor::setLocation_2D;
      determineInboundsNeighborsFcn = &NeighborhoodProcessor::determineInboundsNeighbors_2D;
      break;
    case 3:
      setLocationFcn = &NeighborhoodProcessor::setLocation_3D;
      determineInboundsNeighborsFcn = &NeighborhoodProcessor::determineInboundsNeighbors_3D;
      break;
    default:
      setLocationFcn = &NeighborhoodProcessor::setLocation_ND;
      determineInboundsNeighborsFcn = &NeighborhoodProcessor::determineInboundsNeighbors_ND;
      break;
  }

  numInboundsNeighbors = 0;
  (this->*setLocationFcn)(0);
}

NeighborhoodProcessor::NeighborhoodProcessor(const NeighborhoodProcessor& other)
    : location(other.location),
      numNeighbors(other.numNeighbors),
      numDims(other.numDims),
      imageSizeCumProd(nullptr),
      inboundsLinearIndices(nullptr),
      numInboundsNeighbors(other.numInboundsNeighbors),
      imageSize(nullptr),
      interiorLowerBound(nullptr),
      interiorUpperBound(nullptr),
      linearOffsets(nullptr),
      subscriptOffsetTable(nullptr),
      currentSubscripts(nullptr),
      setLocationFcn(other.setLocationFcn),
      determineInboundsNeighborsFcn(other.determineInboundsNeighborsFcn) {
  allocateSpace(numNeighbors, numDims);
  std::copy_n(other.imageSizeCumProd, numDims, imageSizeCumProd);
  std::copy_n(other.inboundsLinearIndices, numNeighbors, inboundsLinearIndices);
  std::copy_n(other.imageSize, numDims, imageSize);
  std::copy_n(other.interiorLowerBound, numDims, interiorLowerBound);
  std::copy_n(other.interiorUpperBound, numDims, interiorUpperBound);
  std::copy_n(other.linearOffsets, numNeighbors, linearOffsets);
  std::copy_n(other.subscriptOffsetTable, numNeighbors * numDims, subscriptOffsetTable);
  std::copy_n(other.currentSubscripts, numDims, currentSubscripts);
}

NeighborhoodProcessor& NeighborhoodProcessor::operator=(const NeighborhoodProcessor& other) {
  if (this == &other) {
    return *this;
  }
  // Copy first, then take the copy's state: if an allocation fails, this
  // processor is left exactly as it was. The copy releases the old arrays.
  NeighborhoodProcessor copy(other);
  std::swap(location, copy.location);
  std::swap(numNeighbors, copy.numNeighbors);
  std::swap(numDims, copy.numDims);
  std::swap(imageSizeCumProd, copy.imageSizeCumProd);
  std::swap(inboundsLinearIndices, copy.inboundsLinearIndices);
  std::swap(numInboundsNeighbors, copy.numInboundsNeighbors);
  std::swap(imageSize, copy.imageSize);
  std::swap(interiorLowerBound, copy.interiorLowerBound);
  std::swap(interiorUpperBound, copy.interiorUpperBound);
  std::swap(linearOffsets, copy.linearOffsets);
  std::swap(subscriptOffsetTable, copy.subscriptOffsetTable);
  std::swap(currentSubscripts, copy.currentSubscripts);
  std::swap(setLocationFcn, copy.setLocationFcn);
  std::swap(determineInboundsNeighborsFcn, copy.determineInboundsNeighborsFcn);
  return *this;
}

NeighborhoodProcessor::~NeighborhoodProcessor() {
  releaseLineArray(imageSizeCumProd);
  releaseLineArray(inboundsLinearIndices);
  releaseLineArray(imageSize);
  releaseLineArray(interiorLowerBound);
  releaseLineArray(interiorUpperBound);
  releaseLineArray(linearOffsets);
  releaseLineArray(subscriptOffsetTable);
  releaseLineArray(currentSubscripts);
}

void NeighborhoodProcessor::allocateSpace(std::uint64_t neighborCount, std::uint64_t dimCount) {
  // All eight are obtained before any is stored, so a failure part-way
  // releases what was obtained and leaves the fields untouched.
  auto cumulativeProducts = lineArray<std::uint64_t>(dimCount);
  auto inboundsList = lineArray<std::uint64_t>(neighborCount);
  auto sizes = lineArray<std::uint64_t>(dimCount);
  auto lowerBounds = lineArray<std::uint64_t>(dimCount);
  auto upperBounds = lineArray<std::uint64_t>(dimCount);
  auto offsets = lineArray<std::int64_t>(neighborCount);
  auto offsetTable = lineArray<std::int64_t>(tableEntries(neighborCount, dimCount));
  auto subscripts = lineArray<std::uint64_t>(dimCount);

  imageSizeCumProd = cumulativeProducts.release();
  inboundsLinearIndices = inboundsList.release();
  imageSize = sizes.release();
  interiorLowerBound = lowerBounds.release();
  interiorUpperBound = upperBounds.release();
  linearOffsets = offsets.release();
  subscriptOffsetTable = offsetTable.release();
  currentSubscripts = subscripts.release();
}

void NeighborhoodProcessor::setLocation(std::uint64_t newLocation) {
  (this->*setLocationFcn)(newLocation);
}

void NeighborhoodProcessor::determineInboundsNeighbors() {
  (this->*determineInboundsNeighborsFcn)();
}

void NeighborhoodProcessor::nextLocation() {
  ++location;
  zorvane_detail::advanceSubscripts(currentSubscripts, imageSize, numDims);
  (this->*determineInboundsNeighborsFcn)();
}

void NeighborhoodProcessor::getInboundsNeighborIndices(std::vector<std::uint64_t>& out) {
  for (std::uint64_t n = 0; n < numNeighbors; ++n) {
    if (insideAllDimensions(currentSubscripts, subscriptOffsetTable + n * numDims, imageSize,
                            numDims)) {
      out.push_back(n);
    }
  }
}

void NeighborhoodProcessor::setLocation_2D(std::uint64_t newLocation) {
  location = newLocation;
  if (subscriptsOf(newLocation, 2, imageSizeCumProd, currentSubscripts)) {
    determineInboundsNeighbors_2D();
  } else {
    numInboundsNeighbors = 0;
  }
}

void NeighborhoodProcessor::setLocation_3D(std::uint64_t newLocation) {
  location = newLocation;
  if (subscriptsOf(newLocation, 3, imageSizeCumProd, currentSubscripts)) {
    determineInboundsNeighbors_3D();
  } else {
    numInboundsNeighbors = 0;
  }
}

void NeighborhoodProcessor::setLocation_ND(std::uint64_t newLocation) {
  location = newLocation;
  if (subscriptsOf(newLocation, numDims, imageSizeCumProd, currentSubscripts)) {
    determineInboundsNeighbors_ND();
  } else {
    numInboundsNeighbors = 0;
  }
}

void NeighborhoodProcessor::determineInboundsNeighbors_2D() {
  if (strictlyInterior<2>(currentSubscripts, interiorLowerBound, interiorUpperBound)) {
    listEveryNeighbor(inboundsLinearIndices, linearOffsets, numNeighbors, location);
    numInboundsNeighbors = numNeighbors;
  } else {
    numInboundsNeighbors =
        listNearEdges<2>(currentSubscripts, imageSize, subscriptOffsetTable, linearOffsets,
                         numNeighbors, location, inboundsLinearIndices);
  }
}

void NeighborhoodProcessor::determineInboundsNeighbors_3D() {
  if (strictlyInterior<3>(currentSubscripts, interiorLowerBound, interiorUpperBound)) {
    listEveryNeighbor(inboundsLinearIndices, linearOffsets, numNeighbors, location);
    numInboundsNeighbors = numNeighbors;
  } else {
    numInboundsNeighbors =
        listNearEdges<3>(currentSubscripts, imageSize, subscriptOffsetTable, linearOffsets,
                         numNeighbors, location, inboundsLinearIndices);
  }
}

void NeighborhoodProcessor::determineInboundsNeighbors_ND() {
  // Along a dimension whose subscript lies within its interior bounds every
  // neighbor is inside, so only the other dimensions need the per-neighbor
  // test; far from the edges that is none or one of them. The list is the
  // same as testing every dimension.
  if (numDims <= kMaxEdgeDims) {
    std::uint64_t edgeDims[kMaxEdgeDims];
    std::uint64_t numEdgeDims = 0;
    for (std::uint64_t d = 0; d < numDims; ++d) {
      const std::uint64_t s = currentSubscripts[d];
      if (!(interiorLowerBound[d] <= s && s < interiorUpperBound[d])) {
        edgeDims[numEdgeDims++] = d;
      }
    }
    if (numEdgeDims == 0) {
      listEveryNeighbor(inboundsLinearIndices, linearOffsets, numNeighbors, location);
      numInboundsNeighbors = numNeighbors;
      return;
    }
    std::uint64_t count = 0;
    const std::int64_t* row = subscriptOffsetTable;
    for (std::uint64_t n = 0; n < numNeighbors; ++n, row += numDims) {
      bool inside = true;
      for (std::uint64_t k = 0; k < numEdgeDims && inside; ++k) {
        const std::uint64_t d = edgeDims[k];
        inside = insideDimension(currentSubscripts[d], row[d], imageSize[d]);
      }
      if (inside) {
        inboundsLinearIndices[count++] = location + static_cast<std::uint64_t>(linearOffsets[n]);
      }
    }
    numInboundsNeighbors = count;
    return;
  }
  const std::int64_t* row = subscriptOffsetTable;
  std::uint64_t count = 0;
  for (std::uint64_t n = 0; n < numNeighbors; ++n, row += numDims) {
    if (insideAllDimensions(currentSubscripts, row, imageSize, numDims)) {
      inboundsLinearIndices[count++] = location + static_cast<std::uint64_t>(linearOffsets[n]);
    }
  }
  numInboundsNeighbors = count;
}
