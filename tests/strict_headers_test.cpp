// Compiled, never run: every public header under the strict warnings that a
// host may build with, turned into errors (tests/CMakeLists.txt lists them).
// The function below uses every inline member, so that warnings that need
// generated code (flow analysis at the build's optimisation level) show up too.
#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodUtils.hpp"
#include "zorvane/export.hpp"
#include "zorvane/zorvane.hpp"

std::uint64_t strictHeadersUseEveryInlineMember(const std::uint8_t* mask, std::uint64_t numDims,
                                                const std::uint64_t* size);

std::uint64_t strictHeadersUseEveryInlineMember(const std::uint8_t* mask, std::uint64_t numDims,
                                                const std::uint64_t* size) {
  const NeighborhoodDescription description(mask, numDims, size, CenterMiddleLow);
  LinearTraversalNeighborhoodProcessor walker(description, size, numDims);
  std::uint64_t sum = walker.getNumNeighbors() + walker.getNumDims();
  const std::int64_t* offsets = walker.getLinearOffsetsFromCenter();
  for (std::uint64_t n = 0; n < walker.getNumNeighbors(); ++n) {
    sum += static_cast<std::uint64_t>(offsets[n]);
  }
  for (std::uint64_t location = 0; location < size[0]; ++location) {
    walker.updateNeighborhood();
    for (std::uint64_t index : walker) {
      sum += index;
    }
    NeighborhoodProcessor::iterator first = walker.begin();
    if (first != walker.end()) {
      sum += *first.operator->() + *first++;
    }
    walker.nextLocation();
  }
  return sum + static_cast<std::uint64_t>(zorvane_version[0]);
}
