// A host's shared library built at -O0 with -fvisibility=hidden and
// -fvisibility-inlines-hidden: it makes out-of-line copies of the module's
// header-inline members, which must stay hidden in it (tests/CMakeLists.txt
// checks its dynamic symbols) rather than be exported beside the module's.
#include <cstdint>

#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"

__attribute__((visibility("default"))) std::uint64_t hostSumOfListedIndices(
    const std::uint8_t* mask, const std::uint64_t* size, std::uint64_t numDims,
    std::uint64_t elements);

std::uint64_t hostSumOfListedIndices(const std::uint8_t* mask, const std::uint64_t* size,
                                     std::uint64_t numDims, std::uint64_t elements) {
  const NeighborhoodDescription description(mask, numDims, size, CenterMiddleLow);
  LinearTraversalNeighborhoodProcessor walker(description, size, numDims);
  std::uint64_t sum = walker.getNumNeighbors() + walker.getNumDims() +
                      static_cast<std::uint64_t>(walker.getLinearOffsetsFromCenter() != nullptr);
  for (std::uint64_t location = 0; location < elements; ++location) {
    walker.updateNeighborhood();
    for (std::uint64_t index : walker) {
      sum += index;
    }
    walker.nextLocation();
  }
  return sum;
}
