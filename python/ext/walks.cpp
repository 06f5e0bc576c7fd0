// The walks as arrays, for callers who write their own kernels in numpy or
// numba: every location's in-bounds neighbors as CSR lists, or the run
// decomposition. Linear indices are flat C-order indices of numpy's shape,
// which are the library's column-major indices of the reversed shape.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>  // std::copy
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t
#include <vector>     // std::vector

#include "arrays.hpp"
#include "bindings.hpp"
#include "gil.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/image.hpp"
#include "zorvane/walk.hpp"

namespace zorvane_python {
namespace {

using Indices = std::vector<std::int64_t>;

/// The element count of an image of these sizes; ValueError("shape: ...")
/// when it does not fit an array index.
std::size_t elementCount(const zorvane::Sizes& sizes) {
  std::uint64_t count = 1;
  for (const std::uint64_t size : sizes) {
    if (size != 0 && count > static_cast<std::uint64_t>(PY_SSIZE_T_MAX) / size) {
      throw py::value_error("shape: the element count does not fit an array index");
    }
    count *= size;
  }
  return static_cast<std::size_t>(count);
}

/// (indptr, indices): the in-bounds neighbors of location x are
/// indices[indptr[x]:indptr[x + 1]], in the description's order. Two walks,
/// one to count and one to fill, so that nothing is stored twice.
py::tuple neighborIndices(const std::vector<std::uint64_t>& shape,
                          const NeighborhoodDescription& description, unsigned threads) {
  const zorvane::Sizes sizes = reversed(shape);
  const std::size_t count = elementCount(sizes);
  py::array_t<std::int64_t> indptr(static_cast<py::ssize_t>(count + 1));
  std::int64_t* const starts = indptr.mutable_data();
  starts[0] = 0;
  withoutGil([&] {
    zorvane::forEachNeighborhood(
        description, sizes,
        [starts](std::uint64_t x, zorvane::Span<const std::uint64_t> neighbors) {
          starts[x + 1] = static_cast<std::int64_t>(neighbors.size());
        },
        threads);
    for (std::size_t x = 0; x < count; ++x) {
      starts[x + 1] += starts[x];
    }
  });
  py::array_t<std::int64_t> indices(static_cast<py::ssize_t>(starts[count]));
  std::int64_t* const lists = indices.mutable_data();
  withoutGil([&] {
    zorvane::forEachNeighborhood(
        description, sizes,
        [starts, lists](std::uint64_t x, zorvane::Span<const std::uint64_t> neighbors) {
          std::copy(neighbors.begin(), neighbors.end(), lists + starts[x]);
        },
        threads);
  });
  return py::make_tuple(indptr, indices);
}

/// Neighbor j of a location x inside an interior run is at x + offsets[j].
Indices linearOffsets(const NeighborhoodDescription& description, const zorvane::Sizes& sizes) {
  Indices offsets;
  for (const auto& subscripts : description.getNeighborhoodSubscriptOffsets()) {
    // Wrapping arithmetic, as the library's: only in-bounds sums are used.
    std::uint64_t linear = 0;
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < subscripts.size(); ++d) {
      linear += static_cast<std::uint64_t>(subscripts[d]) * stride;
      stride *= d < sizes.size() ? sizes[d] : 1;
    }
    offsets.push_back(static_cast<std::int64_t>(linear));
  }
  return offsets;
}

py::array_t<std::int64_t> toArray(const Indices& values) {
  return py::array_t<std::int64_t>(static_cast<py::ssize_t>(values.size()), values.data());
}

/// (run_starts, run_lengths, offsets, border_locations, border_indptr,
/// border_indices): interior runs of consecutive locations along numpy's
/// last axis, with the linear offsets they share, and every other location
/// with its in-bounds neighbors as CSR lists.
py::tuple neighborRuns(const std::vector<std::uint64_t>& shape,
                       const NeighborhoodDescription& description) {
  const zorvane::Sizes sizes = reversed(shape);
  elementCount(sizes);
  Indices runStarts;
  Indices runLengths;
  Indices borderLocations;
  Indices borderIndptr{0};
  Indices borderIndices;
  withoutGil([&] {
    zorvane::forEachRun(
        description, sizes,
        [&](std::uint64_t start, std::uint64_t length, zorvane::Span<const std::int64_t>) {
          runStarts.push_back(static_cast<std::int64_t>(start));
          runLengths.push_back(static_cast<std::int64_t>(length));
        },
        [&](std::uint64_t location, zorvane::Span<const std::uint64_t> neighbors) {
          borderLocations.push_back(static_cast<std::int64_t>(location));
          borderIndices.insert(borderIndices.end(), neighbors.begin(), neighbors.end());
          borderIndptr.push_back(static_cast<std::int64_t>(borderIndices.size()));
        });
  });
  return py::make_tuple(toArray(runStarts), toArray(runLengths),
                        toArray(linearOffsets(description, sizes)), toArray(borderLocations),
                        toArray(borderIndptr), toArray(borderIndices));
}

}  // namespace

void bindWalks(py::module_& module) {
  module.def("neighbor_indices", &neighborIndices, py::arg("shape"), py::arg("mask"),
             py::arg("threads"));
  module.def("neighbor_runs", &neighborRuns, py::arg("shape"), py::arg("mask"));
}

}  // namespace zorvane_python
