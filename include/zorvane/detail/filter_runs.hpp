/// \file
/// The arithmetic shared by the linear filters: the type sums are kept in,
/// the conversion of a sum to the output's type, and the loops over runs of
/// consecutive elements that the vectoriser turns into packed code.
#pragma once

#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_floating_point_v, std::is_integral_v, std::is_same_v

namespace zorvane {
namespace detail {

/// Sums of T pixels are kept in float for float, in long double for long
/// double, in double for every other type (integers up to 2^53 exactly).
template <typename T>
struct AccumulatorOf {
  using type = double;
};
template <>
struct AccumulatorOf<float> {
  using type = float;
};
template <>
struct AccumulatorOf<long double> {
  using type = long double;
};
template <typename T>
using Accumulator = typename AccumulatorOf<T>::type;

/// value rounded to the nearest integer, halves away from zero, for a value
/// whose rounding fits in the integer type U: the truncation, moved by the
/// exact fraction value - truncation.
template <typename U, typename A>
U roundFitting(A value) {
  const auto whole = static_cast<U>(value);
  const A fraction = value - static_cast<A>(whole);
  const bool up = fraction >= A(0.5);
  const bool down = fraction <= A(-0.5);
  return static_cast<U>(whole + static_cast<U>(up) - static_cast<U>(down));
}

/// A sum converted to the output type U. Floating U: the usual conversion.
/// Integer U: rounded to the nearest integer, halves away from zero, and
/// saturated to U's range; NaN gives 0.
template <typename U, typename A>
U toPixel(A value) {
  static_assert(std::is_floating_point_v<A>, "sums are floating-point");
  if constexpr (std::is_floating_point_v<U>) {
    return static_cast<U>(value);
  } else {
    static_assert(std::is_integral_v<U> && !std::is_same_v<U, bool>,
                  "outputs are integer or floating-point, not bool");
    if constexpr (std::numeric_limits<U>::digits <= std::numeric_limits<A>::digits) {
      // A holds U's bounds exactly: clamp to them, then round, all without
      // branches (the rounding direction is unpredictable on real data), so
      // that the compiler can vectorise the loops that convert.
      constexpr A lowest = static_cast<A>(std::numeric_limits<U>::lowest());
      constexpr A highest = static_cast<A>(std::numeric_limits<U>::max());
      A clamped = value == value ? value : A(0);
      clamped = clamped < lowest ? lowest : clamped;
      clamped = clamped > highest ? highest : clamped;
      return roundFitting<U>(clamped);
    } else {
      // Below low the value rounds to less than lowest(), at or above high
      // to more than max(). A(max()) rounds up to a power of 2 here; then
      // high is that power, and every smaller A value fits in U.
      constexpr A low = static_cast<A>(std::numeric_limits<U>::lowest()) - A(0.5);
      constexpr A high = static_cast<A>(std::numeric_limits<U>::max()) + A(0.5);
      if (!(value > low)) {
        return value != value ? U{0} : std::numeric_limits<U>::lowest();
      }
      if (value >= high) {
        return std::numeric_limits<U>::max();
      }
      return roundFitting<U>(value);
    }
  }
}

/// Locations summed together in registers: 64 bytes of sums, four SSE
/// registers, so every tap costs a load, a multiply and an add per register
/// and the sums are stored once. (With 128 bytes GCC 12 jams the loop over
/// the block into the loop over the taps and keeps the sums in memory.)
template <typename A>
constexpr std::size_t kRegisterBlock = 64 / sizeof(A);

/// out[i] = toPixel(scale * sum_k weights[k] * base[i + offsets[k]]) for
/// i < length and count >= 1, the terms of every sum added in order from the
/// first (multiply, then add each further product). Blocks of
/// kRegisterBlock locations keep their sums in registers across the taps;
/// the remaining locations go one by one with the same operations, so each
/// location's value does not depend on where a run starts or ends.
template <typename U, typename A, typename S, typename Offset>
void weightedSumsRun(U* out, const S* base, std::size_t length, const Offset* offsets,
                     const A* weights, std::size_t count, A scale) {
  constexpr std::size_t block = kRegisterBlock<A>;
  std::size_t i = 0;
  for (; i + block <= length; i += block) {
    A sums[block];
    const S* location = base + i;
    const S* first = location + offsets[0];
    for (std::size_t j = 0; j < block; ++j) {
      sums[j] = weights[0] * static_cast<A>(first[j]);
    }
    for (std::size_t k = 1; k < count; ++k) {
      const S* at = location + offsets[k];
      const A weight = weights[k];
      for (std::size_t j = 0; j < block; ++j) {
        sums[j] = sums[j] + weight * static_cast<A>(at[j]);
      }
    }
    for (std::size_t j = 0; j < block; ++j) {
      out[i + j] = toPixel<U>(sums[j] * scale);
    }
  }
  for (; i < length; ++i) {
    const S* tap = base + i;
    A sum = weights[0] * static_cast<A>(tap[offsets[0]]);
    for (std::size_t k = 1; k < count; ++k) {
      sum = sum + weights[k] * static_cast<A>(tap[offsets[k]]);
    }
    out[i] = toPixel<U>(sum * scale);
  }
}

/// sums[i] = in[i] converted to A.
template <typename A, typename S>
void convertRun(A* __restrict sums, const S* __restrict in, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    sums[i] = static_cast<A>(in[i]);
  }
}

/// The factor that turns a sum into a weighted mean: 1 / weightSum in A, 0
/// when weightSum is 0 (then every sum is 0 or the caller writes 0).
template <typename A>
A reciprocalOrZero(double weightSum) {
  return weightSum == 0 ? A(0) : static_cast<A>(1.0 / weightSum);
}

}  // namespace detail
}  // namespace zorvane
