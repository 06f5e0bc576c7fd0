// Filters that see every location's neighbors as a buffer of doubles: a
// Python function or a C function pointer (scipy.LowLevelCallable) per
// location, or per line for the 1-D form, and the built-in ranks over such
// a buffer under any border mode.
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

#include <algorithm>    // std::nth_element, std::fill
#include <cmath>        // std::isnan, std::fabs, std::ldexp, std::trunc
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

/// The outputs of the line and buffer filters, written with scipy's casts
/// (scipyCast): the input's type and float64. The Python layer stores
/// other dtypes from a float64 result; every pair of types would multiply
/// the instantiations (and the build time) by the number of dtypes.
template <typename T>
using LineOutputs =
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
/// there; but interior(start, stop) first for each range of interior
/// locations (every member inside), which may compute the whole range
/// itself and return true.
template <typename T, typename Reduce, typename Interior>
void gatherSlab(const T* in, const Geometry& geometry, zorvane::Border border, BorderWalker& walker,
                std::vector<double>& buffer, std::uint64_t begin, std::uint64_t end, Reduce& reduce,
                Interior& interior) {
  const std::size_t size = geometry.numNeighbors;
  const std::int64_t* interiorOffsets = geometry.linearOffsets.data();
  const auto interiorUpTo = [&](std::uint64_t& cursor, std::uint64_t stop) {
    if (cursor < stop && interior(cursor, stop)) {
      cursor = stop;
      return;
    }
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

/// No range of interior locations computed apart.
struct EveryLocation {
  bool operator()(std::uint64_t, std::uint64_t) const { return false; }
};

/// gatherSlab over the whole image on up to `threads` threads, a
/// reduction made by makeReduce() and an interior range kernel made by
/// makeInterior(geometry) for each thread.
template <typename T, typename MakeReduce, typename MakeInterior>
void gatherImage(const zorvane::ImageView<const T>& input, const NeighborhoodDescription& mask,
                 zorvane::Border border, unsigned threads, const MakeReduce& makeReduce,
                 const MakeInterior& makeInterior) {
  const Geometry geometry(mask, input.sizes());
  using Reduce = decltype(makeReduce());
  using Interior = decltype(makeInterior(geometry));
  struct Scratch {
    BorderWalker walker;
    std::vector<double> buffer;
    Reduce reduce;
    Interior interior;
  };
  const auto makeScratch = [&] {
    return Scratch{BorderWalker(geometry, border.mode), std::vector<double>(geometry.numNeighbors),
                   makeReduce(), makeInterior(geometry)};
  };
  zorvane::detail::runOnSlabsWithScratch(zorvane::detail::splitIntoSlabs(geometry.sizes, threads),
                                         makeScratch, [&](const Slab& slab, Scratch& scratch) {
                                           gatherSlab(input.data(), geometry, border,
                                                      scratch.walker, scratch.buffer, slab.begin,
                                                      slab.end, scratch.reduce, scratch.interior);
                                         });
}

template <typename T, typename MakeReduce>
void gatherImage(const zorvane::ImageView<const T>& input, const NeighborhoodDescription& mask,
                 zorvane::Border border, unsigned threads, const MakeReduce& makeReduce) {
  gatherImage(input, mask, border, threads, makeReduce,
              [](const Geometry&) { return EveryLocation{}; });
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

/// Orders NaN after every number, so that selection is well defined.
bool lessWithNanLast(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }
/// Orders NaN before every number.
bool lessWithNanFirst(double a, double b) { return std::isnan(a) ? !std::isnan(b) : a < b; }

/// The element of the given rank of the buffer (0 the least), NaN ordered
/// after every number, or before them where nanFirst (so that the greatest
/// element is NaN only when all are).
template <typename T, typename U>
void ranks(const zorvane::ImageView<const T>& in, const zorvane::ImageView<U>& out,
           const NeighborhoodDescription& mask, zorvane::Border border, std::size_t rank,
           bool nanFirst, unsigned threads) {
  U* const result = out.data();
  gatherImage(in, mask, border, threads, [&] {
    return [&](std::uint64_t x, double* buffer, std::size_t count) {
      const std::size_t r = rank < count ? rank : count - 1;
      std::nth_element(buffer, buffer + r, buffer + count,
                       nanFirst ? lessWithNanFirst : lessWithNanLast);
      result[x] = scipyCast<U>(buffer[r]);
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

// The line kernels below work on blocks of `lanes` lines side by side:
// element k of lane l at k * lanes + l, so that every loop runs over one
// contiguous range (lanes are neighboring columns for the lines along the
// higher dimensions, and a single line along dimension 0). Each element is
// formed in scipy's order of operations, so that truncated integer results
// are scipy's to the bit.

/// The correlation of extended lines with the weights: output k from the
/// window that starts at element k.
struct LineCorrelation {
  const std::vector<double>& weights;
  int symmetry;

  void operator()(const double* line, double* result, std::uint64_t length,
                  std::size_t lanes) const {
    const std::size_t size = weights.size();
    const std::size_t half = size / 2;
    const std::size_t count = length * lanes;
    const auto at = [&](std::size_t j) { return line + j * lanes; };  // window element j
    if (symmetry != 0) {
      const double* middle = at(half);
      for (std::size_t i = 0; i < count; ++i) {
        result[i] = middle[i] * weights[half];
      }
      for (std::size_t j = 0; j < half; ++j) {
        const double* low = at(j);
        const double* high = at(size - 1 - j);
        const double w = weights[j];
        if (symmetry > 0) {
          addSums(low, high, w, result, count);
        } else {
          addDifferences(low, high, w, result, count);
        }
      }
      return;
    }
    const double* last = at(size - 1);
    for (std::size_t i = 0; i < count; ++i) {
      result[i] = last[i] * weights[size - 1];
    }
    for (std::size_t j = 0; j + 1 < size; ++j) {
      addProducts(at(j), weights[j], result, count);
    }
  }

  static void addSums(const double* __restrict low, const double* __restrict high, double w,
                      double* __restrict result, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      result[i] += (low[i] + high[i]) * w;
    }
  }
  static void addDifferences(const double* __restrict low, const double* __restrict high, double w,
                             double* __restrict result, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      result[i] += (low[i] - high[i]) * w;
    }
  }
  static void addProducts(const double* __restrict values, double w, double* __restrict result,
                          std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      result[i] += values[i] * w;
    }
  }
};

template <bool minimum>
void foldExtremum(const double* __restrict values, double* __restrict result, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const double best = result[i];
    const double value = values[i];
    // best != best: NaN, replaced by whatever comes.
    result[i] = (best != best || (minimum ? value < best : value > best)) ? value : best;
  }
}

/// The least (or greatest) of each window of size elements of extended
/// lines, NaN never chosen over a number (NaN where the window holds only
/// NaN).
template <bool minimum>
void runningExtremum(const double* line, std::uint64_t size, double* result, std::uint64_t length,
                     std::size_t lanes) {
  const std::size_t count = length * lanes;
  std::copy(line, line + count, result);
  for (std::uint64_t j = 1; j < size; ++j) {
    foldExtremum<minimum>(line + j * lanes, result, count);
  }
}

/// One extended line of contiguous elements (along dimension 0): the line
/// itself converted in one loop, the extension from the sources table.
template <typename T>
void fillLine(const T* __restrict source, const std::vector<std::int64_t>& sources,
              std::int64_t before, std::uint64_t length, double value, double* __restrict line) {
  const auto inside = static_cast<std::uint64_t>(before);
  for (std::uint64_t k = 0; k < length; ++k) {
    line[inside + k] = static_cast<double>(source[k]);
  }
  for (std::uint64_t k = 0; k < sources.size(); ++k) {
    if (k == inside) {
      k += length - 1;
      continue;
    }
    line[k] = sources[k] < 0 ? value : static_cast<double>(source[sources[k]]);
  }
}

/// The extended lines of `width` neighboring lines along a higher
/// dimension, side by side (element k of lane l at k * width + l).
template <typename T>
void fillBlock(const T* __restrict source, const std::vector<std::int64_t>& sources,
               std::uint64_t stride, std::uint64_t width, double value, double* __restrict line) {
  for (std::uint64_t k = 0; k < sources.size(); ++k) {
    double* row = line + k * width;
    if (sources[k] < 0) {
      std::fill(row, row + width, value);
      continue;
    }
    const T* from = source + static_cast<std::uint64_t>(sources[k]) * stride;
    for (std::uint64_t l = 0; l < width; ++l) {
      row[l] = static_cast<double>(from[l]);
    }
  }
}

/// A block's results into the output with scipy's casts.
template <typename U>
void storeBlock(const double* __restrict results, std::uint64_t length, std::uint64_t stride,
                std::uint64_t width, U* __restrict target) {
  if (width == 1) {
    for (std::uint64_t k = 0; k < length; ++k) {
      target[k * stride] = scipyCast<U>(results[k]);
    }
    return;
  }
  for (std::uint64_t k = 0; k < length; ++k) {
    const double* row = results + k * width;
    U* to = target + k * stride;
    for (std::uint64_t l = 0; l < width; ++l) {
      to[l] = scipyCast<U>(row[l]);
    }
  }
}

/// For every block of up to `lanes` neighboring lines along `dimension`, the
/// extended lines (before elements ahead, after behind, read as the mode
/// gives them) side by side, and kernel(extended, result, length, lanes,
/// scratch) fills the block's results, stored into out. Lines along
/// dimension 0 go one at a time (they are contiguous already).
template <typename T, typename U, typename Kernel>
void filterLineBlocks(const zorvane::ImageView<const T>& in, const zorvane::ImageView<U>& out,
                      std::size_t dimension, std::int64_t before, std::int64_t after,
                      zorvane::Border border, unsigned threads, const Kernel& kernel) {
  const zorvane::Sizes& sizes = in.sizes();
  if (in.elementCount() == 0) {
    return;
  }
  const std::uint64_t length = sizes[dimension];
  std::uint64_t stride = 1;
  for (std::size_t d = 0; d < dimension; ++d) {
    stride *= sizes[d];
  }
  const std::uint64_t layers = in.elementCount() / (stride * length);
  const std::uint64_t extended = length + static_cast<std::uint64_t>(before + after);
  // At least 8 lanes (a cache line of doubles), up to 64 while a block's
  // extended lines stay within about 256 KiB.
  const std::uint64_t wanted =
      std::min<std::uint64_t>(64, std::max<std::uint64_t>(8, 32768 / extended) / 8 * 8);
  const std::uint64_t lanes = std::min(stride, wanted);
  const std::uint64_t blocksPerLayer = (stride + lanes - 1) / lanes;
  // Where each element of an extended line reads: the same for every line.
  std::vector<std::int64_t> sources(extended);
  for (std::uint64_t k = 0; k < extended; ++k) {
    sources[k] = zorvane::detail::sourceAlongLine(static_cast<std::int64_t>(k) - before, length,
                                                  border.mode);
  }
  struct Scratch {
    std::vector<double> input;
    std::vector<double> output;
    std::vector<double> sums;
  };
  const auto makeScratch = [&] {
    return Scratch{std::vector<double>(extended * lanes), std::vector<double>(length * lanes),
                   std::vector<double>(lanes)};
  };
  zorvane::detail::runOnSlabsWithScratch(
      zorvane::detail::splitForThreads(zorvane::Sizes{layers * blocksPerLayer}, threads), threads,
      makeScratch, [&](const Slab& slab, Scratch& scratch) {
        for (std::uint64_t block = slab.begin; block < slab.end; ++block) {
          const std::uint64_t layer = block / blocksPerLayer;
          const std::uint64_t firstLane = (block % blocksPerLayer) * lanes;
          const std::uint64_t width = std::min(lanes, stride - firstLane);
          const std::uint64_t first = layer * stride * length + firstLane;
          double* line = scratch.input.data();
          const T* source = in.data() + first;
          if (stride == 1) {
            fillLine(source, sources, before, length, border.value, line);
          } else {
            fillBlock(source, sources, stride, width, border.value, line);
          }
          kernel(line, scratch.output.data(), length, width, scratch.sums.data());
          storeBlock(scratch.output.data(), length, stride, width, out.data() + first);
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

/// Calls op(in, out) for the input's pixel type and the output's (any,
/// written with scipy's casts).
template <typename Op>
void visitBufferFilter(const py::array& input, py::array& output, Op&& op) {
  visitImages<AnyPixel, LineOutputs>(input, output, op);
}

/// Calls op(in, out) for the input's pixel type and the output's, float32
/// or float64.
template <typename Op>
void visitLineFilter(const py::array& input, py::array& output, Op&& op) {
  visitImages<AnyPixel, LineOutputs>(input, output, op);
}

/// The extension of the lines of a window of `size` elements moved by
/// scipy's origin: size / 2 + origin elements ahead, the rest behind.
struct Extension {
  std::int64_t before;
  std::int64_t after;
};

Extension extensionOf(std::int64_t size, std::int64_t origin) {
  if (size < 1 || size / 2 + origin < 0 || size / 2 + origin >= size) {
    throw py::value_error("origin: " + std::to_string(origin) + " is outside a window of " +
                          std::to_string(size));
  }
  return {size / 2 + origin, size - 1 - (size / 2 + origin)};
}

/// Defines name(input, output, axis, size, origin, mode, cval, threads) on
/// the module: kernelOf(size) over the lines along numpy axis `axis`, into
/// the float32 or float64 output, without the GIL.
template <typename KernelOf>
void defLineFilter(py::module_& module, const char* name, KernelOf kernelOf, const char* doc) {
  module.def(
      name,
      [kernelOf](const py::array& input, py::array output, int axis, std::int64_t size,
                 std::int64_t origin, int mode, double cval, unsigned threads) {
        const zorvane::Border border = borderOf(mode, cval);
        const std::size_t dimension = dimensionOf(axis, static_cast<std::size_t>(input.ndim()));
        const Extension extension = extensionOf(size, origin);
        const auto kernel = kernelOf(static_cast<std::uint64_t>(size));
        visitLineFilter(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            filterLineBlocks(in, out, dimension, extension.before, extension.after, border, threads,
                             kernel);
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
        const Extension extension = extensionOf(static_cast<std::int64_t>(weights.size()), origin);
        const LineCorrelation correlation{weights, symmetryOf(weights)};
        visitLineFilter(input, output, [&](auto in, auto out) {
          withoutGil([&] {
            filterLineBlocks(
                in, out, dimension, extension.before, extension.after, border, threads,
                [&](const double* line, double* result, std::uint64_t length, std::size_t lanes,
                    double*) { correlation(line, result, length, lanes); });
          });
        });
      },
      py::arg("input"), py::arg("output"), py::arg("axis"), py::arg("weights"), py::arg("origin"),
      py::arg("mode"), py::arg("cval"), py::arg("threads"),
      "scipy's correlate1d into the float32 or float64 output, summed in its order.");
  defLineFilter(
      module, "line_minimum",
      [](std::uint64_t size) {
        return [size](const double* line, double* result, std::uint64_t length, std::size_t lanes,
                      double*) { runningExtremum<true>(line, size, result, length, lanes); };
      },
      "The minimum of each window along an axis into the float32 or float64 output.");
  defLineFilter(
      module, "line_maximum",
      [](std::uint64_t size) {
        return [size](const double* line, double* result, std::uint64_t length, std::size_t lanes,
                      double*) { runningExtremum<false>(line, size, result, length, lanes); };
      },
      "The maximum of each window along an axis into the float32 or float64 output.");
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
