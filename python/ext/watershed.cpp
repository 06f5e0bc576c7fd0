// The seeded watershed by priority flooding.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>  // std::size_t
#include <cstdint>  // std::int32_t, std::int64_t, std::uint8_t, std::uint64_t
#include <vector>   // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
#include "zorvane/watershed.hpp"

namespace zorvane_python {
namespace {

/// The image types the extension floods; zorvane.watershed converts the
/// others (bool as a uint8 view, int8, int16 and uint32 to a wider type).
using WatershedImage = PixelTypes<std::uint8_t, std::uint16_t, std::int32_t, std::int64_t,
                                  std::uint64_t, float, double>;
/// Labels, and markers of the same type: int32, or int64.
template <typename T>
using WatershedLabels = PixelTypes<std::int32_t, std::int64_t>;

/// Floods output over input: from markers when given, else from the
/// labelled regional minima; only where floodMask (uint8) is nonzero when
/// given. Returns the number of minima found (0 with markers).
std::uint64_t runWatershed(const py::array& input, const py::object& markers, py::array& output,
                           const py::object& floodMask, const NeighborhoodDescription& connectivity,
                           const zorvane::WatershedOptions& options) {
  std::uint64_t count = 0;
  visitImages<WatershedImage, WatershedLabels>(input, output, [&](auto in, auto out) {
    using Label = std::remove_pointer_t<decltype(out.data())>;
    const bool masked = !floodMask.is_none();
    const py::array maskArray = masked ? floodMask.cast<py::array>() : py::array();
    const bool seeded = !markers.is_none();
    const py::array markerArray = seeded ? markers.cast<py::array>() : py::array();
    if (masked && !holds<std::uint8_t>(maskArray)) {
      throw py::type_error("mask: dtype " + dtypeText(maskArray) + " is not uint8");
    }
    if (seeded && !holds<Label>(markerArray)) {
      throw py::type_error("markers: dtype " + dtypeText(markerArray) +
                           " differs from the output's");
    }
    const auto region = masked ? inputView<std::uint8_t>(maskArray, "mask")
                               : zorvane::ImageView<const std::uint8_t>(nullptr, zorvane::Sizes{0});
    const auto seeds = seeded ? inputView<Label>(markerArray, "markers")
                              : zorvane::ImageView<const Label>(nullptr, zorvane::Sizes{0});
    withoutGil([&] {
      if (seeded && masked) {
        zorvane::watershed(in, seeds, out, connectivity, region, options);
      } else if (seeded) {
        zorvane::watershed(in, seeds, out, connectivity, options);
      } else if (masked) {
        count = zorvane::watershedFromMinima(in, out, connectivity, region, options);
      } else {
        count = zorvane::watershedFromMinima(in, out, connectivity, options);
      }
    });
  });
  return count;
}

}  // namespace

void bindWatershed(py::module_& module) {
  module.def(
      "watershed",
      [](const py::array& input, const py::object& markers, py::array output,
         const py::object& mask, const NeighborhoodDescription& connectivity, double compactness,
         bool watershedLine, const std::vector<std::size_t>& neighborOrder, unsigned threads) {
        zorvane::WatershedOptions options;
        options.compactness = compactness;
        options.watershedLine = watershedLine;
        options.threads = threads;
        options.neighborOrder = neighborOrder;
        return runWatershed(input, markers, output, mask, connectivity, options);
      },
      py::arg("input"), py::arg("markers"), py::arg("output"), py::arg("mask"),
      py::arg("connectivity"), py::arg("compactness"), py::arg("watershed_line"),
      py::arg("neighbor_order"), py::arg("threads"),
      "Seeded watershed by priority flooding into output (int32 or int64); markers None floods "
      "from the labelled regional minima and returns their count.");
}

}  // namespace zorvane_python
