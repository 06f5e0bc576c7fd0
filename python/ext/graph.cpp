// The pixel adjacency graph in CSR form.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>        // std::sqrt
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint32_t, std::uint64_t
#include <memory>       // std::make_unique
#include <type_traits>  // std::make_signed_t
#include <utility>      // std::move
#include <vector>       // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
#include "zorvane/graph.hpp"

namespace zorvane_python {
namespace {

/// Moves a vector into a numpy array of Shown, a type of the same size
/// (the signed form of an index type, for scipy.sparse), that owns it: no
/// copy.
template <typename Shown, typename T>
py::array_t<Shown> adopt(std::vector<T>&& values) {
  static_assert(sizeof(Shown) == sizeof(T), "the same bits, shown as another type");
  auto owned = std::make_unique<std::vector<T>>(std::move(values));
  const auto* data = reinterpret_cast<const Shown*>(owned->data());
  const auto size = static_cast<py::ssize_t>(owned->size());
  const py::capsule owner(owned.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  owned.release();
  return py::array_t<Shown>(size, data, owner);
}

/// The length of an edge, sqrt(sum (offset_d * spacing_d)^2), spacing in
/// the library's dimension order (missing entries are 1).
struct EdgeLength {
  std::vector<double> spacing;
  template <typename T>
  double operator()(const T&, const T&, zorvane::Span<const std::int64_t> offset) const {
    double squared = 0;
    for (std::size_t d = 0; d < offset.size(); ++d) {
      const double step = static_cast<double>(offset[d]) * (d < spacing.size() ? spacing[d] : 1.0);
      squared += step * step;
    }
    return std::sqrt(squared);
  }
};

/// |a - b| times the edge's length, in double: unsigned types do not wrap.
struct WeightedDifference {
  EdgeLength length;
  template <typename T>
  double operator()(const T& a, const T& b, zorvane::Span<const std::int64_t> offset) const {
    const double difference = static_cast<double>(a) - static_cast<double>(b);
    return (difference < 0 ? -difference : difference) * length(a, b, offset);
  }
};

/// (indptr, indices, data, nodes) of a graph; indices as the signed type of
/// Index, which the Python layer chooses wide enough.
template <typename Index>
py::tuple graphArrays(zorvane::PixelGraph<Index, double>&& graph) {
  using Signed = std::make_signed_t<Index>;
  return py::make_tuple(
      adopt<Signed>(std::move(graph.rowPointers)), adopt<Signed>(std::move(graph.columns)),
      adopt<double>(std::move(graph.values)), adopt<std::int64_t>(std::move(graph.nodes)));
}

/// The graph with values: |a - b| * length over every element when
/// weighted, else the lengths, over the nonzero elements of foreground when
/// it is not None.
template <typename Index>
py::tuple pixelGraph(const py::array& image, const py::object& foreground,
                     const NeighborhoodDescription& mask, const std::vector<double>& spacing,
                     bool weighted, unsigned threads) {
  const EdgeLength length{reversed(spacing)};
  zorvane::PixelGraph<Index, double> graph;
  if (!foreground.is_none()) {
    const auto flags = foreground.cast<py::array>();
    if (imageSizes(flags) != imageSizes(image)) {
      throw py::value_error("mask: its shape differs from the image's");
    }
    visitPixelType(
        flags, "mask",
        [&](auto pixel) {
          using F = typename decltype(pixel)::type;
          const auto view = inputView<F>(flags, "mask");
          // The foreground's own values stand in for the image's: lengths
          // do not read them.
          withoutGil([&] {
            graph = zorvane::weightedPixelGraph<Index>(view, view, mask, length, threads);
          });
        },
        BinaryPixel{});
    return graphArrays(std::move(graph));
  }
  visitPixelType(
      image, "image",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const auto view = inputView<T>(image, "image");
        withoutGil([&] {
          if (weighted) {
            graph =
                zorvane::weightedPixelGraph<Index>(view, mask, WeightedDifference{length}, threads);
          } else {
            graph = zorvane::weightedPixelGraph<Index>(view, mask, length, threads);
          }
        });
      },
      AnyPixel{});
  return graphArrays(std::move(graph));
}

}  // namespace

void bindGraph(py::module_& module) {
  module.def("pixel_graph_32", &pixelGraph<std::uint32_t>, py::arg("image"), py::arg("mask"),
             py::arg("footprint"), py::arg("spacing"), py::arg("weighted"), py::arg("threads"));
  module.def("pixel_graph_64", &pixelGraph<std::uint64_t>, py::arg("image"), py::arg("mask"),
             py::arg("footprint"), py::arg("spacing"), py::arg("weighted"), py::arg("threads"));
}

}  // namespace zorvane_python
