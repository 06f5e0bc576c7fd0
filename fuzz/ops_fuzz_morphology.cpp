// The fuzz target's morphology: grey and binary dilation and erosion under
// the case's border mode, equal to their definitions exactly.
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_morphology.hpp"
#include "zorvane/morphology.hpp"

namespace ops_fuzz {
namespace {

// out[x] = combine over the reads of the members (reflected for dilation)
// under the case's mode (the border value for those outside under
// constant, none under ignore) that are not NaN, starting from identity;
// NaN where every read is NaN.
template <typename T, typename Combine>
std::vector<T> bruteForce(const std::vector<T>& in, const Input& input, bool reflect, T identity,
                          T borderValue, Combine combine) {
  const model::Placement p = placement(input, reflect);
  std::vector<T> out(in.size(), identity);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    std::vector<T> reads;
    for (const std::int64_t index : readsUnder(p, x, input.borderMode)) {
      if (index >= 0) {
        reads.push_back(in[static_cast<std::size_t>(index)]);
      } else if (input.borderMode == zorvane::BorderMode::constant) {
        reads.push_back(borderValue);
      }
    }
    bool anyValue = false;
    for (const T read : reads) {
      if (isNaN(read)) continue;
      out[x] = combine(out[x], read);
      anyValue = true;
    }
    if (!anyValue && !reads.empty()) out[x] = reads.front();
  }
  return out;
}

template <typename T>
T lowest() {
  using Limits = std::numeric_limits<T>;
  return Limits::has_infinity ? -Limits::infinity() : Limits::lowest();
}

template <typename T>
T highest() {
  using Limits = std::numeric_limits<T>;
  return Limits::has_infinity ? Limits::infinity() : Limits::max();
}

template <typename T>
T larger(T a, T b) {
  return a < b ? b : a;
}

template <typename T>
T smaller(T a, T b) {
  return b < a ? b : a;
}

// The morphology's results equal their definition exactly, NaN where it
// gives NaN.
template <typename T, typename Combine>
auto exactly(bool reflect, T identity, T borderValue, Combine combine) {
  return definition<T>(morphologyPixelFromByte<T>, false,
                       [=](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                         return sameValues(
                             result, bruteForce(in, c, reflect, identity, borderValue, combine));
                       });
}

// An operation by name under the case's border, both forms, for check():
// the border goes in before the thread count.
#define ZORVANE_OPERATION_UNDER(function, border)                                             \
  [&](auto&&... arguments) {                                                                  \
    auto all = std::forward_as_tuple(arguments...);                                           \
    if constexpr (sizeof...(arguments) == 4) {                                                \
      return zorvane::function(std::get<0>(all), std::get<1>(all), std::get<2>(all), border,  \
                               std::get<3>(all));                                             \
    } else {                                                                                  \
      return zorvane::function(std::get<0>(all), std::get<1>(all), border, std::get<2>(all)); \
    }                                                                                         \
  }

// The grey morphology at one pixel type. A new operation is one more call of
// check(): the library's function and its definition.
template <typename T>
void checkGreyAt(const Input& input) {
  const zorvane::Border border{input.borderMode, borderValueOf<T>(input)};
  const T value = comparedBorderValue<T>(border.value);
  check<T>(input, "greyDilation", ZORVANE_OPERATION_UNDER(greyDilation, border),
           exactly(true, lowest<T>(), value, larger<T>));
  check<T>(input, "greyErosion", ZORVANE_OPERATION_UNDER(greyErosion, border),
           exactly(false, highest<T>(), value, smaller<T>));
}

// Binary: 1 where some (dilation) or every (erosion) member's read is set, a
// nonzero border value set.
template <typename T>
void checkBinaryAt(const Input& input) {
  const auto set = [](T value) { return static_cast<T>(value != T(0) ? 1 : 0); };
  const zorvane::Border border{input.borderMode, borderValueOf<T>(input)};
  const T value = static_cast<T>(border.value != 0 ? 1 : 0);
  check<T>(input, "binaryDilation", ZORVANE_OPERATION_UNDER(binaryDilation, border),
           exactly(true, T(0), value, [=](T a, T b) { return larger(a, set(b)); }));
  check<T>(input, "binaryErosion", ZORVANE_OPERATION_UNDER(binaryErosion, border),
           exactly(false, T(1), value, [=](T a, T b) { return smaller(a, set(b)); }));
}

#undef ZORVANE_OPERATION_UNDER

}  // namespace

void checkGreyMorphology(const Input& input) {
  visitPixelType(input, [&](auto type) { checkGreyAt<typename decltype(type)::type>(input); });
}

void checkBinaryMorphology(const Input& input) {
  if (input.pixelType % 2 == 0)
    checkBinaryAt<bool>(input);
  else
    checkBinaryAt<std::uint8_t>(input);
}

}  // namespace ops_fuzz
