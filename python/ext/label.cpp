// Connected-component labeling.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>      // std::uint64_t
#include <type_traits>  // std::make_unsigned_t
#include <vector>       // std::vector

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

/// Label arrays: scipy's int32 (int64 for images of 2^31 elements or more),
/// uint16 for small label images, or the unsigned types the library writes.
/// A signed array is written through its unsigned type, which has the same
/// bits for every count the Python layer lets it hold; more components than
/// uint16 holds are the library's std::overflow_error, output unchanged.
template <typename T>
using LabelTypes =
    PixelTypes<std::int32_t, std::uint16_t, std::uint32_t, std::int64_t, std::uint64_t>;

/// Calls label(in, out) with the input and the output as images, a signed
/// label array written through its unsigned type, without the GIL.
template <typename F>
void visitLabeling(const py::array& input, py::array& output, F&& label) {
  visitImages<LabeledPixel, LabelTypes>(input, output, [&](auto in, auto labels) {
    using Unsigned = std::make_unsigned_t<std::remove_pointer_t<decltype(labels.data())>>;
    const zorvane::ImageView<Unsigned> out(reinterpret_cast<Unsigned*>(labels.data()),
                                           labels.sizes());
    withoutGil([&] { label(in, out); });
  });
}

zorvane::Components componentsOf(bool flatZones) {
  return flatZones ? zorvane::Components::flatZones : zorvane::Components::nonzero;
}

}  // namespace

void bindLabeling(py::module_& module) {
  module.def(
      "label",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         bool flatZones, unsigned threads) {
        std::uint64_t count = 0;
        visitLabeling(input, output, [&](auto in, auto out) {
          count = zorvane::labelComponents(in, out, mask, componentsOf(flatZones), threads);
        });
        return count;
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("flat_zones"),
      py::arg("threads"));
  module.def(
      "label_block",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         bool flatZones, unsigned threads) {
        std::vector<std::uint64_t> firsts;
        visitLabeling(input, output, [&](auto in, auto out) {
          firsts =
              zorvane::labelBlock(in, out, mask, componentsOf(flatZones), threads).firstElements;
        });
        return py::array_t<std::uint64_t>(static_cast<py::ssize_t>(firsts.size()), firsts.data());
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("flat_zones"),
      py::arg("threads"),
      "label, returning each label's first element (flat C index) instead of the count.");
}

}  // namespace zorvane_python
