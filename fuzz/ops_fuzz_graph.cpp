// The fuzz target's pixel graph: pixelGraph, of every element and of the
// foreground, and edgeList against the CSR rows by definition.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ops_fuzz_analysis.hpp"
#include "zorvane/graph.hpp"

namespace ops_fuzz {
namespace {

// The CSR rows by definition: for every node its in-bounds neighbors under
// the mask as given that are nodes, as node numbers, ascending.
template <typename Index>
void checkGraph(const Input& input, const char* name, const zorvane::PixelGraph<Index>& graph,
                const NeighborLists& forward, const std::vector<std::uint8_t>& isNode,
                bool listsNodes) {
  // Nodes are numbered by their rank among the node elements: isNode {1, 0, 1} gives nodes {0, 2}
  // and nodeOf {0, 0, 1}. Elements that are not nodes keep a 0 in nodeOf, which is
  // indistinguishable from node 0, so nodeOf may be read only after isNode has been tested.
  std::vector<std::uint64_t> nodes;
  std::vector<std::uint64_t> nodeOf(isNode.size(), 0);
  for (std::uint64_t x = 0; x < isNode.size(); ++x)
    if (isNode[x]) {
      nodeOf[x] = nodes.size();
      nodes.push_back(x);
    }
  // When every element is a node, node number and element index coincide and the graph must leave
  // its node list empty; otherwise the list must map node numbers back to elements.
  if (listsNodes ? graph.nodes != nodes : !graph.nodes.empty()) fail(input, name, "nodes differ");
  // The size is tested first so that front() and back() have an element to read. Ascending
  // pointers that start at 0 and end at the column count are what keep the row slices below inside
  // columns.
  if (graph.rowPointers.size() != nodes.size() + 1 || graph.rowPointers.front() != 0 ||
      graph.rowPointers.back() != graph.columns.size() ||
      !std::is_sorted(graph.rowPointers.begin(), graph.rowPointers.end()))
    fail(input, name, "row pointers differ");
  for (std::size_t node = 0; node < nodes.size(); ++node) {
    std::vector<Index> row;
    for (std::uint64_t y : forward[nodes[node]])
      if (isNode[y]) row.push_back(static_cast<Index>(nodeOf[y]));
    const auto first = graph.columns.begin() + graph.rowPointers[node];
    const auto last = graph.columns.begin() + graph.rowPointers[node + 1];
    // The form of std::equal with four iterators also compares the lengths, so a row with missing
    // or surplus neighbors differs.
    if (!std::equal(first, last, row.begin(), row.end()))
      fail(input, name, "row " + std::to_string(node) + " differs");
  }
  // Edge e of the list must be entry e of columns, with the row it lies in as its source. at()
  // throws when the list is too short, and the size comparison after the loop catches one that is
  // too long.
  const auto edges = zorvane::edgeList(graph);
  for (std::size_t node = 0; node < nodes.size(); ++node)
    for (Index e = graph.rowPointers[node]; e < graph.rowPointers[node + 1]; ++e)
      if (edges.sources.at(e) != node || edges.targets.at(e) != graph.columns[e])
        fail(input, "edgeList", "edge " + std::to_string(e) + " differs");
  if (edges.sources.size() != graph.columns.size() ||
      edges.targets.size() != graph.columns.size() || edges.nodes != graph.nodes)
    fail(input, "edgeList", "edge or node count differs");
}

// To be called only for an input with at least one analysis fault, since the last line reads
// faults.front(). An exception of another type than std::invalid_argument is not caught here and
// leaves the function.
template <typename Build>
void expectRefusal(const Input& input, const char* name, Build build) {
  const std::vector<std::string> faults = analysisFaults(input, false);
  try {
    build();
  } catch (const std::invalid_argument& error) {
    if (!namesOneOf(error.what(), faults))
      fail(input, name, std::string("the message names none of the faults: ") + error.what());
    return;
  }
  fail(input, name, "accepted a fault of " + faults.front());
}

template <typename T>
void checkGraphsAt(const Input& input, const NeighborLists& forward) {
  const std::vector<T> pixels = analysisPixelsOf<T>(input);
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
  // A faulty case ends after the two refusals, before forward is used.
  if (!analysisFaults(input, false).empty()) {
    expectRefusal(input, "pixelGraph", [&] {
      zorvane::pixelGraph<std::uint64_t>(input.imageSizes, mask, input.threads);
    });
    expectRefusal(input, "pixelGraph (foreground)",
                  [&] { zorvane::pixelGraph<std::uint32_t>(image, mask, input.threads); });
    return;
  }
  checkGraph(input, "pixelGraph",
             zorvane::pixelGraph<std::uint64_t>(input.imageSizes, mask, input.threads), forward,
             std::vector<std::uint8_t>(pixels.size(), 1), false);
  std::vector<std::uint8_t> foreground(pixels.size());
  // The comparison is with zero itself, so negative values are foreground, a NaN would be too, and
  // a floating -0 is background.
  std::transform(pixels.begin(), pixels.end(), foreground.begin(),
                 [](T value) { return value != T(0); });
  checkGraph(input, "pixelGraph (foreground)",
             zorvane::pixelGraph<std::uint32_t>(image, mask, input.threads), forward, foreground,
             true);
}

}  // namespace

void checkGraphs(const Input& input, const NeighborLists& forward) {
  visitPixelType(input,
                 [&](auto type) { checkGraphsAt<typename decltype(type)::type>(input, forward); });
}

}  // namespace ops_fuzz
