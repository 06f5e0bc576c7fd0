// The analysis checks of the operations layer's fuzz target (labeling,
// extrema and the pixel graph), shared by their translation units: pixels,
// neighbor lists and flood fills by definition, and the run of an operation
// with an output of its own type.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "component_model.hpp"
#include "ops_fuzz.hpp"

namespace ops_fuzz {

// Three levels, so that zero elements, ties and plateaus are common, and
// from 0xf0 on the extremes of pixelFromByte(), with NaN for 0xff.
template <typename T>
T analysisPixelFromByte(std::uint8_t b) {
  if (b < 0xf0) return static_cast<T>(b % 3);
  if constexpr (std::is_floating_point_v<T>) {
    if (b == 0xff) return std::numeric_limits<T>::quiet_NaN();
  }
  return pixelFromByte<T>(static_cast<std::uint8_t>(b - 0xf0));
}

// The input's pixels as analysisPixelFromByte() gives them.
template <typename T>
std::vector<T> analysisPixelsOf(const Input& input) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(),
                 analysisPixelFromByte<T>);
  return pixels;
}

// Five levels (less 2 for signed types, so that some are negative), and
// from 0xf0 on the extremes of pixelFromByte(), with NaN for 0xff: the
// pixels of reconstruction and of the attribute filters.
template <typename T>
T levelPixelFromByte(std::uint8_t b) {
  if (b < 0xf0) return static_cast<T>(std::is_signed_v<T> ? b % 5 - 2 : b % 5);
  return analysisPixelFromByte<T>(b);
}

template <typename T>
std::vector<T> levelPixelsOf(const Input& input) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(),
                 levelPixelFromByte<T>);
  return pixels;
}

using support::NeighborLists;

// For every element x its in-bounds x + o (x - o when reflected), o a mask
// member other than the origin, ascending.
NeighborLists neighborsOf(const Input& input, bool reflect);

// The symmetric closure of the mask: x + o and x - o.
NeighborLists closureNeighborsOf(const Input& input);

// The full 3^n box of the image's dimensions, x itself aside.
NeighborLists fullBoxNeighborsOf(const Input& input);

// Flood fill from every unlabeled member in linear order under the closure;
// members are the nonzero elements, or all of them for flat zones.
using support::floodFill;

// The faults of an operation with an output of the input's sizes (no
// in-place form: its output has a type of its own) or without an output.
std::vector<std::string> analysisFaults(const Input& input, bool hasOutput);

// A result and the count that came with it (0 where none does).
template <typename Out>
using Counted = std::pair<std::vector<Out>, std::uint64_t>;

// Runs into(output view) -> count, or returning() -> Counted for the
// returned form, and gives its result; nothing when it refused the faults
// as it must (std::invalid_argument naming one, output unchanged). The
// faults are those of analysisFaults() unless given.
template <typename Out, typename Into, typename Returning>
std::optional<Counted<Out>> runAnalysis(const Input& input, const char* name, Into into,
                                        Returning returning,
                                        const std::vector<std::string>& faults) {
  const Sizes outputSizes = outputSizesOf(input);
  Buffer<Out> target = patternedOutput<Out>(outputSizes);
  const std::vector<Out> before = target.copy();
  Counted<Out> result;
  try {
    if (input.output == OutputForm::returned) {
      result = returning();
    } else {
      result.second = into(ImageView<Out>(target.values.get(), outputSizes));
      result.first = target.copy();
    }
  } catch (const std::invalid_argument& error) {
    if (faults.empty()) fail(input, name, std::string("refused valid arguments: ") + error.what());
    if (!namesOneOf(error.what(), faults))
      fail(input, name, std::string("the message names none of the faults: ") + error.what());
    if (target.copy() != before) fail(input, name, "wrote before refusing its arguments");
    return std::nullopt;
  } catch (const std::overflow_error&) {
    if (target.copy() != before) fail(input, name, "wrote before reporting an overflow");
    throw;
  }
  if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
  return result;
}

template <typename Out, typename Into, typename Returning>
std::optional<Counted<Out>> runAnalysis(const Input& input, const char* name, Into into,
                                        Returning returning) {
  return runAnalysis<Out>(input, name, into, returning, analysisFaults(input, true));
}

// The families of analysis checks, each at the pixel type of the input;
// the closure and the forward lists are empty when the case has faults.
void checkLabelings(const Input& input, const NeighborLists& closure);
void checkExtrema(const Input& input, const NeighborLists& closure, const NeighborLists& forward);
void checkGraphs(const Input& input, const NeighborLists& forward);
// Reconstruction, h-extrema, hole filling and the removals; the attribute
// openings and closings; the label tools (their neighbor lists their own).
void checkReconstruction(const Input& input, const NeighborLists& closure);
void checkAttributeFilters(const Input& input, const NeighborLists& closure);
void checkLabelTools(const Input& input, const NeighborLists& forward);

}  // namespace ops_fuzz
