// Linear filters under border modes against brute-force sums in long double
// over the extended image (tests/ops/brute_force.hpp's independent mode
// reads): correlate and the mean on random masks, correlate1d and sequences
// of 1-D passes in any order, the per-dimension Gaussian with derivative
// orders and radii; every mode, pixel types with NaN and infinities, 1-D to
// 4-D, thread counts that must give the same bits; scipy's truncating
// conversion of integer outputs; the argument checks.

#include <zorvane/filters.hpp>
#include <zorvane/masks.hpp>

#include <cmath>
#include <limits>
#include <type_traits>

#include "../support/ops_instances_filters.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::Border;
using zorvane::BorderMode;
using zorvane::ImageView;
using zorvane::Normalize;

// Most references are built in long double as Values: a sum, and beside it the size of the terms
// that went into it, which sets the tolerance. bruteForceCorrelate handles masks and brutePass a
// single pass along one dimension; feeding one brutePass into the next gives the reference for
// separable and Gaussian filters. scipyCorrelate1d is a separate reference in plain double with a
// fixed order of operations, for the tests that ask for equality instead of closeness. The
// remaining tests work from tables of expected values or of bad arguments.
const BorderMode allModes[] = {BorderMode::ignore,  BorderMode::constant, BorderMode::nearest,
                               BorderMode::reflect, BorderMode::mirror,   BorderMode::wrap};
// The 1 has to come first: the tests that compare runs with each other store the single-threaded
// output as the baseline for the later counts.
const unsigned threadCounts[] = {1, 2, 7};

std::string modeName(BorderMode mode) {
  // Indexed by the enumerator's value, so the names must stay in the order of BorderMode, and a
  // new mode needs its name at the matching place.
  const char* names[] = {"ignore", "constant", "nearest", "reflect", "mirror", "wrap"};
  return names[static_cast<int>(mode)];
}

// Values with their magnitude, for a tolerance that scales with the terms.
struct Values {
  // The value of the definition, before any conversion to an output type.
  std::vector<long double> sum;
  // The sum of the absolute terms. For 1000000 - 1000000 + 1 the sum is 1 but the magnitude
  // 2000001, and rounding errors follow the latter.
  std::vector<long double> magnitude;
};

// correlate under a mode: every member reads the extended image (or the
// value); ignore: only the in-bounds ones. Normalised: divided by the sum
// of the weights taking part.
template <typename T>
Values bruteForceCorrelate(const std::vector<T>& in, const Sizes& sizes, const Offsets& offsets,
                           const std::vector<double>& weights, const Border& border,
                           bool normalize) {
  Values result{std::vector<long double>(in.size()), std::vector<long double>(in.size())};
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    // One source per mask member; a negative one means that the member lies outside the image and
    // the mode maps it to no pixel.
    const auto sources = extendedIndices(offsets, sizes, x, border.mode);
    long double total = 0, absolute = 0, weightSum = 0;
    for (std::size_t j = 0; j < offsets.size(); ++j) {
      // Skipping here also keeps the weight out of weightSum, so a normalised result is divided
      // only by the weights that were used.
      if (sources[j] < 0 && border.mode == BorderMode::ignore) continue;
      // With ignore already skipped, a negative source means the constant mode and takes the
      // border value.
      const long double pixel =
          sources[j] < 0 ? border.value : in[static_cast<std::size_t>(sources[j])];
      total += weights[j] * pixel;
      absolute += std::fabs(weights[j] * pixel);
      weightSum += weights[j];
    }
    if (normalize) {
      // A weight sum of 0 gives 0, even where a NaN pixel made the total NaN. Otherwise weights
      // 0.5 and 0.5 on pixels 10 and 20, with a third member ignored, give 15 / 1 = 15.
      total = weightSum == 0 ? 0 : total / weightSum;
      // Divided like the sum, so that the tolerance stays in the scale of the result.
      absolute = weightSum == 0 ? 0 : absolute / std::fabs(weightSum);
    }
    result.sum[x] = total;
    result.magnitude[x] = absolute;
  }
  return result;
}

// One 1-D pass along dimension d: tap k of a location at subscript s reads
// s + first + k along d, extended by the mode. With ignore only the taps in
// bounds take part, divided by their weights' sum when normalised.
Values brutePass(const Values& in, const Sizes& sizes, std::size_t d,
                 const std::vector<double>& weights, std::int64_t first, const Border& border,
                 bool normalize) {
  Values out{std::vector<long double>(in.sum.size()), std::vector<long double>(in.sum.size())};
  // The distance between neighbours along d is the product of the sizes below it: for sizes {4, 3,
  // 2} it is 1, 4 and 12.
  std::uint64_t stride = 1;
  for (std::size_t e = 0; e < d; ++e) stride *= sizes[e];
  const auto n = static_cast<std::int64_t>(sizes[d]);
  for (std::uint64_t x = 0; x < in.sum.size(); ++x) {
    // For sizes {4, 3, 2}, d = 1 and x = 17 this is 17 / 4 % 3 = 1, and the line starts at 17 - 1
    // * 4 = 13.
    const auto s = static_cast<std::int64_t>(x / stride % sizes[d]);
    const std::uint64_t lineStart = x - static_cast<std::uint64_t>(s) * stride;
    long double total = 0, absolute = 0, weightSum = 0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
      // The position may fall far outside the line on either side; the mode maps it to a subscript
      // of the line or to a negative value.
      const std::int64_t source =
          extendedSource(s + first + static_cast<std::int64_t>(k), n, border.mode);
      if (source < 0 && border.mode == BorderMode::ignore) continue;
      // For a negative source the unsigned arithmetic wraps to a meaningless index, which the two
      // choices below then never use.
      const std::uint64_t at = lineStart + static_cast<std::uint64_t>(source) * stride;
      const long double pixel = source < 0 ? border.value : in.sum[at];
      // Takes the magnitude left by the previous pass, not the absolute value of its sum, so the
      // terms of all passes so far count towards the tolerance.
      const long double size = source < 0 ? std::fabs(border.value) : in.magnitude[at];
      total += weights[k] * pixel;
      absolute += std::fabs(weights[k]) * size;
      weightSum += weights[k];
    }
    if (normalize) {
      // The same rule as for masks: no weight left, or weights that cancel, give 0.
      total = weightSum == 0 ? 0 : total / weightSum;
      absolute = weightSum == 0 ? 0 : absolute / std::fabs(weightSum);
    }
    out.sum[x] = total;
    out.magnitude[x] = absolute;
  }
  return out;
}

// The starting point for a chain of brutePass calls: the image itself, each pixel being its own
// single term.
template <typename T>
Values valuesOf(const std::vector<T>& in) {
  Values values;
  for (const T pixel : in) {
    values.sum.push_back(pixel);
    values.magnitude.push_back(std::fabs(static_cast<long double>(pixel)));
  }
  return values;
}

// Pixels over a wide range; floating types get a few NaN and infinities.
template <typename T>
std::vector<T> randomPixels(std::mt19937_64& random, std::uint64_t count, bool special) {
  std::vector<T> pixels(count);
  for (T& pixel : pixels) {
    if constexpr (std::is_floating_point_v<T>) {
      pixel = static_cast<T>(std::normal_distribution<double>(0, 100)(random));
      // Drawn even when special is false, so the flag does not shift the later draws. Each of the
      // three special values turns up about once in 64 pixels.
      const auto pick = random() % 64;
      if (special && pick == 0) pixel = std::numeric_limits<T>::quiet_NaN();
      if (special && pick == 1) pixel = std::numeric_limits<T>::infinity();
      if (special && pick == 2) pixel = -std::numeric_limits<T>::infinity();
    } else {
      // The cast keeps the low bits of a 64-bit draw, so every value of the integer type can
      // occur, its extremes included.
      pixel = static_cast<T>(random());
    }
  }
  return pixels;
}

// T is the pixel type of the input; the outputs compared are double throughout. Integer pixels
// share the narrow bound with double, and only float gets the wide one.
template <typename T>
double relativeTolerance() {
  return std::is_same_v<T, float> ? 1e-5 : 1e-12;
}

// out equals the definition up to rounding; NaN where it is NaN, the same
// infinity where it is infinite.
template <typename T>
void expectNear(const std::vector<double>& out, const Values& expected) {
  for (std::size_t x = 0; x < out.size(); ++x) {
    // Narrowed first, so that a NaN or infinity is judged in the type of the output.
    const auto sum = static_cast<double>(expected.sum[x]);
    if (std::isnan(sum) || std::isinf(sum)) {
      // The equality also tells the two infinities apart. These cases need their own branch
      // because a difference from NaN or infinity has no useful size.
      ASSERT_TRUE(std::isnan(sum) ? std::isnan(out[x]) : out[x] == sum)
          << "at " << x << ": " << out[x] << ", expected " << sum;
      continue;
    }
    // For a double or integer pixel type and a magnitude of 250 this allows 1e-12 * 250 * 8 =
    // 2e-9. The tiny last term only keeps the bound above 0 where all terms are 0.
    const double tolerance =
        relativeTolerance<T>() * static_cast<double>(expected.magnitude[x]) * 8 + 1e-300;
    ASSERT_NEAR(out[x], sum, tolerance) << "at " << x;
  }
}

// Same bits (NaN equal to NaN).
void expectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // A failed ASSERT leaves only this helper, not the calling test. Checking the sizes first keeps
  // the loop inside both vectors.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t x = 0; x < a.size(); ++x) {
    ASSERT_TRUE(a[x] == b[x] || (std::isnan(a[x]) && std::isnan(b[x]))) << "at " << x;
  }
}

Border randomBorder(std::mt19937_64& random) {
  // Braces evaluate from left to right, so the mode is always drawn before the value and a seed
  // gives the same borders everywhere the distribution does. The 6 is the length of allModes.
  return Border{allModes[random() % 6], std::uniform_real_distribution<double>(-50, 50)(random)};
}

// Holds no state; it lets each typed test run once per input pixel type.
template <typename T>
class BorderFilters : public ::testing::Test {};
using PixelTypes = ::testing::Types<std::uint8_t, std::int16_t, float, double>;
TYPED_TEST_SUITE(BorderFilters, PixelTypes, ::testing::internal::DefaultNameGenerator);

// Random masks (asymmetric, even-sized, larger than the image, of fewer
// dimensions), every third a full box with equal weights (the separable
// path, or none for weights of 0), under every mode, normalised and not.
TYPED_TEST(BorderFilters, CorrelateAndMeanEqualTheExtendedSums) {
  using T = TypeParam;
  // The seed differs per type: 7 for uint8_t, 14 for int16_t, 29 for float and 57 for double,
  // given their usual sizes.
  std::mt19937_64 random(sizeof(T) * 7 + std::is_floating_point_v<T>);
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 9; ++i) {
      // For i = 3 and 7 the mask has one dimension fewer than the image, but never fewer than one.
      const std::size_t maskDims = std::max<std::size_t>(1, imageDims - (i % 4 == 3 ? 1 : 0));
      Case c = randomCase(random, imageDims, maskDims);
      const bool box = i % 3 == 0;
      // Setting every mask byte has to come before description(), so that the mask and the number
      // of weights derived from it agree.
      if (box) std::fill(c.maskBytes.begin(), c.maskBytes.end(), 1);
      const auto mask = c.description();
      const auto in = randomPixels<T>(random, product(c.imageSizes), true);
      const ImageView<const T> input(in.data(), c.imageSizes);
      for (const BorderMode mode : allModes) {
        const Border border{mode, std::uniform_real_distribution<double>(-50, 50)(random)};
        const bool normalize = random() % 2 == 0;
        // Boxes of weight 0 too: every weight sum is 0, the mean 0.
        std::vector<double> weights(mask.getNumNeighbors(), random() % 4 == 0 ? 0.0 : 0.5);
        for (double& w : weights) {
          // Boxes keep their equal weights. The others get distinct positive weights of at least
          // 0.25, so their sum cannot come near 0 and the normalised reference stays well
          // conditioned.
          w = box ? w : std::uniform_real_distribution<double>(0.25, 2)(random);
        }
        const auto expected =
            bruteForceCorrelate(in, c.imageSizes, offsetsOf(mask), weights, border, normalize);
        std::vector<double> first;
        for (unsigned threads : threadCounts) {
          SCOPED_TRACE(c.describe() + ", " + modeName(mode) + (normalize ? ", normalised" : "") +
                       ", threads " + std::to_string(threads));
          std::vector<double> out(in.size());
          zorvane::correlate(input, ImageView<double>(out.data(), c.imageSizes), mask, weights,
                             normalize ? Normalize::yes : Normalize::no, border, threads);
          // Only the single-threaded run is compared with the definition. The others must equal it
          // exactly, which is stricter than letting each of them pass within the tolerance.
          if (threads == 1) {
            expectNear<T>(out, expected);
            first = out;
          } else {
            expectSameBits(out, first);
          }
        }
        std::vector<double> mean(in.size());
        // The mean is the normalised correlation with all weights 1, so the same reference serves,
        // whatever weights the loop has drawn.
        zorvane::meanFilter(input, ImageView<double>(mean.data(), c.imageSizes), mask, border, 2);
        expectNear<T>(mean,
                      bruteForceCorrelate(in, c.imageSizes, offsetsOf(mask),
                                          std::vector<double>(weights.size(), 1.0), border, true));
      }
    }
  }
}

// Sequences of 1-D passes along random distinct dimensions in random
// order, each with its own weights (1 to 9, some beyond the image), first
// tap and border, against the passes one by one over the whole image;
// correlate1d is the one-pass case.
TYPED_TEST(BorderFilters, SeparablePassesEqualThePassesOneByOne) {
  using T = TypeParam;
  std::mt19937_64 random(sizeof(T) * 13 + std::is_floating_point_v<T>);
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 12; ++i) {
      Sizes sizes;
      for (std::size_t d = 0; d < imageDims; ++d) {
        // 1 to 17 in one or two dimensions, 1 to 6 beyond; with up to 9 weights many windows are
        // longer than the line they run on.
        sizes.push_back(1 + random() % (imageDims <= 2 ? 17 : 6));
      }
      std::vector<std::size_t> dims(imageDims);
      for (std::size_t d = 0; d < imageDims; ++d) dims[d] = d;
      std::shuffle(dims.begin(), dims.end(), random);
      // Cutting the shuffled list short leaves distinct dimensions in random order and at least
      // one pass: {2, 0, 1} may become {2, 0}.
      dims.resize(1 + random() % imageDims);
      std::vector<zorvane::OneDimensionalPass> passes;
      for (const std::size_t d : dims) {
        std::vector<double> weights(1 + random() % 9);
        for (double& w : weights) w = std::uniform_real_distribution<double>(-1, 1)(random);
        // From 0 down to -10, so the window need not contain its own location: 3 weights from -10
        // read s - 10 to s - 8.
        const auto first = -static_cast<std::int64_t>(random() % 11);
        passes.push_back({d, weights, first, randomBorder(random)});
      }
      const auto in = randomPixels<T>(random, product(sizes), true);
      Values expected = valuesOf(in);
      std::string text = "passes";
      for (const auto& pass : passes) {
        // Each pass reads the result of the one before, in list order. The order matters because
        // the borders differ between passes. Nothing is normalised, so ignore just drops the taps
        // outside.
        expected = brutePass(expected, sizes, pass.dimension, pass.weights, pass.first, pass.border,
                             false);
        text += " (" + std::to_string(pass.dimension) + ", " + std::to_string(pass.weights.size()) +
                " taps from " + std::to_string(pass.first) + ", " + modeName(pass.border.mode) +
                ")";
      }
      const ImageView<const T> input(in.data(), sizes);
      std::vector<double> first;
      for (unsigned threads : threadCounts) {
        SCOPED_TRACE(text + " on " + std::to_string(sizes.size()) + "-D, threads " +
                     std::to_string(threads));
        std::vector<double> out(in.size());
        zorvane::separablePasses(input, ImageView<double>(out.data(), sizes), passes, threads);
        if (threads == 1) {
          expectNear<T>(out, expected);
          first = out;
        } else {
          expectSameBits(out, first);
        }
      }
      // The first pass alone must agree with correlate1d, starting again from the image and not
      // from the accumulated reference.
      const auto& pass = passes[0];
      std::vector<double> single(in.size());
      zorvane::correlate1d(input, ImageView<double>(single.data(), sizes), pass.weights,
                           pass.dimension, pass.first, pass.border, 3);
      expectNear<T>(single, brutePass(valuesOf(in), sizes, pass.dimension, pass.weights, pass.first,
                                      pass.border, false));
    }
  }
}

// scipy.ndimage's _gaussian_kernel1d for orders 0 to 3, written out: the
// normalised Gaussian times the derivative's polynomial.
std::vector<double> gaussianKernel(double sigma, unsigned order, std::int64_t radius) {
  std::vector<double> phi;
  double sum = 0;
  for (std::int64_t x = -radius; x <= radius; ++x) {
    phi.push_back(std::exp(-0.5 * static_cast<double>(x * x) / (sigma * sigma)));
    // Summed before the polynomial is applied: derivative kernels are scaled by the sum of the
    // plain Gaussian, not by their own, which is 0 for odd orders.
    sum += phi.back();
  }
  const double s2 = sigma * sigma;
  for (std::int64_t x = -radius; x <= radius; ++x) {
    const auto t = static_cast<double>(x);
    // Indexed by the order, which must therefore be 0 to 3. At sigma 1 and x = 2 the factors are
    // 1, -2, 3 and -2.
    const double polynomial[] = {1, -t / s2, t * t / (s2 * s2) - 1 / s2,
                                 -t * t * t / (s2 * s2 * s2) + 3 * t / (s2 * s2)};
    // x + radius turns positions -radius to radius into indices 0 to 2 * radius.
    phi[static_cast<std::size_t>(x + radius)] *= polynomial[order] / sum;
  }
  return phi;
}

// Per-dimension sigma (some 0: no pass), order, radius (some from
// truncate) and border, the passes from the last dimension down with
// scipy's reversed kernels; with ignore, order 0 renormalised.
TYPED_TEST(BorderFilters, GaussianEqualsItsPassesPerDimension) {
  using T = TypeParam;
  std::mt19937_64 random(sizeof(T) * 17 + std::is_floating_point_v<T>);
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 10; ++i) {
      Sizes sizes;
      for (std::size_t d = 0; d < imageDims; ++d) {
        sizes.push_back(1 + random() % (imageDims <= 2 ? 15 : 6));
      }
      zorvane::Gaussian gaussian;
      gaussian.truncate = std::uniform_real_distribution<double>(1, 4)(random);
      for (std::size_t d = 0; d < imageDims; ++d) {
        // One sigma in five is 0, and that dimension must then be left as it is, whatever its
        // order, radius and border say.
        gaussian.sigma.push_back(
            random() % 5 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.3, 2.5)(random));
        gaussian.order.push_back(static_cast<unsigned>(random() % 4));
        // A radius of -1 asks for one derived from truncate; 0 is a real radius and gives a single
        // weight.
        gaussian.radius.push_back(random() % 2 == 0 ? -1 : static_cast<std::int64_t>(random() % 9));
        gaussian.borders.push_back(randomBorder(random));
      }
      // No NaN or infinities here, unlike in the two tests before.
      const auto in = randomPixels<T>(random, product(sizes), false);
      Values expected = valuesOf(in);
      // The order of the passes is part of the expected result, since each dimension has its own
      // border.
      for (std::size_t d = imageDims; d-- > 0;) {
        if (gaussian.sigma[d] == 0) continue;
        // Rounds to the nearest whole number: truncate 2.5 and sigma 1.5 give 3.75 + 0.5 = 4.25,
        // so radius 4.
        const std::int64_t radius =
            gaussian.radius[d] >= 0
                ? gaussian.radius[d]
                : static_cast<std::int64_t>(gaussian.truncate * gaussian.sigma[d] + 0.5);
        auto kernel = gaussianKernel(gaussian.sigma[d], gaussian.order[d], radius);
        // Only odd orders change by this, and they change sign. For order 1 the weights then run
        // from negative to positive, so a rising ramp gives a positive derivative.
        std::reverse(kernel.begin(), kernel.end());
        // The weights of odd derivative orders cancel in the interior, so dividing by their sum
        // would make no sense; hence order 0 alone is renormalised.
        const bool normalize =
            gaussian.borders[d].mode == BorderMode::ignore && gaussian.order[d] == 0;
        expected = brutePass(expected, sizes, d, kernel, -radius, gaussian.borders[d], normalize);
      }
      const ImageView<const T> input(in.data(), sizes);
      std::vector<double> first;
      for (unsigned threads : threadCounts) {
        SCOPED_TRACE(std::to_string(imageDims) + "-D case " + std::to_string(i) + ", threads " +
                     std::to_string(threads));
        std::vector<double> out(in.size());
        zorvane::gaussianFilter(input, ImageView<double>(out.data(), sizes), gaussian, threads);
        if (threads == 1) {
          expectNear<T>(out, expected);
          first = out;
        } else {
          expectSameBits(out, first);
        }
      }
    }
  }
}

// The values scipy.ndimage 1.10 writes for these sums (correlate1d, x86).
TEST(TruncatingConversion, EqualsScipysCastOfEverySum) {
  const double inf = std::numeric_limits<double>::infinity();
  // The expected lists below follow this order position by position. 9223372036854779904 is 2^63 +
  // 4096, just past the largest int64_t, and 18446744073709551616 is 2^64.
  const std::vector<double> sums{300.7,
                                 -5.7,
                                 -0.5,
                                 255.9,
                                 70000.2,
                                 -70000.2,
                                 3e9,
                                 -3e9,
                                 1e19,
                                 2e19,
                                 -1e19,
                                 1e30,
                                 std::nan(""),
                                 inf,
                                 -inf,
                                 9223372036854779904.0,
                                 18446744073709551616.0,
                                 1.5e19,
                                 -9.2e18};
  // The argument only carries the output type; its value is unused.
  const auto convertAll = [&](auto type) {
    using U = decltype(type);
    std::vector<U> result;
    for (const double sum : sums) {
      const double one = 1;
      U out{};
      // A single pixel of 1 under a single weight makes the sum equal to the weight, so any
      // double, NaN and infinities included, can be brought to the conversion. The tap sits on the
      // pixel, so the border is never read.
      zorvane::correlate1d(ImageView<const double>(&one, {1}), ImageView<U>(&out, {1}), {sum}, 0, 0,
                           Border{}, 1, zorvane::Rounding::truncate);
      result.push_back(out);
    }
    return result;
  };
  // The smallest value stands in the signed tables for everything out of range, NaN included, on
  // whichever side it lies.
  constexpr std::int32_t i32 = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t i64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  // Truncated first, then reduced to the low byte: 300.7 becomes 300 and 300 - 256 = 44, while
  // -5.7 becomes -5 and then 251.
  EXPECT_EQ(convertAll(std::uint8_t{}),
            (std::vector<std::uint8_t>{44, 251, 0, 255, 112, 144, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0}));
  EXPECT_EQ(convertAll(std::int8_t{}), (std::vector<std::int8_t>{44, -5, 0, -1, 112, -112, 0, 0, 0,
                                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The step through int32_t shows at 3e9: its own low 16 bits would be 24064, but it is out of
  // range for int32_t, and the low bits of the smallest int32_t are 0.
  EXPECT_EQ(convertAll(std::uint16_t{}),
            (std::vector<std::uint16_t>{300, 65531, 0, 255, 4464, 61072, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0}));
  EXPECT_EQ(convertAll(std::int32_t{}),
            (std::vector<std::int32_t>{300, -5, 0, 255, 70000, -70000, i32, i32, i32, i32, i32, i32,
                                       i32, i32, i32, i32, i32, i32, i32}));
  // This type goes through 64 bits instead, so 3e9 survives and -3e9 wraps to 4294967296 -
  // 3000000000 = 1294967296. Sums beyond int64_t end as 0.
  EXPECT_EQ(convertAll(std::uint32_t{}),
            (std::vector<std::uint32_t>{300, 4294967291u, 0, 255, 70000, 4294897296u, 3000000000u,
                                        1294967296u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1650982912u}));
  EXPECT_EQ(
      convertAll(std::int64_t{}),
      (std::vector<std::int64_t>{300, -5, 0, 255, 70000, -70000, 3000000000, -3000000000, i64, i64,
                                 i64, i64, i64, i64, i64, i64, i64, i64, -9200000000000000000}));
  // Values from 2^63 up to just below 2^64 are kept, such as 1.5e19. From 2^64 upwards the result
  // is 0, while NaN and sums below -2^63 give 2^63.
  EXPECT_EQ(convertAll(std::uint64_t{}),
            (std::vector<std::uint64_t>{
                300, 18446744073709551611u, 0, 255, 70000, 18446744073709481616u, 3000000000,
                18446744070709551616u, 10000000000000000000u, 0, half, 0, half, 0, half,
                9223372036854779904u, 0, 15000000000000000000u, 9246744073709551616u}));
}

// scipy.ndimage.correlate1d's arithmetic along dimension d (ni_filters.c,
// 1.10): each line extended by the mode into doubles, then every output
// formed in scipy's order. Odd weights it finds symmetric (or
// antisymmetric) within DBL_EPSILON: the middle term, then from the
// outermost pair in, (low + high) * low's weight (low - high); other
// weights: the last term, then the others from the first.
std::vector<double> scipyCorrelate1d(const std::vector<double>& in, const Sizes& sizes,
                                     std::size_t d, const std::vector<double>& weights,
                                     std::int64_t first, const Border& border) {
  const std::size_t size = weights.size();
  const std::size_t half = size / 2;
  const double epsilon = std::numeric_limits<double>::epsilon();
  // 1 for symmetric, -1 for antisymmetric, 0 for neither. An even number of weights has no middle
  // one and stays at 0.
  int symmetry = 0;
  if (size % 2 == 1) {
    bool symmetric = true, antisymmetric = true;
    // Compares the pairs around the middle and leaves the middle weight out: {-1, 5, 1} counts as
    // antisymmetric. For a single weight there is no pair, both flags stay true and symmetric
    // wins.
    for (std::size_t i = 1; i <= half; ++i) {
      symmetric = symmetric && std::fabs(weights[half + i] - weights[half - i]) <= epsilon;
      antisymmetric = antisymmetric && std::fabs(weights[half + i] + weights[half - i]) <= epsilon;
    }
    symmetry = symmetric ? 1 : (antisymmetric ? -1 : 0);
  }
  std::uint64_t stride = 1;
  for (std::size_t e = 0; e < d; ++e) stride *= sizes[e];
  const auto n = static_cast<std::int64_t>(sizes[d]);
  std::vector<double> out(in.size());
  std::vector<double> window(size);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const auto s = static_cast<std::int64_t>(x / stride % sizes[d]);
    const std::uint64_t lineStart = x - static_cast<std::uint64_t>(s) * stride;
    for (std::size_t k = 0; k < size; ++k) {
      const std::int64_t source =
          extendedSource(s + first + static_cast<std::int64_t>(k), n, border.mode);
      // Every negative source takes the border value. Ignore would be misread as constant, so this
      // function is for the other five modes only.
      window[k] =
          source < 0 ? border.value : in[lineStart + static_cast<std::uint64_t>(source) * stride];
    }
    double sum = 0;
    if (symmetry != 0) {
      // The middle term counts in the antisymmetric case as well, where its weight need not be 0.
      sum = window[half] * weights[half];
      for (std::size_t k = 0; k < half; ++k) {
        // For window {1, 2, 4} and weights {0.25, 0.5, 0.25}: 1 + (1 + 4) * 0.25 = 2.25. For
        // weights {-1, 0, 1}: 0 + (1 - 4) * -1 = 3. Regrouping the terms could change the last
        // bits, which the exact comparison would notice.
        const double pair =
            symmetry > 0 ? window[k] + window[size - 1 - k] : window[k] - window[size - 1 - k];
        sum += pair * weights[k];
      }
    } else {
      // With four weights the terms are added in the order 3, 0, 1, 2.
      sum = window[size - 1] * weights[size - 1];
      for (std::size_t k = 0; k + 1 < size; ++k) sum += window[k] * weights[k];
    }
    out[x] = sum;
  }
  return out;
}

// Weights of the three kinds scipy sums apart: symmetric, antisymmetric
// (both odd, exact mirrors), and others (some of even count).
std::vector<double> weightsOfKind(std::mt19937_64& random, int kind) {
  std::uniform_real_distribution<double> any(-1, 1);
  // Kind 2 has 1 to 8 weights; the mirrored kinds have 3, 5, 7, 9 or 11, odd so that there is a
  // middle weight.
  std::vector<double> weights(kind == 2 ? 1 + random() % 8 : 3 + 2 * (random() % 5));
  for (double& w : weights) w = any(random);
  if (kind < 2) {
    const std::size_t last = weights.size() - 1;
    for (std::size_t k = 0; k < weights.size() / 2; ++k) {
      // Copies the low half onto the high half exactly, so the symmetry test in scipyCorrelate1d
      // finds differences of 0. The middle weight keeps its random value in both kinds.
      weights[last - k] = kind == 0 ? weights[k] : -weights[k];
    }
  }
  return weights;
}

// Every sum of the 1-D passes is scipy's to the bit: float64 outputs equal
// scipy's order of operations exactly, and integer outputs truncated after
// each pass (scipy keeps its intermediates in the output) equal its
// truncations, at every border position of every mode (the constant's
// share in place), along every dimension (rows, across rows, across
// layers), for every thread count.
TEST(SeparablePasses, SumInScipysOrder) {
  // Ignore is absent because scipyCorrelate1d has no rule for it.
  const BorderMode scipyModes[] = {BorderMode::constant, BorderMode::nearest, BorderMode::reflect,
                                   BorderMode::mirror, BorderMode::wrap};
  std::mt19937_64 random(1101);
  for (std::size_t imageDims = 1; imageDims <= 3; ++imageDims) {
    for (int i = 0; i < 30; ++i) {
      Sizes sizes;
      for (std::size_t d = 0; d < imageDims; ++d) {
        sizes.push_back(1 + random() % (imageDims == 1 ? 40 : 13));
      }
      std::vector<zorvane::OneDimensionalPass> passes;
      for (std::size_t d = imageDims; d-- > 0;) {
        const auto weights = weightsOfKind(random, static_cast<int>(random() % 3));
        const auto half = static_cast<std::int64_t>(weights.size() / 2);
        // For 5 weights the origin runs from -2 to 2, for 4 weights from -2 to 1. The first tap,
        // -half - origin, then lies between -(size - 1) and 0, so the window always contains its
        // own location.
        const std::int64_t origin =
            static_cast<std::int64_t>(random() % weights.size()) - half;  // scipy's range
        const Border border{scipyModes[random() % 5],
                            std::uniform_real_distribution<double>(-40, 40)(random)};
        passes.push_back({d, weights, -half - origin, border});
      }
      std::vector<std::uint8_t> in(product(sizes));
      // Pixels below 100, at most 11 weights no larger than 1 and three passes keep every sum
      // under 100 * 11 * 11 * 11 = 133100, so the casts to int32_t further down are in range.
      for (auto& pixel : in) pixel = static_cast<std::uint8_t>(random() % 100);
      std::vector<double> exact(in.begin(), in.end());
      std::vector<double> truncated = exact;
      // Two references advance together: exact never drops a fraction, truncated drops it after
      // each pass.
      for (const auto& pass : passes) {
        exact =
            scipyCorrelate1d(exact, sizes, pass.dimension, pass.weights, pass.first, pass.border);
        truncated = scipyCorrelate1d(truncated, sizes, pass.dimension, pass.weights, pass.first,
                                     pass.border);
        for (double& v : truncated) v = std::trunc(v);  // within int32
      }
      const ImageView<const std::uint8_t> input(in.data(), sizes);
      for (unsigned threads : threadCounts) {
        SCOPED_TRACE(std::to_string(imageDims) + "-D case " + std::to_string(i) + ", threads " +
                     std::to_string(threads));
        std::vector<double> sums(in.size());
        // Truncation is requested here too, but it must leave a floating output alone: the sums
        // are compared with exact, fractions included.
        zorvane::separablePasses(input, ImageView<double>(sums.data(), sizes), passes, threads,
                                 zorvane::Rounding::truncate);
        expectSameBits(sums, exact);
        std::vector<std::int32_t> integers(in.size());
        // Intermediates::output makes each pass start from whole numbers, which is what the
        // truncated reference models.
        zorvane::separablePasses(input, ImageView<std::int32_t>(integers.data(), sizes), passes,
                                 threads, zorvane::Rounding::truncate,
                                 zorvane::Intermediates::output);
        for (std::size_t x = 0; x < in.size(); ++x) {
          ASSERT_EQ(integers[x], static_cast<std::int32_t>(truncated[x])) << "at " << x;
        }
      }
    }
  }
}

// A constant image of 37 smoothed into uint8: where scipy 1.10 keeps 37
// (its sums in its order reach 37 exactly), so does the filter; a sum in
// another order may give 36.99999999999999, truncated to 36. For sigma
// 2.5 scipy's own sums fall short, and it writes 36 (on a line; each
// further pass truncates again).
TEST(SeparablePasses, ConstantImageKeepsScipysTruncatedValue) {
  const struct {
    double sigma;
    std::uint8_t expected;
  } cases[] = {{0.5, 37}, {1.0, 37}, {1.5, 37}, {3.0, 37}, {2.5, 36}};
  const BorderMode scipyModes[] = {BorderMode::constant, BorderMode::nearest, BorderMode::reflect,
                                   BorderMode::mirror, BorderMode::wrap};
  const Sizes shapes[] = {{37}, {23, 9}, {40, 6, 5}};
  for (const auto& c : cases) {
    for (const BorderMode mode : scipyModes) {
      for (const Sizes& sizes : shapes) {
        // 36 is the expected value after one pass only; with more dimensions later passes start
        // from 36 and may truncate further.
        if (c.expected != 37 && sizes.size() > 1) continue;
        SCOPED_TRACE("sigma " + std::to_string(c.sigma) + ", " + modeName(mode) + ", " +
                     std::to_string(sizes.size()) + "-D");
        const std::vector<std::uint8_t> in(product(sizes), 37);
        std::vector<std::uint8_t> out(in.size());
        zorvane::Gaussian gaussian{std::vector<double>(sizes.size(), c.sigma)};
        // The constant is the pixel value itself, so under this mode too the extended image is 37
        // everywhere and no border effect can disturb the result.
        gaussian.borders = {Border{mode, 37.0}};
        gaussian.borders.resize(sizes.size(), gaussian.borders[0]);
        zorvane::gaussianFilter(ImageView<const std::uint8_t>(in.data(), sizes),
                                ImageView<std::uint8_t>(out.data(), sizes), gaussian, 2,
                                zorvane::Rounding::truncate, zorvane::Intermediates::output);
        EXPECT_EQ(out, std::vector<std::uint8_t>(in.size(), c.expected));
      }
    }
  }
}

// Intermediates in the output type: each pass's result truncated to uint8
// before the next, as scipy keeps them; in the sums' type only the last.
TEST(SeparablePasses, IntermediatesInTheOutputTypeAreConvertedBetweenPasses) {
  const std::vector<std::uint8_t> in{10, 200, 30, 40, 250, 60, 70, 80, 90};
  const ImageView<const std::uint8_t> input(in.data(), {3, 3});
  const Border reflect{BorderMode::reflect, 0};
  // Dimension 1 is smoothed first. The weights of the second pass, 1.5 and -0.25, then leave the
  // range of uint8_t on both sides, so wrapping is covered as well.
  const std::vector<zorvane::OneDimensionalPass> passes{{1, {0.25, 0.5, 0.25}, -1, reflect},
                                                        {0, {1.5, -0.25}, 0, reflect}};
  // Exact keeps the fractions between the passes, stored drops them after the first.
  Values exact = valuesOf(in);
  Values stored = valuesOf(in);
  exact = brutePass(exact, {3, 3}, 1, passes[0].weights, -1, reflect, false);
  stored = brutePass(stored, {3, 3}, 1, passes[0].weights, -1, reflect, false);
  for (auto& v : stored.sum) v = std::trunc(v);  // exact sums, all within 0 .. 255
  exact = brutePass(exact, {3, 3}, 0, passes[1].weights, 0, reflect, false);
  stored = brutePass(stored, {3, 3}, 0, passes[1].weights, 0, reflect, false);
  std::vector<std::uint8_t> accumulated(9), converted(9);
  zorvane::separablePasses(input, ImageView<std::uint8_t>(accumulated.data(), {3, 3}), passes, 2,
                           zorvane::Rounding::truncate);
  zorvane::separablePasses(input, ImageView<std::uint8_t>(converted.data(), {3, 3}), passes, 2,
                           zorvane::Rounding::truncate, zorvane::Intermediates::output);
  for (std::size_t x = 0; x < 9; ++x) {
    // The cast goes through int because converting a negative double straight to uint8_t is
    // undefined. At element 0 the first pass gives 17.5 and its right neighbour 212.5; 1.5 * 17.5
    // - 0.25 * 212.5 = -26.875, truncated to -26 and wrapped to 230.
    EXPECT_EQ(accumulated[x], static_cast<std::uint8_t>(static_cast<int>(std::trunc(exact.sum[x]))))
        << x;
    // At element 0 the stored values are 17 and 212: 25.5 - 53 = -27.5, truncated to -27 and
    // wrapped to 229, one less than without the conversion between passes.
    EXPECT_EQ(converted[x], static_cast<std::uint8_t>(static_cast<int>(std::trunc(stored.sum[x]))))
        << x;
  }
  // Makes sure that the input tells the two settings apart; if they agreed, the checks above could
  // not show which one was applied.
  EXPECT_NE(accumulated, converted);
}

TEST(BorderFilterArguments, AreNamed) {
  const std::vector<double> in(12, 1.0);
  std::vector<double> out(12);
  const ImageView<const double> input(in.data(), {4, 3});
  const ImageView<double> output(out.data(), {4, 3});
  // 17 is not the value of any mode, so each function that takes a border has to reject it.
  const Border bad{static_cast<BorderMode>(17), 0};
  // A valid Gaussian for the 4 by 3 image. The cases below copy it and spoil one field, so that
  // only this field can be the cause of the error.
  zorvane::Gaussian perDimension{{1.0, 2.0}};
  const struct {
    const char* argument;
    std::function<void()> call;
  } cases[] = {
      {"border",
       [&] {
         zorvane::correlate(input, output, zorvane::box({3}), std::vector<double>(3, 1.0),
                            Normalize::no, bad);
       }},
      {"weights", [&] { zorvane::correlate1d(input, output, {}, 0, 0); }},
      {"dimension", [&] { zorvane::correlate1d(input, output, {1.0}, 2, 0); }},
      {"passes",
       [&] {
         // The image has dimensions 0 and 1, so 2 is the first one out of range.
         zorvane::separablePasses(input, output, {{2, {1.0}, 0, Border{}}});
       }},
      {"passes",
       [&] {
         // A pass without weights; correlate1d reports the same mistake as weights, while a
         // sequence names its passes.
         zorvane::separablePasses(input, output, {{0, {}, 0, Border{}}});
       }},
      {"passes",
       [&] {
         // Both passes are valid alone; the repeated dimension is what must be refused.
         zorvane::separablePasses(input, output,
                                  {{1, {1.0}, 0, Border{}}, {1, {1.0}, 0, Border{}}});
       }},
      {"passes",
       [&] {
         // The bad mode sits inside a pass and is therefore reported under passes, not border.
         zorvane::separablePasses(input, output, {{0, {1.0}, 0, bad}});
       }},
      {"threads", [&] { zorvane::separablePasses(input, output, {}, 0); }},
      {"sigma",
       [&] {
         // Three sigmas for two dimensions.
         zorvane::gaussianFilter(input, output, zorvane::Gaussian{{1.0, 2.0, 3.0}});
       }},
      {"sigma", [&] { zorvane::gaussianFilter(input, output, zorvane::Gaussian{{-1.0}}); }},
      {"sigma", [&] { zorvane::gaussianFilter(input, output, zorvane::Gaussian{{}}); }},
      {"order",
       [&] {
         auto g = perDimension;
         g.order = {1, 2, 3};
         zorvane::gaussianFilter(input, output, g);
       }},
      {"radius",
       [&] {
         auto g = perDimension;
         g.radius = {1, 2, 3};
         zorvane::gaussianFilter(input, output, g);
       }},
      {"borders",
       [&] {
         auto g = perDimension;
         g.borders = {bad};
         zorvane::gaussianFilter(input, output, g);
       }},
      {"truncate",
       [&] {
         auto g = perDimension;
         g.truncate = 0;
         zorvane::gaussianFilter(input, output, g);
       }},
      {"output",
       [&] {
         // Also 12 elements, so comparing the counts alone would not catch the wrong shape.
         zorvane::correlate1d(input, ImageView<double>(out.data(), {3, 4}), {1.0}, 0, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    expectInvalidArgument(c.call, c.argument);
    // All cases share this buffer, so it must still hold its initial zeros after each refused
    // call.
    EXPECT_EQ(out, std::vector<double>(12, 0.0));
  }
}

}  // namespace
