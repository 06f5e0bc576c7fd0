// The operations that must never allocate, run over whole walks with the
// counting allocator armed to fail the first allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "counting_allocator.hpp"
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

// Arms a failure at the first allocation and counts; nothing in between may
// allocate.
class NoAllocation {
 public:
  // Only the first allocation is set to fail; arming also restarts the count at 0 and keeps the
  // live figure.
  NoAllocation() { counting::arm(1); }
  // Runs on unwinding too, so a catch block outside the object's scope is entered disarmed.
  ~NoAllocation() { counting::disarm(); }
  std::uint64_t made() const { return counters.counted; }
};

// Sums of what a walk lists, so that nothing is stored while armed.
struct Tally {
  std::uint64_t entries = 0;
  std::uint64_t sum = 0;
  void add(NeighborhoodProcessor& p) {
    for (std::uint64_t index : p) {
      ++entries;
      // The weight follows the running position, so order counts as well as content. The first
      // entries get weights 2, 3, 4 and so on: listing 3 then 4 adds 3*2 + 4*3 = 18, while 4 then
      // 3 adds 17.
      sum += index * (entries % 7 + 1);
    }
  }
};

TEST(NoAllocation, LocationOperationsNeverAllocateOverWholeWalks) {
  for (const Shape& shape : shapes()) {
    const model::Placement placement = placementOf(shape);
    Tally expected;
    {
      // The expected tally comes from a separate processor, placed afresh at each location while
      // no failure is armed.
      NeighborhoodProcessor reference(describe(shape), shape.imageSize.data(),
                                      shape.imageSize.size());
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        reference.setLocation(location);
        expected.add(reference);
      }
    }
    // Everything that needs storage is built before arming, since a construction inside the armed
    // block could itself be counted.
    NeighborhoodDescription description = describe(shape);
    NeighborhoodProcessor p(description, shape.imageSize.data(), shape.imageSize.size());
    LinearTraversalNeighborhoodProcessor linear(description, shape.imageSize.data(),
                                                shape.imageSize.size());
    NeighborhoodDescription spare = describe(shapes()[0]);
    Tally bySetLocation, byNextLocation, byDetermination, byLinearWalk;
    std::uint64_t accessed = 0;
    std::uint64_t made = 0;
    try {
      // Declared inside the try block so that it disarms before the expectations below, whose
      // messages allocate strings.
      NoAllocation armed;
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        p.setLocation(location);
        bySetLocation.add(p);
      }
      // The loop above ended on the last location, and the stepping walk has to start from the
      // first.
      p.setLocation(0);
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        byNextLocation.add(p);
        // Determining the neighbors again without moving must give the list that was just tallied.
        // The last nextLocation() steps past the final element, and p's list is not read after
        // that.
        p.determineInboundsNeighbors();
        byDetermination.add(p);
        p.nextLocation();
      }
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        // The linear walker's list is brought up to date for the current location before it is
        // read; the step through the base reference must advance this same walker.
        linear.updateNeighborhood();
        byLinearWalk.add(linear);
        NeighborhoodProcessor& base = linear;
        base.nextLocation();
      }
      // A negative first offset wraps in the cast, which is well defined for unsigned sums.
      accessed += p.getNumNeighbors() + p.getNumDims() + linear.getNumNeighbors() +
                  static_cast<std::uint64_t>(p.getLinearOffsetsFromCenter()[0]) +
                  description.getNumDims() + description.getNumNeighbors() +
                  description.getNeighborhoodSubscriptOffsets().size();
      // Two reflections cancel out, and the three moves hand the list round through moved and
      // spare back to description. The comparison with the model at the end relies on both.
      description.reflect();
      description.reflect();
      NeighborhoodDescription moved(std::move(description));
      spare = std::move(moved);
      description = std::move(spare);
      made = armed.made();
    } catch (const std::bad_alloc&) {
      // Disarming clears only the flag, so the count is still there to read after armed is gone.
      made = counters.counted;
    }
    const std::string form = formOf(shape);
    EXPECT_EQ(made, 0u) << "allocations in the location operations" << form;
    for (const Tally* t : {&bySetLocation, &byNextLocation, &byDetermination, &byLinearWalk}) {
      EXPECT_EQ(t->entries, expected.entries) << form;
      EXPECT_EQ(t->sum, expected.sum) << form;
    }
    EXPECT_NE(accessed, 0u);
    EXPECT_EQ(description.getNeighborhoodSubscriptOffsets(),
              model::fromMask(shape.mask, shape.maskSize, shape.center).neighbors);
  }
}

}  // namespace
