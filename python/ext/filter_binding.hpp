/// \file
/// The definition shape of the image-to-image operations of the extension:
/// name(input, output, mask, ...) -> None, dispatched on the dtypes of input
/// and output, computed with the GIL released.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <utility>  // std::move

#include "arrays.hpp"
#include "gil.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

namespace zorvane_python {

/// Calls op(ImageView<const T>, ImageView<U>) for the type T of Inputs that
/// input holds and the type U of OutputsOf<T> that output holds.
template <typename Inputs, template <typename> class OutputsOf, typename Op>
void visitImages(const py::array& input, py::array& output, Op&& op) {
  visitPixelType(
      input, "input",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        visitPixelType(
            output, "output",
            [&](auto result) {
              using U = typename decltype(result)::type;
              op(inputView<T>(input, "input"), outputView<U>(output, "output"));
            },
            OutputsOf<T>{});
      },
      Inputs{});
}

/// The output type of an operation that writes the input's type.
template <typename T>
using SameType = PixelTypes<T>;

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
        visitImages<Pixels, SameType>(input, output, [&](auto in, auto out) {
          withoutGil([&] { op(in, out, mask, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"), doc);
}

}  // namespace zorvane_python
