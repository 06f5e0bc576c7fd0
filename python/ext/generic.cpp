// Filters that see every location's neighbors as a buffer of doubles: a
// Python function or a C function pointer (scipy.LowLevelCallable) per
// location, or per line for the 1-D form, under any border mode.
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

#include <algorithm>    // std::fill
#include <cmath>        // std::isnan, std::ldexp, std::trunc
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t, std::intptr_t
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::runtime_error
#include <string>       // std::string
#include <type_traits>  // std::is_floating_point_v, std::is_same_v
#include <vector>       // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "filter_binding.hpp"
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

/// The outputs of the generic filters, written with scipy's casts
/// (scipyCast): the input's type and float64. The Python layer stores
/// other dtypes from a float64 result; every pair of types would multiply
/// the instantiations (and the build time) by the number of dtypes.
template <typename T>
using GenericOutputs =
    std::conditional_t<std::is_same_v<T, double>, PixelTypes<double>, PixelTypes<T, double>>;

/// x86-64's truncating conversion of v to the signed type S: S's least
/// value for NaN and everything beyond S's range.
template <typename S>
S truncated(double v) {
  const double limit = std::ldexp(1.0, std::numeric_limits<S>::digits);
  return v >= -limit && v < limit ? static_cast<S>(v) : std::numeric_limits<S>::min();
}

/// v as scipy's filters store it into U (C's casts as compiled for x86-64,
/// written here without undefined behavior): integers truncated by a
/// 32-bit conversion (types up to int32) or a 64-bit one (uint32, int64),
/// wrapped to the width; uint64 wraps -2^64 .. 2^64, 2^63 for NaN, 0
/// beyond. bool is written as its byte by the Python layer (uint8 here).
/// The Python layer's _support.store is the same rule for outputs written
/// through a temporary.
template <typename U>
U scipyCast(double v) {
  if constexpr (std::is_floating_point_v<U>) {
    return static_cast<U>(v);
  } else if constexpr (std::is_same_v<U, bool>) {
    return static_cast<std::uint8_t>(truncated<std::int32_t>(v)) != 0;
  } else if constexpr (std::is_same_v<U, std::uint64_t>) {
    const double high = std::ldexp(1.0, 63);
    if (std::isnan(v)) {
      return std::uint64_t{1} << 63;
    }
    if (v >= -high && v < high) {
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    }
    if (v >= high && v < 2 * high) {
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(v - high)) +
             (std::uint64_t{1} << 63);
    }
    if (v >= -2 * high && v < -high) {
      return static_cast<std::uint64_t>(std::trunc(v) + 2 * high);
    }
    return 0;
  } else if constexpr (sizeof(U) == 8 || std::is_same_v<U, std::uint32_t>) {
    return static_cast<U>(truncated<std::int64_t>(v));
  } else {
    return static_cast<U>(truncated<std::int32_t>(v));
  }
}

/// A buffer filter of C: scipy's generic_filter callback. Returns 0 on failure.
using BufferFunction = int (*)(double* buffer, std::intptr_t size, double* result, void* userData);
/// A line filter of C: scipy's generic_filter1d callback. Returns 0 on failure.
using LineFunction = int (*)(double* input, std::intptr_t inputLength, double* output,
                             std::intptr_t outputLength, void* userData);

/// Calls reduce(location, buffer, count) for every location of [begin, end)
/// in order, buffer holding the count values the mode gives the members
/// there.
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

/// gatherSlab over the whole image on up to `threads` threads, with a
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
template <typename T, typename U>
void filterWithPython(const zorvane::ImageView<const T>& in, const zorvane::ImageView<U>& out,
                      const NeighborhoodDescription& mask, zorvane::Border border,
                      const py::function& function, const py::tuple& arguments,
                      const py::dict& keywords) {
  U* const result = out.data();
  gatherImage(in, mask, border, 1, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      const py::array_t<double> values(static_cast<py::ssize_t>(count), buffer, py::none());
      py::tuple call(arguments.size() + 1);
      call[0] = values;
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        call[i + 1] = arguments[i];
      }
      result[x] = scipyCast<U>(py::float_(function(*call, **keywords)).cast<double>());
    };
  });
}

template <typename T, typename U>
void filterWithPointer(const zorvane::ImageView<const T>& in, const zorvane::ImageView<U>& out,
                       const NeighborhoodDescription& mask, zorvane::Border border,
                       BufferFunction function, void* userData, unsigned threads) {
  U* const result = out.data();
  gatherImage(in, mask, border, threads, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      double value = 0;
      if (function(buffer, static_cast<std::intptr_t>(count), &value, userData) == 0) {
        callbackFailed();
      }
      result[x] = scipyCast<U>(value);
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
template <typename T, typename U, typename Filter>
void filterLines(const zorvane::ImageView<const T>& in, const zorvane::ImageView<U>& out,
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
            out.data()[where.first + k * where.stride] = scipyCast<U>(scratch.output[k]);
          }
        }
      });
}

/// The library dimension of numpy axis `axis` of an image of ndim axes.
std::size_t dimensionOf(int axis, std::size_t ndim) {
  if (axis < 0 || static_cast<std::size_t>(axis) >= ndim) {
    throw py::value_error("axis: " + std::to_string(axis) + " is not an axis of the input");
  }
  return ndim - 1 - static_cast<std::size_t>(axis);
}

/// Calls op(in, out) for the input's pixel type and the output's (its own
/// or float64, written with scipy's casts).
template <typename Op>
void visitBufferFilter(const py::array& input, py::array& output, Op&& op) {
  visitImages<AnyPixel, GenericOutputs>(input, output, op);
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
}

}  // namespace

void bindGeneric(py::module_& module) { bindBufferFilters(module); }

}  // namespace zorvane_python
