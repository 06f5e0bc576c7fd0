// The fuzz target's analysis checks: the neighbor lists that labeling,
// extrema and the pixel graph share, then each family.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model.hpp"
#include "ops_fuzz_analysis.hpp"

namespace ops_fuzz {

NeighborLists neighborsOf(const Input& input, bool reflect) {
  const model::Placement p = placement(input, reflect);
  NeighborLists lists(input.pixelBytes.size());
  for (std::uint64_t x = 0; x < lists.size(); ++x) {
    // The origin, if a member, maps x to itself and is dropped here, so no element is its own
    // neighbor.
    for (std::uint64_t y : model::inBounds(p, x).indices)
      if (y != x) lists[x].push_back(y);
    std::sort(lists[x].begin(), lists[x].end());
  }
  return lists;
}

// Joins the forward and reflected lists, so that y lists x whenever x lists y. With the single
// offset +1 in a row of three, element 1 has {2} forward and {0} reflected, hence {0, 2}.
NeighborLists closureNeighborsOf(const Input& input) {
  NeighborLists lists = neighborsOf(input, false);
  const NeighborLists back = neighborsOf(input, true);
  for (std::size_t x = 0; x < lists.size(); ++x) {
    lists[x].insert(lists[x].end(), back[x].begin(), back[x].end());
    std::sort(lists[x].begin(), lists[x].end());
    // unique() drops only adjacent repeats, so it needs the sort before it: a symmetric mask gives
    // {4, 6, 4, 6}, sorted {4, 4, 6, 6}, then {4, 6}.
    lists[x].erase(std::unique(lists[x].begin(), lists[x].end()), lists[x].end());
  }
  return lists;
}

NeighborLists fullBoxNeighborsOf(const Input& input) {
  // Without dimensions there is no box to place, so each element gets an empty list.
  if (input.imageSizes.empty()) return NeighborLists(input.pixelBytes.size());
  Input box = input;
  // In two dimensions this makes nine members, leaving an interior element eight neighbors.
  box.maskSizes.assign(input.imageSizes.size(), 3);
  box.maskBytes.assign(support::elementCount(box.maskSizes), 1);
  box.center = 0;  // CenterMiddleLow: the middle of 3
  return neighborsOf(box, false);
}

std::vector<std::string> analysisFaults(const Input& input, bool hasOutput) {
  std::vector<std::string> faults;
  if (hasOutput &&
      (input.output == OutputForm::longer || input.output == OutputForm::extraDimension))
    faults.emplace_back("output");
  if (maskIsFaulty(input)) faults.emplace_back("mask");
  if (input.threads == 0) faults.emplace_back("threads");
  return faults;
}

void checkAnalysis(const Input& input) {
  // Output faults are left out, since the lists depend on the mask alone. A faulty mask or zero
  // threads gives empty lists, which must not be indexed by element.
  const bool valid = analysisFaults(input, false).empty();
  const NeighborLists closure = valid ? closureNeighborsOf(input) : NeighborLists();
  const NeighborLists forward = valid ? neighborsOf(input, false) : NeighborLists();
  checkLabelings(input, closure);
  checkExtrema(input, closure, forward);
  checkGraphs(input, forward);
  checkReconstruction(input, closure);
  checkAttributeFilters(input, closure);
  checkLabelTools(input, forward);
}

}  // namespace ops_fuzz
