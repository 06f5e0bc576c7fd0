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
/// again under a mode); regional extrema then grow, in one thread,
/// "not an extremum" through each plateau from the elements that have a
/// higher (lower) neighbor.
///
/// \code
///   zorvane::ImageView<const float> image(pixels.data(), {2048, 2048});
///   std::vector<std::uint8_t> peaks =
///       zorvane::regionalMaxima(image, zorvane::connectivity(2, 2));
/// \endcode
#pragma once

#include <algorithm>    // std::min
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint8_t, std::uint64_t
#include <type_traits>  // std::is_arithmetic_v, std::is_same_v, std::remove_const_t
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_segments.hpp"
#include "zorvane/detail/border_value.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/walk.hpp"

namespace zorvane {
namespace detail {
namespace analysis {

/// Orders values for maxima (Beats: a > b) or minima (a < b).
struct Greater {
  template <typename T>
  static bool beats(const T& a, const T& b) {
    return a > b;
  }
};
struct Less {
  template <typename T>
  static bool beats(const T& a, const T& b) {
    return a < b;
  }
};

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

/// The in-bounds neighbors of any location under a list of offsets.
class Neighbors {
 public:
  Neighbors(const NeighborhoodDescription& mask, const Sizes& sizes)
      : sizes_(paddedSizes(sizes, commonDims(sizes, mask))),
        offsets_(paddedOffsets(mask, sizes_.size())),
        subscripts_(sizes_.size()) {
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < sizes_.size(); ++d) {
      strides_.push_back(stride);
      stride *= sizes_[d];
    }
  }

  /// Calls f(neighbor) for every in-bounds x + o, o a nonzero offset.
  template <typename F>
  void forEach(std::uint64_t x, F&& f) {
    std::uint64_t rest = x;
    for (std::size_t d = 0; d < sizes_.size(); ++d) {
      subscripts_[d] = rest % sizes_[d];
      rest /= sizes_[d];
    }
    for (const auto& offset : offsets_) {
      bool inside = true;
      bool zero = true;
      std::uint64_t y = x;
      for (std::size_t d = 0; d < sizes_.size() && inside; ++d) {
        inside = subscripts_[d] + static_cast<std::uint64_t>(offset[d]) < sizes_[d];
        zero = zero && offset[d] == 0;
        y += static_cast<std::uint64_t>(offset[d]) * strides_[d];  // wraps back into range
      }
      if (inside && !zero) {
        f(y);
      }
    }
  }

 private:
  Sizes sizes_;
  std::vector<std::vector<std::int64_t>> offsets_;
  std::vector<std::uint64_t> strides_;
  std::vector<std::uint64_t> subscripts_;
};

/// seeds[i] |= 1 where marks[i] is set, marks[i + o] is not and both
/// values are equal (shifted = the values at i + o, shiftedMarks the marks).
template <typename T>
void findSeeds(std::uint8_t* __restrict seeds, const std::uint8_t* __restrict marks,
               const std::uint8_t* __restrict shiftedMarks, const T* __restrict values,
               const T* __restrict shifted, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    seeds[i] |= static_cast<std::uint8_t>(marks[i] & (shiftedMarks[i] ^ 1U) &
                                          static_cast<std::uint8_t>(values[i] == shifted[i]));
  }
}

/// The number of marks set among length.
inline std::size_t countMarks(const std::uint8_t* __restrict marks, std::size_t length) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    count += marks[i];
  }
  return count;
}

/// The elements whose seeds are searched together: a few cache lines.
constexpr std::uint64_t seedPiece = 256;

/// Clears the marks of every plateau that holds an unmarked element: from
/// each marked element next to an equal unmarked one, a flood through its
/// equal marked neighbors. The seeds of a segment are found for the whole
/// segment at once (vectorised), before its floods: a flood clears every
/// marked element it reaches, so a seed it clears needs no flood of its
/// own, and it makes no new seed that it does not clear.
template <typename T, typename U>
void clearBeatenPlateaus(const T* input, const Sizes& sizes, U* output,
                         const NeighborhoodDescription& closure) {
  std::uint8_t* marks = asBytes(output);
  Neighbors neighbors(closure, sizes);
  std::vector<std::uint64_t> pending;
  const auto flood = [&](std::uint64_t seed) {
    marks[seed] = 0;
    pending.push_back(seed);
    while (!pending.empty()) {
      const std::uint64_t x = pending.back();
      pending.pop_back();
      neighbors.forEach(x, [&](std::uint64_t y) {
        if (marks[y] != 0 && input[y] == input[x]) {
          marks[y] = 0;
          pending.push_back(y);
        }
      });
    }
  };
  std::vector<std::uint8_t> seeds;
  forEachSegment(closure, sizes,
                 [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
                     Span<const std::size_t>) {
                   const auto hasSeedNeighbor = [&](std::uint64_t x) {
                     for (const std::int64_t offset : offsets) {
                       const std::uint64_t y = x + static_cast<std::uint64_t>(offset);
                       if (marks[y] == 0 && input[y] == input[x]) {
                         return true;
                       }
                     }
                     return false;
                   };
                   // Pieces with few marks (under 1 in 16: most, where extrema
                   // are sparse) test each marked element; the others search
                   // the whole piece, offset by offset.
                   for (std::uint64_t piece = start; piece < start + length; piece += seedPiece) {
                     const auto size =
                         static_cast<std::size_t>(std::min(seedPiece, start + length - piece));
                     if (countMarks(marks + piece, size) * 16 < size) {
                       for (std::uint64_t x = piece; x < piece + size; ++x) {
                         if (marks[x] != 0 && hasSeedNeighbor(x)) {
                           flood(x);
                         }
                       }
                       continue;
                     }
                     seeds.assign(size, 0);
                     for (const std::int64_t offset : offsets) {
                       findSeeds(seeds.data(), marks + piece, marks + piece + offset, input + piece,
                                 input + piece + offset, size);
                     }
                     for (std::size_t i = 0; i < size; ++i) {
                       if (seeds[i] != 0 && marks[piece + i] != 0) {
                         flood(piece + i);
                       }
                     }
                   }
                 });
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
  markUnbeaten<Order, false>(in.data(), in.sizes(), output.data(), closure, threads);
  clearBeatenPlateaus(in.data(), in.sizes(), output.data(), closure);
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
  detail::analysis::regionalExtrema<detail::analysis::Greater>(input, output, connectivity,
                                                               threads);
}

template <typename T, typename U>
void regionalMinima(ImageView<T> input, ImageView<U> output,
                    const NeighborhoodDescription& connectivity, unsigned threads = 1) {
  detail::analysis::regionalExtrema<detail::analysis::Less>(input, output, connectivity, threads);
}

/// Marks the strict local maxima of input in output, neighbors outside the
/// image as the border says (see the file comment).
template <typename T, typename U>
void strictLocalMaxima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       const Border& border, unsigned threads = 1) {
  detail::analysis::strictExtrema<detail::analysis::Greater>(input, output, mask, border, threads);
}

template <typename T, typename U>
void strictLocalMaxima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       unsigned threads = 1) {
  strictLocalMaxima(input, output, mask, Border{}, threads);
}

template <typename T, typename U>
void strictLocalMinima(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                       const Border& border, unsigned threads = 1) {
  detail::analysis::strictExtrema<detail::analysis::Less>(input, output, mask, border, threads);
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
