// The fuzz target's extrema: regional and strict local maxima and minima
// against their definitions, the strict ones under the case's border mode.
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
  // A single beaten element disqualifies its whole zone. For maxima over the row 3 3 5, with
  // adjacent elements linked, element 1 sees the 5, so element 0 is unmarked as well; over 1 3 3 2
  // the result is 0 1 1 0.
  std::uint64_t zones = 0;
  const auto zone = floodFill(in, closure, true, zones);
  std::vector<std::uint8_t> beaten(zones + 1, 0);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    // NaN needs its own test: comparisons with it are false, so no neighbor would ever beat it and
    // its zone would pass as an extremum.
    if (isNaN(in[x])) beaten[zone[x]] = 1;
    for (std::uint64_t y : closure[x])
      if (beats(in[y], in[x])) beaten[zone[x]] = 1;
  }
  std::vector<std::uint8_t> out(in.size());
  // Marks are written in a second pass because a zone may be beaten only at the last of its
  // elements.
  for (std::uint64_t x = 0; x < in.size(); ++x) out[x] = beaten[zone[x]] ? 0 : 1;
  return out;
}

// Here x must beat its neighbor, the reverse of the regional test, so a tie disqualifies: the row
// 1 3 3 2 has no strict maximum. The lists must not hold x itself, which could never beat its own
// value. A non-NaN element with no neighbors, or only NaN ones, is marked.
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

// Strict under the case's mode: non-NaN elements that beat every non-NaN
// read of the other members (the border value where constant reads it).
template <typename T, typename Beats>
std::vector<std::uint8_t> strictUnderMode(const std::vector<T>& in, const Input& input, T value,
                                          Beats beats) {
  const model::Placement p = placement(input, false);
  std::vector<std::uint8_t> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    // reads[j] belongs to the member p.neighbors[j]; a negative entry means that no image element
    // is read.
    const std::vector<std::int64_t> reads = readsUnder(p, x, input.borderMode);
    bool qualifies = !isNaN(in[x]);
    for (std::size_t j = 0; j < reads.size() && qualifies; ++j) {
      // The center is recognised by its zero offset, not by the index it reads. A border mode may
      // map another member back onto x, and that read still counts: it equals in[x], so x does not
      // qualify.
      const bool center = std::all_of(p.neighbors[j].begin(), p.neighbors[j].end(),
                                      [](std::int64_t o) { return o == 0; });
      if (center || (reads[j] < 0 && input.borderMode != zorvane::BorderMode::constant)) continue;
      // With a constant border of 5, an edge element of 4 that reads outside is no maximum, while
      // a 6 still can be. A NaN border value is skipped like a NaN pixel.
      const T read = reads[j] < 0 ? value : in[static_cast<std::size_t>(reads[j])];
      qualifies = isNaN(read) || beats(in[x], read);
    }
    out[x] = qualifies;
  }
  return out;
}

// Hands both call forms to runAnalysis and compares marks only if it returns a result. Extrema
// have no count, so each form supplies 0 where runAnalysis expects one.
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
  // The definitions are evaluated only for a case without faults; otherwise the empty vector
  // stands in as the expected marks.
  const bool valid = analysisFaults(input, false).empty();
  // Both comparisons must stay strict: with >= or <=, equal neighbors would beat each other and
  // every plateau of several linked elements would be lost.
  const auto greater = [](T a, T b) { return a > b; };
  const auto less = [](T a, T b) { return a < b; };
  const std::vector<std::uint8_t> none;
  ZORVANE_EXTREMUM(regionalMaxima, valid ? regionalByDefinition(pixels, closure, greater) : none);
  ZORVANE_EXTREMUM(regionalMinima, valid ? regionalByDefinition(pixels, closure, less) : none);
  // Under ignore the overloads without a border are called, and the reference can use the
  // in-bounds lists directly. The other modes need the reads worked out per element, hence the
  // separate path below.
  if (input.borderMode == zorvane::BorderMode::ignore) {
    ZORVANE_EXTREMUM(strictLocalMaxima,
                     valid ? strictByDefinition(pixels, forward, greater) : none);
    ZORVANE_EXTREMUM(strictLocalMinima, valid ? strictByDefinition(pixels, forward, less) : none);
    return;
  }
  const zorvane::Border border{input.borderMode, borderValueOf<T>(input)};
  // The operation receives the border as given, while the reference compares pixels with its value
  // converted to T.
  const T value = comparedBorderValue<T>(border.value);
  checkExtremum<T>(
      input, "strictLocalMaxima", valid ? strictUnderMode(pixels, input, value, greater) : none,
      [&](ImageView<std::uint8_t> out) {
        zorvane::strictLocalMaxima(image, out, mask, border, input.threads);
      },
      [&] { return zorvane::strictLocalMaxima(image, mask, border, input.threads); });
  checkExtremum<T>(
      input, "strictLocalMinima", valid ? strictUnderMode(pixels, input, value, less) : none,
      [&](ImageView<std::uint8_t> out) {
        zorvane::strictLocalMinima(image, out, mask, border, input.threads);
      },
      [&] { return zorvane::strictLocalMinima(image, mask, border, input.threads); });
}

#undef ZORVANE_EXTREMUM

}  // namespace

// The neighbor lists hold element indexes and no pixel values, so the same ones serve whichever
// type is visited. They must have been built for this input's sizes and mask, since the
// definitions index the pixels with them directly.
void checkExtrema(const Input& input, const NeighborLists& closure, const NeighborLists& forward) {
  visitPixelType(input, [&](auto type) {
    checkExtremaAt<typename decltype(type)::type>(input, closure, forward);
  });
}

}  // namespace ops_fuzz
