// The fuzz target's reconstruction family: reconstruction by dilation and
// by erosion against geodesic steps iterated to stability, h-maxima and
// h-minima through that reconstruction (and, for integers, against paths),
// grey hole filling as the erosion from the border, and the removal of
// small objects and holes against flood-filled component sizes. The pixel
// bytes give the mask image (levelPixelFromByte()) and, nibbles swapped,
// the marker; the pixel type byte picks int8, uint8 or float (b % 3); the
// rank form byte picks h and the size of the removals.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ops_fuzz_analysis.hpp"
#include "reconstruction_model.hpp"
#include "zorvane/reconstruction.hpp"

namespace ops_fuzz {
namespace {

using zorvane::Reconstruction;
using ReconstructionTypes = TypeList<std::int8_t, std::uint8_t, float>;

// The faults of these operations: the neighborhood is "connectivity".
std::vector<std::string> reconstructionFaults(const Input& input) {
  std::vector<std::string> faults;
  if (input.output == OutputForm::longer || input.output == OutputForm::extraDimension)
    faults.emplace_back("output");
  if (maskIsFaulty(input)) faults.emplace_back("connectivity");
  if (input.threads == 0) faults.emplace_back("threads");
  return faults;
}

bool valid(const Input& input) { return reconstructionFaults(input).empty(); }

std::uint8_t swappedNibbles(std::uint8_t b) {
  return static_cast<std::uint8_t>((b >> 4) | (b << 4));
}

// Runs into(output view) or returning() as runAnalysis() does; the same at
// the other of 1 and 3 threads must give the same result.
template <typename Out, typename Into, typename Returning>
void expectResult(const Input& input, const char* name, std::vector<std::string> faults,
                  const std::vector<Out>& expected, Into into, Returning returning) {
  const auto result = runAnalysis<Out>(
      input, name, [&](ImageView<Out> out) { return (into(out, input.threads), std::uint64_t(0)); },
      [&] { return Counted<Out>(returning(input.threads), 0); }, faults);
  if (!result) return;
  if (!sameValues(result->first, expected)) fail(input, name, "results differ");
  if (!sameValues(returning(input.threads == 1 ? 3u : 1u), expected))
    fail(input, name, "results differ at another thread count");
}

template <typename T>
void checkReconstruct(const Input& input, const std::vector<T>& marker, const std::vector<T>& mask,
                      const NeighborLists& sources) {
  const ImageView<const T> markerView(marker.data(), input.imageSizes);
  const ImageView<const T> maskView(mask.data(), input.imageSizes);
  const NeighborhoodDescription connectivity = maskOf(input);
  for (const Reconstruction method : {Reconstruction::byDilation, Reconstruction::byErosion}) {
    const bool dilation = method == Reconstruction::byDilation;
    const std::vector<T> expected =
        valid(input) ? support::reconstructionByDefinition(marker, mask, sources, dilation)
                     : std::vector<T>();
    expectResult<T>(
        input, dilation ? "reconstruct (dilation)" : "reconstruct (erosion)",
        reconstructionFaults(input), expected,
        [&](ImageView<T> out, unsigned threads) {
          // The in-place form: the output holds the marker (when valid, so
          // that a refusal still finds the output as it was).
          if (input.output == OutputForm::inPlace && valid(input)) {
            std::copy(marker.begin(), marker.end(), out.data());
            zorvane::reconstruct(ImageView<const T>(out.data(), out.sizes()), maskView, out,
                                 connectivity, method, threads);
          } else {
            zorvane::reconstruct(markerView, maskView, out, connectivity, method, threads);
          }
        },
        [&](unsigned threads) {
          return zorvane::reconstruct(markerView, maskView, connectivity, method, threads);
        });
  }
}

// h from the rank form byte b % 8: 0 (refused), 1 to 4 (halves for float),
// the range, the range plus one, the type's largest value.
template <typename T>
zorvane::detail::reconstruction::Height<T> heightOf(const Input& input,
                                                    const std::vector<T>& image) {
  using Height = zorvane::detail::reconstruction::Height<T>;
  T lowest = std::numeric_limits<T>::max(), highest = std::numeric_limits<T>::lowest();
  for (const T v : image) {
    if (isNaN(v)) continue;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  const Height range =
      highest >= lowest ? static_cast<Height>(static_cast<T>(highest - lowest)) : 0;
  const int k = input.rankForm % 8;
  if (k <= 4) return std::is_floating_point_v<T> ? Height(k) / 2 : Height(k);
  if (k == 5) return range;
  if (k == 6 && range < std::numeric_limits<T>::max()) return static_cast<Height>(range + 1);
  return std::numeric_limits<T>::max();
}

template <typename T>
void checkHExtrema(const Input& input, const std::vector<T>& image, const NeighborLists& sources) {
  const auto h = heightOf(input, image);
  std::vector<std::string> faults = reconstructionFaults(input);
  if (!(h > 0)) faults.emplace_back("h");
  const bool ok = faults.empty();
  const ImageView<const T> view(image.data(), input.imageSizes);
  const NeighborhoodDescription connectivity = maskOf(input);
  for (const bool maxima : {true, false}) {
    const auto h64 = static_cast<double>(h);
    const std::vector<std::uint8_t> expected =
        ok ? support::hExtremaByShift(image, h64, sources, maxima) : std::vector<std::uint8_t>();
    if constexpr (std::is_integral_v<T>) {
      if (ok && maxima && support::hMaximaByPaths(image, h64, sources) != expected)
        fail(input, "hMaxima", "the shift and the paths disagree");
    }
    const auto into = [&](ImageView<std::uint8_t> out, unsigned threads) {
      if (maxima)
        zorvane::hMaxima(view, h, out, connectivity, threads);
      else
        zorvane::hMinima(view, h, out, connectivity, threads);
    };
    expectResult<std::uint8_t>(
        input, maxima ? "hMaxima" : "hMinima", faults, expected, into, [&](unsigned threads) {
          std::vector<std::uint8_t> marks(image.size());
          into(ImageView<std::uint8_t>(marks.data(), input.imageSizes), threads);
          return marks;
        });
  }
}

// The elements into which a value could flow from outside: fewer in-bounds
// sources than the mask has moving members.
std::vector<std::uint8_t> borderOf(const Input& input, const NeighborLists& sources) {
  const model::Placement p = placement(input, true);
  const auto moving = std::count_if(p.neighbors.begin(), p.neighbors.end(), [](const auto& o) {
    return std::any_of(o.begin(), o.end(), [](std::int64_t v) { return v != 0; });
  });
  std::vector<std::uint8_t> border(sources.size());
  for (std::size_t x = 0; x < sources.size(); ++x)
    border[x] = static_cast<std::ptrdiff_t>(sources[x].size()) < moving;
  return border;
}

template <typename T>
void checkFillHoles(const Input& input, const std::vector<T>& image, const NeighborLists& sources) {
  std::vector<T> expected;
  if (valid(input)) {
    T highest = std::numeric_limits<T>::lowest();
    for (const T v : image)
      if (!isNaN(v)) highest = std::max(highest, v);
    const std::vector<std::uint8_t> border = borderOf(input, sources);
    std::vector<T> marker(image.size(), highest);
    for (std::size_t x = 0; x < image.size(); ++x)
      if (border[x]) marker[x] = image[x];
    expected = support::reconstructionByDefinition(marker, image, sources, false);
  }
  const ImageView<const T> view(image.data(), input.imageSizes);
  const NeighborhoodDescription connectivity = maskOf(input);
  std::vector<std::string> faults = reconstructionFaults(input);
  // Its own input is no output of it (one that is empty overlaps nothing).
  const bool intoInput = input.output == OutputForm::inPlace && !image.empty();
  if (intoInput) faults.emplace_back("output");
  expectResult<T>(
      input, "fillHoles", faults, expected,
      [&](ImageView<T> out, unsigned threads) {
        if (intoInput) {
          std::vector<T> own = image;
          const std::vector<T> before = own;
          try {
            zorvane::fillHoles(ImageView<const T>(own.data(), input.imageSizes),
                               ImageView<T>(own.data(), input.imageSizes), connectivity, threads);
          } catch (...) {
            if (!sameValues(own, before)) fail(input, "fillHoles", "wrote its own input");
            throw;
          }
        }
        zorvane::fillHoles(view, out, connectivity, threads);
      },
      [&](unsigned threads) {
        std::vector<T> filled(image.size());
        zorvane::fillHoles(view, ImageView<T>(filled.data(), input.imageSizes), connectivity,
                           threads);
        return filled;
      });
}

// Objects: the nonzero elements of components (under the closure) of at
// least `size` elements; holes: those and the zero components of fewer.
template <typename T>
void checkRemovals(const Input& input, const std::vector<T>& image, const NeighborLists& closure) {
  const std::uint64_t size = input.rankForm / 8 % 8;
  std::vector<std::uint8_t> objects, holes;
  if (valid(input)) {
    std::vector<std::uint8_t> set(image.size());
    for (std::size_t x = 0; x < image.size(); ++x) set[x] = image[x] != T(0);
    std::uint64_t count = 0;
    const auto zones = support::floodFill(set, closure, true, count);
    std::vector<std::uint64_t> elements(count + 1, 0);
    for (const auto zone : zones) ++elements[zone];
    for (std::size_t x = 0; x < image.size(); ++x) {
      objects.push_back(set[x] && elements[zones[x]] >= size);
      holes.push_back(set[x] || elements[zones[x]] < size);
    }
  }
  const ImageView<const T> view(image.data(), input.imageSizes);
  const NeighborhoodDescription connectivity = maskOf(input);
  for (const bool removeHoles : {false, true}) {
    const auto into = [&](ImageView<std::uint8_t> out, unsigned threads) {
      ImageView<const T> source = view;
      // Over their own image, where its elements are bytes.
      if constexpr (sizeof(T) == 1) {
        if (input.output == OutputForm::inPlace && valid(input)) {
          std::copy(image.begin(), image.end(), reinterpret_cast<T*>(out.data()));
          source = ImageView<const T>(reinterpret_cast<const T*>(out.data()), out.sizes());
        }
      }
      if (removeHoles)
        zorvane::removeSmallHoles(source, out, size, connectivity, threads);
      else
        zorvane::removeSmallObjects(source, out, size, connectivity, threads);
    };
    expectResult<std::uint8_t>(
        input, removeHoles ? "removeSmallHoles" : "removeSmallObjects", reconstructionFaults(input),
        removeHoles ? holes : objects, into, [&](unsigned threads) {
          std::vector<std::uint8_t> marks(image.size());
          into(ImageView<std::uint8_t>(marks.data(), input.imageSizes), threads);
          return marks;
        });
  }
}

template <typename T>
void checkReconstructionAt(const Input& input, const NeighborLists& closure) {
  const std::vector<T> mask = levelPixelsOf<T>(input);
  std::vector<T> marker(mask.size());
  for (std::size_t x = 0; x < marker.size(); ++x)
    marker[x] = levelPixelFromByte<T>(swappedNibbles(input.pixelBytes[x]));
  const NeighborLists sources = valid(input) ? neighborsOf(input, true) : NeighborLists();
  checkReconstruct(input, marker, mask, sources);
  checkHExtrema(input, mask, sources);
  checkFillHoles(input, mask, sources);
  checkRemovals(input, mask, closure);
}

}  // namespace

void checkReconstruction(const Input& input, const NeighborLists& closure) {
  visitTypeAt(input.pixelType % 3, ReconstructionTypes(), [&](auto type) {
    checkReconstructionAt<typename decltype(type)::type>(input, closure);
  });
}

}  // namespace ops_fuzz
