// Area and diameter openings and closings.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>  // std::uint64_t

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
#include "gil.hpp"
#include "zorvane/attribute_openings.hpp"

namespace zorvane_python {

void bindAttributeOpenings(py::module_& module) {
  // One entry point: the measure and the polarity are run-time choices of
  // the same core, so each pixel type is instantiated once per index width.
  module.def(
      "attribute_filter",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         std::uint64_t threshold, bool diameter, bool closing, unsigned threads) {
        namespace attribute = zorvane::detail::attribute;
        const auto measure = diameter ? attribute::Measure::diameter : attribute::Measure::area;
        const auto polarity = closing ? attribute::Polarity::closing : attribute::Polarity::opening;
        visitImages<AnyPixel, SameType>(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            attribute::attributeFilter(in, out, mask, threshold, measure, polarity, threads);
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threshold"),
      py::arg("diameter"), py::arg("closing"), py::arg("threads"));
}

}  // namespace zorvane_python
