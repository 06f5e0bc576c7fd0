/// \file
/// Grey and binary dilation and erosion over any neighborhood, exact at the
/// border: only neighbors inside the image take part.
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
/// CenterLast is the same. NaN inputs give unspecified values (the same for
/// every thread count).
///
/// The binary forms take bool or std::uint8_t, read nonzero as set and write
/// 1 or 0 (true or false): dilation sets x when some in-bounds neighbor is
/// set, erosion when every in-bounds neighbor is (or none is in bounds).
///
/// Arguments. The mask may have fewer dimensions than the image (it then
/// acts along the first ones). Before anything is written, the operations
/// throw std::invalid_argument whose message starts with the argument:
/// "output: ..." when its sizes differ from the input's or it overlaps the
/// input, "mask: ..." when it has no member or more dimensions than the
/// image, "threads: ..." for 0. threads > 1 splits the image into slabs
/// along its last dimension of size above 1; the results are the same for
/// every thread count.
///
/// Memory: nothing beyond the output and O(mask members) per thread; the
/// std::vector<bool> forms hold a bool array of the image's size as well.
///
/// \code
///   const auto disk = zorvane::ball(2, 2.0);
///   zorvane::ImageView<const std::uint8_t> image(pixels.data(), {width, height});
///   std::vector<std::uint8_t> dilated = zorvane::greyDilation(image, disk, 4);
/// \endcode
#pragma once

#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint8_t, std::int64_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <memory>       // std::unique_ptr
#include <type_traits>  // std::is_arithmetic_v, std::is_same_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/parallel.hpp"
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

/// max: identity the lowest value (-inf where there is one).
struct Larger {
  template <typename T>
  static T identity() {
    return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                : std::numeric_limits<T>::lowest();
  }
  template <typename T>
  static T pick(T kept, T candidate) {
    return kept < candidate ? candidate : kept;
  }
};

/// min: identity the highest value (+inf where there is one).
struct Smaller {
  template <typename T>
  static T identity() {
    return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                : std::numeric_limits<T>::max();
  }
  template <typename T>
  static T pick(T kept, T candidate) {
    return candidate < kept ? candidate : kept;
  }
};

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

template <typename T>
void copyRun(T* __restrict out, const T* __restrict in, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = in[i];
  }
}

template <typename Pick, typename T>
void pickRun(T* __restrict out, const T* __restrict in, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = Pick::pick(out[i], in[i]);
  }
}

/// 0 stays 0, every other value becomes 1.
template <typename T>
void clampRunToOne(T* __restrict out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = out[i] < T{1} ? out[i] : T{1};
  }
}

/// out[x] = Pick over the listed neighbors of in[x + offset] for the length
/// locations of a segment: location by location for short segments (the
/// single border locations), where a loop per offset would cost more to set
/// up than to run; otherwise offset by offset.
template <typename Pick, typename T>
void extremumSegment(T* out, const T* in, std::size_t length, const std::int64_t* offsets,
                     std::size_t count) {
  if (length < 16) {
    for (std::size_t x = 0; x < length; ++x) {
      T value = Pick::template identity<T>();
      for (std::size_t i = 0; i < count; ++i) {
        value = Pick::pick(value, in[static_cast<std::int64_t>(x) + offsets[i]]);
      }
      out[x] = value;
    }
    return;
  }
  if (count == 0) {
    fillRun(out, length, Pick::template identity<T>());
    return;
  }
  copyRun(out, in + offsets[0], length);
  for (std::size_t i = 1; i < count; ++i) {
    pickRun<Pick>(out, in + offsets[i], length);
  }
}

/// The extremum filter over the (already reflected, for dilation) mask; the
/// arguments have been checked.
template <typename Pick, bool binary, typename T>
void extremumFilter(const ImageView<const T>& input, const ImageView<T>& output,
                    const NeighborhoodDescription& mask, unsigned threads) {
  const Geometry geometry(mask, input.sizes());
  const T* const in = input.data();
  T* const out = output.data();
  runOnSlabs(splitIntoSlabs(geometry.sizes, threads), [&](const Slab& slab) {
    SegmentWalker walker(geometry);
    walker.walkMergingRows(slab.begin, slab.end,
                           [&](std::uint64_t start, std::uint64_t length,
                               const std::int64_t* offsets, const std::size_t*, std::size_t count) {
                             const auto run = static_cast<std::size_t>(length);
                             extremumSegment<Pick>(out + start, in + start, run, offsets, count);
                             if constexpr (binary && !std::is_same_v<T, bool>) {
                               clampRunToOne(out + start, run);
                             }
                           });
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

template <typename Pick, bool binary, bool reflect, typename T>
void morphology(const ImageView<const T>& input, const ImageView<T>& output,
                const NeighborhoodDescription& mask, unsigned threads) {
  checkFilterArguments(input, output, mask, threads);
  if constexpr (reflect) {
    NeighborhoodDescription reflected(mask);
    reflected.reflect();
    extremumFilter<Pick, binary>(input, output, reflected, threads);
  } else {
    extremumFilter<Pick, binary>(input, output, mask, threads);
  }
}

template <typename Pick, bool binary, bool reflect, typename T>
std::vector<T> morphology(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                          unsigned threads) {
  checkMaskAndThreads(mask, input.numDims(), threads);
  const auto count = static_cast<std::size_t>(input.elementCount());
  if constexpr (std::is_same_v<T, bool>) {
    // std::vector<bool> packs bits and has no buffer to write into.
    const std::unique_ptr<bool[]> buffer(new bool[count]);
    morphology<Pick, binary, reflect>(input, ImageView<bool>(buffer.get(), input.sizes()), mask,
                                      threads);
    return std::vector<bool>(buffer.get(), buffer.get() + count);
  } else {
    std::vector<T> result(count);
    morphology<Pick, binary, reflect>(input, ImageView<T>(result.data(), input.sizes()), mask,
                                      threads);
    return result;
  }
}

}  // namespace detail

/// Grey dilation into output (see the file comment for the definition).
template <typename T>
void greyDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                  const NeighborhoodDescription& mask, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::morphology<detail::Larger, false, true>(input, output, mask, threads);
}

/// Grey dilation into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> greyDilation(ImageView<T> input,
                                                 const NeighborhoodDescription& mask,
                                                 unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireArithmetic<Pixel>();
  return detail::morphology<detail::Larger, false, true, Pixel>(input, mask, threads);
}

/// Grey erosion into output.
template <typename T>
void greyErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::morphology<detail::Smaller, false, false>(input, output, mask, threads);
}

/// Grey erosion into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> greyErosion(ImageView<T> input,
                                                const NeighborhoodDescription& mask,
                                                unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireArithmetic<Pixel>();
  return detail::morphology<detail::Smaller, false, false, Pixel>(input, mask, threads);
}

/// Binary dilation into output (bool or std::uint8_t).
template <typename T>
void binaryDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                    const NeighborhoodDescription& mask, unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::morphology<detail::Larger, true, true>(input, output, mask, threads);
}

/// Binary dilation into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> binaryDilation(ImageView<T> input,
                                                   const NeighborhoodDescription& mask,
                                                   unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireBinary<Pixel>();
  return detail::morphology<detail::Larger, true, true, Pixel>(input, mask, threads);
}

/// Binary erosion into output (bool or std::uint8_t).
template <typename T>
void binaryErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                   const NeighborhoodDescription& mask, unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::morphology<detail::Smaller, true, false>(input, output, mask, threads);
}

/// Binary erosion into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> binaryErosion(ImageView<T> input,
                                                  const NeighborhoodDescription& mask,
                                                  unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireBinary<Pixel>();
  return detail::morphology<detail::Smaller, true, false, Pixel>(input, mask, threads);
}

}  // namespace zorvane
