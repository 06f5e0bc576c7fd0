/// \file
/// A processor specialised for visiting every element of an image once, in
/// linear order.
#pragma once

#include <cstdint>

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodUtils.hpp"
#include "zorvane/export.hpp"

/// LinearTraversalNeighborhoodProcessor walks locations 0, 1, ..., E - 1 (E the
/// element count). While the whole neighborhood stays inside the image along a
/// column (dimension 0), updateNeighborhood() shifts the previous list by the
/// steps taken instead of testing every neighbor again: one addition per
/// listed index.
///
/// Calling order, for every location of the image:
/// \code
///   LinearTraversalNeighborhoodProcessor walker(box, imageSize, 2);
///   for (std::uint64_t location = 0; location < elementCount; ++location) {
///     walker.updateNeighborhood();
///     std::uint8_t largest = 0;
///     for (std::uint64_t index : walker) largest = std::max(largest, image[index]);
///     output[location] = largest;
///     walker.nextLocation();
///   }
/// \endcode
/// updateNeighborhood() may also run once after several nextLocation() calls;
/// the list is then that of the location reached. nextLocation() alone does
/// not refresh the list, so begin()/end() describe the current location only
/// after updateNeighborhood(). getInboundsNeighborIndices() is right at every
/// point of this pattern.
///
/// Starting part-way: setLocation(L) starts a walk at L soundly only while no
/// run is under way, that is right after construction, or on a copy of a
/// processor that stands there. So one image can be split over threads: copy
/// a freshly built prototype once per thread, setLocation() to the start of
/// the thread's slab, then follow the calling order up to the slab's end.
/// setLocation() or determineInboundsNeighbors() inside a walk gives wrong
/// lists.
///
/// Failures are those of the base class; nextLocation() and
/// updateNeighborhood() never allocate or throw.
class ZORVANE_API LinearTraversalNeighborhoodProcessor : public NeighborhoodProcessor {
 public:
  LinearTraversalNeighborhoodProcessor(NeighborhoodDescription description,
                                       const std::uint64_t* inputImageSize,
                                       std::uint64_t numImageDims);
  /// A copy continues the walk exactly where the source stands.
  LinearTraversalNeighborhoodProcessor(const LinearTraversalNeighborhoodProcessor& other);
  LinearTraversalNeighborhoodProcessor& operator=(
      const LinearTraversalNeighborhoodProcessor& other);
  ~LinearTraversalNeighborhoodProcessor() override;

  /// Moves to the next location without refreshing the list. Inside a run it
  /// only counts the step; elsewhere it brings the subscripts up to date.
  ZORVANE_INLINE_API inline void nextLocation() override;

  /// Makes the list that of the current location: a shift inside a run, the
  /// full determination elsewhere.
  ZORVANE_INLINE_API inline void updateNeighborhood();

 private:
  std::int64_t findDistanceToBottomEdge();

  /// Largest first-dimension offset over all neighbors, 0 if none is positive.
  std::int64_t distanceToBottomEdge;
  /// Further single steps for which the whole neighborhood stays inside
  /// without a carry out of dimension 0.
  std::uint64_t interiorStepsRemaining;
  /// Steps added to location but not yet to currentSubscripts[0].
  std::uint64_t deferredSteps;
  /// nextLocation() calls since the last updateNeighborhood().
  std::uint64_t stepsSinceUpdate;
};

inline void LinearTraversalNeighborhoodProcessor::nextLocation() {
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
  // carry; the step to the new location may carry, first dimension fastest.
  currentSubscripts[0] += deferredSteps;
  deferredSteps = 0;
  NeighborhoodUtils::incrementSubscripts(currentSubscripts, imageSize, numDims);
}

inline void LinearTraversalNeighborhoodProcessor::updateNeighborhood() {
  if (interiorStepsRemaining != 0) {
    // Every neighbor is listed and stays inside: shift the list.
    const std::uint64_t shift = stepsSinceUpdate;
    const std::uint64_t count = numInboundsNeighbors;
    std::uint64_t* entry = inboundsLinearIndices;
    std::uint64_t* const blocksEnd = entry + (count & ~std::uint64_t{3});
    for (; entry != blocksEnd; entry += 4) {
      entry[0] += shift;
      entry[1] += shift;
      entry[2] += shift;
      entry[3] += shift;
    }
    if ((count & 2) != 0) {
      entry[0] += shift;
      entry[1] += shift;
      entry += 2;
    }
    if ((count & 1) != 0) {
      entry[0] += shift;
    }
  } else {
    void (NeighborhoodProcessor::*const determine)() = determineInboundsNeighborsFcn;
    (this->*determine)();
    // With no dimension, or a first size of 0, there is no column to run
    // along (and nothing to divide by).
    if (numInboundsNeighbors == numNeighbors && numDims != 0 && imageSize[0] != 0) {
      const std::uint64_t column = imageSize[0];
      interiorStepsRemaining =
          column - location % column - static_cast<std::uint64_t>(distanceToBottomEdge) - 1;
    }
  }
  stepsSinceUpdate = 0;
}
