// The fuzz target's peak candidates: every path (the whole mask's
// dilation, the near members' survivors, the scan, and the one
// peakCandidates picks) against the definition, the members outside
// reading the outside value, for outside values 0, the lowest and NaN.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "model.hpp"
#include "ops_fuzz_analysis.hpp"
#include "zorvane/peaks.hpp"

namespace ops_fuzz {
namespace {

// Non-NaN elements that equal the largest non-NaN read of the members (the
// outside value for those outside), or that no member reads a number for.
template <typename T>
std::vector<std::uint64_t> candidatesByDefinition(const std::vector<T>& in, const Input& input,
                                                  T outside) {
  std::vector<std::uint64_t> found;
  if (maskIsFaulty(input)) {  // without members: every number
    for (std::uint64_t x = 0; x < in.size(); ++x)
      if (!isNaN(in[x])) found.push_back(x);
    return found;
  }
  const model::Placement p = placement(input, false);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    if (isNaN(in[x])) continue;
    bool seen = false;
    T high = in[x];
    for (const std::int64_t at : readsUnder(p, x, zorvane::BorderMode::constant)) {
      const T read = at < 0 ? outside : in[static_cast<std::size_t>(at)];
      if (isNaN(read)) continue;
      high = seen ? std::max(high, read) : read;
      seen = true;
    }
    if (!seen || high == in[x]) found.push_back(x);
  }
  return found;
}

std::vector<std::string> peakFaults(const Input& input) {
  std::vector<std::string> faults;
  if (input.maskSizes.size() > input.imageSizes.size()) faults.emplace_back("mask");
  if (input.threads == 0) faults.emplace_back("threads");
  return faults;
}

template <typename T>
void checkPeaksAt(const Input& input) {
  using zorvane::detail::peaks::CandidatePath;
  const std::vector<T> pixels = analysisPixelsOf<T>(input);
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
  const std::vector<std::string> faults = peakFaults(input);
  std::vector<T> outsides = {T(0), std::numeric_limits<T>::lowest()};
  if constexpr (std::is_floating_point_v<T>) {
    outsides.push_back(std::numeric_limits<T>::quiet_NaN());
  }
  for (const T outside : outsides) {
    try {
      const auto found = zorvane::peakCandidates(image, mask, outside, input.threads);
      if (!faults.empty()) fail(input, "peakCandidates", "accepted a fault of " + faults.front());
      const auto expected = candidatesByDefinition(pixels, input, outside);
      if (found != expected) fail(input, "peakCandidates", "candidates differ");
      const bool dilates =
          zorvane::detail::peaks::candidatePathFor(mask, outside) == CandidatePath::dilation;
      for (const CandidatePath path :
           {CandidatePath::scan, CandidatePath::dilation, CandidatePath::nearFirst}) {
        if (path != CandidatePath::scan && !dilates) continue;
        if (zorvane::detail::peaks::candidatesAlong(path, image, mask, outside, input.threads) !=
            expected)
          fail(input, "peakCandidates",
               "a path's candidates differ: " + std::to_string(static_cast<int>(path)));
      }
    } catch (const std::invalid_argument& error) {
      if (faults.empty())
        fail(input, "peakCandidates", std::string("refused valid arguments: ") + error.what());
      if (!namesOneOf(error.what(), faults))
        fail(input, "peakCandidates",
             std::string("the message names none of the faults: ") + error.what());
    }
  }
}

}  // namespace

void checkPeaks(const Input& input) {
  visitPixelType(input, [&](auto type) { checkPeaksAt<typename decltype(type)::type>(input); });
}

}  // namespace ops_fuzz
