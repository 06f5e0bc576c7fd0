// Connected-component labeling.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>      // std::uint64_t
#include <type_traits>  // std::make_unsigned_t

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
#include "zorvane/labeling.hpp"

namespace zorvane_python {
namespace {

/// The pixel types labeling is built for: signed integers and bool reach it
/// as views of the unsigned type of their size, which has the same zeros and
/// the same equalities (zorvane.analysis makes the view, without a copy).
using LabeledPixel =
    PixelTypes<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, float, double>;

/// Label arrays: scipy's int32 (int64 for images of 2^31 elements or more)
/// or the unsigned types the library writes. A signed array is written
/// through its unsigned type, which has the same bits for every count the
/// Python layer lets it hold.
template <typename T>
using LabelTypes = PixelTypes<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t>;

}  // namespace

void bindLabeling(py::module_& module) {
  module.def(
      "label",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         bool flatZones, unsigned threads) {
        const auto components =
            flatZones ? zorvane::Components::flatZones : zorvane::Components::nonzero;
        std::uint64_t count = 0;
        visitImages<LabeledPixel, LabelTypes>(input, output, [&](auto in, auto labels) {
          // Signed label arrays are written through their unsigned type.
          using Unsigned = std::make_unsigned_t<std::remove_pointer_t<decltype(labels.data())>>;
          const zorvane::ImageView<Unsigned> out(reinterpret_cast<Unsigned*>(labels.data()),
                                                 labels.sizes());
          const py::gil_scoped_release unlocked;
          count = zorvane::labelComponents(in, out, mask, components, threads);
        });
        return count;
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("flat_zones"),
      py::arg("threads"));
}

}  // namespace zorvane_python
