// Distance and feature transforms of binary images.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>        // std::isfinite
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int32_t, std::int64_t
#include <optional>     // std::optional
#include <string>       // std::to_string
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

/// One pass of the Euclidean transform along one dimension, in place: the
/// whole transform's pass, on squared distances (+inf where no background
/// element is reached) and optional features, for a caller holding whole
/// lines along that dimension only. exact: the whole transform's choice
/// of its exact pass (spacing 1 everywhere, every size below 2^16).
template <bool withFeatures, typename F>
void euclideanPass(double* squared, F* features, const zorvane::Sizes& sizes,
                   std::size_t dimension, double spacing, bool exact, unsigned threads) {
  namespace distance = zorvane::detail::distance;
  const distance::SquaredSource<F> source{squared, features};
  const distance::Sink<double, F> sink{squared, nullptr, features};
  if (exact) {
    distance::runPass<distance::EnvelopeLine<withFeatures, true>>(sizes, dimension, 1.0, source,
                                                                  sink, threads);
  } else {
    distance::runPass<distance::EnvelopeLine<withFeatures>>(sizes, dimension, spacing, source,
                                                            sink, threads);
  }
}

}  // namespace

void bindDistance(py::module_& module) {
  module.def(
      "euclidean_pass",
      [](py::array squared, std::optional<py::array> features, std::size_t axis, double spacing,
         bool exact, unsigned threads) {
        zorvane::detail::checkThreads(threads);
        const auto values = outputView<double>(squared, "squared");
        const std::size_t dims = values.numDims();
        if (axis >= dims) {
          throw py::value_error("axis: " + std::to_string(axis) + " is beyond the " +
                                std::to_string(dims) + " axes");
        }
        if (!(spacing > 0.0) || !std::isfinite(spacing)) {
          throw py::value_error("spacing: not a positive finite number");
        }
        const std::size_t dimension = dims - 1 - axis;
        const auto run = [&](auto* featureData) {
          using F = std::remove_pointer_t<decltype(featureData)>;
          withoutGil([&] {
            if (featureData == nullptr) {
              euclideanPass<false, F>(values.data(), nullptr, values.sizes(), dimension, spacing,
                                      exact, threads);
            } else {
              euclideanPass<true, F>(values.data(), featureData, values.sizes(), dimension,
                                     spacing, exact, threads);
            }
          });
        };
        if (!features) {
          run(static_cast<std::int32_t*>(nullptr));
          return;
        }
        const auto check = [&](const auto& view) {
          if (view.sizes() != values.sizes()) {
            throw py::value_error("features: shape differs from the squared distances'");
          }
        };
        if (holds<std::int32_t>(*features)) {
          const auto view = outputView<std::int32_t>(*features, "features");
          check(view);
          run(view.data());
        } else {
          const auto view = outputView<std::int64_t>(*features, "features");
          check(view);
          run(view.data());
        }
      },
      py::arg("squared"), py::arg("features"), py::arg("axis"), py::arg("spacing"),
      py::arg("exact"), py::arg("threads"));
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
