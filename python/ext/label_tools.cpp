// Peaks and the label tools: peak candidates and their spacing, boundaries,
// the clearing of border components, and the maps of relabel_sequential.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>    // std::sort, std::unique, std::lower_bound, std::minmax_element
#include <cstdint>      // std::int32_t, std::int64_t, std::uint8_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_floating_point_v, std::is_unsigned_v
#include <vector>       // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "gil.hpp"
#include "numpy_order.hpp"
#include "zorvane/label_tools.hpp"
#include "zorvane/peaks.hpp"

namespace zorvane_python {
namespace {

/// The image types of the peaks: the Python layer widens the others
/// (bool, int8, int16, uint16) to one of these, which keeps every order.
using PeakPixel = PixelTypes<std::uint8_t, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t,
                             float, double>;
/// The label types of the label tools; the Python layer widens the others.
using LabelPixel =
    PixelTypes<std::uint8_t, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, double>;
/// The integer types of the maps (input and output of map_labels).
using MapPixel = PixelTypes<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, std::int32_t,
                            std::int64_t>;

// Copies into a fresh array that numpy owns, so the vector may die afterwards. It creates a Python
// object, so it has to run with the GIL held, after withoutGil has returned.
py::array_t<std::uint64_t> asArray(const std::vector<std::uint64_t>& values) {
  py::array_t<std::uint64_t> result(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), result.mutable_data());
  return result;
}

// Converts element by element because the positions are unsigned here, while numpy's own index
// arrays are signed.
py::array_t<std::int64_t> asIndexArray(const std::vector<std::size_t>& values) {
  py::array_t<std::int64_t> result(static_cast<py::ssize_t>(values.size()));
  std::int64_t* out = result.mutable_data();
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[i] = static_cast<std::int64_t>(values[i]);
  }
  return result;
}

// The cast from int checks nothing itself, so the range is tested first. The upper bound is the
// code of outer: a mode numbered above it would be refused until this bound moves too.
zorvane::BoundaryMode boundaryModeOf(int code) {
  if (code < 0 || code > static_cast<int>(zorvane::BoundaryMode::outer)) {
    throw py::value_error("mode: unknown code " + std::to_string(code));
  }
  return static_cast<zorvane::BoundaryMode>(code);
}

/// The sorted distinct values: a table of presence where their range is
/// not much larger than the element count, a sort of a copy otherwise.
template <typename T>
std::vector<T> distinctValues(const T* values, std::size_t count) {
  // Without this return, minmax_element would give the end pointer twice and the reads of *low and
  // *high would go past the data.
  if (count == 0) {
    return {};
  }
  const auto [low, high] = std::minmax_element(values, values + count);
  const T lowest = *low;
  // Subtracting as uint64 gives the exact distance for signed types too, where high - low could
  // overflow. For low = -3 and high = 5, -3 becomes 2^64 - 3, and 5 minus that wraps to 8.
  const auto range = static_cast<std::uint64_t>(*high) - static_cast<std::uint64_t>(lowest);
  std::vector<T> distinct;
  // Bounds the table by the input's size: ten elements allow ranges up to 1063, and a range of
  // 1064 goes to the sort. The 1024 lets short inputs with moderately spread values use the table
  // as well.
  if (range < 4 * static_cast<std::uint64_t>(count) + 1024) {
    // Both ends of the range need a slot, hence the + 1: values from -3 to 5 have range 8 and take
    // 9 slots. The addition cannot wrap, since a range near 2^64 has failed the test above.
    std::vector<std::uint8_t> present(static_cast<std::size_t>(range) + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
      present[static_cast<std::uint64_t>(values[i]) - static_cast<std::uint64_t>(lowest)] = 1;
    }
    for (std::size_t v = 0; v < present.size(); ++v) {
      if (present[v] != 0) {
        // Slots are visited upwards, so the result comes out ascending without a sort. The offset
        // is undone modulo 2^64: with lowest = -3 and v = 1 the sum is 2^64 - 2, which the cast to
        // a signed T turns back into -2.
        distinct.push_back(static_cast<T>(static_cast<std::uint64_t>(lowest) + v));
      }
    }
    return distinct;
  }
  // The values are the caller's array, so the sort works on a copy. unique only removes neighbours
  // that are equal, which is why the sort must come first.
  distinct.assign(values, values + count);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

/// out[i] = to[j] where values[i] == from[j] (from ascending), else 0: a
/// dense table over from's range where it is small, a binary search
/// otherwise.
template <typename T, typename U>
void mapValues(const T* values, std::size_t count, const std::vector<T>& from,
               const std::vector<U>& to, U* out) {
  // Nothing can match an empty from, so every output is 0. The return also protects front() and
  // back() below, which need at least one element.
  if (from.empty()) {
    std::fill(out, out + count, U(0));
    return;
  }
  // Ascending order makes the first and last entries the extremes, so no scan is needed. As in
  // distinctValues, the uint64 arithmetic keeps the distance right for negative values.
  const auto lowest = static_cast<std::uint64_t>(from.front());
  const std::uint64_t range = static_cast<std::uint64_t>(from.back()) - lowest;
  if (range < 4 * static_cast<std::uint64_t>(count) + 1024) {
    std::vector<U> table(static_cast<std::size_t>(range) + 1, U(0));
    // Slots that no from value reaches keep 0: from {5, 7} with to {1, 2} gives the table {1, 0,
    // 2}, so a 6 maps to 0. Values in from must be distinct, because a repeated one would take its
    // last partner here and its first in the binary search below.
    for (std::size_t j = 0; j < from.size(); ++j) {
      table[static_cast<std::uint64_t>(from[j]) - lowest] = to[j];
    }
    for (std::size_t i = 0; i < count; ++i) {
      // For a value below lowest this wraps to a huge number: 2 with lowest 5 gives 2^64 - 3. The
      // comparison with front and back on the next line therefore has to decide before table[at]
      // is read.
      const std::uint64_t at = static_cast<std::uint64_t>(values[i]) - lowest;
      out[i] = values[i] >= from.front() && values[i] <= from.back() ? table[at] : U(0);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // lower_bound finds the first entry not less than the value, which may be a larger one, or the
    // end if all are smaller. Both cases mean no match, so the end is tested before the entry is
    // read and compared.
    const auto found = std::lower_bound(from.begin(), from.end(), values[i]);
    out[i] = found != from.end() && *found == values[i] ? to[found - from.begin()] : U(0);
  }
}

// Copies a whole array into a vector of its exact dtype. The dtype must match because the data
// pointer is merely reinterpreted as T, and C order is needed because the elements are read as one
// flat run. The copy lets mapValues use the values without the GIL and without touching the Python
// array.
template <typename T>
std::vector<T> vectorOf(const py::array& array, const char* name) {
  requireCOrder(array, name);
  if (!holds<T>(array)) {
    throw py::type_error(std::string(name) + ": dtype " + dtypeText(array) +
                         " differs from the values'");
  }
  const T* data = static_cast<const T*>(array.data());
  return std::vector<T>(data, data + array.size());
}

/// numpy's -value in the value's own dtype: unsigned values wrap, and the
/// lowest value of a signed dtype (that of the caller's array, which may be
/// narrower than T) is its own negation.
template <typename T>
T negatedAsNumpy(T value, T lowest) {
  if constexpr (std::is_floating_point_v<T>) {
    return -value;
  } else if constexpr (std::is_unsigned_v<T>) {
    // 0 stays 0 while a uint8 1 becomes 255 and 255 becomes 1. Sorted ascending by these keys,
    // zeros therefore come before the highest values, just as with numpy.
    return static_cast<T>(T(0) - value);
  } else {
    // An int8 image arrives widened to int32 with lowest = -128. Plain negation would give 128 and
    // sort that value last, whereas numpy's int8 result stays -128 and sorts first. When lowest is
    // T's own minimum, the test also avoids a signed overflow.
    return value == lowest ? value : static_cast<T>(-value);
  }
}

/// How select_peaks orders the candidates before their spacing.
enum class PeakOrder {
  descending = 0,    ///< highest first, equal ones in ascending position
  numpyNegated = 1,  ///< numpy.argsort(-values): scikit-image's order, ties included
};

/// The positions of the candidates' values in the order asked for.
template <typename T>
std::vector<std::int64_t> peakOrder(const std::vector<T>& values, PeakOrder order, T lowest) {
  // An ascending sort of the negated values is what puts high peaks first. The order of equal keys
  // is left to numpy_order::argsort, so no tie-break by position may be added here.
  if (order == PeakOrder::numpyNegated) {
    std::vector<T> keys(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      keys[i] = negatedAsNumpy(values[i], lowest);
    }
    return numpy_order::argsort(keys);
  }
  std::vector<std::int64_t> positions(values.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    positions[i] = static_cast<std::int64_t>(i);
  }
  // std::sort is not stable, so the position is compared explicitly to fix the order of equal
  // values. Values {5, 9, 5} give positions {1, 0, 2}.
  std::sort(positions.begin(), positions.end(), [&](std::int64_t a, std::int64_t b) {
    const T va = values[static_cast<std::size_t>(a)];
    const T vb = values[static_cast<std::size_t>(b)];
    return va > vb || (va == vb && a < b);
  });
  return positions;
}

/// What select_peaks keeps of the candidates, besides their spacing.
template <typename T>
struct PeakFilter {
  bool trivialEmpty;                  ///< no peak when every element is a candidate
  T atLeast;                          ///< the lowest value kept
  std::vector<std::uint64_t> widths;  ///< per dimension (the library's order), excluded border
};

// Splits the flat location into coordinates, fastest dimension first, and stops at the first one
// within its border. With sizes {4, 3} and widths {1, 0}, location 7 has s = 3 and fails because 3
// + 1 >= 4, while location 6 has s = 2, then 1, and passes. widths needs an entry for each
// dimension; select_peaks checks that.
inline bool insideWidths(std::uint64_t location, const zorvane::Sizes& sizes,
                         const std::vector<std::uint64_t>& widths) {
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    const std::uint64_t s = location % sizes[d];
    location /= sizes[d];
    if (s < widths[d] || s + widths[d] >= sizes[d]) {
      return false;
    }
  }
  return true;
}

/// The candidates that pass the filter, with their values.
template <typename T>
void filterCandidates(const zorvane::ImageView<const T>& image, const PeakFilter<T>& filter,
                      std::vector<std::uint64_t>& locations, std::vector<T>& values) {
  // This has to precede the loop, because it compares the unfiltered number of candidates with the
  // image. Clearing leaves the loop nothing to do, and both vectors end up empty.
  if (filter.trivialEmpty && locations.size() == image.elementCount()) {
    locations.clear();
  }
  // With all widths zero no location can be excluded, so the divisions in insideWidths are skipped
  // for the whole list.
  bool anyWidth = false;
  for (const std::uint64_t w : filter.widths) {
    anyWidth = anyWidth || w != 0;
  }
  // Compacts the list in place. kept never overtakes the element being read, so only entries
  // already visited are overwritten, and the size stays fixed until the loop is over. values must
  // arrive empty: each push then keeps values[i] paired with locations[i].
  std::size_t kept = 0;
  for (const std::uint64_t x : locations) {
    const T value = image.data()[x];
    if (value >= filter.atLeast && (!anyWidth || insideWidths(x, image.sizes(), filter.widths))) {
      locations[kept++] = x;
      values.push_back(value);
    }
  }
  locations.resize(kept);
}

/// The C-order subscripts of the locations, one row each.
py::array_t<std::int64_t> subscriptRows(const std::vector<std::uint64_t>& locations,
                                        const zorvane::Sizes& sizes) {
  const std::size_t dims = sizes.size();
  // With no peaks this is still a two-dimensional array, of shape (0, dims), so callers can index
  // its columns.
  py::array_t<std::int64_t> rows(
      {static_cast<py::ssize_t>(locations.size()), static_cast<py::ssize_t>(dims)});
  std::int64_t* out = rows.mutable_data();
  for (std::uint64_t location : locations) {
    for (std::size_t d = 0; d < dims; ++d) {
      // The library's dimension 0 varies fastest and is the last C axis, so each row is filled
      // from its end. For sizes {4, 3}, a C shape of (3, 4), location 7 gives 3 in the last column
      // and then 1 in the first: the row (1, 3).
      out[dims - 1 - d] = static_cast<std::int64_t>(location % sizes[d]);
      location /= sizes[d];
    }
    out += dims;
  }
  return rows;
}

/// The spaced peaks of an image, as select_peaks in bindPeaks describes.
template <typename T>
std::vector<std::uint64_t> selectPeaks(const zorvane::ImageView<const T>& image,
                                       const NeighborhoodDescription& mask, T outside,
                                       const PeakFilter<T>& filter, PeakOrder order, T lowest,
                                       double spacing, double p, std::size_t maxOut,
                                       unsigned threads) {
  // The whole function runs without the GIL, so nothing in it may touch a Python object; its
  // arguments were converted beforehand.
  std::vector<std::uint64_t> locations = zorvane::peakCandidates(image, mask, outside, threads);
  std::vector<T> values;
  filterCandidates(image, filter, locations, values);
  const std::vector<std::int64_t> positions = peakOrder(values, order, lowest);
  // positions index the filtered candidates, so locations are rearranged through them before
  // spacing. From here on indices refer to ordered, no longer to locations.
  std::vector<std::uint64_t> ordered(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    ordered[i] = locations[static_cast<std::size_t>(positions[i])];
  }
  const std::vector<std::size_t> kept =
      zorvane::spacedPeaks(ordered, image.sizes(), spacing, p, maxOut);
  // spacedPeaks returns indices into ordered, not locations, so they are translated back here.
  std::vector<std::uint64_t> peaks(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    peaks[i] = ordered[kept[i]];
  }
  return peaks;
}

// The bindings here share one pattern: visitPixelType picks T from the dtype, views and Python
// scalars are prepared while the GIL is held, and only the computation runs inside withoutGil.
// Results go to variables declared outside the visitor and become numpy arrays once the GIL is
// back.
void bindPeaks(py::module_& module) {
  module.def(
      "peak_candidates",
      [](const py::array& image, const NeighborhoodDescription& mask, double outside,
         unsigned threads) {
        std::vector<std::uint64_t> candidates;
        visitPixelType(
            image, "image",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(image, "image");
              const T border = static_cast<T>(outside);
              withoutGil([&] { candidates = zorvane::peakCandidates(in, mask, border, threads); });
            },
            PeakPixel{});
        return asArray(candidates);
      },
      py::arg("image"), py::arg("mask"), py::arg("outside"), py::arg("threads"));
  module.def(
      "spaced_peaks",
      [](const py::array_t<std::uint64_t, py::array::c_style>& locations,
         const std::vector<std::uint64_t>& shape, double spacing, double p, std::uint64_t maxOut) {
        // The shape comes in C order and is reversed for the library: (3, 4) becomes {4, 3}.
        const zorvane::Sizes sizes(shape.rbegin(), shape.rend());
        std::vector<std::size_t> kept;
        // The span borrows the array's buffer, which the argument keeps alive during the call. The
        // c_style flag makes the array contiguous, as a flat span requires.
        const zorvane::Span<const std::uint64_t> span(locations.data(),
                                                      static_cast<std::size_t>(locations.size()));
        withoutGil([&] {
          kept = zorvane::spacedPeaks(span, sizes, spacing, p, static_cast<std::size_t>(maxOut));
        });
        return asIndexArray(kept);
      },
      py::arg("locations"), py::arg("shape"), py::arg("spacing"), py::arg("p"), py::arg("max_out"));
  // The peaks, as rows of C-order subscripts: the candidates of the mask
  // (outside read beyond the image), none when every element is one and
  // trivial_empty is set, those of at least at_least and outside the
  // border widths (C order), in the order asked for (lowest: the lowest
  // value of the caller's signed dtype, which numpy's negation keeps), then
  // spaced and limited as spaced_peaks does.
  module.def(
      "select_peaks",
      [](const py::array& image, const NeighborhoodDescription& mask, const py::object& outside,
         bool trivialEmpty, const py::object& atLeast, const std::vector<std::uint64_t>& widths,
         int order, const py::object& lowest, double spacing, double p, std::uint64_t maxOut,
         unsigned threads) {
        // The later static_cast to PeakOrder would accept any integer, so unknown codes are
        // stopped here, before any work.
        if (order != 0 && order != 1) {
          throw py::value_error("order: unknown code " + std::to_string(order));
        }
        // insideWidths reads widths[d] for each image dimension without a bounds check, so a
        // shorter list would be read past its end.
        if (widths.size() != static_cast<std::size_t>(image.ndim())) {
          throw py::value_error("widths: must give one width per axis");
        }
        std::vector<std::uint64_t> peaks;
        zorvane::Sizes sizes;
        visitPixelType(
            image, "image",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(image, "image");
              // Kept outside the visitor because subscriptRows needs the sizes after the typed
              // view is gone.
              sizes = in.sizes();
              const PeakFilter<T> filter{
                  trivialEmpty, atLeast.cast<T>(),
                  std::vector<std::uint64_t>(widths.rbegin(), widths.rend())};
              // Casting the Python object straight to T keeps large 64-bit integers exact; by way
              // of a double, 2^53 + 1 would be rounded. The casts use Python objects and so must
              // stay before withoutGil.
              const T border = outside.cast<T>();
              const T low = lowest.cast<T>();
              withoutGil([&] {
                peaks = selectPeaks(in, mask, border, filter, static_cast<PeakOrder>(order), low,
                                    spacing, p, static_cast<std::size_t>(maxOut), threads);
              });
            },
            PeakPixel{});
        return subscriptRows(peaks, sizes);
      },
      py::arg("image"), py::arg("mask"), py::arg("outside"), py::arg("trivial_empty"),
      py::arg("at_least"), py::arg("widths"), py::arg("order"), py::arg("lowest"),
      py::arg("spacing"), py::arg("p"), py::arg("max_out"), py::arg("threads"));
  module.def(
      "numpy_argsort",
      [](const py::array& values) {
        std::vector<std::int64_t> order;
        visitPixelType(
            values, "values",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              requireCOrder(values, "values");
              const T* data = static_cast<const T*>(values.data());
              // argsort takes a vector, so the flat C-order data is copied while the GIL is held,
              // and the sort then works on memory of its own.
              const std::vector<T> copy(data, data + values.size());
              withoutGil([&] { order = numpy_order::argsort(copy); });
            },
            PeakPixel{});
        py::array_t<std::int64_t> result(static_cast<py::ssize_t>(order.size()));
        std::copy(order.begin(), order.end(), result.mutable_data());
        return result;
      },
      py::arg("values"));
}

void bindBoundaries(py::module_& module) {
  module.def(
      "find_boundaries",
      [](const py::array& labels, py::array output, const NeighborhoodDescription& mask, int mode,
         const py::object& background, const py::object& largest, unsigned threads) {
        // Decoded before the dispatch, so an unknown mode raises before the output is touched.
        const zorvane::BoundaryMode boundaryMode = boundaryModeOf(mode);
        visitPixelType(
            labels, "labels",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(labels, "labels");
              auto out = outputView<bool>(output, "output");
              // Both scalars are converted to the label type, so the library compares like with
              // like, and this happens while the GIL is still held.
              const T back = background.cast<T>();
              const T high = largest.cast<T>();
              withoutGil([&] {
                zorvane::findBoundaries(in, out, mask, boundaryMode, back, high, threads);
              });
            },
            LabelPixel{});
      },
      py::arg("labels"), py::arg("output"), py::arg("mask"), py::arg("mode"), py::arg("background"),
      py::arg("largest"), py::arg("threads"));
  module.def(
      "subpixel_boundaries",
      [](const py::array& labels, py::array output, const py::object& largest, unsigned threads) {
        visitPixelType(
            labels, "labels",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              const auto in = inputView<T>(labels, "labels");
              auto out = outputView<bool>(output, "output");
              const T high = largest.cast<T>();
              withoutGil([&] { zorvane::subpixelBoundaries(in, out, high, threads); });
            },
            LabelPixel{});
      },
      py::arg("labels"), py::arg("output"), py::arg("largest"), py::arg("threads"));
}

void bindClearBorder(py::module_& module) {
  // Works in place: passing py::array by value copies only the reference, so the view writes to
  // the caller's labels. width matters only when mask is None; otherwise the mask alone marks the
  // border.
  module.def(
      "clear_border",
      [](py::array labels, std::uint64_t width, const py::object& inside, const py::object& value,
         unsigned threads) {
        visitPixelType(
            labels, "labels",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              auto view = outputView<T>(labels, "labels");
              const T cleared = value.cast<T>();
              if (inside.is_none()) {
                withoutGil([&] {
                  zorvane::clearBorder(view, zorvane::BorderLayers{width}, cleared, threads);
                });
                return;
              }
              // This local holds a reference to the mask array and has to outlive insideView,
              // which is used while the GIL is released.
              const auto mask = py::cast<py::array>(inside);
              const auto insideView = inputView<std::uint8_t>(mask, "mask");
              withoutGil([&] {
                zorvane::clearBorder(view, zorvane::BorderMask{insideView}, cleared, threads);
              });
            },
            LabelPixel{});
      },
      py::arg("labels"), py::arg("width"), py::arg("mask"), py::arg("value"), py::arg("threads"));
}

void bindMaps(py::module_& module) {
  module.def(
      "distinct_labels",
      [](const py::array& labels) {
        // Untyped, because the dtype of the result follows that of labels and is known only inside
        // the visitor.
        py::array result;
        visitPixelType(
            labels, "labels",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              requireCOrder(labels, "labels");
              std::vector<T> distinct;
              const T* data = static_cast<const T*>(labels.data());
              const auto count = static_cast<std::size_t>(labels.size());
              withoutGil([&] { distinct = distinctValues(data, count); });
              py::array_t<T> out(static_cast<py::ssize_t>(distinct.size()));
              std::copy(distinct.begin(), distinct.end(), out.mutable_data());
              result = out;
            },
            MapPixel{});
        return result;
      },
      py::arg("labels"));
  module.def(
      "map_labels",
      [](const py::array& labels, const py::array& from, const py::array& to, py::array output) {
        visitPixelType(
            labels, "labels",
            [&](auto pixel) {
              using T = typename decltype(pixel)::type;
              requireCOrder(labels, "labels");
              // from has to share the dtype of labels and to that of output; vectorOf raises a
              // type error otherwise. Neither is converted.
              const std::vector<T> keys = vectorOf<T>(from, "from");
              // The second dispatch sits inside the first, so mapValues is built for each of the
              // 36 pairs of input and output types. Adding a type to MapPixel adds a whole row and
              // column of them.
              visitPixelType(
                  output, "output",
                  [&](auto result) {
                    using U = typename decltype(result)::type;
                    auto out = outputView<U>(output, "output");
                    const std::vector<U> values = vectorOf<U>(to, "to");
                    // mapValues indexes to by positions in from and writes one output per label
                    // with no checks of its own, so both counts must agree first. Only the number
                    // of elements is compared, not the shape.
                    if (values.size() != keys.size() ||
                        out.elementCount() != static_cast<std::uint64_t>(labels.size())) {
                      throw py::value_error("to: must have as many values as from");
                    }
                    const T* data = static_cast<const T*>(labels.data());
                    const auto count = static_cast<std::size_t>(labels.size());
                    withoutGil([&] { mapValues(data, count, keys, values, out.data()); });
                  },
                  MapPixel{});
            },
            MapPixel{});
      },
      py::arg("labels"), py::arg("from_values"), py::arg("to_values"), py::arg("output"));
}

}  // namespace

// The four binders above are local to this source file, so a new one takes effect only once it is
// called from here.
void bindLabelTools(py::module_& module) {
  bindPeaks(module);
  bindBoundaries(module);
  bindClearBorder(module);
  bindMaps(module);
}

}  // namespace zorvane_python
