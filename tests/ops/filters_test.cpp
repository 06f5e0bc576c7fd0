// Linear filters against brute-force sums in long double on seeded random
// cases (1-D to 4-D, random masks and weights, pixel types, thread counts);
// the conventions pinned by values from scipy.ndimage; the conversion to
// integer outputs; and the argument checks.

#include <zorvane/filters.hpp>
#include <zorvane/masks.hpp>

#include <cmath>
#include <limits>
#include <type_traits>

#include "../support/ops_instances_filters.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::ImageView;
using zorvane::Normalize;

const unsigned threadCounts[] = {1, 2, 3, 7};

// The definition: sum of w_j in[x + o_j] over the in-bounds members and,
// for the tolerance, the sum of |w_j in[x + o_j]|; divided by the in-bounds
// weight sum when normalised (0 when that is 0).
template <typename T>
void bruteForceCorrelate(const std::vector<T>& in, const Sizes& sizes, const Offsets& offsets,
                         const std::vector<double>& weights, bool normalize,
                         std::vector<long double>& sum, std::vector<long double>& magnitude) {
  sum.assign(in.size(), 0);
  magnitude.assign(in.size(), 0);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    long double total = 0, absolute = 0, weightSum = 0;
    for (std::size_t j = 0; j < offsets.size(); ++j) {
      for (const std::uint64_t i : inboundsIndices({offsets[j]}, sizes, x)) {
        const long double term = weights[j] * static_cast<long double>(in[i]);
        total += term;
        absolute += std::fabs(term);
        weightSum += weights[j];
      }
    }
    if (normalize) {
      total = weightSum == 0 ? 0 : total / weightSum;
      absolute = weightSum == 0 ? 0 : absolute / std::fabs(weightSum);
    }
    sum[x] = total;
    magnitude[x] = absolute;
  }
}

// Sums in float for float input, else in double: the relative error bound
// the comparisons allow, per term.
template <typename T>
double relativeTolerance() {
  return std::is_same_v<T, float> ? 1e-5 : 1e-12;
}

template <typename T>
std::vector<T> randomPixels(std::mt19937_64& random, std::uint64_t count) {
  std::vector<T> pixels(count);
  for (T& pixel : pixels) {
    if constexpr (std::is_floating_point_v<T>) {
      pixel = static_cast<T>(std::normal_distribution<double>(0, 100)(random));
    } else {
      pixel = static_cast<T>(random());
    }
  }
  return pixels;
}

// Random cases of 1 to 4 dimensions; every third mask is made a full box
// (the per-dimension path) by setting all its bytes.
std::vector<Case> randomCases(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<Case> cases;
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 12; ++i) {
      const std::size_t maskDims = imageDims - static_cast<std::size_t>(i % 4 == 3 ? 1 : 0);
      Case c = randomCase(random, imageDims, std::max<std::size_t>(1, maskDims));
      if (i % 3 == 0) std::fill(c.maskBytes.begin(), c.maskBytes.end(), 1);
      cases.push_back(c);
    }
  }
  return cases;
}

// Weights for a mask: equal on the full boxes half of the time, else random,
// positive when normalised (a weight sum near 0 would make the mean
// arbitrarily large).
std::vector<double> randomWeights(std::mt19937_64& random, std::size_t count, bool normalize) {
  std::vector<double> weights(count);
  if (random() % 2 == 0) {
    std::fill(weights.begin(), weights.end(), normalize ? 1.0 : -0.75);
    return weights;
  }
  for (double& w : weights) {
    w = normalize ? std::uniform_real_distribution<double>(0.25, 2)(random)
                  : std::uniform_real_distribution<double>(-2, 2)(random);
  }
  return weights;
}

template <typename T>
void expectNear(const std::vector<double>& out, const std::vector<long double>& sum,
                const std::vector<long double>& magnitude) {
  for (std::size_t x = 0; x < out.size(); ++x) {
    const double tolerance =
        relativeTolerance<T>() * static_cast<double>(magnitude[x]) * 4 + 1e-300;
    ASSERT_NEAR(out[x], static_cast<double>(sum[x]), tolerance) << "at " << x;
  }
}

template <typename T>
class Correlation : public ::testing::Test {};
using PixelTypes =
    ::testing::Types<std::uint8_t, std::int16_t, std::int32_t, std::uint64_t, float, double>;
TYPED_TEST_SUITE(Correlation, PixelTypes, ::testing::internal::DefaultNameGenerator);

// Every thread count gives the same bits, and those equal the definition up
// to rounding; normalised and not, general masks and full boxes.
TYPED_TEST(Correlation, EqualsTheDefinitionForEveryMaskAndThreadCount) {
  using T = TypeParam;
  std::mt19937_64 random(sizeof(T) * 31 + std::is_floating_point_v<T>);
  std::vector<long double> sum, magnitude;
  for (const Case& c : randomCases(sizeof(T) * 1000 + std::is_signed_v<T>)) {
    const auto mask = c.description();
    const auto in = randomPixels<T>(random, product(c.imageSizes));
    const ImageView<const T> input(in.data(), c.imageSizes);
    for (const Normalize normalize : {Normalize::no, Normalize::yes}) {
      const bool normalized = normalize == Normalize::yes;
      const auto weights = randomWeights(random, mask.getNumNeighbors(), normalized);
      bruteForceCorrelate(in, c.imageSizes, offsetsOf(mask), weights, normalized, sum, magnitude);
      std::vector<double> first;
      for (unsigned threads : threadCounts) {
        SCOPED_TRACE(c.describe() + (normalized ? ", normalised" : "") + ", threads " +
                     std::to_string(threads));
        std::vector<double> out(in.size(), -1);
        zorvane::correlate(input, ImageView<double>(out.data(), c.imageSizes), mask, weights,
                           normalize, threads);
        if (threads == 1) {
          expectNear<T>(out, sum, magnitude);
          first = out;
        } else {
          ASSERT_EQ(out, first);
        }
      }
    }
  }
}

// The output type's own forms: float sums for float, and the mean filter
// into the input's type.
TYPED_TEST(Correlation, MeanFilterIntoTheInputTypeRoundsTheMean) {
  using T = TypeParam;
  std::mt19937_64 random(7);
  std::vector<long double> sum, magnitude;
  const NeighborhoodDescription masks[] = {zorvane::box({3, 4}, CenterMiddleHigh),
                                           zorvane::ball(3, 2.0),
                                           zorvane::fromBytes({1, 0, 1, 1}, {4})};
  const Sizes sizes{9, 6, 5};
  const auto in = randomPixels<T>(random, product(sizes));
  for (const auto& mask : masks) {
    bruteForceCorrelate(in, sizes, offsetsOf(mask),
                        std::vector<double>(mask.getNumNeighbors(), 1.0), true, sum, magnitude);
    const auto mean = zorvane::meanFilter(ImageView<const T>(in.data(), sizes), mask, 3);
    for (std::size_t x = 0; x < in.size(); ++x) {
      const double tolerance = relativeTolerance<T>() * static_cast<double>(magnitude[x]) * 4;
      if constexpr (std::is_floating_point_v<T>) {
        ASSERT_NEAR(mean[x], static_cast<double>(sum[x]), tolerance) << "at " << x;
      } else {
        // Rounded to the nearest: within half a unit (and a rounding error).
        ASSERT_NEAR(static_cast<double>(mean[x]), static_cast<double>(sum[x]), 0.5 + tolerance)
            << "at " << x;
      }
    }
  }
}

// The Gaussian against its N-D definition: the product kernel over the box
// of radius r, normalised by the in-bounds weights at every location, so the
// per-dimension passes are checked against a form that has none.
TEST(GaussianFilter, EqualsTheNormalisedProductKernel) {
  std::mt19937_64 random(3);
  std::vector<long double> sum, magnitude;
  for (std::size_t dims = 1; dims <= 4; ++dims) {
    for (int i = 0; i < 6; ++i) {
      Sizes sizes;
      for (std::size_t d = 0; d < dims; ++d) sizes.push_back(1 + random() % (dims <= 2 ? 14 : 6));
      // Radii up to 10 in 1-D and 2-D, 4 in 3-D and 4-D (where the brute
      // force is slow).
      const double sigma =
          std::uniform_real_distribution<double>(0.2, dims <= 2 ? 2.5 : 1.2)(random);
      const double truncate =
          std::uniform_real_distribution<double>(0.5, dims <= 2 ? 4 : 3)(random);
      const auto radius = static_cast<std::uint64_t>(truncate * sigma + 0.5);
      const auto mask = zorvane::box(Sizes(dims, 2 * radius + 1));
      std::vector<double> weights;
      for (const auto& o : offsetsOf(mask)) {
        double w = 1;
        for (const std::int64_t t : o) w *= std::exp(-0.5 * (t / sigma) * (t / sigma));
        weights.push_back(w);
      }
      const auto in = randomPixels<double>(random, product(sizes));
      bruteForceCorrelate(in, sizes, offsetsOf(mask), weights, true, sum, magnitude);
      std::vector<double> first;
      for (unsigned threads : threadCounts) {
        SCOPED_TRACE("sigma " + std::to_string(sigma) + ", truncate " + std::to_string(truncate) +
                     ", " + std::to_string(dims) + "-D, threads " + std::to_string(threads));
        const auto out = zorvane::gaussianFilter(ImageView<const double>(in.data(), sizes), sigma,
                                                 truncate, threads);
        if (threads == 1) {
          expectNear<double>(out, sum, magnitude);
          first = out;
        } else {
          ASSERT_EQ(out, first);
        }
      }
    }
  }
}

// Values from scipy.ndimage on a 5 x 4 image (zorvane's dimension 0 is
// numpy's axis 0, the arrays listed in column-major order): correlate with
// an even-sized asymmetric footprint, mode='constant', as a sum and divided
// by correlate(ones); gaussian_filter(in) / gaussian_filter(ones) with
// sigma 1.2, truncate 2. Even-sized masks need CenterMiddleHigh to match
// scipy's default origin.
TEST(Filters, MatchScipyNdimage) {
  const std::vector<double> in{9,  47, 73, 39, 43, 33, 26, 3,  88, 66,
                               43, 15, 11, 51, 58, 62, 69, 45, 42, 17};
  const ImageView<const double> input(in.data(), {5, 4});
  const auto mask = zorvane::fromBytes({1, 0, 0, 1, 0, 1}, {2, 3}, CenterMiddleHigh);
  const std::vector<double> sum{-81,  16,   137, -186, -112, -63, 16,  20,  96, -3,
                                -100, -144, -87, -21,  153,  124, 181, 105, 95, 85};
  const std::vector<double> mean{13.8, 42.8,      59.0,      48.8,      47.6,
                                 35.0, 19.571429, 16.714286, 78.428571, 57.142857,
                                 46.8, 27.857143, 20.142857, 36.0,      60.714286,
                                 62.0, 60.333333, 35.0,      31.666667, 28.333333};
  const std::vector<double> gaussian{29.089726, 35.128017, 42.817041, 49.868088, 53.321603,
                                     31.689509, 33.800497, 39.485274, 47.369098, 52.703037,
                                     37.332903, 36.096685, 38.311118, 43.810681, 48.182302,
                                     45.685646, 42.228751, 40.143890, 40.681027, 41.412230};
  const auto gotSum = zorvane::correlate(input, mask, {1, 2, -3});
  const auto gotMean = zorvane::correlate(input, mask, {1, 2, 0.5}, Normalize::yes);
  const auto gotGaussian = zorvane::gaussianFilter(input, 1.2, 2.0);
  for (std::size_t x = 0; x < in.size(); ++x) {
    SCOPED_TRACE("at " + std::to_string(x));
    EXPECT_NEAR(gotSum[x], sum[x], 1e-9);
    EXPECT_NEAR(gotMean[x], mean[x], 1e-6);
    EXPECT_NEAR(gotGaussian[x], gaussian[x], 1e-6);
  }
}

// Where the in-bounds weights sum to 0, or no neighbor is in bounds, the
// normalised result is 0; the plain sum over no neighbor is 0 as well.
TEST(Filters, GiveZeroWhereTheInboundsWeightsSumToZero) {
  // Offsets +1 and +2: the last location has no neighbor, the one before
  // only +1.
  const auto mask = zorvane::fromBytes({0, 1, 1}, {3}, CenterFirst);
  const std::vector<float> in{1, 2, 3, 4, 5};
  const ImageView<const float> input(in.data(), {5});
  EXPECT_EQ(zorvane::correlate(input, mask, {1, -1}, Normalize::yes),
            (std::vector<float>{0, 0, 0, 5, 0}));
  EXPECT_EQ(zorvane::correlate(input, mask, {1, -1}), (std::vector<float>{-1, -1, -1, 5, 0}));
  EXPECT_EQ(zorvane::meanFilter(input, mask), (std::vector<float>{2.5, 3.5, 4.5, 5, 0}));
  // Offset +1 or +2 along a dimension of size 1: never in bounds, on the
  // per-dimension path too (the members fill their bounding box).
  const auto beyond = zorvane::fromBytes({0, 1, 1}, {1, 3}, CenterFirst);
  const ImageView<const float> flat(in.data(), {5, 1});
  EXPECT_EQ(zorvane::correlate(flat, beyond, {1, 1}), (std::vector<float>(5, 0)));
  EXPECT_EQ(zorvane::meanFilter(flat, beyond), (std::vector<float>(5, 0)));
  // One member at offset -2 fills its bounding box, so it takes the
  // per-dimension path: the first two locations of each row have no
  // neighbor, and their sums must not reach before the row.
  const auto behind = zorvane::fromBytes({1, 0, 0, 0, 0}, {5, 1}, CenterMiddleHigh);
  const std::vector<std::uint16_t> rows{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const ImageView<const std::uint16_t> twoRows(rows.data(), {7, 2});
  EXPECT_EQ(zorvane::meanFilter(twoRows, behind),
            (std::vector<std::uint16_t>{0, 0, 1, 2, 3, 4, 5, 0, 0, 8, 9, 10, 11, 12}));
  // A full box of weight 0 takes the per-dimension path.
  EXPECT_EQ(zorvane::correlate(input, zorvane::box({3}), {0, 0, 0}, Normalize::yes),
            (std::vector<float>(5, 0)));
}

// Integer outputs: rounded to the nearest, halves away from zero, saturated,
// NaN as 0 (a one-member mask of weight 1 passes each value through).
TEST(Filters, RoundAndSaturateIntoIntegerOutputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> in{2.5, -2.5, 1.49999, -0.4, 254.5, 255.49, 1e10, -1e10, nan, inf};
  const ImageView<const double> input(in.data(), {in.size()});
  const auto identity = zorvane::box({1});
  const auto into = [&](auto zero) {
    using U = decltype(zero);
    std::vector<U> out(in.size());
    zorvane::correlate(input, ImageView<U>(out.data(), {in.size()}), identity, {1.0});
    return out;
  };
  EXPECT_EQ(into(std::uint8_t{}),
            (std::vector<std::uint8_t>{3, 0, 1, 0, 255, 255, 255, 0, 0, 255}));
  EXPECT_EQ(into(std::int16_t{}),
            (std::vector<std::int16_t>{3, -3, 1, 0, 255, 255, 32767, -32768, 0, 32767}));
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::int64_t least = std::numeric_limits<std::int64_t>::lowest();
  EXPECT_EQ(into(std::int64_t{}),
            (std::vector<std::int64_t>{3, -3, 1, 0, 255, 255, 10000000000, -10000000000, 0, most}));
  const std::vector<double> extremes{9.3e18, 1.9e19, -9.3e18};
  const ImageView<const double> large(extremes.data(), {3});
  std::vector<std::uint64_t> unsignedOut(3);
  std::vector<std::int64_t> signedOut(3);
  zorvane::correlate(large, ImageView<std::uint64_t>(unsignedOut.data(), {3}), identity, {1.0});
  zorvane::correlate(large, ImageView<std::int64_t>(signedOut.data(), {3}), identity, {1.0});
  EXPECT_EQ(unsignedOut, (std::vector<std::uint64_t>{
                             9300000000000000000U, std::numeric_limits<std::uint64_t>::max(), 0}));
  EXPECT_EQ(signedOut, (std::vector<std::int64_t>{most, most, least}));
}

// Every caller mistake is refused before the output is touched.
TEST(Filters, RejectBadArgumentsBeforeWritingAnything) {
  std::vector<float> in(24, 1);
  std::vector<float> buffer(48, 7);
  const ImageView<const float> input(in.data(), {4, 6});
  const ImageView<float> output(buffer.data(), {4, 6});
  const auto box = zorvane::box({3, 3});
  const std::vector<double> nine(9, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const ImageView<float> transposed(buffer.data(), {6, 4});
  const ImageView<const float> overlapping(buffer.data() + 20, {4, 6});
  const struct {
    const char* argument;
    std::function<void()> call;
  } cases[] = {
      {"output", [&] { zorvane::correlate(input, transposed, box, nine); }},
      {"output", [&] { zorvane::correlate(overlapping, output, box, nine); }},
      {"output", [&] { zorvane::meanFilter(input, transposed, box); }},
      {"output", [&] { zorvane::gaussianFilter(input, transposed, 1.0); }},
      {"output", [&] { zorvane::gaussianFilter(overlapping, output, 1.0); }},
      {"mask",
       [&] {
         zorvane::correlate(input, output, zorvane::box({3, 3, 3}), nine);
       }},
      {"mask",
       [&] {
         zorvane::meanFilter(input, output, zorvane::fromBytes({0, 0, 0}, {3}));
       }},
      {"mask", [&] { zorvane::meanFilter(input, zorvane::box({0})); }},
      {"weights", [&] { zorvane::correlate(input, output, box, std::vector<double>(8, 1.0)); }},
      {"weights", [&] { zorvane::correlate(input, box, std::vector<double>(10, 1.0)); }},
      {"threads", [&] { zorvane::correlate(input, output, box, nine, Normalize::no, 0); }},
      {"threads", [&] { zorvane::meanFilter(input, output, box, 0); }},
      {"threads", [&] { zorvane::gaussianFilter(input, output, 1.0, 4.0, 0); }},
      {"sigma", [&] { zorvane::gaussianFilter(input, output, 0.0); }},
      {"sigma", [&] { zorvane::gaussianFilter(input, output, -1.0); }},
      {"sigma", [&] { zorvane::gaussianFilter(input, output, nan); }},
      {"sigma", [&] { zorvane::gaussianFilter(input, inf); }},
      {"truncate", [&] { zorvane::gaussianFilter(input, output, 1.0, 0.0); }},
      {"truncate", [&] { zorvane::gaussianFilter(input, output, 1.0, nan); }},
      {"truncate", [&] { zorvane::gaussianFilter(input, 1.0, -inf); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    expectInvalidArgument(c.call, c.argument);
    EXPECT_EQ(buffer, std::vector<float>(48, 7));
  }
}

}  // namespace
