// The fuzz target's extrema: regional and strict local maxima and minima
// against their definitions.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ops_fuzz_analysis.hpp"
#include "zorvane/extrema.hpp"

namespace ops_fuzz {
namespace {

// Regional: the plateaus (flat zones under the closure) without NaN that no
// adjacent element beats. Strict: non-NaN elements that beat every non-NaN
// in-bounds neighbor of the mask as given.
template <typename T, typename Beats>
std::vector<std::uint8_t> regionalByDefinition(const std::vector<T>& in,
                                               const NeighborLists& closure, Beats beats) {
  std::uint64_t zones = 0;
  const auto zone = floodFill(in, closure, true, zones);
  std::vector<std::uint8_t> beaten(zones + 1, 0);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    if (isNaN(in[x])) beaten[zone[x]] = 1;
    for (std::uint64_t y : closure[x])
      if (beats(in[y], in[x])) beaten[zone[x]] = 1;
  }
  std::vector<std::uint8_t> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) out[x] = beaten[zone[x]] ? 0 : 1;
  return out;
}

template <typename T, typename Beats>
std::vector<std::uint8_t> strictByDefinition(const std::vector<T>& in,
                                             const NeighborLists& neighbors, Beats beats) {
  std::vector<std::uint8_t> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x)
    out[x] = !isNaN(in[x]) &&
             std::all_of(neighbors[x].begin(), neighbors[x].end(),
                         [&](std::uint64_t y) { return isNaN(in[y]) || beats(in[x], in[y]); });
  return out;
}

template <typename T, typename Into, typename Returning>
void checkExtremum(const Input& input, const char* name, const std::vector<std::uint8_t>& expected,
                   Into into, Returning returning) {
  const auto result = runAnalysis<std::uint8_t>(
      input, name, [&](ImageView<std::uint8_t> out) { return (into(out), std::uint64_t(0)); },
      [&] { return Counted<std::uint8_t>(returning(), 0); });
  if (result && result->first != expected) fail(input, name, "marks differ");
}

// One extremum operation, both forms, by name.
#define ZORVANE_EXTREMUM(function, expected)                                                    \
  checkExtremum<T>(                                                                             \
      input, #function, expected,                                                               \
      [&](ImageView<std::uint8_t> out) { zorvane::function(image, out, mask, input.threads); }, \
      [&] { return zorvane::function(image, mask, input.threads); })

template <typename T>
void checkExtremaAt(const Input& input, const NeighborLists& closure,
                    const NeighborLists& forward) {
  const std::vector<T> pixels = analysisPixelsOf<T>(input);
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
  const bool valid = analysisFaults(input, false).empty();
  const auto greater = [](T a, T b) { return a > b; };
  const auto less = [](T a, T b) { return a < b; };
  const std::vector<std::uint8_t> none;
  ZORVANE_EXTREMUM(regionalMaxima, valid ? regionalByDefinition(pixels, closure, greater) : none);
  ZORVANE_EXTREMUM(regionalMinima, valid ? regionalByDefinition(pixels, closure, less) : none);
  ZORVANE_EXTREMUM(strictLocalMaxima, valid ? strictByDefinition(pixels, forward, greater) : none);
  ZORVANE_EXTREMUM(strictLocalMinima, valid ? strictByDefinition(pixels, forward, less) : none);
}

#undef ZORVANE_EXTREMUM

}  // namespace

void checkExtrema(const Input& input, const NeighborLists& closure, const NeighborLists& forward) {
  visitPixelType(input, [&](auto type) {
    checkExtremaAt<typename decltype(type)::type>(input, closure, forward);
  });
}

}  // namespace ops_fuzz
