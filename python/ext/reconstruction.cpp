// Morphological reconstruction and what is built on it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>      // std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t
#include <type_traits>  // std::is_same_v

#include "arrays.hpp"
#include "bindings.hpp"
#include "gil.hpp"
#include "zorvane/reconstruction.hpp"

namespace zorvane_python {
namespace {

/// The grey operations' types: the package's but bool (the Python layer
/// reconstructs bool as uint8).
using GreyPixel = PixelTypes<std::int8_t, std::uint8_t, std::uint16_t, std::int16_t, std::int32_t,
                             std::uint32_t, std::int64_t, std::uint64_t, float, double>;
/// The removals compare with zero only: the Python layer hands over
/// unsigned views (bool as uint8) and floats as their nonzero marks.
using ZeroTestPixel = PixelTypes<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t>;

// Turns the flag from Python into the library's enum.
zorvane::Reconstruction methodOf(bool erosion) {
  return erosion ? zorvane::Reconstruction::byErosion : zorvane::Reconstruction::byDilation;
}

// The marker's dtype chooses T, and the mask is held to the same T. The result goes into the
// caller's output array, and nothing is returned.
void reconstruction(const py::array& marker, const py::array& mask, py::array& output,
                    const NeighborhoodDescription& connectivity, bool erosion, unsigned threads) {
  visitPixelType(
      marker, "marker",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const auto markerView = inputView<T>(marker, "marker");
        // Checked ahead of the view so that the error can say that the mask disagrees with the
        // marker, instead of only naming a dtype.
        if (!holds<T>(mask)) {
          throw py::type_error("mask: dtype " + dtypeText(mask) + " differs from the marker's");
        }
        const auto maskView = inputView<T>(mask, "mask");
        auto out = outputView<T>(output, "output");
        // The views are made before this point, while the GIL is held; the library call then works
        // on the views alone.
        withoutGil([&] {
          zorvane::reconstruct(markerView, maskView, out, connectivity, methodOf(erosion), threads);
        });
      },
      GreyPixel{});
}

// h arrives as a Python object because the type it converts to depends on the image's dtype, which
// is known only inside the visit.
void hExtrema(const py::array& image, const py::object& h, py::array& output,
              const NeighborhoodDescription& connectivity, bool minima, unsigned threads) {
  visitPixelType(
      image, "image",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const auto in = inputView<T>(image, "image");
        // The result marks elements, so the output is viewed as bool whatever the image's type.
        auto out = outputView<bool>(output, "output");
        // The conversion reads a Python object and can throw, so it must be done before the GIL is
        // released.
        const auto height = h.cast<zorvane::detail::reconstruction::Height<T>>();
        withoutGil([&] {
          if (minima) {
            zorvane::hMinima(in, height, out, connectivity, threads);
          } else {
            zorvane::hMaxima(in, height, out, connectivity, threads);
          }
        });
      },
      GreyPixel{});
}

// Unlike hExtrema, the output is viewed with the image's own type, since filling yields an image
// and not a mask.
void fillHoles(const py::array& image, py::array& output,
               const NeighborhoodDescription& connectivity, unsigned threads) {
  visitPixelType(
      image, "image",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const auto in = inputView<T>(image, "image");
        auto out = outputView<T>(output, "output");
        withoutGil([&] { zorvane::fillHoles(in, out, connectivity, threads); });
      },
      GreyPixel{});
}

// Serves both removals: holes selects which one runs, and size and connectivity mean the same
// arguments to either. The input may have any type of ZeroTestPixel, while the output is viewed as
// bool.
void removeSmall(const py::array& image, py::array& output, std::uint64_t size, bool holes,
                 const NeighborhoodDescription& connectivity, unsigned threads) {
  visitPixelType(
      image, "image",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const auto in = inputView<T>(image, "image");
        auto out = outputView<bool>(output, "output");
        withoutGil([&] {
          if (holes) {
            zorvane::removeSmallHoles(in, out, size, connectivity, threads);
          } else {
            zorvane::removeSmallObjects(in, out, size, connectivity, threads);
          }
        });
      },
      ZeroTestPixel{});
}

/// Label images: the types of scikit-image's and scipy's labelings; the
/// Python layer takes the others the way numpy does.
using LabelPixel = PixelTypes<std::int32_t, std::int64_t>;

// Writes the remaining labels to output and returns the largest label the library reports, widened
// to 64 bits whichever label type was visited.
std::uint64_t removeSmallLabels(const py::array& labels, py::array& output, std::uint64_t size,
                                unsigned threads) {
  // Declared outside the visit because the lambda can only hand its result out through a captured
  // variable.
  std::uint64_t largest = 0;
  visitPixelType(
      labels, "labels",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        const auto in = inputView<T>(labels, "labels");
        // The output's type is compared with the labels' before it is viewed as T, so a mismatch
        // is reported in terms of the two arrays.
        if (!holds<T>(output)) {
          throw py::type_error("output: dtype " + dtypeText(output) + " differs from the labels'");
        }
        auto out = outputView<T>(output, "output");
        withoutGil([&] { largest = zorvane::removeSmallLabels(in, out, size, threads); });
      },
      LabelPixel{});
  return largest;
}

}  // namespace

// The functions take their output array as an argument, so the Python side allocates it with the
// fitting dtype: bool for h_extrema and remove_small, the input's own for the others.
void bindReconstruction(py::module_& module) {
  module.def("reconstruction", &reconstruction, py::arg("marker"), py::arg("mask"),
             py::arg("output"), py::arg("connectivity"), py::arg("erosion"), py::arg("threads"));
  module.def("h_extrema", &hExtrema, py::arg("image"), py::arg("h"), py::arg("output"),
             py::arg("connectivity"), py::arg("minima"), py::arg("threads"));
  module.def("fill_holes", &fillHoles, py::arg("image"), py::arg("output"), py::arg("connectivity"),
             py::arg("threads"));
  module.def("remove_small", &removeSmall, py::arg("image"), py::arg("output"), py::arg("size"),
             py::arg("holes"), py::arg("connectivity"), py::arg("threads"));
  module.def("remove_small_labels", &removeSmallLabels, py::arg("labels"), py::arg("output"),
             py::arg("size"), py::arg("threads"),
             "Sets to 0 the labels that occur on fewer than size elements; returns the largest "
             "label.");
}

}  // namespace zorvane_python
