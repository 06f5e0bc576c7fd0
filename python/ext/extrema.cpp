// Regional and strict local extrema.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
#include "zorvane/extrema.hpp"

namespace zorvane_python {
namespace {

/// Marks are bool, whatever the image's type.
template <typename T>
using MarkTypes = PixelTypes<bool>;

}  // namespace

void bindExtrema(py::module_& module) {
  const auto defExtremum = [&module](const char* name, auto extremum) {
    module.def(
        name,
        [extremum](const py::array& input, py::array output, const NeighborhoodDescription& mask,
                   unsigned threads) {
          visitImages<AnyPixel, MarkTypes>(input, output, [&](auto in, auto out) {
            withoutGil([&] { extremum(in, out, mask, threads); });
          });
        },
        py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"));
  };
  defExtremum("regional_maxima",
              [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
                zorvane::regionalMaxima(in, out, mask, threads);
              });
  defExtremum("regional_minima",
              [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
                zorvane::regionalMinima(in, out, mask, threads);
              });
  defExtremum("strict_local_maxima",
              [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
                zorvane::strictLocalMaxima(in, out, mask, threads);
              });
  defExtremum("strict_local_minima",
              [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
                zorvane::strictLocalMinima(in, out, mask, threads);
              });
}

}  // namespace zorvane_python
