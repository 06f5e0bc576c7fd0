// Binary morphology beyond one pass: iterated and masked dilation and
// erosion, hole filling, hit-or-miss.

#include "zorvane/binary.hpp"

#include <optional>     // std::optional
#include <type_traits>  // std::remove_pointer_t

#include "bindings.hpp"
#include "filter_binding.hpp"

namespace zorvane_python {
namespace {

/// The region of an iterated pass: None, or a C-contiguous array of bool or
/// uint8 of the input's shape (the library checks the shape).
std::optional<zorvane::ImageView<const std::uint8_t>> regionOf(const py::object& region) {
  // None gives an empty optional, which is how BinaryPasses is told that no region limits the
  // passes.
  if (region.is_none()) {
    return std::nullopt;
  }
  const auto array = region.cast<py::array>();
  // Stays empty until the visitor knows the pixel type, since the view can only be built inside
  // the callback. Bool and uint8 regions both leave as one view type, so the region adds no
  // template parameter to the calls below.
  std::optional<zorvane::ImageView<const std::uint8_t>> view;
  visitPixelType(
      array, "region",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const zorvane::ImageView<const T> values = inputView<T>(array, "region");
        // A bool and a uint8 both take one byte, so the cast keeps the sizes valid. The view holds
        // the address of the array's data, not a copy, and must not outlive it.
        view.emplace(reinterpret_cast<const std::uint8_t*>(values.data()), values.sizes());
      },
      BinaryPixel{});
  return view;
}

}  // namespace

// In each binding the run-time dtype picks T, then the library call runs with the GIL released.
// Whatever reads a Python object has to come before withoutGil.
void bindBinary(py::module_& module) {
  module.def(
      "binary_passes",
      [](const py::array& input, py::array output, const NeighborhoodDescription& structure,
         unsigned threads, bool dilate, std::int64_t iterations, const py::object& region, int mode,
         double cval) {
        // Filled while the GIL is held, because regionOf inspects a Python object. A bad mode also
        // raises here, before any pass writes to the output.
        zorvane::BinaryPasses passes;
        passes.iterations = iterations;
        passes.region = regionOf(region);
        passes.border = borderOf(mode, cval);
        // T is taken from out because its pixels are not const; the input view's element type is
        // const T.
        visitImages<BinaryPixel, SameType>(input, output, [&](auto in, auto out) {
          using T = std::remove_pointer_t<decltype(out.data())>;
          withoutGil([&] {
            if (dilate) {
              zorvane::binaryDilation<T>(in, out, structure, passes, threads);
            } else {
              zorvane::binaryErosion<T>(in, out, structure, passes, threads);
            }
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("structure"), py::arg("threads"),
      py::arg("dilate"), py::arg("iterations"), py::arg("region"), py::arg("mode") = 0,
      py::arg("cval") = 0.0,
      "Dilation or erosion repeated (iterations < 1: until stable) within the region.");
  module.def(
      "binary_fill_holes",
      [](const py::array& input, py::array output, const NeighborhoodDescription& structure,
         unsigned threads) {
        visitImages<BinaryPixel, SameType>(input, output, [&](auto in, auto out) {
          using T = std::remove_pointer_t<decltype(out.data())>;
          withoutGil([&] { zorvane::binaryFillHoles<T>(in, out, structure, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("structure"), py::arg("threads"),
      "The background not linked to the outside by the structure's steps becomes set.");
  module.def(
      "binary_hit_or_miss",
      [](const py::array& input, py::array output, const NeighborhoodDescription& hit,
         const NeighborhoodDescription& miss, unsigned threads) {
        visitImages<BinaryPixel, SameType>(input, output, [&](auto in, auto out) {
          using T = std::remove_pointer_t<decltype(out.data())>;
          // The order matters: swapping hit and miss would exchange the members that must be set
          // with those that must not be.
          withoutGil([&] { zorvane::binaryHitOrMiss<T>(in, out, hit, miss, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("hit"), py::arg("miss"), py::arg("threads"),
      "Set where every member of hit is set and no member of miss is.");
}

}  // namespace zorvane_python
