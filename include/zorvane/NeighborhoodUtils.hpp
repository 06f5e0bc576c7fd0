/// \file
/// Index arithmetic for N-dimensional arrays stored in column-major order
/// (dimension 0 varies fastest).
///
/// Every function is pure apart from its output array: nothing allocates,
/// nothing throws, nothing is validated. Each array argument must hold at least
/// numDims entries. All arithmetic is 64-bit and wraps modulo 2^64 (two's
/// complement for signed results); divisions are unsigned.
///
/// Some functions take strides (stride[0] = 1, stride[d] = stride[d-1] *
/// size[d-1]) and some take sizes; the parameter names say which.
#pragma once

#include <cstdint>
#include <vector>

#include "zorvane/export.hpp"

namespace NeighborhoodUtils {

/// Advances subscripts to the next element, dimension 0 first, like an
/// odometer. The last element wraps to all zeros; a subscript already at or
/// beyond its size carries as well.
ZORVANE_API void incrementSubscripts(std::uint64_t* subscripts, const std::uint64_t* sizes,
                                     std::uint64_t numDims);

/// Writes the subscripts of a linear index, dividing by the strides from the
/// last dimension down. Nothing is bounds-checked: an index at or beyond the
/// element count gives a last subscript at or beyond the last size. Every
/// stride must be nonzero. The vector overloads read the first numDims elements
/// of their own copy of strides (the caller's copy is the only thing that can
/// throw).
ZORVANE_API void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                            const std::uint64_t* strides, std::int64_t* subscripts);
ZORVANE_API void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                            const std::uint64_t* strides, std::uint64_t* subscripts);
ZORVANE_API void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                            std::vector<std::uint64_t> strides, std::int64_t* subscripts);
ZORVANE_API void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                            std::vector<std::uint64_t> strides, std::uint64_t* subscripts);

/// True when the offsets place a neighbor after the center in column-major
/// order: sub_to_relative_ind(offsets) > 0.
ZORVANE_API bool is_leading_neighbor(std::int64_t* offsets, std::uint64_t numDims);

/// True when every offset is 0 (also for numDims == 0).
ZORVANE_API bool is_neighborhood_center(std::int64_t* offsets, std::uint64_t numDims);

/// True when the offsets place a neighbor before the center in column-major
/// order: sub_to_relative_ind(offsets) < 0.
ZORVANE_API bool is_trailing_neighbor(std::int64_t* offsets, std::uint64_t numDims);

/// Sum of subscripts[d] * strides[d]; subscripts are not compared with sizes.
ZORVANE_API std::uint64_t sub_to_ind(const std::uint64_t* subscripts, const std::uint64_t* strides,
                                     const std::uint64_t& numDims);

/// As sub_to_ind with signed subscripts; given subscript offsets it yields the
/// signed linear offset.
ZORVANE_API std::int64_t sub_to_ind_signed(const std::int64_t* subscripts,
                                           const std::uint64_t* strides,
                                           const std::uint64_t& numDims);

/// Position of a neighbor inside the smallest odd-sided hypercube around the
/// origin that holds it: with m the largest |offset| and B = 2m + 1, the sum of
/// offsets[d] * B^d. Unless a product wraps, its sign is the sign of the
/// highest-numbered nonzero offset and it is 0 only at the origin.
ZORVANE_API std::int64_t sub_to_relative_ind(const std::int64_t* offsets,
                                             const std::uint64_t& numDims);

/// Signed linear offset of a neighbor in an array of the given sizes:
/// dimension d is weighted by sizes[0] * ... * sizes[d-1]; sizes[numDims-1]
/// never matters.
ZORVANE_API std::int64_t subscriptOffsetsToLinearOffset(std::int64_t* offsets, std::uint64_t* sizes,
                                                        std::uint64_t numDims);

}  // namespace NeighborhoodUtils
