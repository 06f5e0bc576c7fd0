// libFuzzer target for the operations layer: decodes an image, a mask, a
// pixel type, a thread count and the form of the output from its input, runs
// every operation of kOperations on them and compares each result with the
// definition computed by brute force from the model of the tests
// (tests/support/model.hpp): for each location, each mask member, in bounds
// by plain subscripts. On bad arguments an operation must throw
// std::invalid_argument naming one of them and leave the output as it was. A
// difference is printed and aborts.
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
//   1 byte each pixel, mapped to the type by pixelFromByte()
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "model.hpp"
#include "sizes.hpp"
#include "zorvane/image.hpp"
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
         std::to_string(static_cast<int>(input.output));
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
std::vector<std::string> faultsOf(const Input& input) {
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
  return faults;
}

bool namesOneOf(const std::string& message, const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return message.rfind(argument + ": ", 0) == 0;
  });
}

// Runs the operation, op(input, output, mask, threads) or, for the returned
// form, op(input, mask, threads), and checks the result against expected(),
// or, when the case has faults, for std::invalid_argument with nothing
// written.
template <typename T, typename Op, typename Expected>
void check(const Input& input, const char* name, Op op, Expected expected) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(),
                 pixelFromByte<T>);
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

  const std::vector<std::string> faults = faultsOf(input);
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
  if (result != expected(pixels, input)) fail(input, name, "results differ");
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

// The operations at one pixel type. A new operation is one more call of
// check(): the library's function and its brute-force definition.
template <typename T>
void checkGrey(const Input& input) {
  check<T>(input, "greyDilation", ZORVANE_OPERATION(greyDilation),
           [](const std::vector<T>& in, const Input& c) {
             return bruteForce(in, c, true, lowest<T>(), larger<T>);
           });
  check<T>(input, "greyErosion", ZORVANE_OPERATION(greyErosion),
           [](const std::vector<T>& in, const Input& c) {
             return bruteForce(in, c, false, highest<T>(), smaller<T>);
           });
}

// Binary: 1 where some (dilation) or every (erosion) in-bounds member is set.
template <typename T>
void checkBinary(const Input& input) {
  const auto set = [](T value) { return static_cast<T>(value != T(0) ? 1 : 0); };
  check<T>(input, "binaryDilation", ZORVANE_OPERATION(binaryDilation),
           [&](const std::vector<T>& in, const Input& c) {
             return bruteForce(in, c, true, T(0), [&](T a, T b) { return larger(a, set(b)); });
           });
  check<T>(input, "binaryErosion", ZORVANE_OPERATION(binaryErosion),
           [&](const std::vector<T>& in, const Input& c) {
             return bruteForce(in, c, false, T(1), [&](T a, T b) { return smaller(a, set(b)); });
           });
}

#undef ZORVANE_OPERATION

template <typename... T>
struct TypeList {};
using PixelTypes = TypeList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                            std::uint32_t, std::int64_t, std::uint64_t, float, double>;

// checkGrey<T> for the index-th type of the list.
template <typename First, typename... Rest>
void checkGreyAt(std::size_t index, const Input& input, TypeList<First, Rest...>) {
  if constexpr (sizeof...(Rest) == 0) {
    checkGrey<First>(input);
  } else {
    if (index == 0) return checkGrey<First>(input);
    checkGreyAt(index - 1, input, TypeList<Rest...>{});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = decode(data, size);
  checkGreyAt(input.pixelType % 10, input, PixelTypes{});
  if (input.pixelType % 2 == 0)
    checkBinary<bool>(input);
  else
    checkBinary<std::uint8_t>(input);
  return 0;
}
