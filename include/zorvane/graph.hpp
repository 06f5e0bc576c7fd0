/// \file
/// The pixel adjacency graph of an image under any neighborhood, in
/// compressed sparse row (CSR) form or as an edge list.
///
/// Definition. Node x has an edge to every in-bounds x + o, o a member of
/// the mask other than the center: the mask as given, so an asymmetric mask
/// gives a directed graph (use symmetricClosure() for an undirected one).
/// With a foreground image only its nonzero elements are nodes, and only
/// edges between two of them remain; nodes are numbered in linear order and
/// graph.nodes lists the element of each. Without one, node i is element i
/// and graph.nodes stays empty. Within a row of the CSR form the columns
/// ascend (the description's order is linear order for in-bounds
/// neighbors). For a C-order numpy array whose reversed shape is sizes, this
/// is skimage.graph.pixel_graph's graph, with any mask and any dimension.
///
/// Edge values. weightedPixelGraph calls edgeValue(a, b, offset) or
/// edgeValue(a, b) for every edge, a the value of its source element, b of
/// its target, offset (Span<const std::int64_t>, one entry per dimension)
/// the target's subscripts minus the source's; the results fill
/// graph.values. With threads > 1 it is called concurrently.
///
/// Index is the type of the row pointers, columns and edge-list ends
/// (std::uint64_t by default; std::uint32_t halves the memory). Before
/// anything is built the functions throw std::invalid_argument whose message
/// starts with the argument: "mask: ..." when it has no member or more
/// dimensions than the image, "foreground: ..." when its sizes differ from
/// the image's, "threads: ..." for 0; std::overflow_error("Index: ...")
/// when the node or edge count does not fit in Index.
///
/// \code
///   zorvane::ImageView<const float> image(pixels.data(), {2048, 2048});
///   auto graph = zorvane::weightedPixelGraph<std::uint32_t>(
///       image, zorvane::connectivity(2, 2),
///       [](float a, float b) { return std::abs(a - b); });
///   // graph.rowPointers, graph.columns, graph.values
/// \endcode
#pragma once

#include <algorithm>    // std::fill
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::invalid_argument, std::overflow_error
#include <string>       // std::to_string
#include <type_traits>  // std::conditional_t, std::decay_t, std::invoke_result, std::is_invocable_v
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/image.hpp"
#include "zorvane/walk.hpp"

namespace zorvane {

/// A graph in compressed sparse row form: the edges of node i are
/// columns[rowPointers[i]] .. columns[rowPointers[i + 1] - 1].
template <typename Index = std::uint64_t, typename Value = double>
struct PixelGraph {
  std::vector<Index> rowPointers;  ///< node count + 1 entries
  std::vector<Index> columns;      ///< target node of every edge
  std::vector<Value> values;       ///< one per edge, or empty without edge values
  /// The element (linear index) of each node; empty when every element is a
  /// node, node i being element i.
  std::vector<std::uint64_t> nodes;

  std::uint64_t nodeCount() const { return rowPointers.empty() ? 0 : rowPointers.size() - 1; }
};

/// The same edges as pairs, in the CSR form's order.
template <typename Index = std::uint64_t, typename Value = double>
struct EdgeList {
  std::vector<Index> sources;
  std::vector<Index> targets;
  std::vector<Value> values;
  std::vector<std::uint64_t> nodes;
};

namespace detail {
namespace analysis {

struct NoEdgeValue {};

/// The mask without its center, padded offsets of every member, and how to
/// call the edge function.
template <typename Index, typename Value, typename T, typename F, typename EdgeValue>
class GraphBuilder {
 public:
  GraphBuilder(const T* image, const F* foreground, const Sizes& sizes,
               const NeighborhoodDescription& mask, const EdgeValue& edgeValue)
      : image_(image),
        foreground_(foreground),
        sizes_(sizes),
        mask_(withoutCenter(mask)),
        offsets_(paddedOffsets(mask_, commonDims(sizes, mask_))),
        edgeValue_(edgeValue) {}

  PixelGraph<Index, Value> build(unsigned threads) {
    PixelGraph<Index, Value> graph;
    const std::uint64_t elements = checkedElementCount(sizes_, "sizes");
    numberNodes(graph, elements);
    const std::uint64_t nodes = foreground_ != nullptr ? graph.nodes.size() : elements;
    checkFits(nodes);
    resizeLarge(graph.rowPointers, static_cast<std::size_t>(nodes + 1));
    if (elements == 0) {
      return graph;
    }
    countEdges(graph, threads);
    // Counts sit one place ahead of their node: the running sum is the CSR
    // row pointer.
    std::uint64_t total = 0;
    for (Index& pointer : graph.rowPointers) {
      total += pointer;
      checkFits(total);
      pointer = static_cast<Index>(total);
    }
    resizeLarge(graph.columns, static_cast<std::size_t>(total));
    if (!std::is_same_v<EdgeValue, NoEdgeValue>) {
      resizeLarge(graph.values, static_cast<std::size_t>(total));
    }
    fillEdges(graph, threads);
    nodeOf_ = std::vector<Index>();
    return graph;
  }

 private:
  static NeighborhoodDescription withoutCenter(NeighborhoodDescription mask) {
    mask.removeNeighborAtOrigin();
    return mask;
  }

  static void checkFits(std::uint64_t count) {
    if (count > std::numeric_limits<Index>::max()) {
      throw std::overflow_error("Index: " + std::to_string(count) +
                                " nodes or edges do not fit in the index type");
    }
  }

  bool isNode(std::uint64_t x) const { return foreground_ == nullptr || foreground_[x] != F(0); }

  Index node(std::uint64_t x) const {
    return foreground_ == nullptr ? static_cast<Index>(x) : nodeOf_[static_cast<std::size_t>(x)];
  }

  void numberNodes(PixelGraph<Index, Value>& graph, std::uint64_t elements) {
    if (foreground_ == nullptr) {
      return;
    }
    resizeLarge(nodeOf_, static_cast<std::size_t>(elements));
    for (std::uint64_t x = 0; x < elements; ++x) {
      nodeOf_[static_cast<std::size_t>(x)] = static_cast<Index>(graph.nodes.size());
      if (foreground_[x] != F(0)) {
        graph.nodes.push_back(x);
      }
    }
  }

  /// rowPointers[node + 1] = its edge count.
  void countEdges(PixelGraph<Index, Value>& graph, unsigned threads) const {
    Index* counts = graph.rowPointers.data() + 1;
    forEachSegment(
        mask_, sizes_,
        [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
            Span<const std::size_t>) {
          if (foreground_ == nullptr) {
            std::fill(counts + start, counts + start + length, static_cast<Index>(offsets.size()));
            return;
          }
          for (std::uint64_t x = start; x < start + length; ++x) {
            if (!isNode(x)) {
              continue;
            }
            Index count = 0;
            for (const std::int64_t offset : offsets) {
              count = static_cast<Index>(count + isNode(x + static_cast<std::uint64_t>(offset)));
            }
            counts[node(x)] = count;
          }
        },
        threads);
  }

  void fillEdges(PixelGraph<Index, Value>& graph, unsigned threads) const {
    forEachSegment(
        mask_, sizes_,
        [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
            Span<const std::size_t> members) {
          if (foreground_ == nullptr) {
            fillSegment(graph, start, length, offsets, members);
            return;
          }
          for (std::uint64_t x = start; x < start + length; ++x) {
            if (!isNode(x)) {
              continue;
            }
            auto position = static_cast<std::size_t>(graph.rowPointers[node(x)]);
            for (std::size_t i = 0; i < offsets.size(); ++i) {
              const std::uint64_t y = x + static_cast<std::uint64_t>(offsets[i]);
              if (!isNode(y)) {
                continue;
              }
              graph.columns[position] = node(y);
              if constexpr (!std::is_same_v<EdgeValue, NoEdgeValue>) {
                graph.values[position] = value(x, y, members[i]);
              }
              ++position;
            }
          }
        },
        threads);
  }

  /// Every element is a node: each location of the segment has all of its
  /// listed neighbors, offsets.size() edges from rowPointers[start] on.
  void fillSegment(PixelGraph<Index, Value>& graph, std::uint64_t start, std::uint64_t length,
                   Span<const std::int64_t> offsets, Span<const std::size_t> members) const {
    const std::size_t count = offsets.size();
    Index* columns = graph.columns.data() + graph.rowPointers[static_cast<std::size_t>(start)];
    for (std::uint64_t x = start; x < start + length; ++x, columns += count) {
      for (std::size_t i = 0; i < count; ++i) {
        columns[i] = static_cast<Index>(x + static_cast<std::uint64_t>(offsets[i]));
      }
    }
    if constexpr (!std::is_same_v<EdgeValue, NoEdgeValue>) {
      Value* values = graph.values.data() + graph.rowPointers[static_cast<std::size_t>(start)];
      for (std::uint64_t x = start; x < start + length; ++x, values += count) {
        for (std::size_t i = 0; i < count; ++i) {
          values[i] = value(x, x + static_cast<std::uint64_t>(offsets[i]), members[i]);
        }
      }
    }
  }

  Value value(std::uint64_t x, std::uint64_t y, std::size_t member) const {
    if constexpr (std::is_invocable_v<const EdgeValue&, const T&, const T&,
                                      Span<const std::int64_t>>) {
      const auto& offset = offsets_[member];
      return edgeValue_(image_[x], image_[y],
                        Span<const std::int64_t>(offset.data(), offset.size()));
    } else {
      return edgeValue_(image_[x], image_[y]);
    }
  }

  const T* image_;
  const F* foreground_;
  const Sizes& sizes_;
  NeighborhoodDescription mask_;
  std::vector<std::vector<std::int64_t>> offsets_;
  const EdgeValue& edgeValue_;
  std::vector<Index> nodeOf_;  ///< node of each element, with a foreground
};

/// What edgeValue returns, called with or without the offset.
template <typename T, typename EdgeValue>
using EdgeValueOf = std::decay_t<typename std::conditional_t<
    std::is_invocable_v<const EdgeValue&, const T&, const T&, Span<const std::int64_t>>,
    std::invoke_result<const EdgeValue&, const T&, const T&, Span<const std::int64_t>>,
    std::invoke_result<const EdgeValue&, const T&, const T&>>::type>;

}  // namespace analysis
}  // namespace detail

/// The unweighted graph of every element of an image of these sizes.
template <typename Index = std::uint64_t>
PixelGraph<Index> pixelGraph(const Sizes& sizes, const NeighborhoodDescription& mask,
                             unsigned threads = 1) {
  detail::checkMaskAndThreads(mask, sizes.size(), threads);
  const detail::analysis::NoEdgeValue none;
  return detail::analysis::GraphBuilder<Index, double, std::uint8_t, std::uint8_t,
                                        detail::analysis::NoEdgeValue>(nullptr, nullptr, sizes,
                                                                       mask, none)
      .build(threads);
}

/// The unweighted graph of the nonzero elements of foreground.
template <typename Index = std::uint64_t, typename F>
PixelGraph<Index> pixelGraph(ImageView<F> foreground, const NeighborhoodDescription& mask,
                             unsigned threads = 1) {
  detail::checkMaskAndThreads(mask, foreground.numDims(), threads);
  const detail::analysis::NoEdgeValue none;
  using Flag = std::remove_const_t<F>;
  return detail::analysis::GraphBuilder<Index, double, Flag, Flag, detail::analysis::NoEdgeValue>(
             nullptr, foreground.data(), foreground.sizes(), mask, none)
      .build(threads);
}

/// The graph of every element of image, with edgeValue's result on each
/// edge.
template <typename Index = std::uint64_t, typename T, typename EdgeValue>
auto weightedPixelGraph(ImageView<T> image, const NeighborhoodDescription& mask,
                        const EdgeValue& edgeValue, unsigned threads = 1) {
  using Value = std::remove_const_t<T>;
  using Result = detail::analysis::EdgeValueOf<Value, EdgeValue>;
  detail::checkMaskAndThreads(mask, image.numDims(), threads);
  return detail::analysis::GraphBuilder<Index, Result, Value, std::uint8_t, EdgeValue>(
             image.data(), nullptr, image.sizes(), mask, edgeValue)
      .build(threads);
}

/// The graph of the nonzero elements of foreground, with edgeValue's result
/// (of the image's values) on each edge.
template <typename Index = std::uint64_t, typename T, typename F, typename EdgeValue>
auto weightedPixelGraph(ImageView<T> image, ImageView<F> foreground,
                        const NeighborhoodDescription& mask, const EdgeValue& edgeValue,
                        unsigned threads = 1) {
  using Value = std::remove_const_t<T>;
  using Result = detail::analysis::EdgeValueOf<Value, EdgeValue>;
  if (foreground.sizes() != image.sizes()) {
    throw std::invalid_argument("foreground: sizes " + detail::sizesText(foreground.sizes()) +
                                " differ from the image's " + detail::sizesText(image.sizes()));
  }
  detail::checkMaskAndThreads(mask, image.numDims(), threads);
  return detail::analysis::GraphBuilder<Index, Result, Value, std::remove_const_t<F>, EdgeValue>(
             image.data(), foreground.data(), image.sizes(), mask, edgeValue)
      .build(threads);
}

/// The edges of a CSR graph as (source, target) pairs; takes over its
/// columns, values and nodes.
template <typename Index, typename Value>
EdgeList<Index, Value> edgeList(PixelGraph<Index, Value> graph) {
  EdgeList<Index, Value> edges;
  detail::analysis::resizeLarge(edges.sources, graph.columns.size());
  for (std::size_t node = 0; node + 1 < graph.rowPointers.size(); ++node) {
    for (Index e = graph.rowPointers[node]; e < graph.rowPointers[node + 1]; ++e) {
      edges.sources[e] = static_cast<Index>(node);
    }
  }
  edges.targets = std::move(graph.columns);
  edges.values = std::move(graph.values);
  edges.nodes = std::move(graph.nodes);
  return edges;
}

}  // namespace zorvane
