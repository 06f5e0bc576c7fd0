// Statistics of the regions of a label image.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>   // std::int8_t ... std::uint64_t
#include <memory>    // std::unique_ptr
#include <optional>  // std::optional
#include <string>    // std::string
#include <utility>   // std::move
#include <vector>    // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "gil.hpp"
#include "zorvane/measurements.hpp"

namespace zorvane_python {
namespace {

/// Label arrays: every integer type (bool reaches here as uint8).
using LabelPixel = PixelTypes<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                              std::uint32_t, std::int64_t, std::uint64_t>;

/// Value arrays: every pixel type but bool, which reaches here as uint8.
using ValuePixel = PixelTypes<std::int8_t, std::uint8_t, std::uint16_t, std::int16_t, std::int32_t,
                              std::uint32_t, std::int64_t, std::uint64_t, float, double>;

// No base object is passed, so pybind11 copies the values into memory the array owns. The vector
// may go away right after, as the local tables of the callers below do.
template <typename T>
py::array_t<T> arrayOf(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

/// A per-dimension column (region-major, dimension 0 first) as an array of
/// shape (regions, ndim) in numpy's axis order.
template <typename T>
py::array_t<T> perAxis(const std::vector<T>& values, std::size_t numDims, std::size_t regions) {
  // The shape fixed here has to match the loops below, since unchecked access tests no index.
  // values must hold at least regions * numDims entries.
  py::array_t<T> result({static_cast<py::ssize_t>(regions), static_cast<py::ssize_t>(numDims)});
  auto out = result.template mutable_unchecked<2>();
  for (std::size_t r = 0; r < regions; ++r) {
    for (std::size_t d = 0; d < numDims; ++d) {
      // numDims - 1 - d turns the axes around. With numDims 3, region 1 reads values[3], values[4]
      // and values[5] and writes them to columns 2, 1 and 0 of row 1.
      out(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(numDims - 1 - d)) =
          values[r * numDims + d];
    }
  }
  return result;
}

/// The selection of a label type: the labels of an array of that type, or
/// every positive label when there is none.
template <typename Label>
zorvane::RegionSelection<Label> selectionOf(const std::optional<py::array>& selection) {
  if (!selection) {
    return zorvane::RegionSelection<Label>::positive();
  }
  // A selection of another type is refused rather than converted, because its data is read below
  // through a plain Label pointer. The dimension test also has to come before shape(0) is used.
  if (!holds<Label>(*selection) || selection->ndim() != 1) {
    throw py::type_error("index: must be a 1-D array of the labels' dtype " +
                         std::string(py::str(static_cast<py::object>(selection->dtype()))));
  }
  const auto* first = static_cast<const Label*>(selection->data());
  const auto count = static_cast<std::size_t>(selection->shape(0));
  // Copied out of numpy's buffer, so the selection is built from memory that no Python object
  // owns.
  std::vector<Label> labels(first, first + count);
  return zorvane::RegionSelection<Label>::of(std::move(labels));
}

// Turns a table into the dict Python sees. A key other than count exists only if its column has
// entries, so readers test for the key instead of expecting an empty array; count is set even when
// there are no regions.
template <typename T>
py::dict tableOf(const zorvane::RegionStatistics<T>& table) {
  py::dict result;
  result["count"] = arrayOf(table.counts);
  // Generic because the columns differ in element type; arrayOf then picks the matching dtype for
  // each.
  const auto put = [&result](const char* name, const auto& column) {
    if (!column.empty()) {
      result[name] = arrayOf(column);
    }
  };
  put("sum", table.sums);
  put("mean", table.means);
  put("variance", table.variances);
  put("minimum", table.minimums);
  put("minimum_position", table.minimumPositions);
  put("maximum", table.maximums);
  put("maximum_position", table.maximumPositions);
  // boxLower answers for both box columns: the upper one is converted without a test of its own,
  // so the two have to be filled together. The length of counts gives the number of rows.
  if (!table.boxLower.empty()) {
    result["bbox_lower"] = perAxis(table.boxLower, table.numDims, table.counts.size());
    result["bbox_upper"] = perAxis(table.boxUpper, table.numDims, table.counts.size());
  }
  if (!table.centersOfMass.empty()) {
    result["center_of_mass"] = perAxis(table.centersOfMass, table.numDims, table.counts.size());
  }
  return result;
}

/// Calls f(labels view, selection) for the labels' type.
template <typename F>
void visitLabels(const py::array& labels, const std::optional<py::array>& selection, F&& f) {
  visitPixelType(
      labels, "labels",
      [&](auto pixel) {
        using Label = typename decltype(pixel)::type;
        // The selection is built for the same Label as the view, which is where a mismatched index
        // array is caught. It is a temporary that ends with this call, so f must not keep a
        // reference to it.
        f(inputView<Label>(labels, "labels"), selectionOf<Label>(selection));
      },
      LabelPixel{});
}

// The counterpart of visitLabels for the value array: f gets a view whose element type is known at
// compile time, so f has to be a generic callable.
template <typename F>
void visitValues(const py::array& values, F&& f) {
  visitPixelType(
      values, "values",
      [&](auto pixel) {
        using T = typename decltype(pixel)::type;
        f(inputView<T>(values, "values"));
      },
      ValuePixel{});
}

// Picks one of three measurements by what is given: values alone measure the whole image, labels
// alone measure the regions without values, and both together measure the values per region. With
// no labels the selection is neither used nor checked.
py::dict regionStatistics(const std::optional<py::array>& labels,
                          const std::optional<py::array>& values,
                          const std::optional<py::array>& selection, unsigned measures,
                          unsigned threads) {
  py::dict result;
  if (!labels && !values) {
    throw py::value_error("labels: neither labels nor values given");
  }
  if (!labels) {
    visitValues(*values, [&](auto in) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(in.data())>>;
      // The value type is recovered from the view's data pointer, with const removed because the
      // table stores plain values. The table is declared outside the inner lambda so that it
      // outlives the stretch without the GIL.
      zorvane::RegionStatistics<T> table;
      withoutGil([&] { table = zorvane::measureImage(in, measures, threads); });
      // Building the dict creates Python objects, so it has to wait until the GIL is held again.
      result = tableOf(table);
    });
    return result;
  }
  visitLabels(*labels, selection, [&](auto labelView, const auto& chosen) {
    if (!values) {
      // There is no value array to take a type from, so uint8 fills the table's type parameter.
      zorvane::RegionStatistics<std::uint8_t> table;
      withoutGil([&] { table = zorvane::measureRegions(labelView, chosen, measures, threads); });
      result = tableOf(table);
      return;
    }
    // Nested inside the label visit, this body is compiled for each pair of types: 8 label types
    // times 10 value types make 80. A type added to either list adds a whole row or column of
    // them.
    visitValues(*values, [&](auto in) {
      using T = std::remove_const_t<std::remove_pointer_t<decltype(in.data())>>;
      zorvane::RegionStatistics<T> table;
      withoutGil(
          [&] { table = zorvane::measureRegions(labelView, in, chosen, measures, threads); });
      result = tableOf(table);
    });
  });
  return result;
}

// Visits the values first, because the type of the medians depends on them alone; the label visit
// inside only fills the object declared outside it. As in regionStatistics, the selection is
// ignored when there are no labels.
py::tuple regionMedians(const std::optional<py::array>& labels, const py::array& values,
                        const std::optional<py::array>& selection, unsigned threads) {
  py::tuple result;
  const auto give = [&result](const auto& medians) {
    result =
        py::make_tuple(arrayOf(medians.lower), arrayOf(medians.upper), arrayOf(medians.counts));
  };
  visitValues(values, [&](auto in) {
    using T = std::remove_const_t<std::remove_pointer_t<decltype(in.data())>>;
    zorvane::RegionMedians<T> medians;
    if (!labels) {
      withoutGil([&] { medians = zorvane::imageMedian(in, threads); });
      give(medians);
      return;
    }
    visitLabels(*labels, selection, [&](auto labelView, const auto& chosen) {
      withoutGil([&] { medians = zorvane::regionMedians(labelView, in, chosen, threads); });
    });
    give(medians);
  });
  return result;
}

py::array regionHistograms(const std::optional<py::array>& labels, const py::array& values,
                           const std::optional<py::array>& selection,
                           const std::vector<double>& edges, unsigned threads) {
  std::vector<std::uint64_t> counts;
  // Without labels the whole image counts as one region, which gives a result of shape (1, bins).
  std::size_t regions = 1;
  visitValues(values, [&](auto in) {
    if (!labels) {
      withoutGil([&] { counts = zorvane::imageHistogram(in, edges, threads); });
      return;
    }
    visitLabels(*labels, selection, [&](auto labelView, const auto& chosen) {
      // Taken from the selection, since the flat counts alone do not tell how many rows they make.
      regions = chosen.regionCount();
      withoutGil(
          [&] { counts = zorvane::regionHistograms(labelView, in, chosen, edges, threads); });
    });
  });
  // n edges bound n - 1 bins: 5 edges give 4. The test for fewer than two edges keeps the unsigned
  // subtraction from wrapping around at 0 edges; such input gives an array with no columns.
  const auto bins = static_cast<py::ssize_t>(edges.size() < 2 ? 0 : edges.size() - 1);
  py::array_t<std::uint64_t> result({static_cast<py::ssize_t>(regions), bins});
  // The new array starts uninitialized and the copy writes as many entries as counts has, so
  // counts must hold exactly regions * bins, one region's bins after another.
  std::copy(counts.begin(), counts.end(), result.mutable_data());
  return std::move(result);
}

/// slice(start, stop) as a new reference.
PyObject* newSlice(std::uint64_t start, std::uint64_t stop) {
  PyObject* first = PyLong_FromUnsignedLongLong(start);
  PyObject* last = PyLong_FromUnsignedLongLong(stop);
  // PySlice_New takes references of its own, so both integers are released below whether or not it
  // succeeds; the X forms accept the null of a failed allocation. The null step becomes None.
  PyObject* slice =
      first != nullptr && last != nullptr ? PySlice_New(first, last, nullptr) : nullptr;
  Py_XDECREF(first);
  Py_XDECREF(last);
  // The C interface has already set the Python error; this exception carries it through the C++
  // frames back to the interpreter.
  if (slice == nullptr) {
    throw py::error_already_set();
  }
  return slice;
}

/// The slices of one axis, each made once: boxes of many labels share a
/// start and stop (slices are immutable, so sharing one is invisible). Per
/// start the last slice made from it, kept while the next stop is the same.
class SliceCache {
 public:
  // One slot for each possible start, so a start must lie below size. Each filled slot owns one
  // reference, which the destructor gives back; the cache must therefore be destroyed with the GIL
  // held.
  explicit SliceCache(std::uint64_t size)
      : made_(static_cast<std::size_t>(size), nullptr), stops_(static_cast<std::size_t>(size)) {}
  // A copy would release the same references a second time.
  SliceCache(const SliceCache&) = delete;
  SliceCache& operator=(const SliceCache&) = delete;
  ~SliceCache() {
    for (PyObject* slice : made_) {
      Py_XDECREF(slice);
    }
  }

  /// slice(start, stop) as a new reference.
  PyObject* get(std::uint64_t start, std::uint64_t stop) {
    PyObject*& kept = made_[static_cast<std::size_t>(start)];
    std::uint64_t& keptStop = stops_[static_cast<std::size_t>(start)];
    // For start 2 and the stops 5, 5, 9, the first call makes slice(2, 5), the second reuses it
    // and the third replaces it with slice(2, 9).
    if (kept == nullptr || keptStop != stop) {
      // Made before the old slice is released: if newSlice throws, the slot still holds a valid
      // object for the destructor.
      PyObject* slice = newSlice(start, stop);
      Py_XDECREF(kept);
      kept = slice;
      keptStop = stop;
    }
    // The cache keeps its own reference and the caller gets another, which the tuple in slicesOf
    // takes over.
    Py_INCREF(kept);
    return kept;
  }

 private:
  std::vector<PyObject*> made_;
  std::vector<std::uint64_t> stops_;
};

/// Each label's box as a tuple of slices (C order: the last dimension
/// first), None for a label absent: find_objects' list. Built by the C
/// interface: one list of thousands of tuples, where each pybind11 wrapper
/// would cost as much as the measurement of a region.
py::list slicesOf(const zorvane::LabelBoxes& boxes, const std::vector<std::uint64_t>& sizes) {
  const std::size_t n = boxes.numDims;
  // Held by pointer because a SliceCache can be neither copied nor moved, which a growing vector
  // would require of its elements.
  std::vector<std::unique_ptr<SliceCache>> caches;
  for (std::size_t d = 0; d < n; ++d) {
    caches.push_back(std::make_unique<SliceCache>(sizes[d]));
  }
  // The list starts with empty slots, and the loop fills each exactly once. PyList_SET_ITEM
  // neither checks the index nor releases a previous entry.
  py::list result(boxes.present.size());
  for (std::size_t r = 0; r < boxes.present.size(); ++r) {
    if (boxes.present[r] == 0) {
      // PyList_SET_ITEM takes over a reference, so None needs one of its own for each absent
      // label.
      Py_INCREF(Py_None);
      PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(r), Py_None);
      continue;
    }
    py::tuple box(n);
    for (std::size_t d = 0; d < n; ++d) {
      // Slot 0 of the tuple takes the highest dimension. With n = 3 and r = 2, d = 0 gives
      // dimension 2 and reads the bounds at index 2 * 3 + 2 = 8.
      const std::size_t dimension = n - 1 - d;
      const std::size_t at = r * n + dimension;
      PyTuple_SET_ITEM(box.ptr(), static_cast<Py_ssize_t>(d),
                       caches[dimension]->get(boxes.lower[at], boxes.upper[at]));
    }
    // release() gives up the wrapper's reference, which the list then owns; without it the tuple
    // would be released twice.
    PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(r), box.release().ptr());
  }
  return result;
}

/// find_objects' list of labels 1 .. maxLabel (0: up to the largest found):
/// it ends at the largest label found.
py::list boundingSlices(const py::array& labels, std::uint64_t maxLabel, unsigned threads) {
  py::list boxes;
  visitPixelType(
      labels, "labels",
      [&](auto pixel) {
        using Label = typename decltype(pixel)::type;
        const auto view = inputView<Label>(labels, "labels");
        zorvane::LabelBoxes table;
        withoutGil([&] { table = zorvane::labelBoxes(view, maxLabel, threads); });
        // view.sizes() is in the library's order, dimension 0 first, as slicesOf expects for its
        // caches. The call makes Python objects, so it stays outside withoutGil.
        boxes = slicesOf(table, view.sizes());
      },
      LabelPixel{});
  return boxes;
}

py::tuple regionElements(const py::array& labels, const std::optional<py::array>& selection,
                         unsigned threads) {
  // Its type does not depend on the label type, so it can be declared outside the visit and
  // converted once afterwards.
  zorvane::RegionElements grouped;
  visitLabels(labels, selection, [&](auto labelView, const auto& chosen) {
    withoutGil([&] { grouped = zorvane::regionElements(labelView, chosen, threads); });
  });
  return py::make_tuple(arrayOf(grouped.offsets), arrayOf(grouped.elements));
}

}  // namespace

void bindMeasurements(py::module_& module) {
  module.def("region_statistics", &regionStatistics, py::arg("labels"), py::arg("values"),
             py::arg("selection"), py::arg("measures"), py::arg("threads"),
             "Statistics of the regions: a dict of arrays, one entry per region of the "
             "selection (its sorted distinct labels; None: every positive label as one).");
  module.def("region_medians", &regionMedians, py::arg("labels"), py::arg("values"),
             py::arg("selection"), py::arg("threads"),
             "(lower, upper, count) middle values of each region.");
  module.def("region_histograms", &regionHistograms, py::arg("labels"), py::arg("values"),
             py::arg("selection"), py::arg("edges"), py::arg("threads"),
             "uint64 counts of shape (regions, bins).");
  module.def("bounding_slices", &boundingSlices, py::arg("labels"), py::arg("max_label"),
             py::arg("threads"),
             "find_objects' list of labels 1 .. max_label (0: any), None for an absent "
             "one; it ends at the largest label found.");
  module.def("region_elements", &regionElements, py::arg("labels"), py::arg("selection"),
             py::arg("threads"), "(offsets, flat C indices) of each region's elements.");
}

}  // namespace zorvane_python
