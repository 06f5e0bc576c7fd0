// The fuzz target's label tools: findBoundaries in its three modes and
// clearBorder by layers and by mask against their definitions. The pixel
// bytes give the labels (analysisPixelFromByte()) and, bit 5, the inside of
// clearBorder's mask; the pixel type byte picks uint8, int32 or float
// (b % 3); the rank form byte the mode (b % 3), `largest` (b / 3 % 2: the
// type's largest value or 1) and the layers' width (b / 6 % 4); the border
// byte the background (b % 3) and clearBorder's value (b / 3 % 3). An
// output one element longer gives clearBorder a mask of other sizes.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "component_model.hpp"
#include "ops_fuzz_analysis.hpp"
#include "zorvane/label_tools.hpp"

namespace ops_fuzz {
namespace {

using LabelTypes = TypeList<std::uint8_t, std::int32_t, float>;

template <typename T>
void checkBoundaries(const Input& input, const std::vector<T>& labels,
                     const NeighborLists& forward) {
  const ImageView<const T> image(labels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
  const auto mode = static_cast<zorvane::BoundaryMode>(input.rankForm % 3);
  const T background = static_cast<T>(input.borderByte % 3);
  const T largest = input.rankForm / 3 % 2 == 0 ? std::numeric_limits<T>::max() : T(1);
  const bool valid = analysisFaults(input, false).empty();
  const std::vector<std::uint8_t> expected =
      valid ? support::boundariesByDefinition(labels, forward, fullBoxNeighborsOf(input), mode,
                                              background, largest)
            : std::vector<std::uint8_t>();
  const auto into = [&](ImageView<std::uint8_t> out, unsigned threads) {
    zorvane::findBoundaries(image, out, mask, mode, background, largest, threads);
    return std::uint64_t(0);
  };
  const auto result = runAnalysis<std::uint8_t>(
      input, "findBoundaries",
      [&](ImageView<std::uint8_t> out) { return into(out, input.threads); },
      [&] {
        std::vector<std::uint8_t> marks(labels.size());
        into(ImageView<std::uint8_t>(marks.data(), input.imageSizes), input.threads);
        return Counted<std::uint8_t>(marks, 0);
      });
  if (!result) return;
  if (result->first != expected) {
    const auto at = std::mismatch(expected.begin(), expected.end(), result->first.begin());
    fail(input, "findBoundaries",
         "marks differ at " + std::to_string(at.first - expected.begin()) + ": " +
             std::to_string(*at.second) + " for " + std::to_string(*at.first));
  }
  std::vector<std::uint8_t> other(labels.size());
  into(ImageView<std::uint8_t>(other.data(), input.imageSizes), input.threads == 1 ? 3u : 1u);
  if (other != expected) fail(input, "findBoundaries", "marks differ at another thread count");
}

// The outermost `width` layers; an image of no dimension is one of a
// single element.
std::vector<std::uint8_t> layersOf(const Sizes& sizes, std::uint64_t width) {
  const Sizes padded = sizes.empty() ? Sizes{1} : sizes;
  std::vector<std::uint8_t> border(support::elementCount(padded));
  for (std::uint64_t x = 0; x < border.size(); ++x) {
    std::uint64_t rest = x;
    for (const std::uint64_t size : padded) {
      const std::uint64_t s = rest % size;
      rest /= size;
      border[x] = border[x] || s < width || s + width >= size;
    }
  }
  return border;
}

// clearBorder(labels, border, value, threads) in place on a copy; the
// result, or nothing when it refused as it must (naming `border` or
// `threads`, the labels unchanged).
template <typename T, typename Border>
void checkClear(const Input& input, const char* name, const std::vector<T>& labels,
                const Border& border, bool borderFault, T value, const std::vector<T>& expected) {
  std::vector<std::string> faults;
  if (borderFault) faults.emplace_back("border");
  if (input.threads == 0) faults.emplace_back("threads");
  for (const unsigned threads : {input.threads, input.threads == 1 ? 3u : 1u}) {
    std::vector<T> cleared = labels;
    try {
      zorvane::clearBorder(ImageView<T>(cleared.data(), input.imageSizes), border, value, threads);
    } catch (const std::invalid_argument& error) {
      if (faults.empty())
        fail(input, name, std::string("refused valid arguments: ") + error.what());
      if (!namesOneOf(error.what(), faults))
        fail(input, name, std::string("the message names none of the faults: ") + error.what());
      if (!sameValues(cleared, labels)) fail(input, name, "wrote before refusing its arguments");
      return;
    }
    if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
    if (!sameValues(cleared, expected)) fail(input, name, "labels differ");
  }
}

template <typename T>
void checkClearBorder(const Input& input, const std::vector<T>& labels) {
  const NeighborLists fullBox = fullBoxNeighborsOf(input);
  const T value = static_cast<T>(input.borderByte / 3 % 3);
  const std::uint64_t width = input.rankForm / 6 % 4;
  const bool valid = input.threads != 0;
  checkClear(input, "clearBorder (layers)", labels, zorvane::BorderLayers{width}, false, value,
             valid ? support::clearedByDefinition(labels, fullBox,
                                                  layersOf(input.imageSizes, width), value)
                   : std::vector<T>());
  std::vector<std::uint8_t> inside(labels.size());
  for (std::size_t x = 0; x < inside.size(); ++x) inside[x] = (input.pixelBytes[x] >> 5) & 1;
  std::vector<std::uint8_t> outside(inside.size());
  for (std::size_t x = 0; x < inside.size(); ++x) outside[x] = inside[x] == 0;
  const bool otherSizes = input.output == OutputForm::longer;
  const Sizes insideSizes = otherSizes ? outputSizesOf(input) : input.imageSizes;
  inside.resize(support::elementCount(insideSizes), 1);
  checkClear(input, "clearBorder (mask)", labels,
             zorvane::BorderMask{ImageView<const std::uint8_t>(inside.data(), insideSizes)},
             otherSizes, value,
             valid && !otherSizes ? support::clearedByDefinition(labels, fullBox, outside, value)
                                  : std::vector<T>());
}

template <typename T>
void checkLabelToolsAt(const Input& input, const NeighborLists& forward) {
  const std::vector<T> labels = analysisPixelsOf<T>(input);
  checkBoundaries(input, labels, forward);
  checkClearBorder(input, labels);
}

}  // namespace

void checkLabelTools(const Input& input, const NeighborLists& forward) {
  visitTypeAt(input.pixelType % 3, LabelTypes(),
              [&](auto type) { checkLabelToolsAt<typename decltype(type)::type>(input, forward); });
}

}  // namespace ops_fuzz
