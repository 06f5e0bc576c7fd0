/*
 * Checks a processor whose nextLocation() only moves the location, while the list of in-bounds
 * neighbors catches up at the next updateNeighborhood(). The tests therefore update first, then
 * read the list, then step. Expected lists come from tables worked out by hand, from a base
 * processor placed with setLocation(), and from the brute-force model. Most of the cases aim at
 * runs, the stretches inside an image line where the list shifts by one per step, and at what
 * happens when steps, copies or jumps fall inside one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "fixtures.hpp"
#include "model.hpp"
#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"

namespace {

using support::box3x3;
using support::fromMask;
using support::listOf;
using support::numbersOf;
using support::U64;

// A walker is later destroyed through a base pointer, which is undefined behavior unless the base
// destructor is virtual.
static_assert(std::has_virtual_destructor<NeighborhoodProcessor>::value);
static_assert(std::is_base_of<NeighborhoodProcessor, LinearTraversalNeighborhoodProcessor>::value);

// Walks in the documented calling order and reads the counters a run keeps
// in the protected base state.
class Walker : public LinearTraversalNeighborhoodProcessor {
 public:
  // Several tests pass a braced temporary as the size, so the pointer handed to the base is valid
  // only until this construction ends.
  Walker(NeighborhoodDescription description, const U64& size)
      : LinearTraversalNeighborhoodProcessor(std::move(description), size.data(), size.size()) {}
  std::uint64_t currentLocation() const { return location; }
  // Returns a copy, so a value read before a step does not change with the walker.
  U64 subscripts() const { return U64(currentSubscripts, currentSubscripts + numDims); }
};

// Steps with `stride` nextLocation() calls between updates and checks every
// updated list, and the neighbor numbers before and after each update.
void expectWalkMatchesModel(const NeighborhoodDescription& description, const U64& image,
                            std::uint64_t stride) {
  LinearTraversalNeighborhoodProcessor walker(description, image.data(), image.size());
  const model::Placement placement = support::placementOf(description, image);
  // The location is counted here, independently of the walker, so a step that goes astray shows up
  // as a wrong list.
  for (std::uint64_t location = 0; location < placement.elements; location += stride) {
    SCOPED_TRACE(::testing::Message() << "stride " << stride << ", location " << location);
    const model::Listing expected = model::inBounds(placement, location);
    // The neighbor numbers must already fit the location reached, even though the list itself has
    // not been updated yet.
    ASSERT_EQ(numbersOf(walker), expected.numbers);
    walker.updateNeighborhood();
    ASSERT_EQ(listOf(walker), expected.indices);
    ASSERT_EQ(numbersOf(walker), expected.numbers);
    // The last round may step beyond the image: 9 elements with stride 4 are checked at 0, 4 and
    // 8, and the walker ends at 12 without another update.
    for (std::uint64_t step = 0; step < stride; ++step) {
      walker.nextLocation();
    }
  }
}

TEST(LinearTraversal, WalkOnTheFiveByFourImageListsWhatSetLocationLists) {
  struct Row {
    std::uint64_t location;
    U64 subscripts;
    U64 list;
  };
  // The subscripts lag inside a run (locations 6 to 8 stay at {1, 1}) and
  // catch up at its end.
  // clang-format off
  const Row rows[] = {
      // location  subscripts  linear indices listed
      {5,          {0, 1},     {0, 1, 5, 6, 10, 11}},
      {6,          {1, 1},     {0, 1, 2, 5, 6, 7, 10, 11, 12}},
      {7,          {1, 1},     {1, 2, 3, 6, 7, 8, 11, 12, 13}},
      {8,          {1, 1},     {2, 3, 4, 7, 8, 9, 12, 13, 14}},
      {9,          {4, 1},     {3, 4, 8, 9, 13, 14}},
      {10,         {0, 2},     {5, 6, 10, 11, 15, 16}},
  };
  // clang-format on
  const NeighborhoodDescription box = box3x3();
  Walker walker(box, {5, 4});
  // The base processor is placed afresh at each location, so its list does not depend on the path
  // taken and can serve as reference for the walk.
  NeighborhoodProcessor setter(box, U64{5, 4}.data(), 2);
  const Row* row = rows;
  for (std::uint64_t location = 0; location < 20; ++location) {
    walker.updateNeighborhood();
    setter.setLocation(location);
    EXPECT_EQ(listOf(walker), listOf(setter)) << location;
    // The rows must stay sorted by location, since the cursor only moves forward. The end test
    // comes first because the walk goes on to location 19, after the last row has been used.
    if (row != std::end(rows) && row->location == location) {
      EXPECT_EQ(walker.subscripts(), row->subscripts) << location;
      EXPECT_EQ(listOf(walker), row->list) << location;
      ++row;
    }
    walker.nextLocation();
  }
  // Proves that no row was skipped; a row out of order would otherwise go unchecked without
  // notice.
  EXPECT_EQ(row, std::end(rows));
}

TEST(LinearTraversal, SeveralStepsBetweenUpdatesListTheLocationReached) {
  Walker walker(box3x3(), {5, 4});
  for (int i = 0; i < 6; ++i) {
    walker.updateNeighborhood();
    walker.nextLocation();
  }
  walker.updateNeighborhood();  // at 6, a run starts
  walker.nextLocation();
  walker.nextLocation();
  // Both deferred steps are made up at once: the list of location 6, {0, 1, 2, 5, 6, 7, 10, 11,
  // 12}, moves by 2.
  walker.updateNeighborhood();
  EXPECT_EQ(walker.currentLocation(), 8u);
  EXPECT_EQ(listOf(walker), (U64{2, 3, 4, 7, 8, 9, 12, 13, 14}));

  for (int i = 0; i < 3; ++i) {
    walker.nextLocation();
    walker.updateNeighborhood();
  }
  ASSERT_EQ(walker.currentLocation(), 11u);
  // Three steps lead from 11, in column 1, to 14, in column 4. That is the last column, so the
  // update cannot just shift the list by 3; the neighbors to the right have to drop out.
  walker.nextLocation();
  walker.nextLocation();
  walker.nextLocation();
  walker.updateNeighborhood();
  EXPECT_EQ(walker.currentLocation(), 14u);
  EXPECT_EQ(walker.subscripts(), (U64{4, 2}));
  EXPECT_EQ(listOf(walker), (U64{8, 9, 13, 14, 18, 19}));
}

TEST(LinearTraversal, EveryWalkMatchesTheModel) {
  struct Shape {
    const char* name;
    std::vector<std::uint8_t> mask;
    U64 maskSize;
    CenterType center;
  };
  // name, mask, mask size, center
  const Shape shapes[] = {
      {"box", std::vector<std::uint8_t>(9, 1), {3, 3}, CenterMiddleLow},
      {"cross", {0, 1, 0, 1, 1, 1, 0, 1, 0}, {3, 3}, CenterMiddleLow},
      {"no positive first offsets", {1, 1, 1, 1}, {2, 2}, CenterLast},
      {"only positive first offsets", {0, 1, 1, 0, 1, 1}, {3, 2}, CenterFirst},
      {"line of 5", {1, 1, 1, 1, 1}, {5}, CenterMiddleHigh},
      {"3-D box", std::vector<std::uint8_t>(27, 1), {3, 3, 3}, CenterMiddleLow},
      {"4-D", std::vector<std::uint8_t>(16, 1), {2, 2, 2, 2}, CenterMiddleHigh},
      {"wide", std::vector<std::uint8_t>(7, 1), {7}, CenterMiddleLow},
      {"no neighbors", std::vector<std::uint8_t>(4, 0), {2, 2}, CenterMiddleLow},
  };
  // The images have one to four dimensions, so a shape meets images of fewer and of more
  // dimensions than its own. Some are narrower than the mask: the line of 7 reaches 3 to each side
  // and fits completely only in the image of 9, at columns 3 to 5.
  const U64 images[] = {{1},    {9},       {1, 6},    {6, 1},      {8, 5},
                        {3, 3}, {5, 4, 3}, {2, 1, 6}, {4, 3, 2, 2}};
  for (const Shape& shape : shapes) {
    const NeighborhoodDescription description = fromMask(shape.mask, shape.maskSize, shape.center);
    for (const U64& image : images) {
      for (std::uint64_t stride = 1; stride <= 4; ++stride) {
        SCOPED_TRACE(::testing::Message() << shape.name << " on " << image.size() << "-D image");
        expectWalkMatchesModel(description, image, stride);
      }
    }
  }
}

TEST(LinearTraversal, UpdatingTwiceChangesNothing) {
  Walker walker(box3x3(), {5, 4});
  for (std::uint64_t location = 0; location < 20; ++location) {
    walker.updateNeighborhood();
    const U64 first = listOf(walker);
    // No step lies between the two updates, so the second must not shift the list again, neither
    // inside a run nor at its edges.
    walker.updateNeighborhood();
    EXPECT_EQ(listOf(walker), first) << location;
    walker.nextLocation();
  }
}

TEST(LinearTraversal, ACopyMadeInsideARunContinuesLikeItsSource) {
  const NeighborhoodDescription box = box3x3();
  Walker source(box, {8, 5});
  for (int i = 0; i < 11; ++i) {  // location 11 is inside a run of column 1
    source.updateNeighborhood();
    source.nextLocation();
  }
  // Location 11 is never updated, so the copies below are taken at 12 while the list still belongs
  // to 10. They must carry over the pending steps as well as the list.
  source.nextLocation();  // and one deferred step
  LinearTraversalNeighborhoodProcessor copy(source);
  // Starts with a different image, one dimension of size 2, so that any state the assignment
  // failed to replace would show in the lists.
  LinearTraversalNeighborhoodProcessor assigned(box, U64{2}.data(), 1);
  assigned = copy;
  for (std::uint64_t location = 12; location < 40; ++location) {
    source.updateNeighborhood();
    copy.updateNeighborhood();
    assigned.updateNeighborhood();
    EXPECT_EQ(listOf(copy), listOf(source)) << location;
    EXPECT_EQ(listOf(assigned), listOf(source)) << location;
    source.nextLocation();
    copy.nextLocation();
    assigned.nextLocation();
  }
}

TEST(LinearTraversal, SetLocationRightAfterConstructionStartsAWalkPartWay) {
  const NeighborhoodDescription box = box3x3();
  const U64 image = {7, 6};
  const model::Placement placement = support::placementOf(box, image);
  const LinearTraversalNeighborhoodProcessor prototype(box, image.data(), image.size());
  // The starts cover different columns of the 7 wide image: 0 and 7 are in the first, 3 and 9
  // inside a line, 20 and 41 in the last. 41 is also the last element, so that walk makes a single
  // update.
  for (std::uint64_t start : {0u, 3u, 7u, 9u, 20u, 41u}) {
    // Each start takes a new copy of the untouched prototype, so setLocation() acts on the state
    // left by construction and not on that of an earlier walk.
    LinearTraversalNeighborhoodProcessor walker(prototype);
    walker.setLocation(start);
    for (std::uint64_t location = start; location < 42; ++location) {
      walker.updateNeighborhood();
      EXPECT_EQ(listOf(walker), model::inBounds(placement, location).indices)
          << start << " " << location;
      walker.nextLocation();
    }
  }
}

TEST(LinearTraversal, OneStepPastTheEndWrapsTheSubscripts) {
  Walker walker(box3x3(), {5, 4});
  for (int i = 0; i < 20; ++i) {
    walker.updateNeighborhood();
    walker.nextLocation();
  }
  // The location keeps counting and does not return to 0; only the subscripts wrap. No update
  // follows, as 20 is not an element of the image.
  EXPECT_EQ(walker.currentLocation(), 20u);
  EXPECT_EQ(walker.subscripts(), (U64{0, 0}));
}

TEST(LinearTraversal, FirstSizeOfZeroWithoutNeighborsDoesNotDivideByZero) {
  const NeighborhoodDescription none = fromMask({0, 0, 0}, {3}, CenterMiddleLow);
  // An integer division or remainder by the first size, 0, would be undefined. The mask holds only
  // zeros, so there is no neighbor to list either.
  Walker walker(none, {0, 4});
  for (int i = 0; i < 3; ++i) {
    walker.updateNeighborhood();
    EXPECT_TRUE(listOf(walker).empty());
    walker.nextLocation();
  }
}

TEST(LinearTraversal, NoDimensionAtAllListsNothingAndStillSteps) {
  const NeighborhoodDescription none(nullptr, 0, nullptr, CenterMiddleLow);
  Walker walker(none, {});
  for (int i = 0; i < 3; ++i) {
    walker.updateNeighborhood();
    EXPECT_TRUE(listOf(walker).empty());
    EXPECT_TRUE(numbersOf(walker).empty());
    walker.nextLocation();
  }
  // Without dimensions there are no subscripts to advance, yet the location must still count each
  // call.
  EXPECT_EQ(walker.currentLocation(), 3u);
}

TEST(LinearTraversal, NextLocationThroughTheBaseRunsTheOverride) {
  std::unique_ptr<NeighborhoodProcessor> processor =
      std::make_unique<LinearTraversalNeighborhoodProcessor>(box3x3(), U64{5, 4}.data(), 2);
  // The cast gives access to updateNeighborhood() while the steps go through the base pointer.
  // Being a reference cast, it throws on a wrong type instead of giving null.
  auto& walker = dynamic_cast<LinearTraversalNeighborhoodProcessor&>(*processor);
  walker.updateNeighborhood();  // location 0
  processor->nextLocation();    // the override leaves the list alone...
  EXPECT_EQ(listOf(*processor), (U64{0, 1, 5, 6}));
  walker.updateNeighborhood();  // ...until the update
  EXPECT_EQ(listOf(*processor), (U64{0, 1, 2, 5, 6, 7}));
  processor.reset();  // destroys the whole object through the base (checked by the sanitizers)
}

TEST(LinearTraversal, RunTimeTypeCrossesTheModuleBoundary) {
  // The module exports both classes' type information, so a host's catch
  // clause and typeid agree with the module's virtual tables. A pointer is
  // thrown: the exception runtime does not keep a processor's 64-byte
  // alignment for an object thrown by value.
  const LinearTraversalNeighborhoodProcessor walker(box3x3(), U64{5, 4}.data(), 2);
  try {
    // The thrown pointer has the derived type and the handler names the base, so the match needs a
    // derived-to-base conversion based on both classes' type information. Without a match the
    // exception would leave the test body and fail the test.
    throw &walker;
  } catch (const NeighborhoodProcessor* caught) {
    // Dereferencing makes typeid report the dynamic type of the object, not the static type of the
    // caught pointer.
    EXPECT_TRUE(typeid(*caught) == typeid(LinearTraversalNeighborhoodProcessor));
    EXPECT_NE(dynamic_cast<const LinearTraversalNeighborhoodProcessor*>(caught), nullptr);
  }
}

}  // namespace
