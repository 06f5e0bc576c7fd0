// The fuzz target's morphology: grey and binary dilation and erosion, equal
// to their definitions exactly.
#include <cstdint>
#include <limits>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "zorvane/morphology.hpp"

namespace ops_fuzz {
namespace {

// out[x] = combine over the in-bounds members (reflected for dilation)
// that are not NaN, starting from identity; NaN where every in-bounds
// member is NaN.
template <typename T, typename Combine>
std::vector<T> bruteForce(const std::vector<T>& in, const Input& input, bool reflect, T identity,
                          Combine combine) {
  const model::Placement p = placement(input, reflect);
  std::vector<T> out(in.size(), identity);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const std::vector<std::uint64_t> members = model::inBounds(p, x).indices;
    bool anyValue = false;
    for (std::uint64_t i : members) {
      if (isNaN(in[i])) continue;
      out[x] = combine(out[x], in[i]);
      anyValue = true;
    }
    if (!anyValue && !members.empty()) out[x] = in[members.front()];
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
auto exactly(bool reflect, T identity, Combine combine) {
  return definition<T>(morphologyPixelFromByte<T>, false,
                       [=](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                         return sameValues(result, bruteForce(in, c, reflect, identity, combine));
                       });
}

// The grey morphology at one pixel type. A new operation is one more call of
// check(): the library's function and its definition.
template <typename T>
void checkGreyAt(const Input& input) {
  check<T>(input, "greyDilation", ZORVANE_OPERATION(greyDilation),
           exactly(true, lowest<T>(), larger<T>));
  check<T>(input, "greyErosion", ZORVANE_OPERATION(greyErosion),
           exactly(false, highest<T>(), smaller<T>));
}

// Binary: 1 where some (dilation) or every (erosion) in-bounds member is set.
template <typename T>
void checkBinaryAt(const Input& input) {
  const auto set = [](T value) { return static_cast<T>(value != T(0) ? 1 : 0); };
  check<T>(input, "binaryDilation", ZORVANE_OPERATION(binaryDilation),
           exactly(true, T(0), [=](T a, T b) { return larger(a, set(b)); }));
  check<T>(input, "binaryErosion", ZORVANE_OPERATION(binaryErosion),
           exactly(false, T(1), [=](T a, T b) { return smaller(a, set(b)); }));
}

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
