// Dilation and erosion, grey and binary, under a border mode.

#include "zorvane/morphology.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"

namespace zorvane_python {
namespace {

/// Defines name(input, output, mask, threads, mode=0, cval=0.0): op(in,
/// out, mask, border, threads) for the type of Pixels that input holds,
/// output of the same type, the GIL released.
template <typename Pixels, typename Op>
void defMorphology(py::module_& module, const char* name, Op op, const char* doc) {
  // op is captured by value because the registered function outlives this call. mode and cval come
  // last with defaults, so a caller may leave the border out and gets mode 0 with the constant
  // 0.0.
  module.def(
      name,
      [op](const py::array& input, py::array output, const NeighborhoodDescription& mask,
           unsigned threads, int mode, double cval) {
        // Built once while the GIL is held, then shared by reference with the work below, which
        // touches no Python object.
        const zorvane::Border border = borderOf(mode, cval);
        visitImages<Pixels, SameType>(input, output, [&](auto in, auto out) {
          withoutGil([&] { op(in, out, mask, border, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("threads"), py::arg("mode") = 0,
      py::arg("cval") = 0.0, doc);
}

}  // namespace

void bindMorphology(py::module_& module) {
  // Each operation is wrapped in a generic lambda because a function template's name cannot be
  // passed as a value; the view types are settled only when visitImages calls it.
  defMorphology<AnyPixel>(
      module, "grey_dilation",
      [](auto in, auto out, const NeighborhoodDescription& mask, const zorvane::Border& border,
         unsigned threads) { zorvane::greyDilation(in, out, mask, border, threads); },
      "Maximum over the reflected mask of the neighbors the border mode gives.");
  defMorphology<AnyPixel>(
      module, "grey_erosion",
      [](auto in, auto out, const NeighborhoodDescription& mask, const zorvane::Border& border,
         unsigned threads) { zorvane::greyErosion(in, out, mask, border, threads); },
      "Minimum over the mask of the neighbors the border mode gives.");
  // The binary operations differ from the grey ones in the set of pixel types as well: BinaryPixel
  // instead of AnyPixel, so fewer or other instantiations follow from the list, not from the
  // lambda.
  defMorphology<BinaryPixel>(
      module, "binary_dilation",
      [](auto in, auto out, const NeighborhoodDescription& mask, const zorvane::Border& border,
         unsigned threads) { zorvane::binaryDilation(in, out, mask, border, threads); },
      "1 where some neighbor of the reflected mask the border mode gives is set.");
  defMorphology<BinaryPixel>(
      module, "binary_erosion",
      [](auto in, auto out, const NeighborhoodDescription& mask, const zorvane::Border& border,
         unsigned threads) { zorvane::binaryErosion(in, out, mask, border, threads); },
      "1 where every neighbor of the mask the border mode gives is set.");
}

}  // namespace zorvane_python
