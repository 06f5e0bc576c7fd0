// Dilation and erosion against the brute-force definition for every pixel
// type, dimension count 1 to 4, random masks and thread counts, and under
// every border mode; the convention and the border value's conversion pinned
// by values from scipy.ndimage; and the argument checks.

#include <zorvane/masks.hpp>
#include <zorvane/morphology.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "../support/ops_instances_morphology.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::ImageView;

const unsigned threadCounts[] = {1, 2, 3, 7};

std::vector<Case> randomCases(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<Case> cases;
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 12; ++i) {
      // Masks of the image's dimension count or fewer.
      const std::size_t maskDims = imageDims - static_cast<std::size_t>(i % 4 == 3 ? 1 : 0);
      cases.push_back(randomCase(random, imageDims, std::max<std::size_t>(1, maskDims)));
    }
    // Products of a row pattern and a pattern of rows (boxes among them),
    // which take the separable path when the image has more than one row.
    for (int i = 0; i < 6; ++i) {
      Case c = randomCase(random, imageDims, imageDims);
      const std::uint64_t rowLength = c.maskSizes[0];
      for (std::uint64_t position = 0; position < c.maskBytes.size(); ++position) {
        const std::uint64_t x = position % rowLength;
        const std::uint64_t row = position / rowLength;
        c.maskBytes[position] = i % 3 == 0
                                    ? 1
                                    : static_cast<std::uint8_t>(
                                          ((x * 7 + 3 * static_cast<std::uint64_t>(i)) % 5 != 1) &&
                                          (row * 5 + static_cast<std::uint64_t>(i)) % 3 != 1);
      }
      c.maskBytes[0] = 1;  // never empty; breaks the product at times
      cases.push_back(c);
    }
  }
  return cases;
}

// Values over the whole range of T; floating images with infinities now
// and then and a share of NaN (none, some, most or nearly all), so that
// neighborhoods of NaN only, of NaN and infinities, and without NaN occur.
template <typename T>
std::vector<T> randomPixels(std::mt19937_64& random, std::uint64_t count) {
  std::vector<T> pixels(count);
  const std::uint64_t nanShare[] = {0, 10, 60, 95};  // percent
  [[maybe_unused]] const std::uint64_t nanPercent = nanShare[random() % 4];
  for (T& pixel : pixels) {
    if constexpr (std::is_floating_point_v<T>) {
      const auto pick = random() % 16;
      pixel = pick == 0   ? std::numeric_limits<T>::infinity()
              : pick == 1 ? -std::numeric_limits<T>::infinity()
                          : static_cast<T>(std::normal_distribution<double>(0, 1e6)(random));
      if (random() % 100 < nanPercent) pixel = std::numeric_limits<T>::quiet_NaN();
    } else {
      pixel = static_cast<T>(random());
    }
  }
  return pixels;
}

template <typename T>
T lowest() {
  return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                              : std::numeric_limits<T>::lowest();
}
template <typename T>
T highest() {
  return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                              : std::numeric_limits<T>::max();
}

template <typename T>
class GreyMorphology : public ::testing::Test {};
using PixelTypes =
    ::testing::Types<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                     std::uint32_t, std::int64_t, std::uint64_t, float, double>;
TYPED_TEST_SUITE(GreyMorphology, PixelTypes, ::testing::internal::DefaultNameGenerator);

TYPED_TEST(GreyMorphology, EqualsTheDefinitionForEveryMaskAndThreadCount) {
  using T = TypeParam;
  std::mt19937_64 random(99);
  auto larger = [](T a, T b) { return a < b ? b : a; };
  auto smaller = [](T a, T b) { return b < a ? b : a; };
  for (const Case& c : randomCases(sizeof(T) * 1000 + std::is_signed_v<T>)) {
    const auto mask = c.description();
    const auto in = randomPixels<T>(random, product(c.imageSizes));
    const auto dilated =
        extremum(in, c.imageSizes, reflected(offsetsOf(mask)), lowest<T>(), larger);
    const auto eroded = extremum(in, c.imageSizes, offsetsOf(mask), highest<T>(), smaller);
    const ImageView<const T> input(in.data(), c.imageSizes);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
      ASSERT_TRUE(sameValues(zorvane::greyDilation(input, mask, threads), dilated));
      std::vector<T> out(in.size());
      zorvane::greyErosion(input, ImageView<T>(out.data(), c.imageSizes), mask, threads);
      ASSERT_TRUE(sameValues(out, eroded));
    }
  }
}

template <typename T>
class BinaryMorphology : public ::testing::Test {};
using BinaryTypes = ::testing::Types<bool, std::uint8_t>;
TYPED_TEST_SUITE(BinaryMorphology, BinaryTypes, ::testing::internal::DefaultNameGenerator);

TYPED_TEST(BinaryMorphology, SetsWhereSomeOrEveryInboundsNeighborIsSet) {
  using T = TypeParam;
  std::mt19937_64 random(5);
  auto any = [](T a, T b) { return static_cast<T>(a != 0 || b != 0); };
  auto every = [](T a, T b) { return static_cast<T>(a != 0 && b != 0); };
  for (const Case& c : randomCases(std::is_same_v<T, bool> ? 11 : 12)) {
    const auto mask = c.description();
    const std::uint64_t count = product(c.imageSizes);
    // std::vector<bool> has no buffer: the views look at plain arrays.
    std::vector<T> in(count);
    const std::unique_ptr<T[]> inArray(new T[count]);
    const std::unique_ptr<T[]> outArray(new T[count]);
    // Mostly set, so that erosion keeps some; uint8 images hold values other
    // than 1 too.
    for (std::uint64_t i = 0; i < count; ++i) {
      in[i] = inArray[i] = static_cast<T>(random() % 5 == 0 ? 0 : 1 + random() % 3);
    }
    const auto dilated = extremum(in, c.imageSizes, reflected(offsetsOf(mask)), T{0}, any);
    const auto eroded = extremum(in, c.imageSizes, offsetsOf(mask), T{1}, every);
    const ImageView<const T> input(inArray.get(), c.imageSizes);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
      ASSERT_EQ(zorvane::binaryDilation(input, mask, threads), dilated);
      zorvane::binaryErosion(input, ImageView<T>(outArray.get(), c.imageSizes), mask, threads);
      ASSERT_EQ(std::vector<T>(outArray.get(), outArray.get() + count), eroded);
    }
  }
}

constexpr zorvane::BorderMode kModes[] = {
    zorvane::BorderMode::ignore,  zorvane::BorderMode::constant, zorvane::BorderMode::nearest,
    zorvane::BorderMode::reflect, zorvane::BorderMode::mirror,   zorvane::BorderMode::wrap};

// out[x] = combine over the neighbors' reads under the mode (the value for
// those reading the border value under constant, none under ignore) that
// are not NaN, from identity; NaN where every read is NaN, identity where
// none is made.
template <typename T, typename Combine>
std::vector<T> extremumUnder(const std::vector<T>& in, const Sizes& sizes, const Offsets& offsets,
                             zorvane::BorderMode mode, T value, T identity, Combine combine) {
  std::vector<T> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    std::vector<T> reads;
    for (const std::int64_t index : extendedIndices(offsets, sizes, x, mode)) {
      if (index >= 0) {
        reads.push_back(in[static_cast<std::size_t>(index)]);
      } else if (mode == zorvane::BorderMode::constant) {
        reads.push_back(value);
      }
    }
    T result = identity;
    bool anyValue = false;
    for (const T read : reads) {
      if (isNaN(read)) continue;
      result = combine(result, read);
      anyValue = true;
    }
    out[x] = anyValue || reads.empty() ? result : reads.front();
  }
  return out;
}

// Border values of T that T holds exactly, NaN and infinities among them
// for floating types; extremes that compete with the image's values.
template <typename T>
std::vector<double> exactBorderValues() {
  std::vector<double> values{0, 17, static_cast<double>(std::numeric_limits<T>::max()),
                             static_cast<double>(std::numeric_limits<T>::lowest())};
  if constexpr (std::is_floating_point_v<T>) {
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    values.push_back(std::numeric_limits<double>::infinity());
    values.push_back(-2.5);
  }
  return values;
}

template <typename T>
class GreyMorphologyUnderModes : public ::testing::Test {};
using ModePixelTypes = ::testing::Types<std::uint8_t, std::int16_t, float, double>;
TYPED_TEST_SUITE(GreyMorphologyUnderModes, ModePixelTypes,
                 ::testing::internal::DefaultNameGenerator);

// Every mode on random masks (even-sized, asymmetric, without center,
// larger than the image) in 1 to 4 dimensions, every path, both forms.
TYPED_TEST(GreyMorphologyUnderModes, EqualsTheDefinitionForEveryModeAndThreadCount) {
  using T = TypeParam;
  std::mt19937_64 random(31);
  const std::vector<double> values = exactBorderValues<T>();
  auto larger = [](T a, T b) { return a < b ? b : a; };
  auto smaller = [](T a, T b) { return b < a ? b : a; };
  for (const Case& c : randomCases(sizeof(T) * 77 + 5)) {
    const auto mask = c.description();
    const auto in = randomPixels<T>(random, product(c.imageSizes));
    const ImageView<const T> input(in.data(), c.imageSizes);
    for (const zorvane::BorderMode mode : kModes) {
      const double value = values[random() % values.size()];
      const zorvane::Border border{mode, value};
      const auto dilated = extremumUnder(in, c.imageSizes, reflected(offsetsOf(mask)), mode,
                                         static_cast<T>(value), lowest<T>(), larger);
      const auto eroded = extremumUnder(in, c.imageSizes, offsetsOf(mask), mode,
                                        static_cast<T>(value), highest<T>(), smaller);
      for (unsigned threads : {1U, 2U, 7U}) {
        SCOPED_TRACE(c.describe() + ", mode " + std::to_string(static_cast<int>(mode)) +
                     ", value " + std::to_string(value) + ", threads " + std::to_string(threads));
        ASSERT_TRUE(sameValues(zorvane::greyDilation(input, mask, border, threads), dilated));
        std::vector<T> out(in.size());
        zorvane::greyErosion(input, ImageView<T>(out.data(), c.imageSizes), mask, border, threads);
        ASSERT_TRUE(sameValues(out, eroded));
      }
    }
  }
}

template <typename T>
class BinaryMorphologyUnderModes : public ::testing::Test {};
TYPED_TEST_SUITE(BinaryMorphologyUnderModes, BinaryTypes,
                 ::testing::internal::DefaultNameGenerator);

// Binary: every neighbor counts, a nonzero border value is set.
TYPED_TEST(BinaryMorphologyUnderModes, SetsWhereSomeOrEveryNeighborReadsSet) {
  using T = TypeParam;
  std::mt19937_64 random(8);
  auto any = [](T a, T b) { return static_cast<T>(a != 0 || b != 0); };
  auto every = [](T a, T b) { return static_cast<T>(a != 0 && b != 0); };
  for (const Case& c : randomCases(std::is_same_v<T, bool> ? 21 : 22)) {
    const auto mask = c.description();
    const std::uint64_t count = product(c.imageSizes);
    std::vector<T> in(count);
    const std::unique_ptr<T[]> inArray(new T[count]);
    const std::unique_ptr<T[]> outArray(new T[count]);
    for (std::uint64_t i = 0; i < count; ++i) {
      in[i] = inArray[i] = static_cast<T>(random() % 4 == 0 ? 0 : 1 + random() % 3);
    }
    const ImageView<const T> input(inArray.get(), c.imageSizes);
    for (const zorvane::BorderMode mode : kModes) {
      const double value = static_cast<double>(random() % 3);  // 2 is set as well
      const zorvane::Border border{mode, value};
      const T set = static_cast<T>(value != 0);
      const auto dilated =
          extremumUnder(in, c.imageSizes, reflected(offsetsOf(mask)), mode, set, T{0}, any);
      const auto eroded = extremumUnder(in, c.imageSizes, offsetsOf(mask), mode, set, T{1}, every);
      for (unsigned threads : {1U, 2U, 7U}) {
        SCOPED_TRACE(c.describe() + ", mode " + std::to_string(static_cast<int>(mode)) +
                     ", value " + std::to_string(value) + ", threads " + std::to_string(threads));
        ASSERT_EQ(zorvane::binaryDilation(input, mask, border, threads), dilated);
        zorvane::binaryErosion(input, ImageView<T>(outArray.get(), c.imageSizes), mask, border,
                               threads);
        ASSERT_EQ(std::vector<T>(outArray.get(), outArray.get() + count), eroded);
      }
    }
  }
}

// The border value as scipy.ndimage.maximum_filter and minimum_filter with
// a footprint compare it (values printed by scipy 1.10 on x86-64), and the
// morphology comparing it so.
TEST(Morphology, ComparesTheBorderValueAsScipyConvertsIt) {
  using zorvane::detail::borderValueAs;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int asUint8, asInt16;
    std::int64_t asInt32, asUint32, asInt64;
    bool asBool;
  } rows[] = {
      {-1, 255, -1, -1, 4294967295, -1, true},
      {300, 44, 300, 300, 300, 300, true},
      {2.5, 2, 2, 2, 2, 2, true},
      {-2.5, 254, -2, -2, 4294967294, -2, true},
      {0.5, 0, 0, 0, 0, 0, false},
      {70000, 112, 4464, 70000, 70000, 70000, true},
      {5e9, 0, 0, INT32_MIN, 705032704, 5000000000, false},
      {-5e9, 0, 0, INT32_MIN, 3589934592, -5000000000, false},
      {1e20, 0, 0, INT32_MIN, 0, INT64_MIN, false},
      {nan, 0, 0, INT32_MIN, 0, INT64_MIN, false},
      {inf, 0, 0, INT32_MIN, 0, INT64_MIN, false},
      {-inf, 0, 0, INT32_MIN, 0, INT64_MIN, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(borderValueAs<std::uint8_t>(row.value), row.asUint8);
    EXPECT_EQ(borderValueAs<std::int16_t>(row.value), row.asInt16);
    EXPECT_EQ(borderValueAs<std::int32_t>(row.value), row.asInt32);
    EXPECT_EQ(borderValueAs<std::uint32_t>(row.value), row.asUint32);
    EXPECT_EQ(borderValueAs<std::int64_t>(row.value), row.asInt64);
    EXPECT_EQ(borderValueAs<bool>(row.value), row.asBool);
  }
  EXPECT_EQ(borderValueAs<std::uint64_t>(1.5e19), 15000000000000000000U);
  EXPECT_EQ(borderValueAs<std::uint64_t>(nan), std::uint64_t{1} << 63);
  EXPECT_TRUE(std::isnan(borderValueAs<float>(nan)));
  EXPECT_EQ(borderValueAs<float>(1e300), std::numeric_limits<float>::infinity());
  // 3 x 3 footprint 1 0 1 / 0 1 1 / 1 1 0 (rows of numpy) on 4 x 4 of 100:
  // corner [0, 0] under constant 300 is 100 dilated and 44 eroded.
  const auto footprint = zorvane::fromBytes({1, 0, 1, 0, 1, 1, 1, 1, 0}, {3, 3}, CenterMiddleHigh);
  const std::vector<std::uint8_t> hundreds(16, 100);
  const ImageView<const std::uint8_t> image(hundreds.data(), {4, 4});
  EXPECT_EQ(zorvane::greyDilation(image, footprint, zorvane::constantBorder(300))[0], 100);
  EXPECT_EQ(zorvane::greyErosion(image, footprint, zorvane::constantBorder(300))[0], 44);
  EXPECT_EQ(zorvane::greyDilation(image, footprint, zorvane::constantBorder(-1))[0], 255);
}

// Values from scipy.ndimage.grey_dilation and grey_erosion (footprint=,
// default origin, mode='constant', cval 0 and 255) on even-sized,
// asymmetric footprints; zorvane's dimension 0 is numpy's axis 0 and the
// arrays are listed in column-major order.
TEST(Morphology, MatchesScipyWithCenterMiddleHigh) {
  const struct {
    const char* name;
    Sizes imageSizes, maskSizes;
    std::vector<std::uint8_t> mask, in, dilated, eroded;
  } cases[] = {
      {"1-D, footprint 1 0 1 1",
       {9},
       {4},
       {1, 0, 1, 1},
       {81, 8, 17, 23, 18, 80, 86, 58, 3},
       {81, 81, 18, 80, 86, 80, 86, 86, 58},
       {8, 8, 17, 8, 17, 23, 18, 3, 3}},
      {"2-D 5 x 4, footprint 2 x 3",
       {5, 4},
       {2, 3},
       {1, 0, 0, 1, 0, 1},
       {9, 47, 73, 39, 43, 33, 26, 3, 88, 66, 43, 15, 11, 51, 58, 62, 69, 45, 42, 17},
       {26, 47, 88, 66, 43, 33, 47, 73, 88, 66, 69, 45, 42, 88, 66, 62, 69, 45, 51, 58},
       {9, 26, 3, 39, 43, 33, 9, 3, 51, 39, 43, 15, 11, 3, 17, 62, 43, 15, 11, 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mask = zorvane::fromBytes(c.mask, c.maskSizes, CenterMiddleHigh);
    const ImageView<const std::uint8_t> input(c.in.data(), c.imageSizes);
    EXPECT_EQ(zorvane::greyDilation(input, mask), c.dilated);
    EXPECT_EQ(zorvane::greyErosion(input, mask), c.eroded);
  }
}

TEST(Morphology, GivesTheIdentityWhereNoNeighborIsInBounds) {
  // Offsets +2 and +3 only: the last two locations have no neighbor.
  const auto mask = zorvane::fromBytes({0, 0, 1, 1}, {4}, CenterFirst);
  const std::vector<float> in{1, 2, 3, 4, 5};
  const ImageView<const float> input(in.data(), {5});
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(zorvane::greyErosion(input, mask), (std::vector<float>{3, 4, 5, inf, inf}));
  // Dilation reflects the mask: offsets -2 and -3.
  EXPECT_EQ(zorvane::greyDilation(input, mask), (std::vector<float>{-inf, -inf, 1, 2, 3}));

  // Rows +1 and +2 of a 3 x 3 box, by rows: the last image row has none in
  // bounds, the one before it one.
  const auto rowsBelow = zorvane::fromBytes({0, 0, 0, 1, 1, 1, 1, 1, 1}, {3, 3}, CenterFirst);
  const std::vector<std::int16_t> image{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const auto top = std::numeric_limits<std::int16_t>::max();
  EXPECT_EQ(zorvane::greyErosion(ImageView<const std::int16_t>(image.data(), {4, 3}), rowsBelow),
            (std::vector<std::int16_t>{5, 6, 7, 8, 9, 10, 11, 12, top, top, top, top}));
}

// NaN is missing data: the extremum of the other in-bounds neighbors, NaN
// only where every in-bounds neighbor is NaN, the identity where none is in
// bounds; on every path (single locations, runs, row classes) and for every
// thread count and image size.
TEST(Morphology, IgnoresNaNNeighborsUnlessEveryNeighborIsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    Sizes imageSizes;
    std::vector<double> in;
    NeighborhoodDescription mask;
    std::vector<double> dilated, eroded;
  } cases[] = {
      {"center only", {3}, {nan, 1, 2}, zorvane::box({1}), {nan, 1, 2}, {nan, 1, 2}},
      {"3-box", {4}, {nan, 1, nan, -inf}, zorvane::box({3}), {1, 1, 1, -inf}, {1, 1, -inf, -inf}},
      {"NaN only", {3}, {nan, nan, 2}, zorvane::box({3}), {nan, 2, 2}, {nan, 2, 2}},
      {"offset +2 only",
       {3},
       {nan, 1, nan},
       zorvane::fromBytes({0, 0, 1}, {3}, CenterFirst),
       {-inf, -inf, nan},
       {nan, inf, inf}},
      {"3 x 3 box, NaN rows",
       {4, 3},
       {nan, nan, nan, nan, nan, nan, nan, 5, 1, 2, 3, 4},
       zorvane::box({3, 3}),
       {nan, nan, 5, 5, 2, 3, 5, 5, 2, 3, 5, 5},
       {nan, nan, 5, 5, 1, 1, 2, 3, 1, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const ImageView<const double> input(c.in.data(), c.imageSizes);
      EXPECT_TRUE(sameValues(zorvane::greyDilation(input, c.mask, threads), c.dilated));
      EXPECT_TRUE(sameValues(zorvane::greyErosion(input, c.mask, threads), c.eroded));
    }
  }
  // A center-only mask returns the input, NaN included, whatever the size.
  for (const Sizes& sizes : {Sizes{16}, Sizes{100}, Sizes{4, 4}, Sizes{5, 5}, Sizes{8, 8}}) {
    std::vector<float> in(static_cast<std::size_t>(product(sizes)), 0.0f);
    in[0] = std::numeric_limits<float>::quiet_NaN();
    const ImageView<const float> input(in.data(), sizes);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(std::to_string(in.size()) + " elements, threads " + std::to_string(threads));
      EXPECT_TRUE(sameValues(zorvane::greyDilation(input, zorvane::box({1}), threads), in));
      EXPECT_TRUE(sameValues(zorvane::greyErosion(input, zorvane::box({1}), threads), in));
    }
  }
}

// Every caller mistake is refused before the output is touched.
TEST(Morphology, RejectsBadArgumentsBeforeWritingAnything) {
  using Operation = std::function<void(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,
                                       const NeighborhoodDescription&, unsigned)>;
  const std::pair<const char*, Operation> operations[] = {
      {"greyDilation",
       [](auto in, auto out, auto& m, unsigned t) { zorvane::greyDilation(in, out, m, t); }},
      {"greyErosion",
       [](auto in, auto out, auto& m, unsigned t) { zorvane::greyErosion(in, out, m, t); }},
      {"binaryDilation",
       [](auto in, auto out, auto& m, unsigned t) { zorvane::binaryDilation(in, out, m, t); }},
      {"binaryErosion",
       [](auto in, auto out, auto& m, unsigned t) { zorvane::binaryErosion(in, out, m, t); }},
  };
  std::vector<std::uint8_t> in(24, 1);
  std::vector<std::uint8_t> buffer(48, 7);
  const ImageView<const std::uint8_t> input(in.data(), {4, 6});
  const ImageView<std::uint8_t> output(buffer.data(), {4, 6});
  const struct {
    const char* argument;
    ImageView<const std::uint8_t> input;
    ImageView<std::uint8_t> output;
    NeighborhoodDescription mask;
    unsigned threads;
  } cases[] = {
      {"output", input, ImageView<std::uint8_t>(buffer.data(), {6, 4}), zorvane::box({3, 3}), 1},
      {"output", input, ImageView<std::uint8_t>(buffer.data(), {4, 6, 2}), zorvane::box({3}), 1},
      {"output", ImageView<const std::uint8_t>(buffer.data() + 20, {4, 6}), output,
       zorvane::box({3}), 1},
      {"mask", input, output, zorvane::box({3, 3, 3}), 1},
      {"mask", input, output, zorvane::fromBytes({0, 0, 0}, {3}), 1},
      {"threads", input, output, zorvane::box({3, 3}), 0},
  };
  for (const auto& entry : operations) {
    const Operation& operation = entry.second;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(entry.first) + ", " + c.argument);
      expectInvalidArgument([&] { operation(c.input, c.output, c.mask, c.threads); }, c.argument);
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(48, 7));
    }
  }
  expectInvalidArgument([&] { zorvane::greyDilation(input, zorvane::box({3}), 0); }, "threads");
  expectInvalidArgument([&] { zorvane::binaryErosion(input, zorvane::box({0})); }, "mask");
}

}  // namespace
