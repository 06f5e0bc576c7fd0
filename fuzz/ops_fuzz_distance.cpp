// The fuzz target's distance transforms: the exact Euclidean transform and
// its features against a brute-force nearest-background search, and the
// label transform against it, label by label; the pixel bytes give the
// image (even: background) and the labels (b % 3), the pixel type byte the
// sampling (even: 1 everywhere, odd: 1, 1.5, 2, ... by dimension).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "distance_model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_distance.hpp"
#include "sizes.hpp"
#include "zorvane/distance.hpp"

namespace ops_fuzz {
namespace {

using support::squaredDistance;

// The transform of the elements where inside(i) holds (others background).
template <typename Inside>
std::vector<double> nearestOutside(const Sizes& sizes, const std::vector<double>& sampling,
                                   std::uint64_t count, Inside inside) {
  // The search wants the targets marked, so the predicate is negated: with inside true for
  // elements 0 and 1 of three, outside is 0 0 1. The returned values are squared distances, which
  // is why callers take std::sqrt before comparing.
  std::vector<std::uint8_t> outside(count);
  for (std::uint64_t i = 0; i < count; ++i) outside[i] = !inside(i);
  return support::squaredDistancesTo(outside, sizes, sampling);
}

}  // namespace

void checkDistance(const Input& input) {
  const Sizes& sizes = input.imageSizes;
  const std::uint64_t count = support::elementCount(sizes);
  std::vector<std::uint8_t> image(count);
  std::vector<std::uint32_t> labels(count);
  // One byte drives both images, so their backgrounds differ: byte 3 is foreground in image but
  // label 0, while byte 4 is background in image but label 1.
  for (std::uint64_t i = 0; i < count; ++i) {
    image[i] = static_cast<std::uint8_t>(input.pixelBytes[i] % 2);
    labels[i] = static_cast<std::uint32_t>(input.pixelBytes[i] % 3);
  }
  // Multiples of 0.5 are exact in double, and so are the squares of small multiples, which suits
  // the comparisons below that use no tolerance.
  std::vector<double> sampling(sizes.size(), 1.0);
  if (input.pixelType % 2 == 1) {
    for (std::size_t d = 0; d < sampling.size(); ++d)
      sampling[d] = 1.0 + 0.5 * static_cast<double>(d);
  }
  std::vector<double> distances(count);
  std::vector<std::int64_t> features(count);
  const ImageView<std::int64_t> featureView(features.data(), sizes);
  // The one refusal accepted is that of 0 threads, with a message starting with "threads: " (rfind
  // at position 0 tests the prefix). Returning then also keeps the label transform from being
  // called with 0 threads.
  try {
    zorvane::euclideanDistanceTransform(ImageView<const std::uint8_t>(image.data(), sizes),
                                        ImageView<double>(distances.data(), sizes), sampling,
                                        input.threads, &featureView);
  } catch (const std::invalid_argument& error) {
    if (input.threads != 0 || std::string(error.what()).rfind("threads: ", 0) != 0)
      fail(input, "euclideanDistanceTransform", std::string("threw ") + error.what());
    return;
  }
  if (input.threads == 0) fail(input, "euclideanDistanceTransform", "took 0 threads");
  const std::vector<double> best =
      nearestOutside(sizes, sampling, count, [&](std::uint64_t i) { return image[i] != 0; });
  for (std::uint64_t x = 0; x < count; ++x) {
    // Without any background best is infinite, and so is its root, so the transform must give
    // infinity there too.
    if (distances[x] != std::sqrt(best[x]))
      fail(input, "euclideanDistanceTransform", "distance differs at " + std::to_string(x));
    // A feature is judged by its distance, not its index, so ties may go either way: in a row with
    // unit sampling and background at 0 and 4, element 2 has best 4 and may name either. The sign
    // is tested before the feature serves as an index; -1 is right only where no background
    // exists.
    if (std::isinf(best[x])
            ? features[x] != -1
            : features[x] < 0 || image[static_cast<std::size_t>(features[x])] != 0 ||
                  squaredDistance(x, static_cast<std::uint64_t>(features[x]), sizes, sampling) !=
                      best[x])
      fail(input, "euclideanDistanceTransform", "feature differs at " + std::to_string(x));
  }
  std::vector<double> labelled(count);
  zorvane::labelDistanceTransform(ImageView<const std::uint32_t>(labels.data(), sizes),
                                  ImageView<double>(labelled.data(), sizes), sampling,
                                  input.threads);
  // For label l everything else is outside, other labels included: in a row 1 1 2 with unit
  // sampling, element 0 must get 2, its distance to the 2. Elements of label 0 must get exactly 0.
  for (std::uint32_t l = 1; l < 3; ++l) {
    const std::vector<double> own =
        nearestOutside(sizes, sampling, count, [&](std::uint64_t i) { return labels[i] == l; });
    for (std::uint64_t x = 0; x < count; ++x) {
      if ((labels[x] == l && labelled[x] != std::sqrt(own[x])) ||
          (labels[x] == 0 && labelled[x] != 0.0))
        fail(input, "labelDistanceTransform", "distance differs at " + std::to_string(x));
    }
  }
}

}  // namespace ops_fuzz
