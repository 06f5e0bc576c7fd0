/// \file
/// Walks over every location of an image with its in-bounds neighbors, with
/// the calling order of the processors done for the caller and the work
/// split over threads.
///
/// Common to every walk: the neighborhood and the image may differ in their
/// number of dimensions (missing sizes count as 1, missing offsets as 0);
/// threads >= 1 (std::invalid_argument "threads: ..." otherwise, and
/// "imageSizes: ..." when the element count overflows 64 bits); with threads
/// > 1 the callbacks run concurrently on disjoint slabs of consecutive
/// locations, cut along the last dimension of size above 1, so a callback
/// that writes only at its own locations needs no locking. Each thread works
/// with its own copy of the walker. An exception thrown by a callback stops
/// that thread's slab; the walk returns after every thread has finished and
/// rethrows it (that of the earliest slab if several threw).
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::int64_t, std::uint64_t
#include <vector>   // std::vector

#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

/// Calls f(std::uint64_t location, Span<const std::uint64_t> inboundsIndices)
/// once for every location of the image, ascending within each slab. The
/// span lists the linear indices of the neighbors inside the image, in the
/// description's order, and is valid during the call only.
///
/// \code
///   zorvane::forEachNeighborhood(zorvane::box({3, 3}), {640, 480},
///       [&](std::uint64_t x, zorvane::Span<const std::uint64_t> neighbors) {
///         out[x] = 0;
///         for (std::uint64_t i : neighbors) out[x] = std::max(out[x], in[i]);
///       });
/// \endcode
template <typename F>
void forEachNeighborhood(const NeighborhoodDescription& description, const Sizes& imageSizes, F&& f,
                         unsigned threads = 1) {
  detail::checkThreads(threads);
  const detail::Geometry geometry(description, imageSizes);
  const auto slabs = detail::splitIntoSlabs(geometry.sizes, threads);
  if (slabs.empty()) {
    return;
  }
  const LinearTraversalNeighborhoodProcessor prototype(description, geometry.sizes.data(),
                                                       geometry.sizes.size());
  detail::runOnSlabs(slabs, [&](const detail::Slab& slab) {
    // A fresh copy may start its walk anywhere.
    LinearTraversalNeighborhoodProcessor walker(prototype);
    walker.setLocation(slab.begin);
    for (std::uint64_t location = slab.begin; location < slab.end; ++location) {
      walker.updateNeighborhood();
      const auto list = walker.begin();
      f(location, Span<const std::uint64_t>(list.indices, static_cast<std::size_t>(list.count)));
      walker.nextLocation();
    }
  });
}

/// The run decomposition, for kernels that process whole runs:
/// onRun(std::uint64_t start, std::uint64_t length, Span<const std::int64_t>
/// linearOffsets) for every interior run, a range of consecutive locations
/// start .. start + length - 1 along dimension 0 where the whole
/// neighborhood is in bounds (neighbor j of location x at x +
/// linearOffsets[j], description order), as long as the row allows within
/// a slab; onBorder(std::uint64_t location, Span<const std::uint64_t>
/// inboundsIndices) for every other location, with the linear indices of its
/// in-bounds neighbors in the description's order. Every location is in
/// exactly one run or border call; the spans are valid during the call only.
///
/// \code
///   zorvane::forEachRun(mask, sizes,
///       [&](std::uint64_t start, std::uint64_t length, zorvane::Span<const std::int64_t> offsets)
///       {
///         for (std::int64_t offset : offsets) addShifted(out + start, in + start + offset,
///         length);
///       },
///       [&](std::uint64_t x, zorvane::Span<const std::uint64_t> neighbors) {
///         for (std::uint64_t i : neighbors) out[x] += in[i];
///       });
/// \endcode
template <typename RunFn, typename BorderFn>
void forEachRun(const NeighborhoodDescription& description, const Sizes& imageSizes, RunFn&& onRun,
                BorderFn&& onBorder, unsigned threads = 1) {
  detail::checkThreads(threads);
  const detail::Geometry geometry(description, imageSizes);
  struct Scratch {
    detail::SegmentWalker walker;
    std::vector<std::uint64_t> indices;
  };
  const auto makeScratch = [&] {
    return Scratch{detail::SegmentWalker(geometry),
                   std::vector<std::uint64_t>(geometry.numNeighbors)};
  };
  detail::runOnSlabsWithScratch(
      detail::splitIntoSlabs(geometry.sizes, threads), makeScratch,
      [&](const detail::Slab& slab, Scratch& scratch) {
        std::vector<std::uint64_t>& indices = scratch.indices;
        scratch.walker.walk(
            slab.begin, slab.end,
            [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                const std::size_t*, std::size_t count) {
              if (count == geometry.numNeighbors) {
                onRun(start, length, Span<const std::int64_t>(offsets, count));
                return;
              }
              for (std::uint64_t location = start; location < start + length; ++location) {
                for (std::size_t i = 0; i < count; ++i) {
                  indices[i] = location + static_cast<std::uint64_t>(offsets[i]);
                }
                onBorder(location, Span<const std::uint64_t>(indices.data(), count));
              }
            });
      });
}

/// The finest decomposition, for kernels that handle the border by runs too:
/// onSegment(std::uint64_t start, std::uint64_t length, Span<const
/// std::int64_t> linearOffsets, Span<const std::size_t> members) for
/// consecutive segments that cover every location exactly once. At every
/// location x of a segment the in-bounds neighbors are exactly those listed:
/// neighbor members[i] (ascending, so in the description's order) at x +
/// linearOffsets[i]. Interior runs are segments listing every neighbor; on
/// rows that some neighbors leave through a higher dimension, the rest form
/// runs as well, so only locations near the ends of a row come one by one.
/// An empty list means no neighbor is in bounds.
template <typename SegmentFn>
void forEachSegment(const NeighborhoodDescription& description, const Sizes& imageSizes,
                    SegmentFn&& onSegment, unsigned threads = 1) {
  detail::checkThreads(threads);
  const detail::Geometry geometry(description, imageSizes);
  const auto makeWalker = [&] { return detail::SegmentWalker(geometry); };
  detail::runOnSlabsWithScratch(
      detail::splitIntoSlabs(geometry.sizes, threads), makeWalker,
      [&](const detail::Slab& slab, detail::SegmentWalker& walker) {
        walker.walk(slab.begin, slab.end,
                    [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                        const std::size_t* members, std::size_t count) {
                      onSegment(start, length, Span<const std::int64_t>(offsets, count),
                                Span<const std::size_t>(members, count));
                    });
      });
}

}  // namespace zorvane
