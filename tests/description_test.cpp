/*
 * Checks how a NeighborhoodDescription is built from a mask, copied, moved, filtered, reflected
 * and measured. Most tests build a small description, apply one operation and pass the result to
 * expectOffsets, which compares the whole list in order together with both counts. The 3x3 box is
 * the common starting point, and kBox is its expected list. Order matters throughout, because the
 * finders return positions in that list. Dimension 0 varies fastest in masks and lists alike.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

namespace {

using support::box3x3;
using support::fromMask;

using Offsets = std::vector<std::vector<std::int64_t>>;
using Indices = std::vector<std::uint64_t>;

// Fixes the enum's width and sign; the out-of-range values 7 and -1 used below both fit in this
// type.
static_assert(std::is_same<std::underlying_type<CenterType>::type, std::int32_t>::value);
// A std::vector that grows moves its elements instead of copying them when their move constructor
// cannot throw.
static_assert(std::is_nothrow_move_constructible<NeighborhoodDescription>::value);
static_assert(std::is_nothrow_move_assignable<NeighborhoodDescription>::value);
static_assert(!std::is_default_constructible<NeighborhoodDescription>::value);

// Entry i is {i % 3 - 1, i / 3 - 1}: entry 5 gives {2 - 1, 1 - 1} = {1, 0}, and the center is
// entry 4.
const Offsets kBox = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// The number of dimensions is passed separately because an empty list of offsets cannot show it.
void expectOffsets(const NeighborhoodDescription& description, const Offsets& expected,
                   std::uint64_t dims) {
  EXPECT_EQ(description.getNeighborhoodSubscriptOffsets(), expected);
  EXPECT_EQ(description.getNumNeighbors(), expected.size());
  EXPECT_EQ(description.getNumDims(), dims);
}

// An offset is the element's subscript minus the center's. For size 4, middle low puts the center
// at 1 (offsets -1 to 2) and middle high at 2 (offsets -2 to 1); for size 3 both give 1. In the
// 2x1x2 case the last element {1, 0, 1} is the center, so element 0 becomes {-1, 0, -1}. Zero mask
// bytes leave no entry, and the rest keep their order.
TEST(DescriptionFromMask, OffsetsFollowMaskOrderFromTheCenterTheRulePlaces) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint64_t> size;
    CenterType center;
    Offsets offsets;
  };
  const std::vector<std::uint8_t> nine(9, 1), six(6, 1), line(4, 1), none(9, 0);
  const std::vector<std::uint8_t> cross = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  // Values that name no placement rule are expected to act like CenterFirst, with offsets starting
  // at 0.
  const auto outOfRange = static_cast<CenterType>(7);
  const auto negative = static_cast<CenterType>(-1);
  // clang-format off
  const Case cases[] = {
      // name                     mask            mask size  center
      //   offsets, in mask order
      {"3x3 box",                 nine,           {3, 3},    CenterMiddleLow,
       kBox},
      {"3x3 cross",               cross,          {3, 3},    CenterMiddleLow,
       {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}},
      {"2x3 middle high",         six,            {2, 3},    CenterMiddleHigh,
       {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}, {-1, 1}, {0, 1}}},
      {"1-D middle low",          line,           {4},       CenterMiddleLow,
       {{-1}, {0}, {1}, {2}}},
      {"1-D middle high",         line,           {4},       CenterMiddleHigh,
       {{-2}, {-1}, {0}, {1}}},
      {"1-D first",               line,           {4},       CenterFirst,
       {{0}, {1}, {2}, {3}}},
      {"1-D last",                line,           {4},       CenterLast,
       {{-3}, {-2}, {-1}, {0}}},
      {"1-D out of range",        line,           {4},       outOfRange,
       {{0}, {1}, {2}, {3}}},
      {"1-D negative value",      line,           {4},       negative,
       {{0}, {1}, {2}, {3}}},
      {"odd size, both middles",  {1, 0, 1},      {3},       CenterMiddleHigh,
       {{-1}, {1}}},
      {"any nonzero byte",        {2, 0, 255, 1}, {4},       CenterFirst,
       {{0}, {2}, {3}}},
      {"all zeros",               none,           {3, 3},    CenterMiddleLow,
       {}},
      {"2x1x2 last",              {1, 1, 0, 1},   {2, 1, 2}, CenterLast,
       {{-1, 0, -1}, {0, 0, -1}, {0, 0, 0}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dimensions come from the mask size, so the all-zero mask still has two.
    expectOffsets(fromMask(c.mask, c.size, c.center), c.offsets, c.size.size());
  }
}

TEST(DescriptionFromMask, ZeroSizeReadsNoMaskByte) {
  const std::uint64_t size[2] = {3, 0};
  // The sizes multiply to 0 elements, so the null mask must not be dereferenced; both dimensions
  // still count.
  const NeighborhoodDescription empty(nullptr, 2, size, CenterMiddleLow);
  expectOffsets(empty, {}, 2);
}

TEST(DescriptionFromMask, ZeroDimensionsGivesAnEmptyDescriptionAndReadsNothing) {
  // With no dimensions the size pointer may be null as well.
  const NeighborhoodDescription empty(nullptr, 0, nullptr, CenterMiddleLow);
  expectOffsets(empty, {}, 0);
}

TEST(DescriptionCopies, AreDeepAndIndependent) {
  NeighborhoodDescription source = box3x3();
  NeighborhoodDescription copy(source);
  // Changing the copy shows whether storage is shared: the source must keep 9 entries while the
  // copy drops to 8.
  copy.removeNeighborAtOrigin();
  expectOffsets(source, kBox, 2);
  EXPECT_EQ(copy.getNumNeighbors(), 8u);

  // Starts as a 1-D description with one neighbor, so the assignment has to replace both the list
  // and the dimension count.
  NeighborhoodDescription assigned = fromMask({1}, {1}, CenterFirst);
  assigned = source;
  // Reflecting the source would turn the first entry of a shared list from {-1, -1} into {1, 1}.
  source.reflect();
  expectOffsets(assigned, kBox, 2);
}

TEST(DescriptionCopies, SelfAssignmentChangesNothing) {
  NeighborhoodDescription description = box3x3();
  NeighborhoodDescription& alias = description;
  description = alias;
  expectOffsets(description, kBox, 2);
  // Self-move must keep the list, a stronger promise than std::vector gives for its own move
  // assignment.
  description = std::move(alias);
  expectOffsets(description, kBox, 2);
}

TEST(DescriptionMoves, TakeTheListAndLeaveAnEmptySource) {
  NeighborhoodDescription source = box3x3();
  NeighborhoodDescription moved(std::move(source));
  expectOffsets(moved, kBox, 2);
  // Reading the source after the move is deliberate: its list is required to be empty, not merely
  // valid.
  EXPECT_EQ(source.getNumNeighbors(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.getNeighborhoodSubscriptOffsets().empty());

  // The target already holds a 1-D list, which the move assignment must replace along with its
  // dimension count.
  NeighborhoodDescription target = fromMask({1, 1}, {2}, CenterFirst);
  target = std::move(moved);
  expectOffsets(target, kBox, 2);
  EXPECT_EQ(moved.getNumNeighbors(), 0u);  // NOLINT(bugprone-use-after-move)

  source = target;  // a moved-from description can be assigned to
  expectOffsets(source, kBox, 2);
}

TEST(DescriptionSelection, FindersSplitTheBoxAtItsCenterAndChangeNothing) {
  NeighborhoodDescription box = box3x3();
  // The highest dimension with a nonzero offset decides the side: {1, -1} at position 2 is
  // trailing although its first offset is positive. Position 4, the origin, belongs to neither
  // side.
  EXPECT_EQ(box.findTrailingNeighbors(), (Indices{0, 1, 2, 3}));
  EXPECT_EQ(box.findLeadingNeighbors(), (Indices{5, 6, 7, 8}));
  expectOffsets(box, kBox, 2);  // finders change nothing
}

TEST(DescriptionSelection, RemoversKeepTheOrderOfTheRest) {
  struct Case {
    const char* name;
    // A pointer to member function lets one loop run the three removers.
    void (NeighborhoodDescription::*remove)();
    Offsets remaining;
  };
  // clang-format off
  const Case cases[] = {
      // name        remover
      //   offsets remaining
      {"leading",    &NeighborhoodDescription::removeLeadingNeighbors,
       {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}}},
      {"trailing",   &NeighborhoodDescription::removeTrailingNeighbors,
       {{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
      {"origin",     &NeighborhoodDescription::removeNeighborAtOrigin,
       {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removers change the description in place, so each case needs a new box.
    NeighborhoodDescription box = box3x3();
    (box.*c.remove)();
    expectOffsets(box, c.remaining, 2);
  }
}

TEST(DescriptionSelection, RemovingEverythingKeepsTheDimensions) {
  // The three removals take the list from 9 entries to 5, then 1, then 0.
  NeighborhoodDescription box = box3x3();
  box.removeLeadingNeighbors();
  box.removeTrailingNeighbors();
  box.removeNeighborAtOrigin();
  expectOffsets(box, {}, 2);
  EXPECT_TRUE(box.findLeadingNeighbors().empty());
  EXPECT_TRUE(box.findTrailingNeighbors().empty());
  // Reflecting and removing must also work on an empty list and leave it as it is.
  box.reflect();
  box.removeNeighborAtOrigin();
  expectOffsets(box, {}, 2);
  // With no offsets to compare, the extent is 0 in each dimension, and the result still has one
  // value per dimension.
  EXPECT_EQ(box.getMaxSubscriptOffsets(), (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(box.getMinSubscriptOffsets(), (std::vector<std::int64_t>{0, 0}));
}

TEST(DescriptionSelection, RemoveNeighborAtOriginRemovesOnlyTheZeroOffset) {
  // Center first: only mask element 0 is the origin.
  NeighborhoodDescription description = fromMask({1, 1, 0, 1}, {2, 2}, CenterFirst);
  // The entries are {0, 0}, {1, 0} and {1, 1}; {1, 0} stays because one zero component does not
  // make it the origin.
  description.removeNeighborAtOrigin();
  expectOffsets(description, {{1, 0}, {1, 1}}, 2);
}

TEST(DescriptionReflect, SwapsLeadingAndTrailingAndUndoesItself) {
  // Gives {0, 0}, {1, 0}, {0, 1} and {1, 1}, so positions 1 to 3 are leading and none is trailing.
  NeighborhoodDescription description = fromMask({1, 1, 0, 1, 1, 0}, {3, 2}, CenterFirst);
  const Offsets original = description.getNeighborhoodSubscriptOffsets();
  const Indices leading = description.findLeadingNeighbors();
  const Indices trailing = description.findTrailingNeighbors();

  // Signs flip while entries keep their positions, which is why the two index lists can be
  // compared directly after being exchanged.
  description.reflect();
  EXPECT_EQ(description.getNeighborhoodSubscriptOffsets(),
            (Offsets{{0, 0}, {-1, 0}, {0, -1}, {-1, -1}}));
  EXPECT_EQ(description.findLeadingNeighbors(), trailing);
  EXPECT_EQ(description.findTrailingNeighbors(), leading);

  description.reflect();
  expectOffsets(description, original, 2);
}

TEST(DescriptionExtent, MaxAndMinAreTakenPerDimension) {
  EXPECT_EQ(box3x3().getMaxSubscriptOffsets(), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(box3x3().getMinSubscriptOffsets(), (std::vector<std::int64_t>{-1, -1}));

  // With the center at 1 of 4 elements, the offsets run from -1 to 2.
  const NeighborhoodDescription line = fromMask({1, 1, 1, 1}, {4}, CenterMiddleLow);
  EXPECT_EQ(line.getMaxSubscriptOffsets(), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(line.getMinSubscriptOffsets(), (std::vector<std::int64_t>{-1}));

  // One-sided: every offset positive in dimension 0, so its minimum is not 0.
  const NeighborhoodDescription oneSided = fromMask({0, 1, 1, 0, 0, 1}, {3, 2}, CenterFirst);
  // The offsets are {1, 0}, {2, 0} and {2, 1}. The origin is not in the mask, so it must not pull
  // the minimum of dimension 0 down to 0.
  EXPECT_EQ(oneSided.getMinSubscriptOffsets(), (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(oneSided.getMaxSubscriptOffsets(), (std::vector<std::int64_t>{2, 1}));
}

}  // namespace
