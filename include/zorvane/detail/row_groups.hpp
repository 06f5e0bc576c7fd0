/// \file
/// The rows of a mask grouped by their dimension-0 offsets, for extremum
/// filters that work row by row. A mask row is the set of members that share
/// their offsets in dimensions 1 and up; the rows whose dimension-0 offsets
/// (shifts) are the same form a class. Over a class the extremum is
/// separable: first over its rows, then over its shifts along dimension 0,
/// and it stays exact at the border, because a location's in-bounds members
/// of a class are the product of its in-bounds rows and its in-bounds shifts.
/// A box is one class; a disk a few.
#pragma once

#include <algorithm>  // std::sort
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t
#include <map>        // std::map
#include <vector>     // std::vector

#include "zorvane/detail/segments.hpp"

namespace zorvane {
namespace detail {

struct RowClass {
  std::vector<std::int64_t> rowOffsets;  ///< per row: its offsets, numDims each (dimension 0 is 0)
  std::vector<std::int64_t> rowLinear;   ///< per row: its linear offset
  std::vector<std::int64_t> shifts;      ///< ascending, distinct

  std::size_t rowCount() const { return rowLinear.size(); }
  /// Whole passes over a row that the class costs: rows + shifts through a
  /// buffer, rows * shifts directly when one of them is 1.
  std::size_t passes() const {
    const std::size_t rows = rowCount();
    return rows >= 2 && shifts.size() >= 2 ? rows + shifts.size() : rows * shifts.size();
  }
};

/// The classes of the mask's rows, ordered by their shifts.
inline std::vector<RowClass> rowClasses(const Geometry& geometry) {
  const std::size_t numDims = geometry.numDims;
  std::map<std::vector<std::int64_t>, std::vector<std::int64_t>> shiftsByRow;
  for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
    const std::int64_t* offsets = &geometry.offsets[j * numDims];
    std::vector<std::int64_t> row(offsets, offsets + numDims);
    row[0] = 0;
    shiftsByRow[row].push_back(offsets[0]);
  }
  std::map<std::vector<std::int64_t>, RowClass> classes;
  for (auto& [row, shifts] : shiftsByRow) {
    std::sort(shifts.begin(), shifts.end());
    RowClass& rowClass = classes[shifts];
    rowClass.shifts = shifts;
    rowClass.rowOffsets.insert(rowClass.rowOffsets.end(), row.begin(), row.end());
    std::uint64_t linear = 0;
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < numDims; ++d) {
      linear += static_cast<std::uint64_t>(row[d]) * stride;  // wraps like the offsets
      stride *= geometry.sizes[d];
    }
    rowClass.rowLinear.push_back(static_cast<std::int64_t>(linear));
  }
  std::vector<RowClass> result;
  for (auto& entry : classes) {
    result.push_back(std::move(entry.second));
  }
  return result;
}

/// True when working row by row takes fewer passes than one per member.
inline bool rowClassesPay(const std::vector<RowClass>& classes, std::size_t numNeighbors) {
  std::size_t passes = 0;
  for (const RowClass& rowClass : classes) {
    passes += rowClass.passes();
  }
  return passes < numNeighbors;
}

}  // namespace detail
}  // namespace zorvane
