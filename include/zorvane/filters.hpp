/// \file
/// Linear filters over any neighborhood, exact at the border: weighted sums
/// and weighted means over the neighbors inside the image, with no padding.
///
/// Conventions. correlate(x) = sum_j w_j * in[x + o_j] over the members o_j
/// of the mask with x + o_j inside the image (correlation: the mask is not
/// reflected), one weight per neighbor in the description's order. With
/// Normalize::yes the sum is divided by the sum of those in-bounds weights,
/// the border-exact weighted mean; where that sum is 0, in particular where
/// no neighbor is in bounds, the result is 0. meanFilter is correlate with
/// every weight 1, normalised: the mean over the in-bounds neighbors, which
/// with scipy.ndimage takes uniform_filter(in) / uniform_filter(ones) with
/// mode='constant'. gaussianFilter is the normalised correlation with the
/// product of 1-D Gaussians exp(-t^2 / (2 sigma^2)), sampled at t = -r .. r
/// with r = int(truncate * sigma + 0.5) along every dimension, as
/// scipy.ndimage.gaussian_filter samples them; at the border it divides by
/// the in-bounds weights (gaussian_filter(in) / gaussian_filter(ones) with
/// mode='constant'), in the interior it is gaussian_filter.
///
/// Arithmetic. Sums are formed in float for float inputs, in long double for
/// long double, in double for every other type (integers beyond 2^53 lose
/// digits), the terms added in the description's order. Floating-point
/// outputs take the sum converted; integer outputs take it rounded to the
/// nearest integer, halves away from zero, saturated to the type's range,
/// NaN as 0. (scipy.ndimage truncates towards zero instead and wraps out-of-
/// range values.) Every location is computed the same way for every thread
/// count, so results do not depend on it. Full boxes with equal weights
/// (box(), or any mask whose members fill their bounding box) and the
/// Gaussian are computed as one pass per dimension: the same value up to
/// rounding, in a different order of additions.
///
/// Arguments. The input may be a view of T or of const T; outputs of any
/// arithmetic type but bool. The mask may have fewer dimensions than the
/// image (it then acts along the first ones). Before anything is written,
/// the filters throw std::invalid_argument whose message starts with the
/// argument: "output: ..." when its sizes differ from the input's or it
/// overlaps the input, "mask: ..." when it has no member or more dimensions
/// than the image, "weights: ..." when their count differs from the mask's
/// neighbor count, "sigma: ..." unless finite and above 0, "truncate: ..."
/// likewise, "threads: ..." for 0. threads > 1 splits the work into slabs.
///
/// Memory: O(mask members) per thread for a general mask. The per-dimension
/// passes stream through the image once: each thread keeps as many layers
/// (the elements with one subscript along the last dimension of size above
/// 1) as the pass along that dimension has taps (at most all of them), plus
/// about 128 KiB, plus one layer when the output type is not the sums' type.
///
/// \code
///   zorvane::ImageView<const float> image(voxels.data(), {128, 128, 128});
///   std::vector<float> mean = zorvane::meanFilter(image, zorvane::ball(3, 2.0), 4);
///   std::vector<float> smooth = zorvane::gaussianFilter(image, 1.5);
/// \endcode
#pragma once

#include <algorithm>    // std::all_of, std::min
#include <cmath>        // std::exp, std::floor, std::isfinite
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::string, std::to_string
#include <type_traits>  // std::is_arithmetic_v, std::is_same_v, std::remove_const_t
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/filter_runs.hpp"
#include "zorvane/detail/line_passes.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

/// Whether a weighted sum is divided by the sum of its in-bounds weights.
enum class Normalize { no, yes };

namespace detail {

/// The sum of the weights of the listed members, in their order.
inline double weightSumOf(const double* weights, const std::size_t* members, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += weights[members[i]];
  }
  return sum;
}

/// The value at a single location whose in-bounds neighbors are the listed
/// members, neighbor members[i] at offsets[i] from it: the operations of
/// weightedSumsRun and weightSumOf in the same order, in one loop.
template <typename U, typename A, typename T>
U sumAtLocation(const T* location, const std::int64_t* offsets, const std::size_t* members,
                std::size_t count, const A* weights, const double* exactWeights, bool normalize) {
  if (count == 0) {
    return U{0};
  }
  A sum = weights[members[0]] * static_cast<A>(location[offsets[0]]);
  double weightSum = exactWeights[members[0]];
  for (std::size_t i = 1; i < count; ++i) {
    sum = sum + weights[members[i]] * static_cast<A>(location[offsets[i]]);
    weightSum += exactWeights[members[i]];
  }
  if (normalize && weightSum == 0) {
    return U{0};
  }
  return toPixel<U>(sum * (normalize ? reciprocalOrZero<A>(weightSum) : A(1)));
}

/// The general path: every segment of every row with its in-bounds members.
template <typename T, typename U>
void correlateSegments(const ImageView<const T>& input, const ImageView<U>& output,
                       const NeighborhoodDescription& mask, const std::vector<double>& weights,
                       bool normalize, unsigned threads) {
  using A = Accumulator<T>;
  const Geometry geometry(mask, input.sizes());
  std::vector<A> weightsAsSums(weights.size());
  for (std::size_t j = 0; j < weights.size(); ++j) {
    weightsAsSums[j] = static_cast<A>(weights[j]);
  }
  const T* const in = input.data();
  U* const out = output.data();
  struct Scratch {
    SegmentWalker walker;
    std::vector<A> segmentWeights;
  };
  const auto makeScratch = [&] {
    return Scratch{SegmentWalker(geometry), std::vector<A>(geometry.numNeighbors)};
  };
  runOnSlabsWithScratch(
      splitIntoSlabs(geometry.sizes, threads), makeScratch,
      [&](const Slab& slab, Scratch& scratch) {
        std::vector<A>& segmentWeights = scratch.segmentWeights;
        scratch.walker.walkMergingRows(
            slab.begin, slab.end,
            [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                const std::size_t* members, std::size_t count) {
              if (length == 1) {
                out[start] = sumAtLocation<U>(in + start, offsets, members, count,
                                              weightsAsSums.data(), weights.data(), normalize);
                return;
              }
              for (std::size_t i = 0; i < count; ++i) {
                segmentWeights[i] = weightsAsSums[members[i]];
              }
              const double weightSum = weightSumOf(weights.data(), members, count);
              const bool zero = count == 0 || (normalize && weightSum == 0);
              const A scale = normalize ? reciprocalOrZero<A>(weightSum) : A(1);
              if (zero) {
                std::fill(out + start, out + start + length, U{0});
              } else {
                weightedSumsRun(out + start, in + start, static_cast<std::size_t>(length), offsets,
                                segmentWeights.data(), count, scale);
              }
            });
      });
}

/// True when the mask's members fill their bounding box and all weights are
/// equal and finite: then the sum is separable.
inline bool isUniformBox(const NeighborhoodDescription& mask, const std::vector<double>& weights) {
  if (!std::isfinite(weights[0]) ||
      !std::all_of(weights.begin(), weights.end(), [&](double w) { return w == weights[0]; })) {
    return false;
  }
  const std::vector<std::int64_t> low = mask.getMinSubscriptOffsets();
  const std::vector<std::int64_t> high = mask.getMaxSubscriptOffsets();
  // Members are distinct offsets inside the box: they fill it when there
  // are as many as the box has elements.
  const std::uint64_t members = mask.getNumNeighbors();
  std::uint64_t boxElements = 1;
  for (std::size_t d = 0; d < low.size(); ++d) {
    boxElements *= static_cast<std::uint64_t>(high[d] - low[d] + 1);
    if (boxElements > members) {
      return false;
    }
  }
  return boxElements == members;
}

/// The passes of a box of equal weights on an image of these sizes (at
/// least the mask's dimensions), one per dimension of size above 1 along
/// which the box extends beyond offset 0: sums of weight * in along the
/// first, plain sums along the others; or, with normalize, the in-bounds
/// mean along each (the count of in-bounds members is the product of the
/// per-dimension counts). Along a dimension of size 1 only offset 0 can be
/// in bounds: when the box lacks it, no member ever is, and the result is
/// no pass at all with none set.
template <typename A>
std::vector<LinePass<A>> boxPasses(const NeighborhoodDescription& mask, const Sizes& sizes,
                                   double weight, bool normalize, bool& none) {
  const std::vector<std::int64_t> low = mask.getMinSubscriptOffsets();
  const std::vector<std::int64_t> high = mask.getMaxSubscriptOffsets();
  std::vector<LinePass<A>> passes;
  none = false;
  for (std::size_t d = 0; d < low.size(); ++d) {
    if (sizes[d] == 1) {
      none = none || low[d] > 0 || high[d] < 0;
    } else if (low[d] != 0 || high[d] != 0) {
      const auto taps = static_cast<std::size_t>(high[d] - low[d] + 1);
      passes.push_back(makeLinePass(d, low[d], std::vector<A>(taps, A(1)), normalize, sizes[d]));
    }
  }
  if (none) {
    return {};
  }
  if (passes.empty()) {
    passes.push_back(makeLinePass(0, 0, std::vector<A>(1, A(1)), normalize, sizes[0]));
  }
  if (!normalize) {
    std::fill(passes[0].weights.begin(), passes[0].weights.end(), static_cast<A>(weight));
  }
  return passes;
}

/// The normalised 1-D Gaussians along every dimension of size above 1 (a
/// single identity pass when there is none); radii beyond the image are cut
/// to it, as those taps are never in bounds.
template <typename A>
std::vector<LinePass<A>> gaussianPasses(const Sizes& sizes, double sigma, double truncate) {
  const double radius = std::floor(truncate * sigma + 0.5);
  std::vector<LinePass<A>> passes;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    if (sizes[d] <= 1) {
      continue;
    }
    const auto reach =
        static_cast<std::int64_t>(std::min(radius, static_cast<double>(sizes[d] - 1)));
    std::vector<A> weights(static_cast<std::size_t>(2 * reach + 1));
    for (std::int64_t t = -reach; t <= reach; ++t) {
      const double scaled = static_cast<double>(t) / sigma;
      weights[static_cast<std::size_t>(t + reach)] =
          static_cast<A>(std::exp(-0.5 * scaled * scaled));
    }
    passes.push_back(makeLinePass(d, -reach, std::move(weights), true, sizes[d]));
  }
  if (passes.empty()) {
    passes.push_back(makeLinePass(0, 0, std::vector<A>(1, A(1)), true, sizes[0]));
  }
  return passes;
}

/// The sizes the passes work on: at least one dimension.
inline Sizes passSizes(const Sizes& sizes) { return sizes.empty() ? Sizes{1} : sizes; }

template <typename T, typename U>
void requireFilterTypes() {
  static_assert(std::is_arithmetic_v<T>, "pixel types are arithmetic types");
  static_assert(std::is_arithmetic_v<U> && !std::is_same_v<U, bool>,
                "outputs are integer or floating-point, not bool");
}

/// "mask: ...", "threads: ...", then "weights: ..." when their count differs
/// from the mask's neighbor count.
inline void checkCorrelation(const NeighborhoodDescription& mask, std::size_t imageDims,
                             const std::vector<double>& weights, unsigned threads) {
  checkMaskAndThreads(mask, imageDims, threads);
  if (weights.size() != mask.getNumNeighbors()) {
    throw std::invalid_argument("weights: " + std::to_string(weights.size()) +
                                " given, the mask has " + std::to_string(mask.getNumNeighbors()) +
                                " neighbors");
  }
}

/// "sigma: ..." and "truncate: ..." unless finite and above 0; "threads: ...".
inline void checkGaussian(double sigma, double truncate, unsigned threads) {
  if (!(sigma > 0) || !std::isfinite(sigma)) {
    throw std::invalid_argument("sigma: must be finite and above 0");
  }
  if (!(truncate > 0) || !std::isfinite(truncate)) {
    throw std::invalid_argument("truncate: must be finite and above 0");
  }
  checkThreads(threads);
}

/// correlate() once the arguments have been checked.
template <typename T, typename U>
void correlateChecked(const ImageView<const T>& input, const ImageView<U>& output,
                      const NeighborhoodDescription& mask, const std::vector<double>& weights,
                      bool normalize, unsigned threads) {
  using A = Accumulator<T>;
  if (input.elementCount() == 0) {
    return;
  }
  if (!isUniformBox(mask, weights)) {
    correlateSegments(input, output, mask, weights, normalize, threads);
    return;
  }
  const Sizes sizes = passSizes(input.sizes());
  bool none = false;
  const auto passes = boxPasses<A>(mask, sizes, weights[0], normalize, none);
  if (none || (normalize && weights[0] == 0)) {
    // No member in bounds anywhere, or every in-bounds weight sum is 0.
    std::fill(output.data(), output.data() + output.elementCount(), U{0});
  } else {
    applyPasses(input.data(), output.data(), sizes, passes, threads);
  }
}

template <typename T, typename U>
void gaussianChecked(const ImageView<const T>& input, const ImageView<U>& output, double sigma,
                     double truncate, unsigned threads) {
  using A = Accumulator<T>;
  if (input.elementCount() == 0) {
    return;
  }
  const Sizes sizes = passSizes(input.sizes());
  applyPasses(input.data(), output.data(), sizes, gaussianPasses<A>(sizes, sigma, truncate),
              threads);
}

/// A new image of the input's sizes, for the std::vector-returning forms.
template <typename T>
std::vector<T> outputLike(const ImageView<const T>& input) {
  static_assert(!std::is_same_v<T, bool>, "outputs are integer or floating-point, not bool");
  return std::vector<T>(static_cast<std::size_t>(input.elementCount()));
}

}  // namespace detail

/// Weighted sums over the in-bounds neighbors into output (see the file
/// comment for the definition); weights[j] belongs to neighbor j of the
/// mask.
template <typename T, typename U>
void correlate(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
               const std::vector<double>& weights, Normalize normalize = Normalize::no,
               unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, U>();
  const ImageView<const Pixel> in(input);
  detail::checkOutput(in, output);
  detail::checkCorrelation(mask, in.numDims(), weights, threads);
  detail::correlateChecked(in, output, mask, weights, normalize == Normalize::yes, threads);
}

/// Weighted sums into a new image of the input's sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> correlate(ImageView<T> input,
                                              const NeighborhoodDescription& mask,
                                              const std::vector<double>& weights,
                                              Normalize normalize = Normalize::no,
                                              unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, Pixel>();
  const ImageView<const Pixel> in(input);
  detail::checkCorrelation(mask, in.numDims(), weights, threads);
  auto result = detail::outputLike(in);
  detail::correlateChecked(in, ImageView<Pixel>(result.data(), in.sizes()), mask, weights,
                           normalize == Normalize::yes, threads);
  return result;
}

/// The mean over the in-bounds neighbors into output: correlate() with
/// every weight 1 and Normalize::yes.
template <typename T, typename U>
void meanFilter(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                unsigned threads = 1) {
  correlate(input, output, mask, std::vector<double>(mask.getNumNeighbors(), 1.0), Normalize::yes,
            threads);
}

/// The mean over the in-bounds neighbors into a new image of the input's
/// sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> meanFilter(ImageView<T> input,
                                               const NeighborhoodDescription& mask,
                                               unsigned threads = 1) {
  return correlate(input, mask, std::vector<double>(mask.getNumNeighbors(), 1.0), Normalize::yes,
                   threads);
}

/// The border-exact Gaussian of standard deviation sigma along every
/// dimension, truncated at truncate * sigma, into output.
template <typename T, typename U>
void gaussianFilter(ImageView<T> input, ImageView<U> output, double sigma, double truncate = 4.0,
                    unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, U>();
  const ImageView<const Pixel> in(input);
  detail::checkOutput(in, output);
  detail::checkGaussian(sigma, truncate, threads);
  detail::gaussianChecked(in, output, sigma, truncate, threads);
}

/// The border-exact Gaussian into a new image of the input's sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> gaussianFilter(ImageView<T> input, double sigma,
                                                   double truncate = 4.0, unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, Pixel>();
  const ImageView<const Pixel> in(input);
  detail::checkGaussian(sigma, truncate, threads);
  auto result = detail::outputLike(in);
  detail::gaussianChecked(in, ImageView<Pixel>(result.data(), in.sizes()), sigma, truncate,
                          threads);
  return result;
}

}  // namespace zorvane
