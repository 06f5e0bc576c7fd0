// Differential test: thousands of random neighborhoods, edits and images, each
// run through the library and the brute-force model (support/model.hpp).
//
// Case k is generated from its own seed, so a failure names the case and the
// text needed to replay it alone: ZORVANE_MODEL_CASE=k runs only that case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "differential.hpp"
#include "model.hpp"
#include "random.hpp"
#include "sizes.hpp"

namespace {

using support::Random;

constexpr std::uint64_t kSeed = 0x7a6f7276616e6531ULL;
constexpr std::uint64_t kCases = 6000;

// Sizes with 0 and 1 well represented; the largest shrinks until the element
// count fits.
std::vector<std::uint64_t> randomSizes(Random& random, std::size_t dims, std::uint64_t largest,
                                       std::uint64_t limit) {
  std::vector<std::uint64_t> sizes(dims);
  for (auto& s : sizes) {
    const std::uint64_t roll = random.below(100);
    s = roll < 4 ? 0 : roll < 25 ? 1 : 2 + random.below(largest - 1);
  }
  support::shrinkLargestUntil(sizes, limit);
  return sizes;
}

differential::Case randomCase(std::uint64_t index) {
  Random random(kSeed ^ (index * 0x2545f4914f6cdd1dULL));
  differential::Case c;

  c.maskSize = randomSizes(random, 1 + random.below(5), 5, 90);
  const std::uint64_t density = random.below(101);
  c.mask.resize(support::elementCount(c.maskSize));
  for (auto& byte : c.mask) {
    if (!random.chance(density)) continue;
    const std::uint8_t members[] = {1, 1, 1, 2, 255};
    byte = members[random.below(5)];
  }

  const std::int32_t unusual[] = {4,
                                  -1,
                                  7,
                                  1000,
                                  std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()};
  c.center =
      random.chance(85) ? static_cast<std::int32_t>(random.below(4)) : unusual[random.below(6)];

  const std::uint64_t edits = random.below(4);
  for (std::uint64_t e = 0; e < edits; ++e) c.edits.push_back(model::Edit(random.below(4)));

  c.imageSize = randomSizes(random, random.below(6), 8, 160);

  const std::uint64_t patterns = 1 + random.below(5);
  for (std::uint64_t i = 0; i < patterns; ++i)
    c.steps.push_back(static_cast<std::uint8_t>(1 + random.below(4)));
  c.copyAt = random.next();
  return c;
}

TEST(ModelOfNeighborhoods, AgreesWithTheWorkedExamples) {
  // The model itself, against results fixed by hand, so that a difference
  // below points at the library and not at the model.
  const model::Neighborhood box =
      model::fromMask(std::vector<std::uint8_t>(9, 1), {3, 3}, CenterMiddleLow);
  const std::vector<model::Offsets> boxOffsets = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0},
                                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
  EXPECT_EQ(box.neighbors, boxOffsets);
  EXPECT_EQ(model::trailing(box), (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(model::leading(box), (std::vector<std::uint64_t>{5, 6, 7, 8}));

  const model::Placement placement = model::place(box, {5, 4});
  EXPECT_EQ(model::linearOffsets(placement),
            (std::vector<std::int64_t>{-6, -5, -4, -1, 0, 1, 4, 5, 6}));
  EXPECT_EQ(model::inBounds(placement, 0).indices, (std::vector<std::uint64_t>{0, 1, 5, 6}));
  EXPECT_EQ(model::inBounds(placement, 0).numbers, (std::vector<std::uint64_t>{4, 5, 7, 8}));
  EXPECT_EQ(model::inBounds(placement, 19).indices, (std::vector<std::uint64_t>{13, 14, 18, 19}));

  const std::vector<std::uint8_t> line(4, 1);
  const std::vector<std::pair<std::int32_t, std::int64_t>> firstOffset = {
      {CenterMiddleLow, -1}, {CenterMiddleHigh, -2}, {CenterFirst, 0}, {CenterLast, -3}, {7, 0}};
  for (const auto& [rule, first] : firstOffset)
    EXPECT_EQ(model::fromMask(line, {4}, rule).neighbors.front(), (model::Offsets{first}))
        << "center rule " << rule;

  // One image dimension under a two-dimensional neighborhood: the image is
  // padded with a size of 1.
  const model::Placement padded = model::place(box, {3});
  EXPECT_EQ(padded.size, (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ(model::inBounds(padded, 1).numbers, (std::vector<std::uint64_t>{3, 4, 5}));
}

TEST(ModelOfNeighborhoods, LibraryAgreesOnRandomCases) {
  std::uint64_t first = 0;
  std::uint64_t last = kCases;
  if (const char* only = std::getenv("ZORVANE_MODEL_CASE")) {
    first = std::strtoull(only, nullptr, 10);
    last = first + 1;
  }
  for (std::uint64_t index = first; index < last; ++index) {
    const differential::Case c = randomCase(index);
    const std::string difference = differential::compare(c);
    if (!difference.empty()) {
      FAIL() << "case " << index << " (replay with ZORVANE_MODEL_CASE=" << index
             << "): " << differential::describe(c) << "\n"
             << difference;
    }
  }
  RecordProperty("cases", std::to_string(last - first));
}

}  // namespace
