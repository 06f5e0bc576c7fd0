// The seeded watershed against its definition (tests/support/
// watershed_model.hpp) and, on images too large for that, the heap flood.

#include <gtest/gtest.h>

#include <zorvane/masks.hpp>
#include <zorvane/watershed.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "../support/watershed_model.hpp"
#include "brute_force.hpp"

namespace {

using ops_test::Offsets;
using zorvane::ImageView;
using zorvane::Sizes;

// Checked at compile time, because the largest image here has 90000 elements and could not show an
// overflow of 32-bit indices.
static_assert(std::is_same_v<zorvane::detail::flood::Index, std::uint64_t>,
              "indices, ages and counts are 64-bit");

template <typename T>
std::vector<std::int32_t> bruteWatershed(const std::vector<T>& values,
                                         const std::vector<std::int32_t>& markers,
                                         const std::vector<std::uint8_t>& open, const Sizes& sizes,
                                         const Offsets& offsets, double compactness, bool line) {
  // Drops the center, whose offset is zero in each dimension, because an element is not its own
  // neighbor. The others keep their order, which the caller may have permuted to match
  // neighborOrder.
  Offsets nonzero;
  for (const auto& o : offsets)
    if (std::any_of(o.begin(), o.end(), [](std::int64_t v) { return v != 0; }))
      nonzero.push_back(o);
  return support::floodByDefinition(
      values, markers, open, sizes,
      [&](std::uint64_t v) { return ops_test::inboundsIndices(nonzero, sizes, v); }, compactness,
      line);
}

// Draws one of levels evenly spaced values, so that few levels give many ties. With levels 4,
// floats get -1, -0.5, 0 or 0.5, signed integers -2 to 1 and unsigned ones 0 to 3. One float in 20
// is NaN instead.
template <typename T>
T randomValue(std::mt19937_64& random, int levels) {
  const int level = std::uniform_int_distribution<int>(0, levels - 1)(random);
  // Floating types must be tested first, since std::is_signed_v is true for them too.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::uniform_int_distribution<int>(0, 19)(random) == 0) {
      return std::numeric_limits<T>::quiet_NaN();
    }
    return static_cast<T>(level) * T(0.5) - T(1);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<T>(level - levels / 2);
  } else {
    return static_cast<T>(level);
  }
}

template <typename T>
class WatershedTest : public ::testing::Test {};
// Bucket queue (8, 16 bits), heap (32-bit integers, floats with NaN).
using Types = ::testing::Types<std::uint8_t, std::int16_t, std::int32_t, float>;
TYPED_TEST_SUITE(WatershedTest, Types, ::testing::internal::DefaultNameGenerator);

TYPED_TEST(WatershedTest, MatchesBruteForceFloodOnRandomCases) {
  using T = TypeParam;
  std::mt19937_64 random(20261226);
  auto below = [&random](std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
  };
  for (int trial = 0; trial < 240; ++trial) {
    const std::size_t dims = 1 + static_cast<std::size_t>(trial % 4);
    // The mask has 1 to dims dimensions, never more than the image, because watershed rejects
    // that.
    const ops_test::Case c = ops_test::randomCase(random, dims, 1 + below(dims));
    const NeighborhoodDescription connectivity = c.description();
    const std::uint64_t count = ops_test::product(c.imageSizes);
    std::vector<T> values(count);
    const int levels = 1 + static_cast<int>(below(4));  // plateaus everywhere
    for (auto& v : values) v = randomValue<T>(random, levels);
    std::vector<std::int32_t> markers(count, 0);
    // About one element in six is a seed. With only labels 1 to 4, separate seeds can share a
    // label, and a seed may lie on a closed element.
    for (auto& m : markers) m = below(6) == 0 ? static_cast<std::int32_t>(1 + below(4)) : 0;
    const bool masked = below(2) == 0;
    // Without a mask open stays all 1, so the brute force sees the same problem as the overload
    // that takes no floodMask.
    std::vector<std::uint8_t> open(count, 1);
    if (masked)
      for (auto& o : open) o = below(5) != 0 ? 1 : 0;
    zorvane::WatershedOptions options;
    options.compactness = below(3) == 0 ? 0.75 : 0.0;
    options.watershedLine = below(2) == 0;
    Offsets offsets = ops_test::offsetsOf(connectivity);
    // neighborOrder[i] is the number of the offset to take i-th, the center's number included. The
    // brute force has no such option, so its offsets are permuted instead: order {2, 0, 1} makes
    // ordered hold offsets 2, 0 and 1.
    if (below(2) == 0) {
      options.neighborOrder.resize(offsets.size());
      std::iota(options.neighborOrder.begin(), options.neighborOrder.end(), std::size_t{0});
      std::shuffle(options.neighborOrder.begin(), options.neighborOrder.end(), random);
      Offsets ordered;
      for (auto j : options.neighborOrder) ordered.push_back(offsets[j]);
      offsets = ordered;
    }
    // Computed once, before the loop over threads: the labels must not depend on the thread count.
    const auto expected = bruteWatershed(values, markers, open, c.imageSizes, offsets,
                                         options.compactness, options.watershedLine);
    const ImageView<const T> image(values.data(), c.imageSizes);
    const ImageView<const std::int32_t> seeds(markers.data(), c.imageSizes);
    for (const unsigned threads : {1U, 2U, 7U}) {
      options.threads = threads;
      // -9 is no label of this test, so an element left unwritten shows in the comparison.
      std::vector<std::int32_t> labels(count, -9);
      const ImageView<std::int32_t> out(labels.data(), c.imageSizes);
      if (masked) {
        zorvane::watershed(image, seeds, out, connectivity,
                           ImageView<const std::uint8_t>(open.data(), c.imageSizes), options);
      } else {
        zorvane::watershed(image, seeds, out, connectivity, options);
      }
      ASSERT_EQ(labels, expected) << c.describe() << " compactness " << options.compactness
                                  << " line " << options.watershedLine << " threads " << threads;
    }
  }
}

// The heap flood on (value, age), which the keyed floods must equal.
template <typename T>
std::vector<std::int32_t> heapWatershed(const std::vector<T>& values,
                                        const std::vector<std::int32_t>& markers,
                                        std::vector<std::uint8_t> open, const Sizes& sizes,
                                        const NeighborhoodDescription& connectivity,
                                        const zorvane::WatershedOptions& options) {
  namespace flood = zorvane::detail::flood;
  std::vector<std::int32_t> labels(values.size());
  // Labels start as the markers, with 0 on closed elements, so a seed there has no effect.
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = open[i] != 0 ? markers[i] : 0;
  flood::Neighbors neighbors(connectivity, sizes, options.neighborOrder);
  flood::HeapQueue queue;
  // Names HeapQueue outright, so the reference does not depend on which queue zorvane::watershed
  // picks. open came by value, so a write through its pointer cannot change the caller's mask.
  flood::Flood<flood::HeapQueue, T, std::int32_t>(queue, values.data(), labels.data(), open.data(),
                                                  neighbors, options)
      .run(values.size());
  return labels;
}

// Images too large for the brute force: few distinct values (dense ranks
// on buckets) and many (runs of order keys on heaps, with outliers past the
// sampled runs), ties, NaN, -0.0 and infinities, against the heap flood.
TEST(Watershed, KeyedFloodsEqualTheHeapFloodOnLargeImages) {
  std::mt19937_64 random(7);
  // With 84000 elements, 900 levels put about 93 elements on each value, while 400000 levels leave
  // most drawn values with a single element.
  const struct {
    Sizes sizes;
    int levels;  // distinct finite values drawn from
    bool outliers;
  } cases[] = {
      {{300, 280}, 900, false},
      {{300, 280}, 400000, false},
      {{300, 280}, 400000, true},
      {{50, 40, 45}, 200000, true},
  };
  for (const auto& c : cases) {
    const std::uint64_t count = ops_test::product(c.sizes);
    std::vector<double> values(count);
    for (auto& v : values) {
      // 1% NaN; outliers rare enough to fall outside the sampled runs.
      const int draw = std::uniform_int_distribution<int>(0, 9999)(random);
      if (draw < 100) {
        v = NAN;
      } else if (c.outliers && draw < 106) {
        // draw is 100 to 105 here, so draw % 4 runs through 0, 1, 2, 3, 0, 1 and reaches all four
        // values, in about 50 of 84000 elements.
        const double far[] = {-INFINITY, -1e300, 1e300, INFINITY};
        v = far[draw % 4];
      } else {
        v = std::uniform_int_distribution<int>(0, c.levels - 1)(random) * 0.25 - 3.0;
        // Level 12 gives 12 * 0.25 - 3 = 0. The two zeros compare equal but differ in their bits,
        // so a key made from the bits alone would order elements that must tie.
        if (v == 0.0 && random() % 2 == 0) v = -0.0;
      }
    }
    std::vector<std::int32_t> markers(count, 0);
    for (auto& m : markers)
      m = random() % 400 == 0 ? static_cast<std::int32_t>(1 + random() % 50) : 0;
    std::vector<std::uint8_t> open(count, 1);
    for (auto& o : open) o = random() % 10 != 0;
    const auto connectivity = zorvane::connectivity(c.sizes.size(), c.sizes.size());
    for (const bool line : {false, true}) {
      zorvane::WatershedOptions options;
      options.watershedLine = line;
      const auto expected = heapWatershed(values, markers, open, c.sizes, connectivity, options);
      for (const unsigned threads : {1U, 2U, 7U}) {
        options.threads = threads;
        std::vector<std::int32_t> labels(count, -9);
        zorvane::watershed(ImageView<const double>(values.data(), c.sizes),
                           ImageView<const std::int32_t>(markers.data(), c.sizes),
                           ImageView<std::int32_t>(labels.data(), c.sizes), connectivity,
                           ImageView<const std::uint8_t>(open.data(), c.sizes), options);
        ASSERT_EQ(labels, expected) << c.levels << " levels, outliers " << c.outliers << ", line "
                                    << line << ", threads " << threads;
      }
    }
  }
}

TEST(Watershed, PlateauSplitsByBreadthFirstFrontsSeedsInLinearOrder) {
  // A flat row: the middle element goes to the seed that pops first.
  const std::vector<std::uint8_t> flat(5, 7);
  const std::vector<std::int16_t> seeds = {1, 0, 0, 0, 2};
  std::vector<std::int64_t> labels(5);
  zorvane::watershed(ImageView<const std::uint8_t>(flat.data(), {5}),
                     ImageView<const std::int16_t>(seeds.data(), {5}),
                     ImageView<std::int64_t>(labels.data(), {5}), zorvane::connectivity(1, 1));
  // Seed 0 pops first and labels element 1, then seed 4 labels 3. Element 1 pops before 3, being
  // older, and takes element 2.
  EXPECT_EQ(labels, (std::vector<std::int64_t>{1, 1, 1, 2, 2}));
  zorvane::WatershedOptions withLine;
  withLine.watershedLine = true;
  zorvane::watershed(ImageView<const std::uint8_t>(flat.data(), {5}),
                     ImageView<const std::int16_t>(seeds.data(), {5}),
                     ImageView<std::int64_t>(labels.data(), {5}), zorvane::connectivity(1, 1),
                     withLine);
  // Both fronts reach element 2, so it becomes line and gets 0. labels still held 1 there from the
  // first call, so the 0 must be written.
  EXPECT_EQ(labels, (std::vector<std::int64_t>{1, 1, 0, 2, 2}));
}

TEST(Watershed, FromMinimaLabelsTheMinimaInLinearOrder) {
  // Minima {1}, {3, 4} and {7} (a NaN neighbor does not count); element 2
  // goes to the lower seeds, reached first; the NaN floods last.
  const std::vector<double> relief = {3, 1, 2, 0, 0, 2, NAN, 5};
  std::vector<std::int32_t> labels(relief.size());
  // Labels follow position, not depth: the deepest minimum, {3, 4}, gets 2 because {1} comes
  // before it. The NaN at 6 is reached from 5, at value 2, before 7 pops at value 5, so it takes
  // label 2.
  const std::uint64_t count = zorvane::watershedFromMinima(
      ImageView<const double>(relief.data(), {8}), ImageView<std::int32_t>(labels.data(), {8}),
      zorvane::connectivity(1, 1));
  EXPECT_EQ(count, 3U);
  EXPECT_EQ(labels, (std::vector<std::int32_t>{1, 1, 2, 2, 2, 2, 2, 3}));
  // Closing element 3 leaves 4 a minimum by itself and cuts element 2 off from it, so 2 now floods
  // from element 1. The closed element gets 0.
  const std::vector<std::uint8_t> region = {1, 1, 1, 0, 1, 1, 1, 1};
  zorvane::watershedFromMinima(
      ImageView<const double>(relief.data(), {8}), ImageView<std::int32_t>(labels.data(), {8}),
      zorvane::connectivity(1, 1), ImageView<const std::uint8_t>(region.data(), {8}));
  EXPECT_EQ(labels, (std::vector<std::int32_t>{1, 1, 1, 0, 2, 2, 2, 3}));
}

TEST(Watershed, RejectsMistakesBeforeWriting) {
  std::vector<float> values(12, 0.0F);
  std::vector<std::int32_t> markers(12, 1);
  std::vector<std::int32_t> labels(12, -5);
  std::vector<std::uint8_t> region(12, 1);
  const ImageView<const float> image(values.data(), {4, 3});
  const ImageView<std::int32_t> out(labels.data(), {4, 3});
  const auto face = zorvane::connectivity(2, 1);
  // Returns the call for later. The lambda copies the views, mask and options, since arguments
  // such as {} are temporaries gone before it runs; the vectors behind the views are locals that
  // outlive it.
  auto run = [&](const ImageView<const std::int32_t>& seeds, const ImageView<std::int32_t>& into,
                 const NeighborhoodDescription& mask, const zorvane::WatershedOptions& options,
                 const ImageView<const std::uint8_t>& floodMask) {
    return [=] { zorvane::watershed(image, seeds, into, mask, floodMask, options); };
  };
  const ImageView<const std::int32_t> seeds(markers.data(), {4, 3});
  const ImageView<const std::uint8_t> inside(region.data(), {4, 3});
  zorvane::WatershedOptions negative;
  negative.compactness = -1;
  zorvane::WatershedOptions notFinite;
  notFinite.compactness = NAN;
  zorvane::WatershedOptions noThreads;
  noThreads.threads = 0;
  zorvane::WatershedOptions badOrder;
  // Five entries with 0 twice and 4 missing, so not a permutation.
  badOrder.neighborOrder = {0, 0, 1, 2, 3};
  // A one-dimensional mask of size 1 whose only element is off, hence without any neighbor.
  const std::uint8_t none = 0;
  const std::uint64_t one = 1;
  const NeighborhoodDescription empty(&none, 1, &one, CenterFirst);
  // Each case has one mistake, so the named argument identifies the check. Sizes {3, 4} and {12}
  // hold 12 elements like {4, 3}: comparing counts alone would let them through. The second output
  // case is a view of the markers' own memory, so input and output would overlap.
  const struct {
    std::function<void()> call;
    const char* argument;
  } cases[] = {
      {run(ImageView<const std::int32_t>(markers.data(), {3, 4}), out, face, {}, inside),
       "markers"},
      {run(seeds, out, face, {}, ImageView<const std::uint8_t>(region.data(), {12})), "floodMask"},
      {run(seeds, ImageView<std::int32_t>(labels.data(), {4, 2}), face, {}, inside), "output"},
      {run(seeds, ImageView<std::int32_t>(markers.data(), {4, 3}), face, {}, inside), "output"},
      {run(seeds, out, empty, {}, inside), "connectivity"},
      {run(seeds, out, zorvane::connectivity(3, 1), {}, inside), "connectivity"},
      {run(seeds, out, face, negative, inside), "compactness"},
      {run(seeds, out, face, notFinite, inside), "compactness"},
      {run(seeds, out, face, badOrder, inside), "neighborOrder"},
      {run(seeds, out, face, noThreads, inside), "threads"},
  };
  for (const auto& c : cases) {
    ops_test::expectInvalidArgument(c.call, c.argument);
    // labels is shared by the cases and must still hold -5 after each one, so the checks have to
    // come before the first write.
    EXPECT_EQ(labels, std::vector<std::int32_t>(12, -5)) << c.argument;
  }
}

}  // namespace
