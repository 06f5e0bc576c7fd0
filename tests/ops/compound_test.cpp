// Compound morphology (opening, closing, top-hats, gradient, Laplace; grey,
// non-flat and binary) against compositions of brute-force dilations and
// erosions, for asymmetric and even-sized masks, every border mode and
// thread counts 1, 2 and 7; in place; the argument checks. And the
// watershed from markers on cases whose labels scipy's queue order fixes.

#include <zorvane/compound.hpp>
#include <zorvane/masks.hpp>
#include <zorvane/nonflat_morphology.hpp>
#include <zorvane/watershed_ift.hpp>

#include <cmath>
#include <limits>
#include <type_traits>

#include "../support/ops_instances_compound.hpp"
#include "../support/ops_instances_morphology.hpp"
#include "../support/ops_instances_nonflat_morphology.hpp"
#include "../support/ops_instances_watershed_ift.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::Border;
using zorvane::BorderMode;
using zorvane::ImageView;

// Each expected image is computed outside the loop over these, so all three thread counts are held
// to the same values, not merely to a tolerance.
const unsigned threadCounts[] = {1, 2, 7};
// Failure messages print a mode as its enum value, which need not be its position in this list.
const BorderMode modes[] = {BorderMode::ignore,  BorderMode::constant, BorderMode::nearest,
                            BorderMode::reflect, BorderMode::mirror,   BorderMode::wrap};

// Starting value of a maximum. Where T has infinity it is -infinity and not lowest(), because a
// maximum over nothing but -infinity would otherwise come out as the lowest finite number.
template <typename T>
T lowestOf() {
  return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                              : std::numeric_limits<T>::lowest();
}
// Starting value of a minimum, the mirror of lowestOf(). randomImage() does produce +infinity, so
// an erosion can read only infinities and must then return infinity, not max().
template <typename T>
T highestOf() {
  return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                              : std::numeric_limits<T>::max();
}

// The extremum over the neighbors the border gives (the reflected offsets
// for dilation), each read plus its height, NaN skipped; NaN where every
// read is NaN, the identity where nothing is read. Flat (no heights): in T;
// otherwise in double, truncated and clamped to T at the end.
template <typename T>
std::vector<T> bruteMorphology(const std::vector<T>& in, const Sizes& sizes, Offsets offsets,
                               const std::vector<double>& heights, bool dilation,
                               const Border& border) {
  // Dilation reads at x minus the offset where erosion reads at x plus it. reflected() negates in
  // place and keeps the order, so heights[j] still belongs to offset j.
  if (dilation) offsets = reflected(offsets);
  const T value = zorvane::detail::borderValueAs<T>(border.value);
  std::vector<T> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    // An entry of -1 means the position has no source in the image. Of the modes used here only
    // constant and ignore produce it; the others map each position back inside.
    const std::vector<std::int64_t> sources = extendedIndices(offsets, sizes, x, border.mode);
    // Two flags are needed because two cases leave best untouched: nothing was read at all (the
    // identity is the answer) and everything read was NaN (NaN is the answer).
    bool anyRead = false, anyNumber = false;
    T best = dilation ? lowestOf<T>() : highestOf<T>();
    double bestSum = dilation ? -INFINITY : INFINITY;
    for (std::size_t j = 0; j < sources.size(); ++j) {
      T read;
      if (sources[j] >= 0) {
        read = in[static_cast<std::size_t>(sources[j])];
      } else if (border.mode == BorderMode::constant) {
        read = value;
      } else {
        // Reached under ignore: the position takes no part, and anyRead stays false if this
        // happens for every offset.
        continue;
      }
      // Set before the NaN test, so that a NaN still counts as a read; the other order would turn
      // an all-NaN neighborhood into the identity.
      anyRead = true;
      if (isNaN(read)) continue;
      anyNumber = true;
      if (heights.empty()) {
        best = dilation ? std::max(best, read) : std::min(best, read);
      } else {
        // Dilation adds the height and erosion subtracts it. The sum is formed in double, so an
        // int64 pixel beyond 2^53 may already be rounded before its height is added.
        const double sum = static_cast<double>(read) + (dilation ? heights[j] : -heights[j]);
        bestSum = dilation ? std::max(bestSum, sum) : std::min(bestSum, sum);
      }
    }
    // Not reached for integer T: isNaN() is false there, so both flags are set together.
    // quiet_NaN() still has to compile for integers, where it returns 0.
    if (anyRead && !anyNumber) {
      // The result is a fresh quiet NaN, not a copy of one that was read; sameValues() treats any
      // two NaN as equal.
      out[x] = std::numeric_limits<T>::quiet_NaN();
    } else if (heights.empty() || !anyNumber) {
      // Also the way out for a heighted step that read nothing: bestSum is skipped and the
      // identity returned, for uint8 0 from a dilation and 255 from an erosion.
      out[x] = best;
    } else if constexpr (std::is_floating_point_v<T>) {
      out[x] = static_cast<T>(bestSum);
    } else {
      // Clamping comes before the cast because converting a double outside T's range to an integer
      // is undefined. For uint8, a sum of 310.5 becomes 255 and -3.2 becomes 0.
      const double clamped = std::min(std::max(bestSum, double(std::numeric_limits<T>::lowest())),
                                      double(std::numeric_limits<T>::max()));
      // For int64, max() as a double rounds up to 2^63, which int64 cannot hold, so casting the
      // clamped value would still overflow. Comparing against the bound and returning max() itself
      // avoids that cast. Below the bound, fractions drop towards zero: 7.9 gives 7 and -7.9 gives
      // -7.
      out[x] = clamped >= double(std::numeric_limits<T>::max())
                   ? std::numeric_limits<T>::max()
                   : static_cast<T>(std::trunc(clamped));
    }
  }
  return out;
}

// a - b and a + b as numpy forms them in T: modulo 2^bits for integers.
template <typename T>
T wrapped(long double exact) {
  // Serves integers narrower than 64 bits, whose exact sums and differences fit in a long double.
  // The floating branch has to compile for float, since minus() and plus() name this function
  // after their own early return, but they do not reach it at run time.
  if constexpr (std::is_integral_v<T>) {
    const long double modulus = std::ldexp(1.0L, 8 * sizeof(T));
    long double r = std::fmod(exact, modulus);
    // fmod keeps the sign of its first argument, so negative results are shifted up. For uint8, 10
    // - 50 = -40 becomes 216.
    if (r < 0) r += modulus;
    // For signed T the upper half of the range stands for negative numbers. For int16, 32767 + 1 =
    // 32768 reaches modulus / 2 and becomes -32768.
    if (std::is_signed_v<T> && r >= modulus / 2) r -= modulus;
    return static_cast<T>(r);
  } else {
    return static_cast<T>(exact);
  }
}
template <typename T>
T minus(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return a - b;
  // 64-bit values go through uint64 instead of long double, which on some platforms has too few
  // bits to be exact. Unsigned arithmetic wraps by definition, whereas signed overflow is
  // undefined.
  if constexpr (sizeof(T) == 8) {
    return static_cast<T>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
  } else {
    return wrapped<T>(static_cast<long double>(a) - static_cast<long double>(b));
  }
}
template <typename T>
T plus(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) return a + b;
  if constexpr (sizeof(T) == 8) {
    return static_cast<T>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
  } else {
    return wrapped<T>(static_cast<long double>(a) + static_cast<long double>(b));
  }
}

// nameOf() indexes its table by these values, so a new or moved operation needs the same change
// there, as well as a case in bruteCompound() and runCompound().
enum class Op { opening, closing, whiteTopHat, blackTopHat, gradient, laplace };
const Op allOps[] = {Op::opening,     Op::closing,  Op::whiteTopHat,
                     Op::blackTopHat, Op::gradient, Op::laplace};

const char* nameOf(Op op) {
  const char* names[] = {"opening",       "closing",  "white top-hat",
                         "black top-hat", "gradient", "Laplace"};
  return names[static_cast<int>(op)];
}

// The definition, from brute-force steps.
template <typename T>
std::vector<T> bruteCompound(Op op, const std::vector<T>& in, const Sizes& sizes,
                             const Offsets& offsets, const std::vector<double>& heights,
                             const Border& border) {
  // Both steps use the same heights and border. In a chained operation the second step applies the
  // border afresh to the intermediate image, so a constant border value enters twice.
  const auto dilate = [&](const std::vector<T>& image) {
    return bruteMorphology(image, sizes, offsets, heights, true, border);
  };
  const auto erode = [&](const std::vector<T>& image) {
    return bruteMorphology(image, sizes, offsets, heights, false, border);
  };
  std::vector<T> out;
  switch (op) {
    case Op::opening:
      return dilate(erode(in));
    case Op::closing:
      return erode(dilate(in));
    case Op::whiteTopHat:
      out = dilate(erode(in));
      // Overwrites the opened image element by element, which is fine because in is a separate
      // vector and each element is used once.
      for (std::size_t i = 0; i < in.size(); ++i) out[i] = minus(in[i], out[i]);
      return out;
    case Op::blackTopHat:
      out = erode(dilate(in));
      for (std::size_t i = 0; i < in.size(); ++i) out[i] = minus(out[i], in[i]);
      return out;
    case Op::gradient: {
      // Unlike the top-hats, gradient and Laplace do not chain their steps: both the dilation and
      // the erosion read the original image.
      out = dilate(in);
      const std::vector<T> eroded = erode(in);
      for (std::size_t i = 0; i < in.size(); ++i) out[i] = minus(out[i], eroded[i]);
      return out;
    }
    case Op::laplace: {
      out = dilate(in);
      const std::vector<T> eroded = erode(in);
      // Each partial result wraps to T. For uint8 with dilation 200, erosion 100 and pixel 150:
      // 300 wraps to 44, 44 - 150 to 150, and 150 - 150 gives 0, as exact arithmetic would. For
      // floating types the order matters, since each operation rounds and infinities can turn into
      // NaN.
      for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = minus(minus(plus(out[i], eroded[i]), in[i]), in[i]);
      return out;
    }
  }
  return out;
}

// The pack is empty for the flat overloads and holds one vector of heights for the non-flat ones,
// so a single switch reaches both. It stands last here so that it can be deduced, although the
// library takes heights between mask and border.
template <typename T, typename... Heights>
void runCompound(Op op, ImageView<const T> in, ImageView<T> out,
                 const NeighborhoodDescription& mask, const Border& border, unsigned threads,
                 const Heights&... heights) {
  switch (op) {
    case Op::opening:
      return zorvane::greyOpening<T>(in, out, mask, heights..., border, threads);
    case Op::closing:
      return zorvane::greyClosing<T>(in, out, mask, heights..., border, threads);
    case Op::whiteTopHat:
      return zorvane::whiteTopHat<T>(in, out, mask, heights..., border, threads);
    case Op::blackTopHat:
      return zorvane::blackTopHat<T>(in, out, mask, heights..., border, threads);
    case Op::gradient:
      return zorvane::morphologicalGradient<T>(in, out, mask, heights..., border, threads);
    case Op::laplace:
      return zorvane::morphologicalLaplace<T>(in, out, mask, heights..., border, threads);
  }
}

// Pixels over T's whole range, so that the differences wrap; floating
// images with infinities and some NaN.
template <typename T>
std::vector<T> randomImage(std::mt19937_64& random, std::uint64_t count) {
  std::vector<T> pixels(count);
  for (T& pixel : pixels) {
    if constexpr (std::is_floating_point_v<T>) {
      // About one pixel in twenty is NaN and one in twenty +infinity; -infinity is not generated.
      // The remaining values are centered on 0, so both signs occur.
      const auto pick = random() % 20;
      pixel = pick == 0   ? std::numeric_limits<T>::quiet_NaN()
              : pick == 1 ? std::numeric_limits<T>::infinity()
                          : static_cast<T>(std::normal_distribution<double>(0, 100)(random));
    } else {
      // Keeps the low bits of a 64-bit random number, so each value of T is equally likely, the
      // extremes included.
      pixel = static_cast<T>(random());
    }
  }
  return pixels;
}

// Twenty cases, five for each dimension count from 1 to 4. The seed fixes them, so a failing case
// comes back on the next run with the same sizes and mask.
std::vector<Case> compoundCases(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<Case> cases;
  for (std::size_t dims = 1; dims <= 4; ++dims) {
    for (int i = 0; i < 5; ++i) {
      // The fifth case of each group has a mask with one dimension fewer than the image, except in
      // 1-D, where the mask keeps its single dimension.
      cases.push_back(randomCase(random, dims, std::max<std::size_t>(1, dims - (i == 4 ? 1 : 0))));
    }
  }
  return cases;
}

// A border value that T holds and that competes with the image's values.
template <typename T>
double borderValueFor(std::size_t caseIndex) {
  // Chosen by case index modulo 4. As each dimension count has five consecutive cases, each one
  // meets all four values. The brute force reads the value only under constant; the other modes
  // merely carry it along.
  const double values[] = {0, 7, static_cast<double>(std::numeric_limits<T>::max()),
                           static_cast<double>(std::numeric_limits<T>::lowest())};
  return values[caseIndex % 4];
}

template <typename T>
class GreyCompound : public ::testing::Test {};
using GreyTypes = ::testing::Types<std::uint8_t, std::int16_t, std::int64_t, float, double>;
TYPED_TEST_SUITE(GreyCompound, GreyTypes, ::testing::internal::DefaultNameGenerator);

// Flat masks: the empty braces passed as heights select the flat branch of bruteMorphology(), and
// runCompound() gets no heights argument at all.
TYPED_TEST(GreyCompound, EqualsTheCompositionOfItsStepsForEveryModeAndThreadCount) {
  using T = TypeParam;
  // Images come from their own generator, apart from the one inside compoundCases(), so changing
  // how pixels are drawn leaves the masks and sizes as they were.
  std::mt19937_64 random(11);
  const std::vector<Case> cases = compoundCases(3);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const auto mask = c.description();
    const std::vector<T> in = randomImage<T>(random, product(c.imageSizes));
    for (const BorderMode mode : modes) {
      const Border border{mode, borderValueFor<T>(k)};
      for (const Op op : allOps) {
        const std::vector<T> expected =
            bruteCompound(op, in, c.imageSizes, offsetsOf(mask), {}, border);
        for (const unsigned threads : threadCounts) {
          // A new output for each run, so a result left by the previous thread count cannot hide
          // an element that this run failed to write.
          std::vector<T> out(in.size());
          runCompound<T>(op, ImageView<const T>(in.data(), c.imageSizes),
                         ImageView<T>(out.data(), c.imageSizes), mask, border, threads);
          ASSERT_TRUE(sameValues(out, expected))
              << nameOf(op) << ", " << c.describe() << ", mode " << static_cast<int>(mode)
              << ", threads " << threads;
        }
      }
    }
  }
}

// Heights: negative, positive, fractional, and large enough that integer
// sums leave the type's range.
template <typename T>
std::vector<double> randomHeights(std::mt19937_64& random, std::size_t members) {
  std::vector<double> heights(members);
  // For integers the scale is 0.3 of the maximum, 76.5 for uint8: a pixel of 250 with a height of
  // 60.5 sums to 310.5 and has to clamp. Floating types use 10, small beside pixels that spread by
  // 100.
  const double scale =
      std::is_floating_point_v<T> ? 10.0 : 0.3 * double(std::numeric_limits<T>::max());
  for (double& h : heights) {
    h = std::uniform_real_distribution<double>(-scale, scale)(random);
    // About a third of the heights are made whole, so sums without a fraction occur next to sums
    // that need truncating.
    if (random() % 3 == 0) h = std::round(h);
  }
  return heights;
}

TYPED_TEST(GreyCompound, NonFlatEqualsTheCompositionOfItsHeightedSteps) {
  using T = TypeParam;
  std::mt19937_64 random(12);
  const std::vector<Case> cases = compoundCases(4);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const auto mask = c.description();
    const std::vector<T> in = randomImage<T>(random, product(c.imageSizes));
    // One height per set mask byte, in the order of the offsets. bruteMorphology() indexes heights
    // by offset without a bounds check, so the counts must agree.
    const std::vector<double> heights =
        randomHeights<T>(random, static_cast<std::size_t>(mask.getNumNeighbors()));
    for (const BorderMode mode : modes) {
      // The shift by one pairs a case index with a different border value than in the flat test:
      // case 0 gets 7 here and 0 there.
      const Border border{mode, borderValueFor<T>(k + 1)};
      for (const Op op : allOps) {
        const std::vector<T> expected =
            bruteCompound(op, in, c.imageSizes, offsetsOf(mask), heights, border);
        for (const unsigned threads : threadCounts) {
          std::vector<T> out(in.size());
          runCompound<T>(op, ImageView<const T>(in.data(), c.imageSizes),
                         ImageView<T>(out.data(), c.imageSizes), mask, border, threads, heights);
          ASSERT_TRUE(sameValues(out, expected))
              << nameOf(op) << ", " << c.describe() << ", mode " << static_cast<int>(mode)
              << ", threads " << threads;
        }
      }
    }
  }
}

// The forms before conversion: the same extremum, as a double.
TYPED_TEST(GreyCompound, NonFlatStepsBeforeConversionRoundToTheSteps) {
  using T = TypeParam;
  // Compares two library paths with each other rather than with the brute force: the converting
  // form must equal the unconverted doubles after one conversion per pixel.
  std::mt19937_64 random(15);
  for (const Case& c : compoundCases(6)) {
    const auto mask = c.description();
    const std::vector<T> in = randomImage<T>(random, product(c.imageSizes));
    const std::vector<double> heights =
        randomHeights<T>(random, static_cast<std::size_t>(mask.getNumNeighbors()));
    const Border border{BorderMode::constant, 5};
    const ImageView<const T> image(in.data(), c.imageSizes);
    // Both arithmetics are checked, because each has its own final conversion and the two need not
    // agree on sums that T cannot hold.
    for (const auto arithmetic :
         {zorvane::HeightArithmetic::exact, zorvane::HeightArithmetic::likeScipy}) {
      for (const bool dilation : {true, false}) {
        std::vector<T> steps(in.size());
        std::vector<double> unconverted(in.size());
        const ImageView<double> wide(unconverted.data(), c.imageSizes);
        if (dilation) {
          zorvane::greyDilation<T>(image, ImageView<T>(steps.data(), c.imageSizes), mask, heights,
                                   border, 2, arithmetic);
          zorvane::greyDilationBeforeConversion<T>(image, wide, mask, heights, border, 2,
                                                   arithmetic);
        } else {
          zorvane::greyErosion<T>(image, ImageView<T>(steps.data(), c.imageSizes), mask, heights,
                                  border, 2, arithmetic);
          zorvane::greyErosionBeforeConversion<T>(image, wide, mask, heights, border, 2,
                                                  arithmetic);
        }
        std::vector<T> converted(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
          // The conversion must match the arithmetic that made the doubles: heightedResult() for
          // exact, scipyCast() for likeScipy.
          converted[i] = arithmetic == zorvane::HeightArithmetic::exact
                             ? zorvane::detail::heightedResult<T>(unconverted[i])
                             : zorvane::detail::scipyCast<T>(unconverted[i]);
        }
        ASSERT_TRUE(sameValues(converted, steps))
            << c.describe() << (dilation ? " dilation" : " erosion");
      }
    }
  }
}

// The reference is the library's own result in a separate buffer, so this shows only that aliasing
// changes nothing. The top-hats and Laplace make it a real question: they need the original pixels
// again after the steps have been computed.
TYPED_TEST(GreyCompound, InPlaceGivesTheResultOfASeparateOutput) {
  using T = TypeParam;
  std::mt19937_64 random(13);
  const Sizes sizes{9, 7, 3};
  const std::vector<std::uint8_t> bytes{1, 1, 0, 1, 0, 1};  // 3 x 2, asymmetric and even
  const NeighborhoodDescription mask(bytes.data(), 2, Sizes{3, 2}.data(), CenterMiddleHigh);
  // Four heights for the four set bytes of the mask; the two zero bytes have none.
  const std::vector<double> heights{1, -2, 3, 0};
  const std::vector<T> in = randomImage<T>(random, product(sizes));
  for (const Op op : allOps) {
    for (const bool flat : {true, false}) {
      const Border border{BorderMode::reflect, 0};
      std::vector<T> separate(in.size());
      // Starts as a copy of the input, since the same buffer is handed over as both input and
      // output below.
      std::vector<T> inPlace(in);
      if (flat) {
        runCompound<T>(op, ImageView<const T>(in.data(), sizes),
                       ImageView<T>(separate.data(), sizes), mask, border, 2);
        runCompound<T>(op, ImageView<const T>(inPlace.data(), sizes),
                       ImageView<T>(inPlace.data(), sizes), mask, border, 2);
      } else {
        runCompound<T>(op, ImageView<const T>(in.data(), sizes),
                       ImageView<T>(separate.data(), sizes), mask, border, 2, heights);
        runCompound<T>(op, ImageView<const T>(inPlace.data(), sizes),
                       ImageView<T>(inPlace.data(), sizes), mask, border, 2, heights);
      }
      EXPECT_TRUE(sameValues(inPlace, separate)) << nameOf(op) << (flat ? " flat" : " non-flat");
    }
  }
}

// scipy.ndimage 1.10 on this 2-D image (numpy shape (3, 4), so library
// sizes {4, 3}) and footprint [[1, 1], [0, 1]] (even-sized, asymmetric):
// grey_opening, white_tophat with mode='constant', cval=200 (uint8: the
// subtraction wraps), and grey_closing with structure [[1, 2], [0, -1]].
TEST(Compound, MatchesScipyOnAnEvenAsymmetricFootprint) {
  const std::vector<std::uint8_t> in{10, 50, 20, 90, 60, 5, 70, 30, 40, 80, 0, 100};
  const Sizes sizes{4, 3};
  // numpy's footprint [[1, 1], [0, 1]] is, dimension 0 first, {1, 1, 0, 1}.
  const std::vector<std::uint8_t> bytes{1, 1, 0, 1};
  // On an even size this center is the upper of the two middle positions, index 1 of 2, so erosion
  // reads the pixel itself, the one above it, and the one above and to the left.
  const NeighborhoodDescription mask(bytes.data(), 2, Sizes{2, 2}.data(), CenterMiddleHigh);
  std::vector<std::uint8_t> out(in.size());
  const ImageView<const std::uint8_t> image(in.data(), sizes);
  const ImageView<std::uint8_t> result(out.data(), sizes);
  zorvane::greyOpening<std::uint8_t>(image, result, mask, Border{BorderMode::reflect, 0});
  // Element 1, holding 50: erosion gives it min(10, 50, 50) = 10, but the dilation then reads the
  // eroded value 20 diagonally below to the right, so the opening is 20.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 20, 20, 20, 40, 5, 30, 30, 40, 5, 30, 30}));
  zorvane::whiteTopHat<std::uint8_t>(image, result, mask, zorvane::constantBorder(200));
  // Element 3, holding 90 in the last column: the dilation reads the border value 200 to its
  // right, so the opening is 200, and 90 - 200 = -110 wraps to 146.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 146, 20, 0, 40, 86, 96, 136, 56, 156}));
  // numpy's structure [[1, 2], [0, -1]]: heights of the members in the
  // library's order (dimension 0 first): 1, 2, -1.
  zorvane::greyClosing<std::uint8_t>(image, result, mask, std::vector<double>{1, 2, -1},
                                     Border{BorderMode::nearest, 0});
  // Element 0: dilation gives max(5 + 1, 60 + 2, 10 - 1) = 62. In the erosion, nearest sends all
  // three reads to that same element, giving min(62 - 1, 62 - 2, 62 + 1) = 60.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{60, 61, 70, 71, 60, 61, 70, 71, 79, 80, 81, 100}));
}

template <typename T>
class BinaryCompound : public ::testing::Test {};
using BinaryTypes = ::testing::Types<bool, std::uint8_t>;
TYPED_TEST_SUITE(BinaryCompound, BinaryTypes, ::testing::internal::DefaultNameGenerator);

// The binary definition: each step the grey one on 0 and 1, nonzero read
// as 1 (a step without neighbors in bounds gives the identity, 0 or 255),
// the differences exclusive or.
std::vector<std::uint8_t> bruteBinary(Op op, const std::vector<std::uint8_t>& in,
                                      const Sizes& sizes, const NeighborhoodDescription& mask,
                                      const Border& border) {
  const auto step = [&](const std::vector<std::uint8_t>& image, bool dilation) {
    std::vector<std::uint8_t> out =
        bruteMorphology(image, sizes, offsetsOf(mask), {}, dilation, border);
    // Brings an identity of 255 back to 1 before the next step or the comparison; otherwise 255
    // and 1, both set, would count as different.
    for (auto& value : out) value = value != 0;
    return out;
  };
  std::vector<std::uint8_t> first, second;
  switch (op) {
    case Op::opening:
      return step(step(in, false), true);
    case Op::closing:
      return step(step(in, true), false);
    case Op::whiteTopHat:
      first = in;
      second = step(step(in, false), true);
      break;
    case Op::blackTopHat:
      first = step(step(in, true), false);
      second = in;
      break;
    // Gradient. Laplace would land here too, which is why the test's list of binary operations
    // leaves it out.
    default:
      first = step(in, true);
      second = step(in, false);
      break;
  }
  // On values of 0 and 1, unequal is exclusive or. It also marks pixels that are set only in the
  // second image, which a subtraction stopping at 0 would drop.
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = first[i] != second[i];
  return first;
}

TYPED_TEST(BinaryCompound, EqualsTheDefinitionForEveryModeAndThreadCount) {
  using T = TypeParam;
  std::mt19937_64 random(14);
  const std::vector<Case> cases = compoundCases(5);
  const Op binaryOps[] = {Op::opening, Op::closing, Op::whiteTopHat, Op::blackTopHat, Op::gradient};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const auto mask = c.description();
    const auto count = static_cast<std::size_t>(product(c.imageSizes));
    // A plain array, because std::vector<bool> packs its bits and offers no pointer to bool for an
    // ImageView. The elements start uninitialized; the loop below fills them all.
    std::unique_ptr<T[]> in(new T[count]);
    std::vector<std::uint8_t> zeroOne(count);
    for (std::size_t i = 0; i < count; ++i) {
      // uint8 images hold other nonzero values, which count as set.
      const auto byte = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : 1 + random() % 3);
      // For uint8 the values 1 to 3 are kept, so the library has to read 2 and 3 as set, while the
      // brute force gets the same image reduced to 0 and 1.
      in[i] = static_cast<T>(std::is_same_v<T, bool> ? byte != 0 : byte);
      zeroOne[i] = byte != 0;
    }
    for (const BorderMode mode : modes) {
      const Border border{mode, double(k % 2)};
      for (const Op op : binaryOps) {
        const std::vector<std::uint8_t> expected =
            bruteBinary(op, zeroOne, c.imageSizes, mask, border);
        for (const unsigned threads : threadCounts) {
          std::unique_ptr<T[]> out(new T[count]);
          const ImageView<const T> image(in.get(), c.imageSizes);
          const ImageView<T> result(out.get(), c.imageSizes);
          switch (op) {
            case Op::opening:
              zorvane::binaryOpening<T>(image, result, mask, border, threads);
              break;
            case Op::closing:
              zorvane::binaryClosing<T>(image, result, mask, border, threads);
              break;
            case Op::whiteTopHat:
              zorvane::binaryWhiteTopHat<T>(image, result, mask, border, threads);
              break;
            case Op::blackTopHat:
              zorvane::binaryBlackTopHat<T>(image, result, mask, border, threads);
              break;
            default:
              zorvane::binaryGradient<T>(image, result, mask, border, threads);
              break;
          }
          // Copying to uint8 lets sameValues() serve both types. For uint8 images it also demands
          // a result of exactly 1 for set pixels, not just nonzero.
          const std::vector<std::uint8_t> got(out.get(), out.get() + count);
          ASSERT_TRUE(sameValues(got, expected))
              << nameOf(op) << ", " << c.describe() << ", mode " << static_cast<int>(mode)
              << ", threads " << threads;
        }
      }
    }
  }
}

// Every call breaks one argument, and expectInvalidArgument() requires the message to start with
// that argument's name, so an error raised for another reason fails the test.
TEST(Compound, RejectsBadArgumentsBeforeWritingAnything) {
  std::vector<float> pixels(20, 1.0f);
  const Sizes sizes{5, 4};
  const auto box = zorvane::box({3, 3}, CenterMiddleHigh);
  const ImageView<const float> in(pixels.data(), sizes);
  std::vector<float> out(20, -7.0f);
  // Counts the sentinel -7 that fills out; a single written element brings the count below 20.
  const auto untouched = [&] { return std::count(out.begin(), out.end(), -7.0f) == 20; };
  expectInvalidArgument(
      [&] {
        // Sizes {4, 5} hold the same 20 elements as {5, 4}, so comparing element counts alone
        // would not catch this.
        zorvane::greyOpening<float>(in, ImageView<float>(out.data(), {4, 5}), box);
      },
      "output");
  // A shifted view of the input overlaps it without being it.
  expectInvalidArgument(
      [&] {
        zorvane::whiteTopHat<float>(in, ImageView<float>(pixels.data() + 1, {5, 3}), box);
      },
      "output");
  expectInvalidArgument(
      [&] { zorvane::greyClosing<float>(in, ImageView<float>(out.data(), sizes), box, {}, 0); },
      "threads");
  expectInvalidArgument(
      [&] {
        // The 3 x 3 box has nine members, so eight heights are one too few.
        zorvane::morphologicalGradient<float>(in, ImageView<float>(out.data(), sizes), box,
                                              std::vector<double>(8, 0.0));
      },
      "heights");
  expectInvalidArgument(
      [&] {
        // The count is right here, nine for nine members, which leaves the NaN as the only reason
        // to reject.
        std::vector<double> heights(9, 0.0);
        heights[4] = std::nan("");
        zorvane::morphologicalLaplace<float>(in, ImageView<float>(out.data(), sizes), box, heights);
      },
      "heights");
  // A mask with more dimensions than the image is an error, whereas compoundCases() relies on one
  // with fewer being accepted.
  const auto cube = zorvane::box({3, 3, 3}, CenterMiddleHigh);
  expectInvalidArgument(
      [&] { zorvane::blackTopHat<float>(in, ImageView<float>(out.data(), sizes), cube); }, "mask");
  EXPECT_TRUE(untouched());
  // The input is checked as well, since the overlapping call above names this buffer as its
  // output.
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](float p) { return p == 1.0f; }));
}

// The watershed: scipy.ndimage.watershed_ift's results where scipy's and
// the sound rules agree, the labels its queue order gives on ties, and
// where the two differ.
struct WatershedCase {
  const char* what;
  Sizes sizes;  // dimension 0 first (numpy's last axis)
  std::vector<std::uint16_t> image;
  // Zero means unmarked; any other value, negative ones included, is a seed whose label spreads.
  std::vector<std::int16_t> markers;
  std::vector<std::int16_t> expected;
};

TEST(WatershedIft, FollowsScipysQueueOrder) {
  // Elements are listed with dimension 0 running fastest. In the 3 x 2 case, indices 2 and 3 are
  // the end of row 0 and the start of row 1: adjacent in memory but not in the image, so the
  // labels 1 and 2 must not cross there.
  const WatershedCase cases[] = {
      // scipy's test_watershed_ift03: two basins split by a ridge, a
      // negative background marker.
      {"two basins",
       {7, 7},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1,
        0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
        3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
       {-1, -1, -1, -1, -1, -1, -1, -1, -1, 2,  -1, 3,  -1, -1, -1, 2, 2,
        3,  3,  3,  -1, -1, 2,  2,  3,  3,  3,  -1, -1, 2,  2,  3,  3, 3,
        -1, -1, -1, 2,  -1, 3,  -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      // Flat image, ties everywhere: the positive seed later in linear
      // order is processed first and claims the middle; the negative
      // seed waits at the back of the queue.
      {"ties on a flat line", {5}, {4, 4, 4, 4, 4}, {1, 0, 2, 0, -3}, {1, 2, 2, 2, -3}},
      // A cost above 255 (scipy's test_watershed_ift08).
      {"costs above 255", {2, 2}, {256, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1}},
      // 65535 in the image: costs start at 65536, which 16 bits would wrap to 0.
      {"uint16 maximum", {3}, {0, 65535, 65535}, {5, 0, 0}, {5, 5, 5}},
      // Row ends: the last element of row 0 is no neighbor of the first of
      // row 1 (scipy, stepping by linear index, gives 1 2 2 2 2 2).
      {"no neighbor across row ends",
       {3, 2},
       {0, 9, 0, 0, 9, 9},
       {1, 0, 0, 2, 0, 0},
       {1, 1, 1, 2, 2, 1}},
      // The location at 1 moves from the queue of cost 2, where it is alone,
      // to that of cost 1; scipy leaves it linked in the old queue, loses
      // the last location from the new one and leaves it 0.
      {"a location leaves its old queue",
       {6},
       {1, 0, 0, 1, 2, 2},
       {1, 0, -1, 0, 0, 0},
       {1, -1, -1, -1, -1, -1}},
  };
  for (const WatershedCase& c : cases) {
    // 99 is not a label in any of the cases, so an element that was not written shows up in the
    // comparison.
    std::vector<std::int16_t> out(c.image.size(), 99);
    // The face mask joins a pixel to its four edge neighbors, without diagonals; the line mask
    // does the same in 1-D with the two adjacent elements.
    const std::vector<std::uint8_t> face{0, 1, 0, 1, 1, 1, 0, 1, 0};
    const std::vector<std::uint8_t> line{1, 1, 1};
    const auto mask =
        c.sizes.size() == 1
            ? NeighborhoodDescription(line.data(), 1, Sizes{3}.data(), CenterMiddleHigh)
            : NeighborhoodDescription(face.data(), 2, Sizes{3, 3}.data(), CenterMiddleHigh);
    // Images whose values all fit run as uint8 and the rest as uint16, so the table covers both
    // pixel types. The size test comes first because max_element() of an empty range returns its
    // end, which must not be dereferenced.
    if (c.image.size() > 0 && *std::max_element(c.image.begin(), c.image.end()) < 256) {
      const std::vector<std::uint8_t> narrow(c.image.begin(), c.image.end());
      zorvane::watershedIft(ImageView<const std::uint8_t>(narrow.data(), c.sizes),
                            ImageView<const std::int16_t>(c.markers.data(), c.sizes),
                            ImageView<std::int16_t>(out.data(), c.sizes), mask);
    } else {
      zorvane::watershedIft(ImageView<const std::uint16_t>(c.image.data(), c.sizes),
                            ImageView<const std::int16_t>(c.markers.data(), c.sizes),
                            ImageView<std::int16_t>(out.data(), c.sizes), mask);
    }
    // EXPECT rather than ASSERT, so one failing case does not keep the later ones from running.
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(WatershedIft, RejectsBadArguments) {
  const std::vector<std::uint8_t> image(6, 0);
  const std::vector<std::int32_t> markers(6, 0);
  std::vector<std::int32_t> out(6, 0);
  const auto mask = zorvane::box({3, 3}, CenterMiddleHigh);
  const ImageView<const std::uint8_t> in(image.data(), {3, 2});
  expectInvalidArgument(
      [&] {
        zorvane::watershedIft(in, ImageView<const std::int32_t>(markers.data(), {2, 3}),
                              ImageView<std::int32_t>(out.data(), {3, 2}), mask);
      },
      "markers");
  expectInvalidArgument(
      [&] {
        // Six elements in one dimension match the image in count but not in shape, and the shape
        // is what must agree.
        zorvane::watershedIft(in, ImageView<const std::int32_t>(markers.data(), {3, 2}),
                              ImageView<std::int32_t>(out.data(), {6}), mask);
      },
      "output");
  expectInvalidArgument(
      [&] {
        // Markers and output are the very same view. The grey operations accept such an exact
        // alias of their input, but the watershed must refuse it.
        zorvane::watershedIft(in, ImageView<const std::int32_t>(out.data(), {3, 2}),
                              ImageView<std::int32_t>(out.data(), {3, 2}), mask);
      },
      "output");
}

}  // namespace
