/// \file
/// Compound morphology on dilation and erosion (morphology.hpp, and the
/// non-flat forms of nonflat_morphology.hpp): opening, closing, white and
/// black top-hat, morphological gradient and morphological Laplace, grey
/// and binary, over any mask and under every border rule.
///
/// Definitions, with D and E the dilation and erosion of the same mask
/// (D reflects it, as morphology.hpp says) and the same border rule at each
/// step:
///   opening   D(E(in))          closing   E(D(in))
///   white top-hat  in - opening    black top-hat  closing - in
///   gradient  D(in) - E(in)     Laplace   ((D(in) + E(in)) - in) - in
/// The differences and sums are taken in T: floating types round each
/// operation in T; integer types wrap modulo 2^bits (uint8 3 - 5 is 254),
/// as numpy's arithmetic in the array's type does. With CenterMiddleHigh
/// masks (and scipy's origin as shifted(mask, -origin)) each equals
/// scipy.ndimage's grey_opening, grey_closing, white_tophat, black_tophat,
/// morphological_gradient and morphological_laplace with footprint= (or
/// structure=, the heights, within nonflat_morphology.hpp's bounds: the
/// compound forms take its exact arithmetic) and the same mode and cval,
/// where the steps
/// equal scipy's grey_dilation and grey_erosion (morphology.hpp says
/// where: NaN and cval beyond T's range differ). For bool images the grey
/// differences are exclusive or, as scipy's top-hats take them for bool.
///
/// The binary forms (bool or std::uint8_t, nonzero set) do one iteration:
/// binaryOpening = binary dilation of the binary erosion, binaryClosing the
/// converse, the top-hats and the gradient the exclusive or of the two
/// images they subtract (the input read as 0 and 1). Iterations, masks of
/// allowed locations, propagation, hole filling and hit-or-miss are not
/// here.
///
/// Memory and aliasing. output may be the input itself (in place) or
/// must not overlap it. Besides the output the operations hold one
/// temporary image: the first step of an opening or closing goes into it,
/// the second into the output; a top-hat writes its opening or closing into
/// the temporary and the difference into the output; the gradient and
/// Laplace write the dilation into the output and the erosion into the
/// temporary. In place, where the input is still read after the output is
/// written, a top-hat, gradient or Laplace holds a copy of the input as
/// well (a second temporary); opening and closing need none.
///
/// Errors, as in morphology.hpp, before anything is written:
/// std::invalid_argument "output: ..." (other sizes, or a partial overlap
/// with the input), "mask: ...", "threads: ...", "heights: ..."
/// (nonflat_morphology.hpp). threads splits every step into slabs; the
/// results are the same for every thread count.
#pragma once

#include <algorithm>    // std::copy
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint64_t
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <type_traits>  // std::is_same_v, std::make_unsigned_t, std::is_integral_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/nonflat_morphology.hpp"

namespace zorvane {
namespace detail {

/// a - b in T: wrapping for integers, exclusive or for bool.
template <typename T>
T differenceIn(T a, T b) {
  if constexpr (std::is_same_v<T, bool>) {
    return a != b;
  } else if constexpr (std::is_integral_v<T>) {
    using Unsigned = std::make_unsigned_t<T>;
    return static_cast<T>(
        static_cast<Unsigned>(static_cast<Unsigned>(a) - static_cast<Unsigned>(b)));
  } else {
    return a - b;
  }
}

/// a + b in T: wrapping for integers.
template <typename T>
T sumIn(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using Unsigned = std::make_unsigned_t<T>;
    return static_cast<T>(
        static_cast<Unsigned>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b)));
  } else {
    return a + b;
  }
}

/// The binary difference: the exclusive or of a and b read as set or not.
template <typename T>
T binaryDifference(T a, T b) {
  return static_cast<T>((a != 0) != (b != 0));
}

/// The steps of a compound operation: dilate(in, out) and erode(in, out)
/// over the same mask and border, for the three kinds of morphology.
struct FlatSteps {
  const NeighborhoodDescription& mask;
  const Border& border;
  unsigned threads;
  template <typename T>
  void dilate(ImageView<const T> in, ImageView<T> out) const {
    greyDilation<T>(in, out, mask, border, threads);
  }
  template <typename T>
  void erode(ImageView<const T> in, ImageView<T> out) const {
    greyErosion<T>(in, out, mask, border, threads);
  }
  void check() const {}
};

struct HeightedSteps {
  const NeighborhoodDescription& mask;
  const std::vector<double>& heights;
  const Border& border;
  unsigned threads;
  template <typename T>
  void dilate(ImageView<const T> in, ImageView<T> out) const {
    greyDilation<T>(in, out, mask, heights, border, threads);
  }
  template <typename T>
  void erode(ImageView<const T> in, ImageView<T> out) const {
    greyErosion<T>(in, out, mask, heights, border, threads);
  }
  void check() const { checkHeights(mask, heights); }
};

struct BinarySteps {
  const NeighborhoodDescription& mask;
  const Border& border;
  unsigned threads;
  template <typename T>
  void dilate(ImageView<const T> in, ImageView<T> out) const {
    binaryDilation<T>(in, out, mask, border, threads);
  }
  template <typename T>
  void erode(ImageView<const T> in, ImageView<T> out) const {
    binaryErosion<T>(in, out, mask, border, threads);
  }
  void check() const {}
};

/// An uninitialised image of the given sizes (bool included, which
/// std::vector packs).
template <typename T>
class TemporaryImage {
 public:
  explicit TemporaryImage(const Sizes& sizes)
      : pixels(new T[static_cast<std::size_t>(checkedElementCount(sizes, "input"))]),
        view(pixels.get(), sizes) {}
  ImageView<T> image() const { return view; }

 private:
  std::unique_ptr<T[]> pixels;
  ImageView<T> view;
};

/// The pointers do not alias (the output is never the image kept for the
/// last step): __restrict lets the loop vectorise.
template <typename T, typename Combine>
void combineRun(T* __restrict out, const T* __restrict other, const T* __restrict in,
                std::size_t length, Combine combine) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = combine(out[i], other[i], in[i]);
  }
}

/// out[i] = combine(out[i], other[i], in[i]) over every location, on the
/// slabs of the thread count.
template <typename T, typename Combine>
void combineImages(const T* in, const T* other, T* out, const Sizes& sizes, unsigned threads,
                   Combine combine) {
  runOnSlabs(splitIntoSlabs(sizes, threads), [&](const Slab& slab) {
    combineRun(out + slab.begin, other + slab.begin, in + slab.begin,
               static_cast<std::size_t>(slab.end - slab.begin), combine);
  });
}

/// The differences as function objects, which the loops inline.
struct GreyDifference {
  template <typename T>
  T operator()(T a, T b) const {
    return differenceIn(a, b);
  }
};

struct BinaryDifference {
  template <typename T>
  T operator()(T a, T b) const {
    return binaryDifference(a, b);
  }
};

/// The checks of every compound operation, before anything is written:
/// true when output is the input itself, which may be; other overlaps not.
template <typename T, typename Steps>
bool checkCompound(const ImageView<const T>& input, const ImageView<T>& output,
                   const NeighborhoodDescription& mask, unsigned threads, const Steps& steps) {
  const bool inPlace = input.data() == output.data() && input.sizes() == output.sizes();
  if (!inPlace) {
    checkOutput(input, output);
  }
  checkMaskAndThreads(mask, input.numDims(), threads);
  steps.check();
  return inPlace && input.elementCount() != 0;
}

/// first then second: opening (erode, dilate) or closing (dilate, erode).
template <bool opening, typename T, typename Steps>
void openOrClose(const ImageView<const T>& input, const ImageView<T>& output,
                 const TemporaryImage<T>& temporary, const Steps& steps) {
  if constexpr (opening) {
    steps.erode(input, temporary.image());
    steps.dilate(ImageView<const T>(temporary.image()), output);
  } else {
    steps.dilate(input, temporary.image());
    steps.erode(ImageView<const T>(temporary.image()), output);
  }
}

template <bool opening, typename T, typename Steps>
void openingOrClosing(const ImageView<const T>& input, const ImageView<T>& output,
                      const NeighborhoodDescription& mask, unsigned threads, const Steps& steps) {
  checkCompound(input, output, mask, threads, steps);
  const TemporaryImage<T> temporary(input.sizes());
  openOrClose<opening>(input, output, temporary, steps);
}

/// The input itself, or in place a copy of it, which the last step reads
/// after the output is written.
template <typename T>
class KeptInput {
 public:
  KeptInput(const ImageView<const T>& input, bool inPlace) : view(input) {
    if (inPlace) {
      copy.emplace(input.sizes());
      std::copy(input.data(), input.data() + input.elementCount(), copy->image().data());
      view = ImageView<const T>(copy->image());
    }
  }
  const ImageView<const T>& image() const { return view; }

 private:
  std::optional<TemporaryImage<T>> copy;
  ImageView<const T> view;
};

/// White (opening) or black (closing) top-hat, with difference(a, b) = a - b.
template <bool white, typename T, typename Steps, typename Difference>
void topHat(const ImageView<const T>& input, const ImageView<T>& output,
            const NeighborhoodDescription& mask, unsigned threads, const Steps& steps,
            Difference difference) {
  const bool inPlace = checkCompound(input, output, mask, threads, steps);
  const KeptInput<T> kept(input, inPlace);
  const TemporaryImage<T> temporary(input.sizes());
  // The first step into the output, the second into the temporary.
  if constexpr (white) {
    steps.erode(kept.image(), output);
    steps.dilate(ImageView<const T>(output), temporary.image());
  } else {
    steps.dilate(kept.image(), output);
    steps.erode(ImageView<const T>(output), temporary.image());
  }
  combineImages(kept.image().data(), temporary.image().data(), output.data(), input.sizes(),
                threads, [difference](T, T composed, T original) {
                  if constexpr (white) {
                    return difference(original, composed);
                  } else {
                    return difference(composed, original);
                  }
                });
}

/// The dilation into the output and the erosion into the temporary, then
/// out = combine(dilation, erosion, input).
template <typename T, typename Steps, typename Combine>
void dilationAndErosion(const ImageView<const T>& input, const ImageView<T>& output,
                        const NeighborhoodDescription& mask, unsigned threads, const Steps& steps,
                        Combine combine) {
  const bool inPlace = checkCompound(input, output, mask, threads, steps);
  const KeptInput<T> kept(input, inPlace);
  const TemporaryImage<T> temporary(input.sizes());
  steps.dilate(kept.image(), output);
  steps.erode(kept.image(), temporary.image());
  combineImages(kept.image().data(), temporary.image().data(), output.data(), input.sizes(),
                threads, combine);
}

template <typename T>
T laplaceOf(T dilated, T eroded, T original) {
  return differenceIn(differenceIn(sumIn(dilated, eroded), original), original);
}

}  // namespace detail

// Grey forms: every arithmetic pixel type. Each comes flat (a mask) and
// non-flat (a mask and one height per member).

/// Grey opening D(E(in)) into output (may be the input).
template <typename T>
void greyOpening(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const Border& border = Border{},
                 unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::openingOrClosing<true>(input, output, mask, threads,
                                 detail::FlatSteps{mask, border, threads});
}

template <typename T>
void greyOpening(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const std::vector<double>& heights,
                 const Border& border = Border{}, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::openingOrClosing<true>(input, output, mask, threads,
                                 detail::HeightedSteps{mask, heights, border, threads});
}

/// Grey closing E(D(in)) into output (may be the input).
template <typename T>
void greyClosing(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const Border& border = Border{},
                 unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::openingOrClosing<false>(input, output, mask, threads,
                                  detail::FlatSteps{mask, border, threads});
}

template <typename T>
void greyClosing(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const std::vector<double>& heights,
                 const Border& border = Border{}, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::openingOrClosing<false>(input, output, mask, threads,
                                  detail::HeightedSteps{mask, heights, border, threads});
}

/// White top-hat in - opening, in T, into output (may be the input).
template <typename T>
void whiteTopHat(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const Border& border = Border{},
                 unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::topHat<true>(input, output, mask, threads, detail::FlatSteps{mask, border, threads},
                       detail::GreyDifference{});
}

template <typename T>
void whiteTopHat(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const std::vector<double>& heights,
                 const Border& border = Border{}, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::topHat<true>(input, output, mask, threads,
                       detail::HeightedSteps{mask, heights, border, threads},
                       detail::GreyDifference{});
}

/// Black top-hat closing - in, in T, into output (may be the input).
template <typename T>
void blackTopHat(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const Border& border = Border{},
                 unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::topHat<false>(input, output, mask, threads, detail::FlatSteps{mask, border, threads},
                        detail::GreyDifference{});
}

template <typename T>
void blackTopHat(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                 const NeighborhoodDescription& mask, const std::vector<double>& heights,
                 const Border& border = Border{}, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::topHat<false>(input, output, mask, threads,
                        detail::HeightedSteps{mask, heights, border, threads},
                        detail::GreyDifference{});
}

/// Morphological gradient D(in) - E(in), in T, into output (may be the input).
template <typename T>
void morphologicalGradient(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                           const NeighborhoodDescription& mask, const Border& border = Border{},
                           unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::dilationAndErosion(
      input, output, mask, threads, detail::FlatSteps{mask, border, threads},
      [](T dilated, T eroded, T) { return detail::differenceIn(dilated, eroded); });
}

template <typename T>
void morphologicalGradient(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                           const NeighborhoodDescription& mask, const std::vector<double>& heights,
                           const Border& border = Border{}, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  detail::dilationAndErosion(
      input, output, mask, threads, detail::HeightedSteps{mask, heights, border, threads},
      [](T dilated, T eroded, T) { return detail::differenceIn(dilated, eroded); });
}

/// Morphological Laplace ((D(in) + E(in)) - in) - in, in T, into output (may
/// be the input). Not for bool, whose sum and difference numpy does not
/// define alike.
template <typename T>
void morphologicalLaplace(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                          const NeighborhoodDescription& mask, const Border& border = Border{},
                          unsigned threads = 1) {
  detail::requireArithmetic<T>();
  static_assert(!std::is_same_v<T, bool>, "the Laplace of a bool image is not defined");
  detail::dilationAndErosion(input, output, mask, threads, detail::FlatSteps{mask, border, threads},
                             detail::laplaceOf<T>);
}

template <typename T>
void morphologicalLaplace(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                          const NeighborhoodDescription& mask, const std::vector<double>& heights,
                          const Border& border = Border{}, unsigned threads = 1) {
  detail::requireArithmetic<T>();
  static_assert(!std::is_same_v<T, bool>, "the Laplace of a bool image is not defined");
  detail::dilationAndErosion(input, output, mask, threads,
                             detail::HeightedSteps{mask, heights, border, threads},
                             detail::laplaceOf<T>);
}

// Binary forms, one iteration: bool or std::uint8_t, nonzero set, results 0
// and 1.

/// Binary opening: the binary dilation of the binary erosion.
template <typename T>
void binaryOpening(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                   const NeighborhoodDescription& mask, const Border& border = Border{},
                   unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::openingOrClosing<true>(input, output, mask, threads,
                                 detail::BinarySteps{mask, border, threads});
}

/// Binary closing: the binary erosion of the binary dilation.
template <typename T>
void binaryClosing(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                   const NeighborhoodDescription& mask, const Border& border = Border{},
                   unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::openingOrClosing<false>(input, output, mask, threads,
                                  detail::BinarySteps{mask, border, threads});
}

/// Binary white top-hat: set where the input and its opening differ.
template <typename T>
void binaryWhiteTopHat(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                       const NeighborhoodDescription& mask, const Border& border = Border{},
                       unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::topHat<true>(input, output, mask, threads, detail::BinarySteps{mask, border, threads},
                       detail::BinaryDifference{});
}

/// Binary black top-hat: set where the closing and the input differ.
template <typename T>
void binaryBlackTopHat(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                       const NeighborhoodDescription& mask, const Border& border = Border{},
                       unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::topHat<false>(input, output, mask, threads, detail::BinarySteps{mask, border, threads},
                        detail::BinaryDifference{});
}

/// Binary gradient: set where the dilation and the erosion differ.
template <typename T>
void binaryGradient(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                    const NeighborhoodDescription& mask, const Border& border = Border{},
                    unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::dilationAndErosion(
      input, output, mask, threads, detail::BinarySteps{mask, border, threads},
      [](T dilated, T eroded, T) { return detail::binaryDifference(dilated, eroded); });
}

}  // namespace zorvane
