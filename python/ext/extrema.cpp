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

// Registers four functions on the module, two regional and two strict, through two local helpers
// that differ only in whether a border is passed. A call converts its arguments, lets visitImages
// choose the pixel type from the input's dtype with bool as the one output type, and then runs the
// library function with the GIL released. Nothing is returned to Python: the result is written
// into the caller's output array.
void bindExtrema(py::module_& module) {
  const auto defRegional = [&module](const char* name, auto extremum) {
    module.def(
        name,
        [extremum](const py::array& input, py::array output, const NeighborhoodDescription& mask,
                   unsigned threads) {
          // output is taken by value, but a py::array copy is another handle to the same buffer,
          // so the marks reach the caller's array.
          visitImages<AnyPixel, MarkTypes>(input, output, [&](auto in, auto out) {
            withoutGil([&] { extremum(in, out, mask, threads); });
          });
        },
        py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"));
  };
  // The strict ones take a border mode's code and value (bindings.hpp).
  const auto defStrict = [&module](const char* name, auto extremum) {
    module.def(
        name,
        [extremum](const py::array& input, py::array output, const NeighborhoodDescription& mask,
                   unsigned threads, int mode, double cval) {
          // Built once while the GIL is held and ahead of the dtype dispatch, since the border
          // does not depend on the pixel type.
          const zorvane::Border border = borderOf(mode, cval);
          visitImages<AnyPixel, MarkTypes>(input, output, [&](auto in, auto out) {
            withoutGil([&] { extremum(in, out, mask, border, threads); });
          });
        },
        py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"),
        py::arg("mode") = 0, py::arg("cval") = 0.0);
  };
  // The library call is wrapped in a generic lambda so that one object can be handed over and
  // instantiated for each pixel type.
  defRegional("regional_maxima",
              [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
                zorvane::regionalMaxima(in, out, mask, threads);
              });
  defRegional("regional_minima",
              [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
                zorvane::regionalMinima(in, out, mask, threads);
              });
  defStrict("strict_local_maxima", [](auto in, auto out, const NeighborhoodDescription& mask,
                                      const zorvane::Border& border, unsigned threads) {
    zorvane::strictLocalMaxima(in, out, mask, border, threads);
  });
  defStrict("strict_local_minima", [](auto in, auto out, const NeighborhoodDescription& mask,
                                      const zorvane::Border& border, unsigned threads) {
    zorvane::strictLocalMinima(in, out, mask, border, threads);
  });
}

}  // namespace zorvane_python
