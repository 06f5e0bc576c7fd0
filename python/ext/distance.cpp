// Distance and feature transforms of binary images.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>      // std::int32_t, std::int64_t
#include <optional>     // std::optional
#include <type_traits>  // std::remove_pointer_t
#include <vector>       // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "gil.hpp"
#include "zorvane/distance.hpp"

namespace zorvane_python {
namespace {

// The Python layer hands over bool or uint8 images (others as input != 0).
using MaskPixel = BinaryPixel;

/// The features image of an optional int64 array.
std::optional<zorvane::ImageView<std::int64_t>> featuresOf(std::optional<py::array>& features) {
  if (!features) {
    return std::nullopt;
  }
  return outputView<std::int64_t>(*features, "features");
}

/// Calls f with a pointer to the features image of an optional int32 or
/// int64 array, or a null int64 one.
template <typename F>
void visitFeatures(std::optional<py::array>& features, F&& f) {
  if (!features) {
    f(static_cast<const zorvane::ImageView<std::int64_t>*>(nullptr));
  } else if (holds<std::int32_t>(*features)) {
    const auto view = outputView<std::int32_t>(*features, "features");
    f(&view);
  } else {
    const auto view = outputView<std::int64_t>(*features, "features");
    f(&view);
  }
}

/// Library order of a sampling in numpy's axis order.
std::vector<double> libraryOrder(const std::vector<double>& sampling) { return reversed(sampling); }

/// Label images reach the core as unsigned integers (signed ones and bool
/// as views of the unsigned type of their size).
using LabelPixel = PixelTypes<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t>;

}  // namespace

void bindDistance(py::module_& module) {
  module.def(
      "euclidean_distance",
      [](const py::array& input, std::optional<py::array> distances,
         std::optional<py::array> features, const std::vector<double>& sampling, unsigned threads) {
        const std::vector<double> spacing = libraryOrder(sampling);
        visitPixelType(
            input, "input",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(input, "input");
              visitFeatures(features, [&](auto featurePointer) {
                if (!distances) {
                  withoutGil([&] {
                    zorvane::euclideanFeatureTransform(in, *featurePointer, spacing, threads);
                  });
                } else if (holds<float>(*distances)) {
                  const auto out = outputView<float>(*distances, "distances");
                  withoutGil([&] {
                    zorvane::euclideanDistanceTransform(in, out, spacing, threads, featurePointer);
                  });
                } else {
                  const auto out = outputView<double>(*distances, "distances");
                  withoutGil([&] {
                    zorvane::euclideanDistanceTransform(in, out, spacing, threads, featurePointer);
                  });
                }
              });
            },
            MaskPixel{});
      },
      py::arg("input"), py::arg("distances"), py::arg("features"), py::arg("sampling"),
      py::arg("threads"));
  module.def(
      "feature_subscripts",
      [](const py::array& features, py::array subscripts, unsigned threads) {
        // subscripts: int32 or int64, shape (ndim,) + features.shape, C order;
        // block k receives the subscripts along numpy axis k.
        requireCOrder(subscripts, "subscripts");
        const auto run = [&](auto in) {
          using F = std::remove_const_t<std::remove_pointer_t<decltype(in.data())>>;
          const std::size_t dims = in.numDims();
          if (static_cast<std::size_t>(subscripts.ndim()) != dims + 1 ||
              static_cast<std::size_t>(subscripts.shape(0)) != dims) {
            throw py::value_error("subscripts: must have shape (ndim,) + the features' shape");
          }
          const auto write = [&](auto* data) {
            using I = std::remove_pointer_t<decltype(data)>;
            // Block k holds numpy's axis k, the library's dimension dims - 1 - k.
            std::vector<zorvane::ImageView<I>> blocks;
            for (std::size_t d = 0; d < dims; ++d) {
              blocks.emplace_back(data + (dims - 1 - d) * in.elementCount(), in.sizes());
            }
            withoutGil([&] { zorvane::featureSubscripts<F, I>(in, blocks, I(-1), threads); });
          };
          if (holds<std::int32_t>(subscripts)) {
            write(outputView<std::int32_t>(subscripts, "subscripts").data());
          } else {
            write(outputView<std::int64_t>(subscripts, "subscripts").data());
          }
        };
        if (holds<std::int32_t>(features)) {
          run(inputView<std::int32_t>(features, "features"));
        } else if (holds<std::int64_t>(features)) {
          run(inputView<std::int64_t>(features, "features"));
        } else {
          throw py::type_error("features: dtype " + dtypeText(features) + " is not int32 or int64");
        }
      },
      py::arg("features"), py::arg("subscripts"), py::arg("threads"));
  module.def(
      "chamfer_distance",
      [](const py::array& input, py::array distances, std::optional<py::array> features,
         const NeighborhoodDescription& mask) {
        const auto featureView = featuresOf(features);
        visitPixelType(
            input, "input",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(input, "input");
              const auto out = outputView<std::int32_t>(distances, "distances");
              withoutGil([&] {
                zorvane::chamferDistanceTransform(in, out, mask,
                                                  featureView ? &*featureView : nullptr);
              });
            },
            MaskPixel{});
      },
      py::arg("input"), py::arg("distances"), py::arg("features"), py::arg("mask"));
  module.def(
      "brute_force_distance",
      [](const py::array& input, int metric, std::optional<py::array> distances,
         std::optional<py::array> features, const std::vector<double>& sampling, unsigned threads) {
        if (metric < 0 || metric > static_cast<int>(zorvane::DistanceMetric::chessboard)) {
          throw py::value_error("metric: unknown code");
        }
        const auto featureView = featuresOf(features);
        std::optional<zorvane::ImageView<double>> distanceView;
        if (distances) {
          distanceView = outputView<double>(*distances, "distances");
        }
        const std::vector<double> spacing = libraryOrder(sampling);
        visitPixelType(
            input, "input",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(input, "input");
              withoutGil([&] {
                zorvane::bruteForceDistanceTransform(
                    in, static_cast<zorvane::DistanceMetric>(metric),
                    distanceView ? &*distanceView : nullptr, featureView ? &*featureView : nullptr,
                    spacing, threads);
              });
            },
            MaskPixel{});
      },
      py::arg("input"), py::arg("metric"), py::arg("distances"), py::arg("features"),
      py::arg("sampling"), py::arg("threads"));
  module.def(
      "label_distance",
      [](const py::array& labels, py::array distances, const std::vector<double>& sampling,
         unsigned threads) {
        const std::vector<double> spacing = libraryOrder(sampling);
        const auto out = outputView<double>(distances, "distances");
        visitPixelType(
            labels, "labels",
            [&](auto pixel) {
              using L = typename decltype(pixel)::type;
              const auto in = inputView<L>(labels, "labels");
              withoutGil([&] { zorvane::labelDistanceTransform(in, out, spacing, threads); });
            },
            LabelPixel{});
      },
      py::arg("labels"), py::arg("distances"), py::arg("sampling"), py::arg("threads"));
}

}  // namespace zorvane_python
