// The fuzz target's labeling: labelComponents and labelBlock against flood
// fills of the nonzero elements and of the flat zones.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ops_fuzz_analysis.hpp"
#include "zorvane/labeling.hpp"

namespace ops_fuzz {
namespace {

// Labels are checked against a flood fill held in 64 bits, whatever Label is. For an input with
// faults the caller passes no expected labels and a count of 0, so no overflow is expected then.
template <typename Label, typename T>
void checkLabeling(const Input& input, const std::vector<T>& pixels, zorvane::Components components,
                   const std::vector<std::uint64_t>& expected, std::uint64_t expectedCount) {
  const char* name = components == zorvane::Components::flatZones ? "labelComponents (flat zones)"
                                                                  : "labelComponents (nonzero)";
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
  // Labels run from 1 to the count, so the largest value of Label is still usable: with uint8, 255
  // components fit and 256 must be reported as an overflow.
  const bool overflows = expectedCount > std::numeric_limits<Label>::max();
  std::optional<Counted<Label>> result;
  try {
    result = runAnalysis<Label>(
        input, name,
        [&](ImageView<Label> out) {
          return zorvane::labelComponents(image, out, mask, components, input.threads);
        },
        [&] {
          auto labeling = zorvane::labelComponents<Label>(image, mask, components, input.threads);
          return Counted<Label>(std::move(labeling.labels), labeling.count);
        });
  } catch (const std::overflow_error&) {
    // An overflow is a correct outcome only if the expected count really exceeds the label type;
    // there are no labels to compare after it.
    if (!overflows) fail(input, name, "reported an overflow of a count that fits");
    return;
  }
  if (!result) return;
  if (overflows) fail(input, name, "did not report an overflow of its label type");
  if (result->second != expectedCount) fail(input, name, "counts differ");
  // The label is widened to 64 bits for the comparison, so one that wrapped around does not pass:
  // 256 stored in a uint8 would read 0 and differ.
  if (!std::equal(expected.begin(), expected.end(), result->first.begin(),
                  [](std::uint64_t e, Label l) { return e == l; }))
    fail(input, name, "labels differ");
}

// labelBlock: the labels, the count and each label's first element.
template <typename T>
void checkLabelBlock(const Input& input, const std::vector<T>& pixels,
                     const std::vector<std::uint64_t>& expected, std::uint64_t expectedCount) {
  // Refusals are not examined for this function; a case with faults is skipped because there is no
  // expected labeling for it.
  if (!analysisFaults(input, false).empty()) return;
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  std::vector<std::uint32_t> labels(pixels.size());
  const auto block =
      zorvane::labelBlock(image, ImageView<std::uint32_t>(labels.data(), input.imageSizes),
                          maskOf(input), zorvane::Components::nonzero, input.threads);
  // The expected labels are numbered in the order in which their first elements occur, so a label
  // above the number of firsts found so far is a new one. Labels {0, 1, 0, 2, 1} give firsts {1,
  // 3}.
  std::vector<std::uint64_t> firsts;
  for (std::uint64_t x = 0; x < expected.size(); ++x)
    if (expected[x] > firsts.size()) firsts.push_back(x);
  if (block.count != expectedCount || block.firstElements != firsts ||
      !std::equal(expected.begin(), expected.end(), labels.begin(),
                  [](std::uint64_t e, std::uint32_t l) { return e == l; }))
    fail(input, "labelBlock", "labels, count or first elements differ");
}

// Both kinds of components are checked on the same pixels, each with its own flood fill and its
// own count, which floodFill() returns through its last argument.
template <typename T>
void checkLabelingsAt(const Input& input, const NeighborLists& closure) {
  const std::vector<T> pixels = analysisPixelsOf<T>(input);
  for (const auto components : {zorvane::Components::nonzero, zorvane::Components::flatZones}) {
    std::uint64_t count = 0;
    const auto expected =
        analysisFaults(input, false).empty()
            ? floodFill(pixels, closure, components == zorvane::Components::flatZones, count)
            : std::vector<std::uint64_t>();
    // The tens of the pixel type byte choose the wide label type: 0 to 9 gives uint32, 10 to 19
    // gives uint64, and so on alternately.
    if (input.pixelType / 10 % 2 == 0)
      checkLabeling<std::uint32_t>(input, pixels, components, expected, count);
    else
      checkLabeling<std::uint64_t>(input, pixels, components, expected, count);
    // The narrow type runs for every input, so that an image with more than 255 components reaches
    // the overflow path.
    checkLabeling<std::uint8_t>(input, pixels, components, expected, count);
    if (components == zorvane::Components::nonzero) checkLabelBlock(input, pixels, expected, count);
  }
}

}  // namespace

void checkLabelings(const Input& input, const NeighborLists& closure) {
  visitPixelType(
      input, [&](auto type) { checkLabelingsAt<typename decltype(type)::type>(input, closure); });
}

}  // namespace ops_fuzz
