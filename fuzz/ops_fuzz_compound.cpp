// The fuzz target's compound morphology: opening, closing, the top-hats,
// the gradient and the Laplace, flat and non-flat (the correlation weights
// as heights, one too many an error of "heights"), and the binary forms,
// each equal to its composition of brute-force dilations and erosions
// under the case's border. These take the input's own buffer as output (in
// place), so that form is valid here; the returned form is a separate
// buffer, as they return nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_compound.hpp"
#include "ops_instances_morphology.hpp"
#include "ops_instances_nonflat_morphology.hpp"
#include "zorvane/compound.hpp"

namespace ops_fuzz {
namespace {

template <typename T>
T lowestOf() {
  using Limits = std::numeric_limits<T>;
  return Limits::has_infinity ? -Limits::infinity() : Limits::lowest();
}

template <typename T>
T highestOf() {
  using Limits = std::numeric_limits<T>;
  return Limits::has_infinity ? Limits::infinity() : Limits::max();
}

// A sum formed in double, converted to T once: rounded for floating types,
// truncated towards zero and clamped for integers.
template <typename T>
T heightedResult(double sum) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(sum);
  } else {
    using Limits = std::numeric_limits<T>;
    if (sum >= static_cast<double>(Limits::max())) return Limits::max();
    if (sum <= static_cast<double>(Limits::lowest())) return Limits::lowest();
    return static_cast<T>(std::trunc(sum));
  }
}

// One step: the extremum over the members' reads (reflected for dilation)
// under the border, NaN skipped, plus (dilation) or minus (erosion) the
// member's height; NaN where every read is NaN, the identity where nothing
// is read. Flat (no heights) in T, otherwise in double. Binary: reads are
// set or not and the result 0 or 1.
template <typename T>
std::vector<T> bruteStep(const std::vector<T>& in, const Input& input, bool dilate,
                         const std::vector<double>& heights, const zorvane::Border& border,
                         bool binary) {
  const model::Placement p = placement(input, dilate);
  const T borderValue =
      binary ? static_cast<T>(border.value != 0) : comparedBorderValue<T>(border.value);
  std::vector<T> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const std::vector<std::int64_t> reads = readsUnder(p, x, border.mode);
    bool anyRead = false;
    bool anyNumber = false;
    T best = binary ? T(!dilate) : dilate ? lowestOf<T>() : highestOf<T>();
    double bestSum = dilate ? -INFINITY : INFINITY;
    for (std::size_t j = 0; j < reads.size(); ++j) {
      T read;
      if (reads[j] >= 0) {
        read = in[static_cast<std::size_t>(reads[j])];
      } else if (border.mode == zorvane::BorderMode::constant) {
        read = borderValue;
      } else {
        continue;
      }
      if (binary) read = static_cast<T>(read != T(0));
      anyRead = true;
      if (isNaN(read)) continue;
      anyNumber = true;
      if (heights.empty()) {
        best = dilate ? (best < read ? read : best) : (read < best ? read : best);
      } else {
        const double sum = static_cast<double>(read) + (dilate ? heights[j] : -heights[j]);
        bestSum = dilate ? std::max(bestSum, sum) : std::min(bestSum, sum);
      }
    }
    if (anyRead && !anyNumber) {
      out[x] = std::numeric_limits<T>::quiet_NaN();
    } else if (heights.empty() || !anyNumber) {
      out[x] = best;
    } else {
      out[x] = heightedResult<T>(bestSum);
    }
  }
  return out;
}

// a - b and a + b in T: wrapping for integers, exclusive or for bool.
template <typename T>
T minus(T a, T b) {
  if constexpr (std::is_same_v<T, bool>) {
    return a != b;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
  } else {
    return static_cast<T>(a - b);
  }
}

template <typename T>
T plus(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
  } else {
    return static_cast<T>(a + b);
  }
}

enum class Compound { opening, closing, whiteTopHat, blackTopHat, gradient, laplace };

struct Reference {
  const Input& input;
  std::vector<double> heights;  // empty: flat
  zorvane::Border border;
  bool binary;

  template <typename T>
  std::vector<T> dilate(const std::vector<T>& in) const {
    return bruteStep(in, input, true, heights, border, binary);
  }
  template <typename T>
  std::vector<T> erode(const std::vector<T>& in) const {
    return bruteStep(in, input, false, heights, border, binary);
  }

  // The definitions of compound.hpp, the binary differences the exclusive
  // or of the images read as 0 and 1.
  template <typename T>
  std::vector<T> of(Compound kind, const std::vector<T>& in) const {
    std::vector<T> read = in;
    if (binary)
      for (auto&& v : read) v = static_cast<T>(v != T(0));
    const auto difference = [&](const std::vector<T>& a, const std::vector<T>& b) {
      std::vector<T> out(a.size());
      for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = binary ? static_cast<T>(a[i] != b[i]) : minus(a[i], b[i]);
      return out;
    };
    switch (kind) {
      case Compound::opening:
        return dilate(erode(in));
      case Compound::closing:
        return erode(dilate(in));
      case Compound::whiteTopHat:
        return difference(read, dilate(erode(in)));
      case Compound::blackTopHat:
        return difference(erode(dilate(in)), read);
      case Compound::gradient:
        return difference(dilate(in), erode(in));
      case Compound::laplace: {
        const std::vector<T> d = dilate(in);
        const std::vector<T> e = erode(in);
        std::vector<T> out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
          out[i] = minus(minus(plus(d[i], e[i]), in[i]), in[i]);
        return out;
      }
    }
    return {};
  }
};

// Runs op(image, output) with the case's output form (in place valid) and
// checks it against the reference, or, for a case with faults, for
// std::invalid_argument naming one of them with nothing written.
template <typename T, typename Op>
void runCompound(const Input& input, const char* name, Op op, Compound kind,
                 const Reference& reference, bool takesHeights) {
  std::vector<T> pixels(input.pixelBytes.size());
  std::transform(input.pixelBytes.begin(), input.pixelBytes.end(), pixels.begin(),
                 [](std::uint8_t b) { return morphologyPixelFromByte<T>(b); });
  Buffer<T> source(pixels.size());
  std::copy(pixels.begin(), pixels.end(), source.values.get());
  const Sizes outputSizes = outputSizesOf(input);
  Buffer<T> target = patternedOutput<T>(outputSizes);
  const std::vector<T> before = target.copy();
  const bool inPlace = input.output == OutputForm::inPlace;
  T* const outputData = inPlace ? source.values.get() : target.values.get();

  std::vector<std::string> faults;
  for (const std::string& fault : faultsOf(input, takesHeights)) {
    if (!(inPlace && fault == "output")) faults.push_back(fault);
  }
  if (takesHeights && !faults.empty() && faults.back() == "weights") faults.back() = "heights";
  try {
    op(ImageView<const T>(source.values.get(), input.imageSizes),
       ImageView<T>(outputData, outputSizes));
  } catch (const std::invalid_argument& error) {
    if (faults.empty()) fail(input, name, std::string("refused valid arguments: ") + error.what());
    if (!namesOneOf(error.what(), faults))
      fail(input, name, std::string("the message names none of the faults: ") + error.what());
    if (!sameValues(target.copy(), before) || !sameValues(source.copy(), pixels))
      fail(input, name, "wrote before refusing its arguments");
    return;
  }
  if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
  const std::vector<T> result = inPlace ? source.copy() : target.copy();
  if (!inPlace && !sameValues(source.copy(), pixels)) fail(input, name, "changed its input");
  if (!sameValues(result, reference.of(kind, pixels))) fail(input, name, "results differ");
}

// The grey operations of compound.hpp at T, flat then non-flat; the
// Laplace is not defined for bool.
#define ZORVANE_COMPOUND(function, kind, ...)             \
  runCompound<T>(                                         \
      input, #function,                                   \
      [&](ImageView<const T> in, ImageView<T> out) {      \
        zorvane::function<T>(in, out, mask, __VA_ARGS__); \
      },                                                  \
      kind, reference, takesHeights)

template <typename T>
void checkGreyCompoundAt(const Input& input, bool takesHeights) {
  const NeighborhoodDescription mask = maskOf(input);
  const zorvane::Border border{input.borderMode, borderValueOf<T>(input)};
  const unsigned threads = input.threads;
  const std::vector<double> heights = takesHeights ? input.weights : std::vector<double>();
  const Reference reference{input, heights, border, false};
  if (takesHeights) {
    ZORVANE_COMPOUND(greyOpening, Compound::opening, heights, border, threads);
    ZORVANE_COMPOUND(greyClosing, Compound::closing, heights, border, threads);
    ZORVANE_COMPOUND(whiteTopHat, Compound::whiteTopHat, heights, border, threads);
    ZORVANE_COMPOUND(blackTopHat, Compound::blackTopHat, heights, border, threads);
    ZORVANE_COMPOUND(morphologicalGradient, Compound::gradient, heights, border, threads);
    ZORVANE_COMPOUND(morphologicalLaplace, Compound::laplace, heights, border, threads);
  } else {
    ZORVANE_COMPOUND(greyOpening, Compound::opening, border, threads);
    ZORVANE_COMPOUND(greyClosing, Compound::closing, border, threads);
    ZORVANE_COMPOUND(whiteTopHat, Compound::whiteTopHat, border, threads);
    ZORVANE_COMPOUND(blackTopHat, Compound::blackTopHat, border, threads);
    ZORVANE_COMPOUND(morphologicalGradient, Compound::gradient, border, threads);
    ZORVANE_COMPOUND(morphologicalLaplace, Compound::laplace, border, threads);
  }
}

template <typename T>
void checkBinaryCompoundAt(const Input& input) {
  const NeighborhoodDescription mask = maskOf(input);
  const zorvane::Border border{input.borderMode, borderValueOf<T>(input)};
  const unsigned threads = input.threads;
  const Reference reference{input, {}, border, true};
  const bool takesHeights = false;
  ZORVANE_COMPOUND(binaryOpening, Compound::opening, border, threads);
  ZORVANE_COMPOUND(binaryClosing, Compound::closing, border, threads);
  ZORVANE_COMPOUND(binaryWhiteTopHat, Compound::whiteTopHat, border, threads);
  ZORVANE_COMPOUND(binaryBlackTopHat, Compound::blackTopHat, border, threads);
  ZORVANE_COMPOUND(binaryGradient, Compound::gradient, border, threads);
}

#undef ZORVANE_COMPOUND

}  // namespace

void checkCompound(const Input& input) {
  visitPixelType(input, [&](auto type) {
    using T = typename decltype(type)::type;
    checkGreyCompoundAt<T>(input, false);
    checkGreyCompoundAt<T>(input, true);
  });
  if (input.pixelType % 2 == 0)
    checkBinaryCompoundAt<bool>(input);
  else
    checkBinaryCompoundAt<std::uint8_t>(input);
}

}  // namespace ops_fuzz
