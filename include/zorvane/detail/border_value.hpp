/// \file
/// The constant border value of the comparing operations (morphology, rank
/// filters, local extrema) as a pixel of their type: what scipy.ndimage's minimum and
/// maximum filters with a footprint compare, C's conversion of cval to the
/// pixel type as x86-64 performs it, made defined for every double.
///
/// Floating types: the value rounded to T (NaN stays NaN, beyond T's range
/// +-inf). Integer types: the value truncated towards zero when T holds it;
/// otherwise
///   types of fewer than 32 bits (bool included): the value as a 32-bit
///     integer (its lowest value when out of that range, NaN too), modulo
///     2^bits: uint8 300 -> 44, -1 -> 255, 5e9 -> 0;
///   int32 and int64: their lowest value;
///   uint32: the value as a 64-bit integer (its lowest when out of range),
///     modulo 2^32: 5e9 -> 705032704, -1 -> 4294967295;
///   uint64: from 2^63 up to 2^64 the value itself, 0 from 2^64 on; below,
///     the value as a 64-bit integer, modulo 2^64 (-1 -> 2^64 - 1; 2^63
///     where that is out of range, NaN included).
/// This is Rounding::truncate's conversion of the linear filters
/// (truncatePixel).
/// bool, std::uint8_t and the other integer types then compare as numbers;
/// a bool is true where the byte is nonzero.
#pragma once

#include <cstdint>      // std::uint8_t
#include <type_traits>  // std::is_floating_point_v, std::is_same_v

#include "zorvane/detail/filter_runs.hpp"

namespace zorvane {
namespace detail {

/// The constant border value as T; see the file comment.
template <typename T>
T borderValueAs(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return borderValueAs<std::uint8_t>(value) != 0;
  } else {
    return truncatePixel<T>(value);
  }
}

}  // namespace detail
}  // namespace zorvane
