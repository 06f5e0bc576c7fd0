// The neighborhood type in numpy's axis order: shapes and offsets cross the
// boundary reversed (numpy's last axis is the library's dimension 0), so the
// Python side never sees the library's order.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>  // std::size_t
#include <cstdint>  // std::int64_t, std::uint8_t, std::uint64_t
#include <string>   // std::to_string
#include <utility>  // std::pair
#include <vector>   // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/masks.hpp"

namespace zorvane_python {
namespace {

using Offsets = std::vector<std::int64_t>;

CenterType centerType(int center) {
  if (center < CenterMiddleLow || center > CenterLast) {
    throw py::value_error("center: " + std::to_string(center) + " is no center rule");
  }
  return static_cast<CenterType>(center);
}

/// Members are the nonzero elements of a C-contiguous bool or uint8 array.
NeighborhoodDescription fromFootprint(const py::array& footprint, int center) {
  requireCOrder(footprint, "footprint");
  if (!holds<bool>(footprint) && !holds<std::uint8_t>(footprint)) {
    throw py::type_error("footprint: dtype " + dtypeText(footprint) + " is neither bool nor uint8");
  }
  // C order of numpy's shape is column-major order of the reversed shape.
  const auto* bytes = static_cast<const std::uint8_t*>(footprint.data());
  const std::vector<std::uint8_t> mask(bytes, bytes + footprint.size());
  return zorvane::fromBytes(mask, imageSizes(footprint), centerType(center));
}

/// (members, ndim) offsets, numpy's axis order, in the description's order
/// (which is C order over the footprint).
py::array_t<std::int64_t> offsetsArray(const NeighborhoodDescription& description) {
  const auto& neighbors = description.getNeighborhoodSubscriptOffsets();
  const auto numDims = static_cast<std::size_t>(description.getNumDims());
  py::array_t<std::int64_t> offsets({neighbors.size(), numDims});
  auto table = offsets.mutable_unchecked<2>();
  for (std::size_t j = 0; j < neighbors.size(); ++j) {
    for (std::size_t d = 0; d < numDims; ++d) {
      table(static_cast<py::ssize_t>(j), static_cast<py::ssize_t>(numDims - 1 - d)) =
          neighbors[j][d];
    }
  }
  return offsets;
}

/// A copy with one of the description's edits applied.
template <typename Edit>
NeighborhoodDescription edited(const NeighborhoodDescription& description, Edit edit) {
  NeighborhoodDescription copy(description);
  edit(copy);
  return copy;
}

}  // namespace

void bindNeighborhood(py::module_& module) {
  py::class_<NeighborhoodDescription>(module, "Description",
                                      "Neighbor offsets, numpy's axis order at the interface.")
      .def_static("from_footprint", &fromFootprint, py::arg("footprint"), py::arg("center"))
      .def_static(
          "box",
          [](const std::vector<std::uint64_t>& shape, int center) {
            return zorvane::box(reversed(shape), centerType(center));
          },
          py::arg("shape"), py::arg("center"))
      .def_static("connectivity", &zorvane::connectivity, py::arg("ndim"), py::arg("rank"))
      .def_static("ball", &zorvane::ball, py::arg("ndim"), py::arg("radius"))
      .def_property_readonly("ndim", &NeighborhoodDescription::getNumDims)
      .def("__len__", &NeighborhoodDescription::getNumNeighbors)
      .def_property_readonly("offsets", &offsetsArray)
      .def("without_leading",
           [](const NeighborhoodDescription& d) {
             return edited(d, [](NeighborhoodDescription& c) { c.removeLeadingNeighbors(); });
           })
      .def("without_trailing",
           [](const NeighborhoodDescription& d) {
             return edited(d, [](NeighborhoodDescription& c) { c.removeTrailingNeighbors(); });
           })
      .def("without_center",
           [](const NeighborhoodDescription& d) {
             return edited(d, [](NeighborhoodDescription& c) { c.removeNeighborAtOrigin(); });
           })
      .def("reflected",
           [](const NeighborhoodDescription& d) {
             return edited(d, [](NeighborhoodDescription& c) { c.reflect(); });
           })
      .def("symmetric_closure", &zorvane::symmetricClosure)
      .def(
          "shifted",
          [](const NeighborhoodDescription& d, const Offsets& by) {
            return zorvane::shifted(d, reversed(by));
          },
          py::arg("by"))
      .def("extent", [](const NeighborhoodDescription& d) {
        return std::pair<Offsets, Offsets>(reversed(d.getMinSubscriptOffsets()),
                                           reversed(d.getMaxSubscriptOffsets()));
      });
}

}  // namespace zorvane_python
