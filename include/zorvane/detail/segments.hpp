/// \file
/// The row decomposition shared by the walks and the operations: every
/// location of an image belongs to exactly one segment, a range of
/// consecutive locations along dimension 0 whose in-bounds neighbors are the
/// same members of the neighborhood.
#pragma once

#include <algorithm>  // std::max, std::min
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t
#include <vector>     // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// A neighborhood bound to an image size. It works in max(1, image
/// dimensions, neighborhood dimensions) dimensions: missing sizes count as 1,
/// missing offsets as 0. Built once, then shared read-only by every thread.
struct Geometry {
  Geometry(const NeighborhoodDescription& description, const Sizes& imageSizes)
      : numDims(std::max<std::size_t>({std::size_t{1}, imageSizes.size(),
                                       static_cast<std::size_t>(description.getNumDims())})),
        sizes(numDims, 1),
        numNeighbors(static_cast<std::size_t>(description.getNumNeighbors())),
        offsets(numNeighbors * numDims, 0),
        linearOffsets(numNeighbors, 0),
        interiorLow(numDims, 0),
        interiorHigh(numDims, 0) {
    std::copy(imageSizes.begin(), imageSizes.end(), sizes.begin());
    elementCount = checkedElementCount(sizes, "imageSizes");
    const auto& neighbors = description.getNeighborhoodSubscriptOffsets();
    for (std::size_t j = 0; j < numNeighbors; ++j) {
      std::copy(neighbors[j].begin(), neighbors[j].end(), offsets.data() + j * numDims);
    }
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < numDims; ++d) {
      std::int64_t lowest = 0;
      std::int64_t highest = 0;
      for (std::size_t j = 0; j < numNeighbors; ++j) {
        const std::int64_t offset = offsets[j * numDims + d];
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
        // Wrapping unsigned arithmetic: only offsets of in-bounds neighbors
        // are ever used, and those fit.
        linearOffsets[j] = static_cast<std::int64_t>(static_cast<std::uint64_t>(linearOffsets[j]) +
                                                     static_cast<std::uint64_t>(offset) * stride);
      }
      // Subscripts s with interiorLow <= s < interiorHigh keep every neighbor
      // inside along d.
      const auto below = static_cast<std::uint64_t>(-lowest);
      const auto above = static_cast<std::uint64_t>(highest);
      interiorLow[d] = below;
      interiorHigh[d] = sizes[d] > above ? sizes[d] - above : 0;
      stride *= sizes[d];
    }
  }

  /// True when subscript + offset lies in 0 .. size - 1 along d.
  bool inside(std::uint64_t subscript, std::int64_t offset, std::size_t d) const {
    return subscript + static_cast<std::uint64_t>(offset) < sizes[d];
  }

  std::size_t numDims;
  Sizes sizes;  ///< padded with 1
  std::uint64_t elementCount = 0;
  std::size_t numNeighbors;
  std::vector<std::int64_t> offsets;        ///< neighbor j, dimension d at j * numDims + d
  std::vector<std::int64_t> linearOffsets;  ///< neighbor j at j
  std::vector<std::uint64_t> interiorLow;   ///< per dimension
  std::vector<std::uint64_t> interiorHigh;  ///< per dimension, exclusive
};

/// One thread's walk over the segments of a slab. Holds O(neighbors) of
/// working memory; make one per thread.
class SegmentWalker {
 public:
  explicit SegmentWalker(const Geometry& bound)
      : geometry(bound),
        rowMembers(bound.numNeighbors),
        rowOffsets(bound.numNeighbors),
        members(bound.numNeighbors),
        offsets(bound.numNeighbors),
        subscripts(bound.numDims, 0) {}

  /// Calls onSegment(start, length, linearOffsets, members, count) for
  /// consecutive segments covering locations begin .. end - 1 (end at most
  /// the element count) in order. For every location x of the segment the
  /// in-bounds neighbors are exactly the count members listed (ascending, so
  /// in the description's order), neighbor members[i] at x +
  /// linearOffsets[i]. Inside a row the whole neighborhood is in bounds on at
  /// most one segment, which is then as long as the row allows (within the
  /// slab); every other segment of the row is a single location, except on
  /// rows where some neighbor leaves the image through a higher dimension:
  /// those rows are split where their dimension-0 extent allows.
  template <typename OnSegment>
  void walk(std::uint64_t begin, std::uint64_t end, OnSegment&& onSegment) {
    walkRows<false>(begin, end, onSegment);
  }

  /// As walk(), but the interior runs of consecutive rows come merged into
  /// one span with every neighbor listed, from the first run's start to the
  /// last run's end, and only then the single locations of those rows,
  /// including the ones between the runs, which the span covered as well.
  /// Every neighbor's index stays inside the image on the whole span (the
  /// linear index is monotonic between two interior locations), so a kernel
  /// that writes each location from the input alone may process the span in
  /// one loop: the later single calls overwrite what it computed at the
  /// border locations inside. Long loops for images with short rows.
  template <typename OnSegment>
  void walkMergingRows(std::uint64_t begin, std::uint64_t end, OnSegment&& onSegment) {
    walkRows<true>(begin, end, onSegment);
  }

 private:
  template <bool mergeRows, typename OnSegment>
  void walkRows(std::uint64_t begin, std::uint64_t end, OnSegment& onSegment) {
    if (begin >= end) {
      return;
    }
    const std::uint64_t rowLength = geometry.sizes[0];
    std::uint64_t rowStart = begin - begin % rowLength;
    placeRow(rowStart);
    pendingRows = 0;
    for (; rowStart < end; rowStart += rowLength) {
      const std::uint64_t from = std::max(begin, rowStart);
      const std::uint64_t to = std::min(end, rowStart + rowLength);
      if constexpr (mergeRows) {
        // The row joins the span when its run is the whole interior run.
        const bool whole = from == rowStart && to == rowStart + rowLength;
        if (whole && rowIsInterior() && geometry.interiorLow[0] < geometry.interiorHigh[0]) {
          if (pendingRows == 0) {
            pendingFirstRow = rowStart;
          }
          ++pendingRows;
          nextRow();
          continue;
        }
        flushSpan(onSegment);
      }
      selectRowMembers();
      const std::uint64_t runFrom = std::min(std::max(from, rowStart + rowRunLow), to);
      const std::uint64_t runTo = std::max(std::min(to, rowStart + rowRunHigh), runFrom);
      emitSingles(rowStart, from, runFrom, onSegment);
      if (runFrom < runTo) {
        onSegment(runFrom, runTo - runFrom, rowOffsets.data(), rowMembers.data(), rowCount);
      }
      emitSingles(rowStart, runTo, to, onSegment);
      nextRow();
    }
    if constexpr (mergeRows) {
      flushSpan(onSegment);
    }
  }

  /// The pending interior rows: one span over their runs, then their single
  /// locations.
  template <typename OnSegment>
  void flushSpan(OnSegment& onSegment) {
    if (pendingRows == 0) {
      return;
    }
    const std::uint64_t rowLength = geometry.sizes[0];
    const std::uint64_t low = geometry.interiorLow[0];
    const std::uint64_t high = geometry.interiorHigh[0];
    const std::uint64_t spanStart = pendingFirstRow + low;
    const std::uint64_t spanEnd = pendingFirstRow + (pendingRows - 1) * rowLength + high;
    selectAllMembers();
    onSegment(spanStart, spanEnd - spanStart, rowOffsets.data(), rowMembers.data(), rowCount);
    for (std::uint64_t row = 0; row < pendingRows; ++row) {
      const std::uint64_t rowStart = pendingFirstRow + row * rowLength;
      emitSingles(rowStart, rowStart, rowStart + low, onSegment);
      emitSingles(rowStart, rowStart + high, rowStart + rowLength, onSegment);
    }
    pendingRows = 0;
  }

  /// Subscripts of dimensions 1 and up for the row starting at rowStart.
  void placeRow(std::uint64_t rowStart) {
    std::uint64_t rest = rowStart / geometry.sizes[0];
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      subscripts[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
    }
  }

  void nextRow() {
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      if (++subscripts[d] < geometry.sizes[d]) {
        return;
      }
      subscripts[d] = 0;
    }
  }

  bool rowIsInterior() const {
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      if (subscripts[d] < geometry.interiorLow[d] || subscripts[d] >= geometry.interiorHigh[d]) {
        return false;
      }
    }
    return true;
  }

  /// Every neighbor, in bounds along dimensions 1 and up on interior rows.
  void selectAllMembers() {
    if (rowIsFull) {
      return;
    }
    for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
      rowMembers[j] = j;
      rowOffsets[j] = geometry.linearOffsets[j];
    }
    rowCount = geometry.numNeighbors;
    rowRunLow = geometry.interiorLow[0];
    rowRunHigh = geometry.interiorHigh[0];
    rowIsFull = true;
    if (rowRunHigh < rowRunLow) {
      rowRunLow = rowRunHigh = geometry.sizes[0];
    }
  }

  /// The members in bounds along dimensions 1 and up for the current row, and
  /// the dimension-0 range [rowRunLow, rowRunHigh) where all of them are in
  /// bounds (empty when the row is too short for their extent).
  void selectRowMembers() {
    const std::size_t numDims = geometry.numDims;
    if (rowIsInterior()) {
      selectAllMembers();
    } else {
      rowIsFull = false;
      rowCount = 0;
      std::int64_t lowest = 0;
      std::int64_t highest = 0;
      for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
        const std::int64_t* offset = &geometry.offsets[j * numDims];
        bool inside = true;
        for (std::size_t d = 1; d < numDims && inside; ++d) {
          inside = geometry.inside(subscripts[d], offset[d], d);
        }
        if (inside) {
          rowMembers[rowCount] = j;
          rowOffsets[rowCount] = geometry.linearOffsets[j];
          ++rowCount;
          lowest = std::min(lowest, offset[0]);
          highest = std::max(highest, offset[0]);
        }
      }
      const std::uint64_t rowLength = geometry.sizes[0];
      rowRunLow = static_cast<std::uint64_t>(-lowest);
      rowRunHigh = rowLength > static_cast<std::uint64_t>(highest)
                       ? rowLength - static_cast<std::uint64_t>(highest)
                       : 0;
    }
    if (rowRunHigh < rowRunLow) {
      rowRunLow = rowRunHigh = geometry.sizes[0];
    }
  }

  /// One segment per location in [from, to) of the row, each with the row's
  /// members that are in bounds along dimension 0 there.
  template <typename OnSegment>
  void emitSingles(std::uint64_t rowStart, std::uint64_t from, std::uint64_t to,
                   OnSegment& onSegment) {
    const std::size_t numDims = geometry.numDims;
    for (std::uint64_t location = from; location < to; ++location) {
      const std::uint64_t x = location - rowStart;
      std::size_t count = 0;
      for (std::size_t i = 0; i < rowCount; ++i) {
        if (geometry.inside(x, geometry.offsets[rowMembers[i] * numDims], 0)) {
          members[count] = rowMembers[i];
          offsets[count] = rowOffsets[i];
          ++count;
        }
      }
      onSegment(location, std::uint64_t{1}, offsets.data(), members.data(), count);
    }
  }

  const Geometry& geometry;
  std::vector<std::size_t> rowMembers;
  std::vector<std::int64_t> rowOffsets;
  std::size_t rowCount = 0;
  bool rowIsFull = false;             ///< rowMembers holds every neighbor
  std::uint64_t pendingFirstRow = 0;  ///< start of the first row of the span
  std::uint64_t pendingRows = 0;      ///< interior rows waiting in the span
  std::uint64_t rowRunLow = 0;
  std::uint64_t rowRunHigh = 0;
  std::vector<std::size_t> members;
  std::vector<std::int64_t> offsets;
  std::vector<std::uint64_t> subscripts;
};

}  // namespace detail
}  // namespace zorvane
