/// \file
/// One definition shape for every image-to-image operation of the extension:
/// name(input, output, mask, threads) -> None, dispatched on the input's
/// dtype, computed with the GIL released.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <utility>  // std::move

#include "arrays.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

namespace zorvane_python {

/// Defines name(input, output, mask, threads) on the module. For the type T
/// of Pixels that input holds, op(ImageView<const T>, ImageView<T>, mask,
/// threads) runs with the GIL released; output must hold T too. The library's
/// std::invalid_argument reaches Python as ValueError, its message starting
/// with the argument's name.
template <typename Pixels, typename Op>
void defImageFilter(py::module_& module, const char* name, Op op, const char* doc) {
  module.def(
      name,
      [op = std::move(op)](const py::array& input, py::array output,
                           const NeighborhoodDescription& mask, unsigned threads) {
        visitPixelType(
            input, "input",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(input, "input");
              const auto out = outputView<T>(output, "output");
              const py::gil_scoped_release unlocked;
              op(in, out, mask, threads);
            },
            Pixels{});
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"), doc);
}

}  // namespace zorvane_python
