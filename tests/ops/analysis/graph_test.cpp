// The pixel graph against its definition: every node's in-bounds neighbors
// under the mask as given, foreground filtering, edge values, the edge list
// and the arguments it rejects.

#include <zorvane/graph.hpp>
#include <zorvane/masks.hpp>

#include <limits>
#include <tuple>

#include "reference.hpp"

namespace {

using namespace analysis_test;
using zorvane::ImageView;
using zorvane::Span;

// The edge lists are compared as whole vectors, so each of these counts must give the same edges
// in the same order, not just the same set.
const unsigned threadCounts[] = {1, 2, 3, 7};

// One edge per in-bounds nonzero offset of the mask between two nodes, with
// the value source * 1000 + target * 10 + offset[0] of the elements' values.
struct Edge {
  // Node numbers, not element indices: the two differ as soon as a foreground leaves elements out.
  std::uint64_t source, target;
  double value;
  // Exact comparison of doubles is enough, since both sides get their value from edgeValue with
  // the same inputs.
  bool operator==(const Edge& o) const {
    return std::tie(source, target, value) == std::tie(o.source, o.target, o.value);
  }
};

// The two ends weigh differently, so an edge given from the wrong end shows: values 2 and 3 at
// offset -1 give 2029, and 3 and 2 give 3019.
double edgeValue(double a, double b, std::int64_t dim0Offset) {
  return a * 1000 + b * 10 + static_cast<double>(dim0Offset);
}

// Numbers the nodes in ascending element order, then walks each node's offsets in mask order; that
// is the edge order demanded of the library. The caller must pass `nodes` empty, because its size
// serves as the next node number. A null `foreground` makes every element a node.
std::vector<Edge> edgesByDefinition(const std::vector<double>& values, const Sizes& sizes,
                                    const Offsets& mask,
                                    const std::vector<std::uint8_t>* foreground,
                                    std::vector<std::uint64_t>* nodes) {
  // Background elements keep 0, which is also the number of the first node. The foreground test on
  // the target below keeps that 0 from being read as a node.
  std::vector<std::uint64_t> nodeOf(values.size(), 0);
  for (std::uint64_t x = 0; x < values.size(); ++x) {
    if (foreground == nullptr || (*foreground)[x] != 0) {
      nodeOf[x] = nodes->size();
      nodes->push_back(x);
    }
  }
  std::vector<Edge> edges;
  for (std::uint64_t x : *nodes) {
    for (const auto& o : mask) {
      // The zero offset would join a node to itself.
      if (std::all_of(o.begin(), o.end(), [](std::int64_t v) { return v == 0; })) continue;
      // A single offset is looked up at a time, so the result is empty when it leaves the image
      // and otherwise has the target at found[0].
      const auto found = inboundsIndices({o}, sizes, x);
      if (found.empty() || (foreground != nullptr && (*foreground)[found[0]] == 0)) continue;
      edges.push_back({nodeOf[x], nodeOf[found[0]], edgeValue(values[x], values[found[0]], o[0])});
    }
  }
  return edges;
}

// Flattens the compressed rows into one list. Node n owns the edges from rowPointers[n] up to but
// not including rowPointers[n + 1]: pointers 0, 2, 5 give node 0 edges 0 and 1, and node 1 edges 2
// to 4. Without values each edge gets 0, to be compared with withoutValues.
template <typename Index>
std::vector<Edge> edgesOf(const zorvane::PixelGraph<Index, double>& graph, bool withValues) {
  std::vector<Edge> edges;
  for (std::uint64_t node = 0; node < graph.nodeCount(); ++node) {
    EXPECT_LE(graph.rowPointers[node], graph.rowPointers[node + 1]);
    for (Index e = graph.rowPointers[node]; e < graph.rowPointers[node + 1]; ++e)
      edges.push_back({node, graph.columns[e], withValues ? graph.values[e] : 0.0});
  }
  // The last pointer closes the last row, so it must equal the edge count. It is read for a graph
  // without nodes too, which therefore still needs one row pointer.
  EXPECT_EQ(graph.rowPointers.back(), graph.columns.size());
  return edges;
}

// Takes the list by value, so the caller's expected edges stay intact for the next thread count.
std::vector<Edge> withoutValues(std::vector<Edge> edges) {
  for (auto& e : edges) e.value = 0;
  return edges;
}

TEST(PixelGraph, MatchesDefinitionWithAndWithoutForeground) {
  std::mt19937_64 random(31);
  for (const Case& c : randomCases(32, 20)) {
    const auto mask = c.description();
    const auto offsets = offsetsOf(mask);
    const auto values = randomValues<double>(random, product(c.imageSizes), 5);
    const auto foreground = randomValues<std::uint8_t>(random, product(c.imageSizes), 2);
    const ImageView<const double> image(values.data(), c.imageSizes);
    const ImageView<const std::uint8_t> fore(foreground.data(), c.imageSizes);
    // The three-argument form also receives the offset. Its first component goes into the value,
    // which ties each edge to the mask member that made it.
    const auto value = [](double a, double b, Span<const std::int64_t> o) {
      return edgeValue(a, b, o[0]);
    };
    std::vector<std::uint64_t> allNodes, foreNodes;
    const auto all = edgesByDefinition(values, c.imageSizes, offsets, nullptr, &allNodes);
    const auto some = edgesByDefinition(values, c.imageSizes, offsets, &foreground, &foreNodes);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
      // No index type is named here or in the last call, while the other two ask for 32 bits, so
      // both ways of calling are covered.
      const auto weighted = zorvane::weightedPixelGraph(image, mask, value, threads);
      ASSERT_EQ(edgesOf(weighted, true), all);
      // Without a foreground the node number is the element index, and the graph leaves its node
      // list empty.
      EXPECT_TRUE(weighted.nodes.empty());
      const auto weightedFore =
          zorvane::weightedPixelGraph<std::uint32_t>(image, fore, mask, value, threads);
      ASSERT_EQ(edgesOf(weightedFore, true), some);
      EXPECT_EQ(weightedFore.nodes, foreNodes);
      const auto plain = zorvane::pixelGraph<std::uint32_t>(c.imageSizes, mask, threads);
      ASSERT_EQ(edgesOf(plain, false), withoutValues(all));
      EXPECT_TRUE(plain.values.empty());
      const auto plainFore = zorvane::pixelGraph(fore, mask, threads);
      ASSERT_EQ(edgesOf(plainFore, false), withoutValues(some));
      EXPECT_EQ(plainFore.nodes, foreNodes);
    }
  }
}

TEST(PixelGraph, EdgeListHoldsTheCsrEdgesInOrderAndTwoArgumentEdgeValuesWork) {
  // Dimension 0 runs fastest, so the rows are 1 4 9 and 16 25 36. Element 0 has neighbors 1 and 3,
  // with values 4 - 1 = 3 and 16 - 1 = 15.
  const std::vector<int> values{1, 4, 9, 16, 25, 36};
  const ImageView<const int> image(values.data(), {3, 2});
  const auto graph = zorvane::weightedPixelGraph(image, zorvane::connectivity(2, 1),
                                                 [](int a, int b) { return b - a; });
  // The value type follows what the function returns, here int rather than double.
  static_assert(std::is_same_v<decltype(graph.values), std::vector<int>>);
  const auto edges = zorvane::edgeList(graph);
  // Seven neighboring pairs, four along dimension 0 and three along dimension 1, each listed from
  // both ends: 14 edges.
  EXPECT_EQ(edges.sources, (std::vector<std::uint64_t>{0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5}));
  EXPECT_EQ(edges.targets, (std::vector<std::uint64_t>{1, 3, 0, 2, 4, 1, 5, 0, 4, 1, 3, 5, 2, 4}));
  EXPECT_EQ(edges.values,
            (std::vector<int>{3, 15, -3, 5, 21, -5, 27, -15, 9, -21, -9, 11, -27, -11}));
}

TEST(PixelGraph, IndexTypeTooSmallForTheEdgesThrowsOverflow) {
  // 200 x 200 elements under a 3 x 3 box: about 318 000 edges.
  EXPECT_THROW(zorvane::pixelGraph<std::uint16_t>({200, 200}, zorvane::box({3, 3})),
               std::overflow_error);
  // Each axis has 199 * 200 neighboring pairs and each diagonal 199 * 199; two of each, counted
  // from both ends, give 159200 + 158404 = 317604. The 40000 nodes alone would fit 16 bits, so it
  // is the edge count that overflows above.
  EXPECT_EQ(zorvane::pixelGraph<std::uint32_t>({200, 200}, zorvane::box({3, 3})).columns.size(),
            4U * 199 * 200 + 2U * 199 * 199 * 2);
}

TEST(PixelGraph, RejectsBadArguments) {
  std::vector<float> values(12, 1.0f);
  std::vector<std::uint8_t> foreground(12, 1);
  const ImageView<const float> image(values.data(), {4, 3});
  const auto mask = zorvane::box({3, 3});
  const auto value = [](float a, float b) { return a + b; };
  // `argument` is the name the error must carry, so a call rejected for some other argument fails
  // the test.
  struct BadCall {
    const char* argument;
    std::function<void()> call;
  };
  const BadCall calls[] = {
      {"mask",
       [&] {
         // A mask whose only byte is zero has no member.
         zorvane::pixelGraph({4, 3}, zorvane::fromBytes({0}, {1}));
       }},
      {"mask",
       [&] {
         // The mask reaches along a third dimension that the image does not have.
         zorvane::weightedPixelGraph(image, zorvane::box({1, 1, 3}), value);
       }},
      {"foreground",
       [&] {
         // 3 x 4 holds the same 12 elements as the image, so only a comparison of the shapes can
         // reject it.
         zorvane::weightedPixelGraph(
             image, ImageView<const std::uint8_t>(foreground.data(), {3, 4}), mask, value);
       }},
      {"threads",
       [&] {
         zorvane::pixelGraph({4, 3}, mask, 0);
       }},
      {"sizes",
       [&] {
         // The product is 2 to the 80th, beyond 64 bits. This form takes sizes alone, so no such
         // image has to exist.
         zorvane::pixelGraph({1ULL << 40, 1ULL << 40}, mask);
       }},
  };
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.argument);
    expectInvalidArgument(bad.call, bad.argument);
  }
}

}  // namespace
