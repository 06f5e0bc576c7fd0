/// \file
/// The arithmetic shared by the linear filters: the type sums are kept in,
/// the conversion of a sum to the output's type, and the loops over runs of
/// consecutive elements that the vectoriser turns into packed code.
#pragma once

#include <cstddef>      // std::size_t
#include <cstdint>      // std::int32_t, std::int64_t, std::uint32_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_floating_point_v, std::is_integral_v, std::make_unsigned_t

namespace zorvane {

/// How a sum becomes an integer output. nearest: rounded to the nearest
/// integer, halves away from zero, saturated to the type's range, NaN as 0.
/// truncate: the C conversion scipy.ndimage makes, as x86 executes it:
/// truncated towards zero; types of up to 32 bits but uint32 go through a
/// 32-bit signed conversion and keep its low bits (values beyond that range
/// and NaN give INT32_MIN there, so 0 in 8 and 16 bits); uint32 goes through
/// a 64-bit conversion likewise (0 beyond); int64 gives INT64_MIN beyond
/// its range and for NaN; uint64 converts values below 2^63 (and NaN) as
/// int64 does, wrapped, and from 2^63 on subtracts 2^63 first and adds it
/// back (0 from 2^64 on and for +inf). Floating-point outputs take the usual
/// conversion either way.
enum class Rounding { nearest, truncate };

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

/// The 64-bit signed conversion of x86 (cvttsd2si): the truncation when it
/// fits, else INT64_MIN (NaN included).
template <typename A>
std::int64_t truncateToInt64(A value) {
  constexpr A limit = A(9223372036854775808.0);  // 2^63
  if (value >= -limit && value < limit) {
    return static_cast<std::int64_t>(value);
  }
  return std::numeric_limits<std::int64_t>::min();
}

/// The 32-bit signed conversion of x86: the truncation when it fits, else
/// INT32_MIN (NaN included).
template <typename A>
std::int32_t truncateToInt32(A value) {
  if (value > A(-2147483649.0) && value < A(2147483648.0)) {
    return static_cast<std::int32_t>(value);
  }
  return std::numeric_limits<std::int32_t>::min();
}

/// value converted to the integer type U as Rounding::truncate says.
template <typename U, typename A>
U truncatePixel(A value) {
  using Unsigned = std::make_unsigned_t<U>;
  if constexpr (std::is_unsigned_v<U> && sizeof(U) == sizeof(std::uint64_t)) {
    constexpr A half = A(9223372036854775808.0);  // 2^63
    if (!(value >= half)) {
      return static_cast<U>(truncateToInt64(value));
    }
    return static_cast<U>(static_cast<std::uint64_t>(truncateToInt64(value - half)) ^
                          (std::uint64_t{1} << 63));
  } else if constexpr (sizeof(U) == sizeof(std::int64_t) ||
                       (std::is_unsigned_v<U> && sizeof(U) == sizeof(std::uint32_t))) {
    // Wrapping through the unsigned type keeps the low bits without overflow.
    return static_cast<U>(static_cast<Unsigned>(truncateToInt64(value)));
  } else {
    return static_cast<U>(static_cast<Unsigned>(truncateToInt32(value)));
  }
}

/// A sum converted to the output type U as rounding R says.
template <typename U, Rounding R, typename A>
U convertSum(A value) {
  if constexpr (R == Rounding::truncate && std::is_integral_v<U>) {
    return truncatePixel<U>(value);
  } else {
    return toPixel<U>(value);
  }
}

/// value as it reads back after being stored in U (the intermediate results
/// of a sequence of passes kept in the output type).
template <typename U, Rounding R, typename A>
void roundTripRun(A* values, std::size_t length) {
  if constexpr (!std::is_same_v<U, A>) {
    for (std::size_t i = 0; i < length; ++i) {
      values[i] = static_cast<A>(convertSum<U, R>(values[i]));
    }
  }
}

/// Locations summed together in registers: 64 bytes of sums, four SSE
/// registers, so every tap costs a load, a multiply and an add per register
/// and the sums are stored once. (With 128 bytes GCC 12 jams the loop over
/// the block into the loop over the taps and keeps the sums in memory.)
template <typename A>
constexpr std::size_t kRegisterBlock = 64 / sizeof(A);

/// out[i] = convert(scale * (bias + sum_k weights[k] * base[i + offsets[k]]))
/// for i < length and count >= 1, converted as R says, the terms of every
/// sum added in order from the first (multiply, then add each further
/// product), the bias (the constant border's share) last; without Biased
/// there is no bias term at all (so -0 stays -0). Blocks of kRegisterBlock
/// locations keep their sums in registers across the taps; the remaining
/// locations go one by one with the same operations, so each location's
/// value does not depend on where a run starts or ends.
template <Rounding R, bool Biased, typename U, typename A, typename S, typename Offset>
void sumsRun(U* out, const S* base, std::size_t length, const Offset* offsets, const A* weights,
             std::size_t count, A bias, A scale) {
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
    if constexpr (Biased) {
      for (std::size_t j = 0; j < block; ++j) {
        sums[j] = sums[j] + bias;
      }
    }
    for (std::size_t j = 0; j < block; ++j) {
      out[i + j] = convertSum<U, R>(sums[j] * scale);
    }
  }
  for (; i < length; ++i) {
    const S* tap = base + i;
    A sum = weights[0] * static_cast<A>(tap[offsets[0]]);
    for (std::size_t k = 1; k < count; ++k) {
      sum = sum + weights[k] * static_cast<A>(tap[offsets[k]]);
    }
    if constexpr (Biased) {
      sum = sum + bias;
    }
    out[i] = convertSum<U, R>(sum * scale);
  }
}

/// sumsRun without a bias, rounding to the nearest by default.
template <Rounding R = Rounding::nearest, typename U, typename A, typename S, typename Offset>
void weightedSumsRun(U* out, const S* base, std::size_t length, const Offset* offsets,
                     const A* weights, std::size_t count, A scale) {
  sumsRun<R, false>(out, base, length, offsets, weights, count, A(0), scale);
}

/// sumsRun with a bias, including count 0: then every location takes the
/// bias alone.
template <Rounding R, typename U, typename A, typename S, typename Offset>
void biasedSumsRun(U* out, const S* base, std::size_t length, const Offset* offsets,
                   const A* weights, std::size_t count, A bias, A scale) {
  if (count == 0) {
    const U value = convertSum<U, R>(bias * scale);
    for (std::size_t i = 0; i < length; ++i) {
      out[i] = value;
    }
    return;
  }
  sumsRun<R, true>(out, base, length, offsets, weights, count, bias, scale);
}

/// How the weights of a 1-D pass mirror about their middle: 1 when
/// weights[n - 1 - k] = weights[k] for all k, -1 when it is -weights[k],
/// 0 otherwise or for fewer than 3 (or an even count of) weights.
template <typename A>
int mirroringOf(const A* weights, std::size_t count) {
  if (count < 3 || count % 2 == 0) {
    return 0;
  }
  bool symmetric = true;
  bool antisymmetric = true;
  for (std::size_t k = 0; k < count / 2; ++k) {
    symmetric = symmetric && weights[count - 1 - k] == weights[k];
    antisymmetric = antisymmetric && weights[count - 1 - k] == -weights[k];
  }
  return symmetric ? 1 : (antisymmetric ? -1 : 0);
}

// The sums of the 1-D passes, formed in scipy.ndimage.correlate1d's order
// of operations, so that they are its sums to the bit wherever both sum in
// the same type (its float64): a truncated integer output then takes
// scipy's value even where the exact sum is a whole number that the
// rounded one misses (a constant 37 smoothed to 36.99999999999999, cut to
// 36, unless the order is scipy's). Mirrored weights (mirroringOf): the
// middle term x * w first, then from the outermost pair in, (low + high) *
// w (low - high for antisymmetric weights), w the low tap's weight; other
// weights: the last term first, then the others from the first. A tap
// outside the line reads the border value in its place, as in scipy's
// extended line buffer.

/// Where the taps of a run of positions read: tap k of position i reads
/// base[i + offsets[k]], or the border value where WithValue and
/// fromValue[k] is set.
template <bool WithValue, typename A, typename S, typename Offset>
struct LineTaps {
  static constexpr bool withValue = WithValue;
  const S* base;
  const Offset* offsets;
  const unsigned char* fromValue;
  A value;

  bool readsValue(std::size_t k) const {
    if constexpr (WithValue) {
      return fromValue[k] != 0;
    } else {
      return false;
    }
  }
  /// Tap k's element for position i; only for a tap that reads elements.
  const S* at(std::size_t k, std::size_t i) const { return base + i + offsets[k]; }
};

/// low + high, or low - high with Negate, in A.
template <bool Negate, typename A, typename L, typename H>
A pairOf(L low, H high) {
  return Negate ? static_cast<A>(low) - static_cast<A>(high)
                : static_cast<A>(low) + static_cast<A>(high);
}

/// sums[j] = value * weight (start) or sums[j] + value * weight for the
/// Width positions of a tap that reads the value.
template <std::size_t Width, typename A>
void addValueTerm(A* sums, A value, A weight, bool start) {
  const A term = value * weight;
  for (std::size_t j = 0; j < Width; ++j) {
    sums[j] = start ? term : sums[j] + term;
  }
}

/// sums[j] += (low_j +- high_j) * weight where tap low or high (or both)
/// reads the value.
template <std::size_t Width, bool Negate, typename Taps, typename A>
void addPairWithValue(A* sums, const Taps& taps, std::size_t low, std::size_t high, std::size_t i,
                      A weight) {
  const A value = taps.value;
  if (!taps.readsValue(low)) {
    const auto* x = taps.at(low, i);
    for (std::size_t j = 0; j < Width; ++j) {
      sums[j] = sums[j] + pairOf<Negate, A>(x[j], value) * weight;
    }
  } else if (!taps.readsValue(high)) {
    const auto* y = taps.at(high, i);
    for (std::size_t j = 0; j < Width; ++j) {
      sums[j] = sums[j] + pairOf<Negate, A>(value, y[j]) * weight;
    }
  } else {
    addValueTerm<Width>(sums, pairOf<Negate, A>(value, value), weight, false);
  }
}

/// out[i + j] = convert(scale * sum i + j) for the Width positions i ..
/// i + Width - 1, each sum in scipy's order (see above) for weights of
/// that mirroring. The loops over the positions are written here, not in
/// helpers, and the sums are the function's own, so that they stay in
/// registers across the taps whatever the compiler inlines; the taps that
/// read the value (compiled only for runs that have such taps) go apart.
template <std::size_t Width, int Mirroring, Rounding R, typename U, typename Taps, typename A>
void lineSumsBlock(U* out, const Taps& taps, const A* weights, std::size_t count, std::size_t i,
                   A scale) {
  A sums[Width];
  const std::size_t middle = count / 2;
  const std::size_t head = Mirroring == 0 ? count - 1 : middle;  // the first term's tap
  if (Taps::withValue && taps.readsValue(head)) {
    addValueTerm<Width>(sums, taps.value, weights[head], true);
  } else {
    const auto* x = taps.at(head, i);
    const A weight = weights[head];
    for (std::size_t j = 0; j < Width; ++j) {
      sums[j] = static_cast<A>(x[j]) * weight;
    }
  }
  if constexpr (Mirroring == 0) {
    for (std::size_t k = 0; k + 1 < count; ++k) {
      if (Taps::withValue && taps.readsValue(k)) {
        addValueTerm<Width>(sums, taps.value, weights[k], false);
        continue;
      }
      const auto* x = taps.at(k, i);
      const A weight = weights[k];
      for (std::size_t j = 0; j < Width; ++j) {
        sums[j] = sums[j] + static_cast<A>(x[j]) * weight;
      }
    }
  } else {
    constexpr bool negate = Mirroring < 0;
    for (std::size_t k = 0; k < middle; ++k) {
      const std::size_t high = count - 1 - k;
      if (Taps::withValue && (taps.readsValue(k) || taps.readsValue(high))) {
        addPairWithValue<Width, negate>(sums, taps, k, high, i, weights[k]);
        continue;
      }
      const auto* x = taps.at(k, i);
      const auto* y = taps.at(high, i);
      const A weight = weights[k];
      for (std::size_t j = 0; j < Width; ++j) {
        sums[j] = sums[j] + pairOf<negate, A>(x[j], y[j]) * weight;
      }
    }
  }
  for (std::size_t j = 0; j < Width; ++j) {
    out[i + j] = convertSum<U, R>(sums[j] * scale);
  }
}

/// out[i] = convert(scale * sum i) for i < length. Blocks of kRegisterBlock
/// positions keep their sums in registers across the taps; the remaining
/// positions go one by one with the same operations, so each position's
/// value does not depend on where a run starts or ends.
template <Rounding R, int Mirroring, typename U, typename Taps, typename A>
void lineSumsRunOf(U* out, std::size_t length, const Taps& taps, const A* weights,
                   std::size_t count, A scale) {
  constexpr std::size_t block = kRegisterBlock<A>;
  std::size_t i = 0;
  for (; i + block <= length; i += block) {
    lineSumsBlock<block, Mirroring, R>(out, taps, weights, count, i, scale);
  }
  for (; i < length; ++i) {
    lineSumsBlock<1, Mirroring, R>(out, taps, weights, count, i, scale);
  }
}

template <Rounding R, typename U, typename Taps, typename A>
void lineSumsRunMirrored(U* out, std::size_t length, const Taps& taps, const A* weights,
                         std::size_t count, int mirroring, A scale) {
  if (mirroring > 0) {
    lineSumsRunOf<R, 1>(out, length, taps, weights, count, scale);
  } else if (mirroring < 0) {
    lineSumsRunOf<R, -1>(out, length, taps, weights, count, scale);
  } else {
    lineSumsRunOf<R, 0>(out, length, taps, weights, count, scale);
  }
}

/// out[i] = convert(scale * sum_k weights[k] * base[i + offsets[k]]) for i <
/// length and count >= 1, converted as R says, summed in scipy's order (see
/// above) for weights of the given mirroring (mirroringOf).
template <Rounding R, typename U, typename A, typename S, typename Offset>
void lineSumsRun(U* out, const S* base, std::size_t length, const Offset* offsets, const A* weights,
                 std::size_t count, int mirroring, A scale) {
  const LineTaps<false, A, S, Offset> taps{base, offsets, nullptr, A(0)};
  lineSumsRunMirrored<R>(out, length, taps, weights, count, mirroring, scale);
}

/// lineSumsRun where tap k reads `value` instead of an element wherever
/// fromValue[k] is set (the border positions under BorderMode::constant).
template <Rounding R, typename U, typename A, typename S, typename Offset>
void lineSumsRun(U* out, const S* base, std::size_t length, const Offset* offsets,
                 const unsigned char* fromValue, A value, const A* weights, std::size_t count,
                 int mirroring, A scale) {
  const LineTaps<true, A, S, Offset> taps{base, offsets, fromValue, value};
  lineSumsRunMirrored<R>(out, length, taps, weights, count, mirroring, scale);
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
