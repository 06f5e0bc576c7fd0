// Border modes: the line extension of every mode, the walk over the border
// locations against the brute-force reads, and shifted masks.

#include <zorvane/borders.hpp>
#include <zorvane/detail/border_segments.hpp>
#include <zorvane/masks.hpp>

#include <map>

#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::BorderMode;

constexpr BorderMode kModes[] = {BorderMode::ignore,  BorderMode::constant, BorderMode::nearest,
                                 BorderMode::reflect, BorderMode::mirror,   BorderMode::wrap};

// The extensions of a b c d as the mode table of the header shows them.
TEST(Borders, ExtendLinesAsDocumented) {
  struct Row {
    BorderMode mode;
    std::vector<std::int64_t> leftOfZero;  // positions -1, -2, ... -6
    std::vector<std::int64_t> fromFour;    // positions 4, 5, ... 9
  };
  const Row rows[] = {
      {BorderMode::constant, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}},
      {BorderMode::nearest, {0, 0, 0, 0, 0, 0}, {3, 3, 3, 3, 3, 3}},
      {BorderMode::reflect, {0, 1, 2, 3, 3, 2}, {3, 2, 1, 0, 0, 1}},
      {BorderMode::mirror, {1, 2, 3, 2, 1, 0}, {2, 1, 0, 1, 2, 3}},
      {BorderMode::wrap, {3, 2, 1, 0, 3, 2}, {0, 1, 2, 3, 0, 1}},
  };
  for (const Row& row : rows) {
    for (std::int64_t k = 0; k < 6; ++k) {
      EXPECT_EQ(zorvane::detail::sourceAlongLine(-1 - k, 4, row.mode), row.leftOfZero[k]);
      EXPECT_EQ(zorvane::detail::sourceAlongLine(4 + k, 4, row.mode), row.fromFour[k]);
    }
  }
}

// Every mode on lines of 1 to 6 elements, far beyond both ends, against the
// step-by-step extension.
TEST(Borders, ExtendShortLinesRepeatedly) {
  for (const BorderMode mode : kModes) {
    for (std::int64_t n = 1; n <= 6; ++n) {
      for (std::int64_t p = -25; p < n + 25; ++p) {
        EXPECT_EQ(zorvane::detail::sourceAlongLine(p, static_cast<std::uint64_t>(n), mode),
                  extendedSource(p, n, mode))
            << "mode " << static_cast<int>(mode) << " n " << n << " p " << p;
      }
    }
  }
}

// Runs the walker over [begin, end) and records, per location, the linear
// index each neighbor reads (-1 for the border value or nothing).
std::map<std::uint64_t, std::vector<std::int64_t>> walkedReads(
    const zorvane::detail::Geometry& geometry, BorderMode mode, std::uint64_t begin,
    std::uint64_t end) {
  std::map<std::uint64_t, std::vector<std::int64_t>> reads;
  zorvane::detail::BorderWalker walker(geometry, mode);
  walker.walk(begin, end,
              [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                  const std::size_t* members, std::size_t count, std::size_t outside) {
                EXPECT_EQ(count + outside, geometry.numNeighbors);
                for (std::uint64_t x = start; x < start + length; ++x) {
                  EXPECT_EQ(reads.count(x), 0U) << "location " << x << " visited twice";
                  std::vector<std::int64_t> read(geometry.numNeighbors, -1);
                  for (std::size_t i = 0; i < count; ++i) {
                    if (i > 0) {
                      EXPECT_LT(members[i - 1], members[i]);
                    }
                    read[members[i]] = static_cast<std::int64_t>(x) + offsets[i];
                  }
                  reads[x] = read;
                }
              });
  return reads;
}

// The walk visits exactly the locations with a neighbor outside, each with
// the reads of the brute-force extension, on random masks (larger than the
// image too) in 1 to 4 dimensions, also when it starts and ends inside rows.
TEST(Borders, WalkerVisitsTheBorderWithTheModesReads) {
  std::mt19937_64 random(20261226);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t imageDims = 1 + static_cast<std::size_t>(trial % 4);
    const Case c = randomCase(random, imageDims, 1 + random() % imageDims);
    const NeighborhoodDescription mask = c.description();
    const zorvane::detail::Geometry geometry(mask, c.imageSizes);
    const Offsets offsets = offsetsOf(mask);
    const std::uint64_t count = product(c.imageSizes);
    const std::uint64_t begin = random() % (count + 1);
    const std::uint64_t end = begin + random() % (count - begin + 1);
    for (const BorderMode mode : kModes) {
      const auto reads = walkedReads(geometry, mode, begin, end);
      for (std::uint64_t x = begin; x < end; ++x) {
        const bool border = inboundsIndices(offsets, c.imageSizes, x).size() < offsets.size();
        ASSERT_EQ(reads.count(x), border ? 1U : 0U)
            << c.describe() << " location " << x << " mode " << static_cast<int>(mode);
        if (border) {
          EXPECT_EQ(reads.at(x), extendedIndices(offsets, c.imageSizes, x, mode))
              << c.describe() << " location " << x << " mode " << static_cast<int>(mode);
        }
      }
      EXPECT_TRUE(reads.empty() || (reads.begin()->first >= begin && reads.rbegin()->first < end));
    }
  }
}

TEST(Borders, ShiftedMasksKeepTheirOrder) {
  const NeighborhoodDescription mask = zorvane::fromBytes({1, 0, 1, 1, 1, 0}, {3, 2});
  const NeighborhoodDescription moved = zorvane::shifted(mask, {2, -1});
  Offsets expected = offsetsOf(mask);
  for (auto& o : expected) {
    o[0] += 2;
    o[1] -= 1;
  }
  EXPECT_EQ(offsetsOf(moved), expected);
  EXPECT_EQ(offsetsOf(zorvane::shifted(mask, {0, 0})), offsetsOf(mask));
  expectInvalidArgument([&] { zorvane::shifted(mask, {1}); }, "by");
}

}  // namespace
