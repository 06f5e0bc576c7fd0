/// \file
/// Watershed from markers by the image foresting transform, with
/// scipy.ndimage.watershed_ift's queue discipline, so that its ties break
/// as scipy's do, less the faults listed below.
///
/// Definition. Every location starts with its marker's label (nonzero:
/// a seed of cost 0) or none (cost: one above the image's largest value).
/// Seeds are processed first, then locations in increasing cost; a
/// processed location v offers each unprocessed neighbor p (the members of
/// the mask other than offset 0, in the mask's order, inside the image) the
/// cost max(cost(v), |in[p] - in[v]|) and, where that is lower than p's
/// cost, p takes it and v's label. The queue of each cost is a doubly
/// linked list, as scipy keeps it: a location whose label is positive goes
/// to the front of its cost's queue (last in, first out), a negative one to
/// the back; the seeds start in the queue of cost 0, positive labels in
/// reverse linear order, then negative ones in linear order.
///
/// Sound where scipy 1.10 is not, and documented as such: (1) a location
/// whose cost drops leaves its old queue. scipy does not unlink a location
/// alone in its queue, so that queue keeps pointing at it; a later insert
/// there then overwrites the location's link in its new queue, dropping
/// queued locations, and locations that a marker reaches keep the label 0
/// (on the line 1 0 0 1 2 2 with markers 1 0 -1 0 0 0, scipy leaves the last
/// one 0). Here every location connected to a marker through the mask gets
/// a label. Where scipy's slip did not drop a location it can still have
/// decided a tie, so that a few labels on plateaus differ from scipy's.
/// (2) Neighbors are the mask's members inside the image along every
/// dimension; scipy steps by linear index and so reaches across the ends of
/// rows (the last location of a row neighbors the first of the next).
/// (3) Costs are 32-bit: scipy keeps them in 16 bits, so that for uint16 images holding
/// 65535 the initial cost 65536 becomes 0 and nothing propagates.
/// (4) Labels are the markers converted to Label (wrapping), without
/// scipy's passage through a C int. Otherwise the result equals
/// scipy.ndimage.watershed_ift with the mask as structure.
///
/// Types: input std::uint8_t or std::uint16_t; markers and output of
/// signed integer types. A location is a seed when its marker is nonzero;
/// it starts with the marker converted to Label, and whether a label is
/// positive or negative is read from that converted value, as scipy reads
/// the output. Errors, before anything is written: std::invalid_argument
/// "markers: ..." or "output: ..." when their sizes differ from the input's,
/// "output: ..." when it overlaps the input or the markers, "mask: ..." as
/// for the morphology. Single-threaded: the queue order is sequential.
/// Memory: about 21 bytes per location, and two words per cost value.
#pragma once

#include <algorithm>    // std::max
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_same_v, std::is_integral_v, std::is_signed_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// The cost queues: per cost a doubly linked list through next and prev
/// (none for no link), with scipy's insertion order.
class WatershedQueues {
 public:
  using Index = std::size_t;
  static constexpr Index none = std::numeric_limits<Index>::max();

  WatershedQueues(std::size_t locations, std::uint32_t maxCost)
      : next(locations, none),
        prev(locations, none),
        first(static_cast<std::size_t>(maxCost) + 1, none),
        last(static_cast<std::size_t>(maxCost) + 1, none) {}

  bool empty(std::uint32_t cost) const { return first[cost] == none; }

  /// Pushes p to the front (positive label) or back (negative) of cost's queue.
  void insert(Index p, std::uint32_t cost, bool atBack) {
    if (atBack) {
      prev[p] = last[cost];
      next[p] = none;
      if (last[cost] != none) {
        next[last[cost]] = p;
      }
      last[cost] = p;
      if (first[cost] == none) {
        first[cost] = p;
      }
    } else {
      next[p] = first[cost];
      prev[p] = none;
      if (first[cost] != none) {
        prev[first[cost]] = p;
      }
      first[cost] = p;
      if (last[cost] == none) {
        last[cost] = p;
      }
    }
  }

  /// The first location of cost's queue, unlinked from it.
  Index popFront(std::uint32_t cost) {
    const Index v = first[cost];
    first[cost] = next[v];
    if (first[cost] != none) {
      prev[first[cost]] = none;
    }
    prev[v] = none;
    next[v] = none;
    return v;
  }

  /// Unlinks p from cost's queue, which holds it.
  void remove(Index p, std::uint32_t cost) {
    const Index before = prev[p];
    const Index after = next[p];
    if (first[cost] == p) {
      first[cost] = after;
    }
    if (last[cost] == p) {
      last[cost] = before;
    }
    if (before != none) {
      next[before] = after;
    }
    if (after != none) {
      prev[after] = before;
    }
  }

 private:
  std::vector<Index> next;
  std::vector<Index> prev;
  std::vector<Index> first;
  std::vector<Index> last;
};

/// The members of the mask other than offset 0, in the mask's order: their
/// linear offsets and their offsets per dimension.
struct WatershedNeighbors {
  WatershedNeighbors(const NeighborhoodDescription& mask, const Sizes& imageSizes)
      : geometry(mask, imageSizes) {
    for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
      bool center = true;
      for (std::size_t d = 0; d < geometry.numDims; ++d) {
        center = center && geometry.offsets[j * geometry.numDims + d] == 0;
      }
      if (!center) {
        members.push_back(j);
      }
    }
  }

  /// Calls visit(p) for the neighbors p of location v inside the image.
  template <typename Visit>
  void forEachInside(std::size_t v, std::vector<std::uint64_t>& subscripts, Visit&& visit) const {
    auto rest = static_cast<std::uint64_t>(v);
    for (std::size_t d = 0; d < geometry.numDims; ++d) {
      subscripts[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
    }
    for (const std::size_t j : members) {
      bool inside = true;
      for (std::size_t d = 0; d < geometry.numDims && inside; ++d) {
        inside = geometry.inside(subscripts[d], geometry.offsets[j * geometry.numDims + d], d);
      }
      if (inside) {
        // Wrapping unsigned arithmetic: the neighbor is inside.
        visit(static_cast<std::size_t>(static_cast<std::uint64_t>(v) +
                                       static_cast<std::uint64_t>(geometry.linearOffsets[j])));
      }
    }
  }

  Geometry geometry;
  std::vector<std::size_t> members;
};

template <typename T, typename Marker, typename Label>
void checkWatershedArguments(const ImageView<const T>& input,
                             const ImageView<const Marker>& markers, const ImageView<Label>& output,
                             const NeighborhoodDescription& mask) {
  if (markers.sizes() != input.sizes()) {
    throw std::invalid_argument("markers: sizes " + sizesText(markers.sizes()) +
                                " differ from the input's " + sizesText(input.sizes()));
  }
  checkOutput(input, output);
  checkOutput(markers, output);
  checkMaskAndThreads(mask, input.numDims(), 1);
}

}  // namespace detail

/// Watershed of input from markers into output; see the file comment.
template <typename T, typename Marker, typename Label>
void watershedIft(ImageView<const T> input, ImageView<const Marker> markers,
                  ImageView<Label> output, const NeighborhoodDescription& mask) {
  static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t>,
                "watershedIft reads std::uint8_t or std::uint16_t images");
  static_assert(std::is_integral_v<Marker> && std::is_signed_v<Marker> &&
                    std::is_integral_v<Label> && std::is_signed_v<Label>,
                "markers and labels are signed integers");
  detail::checkWatershedArguments(input, markers, output, mask);
  const auto count = static_cast<std::size_t>(input.elementCount());
  const T* in = input.data();
  Label* out = output.data();
  std::uint32_t maxValue = 0;
  for (std::size_t i = 0; i < count; ++i) {
    maxValue = std::max<std::uint32_t>(maxValue, in[i]);
  }
  detail::WatershedQueues queues(count, maxValue);
  std::vector<std::uint32_t> cost(count, maxValue + 1);
  std::vector<unsigned char> done(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Marker marker = markers.data()[i];
    out[i] = static_cast<Label>(marker);
    if (marker != 0) {
      cost[i] = 0;
      // scipy: the first seed starts the queue; positive ones then go to
      // its front, negative ones to its back.
      queues.insert(i, 0, !queues.empty(0) && marker < 0);
    }
  }
  const detail::WatershedNeighbors neighbors(mask, input.sizes());
  std::vector<std::uint64_t> subscripts(neighbors.geometry.numDims);
  for (std::uint32_t level = 0; level <= maxValue; ++level) {
    while (!queues.empty(level)) {
      const std::size_t v = queues.popFront(level);
      done[v] = 1;
      neighbors.forEachInside(v, subscripts, [&](std::size_t p) {
        if (done[p] != 0) {
          return;
        }
        const int step = static_cast<int>(in[p]) - static_cast<int>(in[v]);
        const auto offered =
            std::max<std::uint32_t>(cost[v], static_cast<std::uint32_t>(step < 0 ? -step : step));
        const std::uint32_t current = cost[p];
        if (offered >= current) {
          return;
        }
        cost[p] = offered;
        const Label label = out[v];
        out[p] = label;
        if (current <= maxValue) {  // queued before, and not yet processed
          queues.remove(p, current);
        }
        queues.insert(p, offered, label < 0);
      });
    }
  }
}

}  // namespace zorvane
