// The fuzz target's binary morphology beyond one pass: dilation and erosion
// repeated within a region, hole filling and hit-or-miss, equal to their
// naive definitions (a full pass over every element per pass).
//
// From the case: iterations 1 + rankForm % 4, or until stable (rankForm % 5
// == 4) when the mask holds its center (otherwise the passes may cycle); a
// region for an odd rankForm / 5, element x in it unless bit 4 of its pixel
// byte is set; hit-or-miss hits the mask and misses its reflection.
#include <cstdint>
#include <optional>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_binary.hpp"
#include "ops_instances_morphology.hpp"
#include "zorvane/binary.hpp"

namespace ops_fuzz {
namespace {

struct PassForm {
  std::int64_t iterations = 1;
  std::vector<std::uint8_t> region;  // empty: none
  zorvane::Border border;
};

bool maskHoldsCenter(const Input& input) {
  const model::Placement p = placement(input, false);
  for (const auto& offsets : p.neighbors) {
    bool origin = true;
    for (const std::int64_t o : offsets) origin = origin && o == 0;
    if (origin) return true;
  }
  return false;
}

template <typename T>
PassForm passFormOf(const Input& input) {
  PassForm form;
  form.iterations = 1 + input.rankForm % 4;
  if (input.rankForm % 5 == 4 && !maskIsFaulty(input) && maskHoldsCenter(input)) {
    form.iterations = 0;
  }
  if ((input.rankForm / 5) % 2 == 1) {
    for (const std::uint8_t b : input.pixelBytes) form.region.push_back((b & 0x10) == 0 ? 1 : 0);
  }
  form.border = zorvane::Border{input.borderMode, borderValueOf<T>(input)};
  return form;
}

// One pass: 1 where some (dilation, reflected reads) or every (erosion) read
// is set; outside, the border value (constant) or nothing (other modes
// read the image).
std::vector<std::uint8_t> onePass(const std::vector<std::uint8_t>& state, const Input& input,
                                  bool dilate, const zorvane::Border& border) {
  const model::Placement p = placement(input, dilate);
  std::vector<std::uint8_t> out(state.size());
  for (std::uint64_t x = 0; x < state.size(); ++x) {
    bool any = false;
    bool all = true;
    for (const std::int64_t index : readsUnder(p, x, border.mode)) {
      if (index < 0 && border.mode != zorvane::BorderMode::constant) continue;
      const bool value =
          index < 0 ? border.value != 0 : state[static_cast<std::size_t>(index)] != 0;
      any = any || value;
      all = all && value;
    }
    out[x] = (dilate ? any : all) ? 1 : 0;
  }
  return out;
}

template <typename T>
std::vector<std::uint8_t> setBytes(const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size());
  for (std::size_t x = 0; x < values.size(); ++x) bytes[x] = values[x] != T(0) ? 1 : 0;
  return bytes;
}

std::vector<std::uint8_t> naivePasses(const std::vector<std::uint8_t>& first, const Input& input,
                                      bool dilate, const PassForm& form) {
  std::vector<std::uint8_t> state = first;
  for (std::int64_t k = 0; form.iterations < 1 || k < form.iterations; ++k) {
    std::vector<std::uint8_t> next = onePass(state, input, dilate, form.border);
    for (std::size_t x = 0; x < next.size() && !form.region.empty(); ++x) {
      if (form.region[x] == 0) next[x] = first[x];
    }
    if (next == state) break;
    state = next;
  }
  return state;
}

template <typename T>
bool sameAsBytes(const std::vector<T>& result, const std::vector<std::uint8_t>& expected) {
  return setBytes(result) == expected && result.size() == expected.size();
}

// Background linked to the outside by the dilation's steps: the passes of
// the mask (with offset 0, which adds no step) from nothing, the outside set.
std::vector<std::uint8_t> naiveFilled(const std::vector<std::uint8_t>& set, const Input& input) {
  const model::Placement p = placement(input, true);
  std::vector<std::uint8_t> reached(set.size(), 0);
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<std::uint8_t> next = reached;
    for (std::uint64_t x = 0; x < set.size(); ++x) {
      if (set[x] != 0 || reached[x] != 0) continue;
      for (const std::int64_t index : readsUnder(p, x, zorvane::BorderMode::constant)) {
        if (index < 0 || reached[static_cast<std::size_t>(index)] != 0) {
          next[x] = 1;
          grew = true;
          break;
        }
      }
    }
    reached = next;
  }
  std::vector<std::uint8_t> filled(set.size());
  for (std::size_t x = 0; x < set.size(); ++x) filled[x] = reached[x] != 0 ? 0 : 1;
  return filled;
}

// Every read of the mask set (outside: not set) and no in-bounds read of its
// reflection.
std::vector<std::uint8_t> naiveHitOrMiss(const std::vector<std::uint8_t>& set, const Input& input) {
  const std::vector<std::uint8_t> hits = onePass(set, input, false, zorvane::constantBorder(0));
  const std::vector<std::uint8_t> touched = onePass(set, input, true, zorvane::Border{});
  std::vector<std::uint8_t> out(set.size());
  for (std::size_t x = 0; x < set.size(); ++x) out[x] = hits[x] & (touched[x] ^ 1);
  return out;
}

// A binary operation into an output, as check() calls it; the returned form
// makes its own output.
template <typename T, typename Run>
auto intoOutput(Run run) {
  return [run](auto&&... arguments) {
    auto all = std::forward_as_tuple(arguments...);
    if constexpr (sizeof...(arguments) == 4) {
      run(std::get<0>(all), std::get<1>(all), std::get<2>(all), std::get<3>(all));
      return;
    } else {
      const ImageView<const T>& in = std::get<0>(all);
      Buffer<T> out(in.elementCount());
      run(in, ImageView<T>(out.values.get(), in.sizes()), std::get<1>(all), std::get<2>(all));
      return out.copy();
    }
  };
}

template <typename T>
void checkPassesAt(const Input& input) {
  const PassForm form = passFormOf<T>(input);
  zorvane::BinaryPasses passes;
  passes.iterations = form.iterations;
  passes.border = form.border;
  if (!form.region.empty()) {
    passes.region = ImageView<const std::uint8_t>(form.region.data(), input.imageSizes);
  }
  const bool simple = form.iterations == 1 && form.region.empty();
  const bool readsImage = zorvane::detail::readsImageOutside(form.border.mode);
  const char* borderFault = !simple && readsImage ? "border" : nullptr;
  for (const bool dilate : {true, false}) {
    const auto run = [&](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
      if (dilate) {
        zorvane::binaryDilation<T>(in, out, mask, passes, threads);
      } else {
        zorvane::binaryErosion<T>(in, out, mask, passes, threads);
      }
    };
    check<T>(
        input, dilate ? "binaryDilation passes" : "binaryErosion passes", intoOutput<T>(run),
        definition<T>(morphologyPixelFromByte<T>, false,
                      [&](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                        return sameAsBytes(result, naivePasses(setBytes(in), c, dilate, form));
                      }),
        borderFault);
  }
  check<T>(
      input, "binaryFillHoles",
      intoOutput<T>([](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
        zorvane::binaryFillHoles<T>(in, out, mask, threads);
      }),
      definition<T>(morphologyPixelFromByte<T>, false,
                    [](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                      return sameAsBytes(result, naiveFilled(setBytes(in), c));
                    }));
  check<T>(
      input, "binaryHitOrMiss",
      intoOutput<T>([](auto in, auto out, const NeighborhoodDescription& mask, unsigned threads) {
        NeighborhoodDescription miss(mask);
        miss.reflect();
        zorvane::binaryHitOrMiss<T>(in, out, mask, miss, threads);
      }),
      definition<T>(morphologyPixelFromByte<T>, false,
                    [](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                      return sameAsBytes(result, naiveHitOrMiss(setBytes(in), c));
                    }));
}

}  // namespace

void checkBinaryPasses(const Input& input) {
  if (input.pixelType % 2 == 0)
    checkPassesAt<bool>(input);
  else
    checkPassesAt<std::uint8_t>(input);
}

}  // namespace ops_fuzz
