/// \file
/// Extremum filters over masks that are a product: the same dimension-0
/// offsets on every row of the mask (boxes of any dimension count, among
/// others). Such a filter is separable into a pass over rows and a pass along
/// dimension 0, and both stay exact at the border, because a location's
/// in-bounds neighbors are then the product of its in-bounds rows and its
/// in-bounds dimension-0 offsets.
#pragma once

#include <algorithm>  // std::max, std::min, std::sort
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t
#include <map>        // std::map
#include <vector>     // std::vector

#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"

namespace zorvane {
namespace detail {

/// The mask as rows x shifts: member (row r, shift s) has the offsets of row
/// r in dimensions 1 and up and s in dimension 0.
struct RowGroups {
  std::vector<std::int64_t> rowOffsets;  ///< per row: offsets of dimensions 1.., numDims each
  std::vector<std::int64_t> rowLinear;   ///< per row: linear offset
  std::vector<std::int64_t> shifts;      ///< ascending, distinct
  std::size_t rowCount = 0;
};

/// Fills groups and returns true when the mask is such a product and the
/// split pays (at least two rows and two shifts).
inline bool findRowGroups(const Geometry& geometry, RowGroups& groups) {
  const std::size_t numDims = geometry.numDims;
  std::map<std::vector<std::int64_t>, std::vector<std::int64_t>> shiftsByRow;
  for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
    const std::int64_t* offsets = &geometry.offsets[j * numDims];
    std::vector<std::int64_t> row(offsets, offsets + numDims);
    row[0] = 0;
    shiftsByRow[row].push_back(offsets[0]);
  }
  if (shiftsByRow.size() < 2) {
    return false;
  }
  for (auto& entry : shiftsByRow) {
    std::sort(entry.second.begin(), entry.second.end());
  }
  const std::vector<std::int64_t>& shifts = shiftsByRow.begin()->second;
  if (shifts.size() < 2) {
    return false;
  }
  for (const auto& entry : shiftsByRow) {
    if (entry.second != shifts) {
      return false;
    }
  }
  groups.shifts = shifts;
  groups.rowCount = shiftsByRow.size();
  for (const auto& entry : shiftsByRow) {
    groups.rowOffsets.insert(groups.rowOffsets.end(), entry.first.begin(), entry.first.end());
    std::int64_t linear = 0;
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < numDims; ++d) {
      linear = static_cast<std::int64_t>(static_cast<std::uint64_t>(linear) +
                                         static_cast<std::uint64_t>(entry.first[d]) * stride);
      stride *= geometry.sizes[d];
    }
    groups.rowLinear.push_back(linear);
  }
  return true;
}

}  // namespace detail
}  // namespace zorvane
