/// \file
/// Non-flat grey dilation and erosion: a structuring function, one height
/// per member of the mask, added to the values it reaches (dilation) or
/// subtracted from them (erosion).
///
/// Definitions. With heights h (heights[j] for member j of the mask, in the
/// mask's order), greyDilation(x) is the largest in[x - o_j] + h_j over the
/// members j with x - o_j inside the image, greyErosion(x) the smallest
/// in[x + o_j] - h_j with x + o_j inside. The flat forms (morphology.hpp)
/// are the heights 0. Where no member is in bounds the result is the
/// identity of the flat form (lowest value or -inf, highest or +inf).
/// Under a mode other than ignore every member takes part, the ones outside
/// reading the image as the mode extends it, or the border value converted
/// to T as the flat forms convert it (border_value.hpp). NaN is missing
/// data as in the flat forms: a NaN neighbor is skipped, and the result is
/// NaN only where every neighbor taking part is NaN.
///
/// Arithmetic. Each sum is formed exactly in double, the extremum taken
/// over those sums and converted to T once: floating types round it (as
/// rounding each sum first would: rounding keeps the order), integer types
/// truncate it towards zero and clamp it to T's range. With
/// CenterMiddleHigh this equals scipy.ndimage.grey_dilation and
/// grey_erosion with structure= wherever no sum leaves T's range, for
/// integer heights (and integer values of 64 bits within 2^53); scipy
/// wraps a sum beyond the range in the pixel type instead (uint8 250 + 10
/// becomes 4) and truncates fractional heights before adding them.
///
/// HeightArithmetic::likeScipy reproduces scipy's arithmetic instead, for
/// the drop-in functions: the sum of the mask's first member (in the mask's
/// order, which is C order of scipy's footprint) stays a double, every
/// other is formed in T, the height converted to T first (C's conversion,
/// border_value.hpp; integers wrap: uint8 250 + 10 is 4, 7 - 2.5 is 5),
/// and the extremum of those is stored in T as scipy stores filter results
/// (the same conversion, but for uint64 0 from 2^64 on).
///
/// Arguments, threads and errors are those of the flat forms, and
/// "heights: ..." when heights has another number of entries than the mask
/// has members or holds NaN. Memory: besides the output, O(mask members +
/// image row) per thread.
#pragma once

#include <algorithm>    // std::max, std::min, std::fill
#include <cmath>        // std::trunc, std::isnan
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <map>          // std::map
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::to_string
#include <type_traits>  // std::is_floating_point_v, std::is_integral_v, std::make_unsigned_t
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_segments.hpp"
#include "zorvane/detail/border_value.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"
#include "zorvane/morphology.hpp"

namespace zorvane {

/// How non-flat sums become pixels; see the file comment.
enum class HeightArithmetic { exact, likeScipy };

namespace detail {

/// "heights: ..." unless there is one height per member and none is NaN.
inline void checkHeights(const NeighborhoodDescription& mask, const std::vector<double>& heights) {
  const auto members = static_cast<std::size_t>(mask.getNumNeighbors());
  if (heights.size() != members) {
    throw std::invalid_argument("heights: has " + std::to_string(heights.size()) +
                                " entries, the mask has " + std::to_string(members) + " members");
  }
  for (const double height : heights) {
    if (std::isnan(height)) {
      throw std::invalid_argument("heights: holds NaN");
    }
  }
}

/// A mask and its heights in the order of the mask the filter runs with:
/// for dilation the reflected mask (whose members may come in another
/// order), each member keeping the height of the member it mirrors.
struct HeightedMask {
  NeighborhoodDescription mask;
  std::vector<double> heights;
};

inline HeightedMask heightedMask(const NeighborhoodDescription& mask,
                                 const std::vector<double>& heights, bool reflect) {
  if (!reflect) {
    return HeightedMask{mask, heights};
  }
  std::map<std::vector<std::int64_t>, double> byOffsets;
  const auto& offsets = mask.getNeighborhoodSubscriptOffsets();
  for (std::size_t j = 0; j < offsets.size(); ++j) {
    std::vector<std::int64_t> mirrored(offsets[j]);
    for (std::int64_t& offset : mirrored) {
      offset = -offset;
    }
    byOffsets[mirrored] = heights[j];
  }
  HeightedMask result{mask, {}};
  result.mask.reflect();
  for (const auto& offset : result.mask.getNeighborhoodSubscriptOffsets()) {
    result.heights.push_back(byOffsets.at(offset));
  }
  return result;
}

/// The extremum of the sums as T: rounded (floating types), or truncated
/// towards zero and clamped to T's range.
template <typename T>
T heightedResult(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else {
    const auto low = static_cast<double>(std::numeric_limits<T>::lowest());
    const auto high = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= low) {
      return std::numeric_limits<T>::lowest();
    }
    if (value >= high) {
      // high may round up to a double above T's largest value.
      return std::numeric_limits<T>::max();
    }
    return static_cast<T>(std::trunc(value));
  }
}

/// A double as scipy's filters store it in T: C's conversion as
/// borderValueAs, except that uint64 takes -2^64 .. 2^64 modulo 2^64 and
/// gives 0 beyond (NaN: 2^63).
template <typename T>
T scipyCast(double value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < 8) {
    // The usual case first: T holds the value (the conversion truncates).
    if (value > static_cast<double>(std::numeric_limits<T>::lowest()) - 1.0 &&
        value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
      return static_cast<T>(value);
    }
  }
  if constexpr (std::is_same_v<T, std::uint64_t>) {
    const double range = std::ldexp(1.0, 64);
    if (value >= range || value < -range) {
      return 0;
    }
    if (value < -std::ldexp(1.0, 63)) {
      return static_cast<std::uint64_t>(std::trunc(value) + range);
    }
  }
  return borderValueAs<T>(value);
}

/// One thread's non-flat extremum of Order (Larger: + heights, Smaller: -
/// heights, given negated) over segments. The sums go into a row of
/// doubles, with a flag per location telling whether a number took part.
template <typename Order, typename T>
class HeightedSegments {
 public:
  HeightedSegments(const std::vector<double>& signedHeights, T borderValue, std::size_t rowLength,
                   std::size_t members, HeightArithmetic arithmetic)
      : heights(signedHeights),
        value(borderValue),
        likeScipy(arithmetic == HeightArithmetic::likeScipy),
        sums(rowLength),
        seen(rowLength),
        listed(members) {}

  /// out[x] for the length locations from start: the members listed (count
  /// of them, at x + offsets[i]) read the image, the others take part only
  /// when outsideReadsValue, reading the border value. U is T, or double
  /// for the extremum as it is before its conversion to T.
  template <typename U>
  void run(const T* in, U* out, std::size_t length, const std::int64_t* offsets,
           const std::size_t* members, std::size_t count, bool outsideReadsValue) {
    const double identity = Order::template identity<double>();
    std::fill(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(length), identity);
    if constexpr (tracksNaN) {
      std::fill(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(length), 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
      addMember(in + offsets[i], heights[members[i]], length, likeScipy && members[i] != 0);
    }
    const bool anyTakesPart = count != 0 || outsideReadsValue;
    const bool valueTakesPart =
        outsideReadsValue && !isNaN(value) && addBorderValue(members, count, length);
    for (std::size_t x = 0; x < length; ++x) {
      // Integers: a number took part wherever any neighbor did.
      const bool number = tracksNaN ? seen[x] != 0 : count != 0 || valueTakesPart;
      if (number) {
        out[x] = convertedSum<U>(sums[x]);
      } else if (anyTakesPart && std::numeric_limits<T>::has_quiet_NaN) {
        out[x] = static_cast<U>(std::numeric_limits<T>::quiet_NaN());  // every neighbor NaN
      } else {
        out[x] = static_cast<U>(Order::template identity<T>());
      }
    }
  }

 private:
  /// pixel + step in T, integers wrapping: scipy's sum of a pixel and a
  /// height converted to T (step), for every member but the first.
  static double sumInType(T pixel, T step) {
    if constexpr (std::is_same_v<T, bool>) {
      return static_cast<double>(pixel || step);
    } else if constexpr (std::is_integral_v<T>) {
      using Unsigned = std::make_unsigned_t<T>;
      return static_cast<double>(static_cast<T>(
          static_cast<Unsigned>(static_cast<Unsigned>(pixel) + static_cast<Unsigned>(step))));
    } else {
      return static_cast<double>(static_cast<T>(pixel + step));
    }
  }

  /// pixel + height as the arithmetic forms it: exactly, or (inType) in T.
  static double sumOf(T pixel, double height, bool inType) {
    return inType ? sumInType(pixel, borderValueAs<T>(height))
                  : static_cast<double>(pixel) + height;
  }

  void addMember(const T* source, double height, std::size_t length, bool inType) {
    if (inType) {
      const T step = borderValueAs<T>(height);  // once per member, not per pixel
      foldMember(source, length, [step](T pixel) { return sumInType(pixel, step); });
    } else {
      foldMember(source, length, [height](T pixel) { return static_cast<double>(pixel) + height; });
    }
  }

  /// sums[x] = the extremum of sums[x] and sum(source[x]), NaN skipped.
  template <typename Sum>
  void foldMember(const T* __restrict source, std::size_t length, Sum sum) {
    double* __restrict into = sums.data();
    for (std::size_t x = 0; x < length; ++x) {
      const T pixel = source[x];
      if constexpr (tracksNaN) {
        if (!isNaN(pixel)) {
          into[x] = Order::compare(into[x], sum(pixel));
          seen[x] = 1;
        }
      } else {
        into[x] = Order::compare(into[x], sum(pixel));
      }
    }
  }

  /// The extreme sum of the border value and the height of a member not
  /// listed; false when every member is listed.
  bool addBorderValue(const std::size_t* members, std::size_t count, std::size_t length) {
    std::fill(listed.begin(), listed.end(), 0);
    for (std::size_t i = 0; i < count; ++i) {
      listed[members[i]] = 1;
    }
    std::optional<double> extreme;
    for (std::size_t j = 0; j < listed.size(); ++j) {
      if (listed[j] == 0) {
        const double sum = sumOf(value, heights[j], likeScipy && j != 0);
        extreme = extreme ? Order::compare(*extreme, sum) : sum;
      }
    }
    if (!extreme) {
      return false;
    }
    const double sum = *extreme;
    for (std::size_t x = 0; x < length; ++x) {
      sums[x] = Order::compare(sums[x], sum);
      seen[x] = 1;
    }
    return true;
  }

  static constexpr bool tracksNaN = std::is_floating_point_v<T>;

  template <typename U>
  U convertedSum(double sum) const {
    if constexpr (!std::is_same_v<U, T>) {
      return sum;  // U is double: the extremum unconverted
    } else {
      return likeScipy ? scipyCast<T>(sum) : heightedResult<T>(sum);
    }
  }

  const std::vector<double>& heights;
  T value;
  bool likeScipy;
  std::vector<double> sums;
  std::vector<unsigned char> seen;
  std::vector<unsigned char> listed;
};

template <typename Order, typename T, typename U>
void heightedFilter(const ImageView<const T>& input, const ImageView<U>& output,
                    const HeightedMask& structure, const Border& border, unsigned threads,
                    HeightArithmetic arithmetic) {
  const Geometry geometry(structure.mask, input.sizes());
  const T* const in = input.data();
  U* const out = output.data();
  const T value = borderValueAs<T>(border.value);
  struct Scratch {
    SegmentWalker segments;
    std::optional<BorderWalker> borderWalker;
    HeightedSegments<Order, T> filter;
  };
  const auto makeScratch = [&] {
    Scratch scratch{SegmentWalker(geometry), std::nullopt,
                    HeightedSegments<Order, T>(structure.heights, value,
                                               static_cast<std::size_t>(geometry.sizes[0]),
                                               geometry.numNeighbors, arithmetic)};
    if (border.mode != BorderMode::ignore) {
      scratch.borderWalker.emplace(geometry, border.mode);
    }
    return scratch;
  };
  const bool constant = border.mode == BorderMode::constant;
  runOnSlabsWithScratch(
      splitIntoSlabs(geometry.sizes, threads), makeScratch, [&](const Slab& slab, Scratch& s) {
        s.segments.walk(slab.begin, slab.end,
                        [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                            const std::size_t* members, std::size_t count) {
                          s.filter.run(in + start, out + start, static_cast<std::size_t>(length),
                                       offsets, members, count, false);
                        });
        if (s.borderWalker) {
          s.borderWalker->walk(
              slab.begin, slab.end,
              [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                  const std::size_t* members, std::size_t count, std::size_t outside) {
                s.filter.run(in + start, out + start, static_cast<std::size_t>(length), offsets,
                             members, count, constant && outside != 0);
              });
        }
      });
}

template <typename Order, bool reflect, typename T, typename U>
void heightedMorphology(const ImageView<const T>& input, const ImageView<U>& output,
                        const NeighborhoodDescription& mask, const std::vector<double>& heights,
                        const Border& border, unsigned threads, HeightArithmetic arithmetic) {
  checkFilterArguments(input, output, mask, threads);
  checkHeights(mask, heights);
  HeightedMask structure = heightedMask(mask, heights, reflect);
  if constexpr (!reflect) {
    // Erosion subtracts the heights: the smallest in - h.
    for (double& height : structure.heights) {
      height = -height;
    }
  }
  heightedFilter<Order>(input, output, structure, border, threads, arithmetic);
}

}  // namespace detail

/// Non-flat grey dilation into output: the largest in[x - o] + height(o)
/// (see the file comment), neighbors outside the image as the border says.
template <typename T>
void greyDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                  const NeighborhoodDescription& mask, const std::vector<double>& heights,
                  const Border& border = Border{}, unsigned threads = 1,
                  HeightArithmetic arithmetic = HeightArithmetic::exact) {
  detail::requireArithmetic<T>();
  detail::heightedMorphology<detail::Larger, true>(input, output, mask, heights, border, threads,
                                                   arithmetic);
}

/// Non-flat grey erosion into output: the smallest in[x + o] - height(o).
template <typename T>
void greyErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const std::vector<double>& heights,
                 const Border& border = Border{}, unsigned threads = 1,
                 HeightArithmetic arithmetic = HeightArithmetic::exact) {
  detail::requireArithmetic<T>();
  detail::heightedMorphology<detail::Smaller, false>(input, output, mask, heights, border, threads,
                                                     arithmetic);
}

/// greyDilation with heights, the extremum written as the double it is
/// before its conversion to T (the identity of T and NaN as doubles where
/// the flat rules give them): for callers that store it in another type,
/// as scipy stores its results. T may be double too.
template <typename T>
void greyDilationBeforeConversion(detail::NoDeduceT<ImageView<const T>> input,
                                  ImageView<double> output, const NeighborhoodDescription& mask,
                                  const std::vector<double>& heights, const Border& border,
                                  unsigned threads, HeightArithmetic arithmetic) {
  detail::requireArithmetic<T>();
  detail::heightedMorphology<detail::Larger, true>(input, output, mask, heights, border, threads,
                                                   arithmetic);
}

/// greyErosion with heights, the extremum written as the double it is
/// before its conversion to T.
template <typename T>
void greyErosionBeforeConversion(detail::NoDeduceT<ImageView<const T>> input,
                                 ImageView<double> output, const NeighborhoodDescription& mask,
                                 const std::vector<double>& heights, const Border& border,
                                 unsigned threads, HeightArithmetic arithmetic) {
  detail::requireArithmetic<T>();
  detail::heightedMorphology<detail::Smaller, false>(input, output, mask, heights, border, threads,
                                                     arithmetic);
}

}  // namespace zorvane
