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
///   uint64: the value as a 64-bit integer, modulo 2^64 (-1 -> 2^64 - 1;
///     2^63 where that is out of range, NaN included).
/// bool, std::uint8_t and the other integer types then compare as numbers;
/// a bool is true where the byte is nonzero.
#pragma once

#include <cmath>        // std::ldexp
#include <cstdint>      // std::int32_t, std::int64_t, std::uint32_t, std::uint64_t, std::uint8_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_floating_point_v, std::is_same_v

namespace zorvane {
namespace detail {

/// x86-64's truncating conversion to a signed integer of the width of
/// Signed: the value truncated towards zero, or Signed's lowest value where
/// that does not fit (NaN included).
template <typename Signed>
Signed truncatedOrLowest(double value) {
  const double limit = std::ldexp(1.0, std::numeric_limits<Signed>::digits);
  // Written so that NaN fails the test.
  if (value > -limit - 1.0 && value < limit) {
    return static_cast<Signed>(value);
  }
  return std::numeric_limits<Signed>::lowest();
}

/// The constant border value as T; see the file comment.
template <typename T>
T borderValueAs(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return borderValueAs<std::uint8_t>(value) != 0;
  } else if constexpr (sizeof(T) < 4) {
    return static_cast<T>(static_cast<std::uint32_t>(truncatedOrLowest<std::int32_t>(value)));
  } else if constexpr (sizeof(T) == 4 && std::numeric_limits<T>::is_signed) {
    return static_cast<T>(truncatedOrLowest<std::int32_t>(value));
  } else if constexpr (sizeof(T) == 4) {
    return static_cast<T>(static_cast<std::uint64_t>(truncatedOrLowest<std::int64_t>(value)));
  } else if constexpr (std::numeric_limits<T>::is_signed) {
    return static_cast<T>(truncatedOrLowest<std::int64_t>(value));
  } else {
    // 2^63 up to 2^64: the unsigned value itself.
    const double half = std::ldexp(1.0, 63);
    if (value >= half && value < 2 * half) {
      return static_cast<T>(static_cast<std::uint64_t>(value - half) + (std::uint64_t{1} << 63));
    }
    return static_cast<T>(static_cast<std::uint64_t>(truncatedOrLowest<std::int64_t>(value)));
  }
}

}  // namespace detail
}  // namespace zorvane
