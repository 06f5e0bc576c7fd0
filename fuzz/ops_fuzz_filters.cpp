// The fuzz target's linear filters, correlate and meanFilter, within the
// rounding of their sums, over the in-bounds neighbors and under the border
// mode of the input.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_filters.hpp"
#include "zorvane/filters.hpp"

namespace ops_fuzz {
namespace {

// For the filters: integers over their whole range, so that sums saturate,
// floating values finite and moderate, so that no sum overflows to an
// infinity or NaN that the order of the additions decides.
template <typename T>
T filterPixelFromByte(std::uint8_t b) {
  if constexpr (std::is_floating_point_v<T>) return (T(b) - T(128)) * T(0.75);
  return pixelFromByte<T>(b);
}

// A weighted sum by its definition, in long double: its value and a bound on
// the rounding error of the library's sums (in float for float pixels, in
// double otherwise, with the terms in any order). The decoded pixels and
// weights make every term a multiple of 1/8, so sums of small terms are
// exact in any order, and so is a division by a power of 2: the bound is
// then 0, and halves must round away from zero.
struct Reference {
  long double value = 0;
  long double error = 0;
};

// Where position p of a line of n elements reads under a border mode (the
// order of zorvane::BorderMode): the line unfolded one end at a time, or -1
// for the border value (constant) or nothing (ignore).
std::int64_t unfolded(std::int64_t p, std::int64_t n, std::uint8_t mode) {
  enum { ignore, constant, nearest, reflect, mirror, wrap };
  while (p < 0 || p >= n) {
    switch (mode) {
      case ignore:
      case constant:
        return -1;
      case nearest:
        return p < 0 ? 0 : n - 1;
      case reflect:
        p = p < 0 ? -p - 1 : 2 * n - 1 - p;
        break;
      case mirror:
        if (n == 1) return 0;
        p = p < 0 ? -p : 2 * n - 2 - p;
        break;
      default:
        p = p < 0 ? p + n : p - n;
    }
  }
  return p;
}

// The members of location x with the pixel each reads: the in-bounds ones
// for ignore, else every member, those the mode leaves outside reading the
// border value.
template <typename T>
std::vector<std::pair<std::uint64_t, long double>> termsAt(const model::Placement& p,
                                                           const std::vector<T>& in,
                                                           const Input& input, std::uint64_t x) {
  std::vector<std::pair<std::uint64_t, long double>> terms;
  if (input.borderMode == zorvane::BorderMode::ignore) {
    const model::Listing listing = model::inBounds(p, x);
    for (std::size_t k = 0; k < listing.indices.size(); ++k)
      terms.emplace_back(listing.numbers[k], in[listing.indices[k]]);
    return terms;
  }
  const std::size_t dims = p.size.size();
  for (std::uint64_t j = 0; j < p.neighbors.size(); ++j) {
    std::int64_t index = 0;
    for (std::size_t d = 0; d < dims && index >= 0; ++d) {
      const auto s = static_cast<std::int64_t>(x / static_cast<std::uint64_t>(p.stride[d]) %
                                               static_cast<std::uint64_t>(p.size[d]));
      const std::int64_t source =
          unfolded(s + p.neighbors[j][d], p.size[d], static_cast<std::uint8_t>(input.borderMode));
      index = source < 0 ? -1 : index + source * p.stride[d];
    }
    terms.emplace_back(j, index < 0
                              ? static_cast<long double>(filterBorderValue(input))
                              : static_cast<long double>(in[static_cast<std::size_t>(index)]));
  }
  return terms;
}

template <typename T>
std::vector<Reference> weightedSums(const std::vector<T>& in, const Input& input,
                                    const std::vector<double>& weights, bool normalize) {
  using A = std::conditional_t<std::is_same_v<T, float>, float, double>;
  const long double epsilon = std::numeric_limits<A>::epsilon();
  const long double exactLimit = std::ldexp(1.0L, std::numeric_limits<A>::digits - 3);
  const model::Placement p = placement(input, false);
  std::vector<Reference> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const auto terms = termsAt(p, in, input, x);
    long double sum = 0;
    long double magnitude = 0;
    double weightSum = 0;  // as the library adds them, in double and in order
    for (const auto& [member, pixel] : terms) {
      const double w = weights[static_cast<std::size_t>(member)];
      const long double term = static_cast<long double>(w) * pixel;
      sum += term;
      magnitude += std::fabs(term);
      weightSum += w;
    }
    if (normalize && weightSum == 0) continue;  // 0, exactly
    const long double scale = normalize ? 1 / std::fabs(static_cast<long double>(weightSum)) : 1;
    const auto count = static_cast<long double>(terms.size());
    out[x].value = normalize ? sum / weightSum : sum;
    int exponent = 0;
    const bool exactScale = !normalize || std::frexp(weightSum, &exponent) == 0.5 ||
                            std::frexp(weightSum, &exponent) == -0.5;
    // Equal-weight boxes under a mode run as passes: a mean of means, whose
    // scales need not be powers of 2 even where the whole one is.
    const bool passes = input.borderMode != zorvane::BorderMode::ignore && normalize;
    if (magnitude >= exactLimit || !exactScale || passes)
      out[x].error = 4 * (count + 2) * epsilon * (magnitude * scale + std::fabs(out[x].value));
  }
  return out;
}

// Floating outputs within the error bound; integer outputs the value rounded
// to the nearest, halves away from zero, saturated, or, where the value lies
// within the error bound of a half, the other neighbor of that half.
template <typename T>
bool withinRounding(T result, const Reference& reference) {
  const long double got = result;
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(got - reference.value) <= reference.error;
  } else {
    const long double clamped = std::min<long double>(
        std::max<long double>(reference.value, std::numeric_limits<T>::lowest()),
        std::numeric_limits<T>::max());
    if (got == std::round(clamped)) return true;
    const long double distance = std::fabs(got - clamped);
    // Sums beyond 2^53 have lost digits: any value within the bound.
    if (reference.error >= 0.25L) return distance <= 0.5L + reference.error;
    const long double fraction = std::fabs(clamped - std::trunc(clamped));
    return reference.error > 0 && std::fabs(fraction - 0.5L) <= reference.error &&
           distance <= 0.5L + reference.error;
  }
}

template <typename T>
auto withinRounding(std::vector<double> (*weightsOf)(const Input&),
                    bool (*normalizes)(const Input&), bool takesWeights) {
  return definition<T>(filterPixelFromByte<T>, takesWeights,
                       [=](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                         const auto expected = weightedSums(in, c, weightsOf(c), normalizes(c));
                         for (std::size_t x = 0; x < result.size(); ++x)
                           if (!withinRounding(result[x], expected[x])) return false;
                         return true;
                       });
}

std::vector<double> inputWeights(const Input& input) { return input.weights; }
std::vector<double> unitWeights(const Input& input) {
  return std::vector<double>(input.weights.size() - (input.extraWeight ? 1 : 0), 1.0);
}
bool inputNormalizes(const Input& input) { return input.normalize; }
bool alwaysNormalizes(const Input&) { return true; }

zorvane::Border borderOf(const Input& input) {
  return zorvane::Border{input.borderMode, filterBorderValue(input)};
}

// correlate() with the weights, normalisation and border of the case, which
// it takes between the mask and the thread count.
struct CorrelateOf {
  const Input& input;

  zorvane::Normalize normalize() const {
    return input.normalize ? zorvane::Normalize::yes : zorvane::Normalize::no;
  }
  template <typename In, typename Out>
  void operator()(In in, Out out, const NeighborhoodDescription& mask, unsigned threads) const {
    zorvane::correlate(in, out, mask, input.weights, normalize(), borderOf(input), threads);
  }
  template <typename In>
  auto operator()(In in, const NeighborhoodDescription& mask, unsigned threads) const {
    return zorvane::correlate(in, mask, input.weights, normalize(), borderOf(input), threads);
  }
};

// meanFilter() under the border of the case.
struct MeanOf {
  const Input& input;

  template <typename In, typename Out>
  void operator()(In in, Out out, const NeighborhoodDescription& mask, unsigned threads) const {
    zorvane::meanFilter(in, out, mask, borderOf(input), threads);
  }
  template <typename In>
  auto operator()(In in, const NeighborhoodDescription& mask, unsigned threads) const {
    return zorvane::meanFilter(in, mask, borderOf(input), threads);
  }
};

// The linear filters, output type T.
template <typename T>
void checkFiltersAt(const Input& input) {
  check<T>(input, "correlate", CorrelateOf{input},
           withinRounding<T>(inputWeights, inputNormalizes, true));
  check<T>(input, "meanFilter", MeanOf{input},
           withinRounding<T>(unitWeights, alwaysNormalizes, false));
}

}  // namespace

void checkFilters(const Input& input) {
  visitPixelType(input, [&](auto type) { checkFiltersAt<typename decltype(type)::type>(input); });
}

}  // namespace ops_fuzz
