#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"

#include <algorithm>
#include <utility>

#include "zorvane/NeighborhoodUtils.hpp"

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

void LinearTraversalNeighborhoodProcessor::nextLocation() {
  ++location;
  ++stepsSinceUpdate;
  if (interiorStepsRemaining != 0) {
    ++deferredSteps;
    --interiorStepsRemaining;
    return;
  }
  if (numDims == 0) {
    return;
  }
  // Inside a run the steps stayed within the column, so catching up needs no
  // carry; the step to the new location may.
  currentSubscripts[0] += deferredSteps;
  deferredSteps = 0;
  NeighborhoodUtils::incrementSubscripts(currentSubscripts, imageSize, numDims);
}

void LinearTraversalNeighborhoodProcessor::updateNeighborhood() {
  if (interiorStepsRemaining != 0) {
    const std::uint64_t shift = stepsSinceUpdate;
    std::uint64_t* const list = inboundsLinearIndices;
    const std::uint64_t count = numInboundsNeighbors;
    for (std::uint64_t i = 0; i < count; ++i) {
      list[i] += shift;
    }
  } else {
    (this->*determineInboundsNeighborsFcn)();
    // With no dimension, or a first size of 0, there is no column to run
    // along (and nothing to divide by).
    const bool everyNeighborInside = numInboundsNeighbors == numNeighbors;
    if (everyNeighborInside && numDims != 0 && imageSize[0] != 0) {
      const std::uint64_t column = imageSize[0];
      interiorStepsRemaining =
          column - location % column - static_cast<std::uint64_t>(distanceToBottomEdge) - 1;
    }
  }
  stepsSinceUpdate = 0;
}
