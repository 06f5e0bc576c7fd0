/*
 * Checks the index arithmetic of NeighborhoodUtils: conversion between subscripts and linear
 * indices, the offsets of neighbors, and the split of neighbors into leading, trailing and center.
 * The first dimension varies fastest, so a stride is the product of the sizes before it, starting
 * at 1. Expected values are written out by hand, except in the round trip, where
 * incrementSubscripts walks the array beside the conversions. Several cases fix the results of
 * 64-bit wraparound, and each test builds its own arrays.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "zorvane/NeighborhoodUtils.hpp"

namespace nu = NeighborhoodUtils;
using Offsets = std::vector<std::int64_t>;
using Unsigned = std::vector<std::uint64_t>;

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

TEST(NeighborhoodUtils, NoDimensionsWritesNothingAndGivesNeutralResults) {
  // 42 is a sentinel: with no dimensions the calls may not write, so both subscript arrays must
  // still hold it afterwards.
  std::uint64_t subscripts[1] = {42};
  std::int64_t signedSubscripts[1] = {42};
  // A nonzero offset exposes a stray read: counting the 7 would turn the center into a leading
  // neighbor and make the sums nonzero.
  std::int64_t offsets[1] = {7};
  std::uint64_t sizes[1] = {3};
  const std::uint64_t zero = 0;
  const std::uint64_t index = 5;

  nu::incrementSubscripts(subscripts, sizes, 0);
  nu::ind_to_sub(index, zero, sizes, subscripts);
  nu::ind_to_sub(index, zero, sizes, signedSubscripts);
  nu::ind_to_sub(index, zero, Unsigned{3}, subscripts);
  nu::ind_to_sub(index, zero, Unsigned{3}, signedSubscripts);
  EXPECT_EQ(subscripts[0], 42u);
  EXPECT_EQ(signedSubscripts[0], 42);

  EXPECT_EQ(nu::sub_to_ind(subscripts, sizes, zero), 0u);
  EXPECT_EQ(nu::sub_to_ind_signed(offsets, sizes, zero), 0);
  EXPECT_EQ(nu::sub_to_relative_ind(offsets, zero), 0);
  EXPECT_EQ(nu::subscriptOffsetsToLinearOffset(offsets, sizes, 0), 0);
  EXPECT_TRUE(nu::is_neighborhood_center(offsets, 0));
  EXPECT_FALSE(nu::is_leading_neighbor(offsets, 0));
  EXPECT_FALSE(nu::is_trailing_neighbor(offsets, 0));
}

TEST(NeighborhoodUtils, IncrementSubscriptsCountsLikeAnOdometer) {
  const std::uint64_t sizes[2] = {3, 2};
  // One entry per element of the 3 x 2 array. From {2, 0} the first subscript reaches its size,
  // returns to 0 and carries, giving {0, 1}; the last element, {2, 1}, wraps to the start.
  const Unsigned expected[] = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 0}};
  Unsigned subscripts = {0, 0};
  for (const auto& next : expected) {
    nu::incrementSubscripts(subscripts.data(), sizes, 2);
    EXPECT_EQ(subscripts, next);
  }
}

TEST(NeighborhoodUtils, IncrementSubscriptsCarriesASubscriptAlreadyOutOfRange) {
  const std::uint64_t sizes[2] = {3, 2};
  // 5 becomes 6, past the size of 3, so it resets to 0 and carries one, not two. A carry that
  // tested only for equality with the size would give {6, 0}.
  Unsigned subscripts = {5, 0};
  nu::incrementSubscripts(subscripts.data(), sizes, 2);
  EXPECT_EQ(subscripts, (Unsigned{0, 1}));
}

TEST(NeighborhoodUtils, IndToSubAllOverloadsAgree) {
  // Sizes 3 x 4, strides (1, 3); index 12 lies past the end and lands in the
  // last dimension.
  const std::uint64_t strides[2] = {1, 3};
  const std::uint64_t two = 2;
  // With strides (1, 3), 7 is 2 * 3 + 1 and gives {1, 2}. No size bounds the last subscript, so 12
  // gives {0, 4}. kAll is a multiple of 3, hence its 0 in the first place.
  struct Case {
    std::uint64_t index;
    Unsigned subscripts;
  };
  // index, subscripts
  const Case cases[] = {
      {0, {0, 0}}, {7, {1, 2}}, {11, {2, 3}}, {12, {0, 4}}, {kAll, {0, kAll / 3}}};
  for (const Case& c : cases) {
    Unsigned viaPointer(2), viaVector(2);
    Offsets signedViaPointer(2), signedViaVector(2);
    nu::ind_to_sub(c.index, two, strides, viaPointer.data());
    nu::ind_to_sub(c.index, two, Unsigned{1, 3}, viaVector.data());
    nu::ind_to_sub(c.index, two, strides, signedViaPointer.data());
    nu::ind_to_sub(c.index, two, Unsigned{1, 3}, signedViaVector.data());
    EXPECT_EQ(viaPointer, c.subscripts) << c.index;
    EXPECT_EQ(viaVector, c.subscripts) << c.index;
    for (std::size_t d = 0; d < 2; ++d) {
      // The cast loses nothing: even kAll / 3 is below 2^63 and fits the signed type.
      EXPECT_EQ(static_cast<std::uint64_t>(signedViaPointer[d]), c.subscripts[d]) << c.index;
      EXPECT_EQ(static_cast<std::uint64_t>(signedViaVector[d]), c.subscripts[d]) << c.index;
    }
  }
}

TEST(NeighborhoodUtils, IndToSubAndSubToIndRoundTripOverA3DArray) {
  const std::uint64_t sizes[3] = {4, 3, 5};
  const std::uint64_t strides[3] = {1, 4, 12};
  const std::uint64_t three = 3;
  // Advances in step with index, so it supplies the expected subscripts without any division: at
  // index 17 it holds {1, 1, 1}, as 1 + 4 + 12 = 17.
  Unsigned walked = {0, 0, 0};
  for (std::uint64_t index = 0; index < 60; ++index) {
    Unsigned subscripts(3);
    nu::ind_to_sub(index, three, strides, subscripts.data());
    EXPECT_EQ(subscripts, walked) << index;
    EXPECT_EQ(nu::sub_to_ind(subscripts.data(), strides, three), index);
    nu::incrementSubscripts(walked.data(), sizes, 3);
  }
}

TEST(NeighborhoodUtils, SubToIndSumsAndWraps) {
  const std::uint64_t strides[2] = {1, 3};
  const std::uint64_t two = 2;
  const std::uint64_t subscripts[2] = {1, 2};
  EXPECT_EQ(nu::sub_to_ind(subscripts, strides, two), 7u);

  const std::uint64_t huge[2] = {kAll, 1};
  EXPECT_EQ(nu::sub_to_ind(huge, strides, two), 2u);  // 2^64 - 1 + 3 wraps

  const std::int64_t offsets[2] = {-1, 1};
  EXPECT_EQ(nu::sub_to_ind_signed(offsets, strides, two), 2);
  // kMax + 1 wraps to kMin, so adding the stride of 3 ends at kMin + 2.
  const std::int64_t extreme[2] = {kMax, 1};
  EXPECT_EQ(nu::sub_to_ind_signed(extreme, strides, two), kMin + 2);
}

TEST(NeighborhoodUtils, RelativeIndexAndClassifiersFollowTheHighestNonzeroOffset) {
  struct Case {
    Offsets offsets;
    // For {0, 0, -2}, m is 2 and the base 5, so the result is -2 * 25 = -50. For {kMin, 0}, m is 0
    // and the base 1, which leaves kMin itself.
    std::int64_t relative;
    // Exactly one of the three is true in each row.
    bool leading, trailing, center;
  };
  // The relative index counts in base 2m + 1, m the largest magnitude among
  // the offsets; leading and trailing follow the sign of the highest nonzero
  // offset.
  // clang-format off
  const Case cases[] = {
      // offsets     relative index  leading trailing center
      {{1, -1},      -2,             false,  true,    false},
      {{-1, 1},      2,              true,   false,   false},
      {{5, 0, 0},    5,              true,   false,   false},
      {{0, 0, -2},   -50,            false,  true,    false},
      {{0, 0},       0,              false,  false,   true},
      {{-1, -1},     -4,             false,  true,    false},
      {{1, 1},       4,              true,   false,   false},
      {{3, -2, 1},   3 - 14 + 49,    true,   false,   false},
      // |INT64_MIN| wraps to itself and never counts as the largest
      // magnitude: here m = 1, base 3.
      {{kMin, 1},    kMin + 3,       false,  true,    false},
      {{kMin, 0},    kMin,           false,  true,    false},
  };
  // clang-format on
  for (const Case& c : cases) {
    Offsets offsets = c.offsets;
    const std::uint64_t n = offsets.size();
    EXPECT_EQ(nu::sub_to_relative_ind(offsets.data(), n), c.relative);
    EXPECT_EQ(nu::is_leading_neighbor(offsets.data(), n), c.leading);
    EXPECT_EQ(nu::is_trailing_neighbor(offsets.data(), n), c.trailing);
    EXPECT_EQ(nu::is_neighborhood_center(offsets.data(), n), c.center);
  }
}

TEST(NeighborhoodUtils, ClassifiersReadOnlyTheFirstNOffsets) {
  // The 5 lies beyond the first two offsets, so it must not count until n is 3.
  Offsets offsets = {0, 0, 5};
  EXPECT_TRUE(nu::is_neighborhood_center(offsets.data(), 2));
  EXPECT_FALSE(nu::is_leading_neighbor(offsets.data(), 2));
  EXPECT_TRUE(nu::is_leading_neighbor(offsets.data(), 3));
}

TEST(NeighborhoodUtils, SubscriptOffsetsToLinearOffsetWeighsByCumulativeSizesAndWraps) {
  struct Case {
    Offsets offsets;
    // Each offset is weighed by the product of the sizes before it: {1, -1, 1} in {4, 5, 6} gives
    // 1 - 4 + 20 = 17. The last size enters no weight, so even 0 is harmless there.
    Unsigned sizes;
    // Taken modulo 2^64: a size of kAll acts as -1, so the third weight, kAll * 2, acts as -2, and
    // -1 - 2 gives -3.
    std::int64_t linear;
  };
  // offsets, sizes, linear offset
  const Case cases[] = {
      {{-1, 1}, {10, 20}, 9},
      {{1, -1, 1}, {4, 5, 6}, 17},
      {{1, -1, 1}, {4, 5, 0}, 17},  // the last size never matters
      {{-1, -1}, {5, 4}, -6},
      {{0, 0, 2}, {1u << 31, 1u << 31, 7}, kMin},  // 2 * 2^62 wraps to -2^63
      {{-1, 0, 1}, {kAll, 2, 3}, -3},              // -1 + 2 * (2^64 - 1)
  };
  for (const Case& c : cases) {
    Offsets offsets = c.offsets;
    Unsigned sizes = c.sizes;
    EXPECT_EQ(nu::subscriptOffsetsToLinearOffset(offsets.data(), sizes.data(), offsets.size()),
              c.linear);
  }
}

}  // namespace
