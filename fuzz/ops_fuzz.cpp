// libFuzzer target for the operations layer: decodes an image, a mask, a
// pixel type, a thread count, the form of the output and correlation
// weights from its input, runs the morphology (grey and binary dilation and
// erosion) and the linear filters (correlate, meanFilter) on them and checks
// each result against its definition computed by brute force from the model
// of the tests (tests/support/model.hpp): for each location, each mask
// member, in bounds by plain subscripts. The morphology must match exactly,
// the filters within the rounding of their sums. On bad arguments an
// operation must throw std::invalid_argument naming one of them and leave
// the output as it was. A difference is printed and aborts.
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
//               operations take bool for an even b, std::uint8_t for an odd b
//   1 byte      thread count, b % 9 (0 is an error)
//   1 byte      output form, b % 8: 0 a separate buffer, 1 the returned
//               vector, 2 the sizes of the input with one more element along
//               the last dimension (an error), 3 one dimension more (an
//               error), 4 the input's own buffer (an error unless the image
//               has no element), other values a separate buffer
//   1 byte each pixel, mapped to the type by pixelFromByte() for the
//               morphology and by filterPixelFromByte() for the filters
//   1 byte each correlation weight, one per mask member: (b % 9 - 4) / 2
//   1 byte      correlation form: bit 0 normalises; (b >> 1) % 8 == 0 gives
//               one weight too many (an error of correlate only)
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model.hpp"
#include "sizes.hpp"
#include "zorvane/extrema.hpp"
#include "zorvane/filters.hpp"
#include "zorvane/graph.hpp"
#include "zorvane/image.hpp"
#include "zorvane/labeling.hpp"
#include "zorvane/morphology.hpp"

namespace {

using zorvane::ImageView;
using zorvane::Sizes;

// The brute force costs one model listing per location and operation, so the
// image shrinks as the mask grows: an input runs in a few milliseconds at
// most, even under the sanitizers.
constexpr std::uint64_t kMaxMaskBytes = 64;
constexpr std::uint64_t kWorkBudget = 4096;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  std::uint8_t byte() { return position < size ? data[position++] : 0; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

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
};

OutputForm outputForm(std::uint8_t b) {
  switch (b % 8) {
    case 1:
      return OutputForm::returned;
    case 2:
      return OutputForm::longer;
    case 3:
      return OutputForm::extraDimension;
    case 4:
      return OutputForm::inPlace;
    default:
      return OutputForm::separate;
  }
}

Input decode(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Input input;
  input.imageSizes.resize(in.byte() % 5);
  for (auto& s : input.imageSizes) s = in.byte() % 10;
  input.maskSizes.resize(in.byte() % 5);
  for (auto& s : input.maskSizes) s = in.byte() % 6;
  support::shrinkLargestUntil(input.maskSizes, kMaxMaskBytes);
  input.maskBytes.resize(support::elementCount(input.maskSizes));
  for (auto& b : input.maskBytes) b = in.byte();
  const std::uint8_t center = in.byte();
  input.center = center < 0xf0 ? center % 4 : center - 0x100;
  input.pixelType = in.byte();
  input.threads = in.byte() % 9;
  input.output = outputForm(in.byte());

  const auto members = static_cast<std::uint64_t>(std::count_if(
      input.maskBytes.begin(), input.maskBytes.end(), [](std::uint8_t b) { return b != 0; }));
  support::shrinkLargestUntil(input.imageSizes, kWorkBudget / (members + 8));
  input.pixelBytes.resize(support::elementCount(input.imageSizes));
  for (auto& b : input.pixelBytes) b = in.byte();
  input.weights.resize(members);
  for (auto& w : input.weights) w = (in.byte() % 9 - 4) / 2.0;
  const std::uint8_t form = in.byte();
  input.normalize = (form & 1) != 0;
  input.extraWeight = (form >> 1) % 8 == 0;
  if (input.extraWeight) input.weights.push_back(1.0);
  return input;
}

std::string sizesText(const Sizes& sizes) {
  std::string text = "{";
  for (std::size_t d = 0; d < sizes.size(); ++d)
    text += (d == 0 ? "" : ", ") + std::to_string(sizes[d]);
  return text + "}";
}

std::string describe(const Input& input) {
  std::string text =
      "image " + sizesText(input.imageSizes) + ", mask " + sizesText(input.maskSizes) + " [";
  for (std::uint8_t b : input.maskBytes) text += b != 0 ? '1' : '0';
  return text + "] center " + std::to_string(input.center) + ", threads " +
         std::to_string(input.threads) + ", output form " +
         std::to_string(static_cast<int>(input.output)) + ", weights " +
         std::to_string(input.weights.size()) + (input.normalize ? " normalised" : "");
}

[[noreturn]] void fail(const Input& input, const char* operation, const std::string& what) {
  std::fprintf(stderr, "%s differs from its definition\n  case: %s\n  %s\n", operation,
               describe(input).c_str(), what.c_str());
  __builtin_trap();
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

// For the filters: integers over their whole range, so that sums saturate,
// floating values finite and moderate, so that no sum overflows to an
// infinity or NaN that the order of the additions decides.
template <typename T>
T filterPixelFromByte(std::uint8_t b) {
  if constexpr (std::is_floating_point_v<T>) return (T(b) - T(128)) * T(0.75);
  return pixelFromByte<T>(b);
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

// The arguments at fault, by the names that a std::invalid_argument message
// starts with; the operation may name any of them. Empty when none is.
std::vector<std::string> faultsOf(const Input& input, bool takesWeights) {
  std::vector<std::string> faults;
  // An image without elements shares no element with its own buffer.
  const bool inPlace =
      input.output == OutputForm::inPlace && support::elementCount(input.imageSizes) != 0;
  if (input.output == OutputForm::longer || input.output == OutputForm::extraDimension || inPlace)
    faults.emplace_back("output");
  // A mask of no dimension is empty, whatever its one byte says.
  const bool noMember =
      input.maskSizes.empty() || std::none_of(input.maskBytes.begin(), input.maskBytes.end(),
                                              [](std::uint8_t b) { return b != 0; });
  if (noMember || input.maskSizes.size() > input.imageSizes.size()) faults.emplace_back("mask");
  if (input.threads == 0) faults.emplace_back("threads");
  if (takesWeights && input.extraWeight) faults.emplace_back("weights");
  return faults;
}

bool namesOneOf(const std::string& message, const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return message.rfind(argument + ": ", 0) == 0;
  });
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
// definition, or, when the case has faults, for std::invalid_argument with
// nothing written.
template <typename T, typename Op, typename Matches>
void check(const Input& input, const char* name, Op op, const Definition<T, Matches>& def) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(), def.pixelOf);
  const NeighborhoodDescription mask(input.maskBytes.data(), input.maskSizes.size(),
                                     input.maskSizes.data(), static_cast<CenterType>(input.center));
  // A copy as the input, so that an in-place call cannot change `pixels`.
  Buffer<T> source(pixels.size());
  std::copy(pixels.begin(), pixels.end(), source.values.get());
  const ImageView<const T> image(source.values.get(), input.imageSizes);

  Sizes outputSizes = input.imageSizes;
  if (input.output == OutputForm::longer && !outputSizes.empty()) ++outputSizes.back();
  if (input.output == OutputForm::longer && outputSizes.empty()) outputSizes.push_back(2);
  if (input.output == OutputForm::extraDimension) outputSizes.push_back(1);
  Buffer<T> target(support::elementCount(outputSizes));
  // A pattern of values, so that a stray write shows.
  for (std::uint64_t i = 0; i < target.count; ++i)
    target.values[i] = pixelFromByte<T>(static_cast<std::uint8_t>(i * 37 + 0x5b));
  const std::vector<T> before = target.copy();
  T* const outputData =
      input.output == OutputForm::inPlace ? source.values.get() : target.values.get();

  const std::vector<std::string> faults = faultsOf(input, def.takesWeights);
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
    if (target.copy() != before || source.copy() != pixels)
      fail(input, name, "wrote before refusing its arguments");
    return;
  }
  if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
  if (!def.matches(result, pixels, input)) fail(input, name, "results differ");
}

model::Placement placement(const Input& input, bool reflect) {
  model::Neighborhood members = model::fromMask(input.maskBytes, input.maskSizes, input.center);
  if (reflect) model::apply(members, model::Edit::Reflect);
  return model::place(members, input.imageSizes);
}

// out[x] = combine over the in-bounds members (reflected for dilation),
// starting from identity.
template <typename T, typename Combine>
std::vector<T> bruteForce(const std::vector<T>& in, const Input& input, bool reflect, T identity,
                          Combine combine) {
  const model::Placement p = placement(input, reflect);
  std::vector<T> out(in.size(), identity);
  for (std::uint64_t x = 0; x < in.size(); ++x)
    for (std::uint64_t i : model::inBounds(p, x).indices) out[x] = combine(out[x], in[i]);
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

// An operation by name, both forms: (input, output, mask, threads) and the
// one that returns its result, (input, mask, threads).
#define ZORVANE_OPERATION(function) \
  [](auto&&... arguments) { return zorvane::function(arguments...); }

// The morphology's results equal their definition exactly.
template <typename T, typename Combine>
auto exactly(bool reflect, T identity, Combine combine) {
  return definition<T>(pixelFromByte<T>, false,
                       [=](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                         return result == bruteForce(in, c, reflect, identity, combine);
                       });
}

// The operations at one pixel type. A new operation is one more call of
// check(): the library's function and its definition.
template <typename T>
void checkGrey(const Input& input) {
  check<T>(input, "greyDilation", ZORVANE_OPERATION(greyDilation),
           exactly(true, lowest<T>(), larger<T>));
  check<T>(input, "greyErosion", ZORVANE_OPERATION(greyErosion),
           exactly(false, highest<T>(), smaller<T>));
}

// Binary: 1 where some (dilation) or every (erosion) in-bounds member is set.
template <typename T>
void checkBinary(const Input& input) {
  const auto set = [](T value) { return static_cast<T>(value != T(0) ? 1 : 0); };
  check<T>(input, "binaryDilation", ZORVANE_OPERATION(binaryDilation),
           exactly(true, T(0), [=](T a, T b) { return larger(a, set(b)); }));
  check<T>(input, "binaryErosion", ZORVANE_OPERATION(binaryErosion),
           exactly(false, T(1), [=](T a, T b) { return smaller(a, set(b)); }));
}

// A weighted sum by its definition, in long double: its value and a bound on
// the rounding error of the library's sums (in float for float pixels, in
// double otherwise, with the terms in any order). The decoded pixels and
// weights make every term a multiple of 1/8, so sums of small terms are
// exact in any order, and so is a division by a power of 2: the bound is
// then 0, and halves must round away from zero.
struct Reference {
  long double value = 0;
  long double error = 0;
};

template <typename T>
std::vector<Reference> weightedSums(const std::vector<T>& in, const Input& input,
                                    const std::vector<double>& weights, bool normalize) {
  using A = std::conditional_t<std::is_same_v<T, float>, float, double>;
  const long double epsilon = std::numeric_limits<A>::epsilon();
  const long double exactLimit = std::ldexp(1.0L, std::numeric_limits<A>::digits - 3);
  const model::Placement p = placement(input, false);
  std::vector<Reference> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const model::Listing listing = model::inBounds(p, x);
    long double sum = 0;
    long double magnitude = 0;
    double weightSum = 0;  // as the library adds them, in double and in order
    for (std::size_t k = 0; k < listing.indices.size(); ++k) {
      const double w = weights[static_cast<std::size_t>(listing.numbers[k])];
      const long double term = static_cast<long double>(w) * in[listing.indices[k]];
      sum += term;
      magnitude += std::fabs(term);
      weightSum += w;
    }
    if (normalize && weightSum == 0) continue;  // 0, exactly
    const long double scale = normalize ? 1 / std::fabs(static_cast<long double>(weightSum)) : 1;
    const auto terms = static_cast<long double>(listing.indices.size());
    out[x].value = normalize ? sum / weightSum : sum;
    int exponent = 0;
    const bool exactScale = !normalize || std::frexp(weightSum, &exponent) == 0.5 ||
                            std::frexp(weightSum, &exponent) == -0.5;
    if (magnitude >= exactLimit || !exactScale)
      out[x].error = 4 * (terms + 2) * epsilon * (magnitude * scale + std::fabs(out[x].value));
  }
  return out;
}

// Floating outputs within the error bound; integer outputs the value rounded
// to the nearest, halves away from zero, saturated, or, where the value lies
// within the error bound of a half, the other neighbor of that half.
template <typename T>
bool withinRounding(T result, const Reference& reference) {
  const long double got = result;
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(got - reference.value) <= reference.error;
  } else {
    const long double clamped = std::min<long double>(
        std::max<long double>(reference.value, std::numeric_limits<T>::lowest()),
        std::numeric_limits<T>::max());
    if (got == std::round(clamped)) return true;
    const long double distance = std::fabs(got - clamped);
    // Sums beyond 2^53 have lost digits: any value within the bound.
    if (reference.error >= 0.25L) return distance <= 0.5L + reference.error;
    const long double fraction = std::fabs(clamped - std::trunc(clamped));
    return reference.error > 0 && std::fabs(fraction - 0.5L) <= reference.error &&
           distance <= 0.5L + reference.error;
  }
}

template <typename T>
auto withinRounding(std::vector<double> (*weightsOf)(const Input&),
                    bool (*normalizes)(const Input&), bool takesWeights) {
  return definition<T>(filterPixelFromByte<T>, takesWeights,
                       [=](const std::vector<T>& result, const std::vector<T>& in, const Input& c) {
                         const auto expected = weightedSums(in, c, weightsOf(c), normalizes(c));
                         for (std::size_t x = 0; x < result.size(); ++x)
                           if (!withinRounding(result[x], expected[x])) return false;
                         return true;
                       });
}

std::vector<double> inputWeights(const Input& input) { return input.weights; }
std::vector<double> unitWeights(const Input& input) {
  return std::vector<double>(input.weights.size() - (input.extraWeight ? 1 : 0), 1.0);
}
bool inputNormalizes(const Input& input) { return input.normalize; }
bool alwaysNormalizes(const Input&) { return true; }

// correlate() with the weights and normalisation of the case, which it takes
// between the mask and the thread count.
struct CorrelateOf {
  const Input& input;

  zorvane::Normalize normalize() const {
    return input.normalize ? zorvane::Normalize::yes : zorvane::Normalize::no;
  }
  template <typename In, typename Out>
  void operator()(In in, Out out, const NeighborhoodDescription& mask, unsigned threads) const {
    zorvane::correlate(in, out, mask, input.weights, normalize(), threads);
  }
  template <typename In>
  auto operator()(In in, const NeighborhoodDescription& mask, unsigned threads) const {
    return zorvane::correlate(in, mask, input.weights, normalize(), threads);
  }
};

// The linear filters, output type T.
template <typename T>
void checkFilters(const Input& input) {
  check<T>(input, "correlate", CorrelateOf{input},
           withinRounding<T>(inputWeights, inputNormalizes, true));
  check<T>(input, "meanFilter", ZORVANE_OPERATION(meanFilter),
           withinRounding<T>(unitWeights, alwaysNormalizes, false));
}

// The analysis operations: labeling, extrema and the pixel graph.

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

template <typename T>
bool isNaN(T value) {
  if constexpr (std::is_floating_point_v<T>) return std::isnan(value);
  return false;
}

using NeighborLists = std::vector<std::vector<std::uint64_t>>;

// For every element x its in-bounds x + o (x - o when reflected), o a mask
// member other than the origin, ascending.
NeighborLists neighborsOf(const Input& input, bool reflect) {
  const model::Placement p = placement(input, reflect);
  NeighborLists lists(input.pixelBytes.size());
  for (std::uint64_t x = 0; x < lists.size(); ++x) {
    for (std::uint64_t y : model::inBounds(p, x).indices)
      if (y != x) lists[x].push_back(y);
    std::sort(lists[x].begin(), lists[x].end());
  }
  return lists;
}

// The symmetric closure of the mask: x + o and x - o.
NeighborLists closureNeighborsOf(const Input& input) {
  NeighborLists lists = neighborsOf(input, false);
  const NeighborLists back = neighborsOf(input, true);
  for (std::size_t x = 0; x < lists.size(); ++x) {
    lists[x].insert(lists[x].end(), back[x].begin(), back[x].end());
    std::sort(lists[x].begin(), lists[x].end());
    lists[x].erase(std::unique(lists[x].begin(), lists[x].end()), lists[x].end());
  }
  return lists;
}

template <typename T>
bool sameZone(T a, T b) {
  return a == b || (isNaN(a) && isNaN(b));
}

// Flood fill from every unlabeled member in linear order under the closure;
// members are the nonzero elements, or all of them for flat zones.
template <typename T>
std::vector<std::uint64_t> floodFill(const std::vector<T>& in, const NeighborLists& adjacency,
                                     bool flat, std::uint64_t& count) {
  std::vector<std::uint64_t> labels(in.size(), 0);
  count = 0;
  for (std::uint64_t seed = 0; seed < in.size(); ++seed) {
    if (labels[seed] != 0 || (!flat && in[seed] == T(0))) continue;
    labels[seed] = ++count;
    std::deque<std::uint64_t> queue{seed};
    while (!queue.empty()) {
      const std::uint64_t x = queue.front();
      queue.pop_front();
      for (std::uint64_t y : adjacency[x]) {
        const bool joins = flat ? sameZone(in[x], in[y]) : in[y] != T(0);
        if (joins && labels[y] == 0) {
          labels[y] = count;
          queue.push_back(y);
        }
      }
    }
  }
  return labels;
}

// The faults of an operation with an output of the input's sizes (no
// in-place form: its output has a type of its own) or without an output.
std::vector<std::string> analysisFaults(const Input& input, bool hasOutput) {
  std::vector<std::string> faults;
  if (hasOutput &&
      (input.output == OutputForm::longer || input.output == OutputForm::extraDimension))
    faults.emplace_back("output");
  const bool noMember =
      input.maskSizes.empty() || std::none_of(input.maskBytes.begin(), input.maskBytes.end(),
                                              [](std::uint8_t b) { return b != 0; });
  if (noMember || input.maskSizes.size() > input.imageSizes.size()) faults.emplace_back("mask");
  if (input.threads == 0) faults.emplace_back("threads");
  return faults;
}

NeighborhoodDescription maskOf(const Input& input) {
  return NeighborhoodDescription(input.maskBytes.data(), input.maskSizes.size(),
                                 input.maskSizes.data(), static_cast<CenterType>(input.center));
}

// A result and the count that came with it (0 where none does).
template <typename Out>
using Counted = std::pair<std::vector<Out>, std::uint64_t>;

// Runs into(output view) -> count, or returning() -> Counted for the
// returned form, and gives its result; nothing when it refused the faults
// as it must (std::invalid_argument naming one, output unchanged).
template <typename Out, typename Into, typename Returning>
std::optional<Counted<Out>> runAnalysis(const Input& input, const char* name, Into into,
                                        Returning returning) {
  Sizes outputSizes = input.imageSizes;
  if (input.output == OutputForm::longer && !outputSizes.empty()) ++outputSizes.back();
  if (input.output == OutputForm::longer && outputSizes.empty()) outputSizes.push_back(2);
  if (input.output == OutputForm::extraDimension) outputSizes.push_back(1);
  Buffer<Out> target(support::elementCount(outputSizes));
  for (std::uint64_t i = 0; i < target.count; ++i)
    target.values[i] = pixelFromByte<Out>(static_cast<std::uint8_t>(i * 37 + 0x5b));
  const std::vector<Out> before = target.copy();
  const std::vector<std::string> faults = analysisFaults(input, true);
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

template <typename Label, typename T>
void checkLabeling(const Input& input, const std::vector<T>& pixels, zorvane::Components components,
                   const std::vector<std::uint64_t>& expected, std::uint64_t expectedCount) {
  const char* name = components == zorvane::Components::flatZones ? "labelComponents (flat zones)"
                                                                  : "labelComponents (nonzero)";
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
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
    if (!overflows) fail(input, name, "reported an overflow of a count that fits");
    return;
  }
  if (!result) return;
  if (overflows) fail(input, name, "did not report an overflow of its label type");
  if (result->second != expectedCount) fail(input, name, "counts differ");
  if (!std::equal(expected.begin(), expected.end(), result->first.begin(),
                  [](std::uint64_t e, Label l) { return e == l; }))
    fail(input, name, "labels differ");
}

// labelBlock: the labels, the count and each label's first element.
template <typename T>
void checkLabelBlock(const Input& input, const std::vector<T>& pixels,
                     const std::vector<std::uint64_t>& expected, std::uint64_t expectedCount) {
  if (!analysisFaults(input, false).empty()) return;
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  std::vector<std::uint32_t> labels(pixels.size());
  const auto block =
      zorvane::labelBlock(image, ImageView<std::uint32_t>(labels.data(), input.imageSizes),
                          maskOf(input), zorvane::Components::nonzero, input.threads);
  std::vector<std::uint64_t> firsts;
  for (std::uint64_t x = 0; x < expected.size(); ++x)
    if (expected[x] > firsts.size()) firsts.push_back(x);
  if (block.count != expectedCount || block.firstElements != firsts ||
      !std::equal(expected.begin(), expected.end(), labels.begin(),
                  [](std::uint64_t e, std::uint32_t l) { return e == l; }))
    fail(input, "labelBlock", "labels, count or first elements differ");
}

template <typename T>
void checkLabelings(const Input& input, const std::vector<T>& pixels,
                    const NeighborLists& closure) {
  for (const auto components : {zorvane::Components::nonzero, zorvane::Components::flatZones}) {
    std::uint64_t count = 0;
    const auto expected =
        analysisFaults(input, false).empty()
            ? floodFill(pixels, closure, components == zorvane::Components::flatZones, count)
            : std::vector<std::uint64_t>();
    if (input.pixelType / 10 % 2 == 0)
      checkLabeling<std::uint32_t>(input, pixels, components, expected, count);
    else
      checkLabeling<std::uint64_t>(input, pixels, components, expected, count);
    checkLabeling<std::uint8_t>(input, pixels, components, expected, count);
    if (components == zorvane::Components::nonzero) checkLabelBlock(input, pixels, expected, count);
  }
}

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
void checkExtrema(const Input& input, const std::vector<T>& pixels, const NeighborLists& closure,
                  const NeighborLists& forward) {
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

// The CSR rows by definition: for every node its in-bounds neighbors under
// the mask as given that are nodes, as node numbers, ascending.
template <typename Index>
void checkGraph(const Input& input, const char* name, const zorvane::PixelGraph<Index>& graph,
                const NeighborLists& forward, const std::vector<std::uint8_t>& isNode,
                bool listsNodes) {
  std::vector<std::uint64_t> nodes;
  std::vector<std::uint64_t> nodeOf(isNode.size(), 0);
  for (std::uint64_t x = 0; x < isNode.size(); ++x)
    if (isNode[x]) {
      nodeOf[x] = nodes.size();
      nodes.push_back(x);
    }
  if (listsNodes ? graph.nodes != nodes : !graph.nodes.empty()) fail(input, name, "nodes differ");
  if (graph.rowPointers.size() != nodes.size() + 1 || graph.rowPointers.front() != 0 ||
      graph.rowPointers.back() != graph.columns.size() ||
      !std::is_sorted(graph.rowPointers.begin(), graph.rowPointers.end()))
    fail(input, name, "row pointers differ");
  for (std::size_t node = 0; node < nodes.size(); ++node) {
    std::vector<Index> row;
    for (std::uint64_t y : forward[nodes[node]])
      if (isNode[y]) row.push_back(static_cast<Index>(nodeOf[y]));
    const auto first = graph.columns.begin() + graph.rowPointers[node];
    const auto last = graph.columns.begin() + graph.rowPointers[node + 1];
    if (!std::equal(first, last, row.begin(), row.end()))
      fail(input, name, "row " + std::to_string(node) + " differs");
  }
  const auto edges = zorvane::edgeList(graph);
  for (std::size_t node = 0; node < nodes.size(); ++node)
    for (Index e = graph.rowPointers[node]; e < graph.rowPointers[node + 1]; ++e)
      if (edges.sources.at(e) != node || edges.targets.at(e) != graph.columns[e])
        fail(input, "edgeList", "edge " + std::to_string(e) + " differs");
  if (edges.sources.size() != graph.columns.size() ||
      edges.targets.size() != graph.columns.size() || edges.nodes != graph.nodes)
    fail(input, "edgeList", "edge or node count differs");
}

template <typename Build>
void expectRefusal(const Input& input, const char* name, Build build) {
  const std::vector<std::string> faults = analysisFaults(input, false);
  try {
    build();
  } catch (const std::invalid_argument& error) {
    if (!namesOneOf(error.what(), faults))
      fail(input, name, std::string("the message names none of the faults: ") + error.what());
    return;
  }
  fail(input, name, "accepted a fault of " + faults.front());
}

template <typename T>
void checkGraphs(const Input& input, const std::vector<T>& pixels, const NeighborLists& forward) {
  const ImageView<const T> image(pixels.data(), input.imageSizes);
  const NeighborhoodDescription mask = maskOf(input);
  if (!analysisFaults(input, false).empty()) {
    expectRefusal(input, "pixelGraph", [&] {
      zorvane::pixelGraph<std::uint64_t>(input.imageSizes, mask, input.threads);
    });
    expectRefusal(input, "pixelGraph (foreground)",
                  [&] { zorvane::pixelGraph<std::uint32_t>(image, mask, input.threads); });
    return;
  }
  checkGraph(input, "pixelGraph",
             zorvane::pixelGraph<std::uint64_t>(input.imageSizes, mask, input.threads), forward,
             std::vector<std::uint8_t>(pixels.size(), 1), false);
  std::vector<std::uint8_t> foreground(pixels.size());
  std::transform(pixels.begin(), pixels.end(), foreground.begin(),
                 [](T value) { return value != T(0); });
  checkGraph(input, "pixelGraph (foreground)",
             zorvane::pixelGraph<std::uint32_t>(image, mask, input.threads), forward, foreground,
             true);
}

template <typename T>
void checkAnalysis(const Input& input) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(),
                 analysisPixelFromByte<T>);
  const bool valid = analysisFaults(input, false).empty();
  const NeighborLists closure = valid ? closureNeighborsOf(input) : NeighborLists();
  const NeighborLists forward = valid ? neighborsOf(input, false) : NeighborLists();
  checkLabelings(input, pixels, closure);
  checkExtrema(input, pixels, closure, forward);
  checkGraphs(input, pixels, forward);
}

#undef ZORVANE_OPERATION

template <typename... T>
struct TypeList {};
using PixelTypes = TypeList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                            std::uint32_t, std::int64_t, std::uint64_t, float, double>;

template <typename T>
void checkPixelType(const Input& input) {
  checkGrey<T>(input);
  checkFilters<T>(input);
  checkAnalysis<T>(input);
}

// checkPixelType<T> for the index-th type of the list.
template <typename First, typename... Rest>
void checkPixelTypeAt(std::size_t index, const Input& input, TypeList<First, Rest...>) {
  if constexpr (sizeof...(Rest) == 0) {
    checkPixelType<First>(input);
  } else {
    if (index == 0) return checkPixelType<First>(input);
    checkPixelTypeAt(index - 1, input, TypeList<Rest...>{});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = decode(data, size);
  checkPixelTypeAt(input.pixelType % 10, input, PixelTypes{});
  if (input.pixelType % 2 == 0)
    checkBinary<bool>(input);
  else
    checkBinary<std::uint8_t>(input);
  return 0;
}
