// The operations layer's fuzz target, shared by its translation units: the
// decoded input, how pixels come from its bytes, the run of an operation
// against its definition, and the families of checks, one translation unit
// each, so that they compile in parallel.
//
// Input layout, read front to back; bytes past the end read as 0, bytes left
// over are ignored:
//
//   1 byte      image dimension count, b % 5, then one byte each, the sizes,
//               b % 10 (0 allowed); the largest is shrunk until the image has
//               at most kWorkBudget / (mask members + 8) elements
//   1 byte      mask dimension count, b % 5 (more than the image's is an
//               error; so is none, which makes an empty mask), then one byte
//               each, the sizes, b % 6; the largest is shrunk until the mask
//               has at most kMaxMaskBytes elements
//   1 byte each mask bytes, nonzero meaning member (none is an error)
//   1 byte      center: b % 4 for b < 0xf0, else the out-of-range value
//               b - 0x100 (which acts as CenterFirst)
//   1 byte      pixel type, b % 10, an index into PixelTypes; the binary
//               operations take bool for an even b, std::uint8_t for an odd b;
//               labelComponents writes std::uint32_t labels for an even
//               b / 10, std::uint64_t for an odd one, and std::uint8_t labels
//               always
//   1 byte      thread count, b % 9 (0 is an error)
//   1 byte      output form, b % 8: 0 a separate buffer, 1 the returned
//               vector, 2 the sizes of the input with one more element along
//               the last dimension (an error), 3 one dimension more (an
//               error), 4 the input's own buffer (an error unless the image
//               has no element), other values a separate buffer
//   1 byte each pixel, mapped to the type by morphologyPixelFromByte() for
//               the morphology, by filterPixelFromByte() for the filters and by
//               analysisPixelFromByte() for labeling, extrema and the graph
//   1 byte each correlation weight, one per mask member: (b % 9 - 4) / 2
//   1 byte      correlation form: bit 0 normalises; (b >> 1) % 8 == 0 gives
//               one weight too many (an error of correlate only)
//   1 byte      border mode of the morphology, the strict extrema and the
//               linear filters, b % 6,
//               an index into zorvane::BorderMode (0, ignore, for seeds that
//               end before it)
//   1 byte      border value: for b < 0x40 one of kBorderValues (values the
//               pixel types do not hold among them), else the pixel of the
//               byte at the operation's type (borderValueOf()); the linear filters
//               read (b - 128) / 4 (filterBorderValue())
//   1 byte      rank form: border mode b % 6 (the order of zorvane::BorderMode),
//               filter (b / 6) % 3 (median, percentile, rank); percentile
//               0, 25, 50, 75, 100 or 101 (an error) by (b / 18) % 6, rank
//               (b / 18) % (members + 1) (members is an error); the border
//               value is the pixel of byte b
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "model.hpp"
#include "sizes.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/image.hpp"

namespace ops_fuzz {

using zorvane::ImageView;
using zorvane::Sizes;

enum class OutputForm { separate, returned, longer, extraDimension, inPlace };

struct Input {
  Sizes imageSizes;
  Sizes maskSizes;
  std::vector<std::uint8_t> maskBytes;
  std::int32_t center = 0;
  std::uint8_t pixelType = 0;
  unsigned threads = 1;
  OutputForm output = OutputForm::separate;
  std::vector<std::uint8_t> pixelBytes;  // one per image element
  std::vector<double> weights;           // one per mask member, or one more
  bool normalize = false;
  bool extraWeight = false;
  zorvane::BorderMode borderMode = zorvane::BorderMode::ignore;
  std::uint8_t borderByte = 0;
  std::uint8_t rankForm = 0;
};

Input decode(const std::uint8_t* data, std::size_t size);

// Prints the operation, the case and what differs, and aborts.
[[noreturn]] void fail(const Input& input, const char* operation, const std::string& what);

// The families of checks, each at the pixel type of the input, in the order
// the target runs them.
void checkGreyMorphology(const Input& input);
void checkFilters(const Input& input);
void checkRank(const Input& input);
void checkAnalysis(const Input& input);
void checkBinaryMorphology(const Input& input);
// Binary passes repeated within a region, hole filling, hit-or-miss.
void checkBinaryPasses(const Input& input);
void checkDistance(const Input& input);
// Opening, closing, top-hats, gradient, Laplace: flat, non-flat, binary.
void checkCompound(const Input& input);
// Region statistics, medians, histograms and elements; the watershed.
void checkMeasurements(const Input& input);
void checkWatershed(const Input& input);
// Peak candidates along every path.
void checkPeaks(const Input& input);
// The seeded watershed (priority flooding) against its definition.
void checkSeededWatershed(const Input& input);

// The arguments at fault, by the names that a std::invalid_argument message
// starts with; the operation may name any of them. Empty when none is.
std::vector<std::string> faultsOf(const Input& input, bool takesWeights);

// The mask faults every operation reports ("mask"): no member (a mask of no
// dimension is empty, whatever its one byte says), or more dimensions than
// the image.
bool maskIsFaulty(const Input& input);

bool namesOneOf(const std::string& message, const std::vector<std::string>& arguments);

// The mask of the input placed on its image, reflected or as given.
model::Placement placement(const Input& input, bool reflect);

NeighborhoodDescription maskOf(const Input& input);

template <typename T>
struct TypeTag {
  using type = T;
};

template <typename... T>
struct TypeList {};
using PixelTypes = TypeList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                            std::uint32_t, std::int64_t, std::uint64_t, float, double>;

// visit(TypeTag<T>()) for the index-th type T of the list, the last one for
// an index past it.
template <typename Visit, typename First, typename... Rest>
void visitTypeAt(std::size_t index, TypeList<First, Rest...>, Visit visit) {
  if constexpr (sizeof...(Rest) == 0) {
    visit(TypeTag<First>());
  } else {
    if (index == 0) return visit(TypeTag<First>());
    visitTypeAt(index - 1, TypeList<Rest...>(), visit);
  }
}

// visit(TypeTag<T>()) for the pixel type T of the input.
template <typename Visit>
void visitPixelType(const Input& input, Visit visit) {
  visitTypeAt(input.pixelType % 10, PixelTypes(), visit);
}

// The extremes first, then values spread over the whole range, ties common.
template <typename T>
T pixelFromByte(std::uint8_t b) {
  using Limits = std::numeric_limits<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return (b & 1) != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (b) {
      case 0:
        return -Limits::infinity();
      case 1:
        return Limits::infinity();
      case 2:
        return Limits::lowest();
      case 3:
        return Limits::max();
      case 4:
        return -T(0);
      case 5:
        return Limits::denorm_min();
      default:
        return (T(b) - T(128)) * T(1000.5);
    }
  } else {
    if (b == 0) return Limits::lowest();
    if (b == 1) return Limits::max();
    // b - 128 times the step that spreads 127 across the type's maximum.
    const T step = static_cast<T>(Limits::max() / 127);
    if constexpr (std::is_signed_v<T>) return static_cast<T>(static_cast<T>(b - 128) * step);
    return static_cast<T>(static_cast<T>(b / 2) * step);
  }
}

// pixelFromByte(), but NaN for floating types from 0xe0 on: one pixel in
// eight, and whole neighborhoods of NaN where the bytes repeat.
template <typename T>
T morphologyPixelFromByte(std::uint8_t b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (b >= 0xe0) return std::numeric_limits<T>::quiet_NaN();
  }
  return pixelFromByte<T>(b);
}

// The border values the border byte picks below 0x40: in range and out of
// it for the integer types, fractions, NaN and the infinities.
constexpr double kBorderValues[] = {0,
                                    1,
                                    -1,
                                    2.5,
                                    -2.5,
                                    300,
                                    -300,
                                    70000,
                                    -70000,
                                    5e9,
                                    -5e9,
                                    1e20,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    1e3};

// The border value of the case for an operation on pixels of type T.
template <typename T>
T morphologyPixelFromByte(std::uint8_t b);
// The border value of the linear filters: (byte - 128) / 4.
inline double filterBorderValue(const Input& input) { return (input.borderByte - 128) / 4.0; }

template <typename T>
double borderValueOf(const Input& input) {
  if (input.borderByte < 0x40) return kBorderValues[input.borderByte % 16];
  return static_cast<double>(morphologyPixelFromByte<T>(input.borderByte));
}

// The border value as the comparing operations take it at type T: C's
// conversion of a double as x86-64 makes it (the truncated value as a 32-bit
// integer for types below 64 bits but uint32, as a 64-bit one otherwise, the
// lowest value of that integer when it does not fit, then modulo the type;
// uint64 takes 2^63 .. 2^64 as they are and 0 from 2^64 on, where x86's
// conversion less 2^63 overflows), floating types rounded.
template <typename T>
T comparedBorderValue(double value) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return comparedBorderValue<std::uint8_t>(value) != 0;
  } else {
    const double t = std::trunc(value);
    const int width = sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>) ? 32 : 64;
    const double limit = std::ldexp(1.0, width - 1);
    if (!std::is_signed_v<T> && sizeof(T) == 8 && t >= limit)
      return t < 2 * limit ? static_cast<T>(t) : T(0);
    const std::int64_t converted = t >= -limit && t < limit
                                       ? static_cast<std::int64_t>(t)
                                       : (width == 32 ? std::int64_t{INT32_MIN} : INT64_MIN);
    return static_cast<T>(static_cast<std::uint64_t>(converted));
  }
}

// Where each member of the placement reads from location under the mode:
// its linear index, or -1 for the border value (constant) or nothing
// (ignore). Each dimension's extension is walked outwards step by step.
std::vector<std::int64_t> readsUnder(const model::Placement& p, std::uint64_t location,
                                     zorvane::BorderMode mode);

template <typename T>
bool isNaN(T value) {
  if constexpr (std::is_floating_point_v<T>) return std::isnan(value);
  return false;
}

// Equal element for element, NaN equal to NaN.
template <typename T>
bool sameValues(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](T x, T y) {
           return x == y || (isNaN(x) && isNaN(y));
         });
}

// A caller-owned buffer; std::vector<bool> has none.
template <typename T>
struct Buffer {
  explicit Buffer(std::uint64_t count)
      : values(new T[static_cast<std::size_t>(count)]), count(count) {}
  std::vector<T> copy() const { return std::vector<T>(values.get(), values.get() + count); }

  std::unique_ptr<T[]> values;
  std::uint64_t count;
};

// The sizes of the output the case asks for: the input's, one element
// longer or one dimension more.
Sizes outputSizesOf(const Input& input);

// An output buffer of the sizes the case asks for, filled with a pattern of
// values, so that a stray write shows.
template <typename T>
Buffer<T> patternedOutput(const Sizes& outputSizes) {
  Buffer<T> target(support::elementCount(outputSizes));
  for (std::uint64_t i = 0; i < target.count; ++i)
    target.values[i] = pixelFromByte<T>(static_cast<std::uint8_t>(i * 37 + 0x5b));
  return target;
}

// How an operation is checked: its pixels from the input bytes, the faults
// it must refuse, and whether its result matches the definition on them.
template <typename T, typename Matches>
struct Definition {
  T (*pixelOf)(std::uint8_t);
  bool takesWeights;
  Matches matches;  // bool(const std::vector<T>& result, const std::vector<T>& in, const Input&)
};

template <typename T, typename Matches>
Definition<T, Matches> definition(T (*pixelOf)(std::uint8_t), bool takesWeights, Matches matches) {
  return {pixelOf, takesWeights, matches};
}

// Runs the operation, op(input, output, mask, threads) or, for the returned
// form, op(input, mask, threads), and checks the result against the
// definition, or, when the case has faults (those of every operation, and
// the argument named by extraFault unless null), for std::invalid_argument
// with nothing written.
template <typename T, typename Op, typename Matches>
void check(const Input& input, const char* name, Op op, const Definition<T, Matches>& def,
           const char* extraFault = nullptr) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(), def.pixelOf);
  const NeighborhoodDescription mask = maskOf(input);
  // A copy as the input, so that an in-place call cannot change `pixels`.
  Buffer<T> source(pixels.size());
  std::copy(pixels.begin(), pixels.end(), source.values.get());
  const ImageView<const T> image(source.values.get(), input.imageSizes);

  const Sizes outputSizes = outputSizesOf(input);
  Buffer<T> target = patternedOutput<T>(outputSizes);
  const std::vector<T> before = target.copy();
  T* const outputData =
      input.output == OutputForm::inPlace ? source.values.get() : target.values.get();

  std::vector<std::string> faults = faultsOf(input, def.takesWeights);
  if (extraFault != nullptr) faults.emplace_back(extraFault);
  std::vector<T> result;
  try {
    if (input.output == OutputForm::returned) {
      result = op(image, mask, input.threads);
    } else {
      op(image, ImageView<T>(outputData, outputSizes), mask, input.threads);
      result = target.copy();
    }
  } catch (const std::invalid_argument& error) {
    if (faults.empty()) fail(input, name, std::string("refused valid arguments: ") + error.what());
    if (!namesOneOf(error.what(), faults))
      fail(input, name, std::string("the message names none of the faults: ") + error.what());
    if (!sameValues(target.copy(), before) || !sameValues(source.copy(), pixels))
      fail(input, name, "wrote before refusing its arguments");
    return;
  }
  if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
  if (!def.matches(result, pixels, input)) fail(input, name, "results differ");
}

}  // namespace ops_fuzz

// An operation by name, both forms, for check(): (input, output, mask,
// threads) and the one that returns its result, (input, mask, threads).
#define ZORVANE_OPERATION(function) \
  [](auto&&... arguments) { return zorvane::function(arguments...); }
