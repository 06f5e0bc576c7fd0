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

// nextLocation() and updateNeighborhood() are defined inline in the header,
// where a host's walk inlines them. nextLocation() has its module copy through
// the virtual table, which this file emits; taking the address of
// updateNeighborhood() here makes the module emit and export its own copy.
namespace zorvane_detail {
extern void (LinearTraversalNeighborhoodProcessor::*const linearTraversalUpdate)();
void (LinearTraversalNeighborhoodProcessor::*const linearTraversalUpdate)() =
    &LinearTraversalNeighborhoodProcessor::updateNeighborhood;
}  // namespace zorvane_detail
