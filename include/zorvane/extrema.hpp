/// \file
/// Regional and strict local extrema over any neighborhood, exact at the
/// border: only neighbors inside the image take part, or, for the strict
/// local extrema, the neighbors a border mode gives (borders.hpp).
///
/// Definitions. A plateau is a flat zone (labeling.hpp): a maximal set of
/// equal elements connected under the symmetric closure of the mask
/// (x and y adjacent when y - x or x - y is a member). regionalMaxima marks
/// every element of each plateau that no element adjacent to it exceeds:
/// skimage.morphology.local_maxima with the mask as footprint and
/// allow_borders=True, for a symmetric mask. A plateau without any adjacent
/// element (a constant image, or a mask of the center alone) is a regional
/// maximum. regionalMinima is the same with "falls below".
/// strictLocalMaxima marks x when every in-bounds neighbor x + o, o a
/// member of the mask as given (not its closure) other than 0, is lower than
/// x: equal neighbors disqualify, and a location without in-bounds
/// neighbors qualifies. strictLocalMinima: every one higher.
///
/// Border modes: strictLocalMaxima and strictLocalMinima take a Border after
/// the mask. Under a mode other than ignore every member other than 0 takes
/// part, a neighbor outside reading the image as the mode extends it, or
/// the border value (constant) converted to the pixel type as the
/// morphology converts it (border_value.hpp). A neighbor outside may read x
/// itself (nearest at the border, reflect next to it), which, being equal,
/// disqualifies x. The regional extrema take no mode: a plateau reaching
/// the border has no neighbors beyond it, and extending it would change
/// which plateaus connect.
///
/// Values: any arithmetic type. A NaN element is never an extremum and
/// never keeps a neighbor from being one (a NaN border value included).
///
/// Output: bool or std::uint8_t, 1 (true) on the extrema, 0 elsewhere; the
/// std::vector forms return std::uint8_t. Arguments are checked before
/// anything is written, with std::invalid_argument whose message starts with
/// the argument: "output: ..." when its sizes differ from the input's or it
/// overlaps the input, "mask: ..." when it has no member or more dimensions
/// than the image, "threads: ..." for 0. threads > 1 splits the comparison
/// with the neighbors into slabs (each slab's border locations then compared
/// again under a mode); the regional extrema then decide each plateau on
/// the threads too (PlateauDecision): its pieces are labeled per slab and
/// joined across the slabs' borders as the labeling joins components. The
/// result is the same for every thread count.
///
/// How: the regional extrema first mark the elements that no neighbor
/// beats. Where the closure's rows fall into few classes (boxes, disks;
/// morphology.hpp), that is one comparison per element with the largest
/// (smallest) neighbor, which the dilation's row-class filter gives per
/// block of rows into a buffer of about 16 KiB per thread; other masks
/// compare neighbor by neighbor. When every element is marked (a constant
/// image), no plateau needs deciding.
///
/// \code
///   zorvane::ImageView<const float> image(pixels.data(), {2048, 2048});
///   std::vector<std::uint8_t> peaks =
///       zorvane::regionalMaxima(image, zorvane::connectivity(2, 2));
/// \endcode
#pragma once

#include <algorithm>    // std::fill, std::find, std::max, std::min, std::sort
#include <array>        // std::array
#include <atomic>       // std::atomic
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint8_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_arithmetic_v, std::is_same_v, std::remove_const_t
#include <vector>       // std::vector

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>  // _mm_cmpgt_pd, _mm_movemask_pd
#endif

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_segments.hpp"
#include "zorvane/detail/border_value.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/orders.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/row_groups.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/walk.hpp"

namespace zorvane {
namespace detail {
namespace analysis {

/// out[i] = 1 where in[i] is not NaN.
template <typename T, typename U>
void markComparable(U* __restrict out, const T* __restrict in, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<U>(in[i] == in[i]);  // NOLINT(misc-redundant-expression): NaN test
  }
}

/// out[i] stays 1 only where shifted[i] does not beat center[i] (regional)
/// or where center[i] beats shifted[i] (strict). A NaN neighbor keeps it
/// either way: it is no value to compare with.
template <typename Order, bool strict, typename T, typename U>
void keepUnbeaten(U* __restrict out, const T* __restrict center, const T* __restrict shifted,
                  std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const bool neighborIsNaN = shifted[i] != shifted[i];  // NOLINT(misc-redundant-expression)
    const bool keeps = strict ? Order::beats(center[i], shifted[i]) || neighborIsNaN
                              : !Order::beats(shifted[i], center[i]);
    out[i] = static_cast<U>(out[i] & static_cast<U>(keeps));
  }
}

/// The marks as bytes; a bool holds 0 or 1 in one byte, which a byte
/// written 0 or 1 keeps.
inline std::uint8_t* asBytes(std::uint8_t* marks) { return marks; }
inline std::uint8_t* asBytes(bool* marks) {
  static_assert(sizeof(bool) == 1, "marks are written as bytes");
  return reinterpret_cast<std::uint8_t*>(marks);
}

/// Marks the elements that no in-bounds neighbor of mask beats (strict:
/// that beat every in-bounds neighbor).
template <typename Order, bool strict, typename T, typename U>
void markUnbeaten(const T* input, const Sizes& sizes, U* output,
                  const NeighborhoodDescription& mask, unsigned threads) {
  forEachSegment(
      mask, sizes,
      [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
          Span<const std::size_t>) {
        const T* center = input + start;
        // Marks are written as bytes: GCC does not vectorise the loops on
        // bool, whose stores it keeps to 0 and 1 one at a time.
        std::uint8_t* out = asBytes(output) + start;
        markComparable(out, center, static_cast<std::size_t>(length));
        for (const std::int64_t offset : offsets) {
          if (offset != 0) {
            keepUnbeaten<Order, strict>(out, center, center + offset,
                                        static_cast<std::size_t>(length));
          }
        }
      },
      threads);
}

/// The morphology's extremum of an order: the largest neighbor is the one
/// that could beat a maximum, the smallest a minimum.
template <typename Order>
struct ExtremumOf {
  using type = Larger;
};
template <>
struct ExtremumOf<Less> {
  using type = Smaller;
};

/// out[i] = 1 where center[i] is not NaN and extremum[i], the extremum of
/// its neighbors (NaN skipped), does not beat it; returns whether some
/// out[i] is 0.
template <typename Order, typename T>
bool markNotBeaten(std::uint8_t* __restrict out, const T* __restrict center,
                   const T* __restrict extremum, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<std::uint8_t>(
        bits(center[i] == center[i]) &  // NOLINT(misc-redundant-expression)
        bits(!Order::beats(extremum[i], center[i])));
  }
  // Apart: the loop above then vectorises for the narrower types.
  std::uint8_t all = 1;
  for (std::size_t i = 0; i < length; ++i) {
    all &= out[i];
  }
  return all == 0;
}

#if defined(__SSE2__) || defined(_M_X64)
/// Each byte of the result is bit k of bits (0 or 1), k its index.
constexpr std::array<std::uint64_t, 256> bytesOfBits() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned k = 0; k < 8; ++k) {
      table[bits] |= static_cast<std::uint64_t>((bits >> k) & 1U) << (8 * k);
    }
  }
  return table;
}

/// The two bits of markNotBeaten for center and extremum.
template <typename Order>
int notBeatenBits(const double* center, const double* extremum) {
  const __m128d c = _mm_loadu_pd(center);
  const __m128d e = _mm_loadu_pd(extremum);
  const __m128d beaten = std::is_same_v<Order, Less> ? _mm_cmplt_pd(e, c) : _mm_cmpgt_pd(e, c);
  return _mm_movemask_pd(_mm_andnot_pd(beaten, _mm_cmpord_pd(c, c)));
}

/// markNotBeaten for double, eight elements a step: GCC does not vectorise
/// the narrowing of double comparisons into bytes (a scalar loop took half
/// of the marking's time).
template <typename Order>
bool markNotBeaten(std::uint8_t* __restrict out, const double* __restrict center,
                   const double* __restrict extremum, std::size_t length) {
  static constexpr std::array<std::uint64_t, 256> bytes = bytesOfBits();
  unsigned unmarked = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const int marks = notBeatenBits<Order>(center + i, extremum + i) |
                      notBeatenBits<Order>(center + i + 2, extremum + i + 2) << 2 |
                      notBeatenBits<Order>(center + i + 4, extremum + i + 4) << 4 |
                      notBeatenBits<Order>(center + i + 6, extremum + i + 6) << 6;
    std::memcpy(out + i, &bytes[static_cast<std::size_t>(marks)], 8);
    unmarked |= static_cast<unsigned>(marks) ^ 0xFFU;
  }
  const bool rest = markNotBeaten<Order, double>(out + i, center + i, extremum + i, length - i);
  return unmarked != 0 || rest;
}
#endif

/// markUnbeaten (regional) through the morphology's row-class filter: per
/// block of rows, the extremum over the neighbors into a buffer (exact at
/// the border, NaN skipped, see morphology.hpp), then one comparison per
/// element. An element is unbeaten exactly when that extremum does not
/// beat it: the extremum is the identity where no neighbor is in bounds,
/// and NaN or the identity where every neighbor is NaN, none of which
/// beats (so the comparing fold alone does).
/// Returns whether some element is left unmarked.
template <typename Order, typename T>
bool markUnbeatenByRows(const T* input, const Geometry& geometry,
                        const std::vector<RowClass>& classes, std::uint8_t* marks,
                        unsigned threads) {
  using Filter = RowClassFilter<typename ExtremumOf<Order>::type, T>;
  const std::uint64_t rowLength = geometry.sizes[0];
  const std::uint64_t rows = geometry.elementCount / rowLength;
  // A block of about 16 KiB, or one row: the buffer stays in the cache.
  const std::uint64_t blockRows = std::max<std::uint64_t>(1, 16384 / sizeof(T) / rowLength);
  struct Scratch {
    Filter filter;
    std::vector<T> extremum;
  };
  const auto makeScratch = [&] {
    return Scratch{Filter(geometry, classes, BorderMode::ignore, T{}),
                   std::vector<T>(static_cast<std::size_t>(blockRows * rowLength))};
  };
  std::atomic<bool> anyUnmarked{false};
  const unsigned slabs = threads <= 1 ? 1 : threads * slabsPerThread;
  runOnSlabsWithScratch(
      rowSlabs(rows, slabs), threads, makeScratch, [&](const Slab& slab, Scratch& scratch) {
        bool unmarked = false;
        for (std::uint64_t r = slab.begin; r < slab.end; r += blockRows) {
          const std::uint64_t end = std::min(slab.end, r + blockRows);
          scratch.filter.runComparing(input, scratch.extremum.data(), r, end);
          const std::uint64_t start = r * rowLength;
          unmarked |= markNotBeaten<Order>(marks + start, input + start, scratch.extremum.data(),
                                           static_cast<std::size_t>((end - r) * rowLength));
        }
        if (unmarked) {
          anyUnmarked.store(true, std::memory_order_relaxed);
        }
      });
  return anyUnmarked.load(std::memory_order_relaxed);
}

/// Marks the elements that no in-bounds neighbor of the closure beats, by
/// row classes where they take fewer passes than the neighbors, otherwise
/// neighbor by neighbor; returns whether some element is left unmarked.
template <typename Order, typename T, typename U>
bool markRegionalCandidates(const T* input, const Sizes& sizes, U* output,
                            const NeighborhoodDescription& closure, unsigned threads) {
  if constexpr (std::is_same_v<T, bool>) {
    // bool rows go through their bytes, as the morphology's do.
    return markRegionalCandidates<Order>(reinterpret_cast<const std::uint8_t*>(input), sizes,
                                         output, closure, threads);
  } else {
    const Geometry geometry(closure, sizes);
    if (geometry.elementCount == 0) {
      return false;
    }
    const std::vector<RowClass> classes = rowClasses(geometry);
    std::uint8_t* marks = asBytes(output);
    if (rowClassesPay(classes, geometry.numNeighbors)) {
      return markUnbeatenByRows<Order>(input, geometry, classes, marks, threads);
    }
    markUnbeaten<Order, false>(input, sizes, output, closure, threads);
    const std::uint64_t count = geometry.elementCount;
    return std::find(marks, marks + count, std::uint8_t{0}) != marks + count;
  }
}

/// out[i] stays 1 only where center[i] beats value, or value is NaN.
template <typename Order, typename T>
void keepBeating(std::uint8_t* __restrict out, const T* __restrict center, T value,
                 std::size_t length) {
  const bool valueIsNaN = value != value;  // NOLINT(misc-redundant-expression): NaN test
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<std::uint8_t>(out[i] & (Order::beats(center[i], value) || valueIsNaN));
  }
}

/// Marks the strict extrema under a mode other than ignore, one pass per
/// slab: the in-bounds neighbors' marking of markUnbeaten, then again the
/// locations where some neighbor lies outside, from the neighbors the mode
/// gives them (the border value for those outside under constant). Every
/// thread's walkers are made before any slab runs.
template <typename Order, typename T, typename U>
void markStrictUnderMode(const T* input, const Sizes& sizes, U* output,
                         const NeighborhoodDescription& mask, const Border& border,
                         unsigned threads) {
  const Geometry geometry(mask, sizes);
  std::vector<unsigned char> isCenter(geometry.numNeighbors, 1);
  for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
    for (std::size_t d = 0; d < geometry.numDims; ++d) {
      isCenter[j] = isCenter[j] != 0 && geometry.offsets[j * geometry.numDims + d] == 0;
    }
  }
  const T value = borderValueAs<T>(border.value);
  const bool constant = border.mode == BorderMode::constant;
  // Marks the length locations from start against the listed neighbors
  // (readsValue: and against the border value).
  const auto mark = [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                        const std::size_t* members, std::size_t count, bool readsValue) {
    const T* center = input + start;
    std::uint8_t* out = asBytes(output) + start;
    const auto size = static_cast<std::size_t>(length);
    markComparable(out, center, size);
    for (std::size_t i = 0; i < count; ++i) {
      if (isCenter[members[i]] == 0) {
        keepUnbeaten<Order, true>(out, center, center + offsets[i], size);
      }
    }
    if (readsValue) {
      keepBeating<Order>(out, center, value, size);
    }
  };
  struct Walkers {
    SegmentWalker inBounds;
    BorderWalker atBorder;
  };
  const auto makeWalkers = [&] {
    return Walkers{SegmentWalker(geometry), BorderWalker(geometry, border.mode)};
  };
  runOnSlabsWithScratch(
      splitIntoSlabs(geometry.sizes, threads), makeWalkers,
      [&](const Slab& slab, Walkers& walkers) {
        walkers.inBounds.walk(
            slab.begin, slab.end,
            [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                const std::size_t* members,
                std::size_t count) { mark(start, length, offsets, members, count, false); });
        walkers.atBorder.walk(
            slab.begin, slab.end,
            [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                const std::size_t* members, std::size_t count, std::size_t outside) {
              mark(start, length, offsets, members, count, constant && outside != 0);
            });
      });
}

/// Every row a row is adjacent to under the symmetric closure of a mask, in
/// both directions, with the dimension-0 ranges of each (see RowLink; the
/// row itself with the offset 0 added, which joins its ranges across the
/// center: a run scanned along with its neighbors does no harm). Offsets
/// that can never be in bounds are dropped.
inline std::vector<RowLink> allRowLinks(const NeighborhoodDescription& closure,
                                        const Sizes& sizes) {
  const std::size_t numDims = sizes.size();
  Dim0OffsetsByRow dim0OffsetsByRow;
  dim0OffsetsByRow[std::vector<std::int64_t>(numDims - 1, 0)].push_back(0);
  for (const auto& offset : paddedOffsets(closure, numDims)) {
    bool reachable = true;
    for (std::size_t d = 0; d < numDims; ++d) {
      const auto distance = static_cast<std::uint64_t>(offset[d] < 0 ? -offset[d] : offset[d]);
      reachable = reachable && distance < sizes[d];
    }
    if (reachable) {
      dim0OffsetsByRow[std::vector<std::int64_t>(offset.begin() + 1, offset.end())].push_back(
          offset[0]);
    }
  }
  return rowLinksOf(dim0OffsetsByRow, sizes);
}

/// Whether some element of [low, high] is unmarked and equal to value.
/// Branch free: the ranges are short and the answer unpredictable.
template <typename T>
bool meetsEqualUnmarked(const std::uint8_t* __restrict marks, const T* __restrict values, T value,
                        std::uint64_t low, std::uint64_t high) {
  unsigned found = 0;
  for (std::uint64_t x = low; x <= high; ++x) {
    found |= bits(marks[x] == 0) & bits(values[x] == value);
  }
  return found != 0;
}

/// Turns the marks of markUnbeaten (regional) into the regional extrema.
/// Two adjacent marked elements are equal (neither beats the other, and
/// NaN is never marked), so the components of the marked elements are
/// pieces of plateaus, and a whole plateau is one component exactly when
/// all of it is marked. A component is therefore an extremum unless one of
/// its elements is adjacent to an equal unmarked one. The components are
/// labeled by runs (RunLabeler, over the marks); then each run, on its
/// thread's rows, looks along the rows adjacent to it for an equal
/// unmarked element, and the components found so are cleared. Every
/// element is read a bounded number of times, whatever the plateaus.
template <typename Index, typename T>
class PlateauDecision {
 public:
  PlateauDecision(const T* values, std::uint8_t* marks, const Sizes& sizes,
                  const NeighborhoodDescription& closure)
      : values_(values),
        marks_(marks),
        sizes_(sizes),
        rowLength_(sizes[0]),
        rows_(checkedElementCount(sizes, "sizes") / sizes[0]),
        links_(allRowLinks(closure, sizes)),
        unit_(!rowNeighborsAdjacent(closure)) {}

  void clearBeaten(const NeighborhoodDescription& closure, unsigned threads) {
    RunTable<Index> runs;
    const Index count = unit_
                            ? RunLabeler<false, true, Index, std::uint8_t>(marks_, sizes_, closure)
                                  .label(runs, threads)
                            : RunLabeler<false, false, Index, std::uint8_t>(marks_, sizes_, closure)
                                  .label(runs, threads);
    // Value-initialised: every flag starts 0. Threads only ever set a flag
    // to 1, relaxed: any order of those stores gives the same flags.
    std::vector<std::atomic<std::uint8_t>> beaten(static_cast<std::size_t>(count) + 1);
    const auto slabs = rowSlabs(rows_, threads);
    runOnSlabs(slabs, [&](const Slab& slab) { findBeaten(runs, slab, beaten); });
    runOnSlabs(slabs, [&](const Slab& slab) { clearRuns(runs, slab, beaten); });
  }

 private:
  void findBeaten(const RunTable<Index>& runs, const Slab& slab,
                  std::vector<std::atomic<std::uint8_t>>& beaten) const {
    std::vector<std::uint64_t> subscripts = rowSubscripts(slab.begin, sizes_);
    for (std::uint64_t r = slab.begin; r < slab.end; ++r, nextRow(subscripts, sizes_)) {
      const auto first = runs.rowFirst[static_cast<std::size_t>(r)];
      const auto last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
      for (Index i = first; i < last; ++i) {
        std::atomic<std::uint8_t>& flag = beaten[static_cast<std::size_t>(runs.labels[i])];
        if (flag.load(std::memory_order_relaxed) == 0 &&
            runMeetsEqualUnmarked(runs, r, subscripts, runs.begins[i], runs.ends[i])) {
          flag.store(1, std::memory_order_relaxed);
        }
      }
    }
  }

  /// Whether row r is one run, all of it marked.
  bool allMarked(const RunTable<Index>& runs, std::uint64_t r) const {
    const Index first = runs.rowFirst[static_cast<std::size_t>(r)];
    return runs.rowFirst[static_cast<std::size_t>(r + 1)] == first + 1 && runs.begins[first] == 0 &&
           runs.ends[first] == rowLength_;
  }

  bool runMeetsEqualUnmarked(const RunTable<Index>& runs, std::uint64_t r,
                             const std::vector<std::uint64_t>& subscripts, Index begin,
                             Index end) const {
    const T value = values_[r * rowLength_ + begin];
    const auto lastX = static_cast<std::int64_t>(rowLength_) - 1;
    for (const RowLink& link : links_) {
      if (!rowInBounds(subscripts, link)) {
        continue;
      }
      const std::uint64_t otherRow = r - link.rowDelta;
      if (allMarked(runs, otherRow)) {
        continue;  // no unmarked element to meet: common where plateaus are wide
      }
      const std::uint64_t other = otherRow * rowLength_;
      for (const OffsetRange& range : link.ranges) {
        const std::int64_t low =
            std::max<std::int64_t>(static_cast<std::int64_t>(begin) + range.low, 0);
        const std::int64_t high =
            std::min<std::int64_t>(static_cast<std::int64_t>(end) - 1 + range.high, lastX);
        if (low <= high &&
            meetsEqualUnmarked(marks_ + other, values_ + other, value,
                               static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high))) {
          return true;
        }
      }
    }
    return false;
  }

  bool rowInBounds(const std::vector<std::uint64_t>& subscripts, const RowLink& link) const {
    for (std::size_t d = 1; d < sizes_.size(); ++d) {
      if (subscripts[d] + static_cast<std::uint64_t>(link.rowOffset[d - 1]) >= sizes_[d]) {
        return false;
      }
    }
    return true;
  }

  void clearRuns(const RunTable<Index>& runs, const Slab& slab,
                 const std::vector<std::atomic<std::uint8_t>>& beaten) const {
    for (std::uint64_t r = slab.begin; r < slab.end; ++r) {
      std::uint8_t* row = marks_ + r * rowLength_;
      const auto last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
      for (Index i = runs.rowFirst[static_cast<std::size_t>(r)]; i < last; ++i) {
        if (beaten[static_cast<std::size_t>(runs.labels[i])].load(std::memory_order_relaxed) != 0) {
          std::fill(row + runs.begins[i], row + runs.ends[i], std::uint8_t{0});
        }
      }
    }
  }

  const T* values_;
  std::uint8_t* marks_;
  const Sizes& sizes_;
  std::uint64_t rowLength_;
  std::uint64_t rows_;
  std::vector<RowLink> links_;
  bool unit_;
};

/// Clears the marks of every plateau that holds an unmarked element (see
/// PlateauDecision), on up to `threads` threads.
template <typename T, typename U>
void clearBeatenPlateaus(const T* input, const Sizes& imageSizes, U* output,
                         const NeighborhoodDescription& closure, unsigned threads) {
  const Sizes sizes = paddedSizes(imageSizes, commonDims(imageSizes, closure));
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  std::uint8_t* marks = asBytes(output);
  if (count <= std::numeric_limits<std::uint32_t>::max()) {
    PlateauDecision<std::uint32_t, T>(input, marks, sizes, closure).clearBeaten(closure, threads);
  } else {
    PlateauDecision<std::uint64_t, T>(input, marks, sizes, closure).clearBeaten(closure, threads);
  }
}

template <typename T, typename U>
void checkExtremaArguments(const ImageView<const T>& input, const ImageView<U>& output,
                           const NeighborhoodDescription& mask, unsigned threads) {
  static_assert(std::is_arithmetic_v<T>, "extrema need arithmetic values");
  static_assert(std::is_same_v<U, bool> || std::is_same_v<U, std::uint8_t>,
                "extrema write bool or std::uint8_t");
  checkFilterArguments(input, output, mask, threads);
}

template <typename Order, typename T, typename U>
void regionalExtrema(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                     unsigned threads) {
  const ImageView<const std::remove_const_t<T>> in = input;
  checkExtremaArguments(in, output, mask, threads);
  const NeighborhoodDescription closure = symmetricClosure(mask);
  // Where every element is marked, every plateau is all marked (a constant
  // image): none to clear.
  if (markRegionalCandidates<Order>(in.data(), in.sizes(), output.data(), closure, threads)) {
    clearBeatenPlateaus(in.data(), in.sizes(), output.data(), closure, threads);
  }
}

template <typename Order, typename T, typename U>
void strictExtrema(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                   const Border& border, unsigned threads) {
  const ImageView<const std::remove_const_t<T>> in = input;
  checkExtremaArguments(in, output, mask, threads);
  if (border.mode == BorderMode::ignore) {
    markUnbeaten<Order, true>(in.data(), in.sizes(), output.data(), mask, threads);
  } else {
    markStrictUnderMode<Order>(in.data(), in.sizes(), output.data(), mask, border, threads);
  }
}

}  // namespace analysis
}  // namespace detail

/// Marks the regional maxima of input in output (see the file comment).
template <typename T, typename U>
void regionalMaxima(ImageView<T> input, ImageView<U> output,
                    const NeighborhoodDescription& connectivity, unsigned threads = 1) {
  detail::analysis::regionalExtrema<detail::Greater>(input, output, connectivity, threads);
}

template <typename T, typename U>
void regionalMinima(ImageView<T> input, ImageView<U> output,
                    const NeighborhoodDescription& connectivity, unsigned threads = 1) {
  detail::analysis::regionalExtrema<detail::Less>(input, output, connectivity, threads);
}

/// Marks the strict local maxima of input in output, neighbors outside the
/// image as the border says (see the file comment).
template <typename T, typename U>
void strictLocalMaxima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       const Border& border, unsigned threads = 1) {
  detail::analysis::strictExtrema<detail::Greater>(input, output, mask, border, threads);
}

template <typename T, typename U>
void strictLocalMaxima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       unsigned threads = 1) {
  strictLocalMaxima(input, output, mask, Border{}, threads);
}

template <typename T, typename U>
void strictLocalMinima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       const Border& border, unsigned threads = 1) {
  detail::analysis::strictExtrema<detail::Less>(input, output, mask, border, threads);
}

template <typename T, typename U>
void strictLocalMinima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       unsigned threads = 1) {
  strictLocalMinima(input, output, mask, Border{}, threads);
}

/// The same into a new std::uint8_t array of the input's sizes.
template <typename T>
std::vector<std::uint8_t> regionalMaxima(ImageView<T> input, const NeighborhoodDescription& mask,
                                         unsigned threads = 1) {
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(input.elementCount()));
  regionalMaxima(input, ImageView<std::uint8_t>(marks.data(), input.sizes()), mask, threads);
  return marks;
}

template <typename T>
std::vector<std::uint8_t> regionalMinima(ImageView<T> input, const NeighborhoodDescription& mask,
                                         unsigned threads = 1) {
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(input.elementCount()));
  regionalMinima(input, ImageView<std::uint8_t>(marks.data(), input.sizes()), mask, threads);
  return marks;
}

template <typename T>
std::vector<std::uint8_t> strictLocalMaxima(ImageView<T> input, const NeighborhoodDescription& mask,
                                            const Border& border, unsigned threads = 1) {
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(input.elementCount()));
  strictLocalMaxima(input, ImageView<std::uint8_t>(marks.data(), input.sizes()), mask, border,
                    threads);
  return marks;
}

template <typename T>
std::vector<std::uint8_t> strictLocalMaxima(ImageView<T> input, const NeighborhoodDescription& mask,
                                            unsigned threads = 1) {
  return strictLocalMaxima(input, mask, Border{}, threads);
}

template <typename T>
std::vector<std::uint8_t> strictLocalMinima(ImageView<T> input, const NeighborhoodDescription& mask,
                                            const Border& border, unsigned threads = 1) {
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(input.elementCount()));
  strictLocalMinima(input, ImageView<std::uint8_t>(marks.data(), input.sizes()), mask, border,
                    threads);
  return marks;
}

template <typename T>
std::vector<std::uint8_t> strictLocalMinima(ImageView<T> input, const NeighborhoodDescription& mask,
                                            unsigned threads = 1) {
  return strictLocalMinima(input, mask, Border{}, threads);
}

}  // namespace zorvane
