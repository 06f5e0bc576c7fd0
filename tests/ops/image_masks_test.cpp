// Image views and the mask builders: contracts, neighbor tables and the
// arguments they reject.

#include <zorvane/image.hpp>
#include <zorvane/masks.hpp>

#include <cmath>
#include <limits>

#include "brute_force.hpp"

namespace {

using namespace ops_test;

TEST(ImageView, CountsElementsAndConvertsToReadOnly) {
  std::vector<float> pixels(24);
  zorvane::ImageView<float> image(pixels.data(), {2, 3, 4});
  EXPECT_EQ(image.elementCount(), 24U);
  EXPECT_EQ(image.numDims(), 3U);
  const zorvane::ImageView<const float> readOnly = image;
  EXPECT_EQ(readOnly.data(), pixels.data());
  EXPECT_EQ(readOnly.sizes(), (Sizes{2, 3, 4}));
  // An empty size list is a product of no factors, so the view has no dimension but still one
  // element, and it needs a buffer. A single 0 among the sizes, by contrast, makes the count 0.
  EXPECT_EQ(zorvane::ImageView<float>(pixels.data(), {}).elementCount(), 1U);
  // No element: no buffer needed.
  EXPECT_EQ(zorvane::ImageView<float>(nullptr, {5, 0}).elementCount(), 0U);
}

TEST(ImageView, RejectsOverflowingSizesAndMissingData) {
  std::uint8_t pixel = 0;
  expectInvalidArgument(
      [&] {
        // The product is 2^64, which wraps to 0 in 64 bits. Without an overflow check this view
        // would pass for an empty image.
        zorvane::ImageView<std::uint8_t>(&pixel, {1ULL << 32, 1ULL << 32});
      },
      "sizes");
  expectInvalidArgument(
      [&] {
        // The last size makes the true count 0, but 2^63 * 4 overflows before the 0 is reached.
        // Sizes like these are rejected even though no element would exist.
        zorvane::ImageView<std::uint8_t>(&pixel, {1ULL << 63, 4, 0});
      },
      "sizes");
  expectInvalidArgument([] { zorvane::ImageView<std::uint8_t>(nullptr, {3}); }, "data");
}

struct MaskCase {
  const char* name;
  NeighborhoodDescription description;
  // Dimension 0 varies fastest, so the list is compared with its order and not as a set.
  Offsets expected;  // in the description's order
};

TEST(Masks, GiveTheirNeighborsInMaskOrder) {
  const MaskCase cases[] = {
      {"box 2 x 3, middle low",
       zorvane::box({2, 3}),
       {{0, -1}, {1, -1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"box 2, middle high", zorvane::box({2}, CenterMiddleHigh), {{-1}, {0}}},
      {"face connectivity in 2-D",
       zorvane::connectivity(2, 1),
       {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}},
      {"rank 0 is the center", zorvane::connectivity(3, 0), {{0, 0, 0}}},
      {"disk of radius 1.5",
       zorvane::ball(2, 1.5),
       {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
      {"ball of radius 0", zorvane::ball(3, 0.0), {{0, 0, 0}}},
      {"bytes, center last",
       zorvane::fromBytes({1, 0, 1, 1}, {2, 2}, CenterLast),
       {{-1, -1}, {-1, 0}, {0, 0}}},
      {"closure of an asymmetric mask",
       zorvane::symmetricClosure(zorvane::fromBytes({0, 1, 0, 0, 0, 1}, {3, 2}, CenterFirst)),
       // (1, 0) and (2, 1) with their reflections, in a 5 x 3 box.
       {{-2, -1}, {-1, 0}, {1, 0}, {2, 1}}},
      {"no dimension", zorvane::connectivity(0, 1), {}},
      {"empty box", zorvane::box({3, 0}), {}},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(offsetsOf(c.description), c.expected) << c.name;
  }
}

// The counts of generate_binary_structure(numDims, rank) and of the 5 x 5 disk.
TEST(Masks, MatchTheUsualStructureCounts) {
  // The expected count is the sum over k <= rank of C(numDims, k) * 2^k, as k coordinates may be
  // -1 or 1. For {3, 2} that is 1 + 6 + 12 = 19. The last entry has a rank above numDims, which
  // gives the full 3^3 = 27.
  const struct {
    std::uint64_t numDims, rank, count;
  } structures[] = {{1, 1, 3},  {2, 1, 5}, {2, 2, 9},  {3, 1, 7},  {3, 2, 19},
                    {3, 3, 27}, {4, 1, 9}, {4, 2, 33}, {4, 4, 81}, {3, 9, 27}};
  for (const auto& s : structures) {
    EXPECT_EQ(zorvane::connectivity(s.numDims, s.rank).getNumNeighbors(), s.count)
        << s.numDims << "-D, rank " << s.rank;
  }
  // The radius is inclusive: (2, 1) has squared length 5 and belongs to the disk, which is the 5 x
  // 5 square less its four corners. Without the eight offsets of that length only 13 would remain.
  EXPECT_EQ(zorvane::ball(2, std::sqrt(5.0)).getNumNeighbors(), 21U);
  EXPECT_EQ(zorvane::ball(3, 1.0).getNumNeighbors(), 7U);
}

TEST(Masks, RejectBadArguments) {
  expectInvalidArgument([] { zorvane::fromBytes({1, 1, 1}, {2, 2}); }, "bytes");
  // Here the wrapped product 0 would equal the number of bytes, so a length check alone would
  // accept the call. The sizes have to be checked first.
  expectInvalidArgument([] { zorvane::fromBytes({}, {1ULL << 32, 1ULL << 32}); }, "sizes");
  expectInvalidArgument([] { zorvane::box({1ULL << 32, 1ULL << 32}); }, "sizes");
  expectInvalidArgument([] { zorvane::ball(2, -0.5); }, "radius");
  // NaN compares false with every number, so a test for radius < 0 does not catch it.
  expectInvalidArgument([] { zorvane::ball(2, std::nan("")); }, "radius");
  expectInvalidArgument([] { zorvane::ball(2, std::numeric_limits<double>::infinity()); },
                        "radius");
  // 3^41 is the first power of 3 above 2^64, so the full neighborhood of 41 dimensions can no
  // longer be counted in 64 bits.
  expectInvalidArgument([] { zorvane::connectivity(41, 1); }, "numDims");
}

}  // namespace
