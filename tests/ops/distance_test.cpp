// The distance transforms against a brute-force nearest-background search:
// the exact Euclidean transform and its features (1 to 4 dimensions,
// anisotropic sampling, ties, no background, all background, thread
// counts), the label transform against the binary one per label, the
// chamfer and brute-force transforms against their metrics; scipy's
// choices among equidistant elements pinned by values it gives; and the
// argument checks.

#include <zorvane/distance.hpp>
#include <zorvane/masks.hpp>

#include <cmath>
#include <limits>

#include "../support/distance_model.hpp"
#include "../support/ops_instances_distance.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::ImageView;

// Random images from fixed seeds go through each transform, and the results are held against
// exhaustive searches. randomCases supplies the images; nearestBackground gives squared distances
// under the sampling, metricDistances whole step counts, and euclidean() wraps one library call
// into a Transform. The label test takes euclidean() itself as its reference, so it means
// something only while the first Euclidean test passes. Features are linear indices with dimension
// 0 varying fastest, and -1 stands for none in the Euclidean tests. The last test feeds in bad
// arguments and looks for untouched outputs.
const unsigned threadCounts[] = {1, 2, 7};
constexpr double inf = std::numeric_limits<double>::infinity();

using support::squaredDistance;
using support::subscriptsOf;

// Per element: the least squared distance to a zero element (inf: none).
std::vector<double> nearestBackground(const std::vector<std::uint8_t>& image, const Sizes& sizes,
                                      const std::vector<double>& sampling) {
  // Turns the image round, since the search measures to the flagged elements: pixels {1, 0, 1}
  // give flags {0, 1, 0}.
  std::vector<std::uint8_t> background(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) background[i] = image[i] == 0;
  // The distances stay squared, so that they compare directly with squaredDistance(); callers take
  // the root where the transform returns one.
  return support::squaredDistancesTo(background, sizes, sampling);
}

// Views are laid over the image with these sizes, so it must hold exactly product(sizes) pixels,
// with one spacing per dimension in sampling.
struct DistanceCase {
  Sizes sizes;
  std::vector<double> sampling;
  std::vector<std::uint8_t> image;
};

// Random images of 1 to 4 dimensions, foreground shares from sparse to
// nearly full (so that lines without background occur), samplings exact in
// binary (so that distances are exact and ties real).
std::vector<DistanceCase> randomCases(std::uint64_t seed) {
  // Only raw draws reduced with % are used, and the standard fixes the engine's sequence, so a
  // seed gives the same cases on every platform.
  std::mt19937_64 random(seed);
  const double spacings[] = {1.0, 2.0, 0.5, 3.0};
  const unsigned foregroundPercent[] = {20, 60, 90, 99};
  std::vector<DistanceCase> cases;
  for (std::size_t dims = 1; dims <= 4; ++dims) {
    // Even i keep unit spacing in every dimension, odd i draw one spacing per dimension; with the
    // two long cases below this makes 42 cases.
    for (int i = 0; i < 10; ++i) {
      DistanceCase c;
      // The limits shrink with the dimensions because metricDistances visits every pair of
      // elements: at most 17 * 17 = 289 elements in 2-D, 729 in 3-D and 625 in 4-D.
      const std::uint64_t longest = dims == 1 ? 40 : dims == 2 ? 17 : dims == 3 ? 9 : 5;
      for (std::size_t d = 0; d < dims; ++d) {
        // At least 1, so no image is empty, while dimensions of a single element do occur.
        c.sizes.push_back(1 + random() % longest);
        c.sampling.push_back(i % 2 == 0 ? 1.0 : spacings[random() % 4]);
      }
      const unsigned share = foregroundPercent[random() % 4];
      c.image.resize(product(c.sizes));
      // With a share of 99 about one pixel in a hundred is zero, so small images often have none
      // and reach the infinite-distance branch of the tests.
      for (auto& pixel : c.image) pixel = random() % 100 < share ? 1 : 0;
      cases.push_back(c);
    }
  }
  // Long lines of sparse background: runs of foreground longer and shorter
  // than those the unit-spacing pass takes directly.
  for (const double spacing : {1.0, 2.0}) {
    // 150 * 4 = 600 pixels. At 97 percent foreground a zero comes about once in 33 elements along
    // dimension 0, and the second round gives that dimension a spacing of 2.
    DistanceCase c{{150, 4}, {spacing, 1.0}, std::vector<std::uint8_t>(600)};
    for (auto& pixel : c.image) pixel = random() % 100 < 97 ? 1 : 0;
    cases.push_back(c);
  }
  return cases;
}

// Both vectors have one entry per pixel, in the image's own order.
struct Transform {
  std::vector<double> distances;
  std::vector<std::int64_t> features;
};

Transform euclidean(const DistanceCase& c, unsigned threads) {
  // The vectors get their full size before the views take their data pointers; resizing them
  // afterwards would leave the views dangling.
  Transform t{std::vector<double>(c.image.size()), std::vector<std::int64_t>(c.image.size())};
  const ImageView<const std::uint8_t> in(c.image.data(), c.sizes);
  const ImageView<std::int64_t> features(t.features.data(), c.sizes);
  zorvane::euclideanDistanceTransform(in, ImageView<double>(t.distances.data(), c.sizes),
                                      c.sampling, threads, &features);
  return t;
}

TEST(EuclideanDistance, MatchesNearestBackgroundAtEveryThreadCount) {
  for (const DistanceCase& c : randomCases(11)) {
    const std::vector<double> best = nearestBackground(c.image, c.sizes, c.sampling);
    // The run on one thread is checked against the search, and then serves as the baseline for the
    // other thread counts.
    const Transform first = euclidean(c, 1);
    for (std::uint64_t x = 0; x < c.image.size(); ++x) {
      SCOPED_TRACE("element " + std::to_string(x) + " of " + std::to_string(c.sizes.size()) + "-D");
      // No zero element exists anywhere in the image. The continue matters: the feature -1 must
      // not reach the cast and the indexing below.
      if (best[x] == inf) {
        EXPECT_EQ(first.distances[x], inf);
        EXPECT_EQ(first.features[x], -1);
        continue;
      }
      // Exact equality holds because the squared sums do not round: offsets 3 and 4 at spacings
      // 0.5 and 1 give 2.25 + 16 = 18.25.
      ASSERT_EQ(first.distances[x], std::sqrt(best[x]));
      const auto feature = static_cast<std::uint64_t>(first.features[x]);
      // Guards the indexing that follows; a wrong -1 becomes the largest 64-bit value in the cast
      // and fails here too.
      ASSERT_LT(feature, c.image.size());
      EXPECT_EQ(c.image[feature], 0);
      // Any of several equally near elements passes; which one is chosen is pinned by the scipy
      // example further down.
      EXPECT_EQ(squaredDistance(x, feature, c.sizes, c.sampling), best[x]);
      // Spacings are positive, so a background element is the only one at distance 0 from itself
      // and cannot tie.
      if (c.image[x] == 0) {
        EXPECT_EQ(feature, x);
      }
    }
    // The count 1 runs again, which also checks that a repeated call gives the same result.
    // Features are compared exactly, so ties must fall the same way however the work is divided.
    for (unsigned threads : threadCounts) {
      const Transform again = euclidean(c, threads);
      EXPECT_EQ(again.distances, first.distances) << threads << " threads";
      EXPECT_EQ(again.features, first.features) << threads << " threads";
    }
  }
}

TEST(EuclideanDistance, OtherFormsAgreeWithTheFullOne) {
  for (const DistanceCase& c : randomCases(12)) {
    const Transform full = euclidean(c, 2);
    const ImageView<const std::uint8_t> in(c.image.data(), c.sizes);
    std::vector<double> plain(c.image.size());
    // Without a features view and with 7 threads instead of 2, the distances must still be
    // identical.
    zorvane::euclideanDistanceTransform(in, ImageView<double>(plain.data(), c.sizes), c.sampling,
                                        7);
    EXPECT_EQ(plain, full.distances);
    std::vector<float> single(c.image.size());
    zorvane::euclideanDistanceTransform(in, ImageView<float>(single.data(), c.sizes), c.sampling,
                                        1);
    for (std::size_t i = 0; i < single.size(); ++i) {
      // The float output must be the double result rounded once; infinity stays infinity in the
      // cast.
      EXPECT_EQ(single[i], static_cast<float>(full.distances[i]));
    }
    std::vector<std::int64_t> features(c.image.size());
    zorvane::euclideanFeatureTransform(in, ImageView<std::int64_t>(features.data(), c.sizes),
                                       c.sampling, 2);
    EXPECT_EQ(features, full.features);
    // The subscripts of the features, every dimension at once.
    std::vector<std::vector<std::int32_t>> along(c.sizes.size(),
                                                 std::vector<std::int32_t>(c.image.size()));
    // One view per dimension, each over its own buffer. The loop below takes the buffers by
    // reference, as views over copies would point at freed memory.
    std::vector<ImageView<std::int32_t>> blocks;
    for (auto& block : along) blocks.emplace_back(block.data(), c.sizes);
    zorvane::featureSubscripts(ImageView<const std::int64_t>(features.data(), c.sizes), blocks,
                               std::int32_t(-1), 7);
    for (std::size_t i = 0; i < features.size(); ++i) {
      // An empty vector marks an element without a feature, for which the fill value -1 is
      // expected in every dimension. With sizes {5, 5}, feature 13 = 2 * 5 + 3 has the subscripts
      // 3 and 2.
      const auto at = features[i] < 0
                          ? std::vector<std::uint64_t>()
                          : subscriptsOf(static_cast<std::uint64_t>(features[i]), c.sizes);
      for (std::size_t d = 0; d < c.sizes.size(); ++d) {
        EXPECT_EQ(along[d][i], at.empty() ? -1 : static_cast<std::int32_t>(at[d]));
      }
    }
  }
}

TEST(EuclideanDistance, NonBinarySamplingStaysWithinRounding) {
  // Spacings whose products round: the transform picks a nearest element
  // by comparisons that round too, so it may take one whose distance
  // differs in the last places from the least; it never takes a farther one.
  for (DistanceCase c : randomCases(13)) {
    // Replaces the spacings of the case by 0.7, 1.01, 1.32 and 1.63; the loop holds its own copy
    // of the case.
    for (std::size_t d = 0; d < c.sampling.size(); ++d) c.sampling[d] = 0.7 + 0.31 * d;
    const std::vector<double> best = nearestBackground(c.image, c.sizes, c.sampling);
    const Transform t = euclidean(c, 2);
    for (std::uint64_t x = 0; x < c.image.size(); ++x) {
      // A tolerance scaled by an infinite distance would check nothing.
      if (best[x] == inf) continue;
      // The tolerance is absolute near 0 and relative for large distances: a distance of 10 may
      // differ by 1.1e-11.
      EXPECT_NEAR(t.distances[x], std::sqrt(best[x]), 1e-12 * (1 + std::sqrt(best[x])));
    }
  }
}

// scipy.ndimage.distance_transform_edt's example: its indices, ties included.
TEST(EuclideanDistance, TiesAsScipyResolvesThem) {
  // numpy rows of a = [[0,1,1,1,1],[0,0,1,1,1],[0,1,1,1,1],[0,1,1,1,0],[0,1,1,0,0]];
  // the library's dimension 0 is numpy's last axis.
  const std::vector<std::uint8_t> image = {0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1,
                                           1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0};
  const std::vector<std::int32_t> rows = {0, 0, 1, 1, 3, 1, 1, 1, 1, 3, 2, 2, 1,
                                          3, 3, 3, 3, 4, 4, 3, 4, 4, 4, 4, 4};
  const std::vector<std::int32_t> columns = {0, 0, 1, 1, 4, 0, 1, 1, 1, 4, 0, 0, 1,
                                             4, 4, 0, 0, 3, 3, 4, 0, 0, 3, 3, 4};
  const Transform t = euclidean(DistanceCase{{5, 5}, {1.0, 1.0}, image}, 1);
  for (std::size_t i = 0; i < image.size(); ++i) {
    // Element 1, at row 0 and column 1, is equally near to (0, 0) and (1, 1); the tables hold row
    // 0 and column 0, so feature 0 is the expected choice.
    EXPECT_EQ(t.features[i], rows[i] * 5 + columns[i]) << "element " << i;
  }
  // Element 3 lies at row 0, column 3, and its feature 6 at row 1, column 1: steps of 1 and 2,
  // hence the root of 5.
  EXPECT_DOUBLE_EQ(t.distances[3], std::sqrt(5.0));
}

TEST(EuclideanDistance, AllBackgroundAndNoBackground) {
  // With 0 every element is its own nearest background; with 1 there is none, and each gets
  // infinity and -1.
  for (const std::uint8_t value : {0, 1}) {
    const DistanceCase c{{4, 3, 2}, {1.0, 2.0, 3.0}, std::vector<std::uint8_t>(24, value)};
    for (unsigned threads : threadCounts) {
      const Transform t = euclidean(c, threads);
      for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(t.distances[i], value == 0 ? 0.0 : inf);
        EXPECT_EQ(t.features[i], value == 0 ? static_cast<std::int64_t>(i) : -1);
      }
    }
  }
}

TEST(LabelDistance, EqualsTheBinaryTransformOfEachLabel) {
  std::mt19937_64 random(21);
  for (const DistanceCase& shape : randomCases(22)) {
    // Only the sizes and the sampling of the case are used; its image merely gives the number of
    // elements.
    std::vector<std::uint32_t> labels(shape.image.size());
    // One to four labels besides the background 0, so label values run from 0 to count.
    const std::uint32_t count = 1 + random() % 4;
    // Runs of a label, so that labels touch each other and the background.
    std::uint32_t current = 0;
    for (auto& label : labels) {
      // Redraws with a chance of one in three. The walk is linear, so a run may continue from the
      // end of one line into the next.
      if (random() % 3 == 0) current = static_cast<std::uint32_t>(random() % (count + 1));
      label = current;
    }
    for (unsigned threads : threadCounts) {
      std::vector<double> result(labels.size());
      zorvane::labelDistanceTransform(ImageView<const std::uint32_t>(labels.data(), shape.sizes),
                                      ImageView<double>(result.data(), shape.sizes), shape.sampling,
                                      threads);
      for (std::uint32_t l = 0; l <= count; ++l) {
        // Everything that is not l becomes background: labels {2, 2, 1, 0} give {1, 1, 0, 0} for l
        // = 2, so element 0 lies two steps from the nearest other label.
        DistanceCase binary = shape;
        for (std::size_t i = 0; i < labels.size(); ++i) binary.image[i] = labels[i] == l;
        const Transform t = euclidean(binary, 1);
        for (std::size_t i = 0; i < labels.size(); ++i) {
          if (labels[i] == l) {
            // Elements of label 0 get 0 rather than the distance to the nearest label. If a label
            // fills the whole image, both sides are infinite.
            ASSERT_EQ(result[i], l == 0 ? 0.0 : t.distances[i]) << i;
          }
        }
      }
    }
  }
}

// The chessboard and taxicab metrics' least distance to a zero element
// (-1: none).
std::vector<std::int32_t> metricDistances(const DistanceCase& c, bool chessboard) {
  // Distances count steps and take no account of the sampling.
  std::vector<std::int32_t> best(c.image.size(), -1);
  for (std::uint64_t x = 0; x < c.image.size(); ++x) {
    for (std::uint64_t y = 0; y < c.image.size(); ++y) {
      if (c.image[y] != 0) continue;
      const auto a = subscriptsOf(x, c.sizes);
      const auto b = subscriptsOf(y, c.sizes);
      std::int32_t d = 0;
      for (std::size_t k = 0; k < a.size(); ++k) {
        // The subscripts are unsigned, so they are made signed before subtracting; 3 - 5 would
        // otherwise wrap to a huge value.
        const auto t = static_cast<std::int32_t>(
            std::llabs(static_cast<std::int64_t>(a[k]) - static_cast<std::int64_t>(b[k])));
        // Offsets of 2 and 3 give 3 on the chessboard and 5 for the taxicab.
        d = chessboard ? std::max(d, t) : d + t;
      }
      // The test for a negative value comes first so that the first background element found
      // replaces the -1.
      if (best[x] < 0 || d < best[x]) best[x] = d;
    }
  }
  return best;
}

TEST(ChamferDistance, MatchesTheMetricsOfItsMasks) {
  for (const DistanceCase& c : randomCases(31)) {
    const auto dims = c.sizes.size();
    for (const bool chessboard : {false, true}) {
      // Connectivity 1 goes with the taxicab metric and full connectivity with the chessboard; in
      // 1-D the two are the same mask and the same metric.
      const auto mask = zorvane::connectivity(dims, chessboard ? dims : 1);
      std::vector<std::int32_t> distances(c.image.size());
      std::vector<std::int64_t> features(c.image.size());
      const ImageView<std::int64_t> featureView(features.data(), c.sizes);
      zorvane::chamferDistanceTransform(ImageView<const std::uint8_t>(c.image.data(), c.sizes),
                                        ImageView<std::int32_t>(distances.data(), c.sizes), mask,
                                        &featureView);
      const std::vector<std::int32_t> expected = metricDistances(c, chessboard);
      EXPECT_EQ(distances, expected);
      for (std::size_t i = 0; i < features.size(); ++i) {
        // Here an element with no background to reach keeps its own index, unlike the -1 of the
        // Euclidean transform.
        if (expected[i] < 0) {
          EXPECT_EQ(features[i], static_cast<std::int64_t>(i));  // its own, as scipy leaves it
        } else {
          EXPECT_EQ(c.image[static_cast<std::size_t>(features[i])], 0);
        }
      }
    }
  }
}

TEST(BruteForceDistance, MatchesEveryMetric) {
  using zorvane::DistanceMetric;
  for (const DistanceCase& c : randomCases(41)) {
    const std::vector<double> best = nearestBackground(c.image, c.sizes, c.sampling);
    for (const DistanceMetric metric :
         {DistanceMetric::euclidean, DistanceMetric::taxicab, DistanceMetric::chessboard}) {
      std::vector<double> distances(c.image.size());
      std::vector<std::int64_t> features(c.image.size());
      const ImageView<double> distanceView(distances.data(), c.sizes);
      const ImageView<std::int64_t> featureView(features.data(), c.sizes);
      // The sampling goes in for every metric, but the taxicab and chessboard references count
      // bare steps, so it must affect only the Euclidean one.
      zorvane::bruteForceDistanceTransform(ImageView<const std::uint8_t>(c.image.data(), c.sizes),
                                           metric, &distanceView, &featureView, c.sampling, 7);
      // Left empty for the Euclidean metric, which is safe because the choice of expected value
      // below then never indexes it.
      const std::vector<std::int32_t> steps =
          metric == DistanceMetric::euclidean
              ? std::vector<std::int32_t>()
              : metricDistances(c, metric == DistanceMetric::chessboard);
      for (std::size_t i = 0; i < distances.size(); ++i) {
        const double expected = metric == DistanceMetric::euclidean ? std::sqrt(best[i])
                                : steps[i] < 0                      ? inf
                                                                    : steps[i];
        ASSERT_EQ(distances[i], expected) << "element " << i;
        // Without background the feature is not looked at, as it need not be a valid index.
        if (expected != inf) {
          EXPECT_EQ(c.image[static_cast<std::size_t>(features[i])], 0);
        }
      }
    }
  }
}

TEST(DistanceTransforms, RefuseBadArgumentsBeforeWriting) {
  std::vector<std::uint8_t> image(12, 1);
  image[5] = 0;
  // The sevens are markers. Pixel 5 is background, so a call that went ahead would write a 0 there
  // and be noticed.
  std::vector<double> out(12, 7.0);
  std::vector<std::int64_t> features(12, 7);
  const ImageView<const std::uint8_t> in(image.data(), {4, 3});
  const ImageView<double> distances(out.data(), {4, 3});
  // Runs a call that must throw std::invalid_argument with a message beginning with the argument's
  // name, then checks that neither buffer changed.
  const auto expectMessage = [&](const std::function<void()>& call, const std::string& start) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << start;
    } catch (const std::invalid_argument& error) {
      // rfind from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(std::string(error.what()).rfind(start, 0), 0u) << error.what();
    }
    EXPECT_EQ(out, std::vector<double>(12, 7.0));
    EXPECT_EQ(features, std::vector<std::int64_t>(12, 7));
  };
  // One spacing for a two-dimensional image.
  expectMessage([&] { zorvane::euclideanDistanceTransform(in, distances, {1.0}); }, "sampling:");
  expectMessage(
      [&] {
        zorvane::euclideanDistanceTransform(in, distances, {1.0, 0.0});
      },
      "sampling:");
  expectMessage(
      [&] {
        // NaN fails every ordered comparison, so a check written as spacing <= 0 would let it
        // through.
        zorvane::euclideanDistanceTransform(in, distances, {1.0, NAN});
      },
      "sampling:");
  expectMessage([&] { zorvane::euclideanDistanceTransform(in, distances, {}, 0); }, "threads:");
  expectMessage(
      [&] {
        // The element count is 12 as well; only the shape differs.
        zorvane::euclideanDistanceTransform(in, ImageView<double>(out.data(), {3, 4}));
      },
      "distances:");
  expectMessage(
      [&] {
        const ImageView<std::int64_t> wrong(features.data(), {12});
        zorvane::euclideanDistanceTransform(in, distances, {}, 1, &wrong);
      },
      "features:");
  expectMessage(
      [&] {
        // The right shape, but laid over the memory of the distances, so the two outputs would
        // overwrite each other.
        const ImageView<std::int64_t> overlapping(reinterpret_cast<std::int64_t*>(out.data()),
                                                  {4, 3});
        zorvane::euclideanDistanceTransform(in, distances, {}, 1, &overlapping);
      },
      "features:");
  expectMessage(
      [&] {
        std::vector<std::int32_t> steps(12, 7);
        // A one-dimensional mask of five elements, on an image of two dimensions.
        const std::uint8_t wide[] = {1, 1, 1, 1, 1};
        const std::uint64_t wideSize[] = {5};
        zorvane::chamferDistanceTransform(
            in, ImageView<std::int32_t>(steps.data(), {4, 3}),
            NeighborhoodDescription(wide, 1, wideSize, CenterMiddleHigh));
      },
      "mask:");
  expectMessage(
      [&] {
        zorvane::labelDistanceTransform(in, ImageView<double>(out.data(), {4, 3}), {1.0, -1.0});
      },
      "sampling:");
}

}  // namespace
