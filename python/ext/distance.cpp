// Distance and feature transforms of binary images.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>    // std::min
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int32_t, std::int64_t, std::uint64_t
#include <optional>     // std::optional
#include <string>       // std::string, std::to_string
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

/// Where a chunk lies in the whole array, in numpy's axis order: the
/// whole array's sizes and C strides, the chunk's first element and sizes.
struct ChunkPlace {
  std::vector<std::uint64_t> shape;
  std::vector<std::uint64_t> strides;
  std::vector<std::uint64_t> origin;
  std::vector<std::uint64_t> sizes;
};

/// Calls f(i, at) for every element i of the chunk in C order, `at` its
/// subscripts in the whole array.
template <typename Visit>
void visitChunk(const ChunkPlace& place, Visit&& f) {
  const std::size_t dims = place.sizes.size();
  std::uint64_t count = 1;
  for (const std::uint64_t size : place.sizes) {
    count *= size;
  }
  std::vector<std::uint64_t> at(place.origin);
  for (std::uint64_t i = 0; i < count; ++i) {
    f(i, at);
    for (std::size_t a = dims; a-- > 0;) {
      if (++at[a] < place.origin[a] + place.sizes[a]) {
        break;
      }
      at[a] = place.origin[a];
    }
  }
}

/// The first pass, along numpy axis 0, from the foreground: the whole
/// transform's own first pass (background elements are sites of squared
/// distance 0) on the chunk, whole along that axis. Its features, flat
/// indices into the chunk, become flat indices into the whole array.
template <typename F>
void firstPass(const bool* mask, const ChunkPlace& place, double spacing, double* squared,
               F* features, unsigned threads) {
  namespace distance = zorvane::detail::distance;
  const zorvane::Sizes sizes = reversed(place.sizes);
  const distance::Sink<double, F> sink{squared, nullptr, features};
  distance::sweepSlowest(mask, sizes, spacing, squared, sink, threads);
  if (features == nullptr) {
    return;
  }
  // The whole array's flat index of each position across axis 0 (a column).
  ChunkPlace columns = place;
  columns.origin[0] = 0;
  columns.sizes[0] = 1;
  std::vector<std::int64_t> columnStart;
  visitChunk(columns, [&](std::uint64_t, const std::vector<std::uint64_t>& at) {
    std::int64_t flat = 0;
    for (std::size_t a = 1; a < at.size(); ++a) {
      flat += static_cast<std::int64_t>(at[a] * place.strides[a]);
    }
    columnStart.push_back(flat);
  });
  const auto width = static_cast<std::int64_t>(columnStart.size());
  const distance::Divider<std::int64_t> byWidth(width);
  const auto rowStride = static_cast<std::int64_t>(place.strides[0]);
  const auto origin = static_cast<std::int64_t>(place.origin[0]);
  const std::uint64_t count = place.sizes[0] * columnStart.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto local = static_cast<std::int64_t>(features[i]);
    if (local >= 0) {
      const std::int64_t row = byWidth.quotient(local);
      features[i] = static_cast<F>((origin + row) * rowStride + columnStart[local - row * width]);
    }
  }
}

/// Calls f(begin, at) for every row of the chunk along its last axis, in C
/// order: begin its first element, `at` that element's subscripts in the
/// whole array.
template <typename Visit>
void visitRows(const ChunkPlace& place, Visit&& f) {
  const std::size_t last = place.sizes.size() - 1;
  std::uint64_t rows = 1;
  for (std::size_t a = 0; a < last; ++a) {
    rows *= place.sizes[a];
  }
  std::vector<std::uint64_t> at(place.origin);
  for (std::uint64_t row = 0; row < rows; ++row) {
    f(row * place.sizes[last], at);
    for (std::size_t a = last; a-- > 0;) {
      if (++at[a] < place.origin[a] + place.sizes[a]) {
        break;
      }
      at[a] = place.origin[a];
    }
  }
}

/// The squared distances that the passes along numpy axes 0 .. done - 1
/// leave, from their features: the sum in axis order of ((feature_a -
/// x_a) s_a)^2, the passes' own sums bit for bit; +inf for feature -1.
/// (copy, when not null, receives the features.)
template <typename F>
void startFromFeatures(const F* features, const ChunkPlace& place, std::size_t done,
                       const std::vector<double>& sampling, double* squared, F* copy) {
  const std::size_t dims = place.sizes.size();
  const std::size_t last = dims - 1;
  std::vector<zorvane::detail::distance::Divider<std::int64_t>> byStride;
  for (std::size_t a = 0; a < std::min(done, last); ++a) {
    byStride.emplace_back(static_cast<std::int64_t>(place.strides[a]));
  }
  const std::uint64_t length = place.sizes[last];
  visitRows(place, [&](std::uint64_t begin, const std::vector<std::uint64_t>& at) {
    // Along the axes not passed, a feature's subscripts are the element's.
    std::int64_t own = 0;
    for (std::size_t a = done; a < last; ++a) {
      own += static_cast<std::int64_t>(at[a] * place.strides[a]);
    }
    const auto first = static_cast<std::int64_t>(at[last]);
    for (std::uint64_t j = 0; j < length; ++j) {
      const std::uint64_t i = begin + j;
      const auto feature = static_cast<std::int64_t>(features[i]);
      if (copy != nullptr) {
        copy[i] = features[i];
      }
      if (feature < 0) {
        squared[i] = zorvane::detail::distance::unreached;
        continue;
      }
      const auto position = first + static_cast<std::int64_t>(j);
      // The passed axes' part of the flat index, their subscripts one by one.
      std::int64_t rest = feature - own - (done == dims ? 0 : position);
      double sum = 0.0;
      for (std::size_t a = 0; a < done; ++a) {
        std::int64_t along = rest;  // the last axis: stride 1
        std::int64_t x = position;
        if (a < last) {
          along = byStride[a].quotient(rest);
          rest -= along * byStride[a].divisor();
          x = static_cast<std::int64_t>(at[a]);
        }
        const double t = static_cast<double>(along - x) * sampling[a];
        sum += t * t;
      }
      squared[i] = sum;
    }
  });
}

/// One pass of the whole transform along library dimension `dimension`,
/// in place on squared distances and features (none when null).
template <bool withFeatures, typename F>
void passWith(double* squared, F* features, const zorvane::Sizes& sizes, std::size_t dimension,
              double spacing, bool exact, unsigned threads) {
  namespace distance = zorvane::detail::distance;
  const distance::SquaredSource<F> source{squared, features};
  const distance::Sink<double, F> sink{squared, nullptr, features};
  if (exact) {
    distance::runPass<distance::EnvelopeLine<withFeatures, true>>(sizes, dimension, 1.0, source,
                                                                  sink, threads);
  } else {
    distance::runPass<distance::EnvelopeLine<withFeatures>>(sizes, dimension, spacing, source, sink,
                                                            threads);
  }
}

template <typename F>
void euclideanPass(double* squared, F* features, const zorvane::Sizes& sizes, std::size_t dimension,
                   double spacing, bool exact, unsigned threads) {
  if (features != nullptr) {
    passWith<true>(squared, features, sizes, dimension, spacing, exact, threads);
  } else {
    passWith<false>(squared, features, sizes, dimension, spacing, exact, threads);
  }
}

/// The place of a chunk of the given numpy shape, checked.
ChunkPlace chunkPlace(const py::array& chunk, const std::vector<std::uint64_t>& origin,
                      const std::vector<std::uint64_t>& shape) {
  const auto dims = static_cast<std::size_t>(chunk.ndim());
  if (origin.size() != dims || shape.size() != dims) {
    throw py::value_error("origin, shape: need one entry per axis of the chunk");
  }
  ChunkPlace place{shape, std::vector<std::uint64_t>(dims, 1), origin,
                   std::vector<std::uint64_t>(dims)};
  for (std::size_t a = dims; a-- > 0;) {
    place.sizes[a] = static_cast<std::uint64_t>(chunk.shape(static_cast<py::ssize_t>(a)));
    if (origin[a] + place.sizes[a] > shape[a]) {
      throw py::value_error("origin: the chunk reaches beyond the array's shape");
    }
    if (a + 1 < dims) {
      place.strides[a] = place.strides[a + 1] * shape[a + 1];
    }
  }
  return place;
}

/// The group's work on one chunk (see euclidean_group's binding).
template <typename F>
void euclideanGroup(const py::array& source, F* features, double* distances,
                    const ChunkPlace& place, std::size_t done, const std::vector<std::size_t>& axes,
                    const std::vector<double>& sampling, bool exact, unsigned threads) {
  const zorvane::Sizes sizes = reversed(place.sizes);
  std::uint64_t count = 1;
  for (const std::uint64_t size : place.sizes) {
    count *= size;
  }
  // The squared distances, in the distances when they are asked for (the
  // square roots are taken in place at the end), else in a buffer that each
  // thread keeps for its next chunk: a fresh one costs its page faults
  // again in every task (worker processes give freed memory back at once).
  thread_local std::vector<double> buffer;
  double* squared = distances;
  if (squared == nullptr) {
    if (buffer.size() < count) {
      buffer = std::vector<double>();  // the old one freed first
      buffer.resize(count);
    }
    squared = buffer.data();
  }
  const auto dims = place.sizes.size();
  std::size_t first = 0;  // of the axes, the first not passed yet
  if (holds<bool>(source)) {
    const bool* mask = inputView<bool>(source, "source").data();
    withoutGil([&] { firstPass(mask, place, sampling[0], squared, features, threads); });
    first = 1;
  } else {
    const F* from = inputView<F>(source, "source").data();
    withoutGil([&] { startFromFeatures(from, place, done, sampling, squared, features); });
  }
  withoutGil([&] {
    for (std::size_t k = first; k < axes.size(); ++k) {
      euclideanPass(squared, features, sizes, dims - 1 - axes[k], sampling[axes[k]], exact,
                    threads);
    }
    if (distances != nullptr) {
      zorvane::detail::distance::squareRoots(squared, distances, count);
    }
  });
}

}  // namespace

void bindDistance(py::module_& module) {
  module.def(
      "euclidean_group",
      [](const py::array& source, std::optional<py::array> features,
         std::optional<py::array> distances, const std::vector<std::uint64_t>& origin,
         const std::vector<std::uint64_t>& shape, std::size_t done,
         const std::vector<std::size_t>& axes, const std::vector<double>& sampling, bool exact,
         unsigned threads) {
        // A chunk of the whole array (at origin, of the whole array's shape;
        // numpy's axis order) through passes of the Euclidean transform.
        // source: the foreground (bool: the passes start there) or the
        // flat features after the passes along axes 0 .. done - 1 (int32 or
        // int64). The passes along `axes` follow; features receives the
        // features, distances (float64) the square roots of the squared
        // distances; either may be None. Every array C-ordered and of the
        // chunk's shape.
        zorvane::detail::checkThreads(threads);
        const ChunkPlace place = chunkPlace(source, origin, shape);
        const std::size_t dims = place.sizes.size();
        if (sampling.size() != dims || done > dims) {
          throw py::value_error("sampling, done: need one spacing per axis, done <= axes");
        }
        for (const std::size_t axis : axes) {
          if (axis >= dims) {
            throw py::value_error("axes: " + std::to_string(axis) + " is beyond the axes");
          }
        }
        const bool fromMask = holds<bool>(source);
        if (!fromMask && !holds<std::int32_t>(source) && !holds<std::int64_t>(source)) {
          throw py::type_error("source: dtype " + dtypeText(source) +
                               " is not bool, int32 or int64");
        }
        if (fromMask && (done != 0 || axes.empty() || axes[0] != 0 || place.origin[0] != 0 ||
                         place.sizes[0] != place.shape[0])) {
          throw py::value_error(
              "axes: the passes from the foreground start along axis 0, "
              "with the chunk whole along it");
        }
        if (!features && !distances) {
          throw py::value_error("features, distances: none asked for");
        }
        const auto sameShape = [&](const py::array& array, const char* name) {
          for (std::size_t a = 0; a < dims; ++a) {
            if (static_cast<std::size_t>(array.ndim()) != dims ||
                static_cast<std::uint64_t>(array.shape(static_cast<py::ssize_t>(a))) !=
                    place.sizes[a]) {
              throw py::value_error(std::string(name) + ": shape differs from the source's");
            }
          }
        };
        double* distanceData = nullptr;
        if (distances) {
          sameShape(*distances, "distances");
          distanceData = outputView<double>(*distances, "distances").data();
        }
        const bool wide = features ? holds<std::int64_t>(*features) : holds<std::int64_t>(source);
        if (wide) {
          std::int64_t* out = nullptr;
          if (features) {
            sameShape(*features, "features");
            out = outputView<std::int64_t>(*features, "features").data();
          }
          euclideanGroup<std::int64_t>(source, out, distanceData, place, done, axes, sampling,
                                       exact, threads);
        } else {
          std::int32_t* out = nullptr;
          if (features) {
            sameShape(*features, "features");
            out = outputView<std::int32_t>(*features, "features").data();
          }
          euclideanGroup<std::int32_t>(source, out, distanceData, place, done, axes, sampling,
                                       exact, threads);
        }
      },
      py::arg("source"), py::arg("features"), py::arg("distances"), py::arg("origin"),
      py::arg("shape"), py::arg("done"), py::arg("axes"), py::arg("sampling"), py::arg("exact"),
      py::arg("threads"));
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
