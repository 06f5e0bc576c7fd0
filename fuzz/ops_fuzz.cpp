// libFuzzer target for the operations layer: decodes an image, a mask, a
// pixel type, a thread count, the form of the output and correlation
// weights from its input (the layout is in ops_fuzz.hpp), runs the
// morphology (grey and binary dilation and erosion), the linear filters
// (correlate, meanFilter), the rank filters under every border mode and
// the analysis operations (labeling, extrema,
// the pixel graph) on them and checks each result against its definition
// computed by brute force from the model of the tests
// (tests/support/model.hpp): for each location, each mask member, in bounds
// by plain subscripts. The morphology and the analysis must match exactly,
// the filters within the rounding of their sums. On bad arguments an
// operation must throw std::invalid_argument naming one of them and leave
// the output as it was. A difference is printed and aborts.
//
// This file decodes the input and runs the families of checks; each family
// is a translation unit of its own (ops_fuzz_*.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ops_fuzz.hpp"

namespace ops_fuzz {
namespace {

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
         std::to_string(input.weights.size()) + (input.normalize ? " normalised" : "") +
         ", border mode " + std::to_string(static_cast<int>(input.borderMode)) + " byte " +
         std::to_string(input.borderByte) + ", rank form " + std::to_string(input.rankForm);
}

}  // namespace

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
  input.borderMode = static_cast<zorvane::BorderMode>(in.byte() % 6);
  input.borderByte = in.byte();
  input.rankForm = in.byte();
  return input;
}

namespace {

// Where position q of a line of n elements reads from under the mode, -1
// for none: the extension stepped through from the nearer end.
std::int64_t stepOutwards(std::int64_t q, std::int64_t n, zorvane::BorderMode mode) {
  using zorvane::BorderMode;
  if (q >= 0 && q < n) return q;
  if (mode == BorderMode::ignore || mode == BorderMode::constant) return -1;
  std::int64_t source = q < 0 ? 0 : n - 1;
  std::int64_t step = q < 0 ? 1 : -1;  // of the source, as q moves one further out
  std::int64_t distance = q < 0 ? -q : q - n + 1;
  if (mode == BorderMode::nearest) return source;
  if (mode == BorderMode::wrap) return ((q % n) + n) % n;
  if (mode == BorderMode::mirror && n == 1) return 0;
  // reflect repeats the end element, mirror does not.
  if (mode == BorderMode::mirror) source += step;
  for (--distance; distance > 0; --distance) {
    if (source + step < 0 || source + step >= n) {
      step = -step;
      if (mode == BorderMode::reflect) continue;
    }
    source += step;
  }
  return source;
}

}  // namespace

std::vector<std::int64_t> readsUnder(const model::Placement& p, std::uint64_t location,
                                     zorvane::BorderMode mode) {
  const std::size_t dims = p.size.size();
  std::vector<std::int64_t> subscript(dims);
  std::uint64_t rest = location;
  for (std::size_t d = 0; d < dims; ++d) {
    subscript[d] = static_cast<std::int64_t>(rest % static_cast<std::uint64_t>(p.size[d]));
    rest /= static_cast<std::uint64_t>(p.size[d]);
  }
  std::vector<std::int64_t> reads;
  for (const auto& offsets : p.neighbors) {
    std::int64_t index = 0;
    for (std::size_t d = 0; d < dims && index >= 0; ++d) {
      const std::int64_t source = stepOutwards(subscript[d] + offsets[d], p.size[d], mode);
      index = source < 0 ? -1 : index + source * p.stride[d];
    }
    reads.push_back(index);
  }
  return reads;
}

[[noreturn]] void fail(const Input& input, const char* operation, const std::string& what) {
  std::fprintf(stderr, "%s differs from its definition\n  case: %s\n  %s\n", operation,
               describe(input).c_str(), what.c_str());
  __builtin_trap();
}

std::vector<std::string> faultsOf(const Input& input, bool takesWeights) {
  std::vector<std::string> faults;
  // An image without elements shares no element with its own buffer.
  const bool inPlace =
      input.output == OutputForm::inPlace && support::elementCount(input.imageSizes) != 0;
  if (input.output == OutputForm::longer || input.output == OutputForm::extraDimension || inPlace)
    faults.emplace_back("output");
  if (maskIsFaulty(input)) faults.emplace_back("mask");
  if (input.threads == 0) faults.emplace_back("threads");
  if (takesWeights && input.extraWeight) faults.emplace_back("weights");
  return faults;
}

bool maskIsFaulty(const Input& input) {
  const bool noMember =
      input.maskSizes.empty() || std::none_of(input.maskBytes.begin(), input.maskBytes.end(),
                                              [](std::uint8_t b) { return b != 0; });
  return noMember || input.maskSizes.size() > input.imageSizes.size();
}

bool namesOneOf(const std::string& message, const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return message.rfind(argument + ": ", 0) == 0;
  });
}

model::Placement placement(const Input& input, bool reflect) {
  model::Neighborhood members = model::fromMask(input.maskBytes, input.maskSizes, input.center);
  if (reflect) model::apply(members, model::Edit::Reflect);
  return model::place(members, input.imageSizes);
}

NeighborhoodDescription maskOf(const Input& input) {
  return NeighborhoodDescription(input.maskBytes.data(), input.maskSizes.size(),
                                 input.maskSizes.data(), static_cast<CenterType>(input.center));
}

Sizes outputSizesOf(const Input& input) {
  Sizes outputSizes = input.imageSizes;
  if (input.output == OutputForm::longer && !outputSizes.empty()) ++outputSizes.back();
  if (input.output == OutputForm::longer && outputSizes.empty()) outputSizes.push_back(2);
  if (input.output == OutputForm::extraDimension) outputSizes.push_back(1);
  return outputSizes;
}

}  // namespace ops_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ops_fuzz::Input input = ops_fuzz::decode(data, size);
  ops_fuzz::checkGreyMorphology(input);
  ops_fuzz::checkFilters(input);
  ops_fuzz::checkRank(input);
  ops_fuzz::checkAnalysis(input);
  ops_fuzz::checkBinaryMorphology(input);
  ops_fuzz::checkBinaryPasses(input);
  ops_fuzz::checkDistance(input);
  ops_fuzz::checkCompound(input);
  ops_fuzz::checkMeasurements(input);
  ops_fuzz::checkPeaks(input);
  ops_fuzz::checkWatershed(input);
  ops_fuzz::checkSeededWatershed(input);
  return 0;
}
