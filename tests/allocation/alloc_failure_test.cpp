// Allocation failures: each allocating operation of the module is run with
// its k-th allocation failing, for k = 1, 2, ... until it completes (see
// fail_each_allocation.hpp), and must leave its objects as promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "counting_allocator.hpp"
#include "differential.hpp"
#include "fail_each_allocation.hpp"
#include "fixtures.hpp"
#include "model.hpp"
#include "shapes.hpp"
#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace {

using allocation::describe;
using allocation::formOf;
using allocation::placementOf;
using allocation::Shape;
using allocation::shapes;
using counting::counters;
using counting::failEachAllocation;
using support::I64;
using support::listOf;
using support::numbersOf;
using support::U64;

// A location where every neighbor is inside and stays inside for two more
// steps down the column, so that a linear walk is in a run there.
std::uint64_t runStart(const Shape& s) {
  const model::Placement placement = placementOf(s);
  // Starting at 0 keeps a neighborhood that only reaches up the column from giving a negative
  // depth, which would wrap around in the unsigned sum below.
  std::int64_t deepest = 0;
  for (const auto& offsets : placement.neighbors) deepest = std::max(deepest, offsets[0]);
  const std::uint64_t column = s.imageSize[0];
  // The bound keeps location + 2 an element of the image, because the linear test walks on from
  // there. Adding on the left avoids the wrap that elements - 2 would give for a tiny image.
  for (std::uint64_t location = 0; location + 2 < placement.elements; ++location) {
    // The first half asks for a full neighborhood here, the second for room below. With a column
    // of 10 and a deepest offset of 1, rows up to 6 pass, since 6 + 1 + 2 = 9 is still a row. In a
    // 10 by 10 image with a 3 by 3 neighborhood the first match is location 11, the element at row
    // 1, column 1.
    if (model::inBounds(placement, location).numbers.size() == placement.neighbors.size() &&
        location % column + static_cast<std::uint64_t>(deepest) + 2 < column)
      return location;
  }
  // This does not stop the caller: it carries on from location 0, with the test already marked as
  // failed.
  ADD_FAILURE() << "no run in the image";
  return 0;
}

// What the public interface shows of a processor.
struct Seen {
  std::uint64_t neighbors;
  std::uint64_t dims;
  I64 linearOffsets;
  U64 list;
  U64 numbers;
  // Compares contents, so two processors holding equal offsets in different buffers count as
  // equal.
  bool operator==(const Seen& o) const {
    return neighbors == o.neighbors && dims == o.dims && linearOffsets == o.linearOffsets &&
           list == o.list && numbers == o.numbers;
  }
};

Seen seen(NeighborhoodProcessor& p) {
  // The offsets are copied out of the processor's array, so a snapshot stays valid and unchanged
  // when the processor is later assigned to or moved on.
  const std::int64_t* offsets = p.getLinearOffsetsFromCenter();
  return {p.getNumNeighbors(), p.getNumDims(), I64(offsets, offsets + p.getNumNeighbors()),
          listOf(p), numbersOf(p)};
}

// From `location` to the last element with the base nextLocation.
void expectBaseWalk(NeighborhoodProcessor& p, const model::Placement& placement,
                    std::uint64_t location, const std::string& what) {
  // The processor must already stand at `location`; the two then advance in step. The walk uses up
  // the processor's position, so callers that still need it pass a copy.
  for (; location < placement.elements; ++location) {
    const model::Listing expected = model::inBounds(placement, location);
    // A failed ASSERT returns from this helper only, so the calling test goes on to its next step.
    ASSERT_EQ(listOf(p), expected.indices) << what << " at location " << location;
    ASSERT_EQ(numbersOf(p), expected.numbers) << what << " at location " << location;
    p.nextLocation();
  }
}

// From `location` to the last element in the calling order.
void expectLinearWalk(LinearTraversalNeighborhoodProcessor& p, const model::Placement& placement,
                      std::uint64_t location, const std::string& what) {
  // On entry the processor stands at `location` with its update for that location still to be
  // made. It may have been stepped several times since its last update.
  for (; location < placement.elements; ++location) {
    const model::Listing expected = model::inBounds(placement, location);
    // The update has to come before both reads, which would otherwise show the neighborhood of an
    // earlier location.
    p.updateNeighborhood();
    ASSERT_EQ(listOf(p), expected.indices) << what << " at location " << location;
    ASSERT_EQ(numbersOf(p), expected.numbers) << what << " at location " << location;
    p.nextLocation();
  }
}

#ifdef _WIN32
TEST(AllocationFailure, ModuleAllocationsReachTheCounters) {
  // This holds only if the module was found and the imports of malloc, calloc, free and the two
  // aligned functions were all replaced. Without that the counts below would say nothing about the
  // module, so the test stops here.
  ASSERT_TRUE(counting::moduleAllocationsCounted())
      << "zorvane.dll's malloc, calloc and free not redirected";
  const std::uint64_t liveBefore = counters.live;
  {
    // The mask and the description live in an inner block, so both are destroyed before the final
    // comparison of live allocations.
    const std::vector<std::uint8_t> mask(3, 1);
    const std::uint64_t size[] = {3};
    const NeighborhoodDescription description(mask.data(), 1, size, CenterMiddleLow);
    EXPECT_GT(counters.live, liveBefore);
  }
  EXPECT_EQ(counters.live, liveBefore);
}
#endif

TEST(AllocationFailure, FailedDescriptionOperationsLeakNothingAndChangeNothing) {
  const Shape& shape = shapes()[2];
  const model::Neighborhood expected = model::fromMask(shape.mask, shape.maskSize, shape.center);

  // The description is built and destroyed within each attempt, so the attempt that completes also
  // gives back what it took.
  failEachAllocation("mask constructor", [&] { NeighborhoodDescription d = describe(shape); });

  const NeighborhoodDescription source = describe(shape);
  failEachAllocation(
      "copy constructor", [&] { NeighborhoodDescription copy(source); },
      [&] { EXPECT_EQ(source.getNeighborhoodSubscriptOffsets(), expected.neighbors); });

  // Assignment: a failure leaves the target as it was and usable.
  {
    const Shape& other = shapes()[1];
    // The expected state of the target comes from the model, not from the target itself, so a
    // wrong starting state would show up as well.
    const model::Neighborhood before = model::fromMask(other.mask, other.maskSize, other.center);
    NeighborhoodDescription target = describe(other);
    // All attempts share one target, so each starts from what the previous failure left. The check
    // describes the old contents and so fits failed attempts only; the completed assignment is
    // checked after the call.
    failEachAllocation(
        "copy assignment", [&] { target = source; },
        [&] {
          EXPECT_EQ(target.getNumDims(), before.numDims);
          EXPECT_EQ(target.getNumNeighbors(), before.neighbors.size());
          EXPECT_EQ(target.getNeighborhoodSubscriptOffsets(), before.neighbors);
          EXPECT_EQ(target.findLeadingNeighbors(), model::leading(before));
        });
    EXPECT_EQ(target.getNeighborhoodSubscriptOffsets(), expected.neighbors);
    EXPECT_EQ(target.getNumDims(), expected.numDims);
  }

  // Finders and extents change nothing, failed or not.
  NeighborhoodDescription d = describe(shape);
  // Shared by the four read-only operations below. It captures by reference and so looks at the
  // current state of `d`, not at a copy taken here.
  const auto unchanged = [&] {
    EXPECT_EQ(d.getNeighborhoodSubscriptOffsets(), expected.neighbors);
    EXPECT_EQ(d.getNumNeighbors(), expected.neighbors.size());
  };
  failEachAllocation(
      "findLeadingNeighbors", [&] { (void)d.findLeadingNeighbors(); }, unchanged);
  failEachAllocation(
      "findTrailingNeighbors", [&] { (void)d.findTrailingNeighbors(); }, unchanged);
  failEachAllocation(
      "getMaxSubscriptOffsets", [&] { (void)d.getMaxSubscriptOffsets(); }, unchanged);
  failEachAllocation(
      "getMinSubscriptOffsets", [&] { (void)d.getMinSubscriptOffsets(); }, unchanged);

  // Removers: a failure has removed nothing; the one that completes removes
  // what it should.
  for (const model::Edit edit :
       {model::Edit::RemoveLeading, model::Edit::RemoveTrailing, model::Edit::RemoveOrigin}) {
    const std::string name = model::editName(edit);
    // Each edit gets a fresh description, so removals do not add up from one edit to the next.
    // Within one edit the attempts share it, and a partial removal would show in the check.
    NeighborhoodDescription edited = describe(shape);
    failEachAllocation(
        name, [&] { differential::applyEdit(edited, edit); },
        [&] {
          EXPECT_EQ(edited.getNeighborhoodSubscriptOffsets(), expected.neighbors) << name;
          EXPECT_EQ(edited.getNumNeighbors(), expected.neighbors.size()) << name;
        });
    // The edit goes to a copy of the model, as `expected` must stay whole for the checks of the
    // next edit.
    model::Neighborhood after = expected;
    model::apply(after, edit);
    EXPECT_EQ(edited.getNeighborhoodSubscriptOffsets(), after.neighbors) << name;
    EXPECT_EQ(edited.getNumNeighbors(), after.neighbors.size()) << name;
  }
}

// Shape i, with the next shape as the other side of an assignment.
struct ProcessorCase {
  // The modulo pairs the last shape with the first: with 4 shapes, case 3 takes shape 0 as its
  // other side.
  explicit ProcessorCase(std::size_t i)
      : shape(shapes()[i]),
        other(shapes()[(i + 1) % shapes().size()]),
        placement(placementOf(shape)),
        otherPlacement(placementOf(other)),
        description(describe(shape)),
        form(formOf(shape)) {}

  // Members are initialized in the order declared here, and the placements, description and form
  // are built from these two references, which must therefore stay first. The references also need
  // shapes() to hand out a list that outlives the case.
  const Shape& shape;
  const Shape& other;
  const model::Placement placement;
  const model::Placement otherPlacement;
  const NeighborhoodDescription description;
  const std::string form;  // names the case in failure messages
};

TEST(AllocationFailure, FailedProcessorOperationsLeakNothingAndLeaveTheirOperandsAsTheyWere) {
  for (std::size_t i = 0; i < shapes().size(); ++i) {
    const ProcessorCase c(i);
    const Shape& shape = c.shape;
    const Shape& other = c.other;
    const model::Placement& placement = c.placement;
    const model::Placement& otherPlacement = c.otherPlacement;
    const NeighborhoodDescription& description = c.description;
    const std::string& form = c.form;

    failEachAllocation("processor constructor" + form, [&] {
      NeighborhoodProcessor p(description, shape.imageSize.data(), shape.imageSize.size());
    });

    // The source stands part-way through a walk.
    NeighborhoodProcessor source(description, shape.imageSize.data(), shape.imageSize.size());
    // Just past the middle: 24 elements give location 13, which leaves the walks at the end 11
    // locations to compare.
    const std::uint64_t at = placement.elements / 2 + 1;
    source.setLocation(at);
    const Seen sourceSeen = seen(source);
    failEachAllocation(
        "processor copy constructor" + form, [&] { NeighborhoodProcessor copy(source); },
        [&] { EXPECT_TRUE(seen(source) == sourceSeen); });

    // The target has another shape and stands at another location, so a half-done assignment would
    // mix two states that can be told apart.
    NeighborhoodProcessor target(describe(other), other.imageSize.data(), other.imageSize.size());
    const std::uint64_t targetAt = otherPlacement.elements / 3;
    target.setLocation(targetAt);
    const Seen targetSeen = seen(target);
    failEachAllocation(
        "processor assignment" + form, [&] { target = source; },
        [&] {
          EXPECT_TRUE(seen(target) == targetSeen);
          // The walk runs on a copy, because the target itself must still stand at targetAt for
          // the next attempt.
          NeighborhoodProcessor probe(target);
          expectBaseWalk(probe, otherPlacement, targetAt, "target after a failed assignment");
        });
    // The assignment carries the location over too, so the target goes on from `at` and not from
    // its own old place. It is walked to the end first; the source must then still stand at `at`,
    // which shows that the two share no position.
    expectBaseWalk(target, placement, at, "target after the assignment");
    expectBaseWalk(source, placement, at, "source of the assignment");
  }
}

TEST(AllocationFailure, FailedLinearProcessorOperationsLeakNothingAndLeaveTheirOperandsWalking) {
  for (std::size_t i = 0; i < shapes().size(); ++i) {
    const ProcessorCase c(i);
    const Shape& shape = c.shape;
    const Shape& other = c.other;
    const model::Placement& placement = c.placement;
    const model::Placement& otherPlacement = c.otherPlacement;
    const NeighborhoodDescription& description = c.description;
    const std::string& form = c.form;

    failEachAllocation("linear processor constructor" + form, [&] {
      LinearTraversalNeighborhoodProcessor p(description, shape.imageSize.data(),
                                             shape.imageSize.size());
    });

    // Walk the source to the start of a run and take two steps without
    // updating, so that its counters and lagging subscripts all matter.
    LinearTraversalNeighborhoodProcessor source(description, shape.imageSize.data(),
                                                shape.imageSize.size());
    // From here two more steps stay inside a run, so the source can be left in the middle of one.
    const std::uint64_t at = runStart(shape);
    for (std::uint64_t location = 0; location < at; ++location) {
      source.updateNeighborhood();
      source.nextLocation();
    }
    // One update followed by two steps leaves the processor two locations ahead of its last
    // update. With a run start of 11, it was updated at 11 and now stands at 13.
    source.updateNeighborhood();
    source.nextLocation();
    source.nextLocation();
    const std::uint64_t sourceAt = at + 2;

    failEachAllocation(
        "linear processor copy constructor" + form,
        [&] { LinearTraversalNeighborhoodProcessor copy(source); },
        [&] {
          // Walking a copy keeps the source at its lagging position, so the next attempt copies
          // the same state. It also shows that the source can still be copied after a failure.
          LinearTraversalNeighborhoodProcessor probe(source);
          expectLinearWalk(probe, placement, sourceAt, "source after a failed copy");
        });

    LinearTraversalNeighborhoodProcessor target(describe(other), other.imageSize.data(),
                                                other.imageSize.size());
    // Unlike the source, the target makes an update before each of its three steps, so the
    // assignment has to replace its state with one that lags further behind. The other image needs
    // more than 3 elements for the walk to compare anything.
    const std::uint64_t targetAt = 3;
    for (std::uint64_t location = 0; location < targetAt; ++location) {
      target.updateNeighborhood();
      target.nextLocation();
    }
    failEachAllocation(
        "linear processor assignment" + form, [&] { target = source; },
        [&] {
          LinearTraversalNeighborhoodProcessor probe(target);
          expectLinearWalk(probe, otherPlacement, targetAt, "target after a failed assignment");
        });
    // The target must take over the lag along with the location: its first update has to catch up
    // over both steps. Walking it before the source again shows that they are independent.
    expectLinearWalk(target, placement, sourceAt, "target after the assignment");
    expectLinearWalk(source, placement, sourceAt, "source of the assignment");
  }
}

TEST(AllocationFailure, NeighborNumbersKeepWhatWasAppended) {
  for (const Shape& shape : shapes()) {
    const model::Placement placement = placementOf(shape);
    NeighborhoodProcessor p(describe(shape), shape.imageSize.data(), shape.imageSize.size());
    const std::uint64_t at = placement.elements / 2;
    p.setLocation(at);
    const model::Listing expected = model::inBounds(placement, at);
    // Appending is tried on an empty vector, on one entry and on several, since what is already
    // there must survive in each case.
    for (const U64& start : {U64{}, U64{7}, U64{7, 8, 9}}) {
      // Declared outside the attempts because the three functions below share it, and because the
      // result of the completed attempt is compared after the call.
      U64 out;
      failEachAllocation(
          "getInboundsNeighborIndices",
          [&] {
            // Assigning alone could keep a larger buffer from before. Dropping the spare room
            // makes the appends allocate, so that there is something to fail.
            out = start;
            out.shrink_to_fit();
          },
          [&] { p.getInboundsNeighborIndices(out); },
          [&] {
            // The entries appended before the failure stay, in front of
            // nothing else.
            ASSERT_GE(out.size(), start.size());
            // The size check above has to come first, as this range would otherwise run past the
            // end of `out`.
            EXPECT_EQ(U64(out.begin(), out.begin() + start.size()), start);
            const U64 appended(out.begin() + start.size(), out.end());
            ASSERT_LE(appended.size(), expected.numbers.size());
            // What was appended must be the beginning of the full answer, in order. With start {7,
            // 8, 9} and expected numbers {0, 1, 3}, a failure may leave {7, 8, 9, 0} but not {7,
            // 8, 9, 1}.
            EXPECT_EQ(appended,
                      U64(expected.numbers.begin(), expected.numbers.begin() + appended.size()));
            // The processor's own list must also be right after the failure, not just the caller's
            // vector.
            EXPECT_EQ(listOf(p), expected.indices);
            // Back to the one buffer that prepare() made, for the leak count.
            out = start;
            out.shrink_to_fit();
          });
      U64 whole = start;
      whole.insert(whole.end(), expected.numbers.begin(), expected.numbers.end());
      EXPECT_EQ(out, whole);
    }
  }
}

TEST(AllocationFailure, OverAlignedFormsPairWithTheirDeletes) {
  // The replaced aligned forms must hand out aligned memory and take it back
  // with the matching release; a mismatch crashes on Windows. The operators
  // are called directly: a compiler may elide the allocation of a
  // new-expression whose result does not escape.
  constexpr std::align_val_t kAlignment{64};
  const std::uint64_t liveBefore = counters.live;
  void* const one = ::operator new(64, kAlignment);
  void* const some = ::operator new[](192, kAlignment);
  // The count and the addresses are saved before the memory is released, as neither can be read
  // properly afterwards. The checks wait until after the release, so nothing they allocate can
  // blur the counts.
  const std::uint64_t liveBetween = counters.live;
  const std::uintptr_t oneAddress = reinterpret_cast<std::uintptr_t>(one);
  const std::uintptr_t someAddress = reinterpret_cast<std::uintptr_t>(some);
  ::operator delete(one, kAlignment);
  ::operator delete[](some, 192, kAlignment);
  EXPECT_EQ(oneAddress % 64, 0u);
  EXPECT_EQ(someAddress % 64, 0u);
  EXPECT_EQ(liveBetween, liveBefore + 2);
  EXPECT_EQ(counters.live, liveBefore);
}

TEST(AllocationFailure, ArrayByteCountBeyondSixtyFourBitsIsBadArrayNewLength) {
  // 2^61 dimensions need 2^64 bytes per array. The sizes are never read:
  // the arrays are obtained first.
  const NeighborhoodDescription description = describe(shapes()[0]);
  const std::uint64_t size[] = {1};
  // The shift needs a 64-bit operand; a plain int 1 cannot be shifted by 61. At 8 bytes per entry
  // the total is 2^61 * 8 = 2^64, one more than 64 bits can hold.
  const std::uint64_t dims = std::uint64_t{1} << 61;
  const std::uint64_t liveBefore = counters.live;
  // The exact type matters: std::bad_array_new_length derives from std::bad_alloc, so an ordinary
  // allocation failure would not satisfy this check.
  EXPECT_THROW(NeighborhoodProcessor(description, size, dims), std::bad_array_new_length);
  EXPECT_THROW(LinearTraversalNeighborhoodProcessor(description, size, dims),
               std::bad_array_new_length);
  // Anything a constructor had obtained before throwing must be back by now, since no destructor
  // runs for an object that was never completed.
  EXPECT_EQ(counters.live, liveBefore);
}

class Figures : public ::testing::Environment {
 public:
  // Runs once after all tests have finished, so the totals cover the whole program run.
  void TearDown() override {
    std::cout << "[ figures  ] " << counting::totalFailedPoints << " allocation points failed in "
              << counting::totalOperations << " operations\n";
  }
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// and deletes the object, so it must not be deleted here; the pointer exists only to make the call
// happen.
const auto* const figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
