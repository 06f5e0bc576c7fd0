// Linear filters: weighted sums and means under a border rule, 1-D passes
// and their sequences, and the Gaussian.

#include "zorvane/filters.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>      // std::int64_t
#include <string>       // std::to_string
#include <tuple>        // std::tuple, std::get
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

// Turns Python's plain bool into the library's enum, so that the flag cannot be swapped with
// another bool in the long argument lists below.
zorvane::Normalize normalizeIf(bool normalize) {
  return normalize ? zorvane::Normalize::yes : zorvane::Normalize::no;
}

// true truncates and false, the default of every binding here, rounds to nearest.
zorvane::Rounding roundingOf(bool truncateOutput) {
  return truncateOutput ? zorvane::Rounding::truncate : zorvane::Rounding::nearest;
}

// true asks for intermediates in the output's type; false, the default of the bindings that take
// this flag, asks for the accumulator's.
zorvane::Intermediates intermediatesOf(bool inOutputType) {
  return inOutputType ? zorvane::Intermediates::output : zorvane::Intermediates::accumulator;
}

/// The library's dimension of numpy's axis of an array of ndim axes (a
/// 0-d array has the one axis 0). Throws ValueError("name: ...") outside.
std::size_t dimensionOf(std::int64_t axis, py::ssize_t ndim, const char* name) {
  // Counting a 0-d array as one axis lets axis 0 map to dimension 0 instead of being refused.
  const std::int64_t axes = ndim < 1 ? 1 : static_cast<std::int64_t>(ndim);
  // Negative axes are not wrapped as numpy would do: -1 is refused, so callers must resolve it
  // first. This check also keeps the subtraction below from going negative before the cast to an
  // unsigned type.
  if (axis < 0 || axis >= axes) {
    throw py::value_error(std::string(name) + ": axis " + std::to_string(axis) + " outside 0 .. " +
                          std::to_string(axes - 1));
  }
  // The library counts dimensions in the reverse of numpy's order. With three axes, axis 0 becomes
  // dimension 2 and axis 2 becomes dimension 0.
  return static_cast<std::size_t>(axes - 1 - axis);
}

/// One entry per library dimension from one per numpy axis.
template <typename V>
std::vector<V> perDimension(const std::vector<V>& perAxis) {
  // Same reversal as dimensionOf, applied to a whole list: {3, 1} for axes 0 and 1 becomes {1, 3}
  // for dimensions 0 and 1. An empty list stays empty.
  return std::vector<V>(perAxis.rbegin(), perAxis.rend());
}

using PassTuple = std::tuple<std::int64_t, std::vector<double>, std::int64_t, int>;

}  // namespace

// Registers the linear filters. Each binding first turns numpy-ordered axes and mode codes into
// library values, then dispatches on both dtypes, and releases the GIL only around the library
// call. The lists arrive as C++ vectors copied from the Python arguments, so the computation
// touches no Python object while the GIL is released.
void bindFilters(py::module_& module) {
  module.def(
      "correlate",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::vector<double>& weights, bool normalize, unsigned threads, int mode,
         double cval, bool truncateOutput) {
        // The mode code and its value become one border before the dispatch, so every pixel type
        // shares the same one.
        const zorvane::Border border = borderOf(mode, cval);
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            zorvane::correlate(in, out, mask, weights, normalizeIf(normalize), border, threads,
                               roundingOf(truncateOutput));
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("weights"),
      py::arg("normalize"), py::arg("threads"), py::arg("mode") = 0, py::arg("cval") = 0.0,
      py::arg("truncate_output") = false);
  module.def(
      "mean_filter",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         unsigned threads, int mode, double cval, bool truncateOutput) {
        const zorvane::Border border = borderOf(mode, cval);
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            zorvane::meanFilter(in, out, mask, border, threads, roundingOf(truncateOutput));
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"), py::arg("mode") = 0,
      py::arg("cval") = 0.0, py::arg("truncate_output") = false);
  module.def(
      "gaussian_filter_axes",
      [](const py::array& input, py::array output, const std::vector<double>& sigma,
         const std::vector<unsigned>& order, double truncate,
         const std::vector<std::int64_t>& radius, const std::vector<int>& modes, double cval,
         unsigned threads, bool truncateOutput, bool intermediateInOutputType) {
        // Every per-axis list must be reversed alike (sigma, order, radius and borders). Leaving
        // one in numpy order would pair, say, the sigma of axis 0 with the radius of the last
        // axis.
        zorvane::Gaussian gaussian{perDimension(sigma)};
        gaussian.order = perDimension(order);
        gaussian.truncate = truncate;
        gaussian.radius = perDimension(radius);
        // Each entry of modes gives one border, and all of them share the single cval.
        for (const int mode : modes) {
          gaussian.borders.push_back(borderOf(mode, cval));
        }
        // The borders were collected in numpy's axis order, so they are reversed only once the
        // list is complete. perDimension returns a new vector, which makes assigning back to its
        // own argument sound.
        gaussian.borders = perDimension(gaussian.borders);
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            zorvane::gaussianFilter(in, out, gaussian, threads, roundingOf(truncateOutput),
                                    intermediatesOf(intermediateInOutputType));
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("sigma"), py::arg("order"), py::arg("truncate"),
      py::arg("radius"), py::arg("modes"), py::arg("cval"), py::arg("threads"),
      py::arg("truncate_output") = false, py::arg("intermediate_in_output_type") = false);
  module.def(
      "correlate1d",
      [](const py::array& input, py::array output, const std::vector<double>& weights,
         std::int64_t axis, std::int64_t first, unsigned threads, int mode, double cval,
         bool truncateOutput) {
        const zorvane::Border border = borderOf(mode, cval);
        // Resolved from the input's own number of axes before any filtering, so a bad axis raises
        // ValueError with the output still untouched.
        const std::size_t dimension = dimensionOf(axis, input.ndim(), "axis");
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            zorvane::correlate1d(in, out, weights, dimension, first, border, threads,
                                 roundingOf(truncateOutput));
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("weights"), py::arg("axis"), py::arg("first"),
      py::arg("threads"), py::arg("mode") = 0, py::arg("cval") = 0.0,
      py::arg("truncate_output") = false);
  module.def(
      "separable_passes",
      [](const py::array& input, py::array output, const std::vector<PassTuple>& passes,
         double cval, unsigned threads, bool truncateOutput, bool intermediateInOutputType) {
        std::vector<zorvane::OneDimensionalPass> requested;
        // Passes keep the order in which the caller listed them; only the axis inside each one is
        // translated. Each pass has its own weights and mode, while cval is common to all. An axis
        // of 3 on a three-axis input raises "passes: axis 3 outside 0 .. 2" before the first pass
        // runs.
        for (const PassTuple& pass : passes) {
          requested.push_back(zorvane::OneDimensionalPass{
              dimensionOf(std::get<0>(pass), input.ndim(), "passes"), std::get<1>(pass),
              std::get<2>(pass), borderOf(std::get<3>(pass), cval)});
        }
        visitImages<AnyPixel, FilterOutputs>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            zorvane::separablePasses(in, out, requested, threads, roundingOf(truncateOutput),
                                     intermediatesOf(intermediateInOutputType));
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("passes"), py::arg("cval"), py::arg("threads"),
      py::arg("truncate_output") = false, py::arg("intermediate_in_output_type") = false);
}

}  // namespace zorvane_python
