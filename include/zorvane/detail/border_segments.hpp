/// \file
/// The border locations of an image under a border mode, in segments: the
/// operations compute the whole image with their border-exact paths, then
/// recompute the locations where the mask reaches outside from the neighbors
/// the mode gives them. The interior keeps the fast paths; only a shell as
/// thick as the mask's reach is computed twice.
#pragma once

#include <algorithm>  // std::max, std::min
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t
#include <vector>     // std::vector

#include "zorvane/borders.hpp"
#include "zorvane/detail/segments.hpp"

namespace zorvane {
namespace detail {

/// One thread's walk over the border locations of a slab. Holds
/// O(neighbors) of working memory, and the reads of the row ends of
/// interior rows (the same on every such row) when they take at most
/// maxCachedEndReads entries; make one per thread.
class BorderWalker {
 public:
  static constexpr std::size_t maxCachedEndReads = std::size_t{1} << 16;

  BorderWalker(const Geometry& bound, BorderMode borderMode)
      : geometry(bound),
        mode(borderMode),
        strides(bound.numDims, 1),
        rowParts(bound.numNeighbors, 0),
        rowOutside(bound.numNeighbors, 0),
        members(bound.numNeighbors),
        offsets(bound.numNeighbors),
        subscripts(bound.numDims, 0) {
    for (std::size_t d = 1; d < bound.numDims; ++d) {
      strides[d] = strides[d - 1] * bound.sizes[d - 1];
    }
    interiorLow = std::min(bound.interiorLow[0], bound.sizes[0]);
    interiorHigh = std::max(bound.interiorHigh[0], interiorLow);
    cacheEndReads();
  }

  /// Calls onSegment(start, length, offsets, members, count, outside) for
  /// the locations of begin .. end - 1 (end at most the element count) where
  /// some neighbor lies outside the image, each once, in order. For every
  /// location x of a segment, neighbor members[i] reads x + offsets[i], the
  /// element the mode maps it to; the other `outside` neighbors (count +
  /// outside is the neighbor count) lie where the mode reads the border
  /// value (BorderMode::constant) or nothing (BorderMode::ignore). members
  /// ascend, so they keep the description's order. A segment longer than one
  /// location is the part of a row whose neighbors are all inside along
  /// dimension 0.
  template <typename OnSegment>
  void walk(std::uint64_t begin, std::uint64_t end, OnSegment&& onSegment) {
    if (begin >= end) {
      return;
    }
    const std::uint64_t rowLength = geometry.sizes[0];
    std::uint64_t rowStart = begin - begin % rowLength;
    placeRow(rowStart);
    for (; rowStart < end; rowStart += rowLength) {
      const std::uint64_t from = std::max(begin, rowStart);
      const std::uint64_t to = std::min(end, rowStart + rowLength);
      const bool interiorRow = rowIsInterior();
      const std::uint64_t runFrom = std::min(std::max(from, rowStart + interiorLow), to);
      const std::uint64_t runTo = std::max(std::min(to, rowStart + interiorHigh), runFrom);
      if (interiorRow && !endCounts.empty()) {
        emitCachedSingles(rowStart, from, runFrom, onSegment);
        emitCachedSingles(rowStart, runTo, to, onSegment);
        nextRow();
        continue;
      }
      prepareRow(interiorRow);
      emitSingles(rowStart, from, runFrom, onSegment);
      if (!interiorRow && runFrom < runTo) {
        emitRun(runFrom, runTo - runFrom, onSegment);
      }
      emitSingles(rowStart, runTo, to, onSegment);
      nextRow();
    }
  }

 private:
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

  /// Per neighbor, where the mode sends it along dimensions 1 and up from
  /// the current row: the linear offset of that part, or outside. Interior
  /// rows all share the unmapped offsets, computed once.
  void prepareRow(bool interiorRow) {
    if (interiorRow && rowPartsAreInterior) {
      return;
    }
    rowPartsAreInterior = interiorRow;
    const std::size_t numDims = geometry.numDims;
    for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
      const std::int64_t* offset = &geometry.offsets[j * numDims];
      std::int64_t part = 0;
      bool outside = false;
      for (std::size_t d = 1; d < numDims && !outside; ++d) {
        const auto s = static_cast<std::int64_t>(subscripts[d]);
        const std::int64_t source = sourceAlongLine(s + offset[d], geometry.sizes[d], mode);
        outside = source < 0;
        part += (source - s) * static_cast<std::int64_t>(strides[d]);
      }
      rowParts[j] = part;
      rowOutside[j] = outside ? 1 : 0;
    }
  }

  /// The locations of a border row whose neighbors are all inside along
  /// dimension 0: one segment.
  template <typename OnSegment>
  void emitRun(std::uint64_t start, std::uint64_t length, OnSegment& onSegment) {
    std::size_t count = 0;
    for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
      if (rowOutside[j] == 0) {
        members[count] = j;
        offsets[count] = geometry.offsets[j * geometry.numDims] + rowParts[j];
        ++count;
      }
    }
    onSegment(start, length, offsets.data(), members.data(), count, geometry.numNeighbors - count);
  }

  /// The row end positions: x < interiorLow, then x >= interiorHigh.
  std::size_t endIndex(std::uint64_t x) const {
    return static_cast<std::size_t>(x < interiorLow ? x : interiorLow + (x - interiorHigh));
  }

  /// Per row end position, the members and offsets of an interior row
  /// (every neighbor inside along dimensions 1 and up, at its unmapped
  /// offset there), when they fit maxCachedEndReads.
  void cacheEndReads() {
    const std::uint64_t rowLength = geometry.sizes[0];
    const std::uint64_t ends = interiorLow + (rowLength - interiorHigh);
    const std::size_t n = geometry.numNeighbors;
    if (n == 0 || ends > maxCachedEndReads / n) {
      return;
    }
    endCounts.assign(static_cast<std::size_t>(ends), 0);
    endMembers.resize(static_cast<std::size_t>(ends) * n);
    endOffsets.resize(static_cast<std::size_t>(ends) * n);
    const std::size_t numDims = geometry.numDims;
    const auto cache = [&](std::uint64_t x) {
      const std::size_t k = endIndex(x);
      std::size_t count = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t* offset = &geometry.offsets[j * numDims];
        const std::int64_t source =
            sourceAlongLine(static_cast<std::int64_t>(x) + offset[0], rowLength, mode);
        if (source < 0) {
          continue;
        }
        std::int64_t linear = source - static_cast<std::int64_t>(x);
        for (std::size_t d = 1; d < numDims; ++d) {
          linear += offset[d] * static_cast<std::int64_t>(strides[d]);
        }
        endMembers[k * n + count] = j;
        endOffsets[k * n + count] = linear;
        ++count;
      }
      endCounts[k] = count;
    };
    for (std::uint64_t x = 0; x < interiorLow; ++x) {
      cache(x);
    }
    for (std::uint64_t x = interiorHigh; x < rowLength; ++x) {
      cache(x);
    }
  }

  /// One segment per location in [from, to) of an interior row, from the
  /// cached reads.
  template <typename OnSegment>
  void emitCachedSingles(std::uint64_t rowStart, std::uint64_t from, std::uint64_t to,
                         OnSegment& onSegment) {
    const std::size_t n = geometry.numNeighbors;
    for (std::uint64_t location = from; location < to; ++location) {
      const std::size_t k = endIndex(location - rowStart);
      onSegment(location, std::uint64_t{1}, endOffsets.data() + k * n, endMembers.data() + k * n,
                endCounts[k], n - endCounts[k]);
    }
  }

  /// One segment per location in [from, to) of the row.
  template <typename OnSegment>
  void emitSingles(std::uint64_t rowStart, std::uint64_t from, std::uint64_t to,
                   OnSegment& onSegment) {
    const std::size_t numDims = geometry.numDims;
    for (std::uint64_t location = from; location < to; ++location) {
      const auto x = static_cast<std::int64_t>(location - rowStart);
      std::size_t count = 0;
      for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
        if (rowOutside[j] != 0) {
          continue;
        }
        const std::int64_t source =
            sourceAlongLine(x + geometry.offsets[j * numDims], geometry.sizes[0], mode);
        if (source >= 0) {
          members[count] = j;
          offsets[count] = source - x + rowParts[j];
          ++count;
        }
      }
      onSegment(location, std::uint64_t{1}, offsets.data(), members.data(), count,
                geometry.numNeighbors - count);
    }
  }

  const Geometry& geometry;
  BorderMode mode;
  std::vector<std::uint64_t> strides;
  std::uint64_t interiorLow = 0;   ///< along dimension 0
  std::uint64_t interiorHigh = 0;  ///< along dimension 0, at least interiorLow
  std::vector<std::int64_t> rowParts;
  std::vector<unsigned char> rowOutside;
  bool rowPartsAreInterior = false;
  std::vector<std::size_t> members;
  std::vector<std::int64_t> offsets;
  std::vector<std::uint64_t> subscripts;
  std::vector<std::size_t> endCounts;  ///< per row end position, empty when not cached
  std::vector<std::size_t> endMembers;
  std::vector<std::int64_t> endOffsets;
};

}  // namespace detail
}  // namespace zorvane
