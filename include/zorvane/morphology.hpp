/// \file
/// Grey and binary dilation and erosion over any neighborhood, exact at the
/// border: by default only neighbors inside the image take part; a Border
/// (borders.hpp) lets the neighbors outside read the extended image.
///
/// Conventions. greyDilation(x) is the largest in[x - o] over the members o
/// of the mask (the reflected mask, as morphology defines dilation) with x - o
/// inside the image; greyErosion(x) the smallest in[x + o]. Where no such
/// neighbor exists the result is the identity of the operation: the lowest
/// value of T (-inf for floating types) for dilation, the highest (+inf) for
/// erosion. Built with CenterMiddleHigh (box(sizes, CenterMiddleHigh) or
/// fromBytes(bytes, sizes, CenterMiddleHigh), center at floor(s / 2)), both
/// equal scipy.ndimage.grey_dilation and grey_erosion with footprint= and
/// their default origin, mode='constant' and cval that identity, even-sized
/// masks included. For odd sizes every center type but CenterFirst and
/// CenterLast is the same.
///
/// Border modes. With a Border whose mode is not ignore every member takes
/// part: a neighbor outside reads the image as the mode extends it
/// (nearest, reflect, mirror, wrap), or the border value (constant),
/// converted to T as borderValueAs says (border_value.hpp: C's conversion,
/// as scipy's filters with a footprint make it; uint8 300 -> 44). With
/// CenterMiddleHigh, greyErosion(mask, border) equals
/// scipy.ndimage.minimum_filter(footprint=mask, mode=m, cval=c) and
/// grey_erosion(footprint=mask, mode=m, cval=c), greyDilation equals
/// scipy.ndimage.grey_dilation(footprint=mask, mode=m, cval=c) and
/// maximum_filter(footprint=the reflected mask, mode=m, cval=c, origin=-1
/// along each dimension of even size, 0 along the others); scipy's origin o
/// is the mask shifted(-o) (borders.hpp), for dilation as for erosion.
/// scipy's mode names map as borders.hpp says. Two differences remain:
/// scipy propagates NaN where this library skips it (below), and for a
/// full box footprint scipy compares in double and converts afterwards, so
/// a cval outside T's range gives other results there (uint8, cval 300:
/// scipy's box dilation writes 44 wherever a neighbor reads the border,
/// this library takes the larger of 44 and the image's values).
///
/// NaN is missing data, as for std::fmax and std::fmin: the extremum skips
/// NaN neighbors and is NaN only where every in-bounds neighbor is NaN (so
/// a mask of the center alone returns the input unchanged, NaN included),
/// the identity where no neighbor is in bounds. This is the rule of the
/// extrema (extrema.hpp): a NaN is no value to compare with, and one NaN
/// does not wipe out the results of its whole neighborhood, as propagating
/// it would. The result depends on neither the thread count, the image
/// size nor the path taken below. Under a mode other than ignore the rule
/// holds over all neighbors, the ones outside with what they read (a NaN
/// border value is missing data too: constant NaN skips the neighbors
/// outside, and gives NaN where every neighbor is outside).
///
/// The binary forms take bool or std::uint8_t, read nonzero as set and write
/// 1 or 0 (true or false): dilation sets x when some in-bounds neighbor is
/// set, erosion when every in-bounds neighbor is (or none is in bounds).
/// Under a mode other than ignore every neighbor counts, and a constant
/// border value is set when it is nonzero (NaN included):
/// scipy.ndimage.binary_dilation and binary_erosion with border_value b are
/// the constant mode with value b.
///
/// Arguments. The mask may have fewer dimensions than the image (it then
/// acts along the first ones). Before anything is written, the operations
/// throw std::invalid_argument whose message starts with the argument:
/// "output: ..." when its sizes differ from the input's or it overlaps the
/// input, "mask: ..." when it has no member or more dimensions than the
/// image, "threads: ..." for 0. threads > 1 splits the image into slabs
/// along its last dimension of size above 1; the results are the same for
/// every thread count and every mode.
///
/// How: masks whose rows (members sharing their offsets in dimensions 1 and
/// up) fall into few classes of equal dimension-0 offsets, boxes and disks
/// among them, are filtered row class by row class: the extremum over the
/// rows, then along dimension 0 (see row_groups.hpp). Other masks go offset
/// by offset over the segments of each row (see segments.hpp). Both are
/// exact at the border and give the same results. Under a mode other than
/// ignore each thread then walks the border locations of its slab (those
/// where some neighbor lies outside, border_segments.hpp) and computes them
/// again from the neighbors the mode gives, with the same run loops; the
/// interior keeps its path. Floating types go through comparisons alone
/// first (which skip NaN but give the identity where every neighbor is
/// NaN), and only the rows or runs where that left the identity somewhere
/// again with the NaN-aware pick: images without neighborhoods of NaN only
/// pay a comparison per element and pass and one scan of the output; rows
/// that hold such neighborhoods are filtered twice.
///
/// Memory: besides the output, O(mask members) per thread, and for the row
/// classes one buffer of 16 KiB or one image row, whichever is larger, per
/// class of several rows and offsets; the std::vector<bool> forms hold a
/// bool array of the image's size as well.
///
/// \code
///   const auto disk = zorvane::ball(2, 2.0);
///   zorvane::ImageView<const std::uint8_t> image(pixels.data(), {width, height});
///   std::vector<std::uint8_t> dilated = zorvane::greyDilation(image, disk, 4);
///   // scipy.ndimage.grey_dilation(..., mode='reflect'):
///   std::vector<std::uint8_t> reflected =
///       zorvane::greyDilation(image, disk, zorvane::Border{zorvane::BorderMode::reflect}, 4);
/// \endcode
#pragma once

#include <algorithm>    // std::copy, std::max, std::min
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint8_t, std::int64_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <type_traits>  // std::conditional_t, std::is_*_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_segments.hpp"
#include "zorvane/detail/border_value.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/row_groups.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// Keeps a parameter out of template argument deduction, so that an
/// ImageView<T> converts to the ImageView<const T> asked for.
template <typename T>
struct NoDeduce {
  using type = T;
};
template <typename T>
using NoDeduceT = typename NoDeduce<T>::type;

/// True for a NaN; the compiler drops the test for integers.
template <typename T>
bool isNaN(T value) {
  return value != value;  // NOLINT(misc-redundant-expression): NaN test
}

/// The pick of an order from its comparison, Order::compare(kept,
/// candidate), which skips a NaN candidate but keeps a NaN kept (one vector
/// instruction). pick skips a NaN on either side (as fmax does):
/// commutative and associative, so that every order of the picks, on every
/// path, gives the same value, NaN only when both are NaN.
template <typename Order>
struct SkippingNaN {
  template <typename T>
  static T pick(T kept, T candidate) {
    if constexpr (std::is_floating_point_v<T>) {
      return isNaN(kept) ? candidate : Order::compare(kept, candidate);
    } else {
      return Order::compare(kept, candidate);
    }
  }
};

/// max: identity the lowest value (-inf where there is one).
struct Larger : SkippingNaN<Larger> {
  template <typename T>
  static T identity() {
    return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                : std::numeric_limits<T>::lowest();
  }
  template <typename T>
  static T compare(T kept, T candidate) {
    return kept < candidate ? candidate : kept;
  }
};

/// min: identity the highest value (+inf where there is one).
struct Smaller : SkippingNaN<Smaller> {
  template <typename T>
  static T identity() {
    return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                : std::numeric_limits<T>::max();
  }
  template <typename T>
  static T compare(T kept, T candidate) {
    return candidate < kept ? candidate : kept;
  }
};

/// How the run loops fold their sources, left to right from start(first
/// source): the exact extremum of Order, NaN skipped and NaN only where
/// every source is NaN.
template <typename Order>
struct ExactFold {
  /// The fold for sources whose first is never NaN.
  using FromNumber = ExactFold;
  template <typename T>
  static T start(T first) {
    return first;
  }
  template <typename T>
  static T pick(T kept, T candidate) {
    return Order::pick(kept, candidate);
  }
};

/// The fast fold for floating types: comparisons only, from the identity,
/// so that a NaN never becomes the kept value and every NaN is skipped. It
/// equals ExactFold except where every source is NaN, where it gives the
/// identity instead of NaN: a result other than the identity is exact.
/// firstIsNumber: the first source is never NaN (it is the fold's own
/// result), so that it may start the fold as it is, one comparison fewer.
template <typename Order, bool firstIsNumber = false>
struct ComparingFold {
  using FromNumber = ComparingFold<Order, true>;
  template <typename T>
  static T start(T first) {
    if constexpr (firstIsNumber) {
      return first;
    } else {
      return Order::compare(Order::template identity<T>(), first);
    }
  }
  template <typename T>
  static T pick(T kept, T candidate) {
    return Order::compare(kept, candidate);
  }
};

/// Whether some of the length values equal value. The flags are ORed in an
/// unsigned integer as wide as T, which the comparison's vector mask fills
/// without a conversion.
template <typename T>
bool holdsValue(const T* __restrict values, std::size_t length, T value) {
  using Flags = std::conditional_t<sizeof(T) <= 4, std::uint32_t, std::uint64_t>;
  Flags hits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    hits |= static_cast<Flags>(values[i] == value);
  }
  return hits != 0;
}

// The run loops. Each is a function of its own whose pointers are
// __restrict: otherwise the compiler cannot tell the output run from the
// shifted input run and, vectorised or not, the loop runs several times
// slower.

template <typename T>
void fillRun(T* __restrict out, std::size_t length, T value) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = value;
  }
}

template <typename Fold, typename T>
void startRun(T* __restrict out, const T* __restrict in, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::start(in[i]);
  }
}

template <typename Fold, typename T>
void pickRun(T* __restrict out, const T* __restrict in, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(out[i], in[i]);
  }
}

// Two to four sources in one loop: one store per element for several
// loads, which halves the time of short masks. Each folds left to right
// into the kept value, which ComparingFold needs (a NaN source must never
// be the kept side of a comparison).

template <typename Fold, typename T>
void copyTwo(T* __restrict out, const T* __restrict a, const T* __restrict b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(Fold::start(a[i]), b[i]);
  }
}

template <typename Fold, typename T>
void pickTwo(T* __restrict out, const T* __restrict a, const T* __restrict b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(Fold::pick(out[i], a[i]), b[i]);
  }
}

template <typename Fold, typename T>
void copyThree(T* __restrict out, const T* __restrict a, const T* __restrict b,
               const T* __restrict c, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(Fold::pick(Fold::start(a[i]), b[i]), c[i]);
  }
}

template <typename Fold, typename T>
void pickThree(T* __restrict out, const T* __restrict a, const T* __restrict b,
               const T* __restrict c, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(Fold::pick(Fold::pick(out[i], a[i]), b[i]), c[i]);
  }
}

template <typename Fold, typename T>
void copyFour(T* __restrict out, const T* __restrict a, const T* __restrict b,
              const T* __restrict c, const T* __restrict d, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(Fold::pick(Fold::pick(Fold::start(a[i]), b[i]), c[i]), d[i]);
  }
}

template <typename Fold, typename T>
void pickFour(T* __restrict out, const T* __restrict a, const T* __restrict b,
              const T* __restrict c, const T* __restrict d, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Fold::pick(Fold::pick(Fold::pick(Fold::pick(out[i], a[i]), b[i]), c[i]), d[i]);
  }
}

/// out[i] = the Fold over the count sources of source[k][i] (count >= 1),
/// for i below length; no source may overlap out.
template <typename Fold, typename T>
void combineRuns(T* out, const T* const* sources, std::size_t count, std::size_t length) {
  // The first pass writes out, the later ones pick into it; three sources
  // are common (3-wide masks), so they have a loop of their own.
  std::size_t k = 0;
  if (count == 3) {
    copyThree<Fold>(out, sources[0], sources[1], sources[2], length);
    return;
  }
  if (count >= 4) {
    copyFour<Fold>(out, sources[0], sources[1], sources[2], sources[3], length);
    k = 4;
  } else if (count == 2) {
    copyTwo<Fold>(out, sources[0], sources[1], length);
    k = 2;
  } else {
    startRun<Fold>(out, sources[0], length);
    k = 1;
  }
  for (; k + 4 <= count; k += 4) {
    pickFour<Fold>(out, sources[k], sources[k + 1], sources[k + 2], sources[k + 3], length);
  }
  const std::size_t rest = count - k;
  if (rest == 3) {
    pickThree<Fold>(out, sources[k], sources[k + 1], sources[k + 2], length);
  } else if (rest == 2) {
    pickTwo<Fold>(out, sources[k], sources[k + 1], length);
  } else if (rest == 1) {
    pickRun<Fold>(out, sources[k], length);
  }
}

/// 0 stays 0, every other value becomes 1.
template <typename T>
void clampRunToOne(T* __restrict out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = out[i] < T{1} ? out[i] : T{1};
  }
}

/// Runs fill(fold) with the fold that gives the exact extremum of Order
/// over the length values it writes to out: for floating types first the
/// comparing fold, and only where that left the identity somewhere (every
/// source NaN there, or an extremum that is the identity) again with the
/// exact one.
template <typename Order, typename T, typename Fill>
void foldExactly(T* out, std::size_t length, Fill fill) {
  if constexpr (std::is_floating_point_v<T>) {
    fill(ComparingFold<Order>());
    if (!holdsValue(out, length, Order::template identity<T>())) {
      return;
    }
  }
  fill(ExactFold<Order>());
}

/// out[x] = Order's extremum over the listed neighbors of in[x + offset]
/// for the length locations of a segment, the identity when none is
/// listed: location by location for short segments (the single border
/// locations), where a loop per offset would cost more to set up than to
/// run, each from its first neighbor; otherwise offset by offset.
/// sources: room for count pointers.
template <typename Order, typename T>
void extremumSegment(T* out, const T* in, std::size_t length, const std::int64_t* offsets,
                     std::size_t count, const T** sources) {
  if (count == 0) {
    fillRun(out, length, Order::template identity<T>());
    return;
  }
  if (length < 16) {
    for (std::size_t x = 0; x < length; ++x) {
      const T* at = in + x;
      T value = at[offsets[0]];
      for (std::size_t i = 1; i < count; ++i) {
        value = Order::pick(value, at[offsets[i]]);
      }
      out[x] = value;
    }
    return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    sources[k] = in + offsets[k];
  }
  foldExactly<Order>(out, length,
                     [&](auto fold) { combineRuns<decltype(fold)>(out, sources, count, length); });
}

/// One thread's extremum filter by row classes (see row_groups.hpp), for
/// whole rows. Per span of consecutive rows and per class: the extremum over
/// the class's in-bounds rows into a buffer, then over its shifts along
/// dimension 0 (or, for a class of one row or one shift, straight from the
/// input), across the whole span; then the row ends, where the shifts reach
/// past the row, are redone exactly, the shifts outside the row read as the
/// border's mode extends the row along dimension 0 (the rows of the other
/// dimensions are the in-bounds ones: exact for every mode on interior rows,
/// for ignore on all). Holds a buffer of max(chunk, row length) elements per
/// class, or of the image's size when that is smaller.
template <typename Order, typename T>
class RowClassFilter {
 public:
  RowClassFilter(const Geometry& bound, const std::vector<RowClass>& rowClasses, BorderMode mode,
                 T borderValue)
      : geometry(bound),
        classes(rowClasses),
        rowLength(bound.sizes[0]),
        // A span never holds more rows than the image: small images then
        // need no chunk-sized buffers, whose allocation and zeroing would
        // cost more than the filter.
        maxRows(std::min(std::max<std::uint64_t>(1, chunk / bound.sizes[0]),
                         std::max<std::uint64_t>(1, bound.elementCount / bound.sizes[0]))),
        active(rowClasses.size()),
        activeCount(rowClasses.size(), 0),
        buffers(rowClasses.size()),
        sources(bound.numNeighbors),
        rowSources(bound.numNeighbors),
        subscripts(bound.numDims, 0) {
    for (std::size_t c = 0; c < classes.size(); ++c) {
      active[c].resize(classes[c].rowCount());
      if (classes[c].rowCount() >= 2 && classes[c].shifts.size() >= 2) {
        buffers[c].resize(static_cast<std::size_t>(maxRows * rowLength));
      }
      low = std::max(low, std::max<std::int64_t>(0, -classes[c].shifts.front()));
      high = std::max(high, std::max<std::int64_t>(0, classes[c].shifts.back()));
    }
    leftEnd = std::min<std::uint64_t>(static_cast<std::uint64_t>(low), rowLength);
    rightBegin = std::max(leftEnd, rowLength > static_cast<std::uint64_t>(high)
                                       ? rowLength - static_cast<std::uint64_t>(high)
                                       : 0);
    readEnds(mode, borderValue);
  }

  /// Rows firstRow .. endRow - 1 of in into out, which holds those rows
  /// alone (its first element is row firstRow's): the image's output, or
  /// a buffer of a few rows.
  void run(const T* in, T* out, std::uint64_t firstRow, std::uint64_t endRow, bool clampToOne) {
    runWith<true>(in, out, firstRow, endRow, clampToOne);
  }

  /// run with comparisons alone (ComparingFold) for floating types: exact
  /// except where every neighbor of a location is NaN, which may give the
  /// identity there instead of NaN; for callers to whom neither beats.
  void runComparing(const T* in, T* out, std::uint64_t firstRow, std::uint64_t endRow) {
    runWith<false>(in, out, firstRow, endRow, false);
  }

 private:
  static constexpr std::uint64_t chunk = 16384 / sizeof(T) > 256 ? 16384 / sizeof(T) : 256;

  template <bool exact>
  void runWith(const T* in, T* out, std::uint64_t firstRow, std::uint64_t endRow, bool clampToOne) {
    std::uint64_t rest = firstRow;
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      subscripts[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
    }
    for (std::uint64_t row = firstRow; row < endRow;) {
      const bool interior = rowIsInterior();
      selectRows(interior);
      std::uint64_t rows = 1;
      nextRow();
      while (interior && row + rows < endRow && rows < maxRows && rowIsInterior()) {
        ++rows;
        nextRow();
      }
      const std::uint64_t start = row * rowLength;
      T* const spanOut = out + (row - firstRow) * rowLength;
      if constexpr (exact || !std::is_floating_point_v<T>) {
        foldExactly<Order>(spanOut, static_cast<std::size_t>(rows * rowLength), [&](auto fold) {
          filterSpan<decltype(fold)>(in + start, spanOut, rows);
        });
      } else {
        filterSpan<ComparingFold<Order>>(in + start, spanOut, rows);
      }
      if (clampToOne) {
        clampRunToOne(spanOut, static_cast<std::size_t>(rows * rowLength));
      }
      row += rows;
    }
  }

  /// The span's rows with the Fold; the row ends are exact whatever the
  /// fold, from the buffers it filled.
  template <typename Fold>
  void filterSpan(const T* in, T* out, std::uint64_t rows) {
    const auto length = static_cast<std::size_t>(rows * rowLength);
    const auto before = static_cast<std::size_t>(low);
    const auto after = static_cast<std::size_t>(high);
    // Across the span from the first row's `before` to the last row's
    // `after`; what lands on row ends is redone below.
    const std::size_t middle = length > before + after ? length - before - after : 0;
    // Sources of the pass across the span, formed only when it is not empty
    // (they point `before` into the span).
    // The buffers' sources first: they hold the fold's own results, which
    // may start it as they are (see ComparingFold).
    std::size_t count = 0;
    bool anyRow = false;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      if (!usesBuffer(c)) {
        continue;
      }
      anyRow = true;
      T* const rowExtremum = buffers[c].data();
      for (std::size_t k = 0; k < activeCount[c]; ++k) {
        rowSources[k] = in + active[c][k];
      }
      combineRuns<Fold>(rowExtremum, rowSources.data(), activeCount[c], length);
      for (std::size_t k = 0; middle != 0 && k < classes[c].shifts.size(); ++k) {
        sources[count++] = rowExtremum + (static_cast<std::int64_t>(before) + classes[c].shifts[k]);
      }
    }
    const bool buffered = count != 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      if (usesBuffer(c) || activeCount[c] == 0) {
        continue;
      }
      anyRow = true;
      for (std::size_t k = 0; middle != 0 && k < activeCount[c]; ++k) {
        for (const std::int64_t shift : classes[c].shifts) {
          sources[count++] = in + (static_cast<std::int64_t>(before) + active[c][k] + shift);
        }
      }
    }
    if (buffered) {
      combineRuns<typename Fold::FromNumber>(out + before, sources.data(), count, middle);
    } else if (count != 0) {
      combineRuns<Fold>(out + before, sources.data(), count, middle);
    }
    if (!anyRow) {
      fillRun(out, length, Order::template identity<T>());
      return;
    }
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint64_t rowStart = r * rowLength;
      for (std::uint64_t x = 0; x < leftEnd; ++x) {
        out[rowStart + x] = rowEnd(in, rowStart, x);
      }
      for (std::uint64_t x = rightBegin; x < rowLength; ++x) {
        out[rowStart + x] = rowEnd(in, rowStart, x);
      }
    }
  }

  bool usesBuffer(std::size_t c) const { return !buffers[c].empty() && activeCount[c] >= 2; }

  /// Where each shift of each class reads along dimension 0 from each row
  /// end position (-1: outside the row, the border value or nothing), so
  /// that the row ends map no position per row.
  void readEnds(BorderMode mode, T borderValue) {
    readsValue = mode == BorderMode::constant;
    value = borderValue;
    std::size_t shiftCount = 0;
    for (const RowClass& rowClass : classes) {
      shiftCount += rowClass.shifts.size();
    }
    const auto endCount = static_cast<std::size_t>(leftEnd + (rowLength - rightBegin));
    endReads.resize(endCount * shiftCount);
    std::size_t k = 0;
    const auto readFrom = [&](std::uint64_t x) {
      for (const RowClass& rowClass : classes) {
        for (const std::int64_t shift : rowClass.shifts) {
          endReads[k++] = sourceAlongLine(static_cast<std::int64_t>(x) + shift, rowLength, mode);
        }
      }
    };
    for (std::uint64_t x = 0; x < leftEnd; ++x) {
      readFrom(x);
    }
    for (std::uint64_t x = rightBegin; x < rowLength; ++x) {
      readFrom(x);
    }
  }

  /// The exact value at x, a row end, of the row starting at rowStart
  /// (span-relative): the identity when no neighbor takes part there,
  /// otherwise picked from the first one on (see extremumSegment).
  T rowEnd(const T* in, std::uint64_t rowStart, std::uint64_t x) const {
    T result = Order::template identity<T>();
    bool first = true;
    const auto take = [&](T candidate) {
      result = first ? candidate : Order::pick(result, candidate);
      first = false;
    };
    const std::size_t shiftCount =
        endReads.size() / static_cast<std::size_t>(leftEnd + (rowLength - rightBegin));
    const std::int64_t* reads =
        &endReads[static_cast<std::size_t>(x < leftEnd ? x : leftEnd + (x - rightBegin)) *
                  shiftCount];
    for (std::size_t c = 0; c < classes.size(); ++c) {
      for (std::size_t s = 0; s < classes[c].shifts.size(); ++s) {
        const std::int64_t at = *reads++;
        if (at < 0) {
          if (readsValue && activeCount[c] != 0) {
            take(value);
          }
          continue;
        }
        const auto position = static_cast<std::size_t>(rowStart + static_cast<std::uint64_t>(at));
        if (usesBuffer(c)) {
          take(buffers[c][position]);
        } else {
          for (std::size_t k = 0; k < activeCount[c]; ++k) {
            take(in[static_cast<std::int64_t>(position) + active[c][k]]);
          }
        }
      }
    }
    return result;
  }

  bool rowIsInterior() const {
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      if (subscripts[d] < geometry.interiorLow[d] || subscripts[d] >= geometry.interiorHigh[d]) {
        return false;
      }
    }
    return true;
  }

  /// Per class, the linear offsets of the rows in bounds for the current row.
  void selectRows(bool interior) {
    const std::size_t numDims = geometry.numDims;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      const RowClass& rowClass = classes[c];
      std::size_t count = 0;
      for (std::size_t k = 0; k < rowClass.rowCount(); ++k) {
        const std::int64_t* offsets = &rowClass.rowOffsets[k * numDims];
        bool inside = true;
        for (std::size_t d = 1; d < numDims && inside && !interior; ++d) {
          inside = geometry.inside(subscripts[d], offsets[d], d);
        }
        if (inside) {
          active[c][count++] = rowClass.rowLinear[k];
        }
      }
      activeCount[c] = count;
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

  const Geometry& geometry;
  const std::vector<RowClass>& classes;
  std::uint64_t rowLength;
  std::uint64_t maxRows;      ///< rows per span
  std::int64_t low = 0;       ///< largest reach of a shift below 0
  std::int64_t high = 0;      ///< largest reach of a shift above 0
  std::uint64_t leftEnd = 0;  ///< row ends: x < leftEnd, x >= rightBegin
  std::uint64_t rightBegin = 0;
  std::vector<std::int64_t> endReads;  ///< per row end position and shift, see readEnds
  bool readsValue = false;             ///< the shifts outside the row read value
  T value{};
  std::vector<std::vector<std::int64_t>> active;  ///< per class: in-bounds rows' linear offsets
  std::vector<std::size_t> activeCount;
  std::vector<std::vector<T>> buffers;  ///< per class of several rows and shifts
  std::vector<const T*> sources;        ///< of the pass across the span
  std::vector<const T*> rowSources;     ///< of the pass into a buffer
  std::vector<std::uint64_t> subscripts;
};

inline bool slabsHoldWholeRows(const std::vector<Slab>& slabs, std::uint64_t rowLength) {
  for (const Slab& slab : slabs) {
    if (slab.begin % rowLength != 0 || slab.end % rowLength != 0) {
      return false;
    }
  }
  return true;
}

/// The constant border value as the operation compares it: set (1) or not
/// for the binary forms, borderValueAs otherwise.
template <bool binary, typename T>
T comparedBorderValue(double value) {
  if constexpr (binary) {
    return static_cast<T>(value != 0 ? 1 : 0);  // NaN is nonzero: set
  } else {
    return borderValueAs<T>(value);
  }
}

/// One thread's pass over the border locations of a slab under a mode other
/// than ignore, after the border-exact paths computed the whole slab: each
/// location again, from the neighbors the mode gives it, with the constant
/// value folded in for the neighbors outside (constant). Does nothing for
/// ignore.
template <typename Order, bool binary, typename T>
class BorderPass {
 public:
  BorderPass(const Geometry& bound, const Border& border)
      : geometry(bound),
        sources(bound.numNeighbors),
        subscripts(bound.numDims, 0),
        value(comparedBorderValue<binary, T>(border.value)),
        constant(border.mode == BorderMode::constant) {
    if (border.mode != BorderMode::ignore) {
      walker.emplace(bound, border.mode);
    }
  }

  /// Every border location of the slab.
  void run(const T* in, T* out, const Slab& slab) {
    if (walker) {
      walkRange(in, out, slab.begin, slab.end);
    }
  }

  /// The border locations of the slab's rows (whole rows) along which some
  /// neighbor leaves the image through dimensions 1 and up; the row-class
  /// filter made the others exact.
  void runOnBorderRows(const T* in, T* out, const Slab& slab) {
    if (!walker) {
      return;
    }
    const std::uint64_t rowLength = geometry.sizes[0];
    std::uint64_t rest = slab.begin / rowLength;
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      subscripts[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
    }
    std::uint64_t pending = slab.begin;  // first location of the border rows not walked yet
    for (std::uint64_t rowStart = slab.begin; rowStart < slab.end; rowStart += rowLength) {
      if (rowIsInterior()) {
        walkRange(in, out, pending, rowStart);
        pending = rowStart + rowLength;
      }
      for (std::size_t d = 1; d < geometry.numDims && ++subscripts[d] == geometry.sizes[d]; ++d) {
        subscripts[d] = 0;
      }
    }
    walkRange(in, out, pending, slab.end);
  }

 private:
  bool rowIsInterior() const {
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      if (subscripts[d] < geometry.interiorLow[d] || subscripts[d] >= geometry.interiorHigh[d]) {
        return false;
      }
    }
    return true;
  }

  void walkRange(const T* in, T* out, std::uint64_t begin, std::uint64_t end) {
    walker->walk(begin, end,
                 [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                     const std::size_t*, std::size_t count, std::size_t outside) {
                   redo(in + start, out + start, static_cast<std::size_t>(length), offsets, count,
                        constant && outside != 0);
                 });
  }

  void redo(const T* in, T* out, std::size_t length, const std::int64_t* offsets, std::size_t count,
            bool readsValue) {
    if (readsValue && count == 0) {
      // The value alone, NaN included (every neighbor reads it).
      fillRun(out, length, value);
    } else {
      extremumSegment<Order>(out, in, length, offsets, count, sources.data());
      if (readsValue) {
        pickValue(out, length);
      }
    }
    if constexpr (binary && !std::is_same_v<T, bool>) {
      clampRunToOne(out, length);
    }
  }

  /// out[i] = the pick of out[i] and the value, NaN skipped on either side.
  void pickValue(T* __restrict out, std::size_t length) const {
    for (std::size_t i = 0; i < length; ++i) {
      out[i] = Order::pick(out[i], value);
    }
  }

  const Geometry& geometry;
  std::optional<BorderWalker> walker;
  std::vector<const T*> sources;
  std::vector<std::uint64_t> subscripts;  ///< of the row runOnBorderRows is at
  T value;
  bool constant;
};

/// The extremum filter over the (already reflected, for dilation) mask; the
/// arguments have been checked. Each thread computes its slab on the
/// border-exact paths, then redoes the slab's border locations for the mode.
template <typename Order, bool binary, typename T>
void extremumFilter(const ImageView<const T>& input, const ImageView<T>& output,
                    const NeighborhoodDescription& mask, const Border& border, unsigned threads) {
  const Geometry geometry(mask, input.sizes());
  const T* const in = input.data();
  T* const out = output.data();
  const auto slabs = splitForThreads(geometry.sizes, threads);
  constexpr bool clamp = binary && !std::is_same_v<T, bool>;
  using Pass = BorderPass<Order, binary, T>;
  if (!slabs.empty() && slabsHoldWholeRows(slabs, geometry.sizes[0])) {
    const std::vector<RowClass> classes = rowClasses(geometry);
    if (rowClassesPay(classes, geometry.numNeighbors)) {
      // bool rows go through unsigned char, clamped to 0 and 1 (the
      // identity of unsigned char is not a bool).
      using Pixel = std::conditional_t<std::is_same_v<T, bool>, unsigned char, T>;
      using Filter = RowClassFilter<Order, Pixel>;
      struct Scratch {
        Filter filter;
        Pass pass;
      };
      const auto value = static_cast<Pixel>(comparedBorderValue<binary, T>(border.value));
      const auto makeScratch = [&] {
        return Scratch{Filter(geometry, classes, border.mode, value), Pass(geometry, border)};
      };
      runOnSlabsWithScratch(slabs, threads, makeScratch, [&](const Slab& slab, Scratch& scratch) {
        scratch.filter.run(reinterpret_cast<const Pixel*>(in),
                           reinterpret_cast<Pixel*>(out) + slab.begin,
                           slab.begin / geometry.sizes[0], slab.end / geometry.sizes[0],
                           clamp || std::is_same_v<T, bool>);
        scratch.pass.runOnBorderRows(in, out, slab);
      });
      return;
    }
  }
  struct Scratch {
    SegmentWalker walker;
    std::vector<const T*> sources;
    Pass pass;
  };
  const auto makeScratch = [&] {
    return Scratch{SegmentWalker(geometry), std::vector<const T*>(geometry.numNeighbors),
                   Pass(geometry, border)};
  };
  runOnSlabsWithScratch(slabs, threads, makeScratch, [&](const Slab& slab, Scratch& scratch) {
    std::vector<const T*>& sources = scratch.sources;
    scratch.walker.walkMergingRows(
        slab.begin, slab.end,
        [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
            const std::size_t*, std::size_t count) {
          const auto run = static_cast<std::size_t>(length);
          extremumSegment<Order>(out + start, in + start, run, offsets, count, sources.data());
          if constexpr (clamp) {
            clampRunToOne(out + start, run);
          }
        });
    scratch.pass.run(in, out, slab);
  });
}

template <typename T>
constexpr void requireArithmetic() {
  static_assert(std::is_arithmetic_v<T>, "pixel types are arithmetic types");
}

template <typename T>
constexpr void requireBinary() {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t>,
                "binary images are bool or std::uint8_t");
}

template <typename Order, bool binary, bool reflect, typename T>
void morphology(const ImageView<const T>& input, const ImageView<T>& output,
                const NeighborhoodDescription& mask, const Border& border, unsigned threads) {
  checkFilterArguments(input, output, mask, threads);
  if constexpr (binary && std::is_same_v<T, bool>) {
    // bool images run as their bytes (0 or 1), whose binary results are 0 or
    // 1 too: the run loops vectorise for unsigned char, not for bool (a
    // cross ran 25 times slower).
    using Byte = std::uint8_t;
    morphology<Order, binary, reflect>(
        ImageView<const Byte>(reinterpret_cast<const Byte*>(input.data()), input.sizes()),
        ImageView<Byte>(reinterpret_cast<Byte*>(output.data()), output.sizes()), mask, border,
        threads);
    return;
  }
  if constexpr (reflect) {
    NeighborhoodDescription reflected(mask);
    reflected.reflect();
    extremumFilter<Order, binary>(input, output, reflected, border, threads);
  } else {
    extremumFilter<Order, binary>(input, output, mask, border, threads);
  }
}

template <typename Order, bool binary, bool reflect, typename T>
std::vector<T> morphology(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                          const Border& border, unsigned threads) {
  checkMaskAndThreads(mask, input.numDims(), threads);
  const auto count = static_cast<std::size_t>(input.elementCount());
  if constexpr (std::is_same_v<T, bool>) {
    // std::vector<bool> packs bits and has no buffer to write into.
    const std::unique_ptr<bool[]> buffer(new bool[count]);
    morphology<Order, binary, reflect>(input, ImageView<bool>(buffer.get(), input.sizes()), mask,
                                       border, threads);
    return std::vector<bool>(buffer.get(), buffer.get() + count);
  } else {
    std::vector<T> result;
    analysis::resizeLarge(result, count);  // zeroed here: on huge pages where there are some
    morphology<Order, binary, reflect>(input, ImageView<T>(result.data(), input.sizes()), mask,
                                       border, threads);
    return result;
  }
}

}  // namespace detail

/// Grey dilation into output (see the file comment for the definition),
/// neighbors outside the image as the border says.
template <typename T>
void greyDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                  const NeighborhoodDescription& mask, const Border& border, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::morphology<detail::Larger, false, true>(input, output, mask, border, threads);
}

/// Grey dilation into output, only the neighbors inside the image taking part.
template <typename T>
void greyDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                  const NeighborhoodDescription& mask, unsigned threads = 1) {
  greyDilation<T>(input, output, mask, Border{}, threads);
}

/// Grey dilation into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> greyDilation(ImageView<T> input,
                                                 const NeighborhoodDescription& mask,
                                                 const Border& border, unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireArithmetic<Pixel>();
  return detail::morphology<detail::Larger, false, true, Pixel>(input, mask, border, threads);
}

template <typename T>
std::vector<std::remove_const_t<T>> greyDilation(ImageView<T> input,
                                                 const NeighborhoodDescription& mask,
                                                 unsigned threads = 1) {
  return greyDilation(input, mask, Border{}, threads);
}

/// Grey erosion into output, neighbors outside the image as the border
/// says.
template <typename T>
void greyErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const Border& border, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::morphology<detail::Smaller, false, false>(input, output, mask, border, threads);
}

/// Grey erosion into output, only the neighbors inside the image taking part.
template <typename T>
void greyErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, unsigned threads = 1) {
  greyErosion<T>(input, output, mask, Border{}, threads);
}

/// Grey erosion into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> greyErosion(ImageView<T> input,
                                                const NeighborhoodDescription& mask,
                                                const Border& border, unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireArithmetic<Pixel>();
  return detail::morphology<detail::Smaller, false, false, Pixel>(input, mask, border, threads);
}

template <typename T>
std::vector<std::remove_const_t<T>> greyErosion(ImageView<T> input,
                                                const NeighborhoodDescription& mask,
                                                unsigned threads = 1) {
  return greyErosion(input, mask, Border{}, threads);
}

/// Binary dilation into output (bool or std::uint8_t), neighbors outside the image as the
/// border says.
template <typename T>
void binaryDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                    const NeighborhoodDescription& mask, const Border& border,
                    unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::morphology<detail::Larger, true, true>(input, output, mask, border, threads);
}

/// Binary dilation into output, only the neighbors inside the image taking part.
template <typename T>
void binaryDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                    const NeighborhoodDescription& mask, unsigned threads = 1) {
  binaryDilation<T>(input, output, mask, Border{}, threads);
}

/// Binary dilation into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> binaryDilation(ImageView<T> input,
                                                   const NeighborhoodDescription& mask,
                                                   const Border& border, unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireBinary<Pixel>();
  return detail::morphology<detail::Larger, true, true, Pixel>(input, mask, border, threads);
}

template <typename T>
std::vector<std::remove_const_t<T>> binaryDilation(ImageView<T> input,
                                                   const NeighborhoodDescription& mask,
                                                   unsigned threads = 1) {
  return binaryDilation(input, mask, Border{}, threads);
}

/// Binary erosion into output (bool or std::uint8_t), neighbors outside the image as the
/// border says.
template <typename T>
void binaryErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                   const NeighborhoodDescription& mask, const Border& border,
                   unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::morphology<detail::Smaller, true, false>(input, output, mask, border, threads);
}

/// Binary erosion into output, only the neighbors inside the image taking part.
template <typename T>
void binaryErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                   const NeighborhoodDescription& mask, unsigned threads = 1) {
  binaryErosion<T>(input, output, mask, Border{}, threads);
}

/// Binary erosion into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> binaryErosion(ImageView<T> input,
                                                  const NeighborhoodDescription& mask,
                                                  const Border& border, unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireBinary<Pixel>();
  return detail::morphology<detail::Smaller, true, false, Pixel>(input, mask, border, threads);
}

template <typename T>
std::vector<std::remove_const_t<T>> binaryErosion(ImageView<T> input,
                                                  const NeighborhoodDescription& mask,
                                                  unsigned threads = 1) {
  return binaryErosion(input, mask, Border{}, threads);
}

}  // namespace zorvane
