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
    // Below low the value rounds to less than lowest(), at or above high to
    // more than max(). A(max()) rounds up to a power of 2 where A cannot hold
    // it; then high is that power, and every smaller A value fits in U.
    constexpr A low = static_cast<A>(std::numeric_limits<U>::lowest()) - A(0.5);
    constexpr A high = static_cast<A>(std::numeric_limits<U>::max()) + A(0.5);
    if (!(value > low)) {
      return value != value ? U{0} : std::numeric_limits<U>::lowest();
    }
    if (value >= high) {
      return std::numeric_limits<U>::max();
    }
    // Truncation fits U here; the fraction value - whole is exact.
    const auto whole = static_cast<U>(value);
    const A fraction = value - static_cast<A>(whole);
    if (fraction >= A(0.5)) {
      return static_cast<U>(whole + 1);
    }
    if (fraction <= A(-0.5)) {
      return static_cast<U>(whole - 1);
    }
    return whole;
  }
}

// The run loops. Each is a function of its own whose pointers are
// __restrict, so that the compiler knows the sums apart from the shifted
// input run and vectorises without run-time overlap checks.

/// sums[i] = weight * in[i]: the first term of a weighted sum.
template <typename A, typename S>
void multiplyRun(A* __restrict sums, const S* __restrict in, std::size_t length, A weight) {
  for (std::size_t i = 0; i < length; ++i) {
    sums[i] = weight * static_cast<A>(in[i]);
  }
}

/// sums[i] += weight * in[i]: every further term.
template <typename A, typename S>
void addMultipleRun(A* __restrict sums, const S* __restrict in, std::size_t length, A weight) {
  for (std::size_t i = 0; i < length; ++i) {
    sums[i] = sums[i] + weight * static_cast<A>(in[i]);
  }
}

/// out[i] = toPixel(sums[i] * scale).
template <typename U, typename A>
void storeRun(U* __restrict out, const A* __restrict sums, std::size_t length, A scale) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = toPixel<U>(sums[i] * scale);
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
