/// \file
/// Linear filters over any neighborhood: weighted sums and weighted means,
/// 1-D correlations and sequences of them, and the Gaussian; exact at the
/// border by default, or under a border mode.
///
/// Conventions. correlate(x) = sum_j w_j * in[x + o_j] over the members o_j
/// of the mask (correlation: the mask is not reflected), one weight per
/// neighbor in the description's order. Under BorderMode::ignore (the
/// default) only the members with x + o_j inside the image take part, and
/// Normalize::yes divides by the sum of those in-bounds weights, the
/// border-exact weighted mean; where that sum is 0, in particular where no
/// neighbor is in bounds, the result is 0 (with scipy.ndimage: correlate(in)
/// / correlate(ones) with mode='constant'). Under another mode every member
/// takes part, reading the image extended by the mode (borders.hpp) or, for
/// BorderMode::constant, adding w_j * value; Normalize::yes then divides by
/// the sum of all weights: scipy.ndimage.correlate and uniform_filter with
/// that mode. meanFilter is correlate with every weight 1, normalised.
/// correlate1d is one 1-D pass, separablePasses a sequence of them along
/// distinct dimensions, each pass under its own border applied to the
/// previous pass's result, as scipy's 1-D filters and the N-D filters made
/// of them are (for BorderMode::constant with weights that do not sum to 1
/// this differs from the N-D extension). gaussianFilter is that sequence
/// with scipy.ndimage's sampled kernels (exp(-t^2 / (2 sigma^2)) normalised
/// to sum 1, times the derivative's polynomial, radius int(truncate * sigma
/// + 0.5) or as given), from the last dimension down as scipy goes over
/// numpy's axes; with ignore along a dimension its order-0 pass divides by
/// the in-bounds weights (gaussian_filter(in) / gaussian_filter(ones) with
/// mode='constant'), its derivative passes sum their in-bounds taps.
///
/// Arithmetic. Sums are formed in float for float inputs, in long double for
/// long double, in double for every other type (integers beyond 2^53 lose
/// digits). correlate adds the terms in the description's order (the
/// constant border's share last); the 1-D passes (correlate1d,
/// separablePasses, gaussianFilter) in scipy.ndimage.correlate1d's order
/// (detail/filter_runs.hpp: mirrored weights in pairs about the middle,
/// the border value in place of the taps outside), so that with double
/// sums they are scipy's to the bit, truncated integer outputs included.
/// Floating-point outputs take the sum converted;
/// integer outputs take it as Rounding says: nearest (the default) rounds
/// halves away from zero and saturates, NaN as 0; truncate is scipy.ndimage's
/// C conversion as x86 executes it (truncated, wrapped; see Rounding). A
/// sequence of passes keeps its intermediate results in the sums' type, or
/// with Intermediates::output converts each to the output's type first, as
/// scipy does in its output array. Every location is computed the same way
/// for every thread count, so results do not depend on it. Full boxes with
/// equal weights (box(), or any mask whose members fill their bounding box)
/// are computed as one pass per dimension: the same value up to rounding,
/// in a different order of additions. Other masks under a mode compute the
/// whole image as under ignore, then recompute the locations whose mask
/// reaches outside (a shell as thick as the mask's reach).
///
/// Arguments. The input may be a view of T or of const T; outputs of any
/// arithmetic type but bool. The mask may have fewer dimensions than the
/// image (it then acts along the first ones). Before anything is written,
/// the filters throw std::invalid_argument whose message starts with the
/// argument: "output: ..." when its sizes differ from the input's or it
/// overlaps the input, "mask: ..." when it has no member or more dimensions
/// than the image, "weights: ..." when their count differs from the mask's
/// neighbor count, "border: ..." for a mode outside BorderMode, "sigma: ..."
/// unless finite and above 0 (the per-dimension Gaussian: at least 0),
/// "truncate: ..." likewise, "threads: ..." for 0, and the 1-D passes' own
/// (see correlate1d, separablePasses, Gaussian). threads > 1 splits the work
/// into slabs.
///
/// Memory: O(mask members) per thread for a general mask. The per-dimension
/// passes stream through the image once: each thread keeps as many layers
/// (the elements with one subscript along the last dimension of size above
/// 1) as the pass along that dimension has taps (at most all of them), plus
/// about 128 KiB, plus a layer of sums when passes follow the one along that
/// dimension, plus one layer when the output type is not the sums' type.
///
/// \code
///   zorvane::ImageView<const float> image(voxels.data(), {128, 128, 128});
///   std::vector<float> mean = zorvane::meanFilter(image, zorvane::ball(3, 2.0), 4);
///   std::vector<float> smooth = zorvane::gaussianFilter(image, 1.5);
///   zorvane::Gaussian dx{{1.0, 2.0, 2.0}, {1, 0, 0}};
///   dx.borders = {zorvane::Border{zorvane::BorderMode::reflect}};
///   std::vector<float> gradientX = zorvane::gaussianFilter(image, dx, 4);
/// \endcode
#pragma once

#include <algorithm>  // std::all_of, std::min
#include <cmath>      // std::exp, std::floor, std::isfinite
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t
#include <stdexcept>  // std::invalid_argument
#include <string>     // std::string, std::to_string
#include <type_traits>  // std::integral_constant, std::is_arithmetic_v, std::is_same_v, std::remove_const_t
#include <utility>  // std::move
#include <vector>   // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_segments.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/filter_runs.hpp"
#include "zorvane/detail/line_passes.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

/// Whether a weighted sum is divided by the sum of its in-bounds weights.
enum class Normalize { no, yes };

namespace detail {

/// The sum of the first count weights, in their order.
inline double weightSumOf(const double* weights, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += weights[i];
  }
  return sum;
}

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
template <typename U, Rounding R, typename A, typename T>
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
  return convertSum<U, R>(sum * (normalize ? reciprocalOrZero<A>(weightSum) : A(1)));
}

/// The general path: every segment of every row with its in-bounds members.
template <Rounding R, typename T, typename U>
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
      splitForThreads(geometry.sizes, threads), threads, makeScratch,
      [&](const Slab& slab, Scratch& scratch) {
        std::vector<A>& segmentWeights = scratch.segmentWeights;
        scratch.walker.walkMergingRows(
            slab.begin, slab.end,
            [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                const std::size_t* members, std::size_t count) {
              if (length == 1) {
                out[start] = sumAtLocation<U, R>(in + start, offsets, members, count,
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
                weightedSumsRun<R>(out + start, in + start, static_cast<std::size_t>(length),
                                   offsets, segmentWeights.data(), count, scale);
              }
            });
      });
}

/// The border locations under a mode other than ignore, overwritten: every
/// member takes part, the ones inside (or mapped inside) with their element,
/// the others (constant) adding weight * value after them; with normalize
/// the sum is divided by the sum of all weights.
template <Rounding R, typename T, typename U>
void correlateBorder(const ImageView<const T>& input, const ImageView<U>& output,
                     const NeighborhoodDescription& mask, const std::vector<double>& weights,
                     bool normalize, const Border& border, unsigned threads) {
  using A = Accumulator<T>;
  const Geometry geometry(mask, input.sizes());
  const A value = static_cast<A>(border.value);
  const A scale =
      normalize ? reciprocalOrZero<A>(weightSumOf(weights.data(), geometry.numNeighbors)) : A(1);
  const T* const in = input.data();
  U* const out = output.data();
  struct Scratch {
    BorderWalker walker;
    std::vector<A> segmentWeights;
  };
  const auto makeScratch = [&] {
    return Scratch{BorderWalker(geometry, border.mode), std::vector<A>(geometry.numNeighbors)};
  };
  runOnSlabsWithScratch(
      splitForThreads(geometry.sizes, threads), threads, makeScratch,
      [&](const Slab& slab, Scratch& scratch) {
        std::vector<A>& segmentWeights = scratch.segmentWeights;
        scratch.walker.walk(
            slab.begin, slab.end,
            [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                const std::size_t* members, std::size_t count, std::size_t) {
              A bias = A(0);
              std::size_t i = 0;
              for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
                if (i < count && members[i] == j) {
                  segmentWeights[i++] = static_cast<A>(weights[j]);
                } else {
                  bias = bias + static_cast<A>(weights[j]) * value;
                }
              }
              biasedSumsRun<R>(out + start, in + start, static_cast<std::size_t>(length), offsets,
                               segmentWeights.data(), count, bias, scale);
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

/// The passes of a box of equal weights under a mode other than ignore, one
/// per dimension along which the box extends beyond offset 0 (a single one
/// at offset 0 when there is none), in ascending order: weight along the
/// first, 1 along the others, or means along each with normalize. For
/// BorderMode::constant each pass reads, outside, the value the passes
/// before it make of a constant image, so that the result is the N-D sum
/// with value outside (scipy's correlate), not the per-pass extension.
template <typename A>
std::vector<LinePass<A>> extendedBoxPasses(const NeighborhoodDescription& mask, const Sizes& sizes,
                                           double weight, bool normalize, const Border& border) {
  const std::vector<std::int64_t> low = mask.getMinSubscriptOffsets();
  const std::vector<std::int64_t> high = mask.getMaxSubscriptOffsets();
  std::vector<LinePass<A>> passes;
  Border outside = border;
  for (std::size_t d = 0; d < low.size(); ++d) {
    if (low[d] == 0 && high[d] == 0) {
      continue;
    }
    const auto taps = static_cast<std::size_t>(high[d] - low[d] + 1);
    const double passWeight = passes.empty() && !normalize ? weight : 1.0;
    passes.push_back(makeLinePass(d, low[d], std::vector<A>(taps, static_cast<A>(passWeight)),
                                  normalize, sizes[d], outside));
    outside.value *= normalize ? 1.0 : passWeight * static_cast<double>(taps);
  }
  if (passes.empty()) {
    passes.push_back(makeLinePass(0, 0, std::vector<A>(1, static_cast<A>(normalize ? 1.0 : weight)),
                                  normalize, sizes[0], border));
  }
  return passes;
}

/// scipy.ndimage's 1-D Gaussian kernel of standard deviation sigma and
/// derivative order at offsets -radius .. radius: exp(-x^2 / (2 sigma^2))
/// normalised to sum 1, times the polynomial q of the order-th derivative
/// (q_0 = 1, q_{k+1} = q_k' - x q_k / sigma^2).
inline std::vector<double> gaussianKernel(double sigma, unsigned order, std::int64_t radius) {
  const double sigma2 = sigma * sigma;
  const auto taps = static_cast<std::size_t>(2 * radius + 1);
  std::vector<double> phi(taps);
  double sum = 0;
  for (std::size_t i = 0; i < taps; ++i) {
    const double x = static_cast<double>(static_cast<std::int64_t>(i) - radius);
    phi[i] = std::exp(-0.5 / sigma2 * (x * x));
    sum += phi[i];
  }
  for (double& p : phi) {
    p /= sum;
  }
  if (order == 0) {
    return phi;
  }
  // Coefficients of q, lowest power first.
  std::vector<double> q(order + 1, 0.0);
  q[0] = 1;
  const double inverse = 1.0 / -sigma2;
  for (unsigned step = 0; step < order; ++step) {
    std::vector<double> next(order + 1, 0.0);
    for (unsigned k = 0; k <= order; ++k) {
      next[k] = (k >= 1 ? inverse * q[k - 1] : 0.0) +
                (k + 1 <= order ? static_cast<double>(k + 1) * q[k + 1] : 0.0);
    }
    q = std::move(next);
  }
  for (std::size_t i = 0; i < taps; ++i) {
    const double x = static_cast<double>(static_cast<std::int64_t>(i) - radius);
    double value = 0;
    double power = 1;
    for (unsigned k = 0; k <= order; ++k) {
      value += power * q[k];
      power *= x;
    }
    phi[i] *= value;
  }
  return phi;
}

/// The radius of the Gaussian along one dimension: the given one, or
/// int(truncate * sigma + 0.5) where none is given (negative).
inline std::int64_t gaussianRadius(double sigma, double truncate, std::int64_t given) {
  return given >= 0 ? given : static_cast<std::int64_t>(truncate * sigma + 0.5);
}

/// The Gaussian's passes, one per dimension whose sigma is above 1e-15 (as
/// scipy.ndimage, which skips the others), from the last dimension down
/// (scipy's order over numpy's axes), each scipy's kernel reversed (its
/// correlate1d of gaussian_filter1d) centred on the location. With
/// BorderMode::ignore, radii beyond the line are cut to it (those taps are
/// never in bounds), order-0 passes divide by their in-bounds weights and
/// are left out along dimensions of size 1, where they change nothing.
/// sigma, order, radius and borders have one entry per dimension.
template <typename A>
std::vector<LinePass<A>> gaussianPasses(const Sizes& sizes, const std::vector<double>& sigma,
                                        const std::vector<unsigned>& order, double truncate,
                                        const std::vector<std::int64_t>& radius,
                                        const std::vector<Border>& borders) {
  std::vector<LinePass<A>> passes;
  for (std::size_t d = sizes.size(); d-- > 0;) {
    const bool ignore = borders[d].mode == BorderMode::ignore;
    if (!(sigma[d] > 1e-15) || (ignore && order[d] == 0 && sizes[d] == 1)) {
      continue;
    }
    std::int64_t reach = gaussianRadius(sigma[d], truncate, radius[d]);
    const std::vector<double> kernel = gaussianKernel(sigma[d], order[d], reach);
    std::int64_t cut = 0;  // taps left out at either end
    if (ignore) {
      cut = std::max<std::int64_t>(reach - static_cast<std::int64_t>(sizes[d] - 1), 0);
      reach -= cut;
    }
    std::vector<A> weights;
    for (auto k = static_cast<std::ptrdiff_t>(kernel.size()) - 1 - cut; k >= cut; --k) {
      weights.push_back(static_cast<A>(kernel[static_cast<std::size_t>(k)]));
    }
    passes.push_back(
        makeLinePass(d, -reach, std::move(weights), ignore && order[d] == 0, sizes[d], borders[d]));
  }
  return passes;
}

/// The identity pass, for sequences without any: the input converted.
template <typename A>
LinePass<A> identityPass(const Sizes& sizes) {
  return makeLinePass(0, 0, std::vector<A>(1, A(1)), false, sizes[0]);
}

/// entries, one per dimension of an image of numDims: as given, or the one
/// entry given for every dimension, or fallback for every dimension when
/// none is given. Throws "name: ..." for another count.
template <typename V>
std::vector<V> perDimension(const std::vector<V>& entries, std::size_t numDims, V fallback,
                            const char* name) {
  if (entries.empty()) {
    return std::vector<V>(numDims, fallback);
  }
  if (entries.size() == 1) {
    return std::vector<V>(numDims, entries[0]);
  }
  if (entries.size() != numDims) {
    throw std::invalid_argument(std::string(name) + ": has " + std::to_string(entries.size()) +
                                " entries, the image has " + std::to_string(numDims) +
                                " dimensions");
  }
  return entries;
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

/// "border: ..." for a mode outside the enumeration.
inline void checkBorder(const Border& border, const char* name = "border") {
  if (static_cast<unsigned>(border.mode) > static_cast<unsigned>(BorderMode::wrap)) {
    throw std::invalid_argument(std::string(name) + ": unknown mode");
  }
}

/// Runs body<R>() for the rounding given, at compile time. Rounding only
/// changes conversions to integers, so for other output types U every
/// rounding runs the one instantiation of Rounding::nearest (half the
/// filter code to compile for float outputs).
template <typename U, typename Body>
void withRounding(Rounding rounding, Body&& body) {
  if constexpr (std::is_integral_v<U>) {
    if (rounding == Rounding::truncate) {
      body(std::integral_constant<Rounding, Rounding::truncate>{});
      return;
    }
  } else {
    static_cast<void>(rounding);
  }
  body(std::integral_constant<Rounding, Rounding::nearest>{});
}

/// correlate() once the arguments have been checked.
template <Rounding R, typename T, typename U>
void correlateChecked(const ImageView<const T>& input, const ImageView<U>& output,
                      const NeighborhoodDescription& mask, const std::vector<double>& weights,
                      bool normalize, const Border& border, unsigned threads) {
  using A = Accumulator<T>;
  if (input.elementCount() == 0) {
    return;
  }
  const Sizes sizes = passSizes(input.sizes());
  const bool extended = border.mode != BorderMode::ignore;
  if (!isUniformBox(mask, weights)) {
    correlateSegments<R>(input, output, mask, weights, normalize, threads);
    if (extended) {
      correlateBorder<R>(input, output, mask, weights, normalize, border, threads);
    }
    return;
  }
  U* const out = output.data();
  if (normalize && weights[0] == 0) {
    // Every weight sum is 0.
    std::fill(out, out + output.elementCount(), U{0});
    return;
  }
  if (extended) {
    applyPasses<R>(input.data(), out, sizes,
                   extendedBoxPasses<A>(mask, sizes, weights[0], normalize, border), threads);
    return;
  }
  bool none = false;
  const auto passes = boxPasses<A>(mask, sizes, weights[0], normalize, none);
  if (none) {
    // No member in bounds anywhere.
    std::fill(out, out + output.elementCount(), U{0});
  } else {
    applyPasses<R>(input.data(), out, sizes, passes, threads);
  }
}

/// The passes applied to input into output, or the input converted when
/// there is none; roundTrip as for applyPasses.
template <Rounding R, typename A, typename T, typename U>
void applyPassesOrCopy(const ImageView<const T>& input, const ImageView<U>& output,
                       std::vector<LinePass<A>> passes, unsigned threads, bool roundTrip) {
  const Sizes sizes = passSizes(input.sizes());
  if (passes.empty()) {
    passes.push_back(identityPass<A>(sizes));
  }
  applyPasses<R>(input.data(), output.data(), sizes, passes, threads, roundTrip);
}

}  // namespace detail

/// The Gaussian filter's parameters, one entry per dimension (dimension 0
/// first) or one entry for all of them; see gaussianFilter().
struct Gaussian {
  /// Standard deviations, finite and >= 0; at most 1e-15 means no pass.
  std::vector<double> sigma;
  /// Orders of the derivative of the Gaussian; none given: 0.
  std::vector<unsigned> order = {};
  /// The radius is int(truncate * sigma + 0.5) where none is given.
  double truncate = 4.0;
  /// Radii in taps; none given, or a negative entry: from truncate.
  std::vector<std::int64_t> radius = {};
  /// Border rules per dimension; none given: BorderMode::ignore.
  std::vector<Border> borders = {};
};

/// Where the results of the passes before the last one are kept: in the
/// sums' type (accumulator), or converted to the output's type as they are
/// written and read back (output), as scipy.ndimage keeps them in its
/// output array.
enum class Intermediates { accumulator, output };

/// One 1-D pass of a separable filter: the correlation along dimension with
/// weights[k] at offset first + k from the location, under border.
struct OneDimensionalPass {
  std::size_t dimension;
  std::vector<double> weights;
  std::int64_t first;
  Border border;
};

namespace detail {

/// The checked sigma, order, radius and borders of a Gaussian, one per
/// dimension of an image of numDims: "sigma: ...", "order: ...", "radius:
/// ...", "borders: ..." for another count of entries than 0 (sigma: 1), 1 or
/// numDims, "sigma: ..." for a value not finite or below 0, "truncate: ..."
/// unless finite and above 0.
struct GaussianPerDimension {
  GaussianPerDimension(const Gaussian& gaussian, std::size_t numDims)
      : sigma(perDimension(gaussian.sigma, numDims, -1.0, "sigma")),
        order(perDimension(gaussian.order, numDims, 0u, "order")),
        radius(perDimension(gaussian.radius, numDims, std::int64_t{-1}, "radius")),
        borders(perDimension(gaussian.borders, numDims, Border{}, "borders")) {
    if (gaussian.sigma.empty()) {
      throw std::invalid_argument("sigma: has no entry");
    }
    for (const double s : sigma) {
      if (!(s >= 0) || !std::isfinite(s)) {
        throw std::invalid_argument("sigma: must be finite and at least 0");
      }
    }
    if (!(gaussian.truncate > 0) || !std::isfinite(gaussian.truncate)) {
      throw std::invalid_argument("truncate: must be finite and above 0");
    }
    for (const Border& border : borders) {
      checkBorder(border, "borders");
    }
  }
  std::vector<double> sigma;
  std::vector<unsigned> order;
  std::vector<std::int64_t> radius;
  std::vector<Border> borders;
};

/// "passes: ..." when a pass runs along a dimension the image lacks, has no
/// weight, or runs along the dimension of an earlier one; "threads: ...".
inline void checkPasses(const std::vector<OneDimensionalPass>& passes, std::size_t numDims,
                        unsigned threads) {
  std::vector<bool> used(std::max<std::size_t>(numDims, 1), false);
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const OneDimensionalPass& pass = passes[i];
    const std::string which = "passes: pass " + std::to_string(i);
    if (pass.dimension >= used.size()) {
      throw std::invalid_argument(which + " runs along dimension " +
                                  std::to_string(pass.dimension) + ", the image has " +
                                  std::to_string(numDims));
    }
    if (pass.weights.empty()) {
      throw std::invalid_argument(which + " has no weight");
    }
    if (used[pass.dimension]) {
      throw std::invalid_argument(which + " runs along dimension " +
                                  std::to_string(pass.dimension) + " as an earlier pass does");
    }
    used[pass.dimension] = true;
    checkBorder(pass.border, "passes");
  }
  checkThreads(threads);
}

/// The line passes of checked one-dimensional passes, on an image of these sizes.
template <typename A>
std::vector<LinePass<A>> passesOf(const std::vector<OneDimensionalPass>& requested,
                                  const Sizes& sizes) {
  std::vector<LinePass<A>> passes;
  for (const OneDimensionalPass& wanted : requested) {
    std::vector<A> weights(wanted.weights.size());
    for (std::size_t k = 0; k < weights.size(); ++k) {
      weights[k] = static_cast<A>(wanted.weights[k]);
    }
    passes.push_back(makeLinePass(wanted.dimension, wanted.first, std::move(weights), false,
                                  sizes[wanted.dimension], wanted.border));
  }
  return passes;
}

/// A new image of the input's sizes, for the std::vector-returning forms:
/// zeroed on the calling thread, so on huge pages where the system has them
/// (the faults of small pages cost more than the filters).
template <typename T>
std::vector<T> outputLike(const ImageView<const T>& input) {
  static_assert(!std::is_same_v<T, bool>, "outputs are integer or floating-point, not bool");
  std::vector<T> output;
  analysis::resizeLarge(output, static_cast<std::size_t>(input.elementCount()));
  return output;
}

}  // namespace detail

/// Weighted sums into output (see the file comment for the definition);
/// weights[j] belongs to neighbor j of the mask. Under border, the members
/// outside the image read what its mode gives (BorderMode::ignore: only the
/// in-bounds members take part); integer outputs are converted as rounding
/// says.
template <typename T, typename U>
void correlate(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
               const std::vector<double>& weights, Normalize normalize, const Border& border,
               unsigned threads = 1, Rounding rounding = Rounding::nearest) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, U>();
  const ImageView<const Pixel> in(input);
  detail::checkOutput(in, output);
  detail::checkCorrelation(mask, in.numDims(), weights, threads);
  detail::checkBorder(border);
  detail::withRounding<U>(rounding, [&](auto r) {
    detail::correlateChecked<decltype(r)::value>(in, output, mask, weights,
                                                 normalize == Normalize::yes, border, threads);
  });
}

/// Weighted sums over the in-bounds neighbors into output.
template <typename T, typename U>
void correlate(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
               const std::vector<double>& weights, Normalize normalize = Normalize::no,
               unsigned threads = 1) {
  correlate(input, output, mask, weights, normalize, Border{}, threads);
}

/// Weighted sums under border into a new image of the input's sizes and
/// type.
template <typename T>
std::vector<std::remove_const_t<T>> correlate(ImageView<T> input,
                                              const NeighborhoodDescription& mask,
                                              const std::vector<double>& weights,
                                              Normalize normalize, const Border& border,
                                              unsigned threads = 1,
                                              Rounding rounding = Rounding::nearest) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, Pixel>();
  const ImageView<const Pixel> in(input);
  detail::checkCorrelation(mask, in.numDims(), weights, threads);
  detail::checkBorder(border);
  auto result = detail::outputLike(in);
  correlate(in, ImageView<Pixel>(result.data(), in.sizes()), mask, weights, normalize, border,
            threads, rounding);
  return result;
}

/// Weighted sums over the in-bounds neighbors into a new image of the
/// input's sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> correlate(ImageView<T> input,
                                              const NeighborhoodDescription& mask,
                                              const std::vector<double>& weights,
                                              Normalize normalize = Normalize::no,
                                              unsigned threads = 1) {
  return correlate(input, mask, weights, normalize, Border{}, threads);
}

/// The mean over the members into output: correlate() with every weight 1
/// and Normalize::yes, under border.
template <typename T, typename U>
void meanFilter(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                const Border& border, unsigned threads = 1, Rounding rounding = Rounding::nearest) {
  correlate(input, output, mask, std::vector<double>(mask.getNumNeighbors(), 1.0), Normalize::yes,
            border, threads, rounding);
}

/// The mean over the in-bounds neighbors into output.
template <typename T, typename U>
void meanFilter(ImageView<T> input, ImageView<U> output, const NeighborhoodDescription& mask,
                unsigned threads = 1) {
  meanFilter(input, output, mask, Border{}, threads);
}

/// The mean over the members under border into a new image of the input's
/// sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> meanFilter(ImageView<T> input,
                                               const NeighborhoodDescription& mask,
                                               const Border& border, unsigned threads = 1,
                                               Rounding rounding = Rounding::nearest) {
  return correlate(input, mask, std::vector<double>(mask.getNumNeighbors(), 1.0), Normalize::yes,
                   border, threads, rounding);
}

/// The mean over the in-bounds neighbors into a new image of the input's
/// sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> meanFilter(ImageView<T> input,
                                               const NeighborhoodDescription& mask,
                                               unsigned threads = 1) {
  return meanFilter(input, mask, Border{}, threads);
}

/// The 1-D correlation along dimension into output: out[x] = sum_k
/// weights[k] * in[x + (first + k) e_d], e_d the unit step along dimension
/// (scipy.ndimage.correlate1d with n weights and origin o is first =
/// -(n / 2) - o). Taps outside read what border's mode gives
/// (BorderMode::ignore: only the in-bounds taps take part, no
/// normalisation). Throws "weights: ..." for none, "dimension: ..." unless
/// below the image's dimension count (at least 1), "output: ...",
/// "threads: ...".
template <typename T, typename U>
void correlate1d(ImageView<T> input, ImageView<U> output, const std::vector<double>& weights,
                 std::size_t dimension, std::int64_t first, const Border& border = {},
                 unsigned threads = 1, Rounding rounding = Rounding::nearest) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, U>();
  const ImageView<const Pixel> in(input);
  detail::checkOutput(in, output);
  if (weights.empty()) {
    throw std::invalid_argument("weights: has no entry");
  }
  const std::size_t numDims = std::max<std::size_t>(in.numDims(), 1);
  if (dimension >= numDims) {
    throw std::invalid_argument("dimension: " + std::to_string(dimension) + ", the image has " +
                                std::to_string(numDims) + " dimensions");
  }
  detail::checkBorder(border);
  detail::checkThreads(threads);
  if (in.elementCount() == 0) {
    return;
  }
  const std::vector<OneDimensionalPass> passes{
      OneDimensionalPass{dimension, weights, first, border}};
  detail::withRounding<U>(rounding, [&](auto r) {
    using A = detail::Accumulator<Pixel>;
    detail::applyPassesOrCopy<decltype(r)::value>(
        in, output, detail::passesOf<A>(passes, detail::passSizes(in.sizes())), threads, false);
  });
}

/// A sequence of 1-D passes along distinct dimensions into output, applied
/// in the given order, each as correlate1d() with its own border (scipy's
/// filters built from 1-D passes: gaussian_filter, uniform_filter, sobel,
/// prewitt, ... apply theirs from numpy's axis 0 on, the last dimension
/// here); no pass: the input converted. intermediates says whether the
/// passes before the last keep their results in the sums' type or, as
/// scipy.ndimage does, in the output's. Memory streams as for the Gaussian
/// (see the file comment). Throws "passes: ..." (see detail::checkPasses),
/// "output: ...", "threads: ...".
template <typename T, typename U>
void separablePasses(ImageView<T> input, ImageView<U> output,
                     const std::vector<OneDimensionalPass>& passes, unsigned threads = 1,
                     Rounding rounding = Rounding::nearest,
                     Intermediates intermediates = Intermediates::accumulator) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, U>();
  const ImageView<const Pixel> in(input);
  detail::checkOutput(in, output);
  detail::checkPasses(passes, in.numDims(), threads);
  if (in.elementCount() == 0) {
    return;
  }
  detail::withRounding<U>(rounding, [&](auto r) {
    using A = detail::Accumulator<Pixel>;
    detail::applyPassesOrCopy<decltype(r)::value>(
        in, output, detail::passesOf<A>(passes, detail::passSizes(in.sizes())), threads,
        intermediates == Intermediates::output);
  });
}

/// The Gaussian of per-dimension parameters into output (see the file
/// comment and Gaussian): with a mode other than ignore along a dimension,
/// scipy.ndimage.gaussian_filter's pass there (the image extended by the
/// mode, the kernel not renormalised); with ignore, order-0 passes divide
/// by their in-bounds weights and derivative passes sum their in-bounds
/// taps. The passes run from the last dimension down, scipy's order.
/// Throws "sigma: ...", "order: ...", "truncate: ...", "radius: ...",
/// "borders: ..." (see detail::GaussianPerDimension), "output: ...",
/// "threads: ...".
template <typename T, typename U>
void gaussianFilter(ImageView<T> input, ImageView<U> output, const Gaussian& gaussian,
                    unsigned threads = 1, Rounding rounding = Rounding::nearest,
                    Intermediates intermediates = Intermediates::accumulator) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, U>();
  const ImageView<const Pixel> in(input);
  detail::checkOutput(in, output);
  const Sizes sizes = detail::passSizes(in.sizes());
  const detail::GaussianPerDimension per(gaussian, sizes.size());
  detail::checkThreads(threads);
  if (in.elementCount() == 0) {
    return;
  }
  detail::withRounding<U>(rounding, [&](auto r) {
    using A = detail::Accumulator<Pixel>;
    detail::applyPassesOrCopy<decltype(r)::value>(
        in, output,
        detail::gaussianPasses<A>(sizes, per.sigma, per.order, gaussian.truncate, per.radius,
                                  per.borders),
        threads, intermediates == Intermediates::output);
  });
}

/// The border-exact Gaussian of standard deviation sigma along every
/// dimension, truncated at truncate * sigma, into output.
template <typename T, typename U>
void gaussianFilter(ImageView<T> input, ImageView<U> output, double sigma, double truncate = 4.0,
                    unsigned threads = 1) {
  detail::checkGaussian(sigma, truncate, threads);
  Gaussian gaussian{{sigma}};
  gaussian.truncate = truncate;
  gaussianFilter(input, output, gaussian, threads);
}

/// The Gaussian of per-dimension parameters into a new image of the
/// input's sizes and type.
template <typename T>
std::vector<std::remove_const_t<T>> gaussianFilter(ImageView<T> input, const Gaussian& gaussian,
                                                   unsigned threads = 1,
                                                   Rounding rounding = Rounding::nearest) {
  using Pixel = std::remove_const_t<T>;
  detail::requireFilterTypes<Pixel, Pixel>();
  const ImageView<const Pixel> in(input);
  const detail::GaussianPerDimension per(gaussian, detail::passSizes(in.sizes()).size());
  detail::checkThreads(threads);
  auto result = detail::outputLike(in);
  gaussianFilter(in, ImageView<Pixel>(result.data(), in.sizes()), gaussian, threads, rounding);
  return result;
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
  gaussianFilter(in, ImageView<Pixel>(result.data(), in.sizes()), sigma, truncate, threads);
  return result;
}

}  // namespace zorvane
