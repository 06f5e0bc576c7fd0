// The fuzz target's seeded watershed against its definition, the flood of
// tests/support/watershed_model.hpp. The pixel bytes give the image (few
// levels, so plateaus everywhere; NaN for float), the markers and the
// flood mask; the pixel type byte the value type (uint8, int16, float),
// the border byte the options (bit 0 the watershed line, compactness 0.75
// for (b >> 1) % 3 == 0, bit 3 the members in reverse order). Every result
// is checked at 1 and 3 threads; on bad arguments the call must throw
// std::invalid_argument naming one of them and leave the output as it was.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "ops_fuzz.hpp"
#include "watershed_model.hpp"
#include "zorvane/watershed.hpp"

namespace ops_fuzz {
namespace {

template <typename T>
T levelOf(std::uint8_t b) {
  const int level = (b >> 4) % 4;
  if constexpr (std::is_floating_point_v<T>) {
    if (b % 16 == 15) return std::numeric_limits<T>::quiet_NaN();
    return static_cast<T>(level) * T(0.5) - T(1);
  } else {
    return static_cast<T>(std::is_signed_v<T> ? level - 2 : level);
  }
}

// The in-bounds neighbors of v under the mask, center left out, in the
// members' order (reversed when asked).
std::vector<std::vector<std::uint64_t>> neighborLists(const Input& input, bool reversed) {
  const model::Placement p = placement(input, false);
  std::vector<std::vector<std::uint64_t>> lists(p.elements);
  for (std::uint64_t v = 0; v < p.elements; ++v) {
    const std::vector<std::int64_t> reads = readsUnder(p, v, zorvane::BorderMode::ignore);
    for (std::size_t k = 0; k < reads.size(); ++k) {
      const std::size_t j = reversed ? reads.size() - 1 - k : k;
      const bool center = std::all_of(p.neighbors[j].begin(), p.neighbors[j].end(),
                                      [](std::int64_t o) { return o == 0; });
      if (!center && reads[j] >= 0) lists[v].push_back(static_cast<std::uint64_t>(reads[j]));
    }
  }
  return lists;
}

template <typename T>
void checkSeededWatershedAt(const Input& input) {
  const char* name = "watershed";
  const std::uint64_t count = input.pixelBytes.size();
  std::vector<T> image(count);
  std::vector<std::int32_t> markers(count);
  std::vector<std::uint8_t> open(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t b = input.pixelBytes[i];
    image[i] = levelOf<T>(b);
    markers[i] = b % 11 == 0 ? 1 + (b / 11) % 4 : 0;
    open[i] = b % 13 != 5;
  }
  zorvane::WatershedOptions options;
  options.watershedLine = (input.borderByte & 1) != 0;
  options.compactness = (input.borderByte >> 1) % 3 == 0 ? 0.75 : 0.0;
  const bool reversed = (input.borderByte & 8) != 0;
  const Sizes outputSizes = outputSizesOf(input);
  std::vector<std::string> faults;
  if (outputSizes != input.imageSizes) faults.emplace_back("output");
  if (maskIsFaulty(input)) faults.emplace_back("connectivity");
  if (reversed && faults.empty()) {
    const auto members = static_cast<std::size_t>(maskOf(input).getNumNeighbors());
    options.neighborOrder.resize(members);
    std::iota(options.neighborOrder.rbegin(), options.neighborOrder.rend(), std::size_t{0});
  }
  std::vector<std::int32_t> expected;
  for (const unsigned threads : {1U, 3U}) {
    options.threads = threads;
    std::vector<std::int32_t> labels(support::elementCount(outputSizes), 99);
    try {
      zorvane::watershed(ImageView<const T>(image.data(), input.imageSizes),
                         ImageView<const std::int32_t>(markers.data(), input.imageSizes),
                         ImageView<std::int32_t>(labels.data(), outputSizes), maskOf(input),
                         ImageView<const std::uint8_t>(open.data(), input.imageSizes), options);
    } catch (const std::invalid_argument& error) {
      if (faults.empty())
        fail(input, name, std::string("refused valid arguments: ") + error.what());
      if (!namesOneOf(error.what(), faults))
        fail(input, name, std::string("the message names none of the faults: ") + error.what());
      if (std::any_of(labels.begin(), labels.end(), [](std::int32_t l) { return l != 99; }))
        fail(input, name, "wrote before refusing its arguments");
      return;
    }
    if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
    if (expected.empty()) {
      const auto lists = neighborLists(input, reversed);
      expected = support::floodByDefinition(
          image, markers, open, input.imageSizes, [&](std::uint64_t v) { return lists[v]; },
          options.compactness, options.watershedLine);
    }
    if (labels != expected) {
      const auto at = std::mismatch(labels.begin(), labels.end(), expected.begin()).first;
      fail(input, name,
           "differs at " + std::to_string(at - labels.begin()) + " with " +
               std::to_string(threads) + " threads, line " + std::to_string(options.watershedLine) +
               ", compactness " + std::to_string(options.compactness));
    }
  }
}

}  // namespace

void checkSeededWatershed(const Input& input) {
  switch (input.pixelType % 3) {
    case 0:
      checkSeededWatershedAt<std::uint8_t>(input);
      break;
    case 1:
      checkSeededWatershedAt<std::int16_t>(input);
      break;
    default:
      checkSeededWatershedAt<float>(input);
  }
}

}  // namespace ops_fuzz
