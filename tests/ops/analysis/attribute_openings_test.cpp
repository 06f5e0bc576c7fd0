// Area and diameter openings and closings against their definition: for
// every level, the components of the threshold set by flood fill, each
// measured, and the highest (lowest) level of a qualifying component kept.

#include <zorvane/attribute_openings.hpp>
#include <zorvane/masks.hpp>

#include <limits>

#include "../../support/component_model.hpp"
#include "reference.hpp"

namespace {

using namespace analysis_test;
using zorvane::ImageView;

const unsigned threadCounts[] = {1, 2, 7};

enum class Kind { areaOpening, areaClosing, diameterOpening, diameterClosing };

bool isOpening(Kind kind) { return kind == Kind::areaOpening || kind == Kind::diameterOpening; }
bool isArea(Kind kind) { return kind == Kind::areaOpening || kind == Kind::areaClosing; }

std::string nameOf(Kind kind) {
  const char* names[] = {"area opening", "area closing", "diameter opening", "diameter closing"};
  return names[static_cast<int>(kind)];
}

// The definition (tests/support, shared with the fuzz target) under the
// mask's symmetric closure.
template <typename T>
std::vector<T> byDefinition(const std::vector<T>& values, const Sizes& sizes, const Offsets& mask,
                            std::uint64_t threshold, Kind kind) {
  return support::attributeFilteredByDefinition(
      values, sizes, neighborLists(symmetricNeighbors(mask), sizes), threshold,
      isArea(kind) ? support::Attribute::area : support::Attribute::diameter, isOpening(kind));
}

template <typename T>
std::vector<T> run(Kind kind, const ImageView<const T>& input, const NeighborhoodDescription& mask,
                   std::uint64_t threshold, unsigned threads) {
  switch (kind) {
    case Kind::areaOpening:
      return zorvane::areaOpening(input, mask, threshold, threads);
    case Kind::areaClosing:
      return zorvane::areaClosing(input, mask, threshold, threads);
    case Kind::diameterOpening:
      return zorvane::diameterOpening(input, mask, threshold, threads);
    default:
      return zorvane::diameterClosing(input, mask, threshold, threads);
  }
}

// NaN compares unequal to itself: compare bit patterns of NaN positions.
template <typename T>
void expectSame(const std::vector<T>& actual, const std::vector<T>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (isNaN(expected[i])) {
      ASSERT_TRUE(isNaN(actual[i])) << "at " << i;
    } else {
      ASSERT_EQ(actual[i], expected[i]) << "at " << i;
    }
  }
}

template <typename T>
void expectMatchesDefinition(const Case& c, const std::vector<T>& values,
                             const std::vector<std::uint64_t>& thresholds) {
  const auto mask = c.description();
  const ImageView<const T> input(values.data(), c.imageSizes);
  for (Kind kind :
       {Kind::areaOpening, Kind::areaClosing, Kind::diameterOpening, Kind::diameterClosing}) {
    for (std::uint64_t threshold : thresholds) {
      const auto expected = byDefinition(values, c.imageSizes, offsetsOf(mask), threshold, kind);
      for (unsigned threads : threadCounts) {
        SCOPED_TRACE(c.describe() + ", " + nameOf(kind) + " " + std::to_string(threshold) +
                     ", threads " + std::to_string(threads));
        expectSame(run(kind, input, mask, threshold, threads), expected);
      }
    }
  }
}

const std::vector<std::uint64_t> thresholds = {0, 1, 2, 3, 5, 9, 40};

// Few levels: plateaus are common, reach the border and nest.
TEST(AttributeOpenings, MatchDefinitionOnRandomImagesWithPlateaus) {
  std::mt19937_64 random(31);
  for (const Case& c : randomCases(32, 10)) {
    const int levels = 2 + static_cast<int>(random() % 5);
    expectMatchesDefinition(c, randomValues<std::uint8_t>(random, product(c.imageSizes), levels),
                            thresholds);
  }
}

// Values spread over the whole range of the type: the keys of the counting
// sort (signed types' sign bit flipped) and of the comparison sort must
// order them as the values are ordered.
template <typename T>
std::vector<T> spreadValues(std::mt19937_64& random, std::uint64_t count) {
  std::vector<T> pool(1 + random() % 6);
  std::uniform_int_distribution<long long> any(
      static_cast<long long>(std::numeric_limits<T>::lowest()),
      static_cast<long long>(std::numeric_limits<T>::max()));
  for (auto& v : pool) v = static_cast<T>(any(random));
  pool.push_back(std::numeric_limits<T>::lowest());
  pool.push_back(std::numeric_limits<T>::max());
  std::vector<T> values(count);
  for (auto& v : values) v = pool[random() % pool.size()];
  return values;
}

TEST(AttributeOpenings, MatchDefinitionOverTheRangeOfIntegerTypes) {
  std::mt19937_64 random(33);
  for (const Case& c : randomCases(34, 4)) {
    const std::uint64_t count = product(c.imageSizes);
    expectMatchesDefinition(c, spreadValues<std::int8_t>(random, count), thresholds);
    expectMatchesDefinition(c, spreadValues<std::int16_t>(random, count), thresholds);
    expectMatchesDefinition(c, spreadValues<std::uint16_t>(random, count), thresholds);
    expectMatchesDefinition(c, spreadValues<std::int32_t>(random, count), thresholds);
  }
}

// NaN separates components and stays; infinities and both zeros are levels.
TEST(AttributeOpenings, MatchDefinitionWithNaNInFloatingImages) {
  std::mt19937_64 random(35);
  const float pool[] = {-std::numeric_limits<float>::infinity(), -1.5F, -0.0F, 0.0F, 2.25F,
                        std::numeric_limits<float>::infinity()};
  for (const Case& c : randomCases(36, 6)) {
    std::vector<float> values(product(c.imageSizes));
    for (auto& v : values)
      v = random() % 6 == 0 ? std::numeric_limits<float>::quiet_NaN() : pool[random() % 6];
    expectMatchesDefinition(c, values, thresholds);
    std::vector<double> wide(values.size());
    for (auto& v : wide)
      v = random() % 5 == 0 ? std::numeric_limits<double>::quiet_NaN()
                            : static_cast<double>(random() % 1000) / 7.0;
    expectMatchesDefinition(c, wide, thresholds);
  }
}

// bool takes the ImageView form (std::vector<bool> has no buffer).
TEST(AttributeOpenings, BinaryImagesRemoveSmallComponents) {
  std::mt19937_64 random(37);
  for (const Case& c : randomCases(38, 3)) {
    const auto bytes = randomValues<std::uint8_t>(random, product(c.imageSizes), 2);
    const auto mask = c.description();
    std::vector<std::uint8_t> expected =
        zorvane::areaOpening(ImageView<const std::uint8_t>(bytes.data(), c.imageSizes), mask, 3);
    std::unique_ptr<bool[]> in(new bool[bytes.size()]), out(new bool[bytes.size()]);
    for (std::size_t i = 0; i < bytes.size(); ++i) in[i] = bytes[i] != 0;
    zorvane::areaOpening(ImageView<const bool>(in.get(), c.imageSizes),
                         ImageView<bool>(out.get(), c.imageSizes), mask, 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(out[i], expected[i] != 0) << c.describe();
  }
}

// A large plateau with small peaks and pits, where the orders of the
// counting sort are long and the unions chain far.
TEST(AttributeOpenings, MatchDefinitionOnLongRowsAndLargePlateaus) {
  std::mt19937_64 random(39);
  const std::vector<Case> cases = {
      {{300, 4}, {3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}, CenterMiddleLow},
      {{40, 6, 5}, {3, 3, 3}, std::vector<std::uint8_t>(27, 1), CenterMiddleLow},
      {{50, 9}, {2, 2}, {1, 0, 0, 1}, CenterFirst},  // asymmetric: diagonal steps only
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> values(product(c.imageSizes), 1000);
    for (int i = 0; i < 60; ++i)
      values[random() % values.size()] = static_cast<std::uint16_t>(random() % 2000);
    expectMatchesDefinition(c, values, {2, 4, 7, 30, 1200});
  }
}

TEST(AttributeOpenings, RejectBadArgumentsBeforeWriting) {
  const std::vector<float> pixels(12, 1.0F);
  const ImageView<const float> input(pixels.data(), {4, 3});
  std::vector<float> out(12, 7.0F);
  const ImageView<float> output(out.data(), {4, 3});
  const auto face = zorvane::connectivity(2, 1);
  expectInvalidArgument(
      [&] {
        zorvane::areaOpening(input, ImageView<float>(out.data(), {3, 4}), face, 2);
      },
      "output");
  expectInvalidArgument(
      [&] {
        zorvane::diameterClosing(input, ImageView<float>(const_cast<float*>(pixels.data()), {4, 3}),
                                 face, 2);
      },
      "output");
  expectInvalidArgument([&] { zorvane::areaClosing(input, output, zorvane::box({0}), 2); }, "mask");
  expectInvalidArgument(
      [&] { zorvane::diameterOpening(input, output, zorvane::connectivity(3, 1), 2); }, "mask");
  expectInvalidArgument([&] { zorvane::areaOpening(input, output, face, 2, 0); }, "threads");
  EXPECT_EQ(out, std::vector<float>(12, 7.0F));
}

// An image of no element, and an image smaller than the area everywhere:
// no component qualifies, the level of the empty union.
TEST(AttributeOpenings, HandleEmptyImagesAndImagesBelowTheThreshold) {
  const ImageView<const std::int16_t> empty(nullptr, {0, 5});
  EXPECT_TRUE(zorvane::areaOpening(empty, zorvane::connectivity(2, 1), 3).empty());
  const std::vector<std::int16_t> pixels = {-4, 9, 3};
  const ImageView<const std::int16_t> input(pixels.data(), {3});
  const auto face = zorvane::connectivity(1, 1);
  EXPECT_EQ(zorvane::areaClosing(input, face, 4), std::vector<std::int16_t>(3, 32767));
  EXPECT_EQ(zorvane::diameterOpening(input, face, 4), std::vector<std::int16_t>(3, -32768));
  EXPECT_EQ(zorvane::areaOpening(input, face, 3), std::vector<std::int16_t>(3, -4));
}

}  // namespace
