// Compound morphology (opening, closing, top-hats, gradient, Laplace), the
// non-flat dilation and erosion, and the watershed from markers.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>      // std::int8_t ... std::int64_t
#include <string>       // std::string
#include <type_traits>  // std::is_same_v
#include <vector>       // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
#include "zorvane/compound.hpp"
#include "zorvane/nonflat_morphology.hpp"
#include "zorvane/watershed_ift.hpp"

namespace zorvane_python {
namespace {

// Shared by the grey and the binary bindings, although laplace has only a grey form. A new value
// needs a name in compoundOf and a case in both runGrey and runBinary.
enum class Compound { opening, closing, whiteTopHat, blackTopHat, gradient, laplace };

// Matches the exact, case-sensitive name. The bindings call it before they look at pixel types, so
// an unknown name raises ValueError whatever the dtypes are.
Compound compoundOf(const std::string& name) {
  if (name == "opening") return Compound::opening;
  if (name == "closing") return Compound::closing;
  if (name == "white_tophat") return Compound::whiteTopHat;
  if (name == "black_tophat") return Compound::blackTopHat;
  if (name == "gradient") return Compound::gradient;
  if (name == "laplace") return Compound::laplace;
  throw py::value_error("operation: unknown compound operation '" + name + "'");
}

/// The grey compound operation for T, flat (no heights) or not.
template <typename T, typename... Heights>
void runGrey(Compound operation, zorvane::ImageView<const T> in, zorvane::ImageView<T> out,
             const NeighborhoodDescription& mask, const zorvane::Border& border, unsigned threads,
             const Heights&... heights) {
  // The pack is empty for flat calls and holds one vector of heights for non-flat ones. It expands
  // between mask and border, so one switch serves both sets of library overloads. Each case
  // returns or throws, so none falls through.
  switch (operation) {
    case Compound::opening:
      return zorvane::greyOpening<T>(in, out, mask, heights..., border, threads);
    case Compound::closing:
      return zorvane::greyClosing<T>(in, out, mask, heights..., border, threads);
    case Compound::whiteTopHat:
      return zorvane::whiteTopHat<T>(in, out, mask, heights..., border, threads);
    case Compound::blackTopHat:
      return zorvane::blackTopHat<T>(in, out, mask, heights..., border, threads);
    case Compound::gradient:
      return zorvane::morphologicalGradient<T>(in, out, mask, heights..., border, threads);
    case Compound::laplace:
      // The test must be if constexpr: a plain if would still compile the library's Laplace for
      // bool. Bool images remain valid for the other five operations, so this case can only be
      // refused here, once T is known.
      if constexpr (std::is_same_v<T, bool>) {
        // Thrown while the GIL is released. py::type_error is an ordinary C++ exception, and
        // pybind11 sets the Python error only when it translates it at the binding's boundary.
        throw py::type_error("input: the morphological Laplace of a bool image is not defined");
      } else {
        return zorvane::morphologicalLaplace<T>(in, out, mask, heights..., border, threads);
      }
  }
}

// The flat binary counterpart of runGrey, called for the BinaryPixel types only. It takes no
// heights, so it needs no parameter pack.
template <typename T>
void runBinary(Compound operation, zorvane::ImageView<const T> in, zorvane::ImageView<T> out,
               const NeighborhoodDescription& mask, const zorvane::Border& border,
               unsigned threads) {
  switch (operation) {
    case Compound::opening:
      return zorvane::binaryOpening<T>(in, out, mask, border, threads);
    case Compound::closing:
      return zorvane::binaryClosing<T>(in, out, mask, border, threads);
    case Compound::whiteTopHat:
      return zorvane::binaryWhiteTopHat<T>(in, out, mask, border, threads);
    case Compound::blackTopHat:
      return zorvane::binaryBlackTopHat<T>(in, out, mask, border, threads);
    case Compound::gradient:
      return zorvane::binaryGradient<T>(in, out, mask, border, threads);
    case Compound::laplace:
      // A value_error, where runGrey throws a type_error for bool: here the operation is wrong for
      // every pixel type, not just for one.
      throw py::value_error("operation: the binary forms have no Laplace");
  }
}

/// Markers and labels: the signed integer types.
using SignedTypes = PixelTypes<std::int8_t, std::int16_t, std::int32_t, std::int64_t>;
// Ignores T on purpose. visitImages takes a template that maps the input type to the allowed
// output types, and labels may have any signed type whatever the image's type is.
template <typename T>
using LabelsOf = SignedTypes;
using WatershedPixel = PixelTypes<std::uint8_t, std::uint16_t>;

/// The input's type, or double for results before their conversion.
template <typename T>
using SameTypeOrDouble = PixelTypes<T, double>;

}  // namespace

// The bindings that take an operation name or a mode decode them first, with the GIL held, so that
// a bad argument raises before the pixel loops start. The lambdas under withoutGil then use only
// views, C++ values and library objects.
void bindCompound(py::module_& module) {
  module.def(
      "grey_compound",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::string& operation, unsigned threads, int mode, double cval) {
        const Compound op = compoundOf(operation);
        const zorvane::Border border = borderOf(mode, cval);
        visitImages<AnyPixel, SameType>(input, output, [&](auto in, auto out) {
          withoutGil([&] { runGrey(op, in, out, mask, border, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("operation"),
      py::arg("threads"), py::arg("mode") = 0, py::arg("cval") = 0.0,
      "Grey opening, closing, white_tophat, black_tophat, gradient or laplace over the mask "
      "under the border mode; output may be input itself.");
  module.def(
      "grey_compound_heights",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::vector<double>& heights, const std::string& operation, unsigned threads,
         int mode, double cval) {
        const Compound op = compoundOf(operation);
        const zorvane::Border border = borderOf(mode, cval);
        visitImages<AnyPixel, SameType>(input, output, [&](auto in, auto out) {
          // heights comes last because runGrey deduces it as a trailing pack, though the library
          // receives it before the border. It is already a C++ vector, converted by
          // pybind11/stl.h, so it can be read without the GIL.
          withoutGil([&] { runGrey(op, in, out, mask, border, threads, heights); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("heights"),
      py::arg("operation"), py::arg("threads"), py::arg("mode") = 0, py::arg("cval") = 0.0,
      "grey_compound with one height per mask member (non-flat morphology).");
  module.def(
      "binary_compound",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::string& operation, unsigned threads, int mode, double cval) {
        const Compound op = compoundOf(operation);
        const zorvane::Border border = borderOf(mode, cval);
        // Only the binary pixel types are accepted, unlike the AnyPixel of the grey bindings, and
        // the output must have the input's type.
        visitImages<BinaryPixel, SameType>(input, output, [&](auto in, auto out) {
          withoutGil([&] { runBinary(op, in, out, mask, border, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("operation"),
      py::arg("threads"), py::arg("mode") = 0, py::arg("cval") = 0.0,
      "Binary opening, closing, white_tophat, black_tophat or gradient, one iteration.");
  module.def(
      "grey_morphology_heights",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::vector<double>& heights, bool dilation, unsigned threads, int mode, double cval,
         bool likeScipy) {
        // Settled once for both directions and both output kinds; like_scipy defaults to false,
        // which selects exact.
        const auto arithmetic =
            likeScipy ? zorvane::HeightArithmetic::likeScipy : zorvane::HeightArithmetic::exact;
        const zorvane::Border border = borderOf(mode, cval);
        // The output's dtype chooses the kind of result. For a uint8 input, a uint8 output
        // receives the finished pixels, while a float64 output receives the extremum before
        // conversion.
        visitImages<AnyPixel, SameTypeOrDouble>(input, output, [&](auto in, auto out) {
          using T = std::remove_const_t<std::remove_pointer_t<decltype(in.data())>>;
          using U = std::remove_pointer_t<decltype(out.data())>;
          withoutGil([&] {
            // A float64 input with a float64 output has T equal to U and takes this branch, so the
            // BeforeConversion functions are compiled only for inputs that are not double. The
            // choice between dilation and erosion stays at run time.
            if constexpr (std::is_same_v<T, U>) {
              if (dilation) {
                zorvane::greyDilation<T>(in, out, mask, heights, border, threads, arithmetic);
              } else {
                zorvane::greyErosion<T>(in, out, mask, heights, border, threads, arithmetic);
              }
            } else if (dilation) {
              zorvane::greyDilationBeforeConversion<T>(in, out, mask, heights, border, threads,
                                                       arithmetic);
            } else {
              zorvane::greyErosionBeforeConversion<T>(in, out, mask, heights, border, threads,
                                                      arithmetic);
            }
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("heights"), py::arg("dilation"),
      py::arg("threads"), py::arg("mode") = 0, py::arg("cval") = 0.0, py::arg("like_scipy") = false,
      "Non-flat grey dilation (in + height over the reflected mask) or erosion (in - height); "
      "a float64 output of another input receives the extremum before its conversion.");
  module.def(
      "watershed_ift",
      [](const py::array& input, const py::array& markers, py::array output,
         const NeighborhoodDescription& mask) {
        // Three dtypes are resolved here: visitImages settles the input and the labels, and the
        // nested visitPixelType settles the markers. That compiles 2 x 4 x 4 = 32 combinations, so
        // one more signed type would add 18.
        visitImages<WatershedPixel, LabelsOf>(input, output, [&](auto in, auto out) {
          using T = std::remove_const_t<std::remove_pointer_t<decltype(in.data())>>;
          // The markers have a visit of their own because their dtype need not match the output's:
          // int32 markers can fill int64 labels.
          visitPixelType(
              markers, "markers",
              [&](auto marker) {
                using M = typename decltype(marker)::type;
                // Built before the GIL is released, since inputView works on the Python array; the
                // flooding then sees only the view. The call takes no thread count, unlike the
                // other bindings here.
                const auto seeds = inputView<M>(markers, "markers");
                withoutGil([&] { zorvane::watershedIft<T>(in, seeds, out, mask); });
              },
              SignedTypes{});
        });
      },
      py::arg("input"), py::arg("markers"), py::arg("output"), py::arg("mask"),
      "Watershed from markers by the image foresting transform, scipy's queue order.");
}

}  // namespace zorvane_python
