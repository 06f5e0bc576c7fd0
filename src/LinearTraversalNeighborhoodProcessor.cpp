#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"

#include <algorithm>
#include <utility>

LinearTraversalNeighborhoodProcessor::LinearTraversalNeighborhoodProcessor(
    NeighborhoodDescription description, const std::uint64_t* inputImageSize,
    std::uint64_t numImageDims)
    : NeighborhoodProcessor(std::move(description), inputImageSize, numImageDims),
      distanceToBottomEdge(0),
      interiorStepsRemaining(0),
      deferredSteps(0),
      stepsSinceUpdate(0) {
  distanceToBottomEdge = findDistanceToBottomEdge();
}

LinearTraversalNeighborhoodProcessor::LinearTraversalNeighborhoodProcessor(
    const LinearTraversalNeighborhoodProcessor& other) = default;

// The base assignment gives the strong guarantee; the four counters cannot
// fail to copy.
LinearTraversalNeighborhoodProcessor& LinearTraversalNeighborhoodProcessor::operator=(
    const LinearTraversalNeighborhoodProcessor& other) = default;

LinearTraversalNeighborhoodProcessor::~LinearTraversalNeighborhoodProcessor() = default;

std::int64_t LinearTraversalNeighborhoodProcessor::findDistanceToBottomEdge() {
  std::int64_t deepest = 0;
  if (numDims == 0) {
    return deepest;
  }
  for (std::uint64_t n = 0; n < numNeighbors; ++n) {
    deepest = std::max(deepest, subscriptOffsetTable[n * numDims]);
  }
  return deepest;
}

// Notes on the inline bodies in the header, which a host's walk inlines when
// it calls them on an object of this class (not through a pointer or
// reference to the base):
// - updateNeighborhood() shifts the list in blocks of four entries, which
//   vectorise into whole-register additions, and a straight-line two- and
//   one-entry tail. A plain loop would get a vectorised body plus a remainder
//   loop with its own tests, whose set-up costs as much as the shift itself
//   for the short lists of usual masks.
// - It calls the determination through a local copy of the member pointer:
//   GCC's -Wmaybe-uninitialized misreads a call through the member pointer
//   itself under the sanitizers.

// Every member marked ZORVANE_INLINE_API is defined inline in its header, where
// a host's loops inline it, and the module exports an out-of-line copy of its
// own (export.hpp). All of those copies come from this file. It defines the
// walker's key function (the destructor), so it emits the walker's virtual
// table and with it the copy of nextLocation(); taking the addresses of the
// others here makes the module emit theirs. The tables are constants: nothing
// runs at load time.
namespace zorvane_detail {
struct InlineMemberCopies {
  std::uint64_t (NeighborhoodProcessor::*getNumNeighbors)() const;
  std::uint64_t (NeighborhoodProcessor::*getNumDims)() const;
  const std::int64_t* (NeighborhoodProcessor::*getLinearOffsetsFromCenter)() const;
  NeighborhoodProcessor::iterator (NeighborhoodProcessor::*begin)();
  NeighborhoodProcessor::iterator (NeighborhoodProcessor::*end)();
  void (LinearTraversalNeighborhoodProcessor::*updateNeighborhood)();
};
extern const InlineMemberCopies inlineMemberCopies;
const InlineMemberCopies inlineMemberCopies = {
    &NeighborhoodProcessor::getNumNeighbors,
    &NeighborhoodProcessor::getNumDims,
    &NeighborhoodProcessor::getLinearOffsetsFromCenter,
    &NeighborhoodProcessor::begin,
    &NeighborhoodProcessor::end,
    &LinearTraversalNeighborhoodProcessor::updateNeighborhood};
}  // namespace zorvane_detail
