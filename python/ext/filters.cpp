// Linear filters: weighted sums and means over the in-bounds neighbors, and
// the Gaussian, exact at the border.

#include "zorvane/filters.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <type_traits>  // std::is_same_v
#include <vector>       // std::vector

#include "bindings.hpp"
#include "filter_binding.hpp"

namespace zorvane_python {
namespace {

/// What a filter of T writes: T itself (but bool, which holds no mean),
/// float32 or float64.
template <typename T>
using FilterOutputs = std::conditional_t<std::is_same_v<T, bool>, PixelTypes<float, double>,
                                         PixelTypes<T, float, double>>;

zorvane::Normalize normalizeIf(bool normalize) {
  return normalize ? zorvane::Normalize::yes : zorvane::Normalize::no;
}

}  // namespace

void bindFilters(py::module_& module) {
  module.def(
      "correlate",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::vector<double>& weights, bool normalize, unsigned threads) {
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil(
              [&] { zorvane::correlate(in, out, mask, weights, normalizeIf(normalize), threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("weights"),
      py::arg("normalize"), py::arg("threads"));
  module.def(
      "mean_filter",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         unsigned threads) {
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] { zorvane::meanFilter(in, out, mask, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"));
  module.def(
      "gaussian_filter",
      [](const py::array& input, py::array output, double sigma, double truncate,
         unsigned threads) {
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] { zorvane::gaussianFilter(in, out, sigma, truncate, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("sigma"), py::arg("truncate"),
      py::arg("threads"));
}

}  // namespace zorvane_python
