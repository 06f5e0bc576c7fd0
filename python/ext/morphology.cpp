// Dilation and erosion, grey and binary.

#include "zorvane/morphology.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"

namespace zorvane_python {

void bindMorphology(py::module_& module) {
  defImageFilter<AnyPixel>(
      module, "grey_dilation",
      [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
        zorvane::greyDilation(in, out, mask, threads);
      },
      "Maximum over the reflected mask of the in-bounds neighbors.");
  defImageFilter<AnyPixel>(
      module, "grey_erosion",
      [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
        zorvane::greyErosion(in, out, mask, threads);
      },
      "Minimum over the mask of the in-bounds neighbors.");
  defImageFilter<BinaryPixel>(
      module, "binary_dilation",
      [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
        zorvane::binaryDilation(in, out, mask, threads);
      },
      "1 where some in-bounds neighbor of the reflected mask is set.");
  defImageFilter<BinaryPixel>(
      module, "binary_erosion",
      [](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
        zorvane::binaryErosion(in, out, mask, threads);
      },
      "1 where every in-bounds neighbor of the mask is set.");
}

}  // namespace zorvane_python
