// Filters that see every location's neighbors as a buffer of doubles: a
// Python function or a C function pointer (scipy.LowLevelCallable) per
// location, or per line for the 1-D form, and the built-in reductions over
// such a buffer (weighted sums and ranks) under any border mode.
//
// Every location's buffer holds the mask's members in the description's
// order (numpy's C order of the footprint), each the value the border mode
// gives: the pixel, the border value (constant) or, for 'ignore', nothing
// (the buffer is shorter). The interior reads pixels directly; a
// BorderWalker gives the border locations their mapped reads, so the
// interior never pays for the mode.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>  // std::nth_element, std::fill
#include <cmath>      // std::isnan, std::fabs
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t, std::intptr_t
#include <limits>     // std::numeric_limits
#include <stdexcept>  // std::runtime_error
#include <string>     // std::string
#include <vector>     // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "gil.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_segments.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"

namespace zorvane_python {
namespace {

using zorvane::detail::BorderWalker;
using zorvane::detail::Geometry;
using zorvane::detail::Slab;

/// A buffer filter of C: scipy's generic_filter callback. Returns 0 on failure.
using BufferFunction = int (*)(double* buffer, std::intptr_t size, double* result, void* userData);
/// A line filter of C: scipy's generic_filter1d callback. Returns 0 on failure.
using LineFunction = int (*)(double* input, std::intptr_t inputLength, double* output,
                             std::intptr_t outputLength, void* userData);

/// Calls reduce(location, buffer, count) for every location of [begin, end)
/// in order, buffer holding the count values the mode gives the members there.
template <typename T, typename Reduce>
void gatherSlab(const T* in, const Geometry& geometry, zorvane::Border border, BorderWalker& walker,
                std::vector<double>& buffer, std::uint64_t begin, std::uint64_t end,
                Reduce& reduce) {
  const std::size_t size = geometry.numNeighbors;
  const std::int64_t* interiorOffsets = geometry.linearOffsets.data();
  const auto interiorUpTo = [&](std::uint64_t& cursor, std::uint64_t stop) {
    for (; cursor < stop; ++cursor) {
      const T* center = in + cursor;
      for (std::size_t j = 0; j < size; ++j) {
        buffer[j] = static_cast<double>(center[interiorOffsets[j]]);
      }
      reduce(cursor, buffer.data(), size);
    }
  };
  const bool compact = border.mode == zorvane::BorderMode::ignore;
  std::uint64_t cursor = begin;
  walker.walk(begin, end,
              [&](std::uint64_t start, std::uint64_t length, const std::int64_t* offsets,
                  const std::size_t* members, std::size_t count, std::size_t) {
                interiorUpTo(cursor, start);
                for (std::uint64_t x = start; x < start + length; ++x) {
                  const T* center = in + x;
                  if (compact) {
                    for (std::size_t i = 0; i < count; ++i) {
                      buffer[i] = static_cast<double>(center[offsets[i]]);
                    }
                    reduce(x, buffer.data(), count);
                    continue;
                  }
                  std::fill(buffer.begin(), buffer.end(), border.value);
                  for (std::size_t i = 0; i < count; ++i) {
                    buffer[members[i]] = static_cast<double>(center[offsets[i]]);
                  }
                  reduce(x, buffer.data(), size);
                }
                cursor = start + length;
              });
  interiorUpTo(cursor, end);
}

/// gatherSlab over the whole image on up to `threads` threads, a
/// reduction made by makeReduce() for each thread.
template <typename T, typename MakeReduce>
void gatherImage(const zorvane::ImageView<const T>& input, const NeighborhoodDescription& mask,
                 zorvane::Border border, unsigned threads, const MakeReduce& makeReduce) {
  const Geometry geometry(mask, input.sizes());
  using Reduce = decltype(makeReduce());
  struct Scratch {
    BorderWalker walker;
    std::vector<double> buffer;
    Reduce reduce;
  };
  const auto makeScratch = [&] {
    return Scratch{BorderWalker(geometry, border.mode), std::vector<double>(geometry.numNeighbors),
                   makeReduce()};
  };
  zorvane::detail::runOnSlabsWithScratch(zorvane::detail::splitIntoSlabs(geometry.sizes, threads),
                                         makeScratch, [&](const Slab& slab, Scratch& scratch) {
                                           gatherSlab(input.data(), geometry, border,
                                                      scratch.walker, scratch.buffer, slab.begin,
                                                      slab.end, scratch.reduce);
                                         });
}

/// The float64 output of every buffer filter, as an image.
zorvane::ImageView<double> doubleOutput(py::array& output) {
  return outputView<double>(output, "output");
}

/// The C function of a capsule as scipy.LowLevelCallable makes them (the
/// name is the signature, the context the user data), and its user data.
struct Callback {
  void* function;
  void* userData;
};

Callback callbackOf(const py::object& capsule) {
  void* function = PyCapsule_GetPointer(capsule.ptr(), PyCapsule_GetName(capsule.ptr()));
  if (function == nullptr) {
    throw py::error_already_set();
  }
  return {function, PyCapsule_GetContext(capsule.ptr())};
}

[[noreturn]] void callbackFailed() {
  throw std::runtime_error("function: the low-level callable reported an error (returned 0)");
}

/// The buffer filter over the image with a Python callable: one call per
/// location in C order, with the GIL held, function(buffer, *args, **kwargs).
template <typename T>
void filterWithPython(const zorvane::ImageView<const T>& in, const zorvane::ImageView<double>& out,
                      const NeighborhoodDescription& mask, zorvane::Border border,
                      const py::function& function, const py::tuple& arguments,
                      const py::dict& keywords) {
  double* const result = out.data();
  gatherImage(in, mask, border, 1, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      const py::array_t<double> values(static_cast<py::ssize_t>(count), buffer, py::none());
      py::tuple call(arguments.size() + 1);
      call[0] = values;
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        call[i + 1] = arguments[i];
      }
      result[x] = py::float_(function(*call, **keywords)).cast<double>();
    };
  });
}

template <typename T>
void filterWithPointer(const zorvane::ImageView<const T>& in, const zorvane::ImageView<double>& out,
                       const NeighborhoodDescription& mask, zorvane::Border border,
                       BufferFunction function, void* userData, unsigned threads) {
  double* const result = out.data();
  gatherImage(in, mask, border, threads, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      if (function(buffer, static_cast<std::intptr_t>(count), result + x, userData) == 0) {
        callbackFailed();
      }
    };
  });
}

/// Weighted sums of the buffer divided by divisor (scipy's correlate, its
/// uniform filter's mean).
template <typename T>
void weightedSums(const zorvane::ImageView<const T>& in, const zorvane::ImageView<double>& out,
                  const NeighborhoodDescription& mask, zorvane::Border border,
                  const std::vector<double>& weights, double divisor, unsigned threads) {
  double* const result = out.data();
  gatherImage(in, mask, border, threads, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      double sum = 0;
      for (std::size_t i = 0; i < count; ++i) {
        sum += weights[i] * buffer[i];
      }
      result[x] = sum / divisor;
    };
  });
}

/// Orders NaN after every number, so that selection is well defined.
bool lessWithNanLast(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }
/// Orders NaN before every number.
bool lessWithNanFirst(double a, double b) { return std::isnan(a) ? !std::isnan(b) : a < b; }

/// The element of the given rank of the buffer (0 the least), NaN ordered
/// after every number, or before them where nanFirst (so that the greatest
/// element is NaN only when all are).
template <typename T>
void ranks(const zorvane::ImageView<const T>& in, const zorvane::ImageView<double>& out,
           const NeighborhoodDescription& mask, zorvane::Border border, std::size_t rank,
           bool nanFirst, unsigned threads) {
  double* const result = out.data();
  gatherImage(in, mask, border, threads, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      const std::size_t r = rank < count ? rank : count - 1;
      std::nth_element(buffer, buffer + r, buffer + count,
                       nanFirst ? lessWithNanFirst : lessWithNanLast);
      result[x] = buffer[r];
    };
  });
}

/// The line of library dimension `dimension` that holds location `line` of
/// the image with that dimension removed: its first element and stride.
struct Line {
  std::uint64_t first;
  std::uint64_t stride;
};

Line lineOf(const zorvane::Sizes& sizes, std::size_t dimension, std::uint64_t line) {
  std::uint64_t stride = 1;
  for (std::size_t d = 0; d < dimension; ++d) {
    stride *= sizes[d];
  }
  const std::uint64_t low = line % stride;
  const std::uint64_t high = line / stride;
  return {low + high * stride * sizes[dimension], stride};
}

/// For every line along `dimension`, the extended line (before elements
/// before it, after after it, read as the mode gives) and the output line;
/// filter(extended, extendedLength, outputLine, length) fills the output
/// line, which is then stored.
template <typename T, typename Filter>
void filterLines(const zorvane::ImageView<const T>& in, const zorvane::ImageView<double>& out,
                 std::size_t dimension, std::int64_t before, std::int64_t after,
                 zorvane::Border border, unsigned threads, const Filter& filter) {
  const zorvane::Sizes& sizes = in.sizes();
  const std::uint64_t length = sizes[dimension];
  const std::uint64_t elements = in.elementCount();
  if (elements == 0) {
    return;
  }
  const std::uint64_t lines = elements / length;
  const std::uint64_t extended = length + static_cast<std::uint64_t>(before + after);
  struct Scratch {
    std::vector<double> input;
    std::vector<double> output;
  };
  const auto makeScratch = [&] {
    return Scratch{std::vector<double>(extended), std::vector<double>(length)};
  };
  zorvane::detail::runOnSlabsWithScratch(
      zorvane::detail::splitIntoSlabs(zorvane::Sizes{lines}, threads), makeScratch,
      [&](const Slab& slab, Scratch& scratch) {
        for (std::uint64_t line = slab.begin; line < slab.end; ++line) {
          const Line where = lineOf(sizes, dimension, line);
          for (std::uint64_t k = 0; k < extended; ++k) {
            const std::int64_t source = zorvane::detail::sourceAlongLine(
                static_cast<std::int64_t>(k) - before, length, border.mode);
            scratch.input[k] =
                source < 0 ? border.value
                           : static_cast<double>(
                                 in.data()[where.first +
                                           static_cast<std::uint64_t>(source) * where.stride]);
          }
          filter(scratch.input.data(), extended, scratch.output.data(), length);
          for (std::uint64_t k = 0; k < length; ++k) {
            out.data()[where.first + k * where.stride] = scratch.output[k];
          }
        }
      });
}

/// +1 when the odd weights are symmetric about their middle, -1 when
/// antisymmetric, 0 otherwise (even lengths too): scipy's test, whose
/// shorter sums the line correlation then forms.
int symmetryOf(const std::vector<double>& weights) {
  const std::size_t size = weights.size();
  if (size % 2 == 0) {
    return 0;
  }
  const std::size_t middle = size / 2;
  const auto all = [&](auto near) {
    for (std::size_t i = 1; i <= middle; ++i) {
      if (!near(weights[middle + i], weights[middle - i])) {
        return false;
      }
    }
    return true;
  };
  const double epsilon = std::numeric_limits<double>::epsilon();
  if (all([&](double a, double b) { return std::fabs(a - b) <= epsilon; })) {
    return 1;
  }
  if (all([&](double a, double b) { return std::fabs(a + b) <= epsilon; })) {
    return -1;
  }
  return 0;
}

/// The correlation of an extended line with the weights, output k from the
/// window that starts at element k, summed in scipy's order, so that
/// truncated integer results are scipy's to the bit.
struct LineCorrelation {
  const std::vector<double>& weights;
  int symmetry;

  void operator()(const double* line, std::uint64_t, double* result, std::uint64_t length) const {
    const auto half = static_cast<std::int64_t>(weights.size() / 2);
    const auto last = static_cast<std::int64_t>(weights.size()) - half - 1;
    const double* w = weights.data() + half;
    for (std::uint64_t k = 0; k < length; ++k) {
      const double* x = line + k + half;  // the window's middle
      double sum;
      if (symmetry > 0) {
        sum = x[0] * w[0];
        for (std::int64_t j = -half; j < 0; ++j) {
          sum += (x[j] + x[-j]) * w[j];
        }
      } else if (symmetry < 0) {
        sum = x[0] * w[0];
        for (std::int64_t j = -half; j < 0; ++j) {
          sum += (x[j] - x[-j]) * w[j];
        }
      } else {
        sum = x[last] * w[last];
        for (std::int64_t j = -half; j < last; ++j) {
          sum += x[j] * w[j];
        }
      }
      result[k] = sum;
    }
  }
};

/// scipy's running mean of an extended line (size elements per window):
/// the first window's sum, then each next one's change, every sum divided
/// by size, so that truncated results match it to the bit.
void runningMean(const double* line, std::uint64_t size, double* result, std::uint64_t length) {
  const auto divisor = static_cast<double>(size);
  double sum = 0;
  for (std::uint64_t j = 0; j < size; ++j) {
    sum += line[j];
  }
  result[0] = sum / divisor;
  for (std::uint64_t k = 1; k < length; ++k) {
    sum += line[k + size - 1] - line[k - 1];
    result[k] = sum / divisor;
  }
}

/// The least (or greatest) of each window of size elements of an extended
/// line, NaN never chosen over a number (NaN where the window holds only NaN).
void runningExtremum(const double* line, std::uint64_t size, bool minimum, double* result,
                     std::uint64_t length) {
  for (std::uint64_t k = 0; k < length; ++k) {
    double best = line[k];
    for (std::uint64_t j = 1; j < size; ++j) {
      const double value = line[k + j];
      if (std::isnan(best) || (minimum ? value < best : value > best)) {
        best = value;
      }
    }
    result[k] = best;
  }
}

/// The library dimension of numpy axis `axis` of an image of ndim axes.
std::size_t dimensionOf(int axis, std::size_t ndim) {
  if (axis < 0 || static_cast<std::size_t>(axis) >= ndim) {
    throw py::value_error("axis: " + std::to_string(axis) + " is not an axis of the input");
  }
  return ndim - 1 - static_cast<std::size_t>(axis);
}

/// Calls op(in, out) for the input's pixel type, out the float64 output.
template <typename Op>
void visitBufferFilter(const py::array& input, py::array& output, Op&& op) {
  visitPixelType(
      input, "input",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        op(inputView<T>(input, "input"), doubleOutput(output));
      },
      AnyPixel{});
}

/// Defines name(input, output, axis, size, origin, mode, cval, threads) on
/// the module: line(extended, size, result, length) over the lines along
/// numpy axis `axis`, each extended by size / 2 + origin elements ahead and
/// the rest behind, into the float64 output, without the GIL.
template <typename LineOf>
void defLineFilter(py::module_& module, const char* name, LineOf lineOf, const char* doc) {
  module.def(
      name,
      [lineOf](const py::array& input, py::array output, int axis, std::int64_t size,
               std::int64_t origin, int mode, double cval, unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        const std::size_t dimension = dimensionOf(axis, static_cast<std::size_t>(input.ndim()));
        if (size < 1 || size / 2 + origin < 0 || size / 2 + origin >= size) {
          throw py::value_error("origin: outside the window of size " + std::to_string(size));
        }
        const std::int64_t before = size / 2 + origin;
        const auto line = lineOf(static_cast<std::uint64_t>(size));
        visitBufferFilter(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            filterLines(in, out, dimension, before, size - 1 - before, border, threads, line);
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("axis"), py::arg("size"), py::arg("origin"),
      py::arg("mode"), py::arg("cval"), py::arg("threads"), doc);
}

void bindLineFilters(py::module_& module) {
  module.def(
      "line_correlate",
      [](const py::array& input, py::array output, int axis, const std::vector<double>& weights,
         std::int64_t origin, int mode, double cval, unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        const std::size_t dimension = dimensionOf(axis, static_cast<std::size_t>(input.ndim()));
        const auto size = static_cast<std::int64_t>(weights.size());
        if (size < 1 || size / 2 + origin < 0 || size / 2 + origin >= size) {
          throw py::value_error("origin: outside the weights");
        }
        // Output k reads the window that starts at element k of the
        // extended line: its weight size / 2 falls on source k - origin.
        const std::int64_t before = size / 2 + origin;
        const LineCorrelation line{weights, symmetryOf(weights)};
        visitBufferFilter(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            filterLines(in, out, dimension, before, size - 1 - before, border, threads, line);
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("axis"), py::arg("weights"), py::arg("origin"),
      py::arg("mode"), py::arg("cval"), py::arg("threads"),
      "scipy's correlate1d into the float64 output, summed in its order.");
  defLineFilter(
      module, "line_mean",
      [](std::uint64_t size) {
        return [size](const double* line, std::uint64_t, double* result, std::uint64_t length) {
          runningMean(line, size, result, length);
        };
      },
      "scipy's uniform_filter1d into the float64 output: its running mean.");
  defLineFilter(
      module, "line_minimum",
      [](std::uint64_t size) {
        return [size](const double* line, std::uint64_t, double* result, std::uint64_t length) {
          runningExtremum(line, size, true, result, length);
        };
      },
      "The minimum of each window along an axis into the float64 output.");
  defLineFilter(
      module, "line_maximum",
      [](std::uint64_t size) {
        return [size](const double* line, std::uint64_t, double* result, std::uint64_t length) {
          runningExtremum(line, size, false, result, length);
        };
      },
      "The maximum of each window along an axis into the float64 output.");
}

void bindBufferFilters(py::module_& module) {
  module.def(
      "generic_filter",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask, int mode,
         double cval, const py::object& function, const py::tuple& arguments,
         const py::dict& keywords, unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        visitBufferFilter(input, output, [&](auto in, auto out) {
          if (PyCapsule_CheckExact(function.ptr()) != 0) {
            const Callback callback = callbackOf(function);
            const auto pointer = reinterpret_cast<BufferFunction>(callback.function);
            withoutGil([&] {
              filterWithPointer(in, out, mask, border, pointer, callback.userData, threads);
            });
          } else {
            filterWithPython(in, out, mask, border, function.cast<py::function>(), arguments,
                             keywords);
          }
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("mode"), py::arg("cval"),
      py::arg("function"), py::arg("extra_arguments"), py::arg("extra_keywords"),
      py::arg("threads"),
      "function(buffer) per location into the float64 output: a Python callable (one call per "
      "location, the GIL held) or the capsule of a C function (threads, the GIL released).");
  module.def(
      "generic_filter1d",
      [](const py::array& input, py::array output, int axis, std::int64_t before,
         std::int64_t after, int mode, double cval, const py::object& function,
         const py::tuple& arguments, const py::dict& keywords, unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        const std::size_t dimension = dimensionOf(axis, static_cast<std::size_t>(input.ndim()));
        visitBufferFilter(input, output, [&](auto in, auto out) {
          if (PyCapsule_CheckExact(function.ptr()) != 0) {
            const Callback callback = callbackOf(function);
            const auto pointer = reinterpret_cast<LineFunction>(callback.function);
            void* data = callback.userData;
            withoutGil([&] {
              filterLines(in, out, dimension, before, after, border, threads,
                          [&](double* line, std::uint64_t lineLength, double* result,
                              std::uint64_t length) {
                            if (pointer(line, static_cast<std::intptr_t>(lineLength), result,
                                        static_cast<std::intptr_t>(length), data) == 0) {
                              callbackFailed();
                            }
                          });
            });
            return;
          }
          const py::function callable = function.cast<py::function>();
          filterLines(
              in, out, dimension, before, after, border, 1,
              [&](double* line, std::uint64_t lineLength, double* result, std::uint64_t length) {
                const py::array_t<double> lineArray(static_cast<py::ssize_t>(lineLength), line,
                                                    py::none());
                const py::array_t<double> resultArray(static_cast<py::ssize_t>(length), result,
                                                      py::none());
                py::tuple call(arguments.size() + 2);
                call[0] = lineArray;
                call[1] = resultArray;
                for (std::size_t i = 0; i < arguments.size(); ++i) {
                  call[i + 2] = arguments[i];
                }
                callable(*call, **keywords);
              });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("axis"), py::arg("before"), py::arg("after"),
      py::arg("mode"), py::arg("cval"), py::arg("function"), py::arg("extra_arguments"),
      py::arg("extra_keywords"), py::arg("threads"),
      "function(extended_line, output_line) per line along numpy axis `axis` into the float64 "
      "output, the line extended by `before` and `after` elements as the mode reads them.");
  module.def(
      "buffer_correlate",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         const std::vector<double>& weights, double divisor, int mode, double cval,
         unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        // 'ignore' drops the members outside from the buffer, and with them
        // the positions that pair values with weights.
        if (border.mode == zorvane::BorderMode::ignore) {
          throw py::value_error("mode: 'ignore' is not a mode of buffer_correlate");
        }
        if (weights.size() != mask.getNumNeighbors()) {
          throw py::value_error("weights: one per member of the mask");
        }
        visitBufferFilter(input, output, [&](auto in, auto out) {
          withoutGil([&] { weightedSums(in, out, mask, border, weights, divisor, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("weights"), py::arg("divisor"),
      py::arg("mode"), py::arg("cval"), py::arg("threads"),
      "sum(weights * buffer) / divisor per location into the float64 output.");
  module.def(
      "buffer_rank",
      [](const py::array& input, py::array output, const NeighborhoodDescription& mask,
         std::size_t rank, bool nanFirst, int mode, double cval, unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        if (rank >= mask.getNumNeighbors()) {
          throw py::value_error("rank: must be below the number of members");
        }
        visitBufferFilter(input, output, [&](auto in, auto out) {
          withoutGil([&] { ranks(in, out, mask, border, rank, nanFirst, threads); });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("mask"), py::arg("rank"), py::arg("nan_first"),
      py::arg("mode"), py::arg("cval"), py::arg("threads"),
      "The buffer's element of rank `rank` (0 the least, NaN after every number, or before them "
      "with nan_first) per location into the float64 output.");
}

}  // namespace

void bindGeneric(py::module_& module) {
  bindBufferFilters(module);
  bindLineFilters(module);
}

}  // namespace zorvane_python
