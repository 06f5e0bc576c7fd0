// Reconstruction, h-extrema, grey hole filling and the removal of small
// objects and holes against their definitions (tests/support, shared with
// the fuzz target): geodesic steps iterated to stability, paths above a
// level, and flood-filled components, on seeded
// random 1-4-D cases with plateaus everywhere and asymmetric masks.

#include <zorvane/masks.hpp>
#include <zorvane/reconstruction.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "../support/reconstruction_model.hpp"
#include "brute_force.hpp"

namespace {

using ops_test::isNaN;
using ops_test::Offsets;
using ops_test::sameValues;
using zorvane::ImageView;
using zorvane::Reconstruction;
using zorvane::Sizes;

// Each parallel call is compared under all three counts with one and the same expected array, so a
// result that depends on how the work is divided among threads fails the comparison.
const unsigned threadCounts[] = {1, 2, 7};

// Every nonzero offset of the mask, as given.
Offsets movingOffsets(const NeighborhoodDescription& mask) {
  // A location that is its own neighbor brings it no new value, so the zero offset is left out. In
  // 2-D, (0, 0) is dropped and (0, -1) is kept; a mask without other members gives an empty list.
  Offsets result;
  for (const auto& o : mask.getNeighborhoodSubscriptOffsets()) {
    bool zero = true;
    for (auto v : o) zero = zero && v == 0;
    if (!zero) result.push_back(o);
  }
  return result;
}

// Where values flow into each x from: its in-bounds x - o.
support::NeighborLists sourcesOf(const Sizes& sizes, const NeighborhoodDescription& connectivity) {
  // The direction matters because the masks can be asymmetric: with the single offset +1 on a
  // line, x = 3 takes values from 2 and never from 4. Using the offsets without the reflection
  // would check the flow the wrong way round.
  return ops_test::neighborLists(ops_test::reflected(movingOffsets(connectivity)), sizes);
}

template <typename T>
std::vector<T> bruteReconstruction(const std::vector<T>& marker, const std::vector<T>& mask,
                                   const Sizes& sizes, const NeighborhoodDescription& connectivity,
                                   Reconstruction method) {
  // The method is passed on as a flag: true for dilation, and false for erosion, the only other
  // method these tests ask for.
  return support::reconstructionByDefinition(marker, mask, sourcesOf(sizes, connectivity),
                                             method == Reconstruction::byDilation);
}

// Few levels over many pixels give ties and plateaus. The values run from 0 to levels - 1, so 5
// levels give 0 to 4, and tests that need another range shift or scale the result afterwards.
template <typename T>
std::vector<T> randomValues(std::mt19937_64& random, std::size_t count, int levels, bool withNaN) {
  // Both bounds of uniform_int_distribution are inclusive, hence levels - 1.
  std::uniform_int_distribution<int> level(0, levels - 1);
  std::uniform_int_distribution<int> one(0, 11);
  std::vector<T> values(count);
  for (auto& v : values) {
    v = static_cast<T>(level(random));
    if constexpr (std::is_floating_point_v<T>) {
      // About one value in 12 becomes NaN. The second draw happens only when withNaN is set, so
      // switching it on also changes the levels drawn after it from the same generator.
      if (withNaN && one(random) == 0) v = std::numeric_limits<T>::quiet_NaN();
    }
  }
  return values;
}

template <typename T>
class ReconstructionTest : public ::testing::Test {};
using ValueTypes = ::testing::Types<std::uint8_t, std::int32_t, float>;
TYPED_TEST_SUITE(ReconstructionTest, ValueTypes, ::testing::internal::DefaultNameGenerator);

TYPED_TEST(ReconstructionTest, EqualsIteratedGeodesicStepsForBothMethods) {
  using T = TypeParam;
  std::mt19937_64 random(11);
  for (int trial = 0; trial < 160; ++trial) {
    // The image has 1 to 4 dimensions and the mask at most as many: trial 7 gives 4 image
    // dimensions and 1 + (7 / 4) % 4 = 2 mask dimensions. Over the trials each mask dimensionality
    // up to that of the image comes up.
    const std::size_t dims = 1 + trial % 4;
    const ops_test::Case c = ops_test::randomCase(random, dims, 1 + (trial / 4) % dims);
    const NeighborhoodDescription mask = c.description();
    const std::size_t count = ops_test::product(c.imageSizes);
    // A period of 3 shares no factor with the period of 4 of the image dimensions, so NaN trials
    // occur in each dimensionality. For the integer types the flag has no effect.
    const bool withNaN = trial % 3 == 0;
    const std::vector<T> limit = randomValues<T>(random, count, 5, withNaN);
    // Markers on either side of the mask, and across it: they are clipped.
    const std::vector<T> marker = randomValues<T>(random, count, 5, withNaN);
    for (const Reconstruction method : {Reconstruction::byDilation, Reconstruction::byErosion}) {
      const std::vector<T> expected =
          bruteReconstruction(marker, limit, c.imageSizes, mask, method);
      for (const unsigned threads : threadCounts) {
        const std::vector<T> result = zorvane::reconstruct(
            ImageView<const T>(marker.data(), c.imageSizes),
            ImageView<const T>(limit.data(), c.imageSizes), mask, method, threads);
        ASSERT_TRUE(sameValues(result, expected)) << c.describe() << " threads " << threads;
      }
      // Here the marker's own buffer is also the output. The expected values were computed from
      // the separate, unchanged marker, so reading a marker value after it has been overwritten
      // may show up as a difference.
      std::vector<T> inPlace = marker;
      zorvane::reconstruct(ImageView<const T>(inPlace.data(), c.imageSizes),
                           ImageView<const T>(limit.data(), c.imageSizes),
                           ImageView<T>(inPlace.data(), c.imageSizes), mask, method);
      ASSERT_TRUE(sameValues(inPlace, expected)) << c.describe() << " in place";
    }
  }
}

// A serpentine corridor of 9s: each scan gets one or two turns further,
// the queue must finish it.
TEST(Reconstruction, FollowsASerpentineThroughTheQueue) {
  // An odd size makes the last row, 20, an even one, so the corridor ends in a full row and not in
  // an opening that leads nowhere.
  const std::uint64_t n = 21;
  std::vector<std::uint8_t> limit(n * n, 0);
  for (std::uint64_t y = 0; y < n; ++y) {
    if (y % 2 == 0) {
      for (std::uint64_t x = 0; x < n; ++x) limit[y * n + x] = 9;
    } else {
      // The openings alternate between the ends: row 1 opens at x = 20, row 3 at x = 0, row 5 at x
      // = 20 again. The path therefore has to cross each full row from one end to the other.
      limit[y * n + (y % 4 == 1 ? n - 1 : 0)] = 9;  // the opening to the next row
    }
  }
  // One seed at the corner is the only source. The limit of 0 holds the walls down, so the result
  // equals the limit exactly when the 9 has reached the far end of the corridor.
  std::vector<std::uint8_t> marker(n * n, 0);
  marker[0] = 9;
  const Sizes sizes{n, n};
  const auto mask = zorvane::connectivity(2, 1);
  const auto result =
      zorvane::reconstruct(ImageView<const std::uint8_t>(marker.data(), sizes),
                           ImageView<const std::uint8_t>(limit.data(), sizes), mask);
  EXPECT_TRUE(sameValues(result, limit));
}

// x is on the border when some x - o lies outside.
bool onBorder(const Offsets& offsets, const Sizes& sizes, std::uint64_t x) {
  // Fewer in-bounds sources than offsets means that at least one lies outside. With the single
  // offset +1 on a line of 5, x = 0 is on the border because its source is -1, but x = 4 is not,
  // since its source is 3. An empty offset list puts no location on the border.
  return ops_test::inboundsIndices(ops_test::reflected(offsets), sizes, x).size() != offsets.size();
}

TYPED_TEST(ReconstructionTest, FillHolesIsErosionFromTheBorder) {
  using T = TypeParam;
  std::mt19937_64 random(12);
  for (int trial = 0; trial < 120; ++trial) {
    const std::size_t dims = 1 + trial % 4;
    const ops_test::Case c = ops_test::randomCase(random, dims, 1 + (trial / 4) % dims);
    const NeighborhoodDescription mask = c.description();
    const std::size_t count = ops_test::product(c.imageSizes);
    const std::vector<T> image = randomValues<T>(random, count, 6, trial % 3 == 0);
    // NaN is skipped, so the start value is a number of the image unless all its pixels are NaN;
    // then the lowest value of the type remains.
    T highest = std::numeric_limits<T>::lowest();
    for (T v : image)
      if (!isNaN(v) && v > highest) highest = v;
    const Offsets offsets = movingOffsets(mask);
    // Erosion works downwards from the marker and stops at the image. Interior pixels therefore
    // start at the highest value and border pixels at their own, so a low value can spread inwards
    // only from the border, and a pit that it cannot reach stays filled.
    std::vector<T> marker(count, highest);
    for (std::uint64_t x = 0; x < count; ++x)
      if (onBorder(offsets, c.imageSizes, x)) marker[x] = image[x];
    const auto expected =
        bruteReconstruction(marker, image, c.imageSizes, mask, Reconstruction::byErosion);
    std::vector<T> result(count);
    zorvane::fillHoles(ImageView<const T>(image.data(), c.imageSizes),
                       ImageView<T>(result.data(), c.imageSizes), mask);
    ASSERT_TRUE(sameValues(result, expected)) << c.describe();
  }
}

TEST(FillHoles, FillsAPitToItsRimAndLeavesAnOpenValley) {
  // Dimension 0 is the width, so pixel (x, y) is at index y * 5 + x.
  const Sizes sizes{5, 4};
  // Rows of 5 (dimension 0 fastest): a pit of 1 inside a rim of 5; a
  // valley of 2 open to the right border.
  const std::vector<int> image = {5, 5, 5, 5, 5,  //
                                  5, 1, 5, 2, 2,  //
                                  5, 5, 5, 2, 5,  //
                                  5, 5, 5, 5, 5};
  std::vector<int> filled(image.size());
  zorvane::fillHoles(ImageView<const int>(image.data(), sizes),
                     ImageView<int>(filled.data(), sizes), zorvane::connectivity(2, 1));
  std::vector<int> expected = image;
  // Index 6 is (1, 1), the pit, whose neighbors are all 5. The valley at (3, 1), (4, 1) and (3, 2)
  // keeps its 2 because (4, 1) lies on the border and lets that value in.
  expected[6] = 5;
  EXPECT_TRUE(sameValues(filled, expected));
}

template <typename T>
std::vector<std::uint8_t> bruteHMaxima(const std::vector<T>& image, T h, const Sizes& sizes,
                                       const NeighborhoodDescription& connectivity) {
  // Converting h to double is exact for the 8-bit types used here.
  return support::hMaximaByPaths(image, static_cast<double>(h), sourcesOf(sizes, connectivity));
}

template <typename T>
class HMaximaTest : public ::testing::Test {};
using IntegerTypes = ::testing::Types<std::uint8_t, std::int8_t>;
TYPED_TEST_SUITE(HMaximaTest, IntegerTypes, ::testing::internal::DefaultNameGenerator);

TYPED_TEST(HMaximaTest, MarksTheMaximaOfDynamicAtLeastH) {
  using T = TypeParam;
  std::mt19937_64 random(13);
  for (int trial = 0; trial < 160; ++trial) {
    const std::size_t dims = 1 + trial % 4;
    const ops_test::Case c = ops_test::randomCase(random, dims, 1 + (trial / 4) % dims);
    const NeighborhoodDescription mask = c.description();
    const std::size_t count = ops_test::product(c.imageSizes);
    std::vector<T> image = randomValues<T>(random, count, 7, false);
    // Near the lowest value, so that the shift saturates on some trials.
    const T base = trial % 2 == 0 ? std::numeric_limits<T>::lowest() : T(20);
    // The seven levels become 0 to 6 above the base: -128 to -122 or 20 to 26 for int8. In trial 4
    // the base is the lowest value and h is 5, so a uint8 pixel of 3 would shift to -2, below the
    // range.
    for (T& v : image) v = static_cast<T>(v + base);
    // h runs from 1 to 7 while two pixels differ by at most 6, so the largest h exceeds every
    // height difference in the image.
    const T h = static_cast<T>(1 + trial % 7);
    const auto expected = bruteHMaxima(image, h, c.imageSizes, mask);
    for (const unsigned threads : threadCounts) {
      std::vector<std::uint8_t> marks(count, 7);
      zorvane::hMaxima(ImageView<const T>(image.data(), c.imageSizes), h,
                       ImageView<std::uint8_t>(marks.data(), c.imageSizes), mask, threads);
      // The unary plus promotes h to int; without it an 8-bit h would be printed as a character.
      ASSERT_TRUE(sameValues(marks, expected)) << c.describe() << " h " << +h;
    }
    // h-minima: the h-maxima of the image turned upside down.
    std::vector<T> flipped(count);
    // Order is reversed and differences are kept, so the same h applies. For uint8 this is 255 -
    // v, and for int8 it is -1 - v: -128 becomes 127 and 20 becomes -21. The arithmetic is done in
    // int, and the result fits the type again, which plain negation of -128 would not.
    for (std::size_t i = 0; i < count; ++i)
      flipped[i] = static_cast<T>(std::numeric_limits<T>::max() -
                                  (image[i] - std::numeric_limits<T>::lowest()));
    std::vector<std::uint8_t> marks(count, 7);
    zorvane::hMinima(ImageView<const T>(flipped.data(), c.imageSizes), h,
                     ImageView<std::uint8_t>(marks.data(), c.imageSizes), mask);
    ASSERT_TRUE(sameValues(marks, bruteHMaxima(image, h, c.imageSizes, mask))) << c.describe();
  }
}

// Floating types: scikit-image's shift, reconstructed, then image - rec >= h.
TEST(HMaxima, FloatsFollowTheShiftWithItsRoundingAllowance) {
  std::mt19937_64 random(14);
  for (int trial = 0; trial < 80; ++trial) {
    const std::size_t dims = 1 + trial % 4;
    const ops_test::Case c = ops_test::randomCase(random, dims, 1 + (trial / 4) % dims);
    const NeighborhoodDescription mask = c.description();
    const std::size_t count = ops_test::product(c.imageSizes);
    std::vector<float> image = randomValues<float>(random, count, 6, trial % 2 == 0);
    // Floats near 1000 are about 0.00006 apart, so the six levels from 1000.0 to 1000.5 are
    // rounded and their differences are slightly more or less than a multiple of 0.1. NaN stays
    // NaN.
    for (float& v : image) v = v * 0.1f + 1000.0f;  // 0.1 steps are not exact
    // h is one, two or three level steps, so many height differences fall right at the threshold,
    // where the rounding allowance decides the mark.
    const double h = 0.1 * (1 + trial % 3);
    const auto expected =
        support::hExtremaByShift(image, h, sourcesOf(c.imageSizes, mask), /*maxima=*/true);
    std::vector<std::uint8_t> marks(count, 7);
    zorvane::hMaxima(ImageView<const float>(image.data(), c.imageSizes), h,
                     ImageView<std::uint8_t>(marks.data(), c.imageSizes), mask);
    ASSERT_TRUE(sameValues(marks, expected)) << c.describe() << " h " << h;
  }
}

// Component sizes by flood fill under the symmetric closure.
std::vector<std::uint64_t> componentSizes(const std::vector<std::uint8_t>& set, const Sizes& sizes,
                                          const NeighborhoodDescription& connectivity) {
  // Adding the reversed offsets makes the neighbor relation mutual, so a component does not depend
  // on the pixel its fill starts from. For a symmetric mask this only repeats offsets and adds no
  // new neighbors.
  Offsets both = movingOffsets(connectivity);
  const Offsets back = ops_test::reflected(both);
  both.insert(both.end(), back.begin(), back.end());
  std::uint64_t count = 0;
  const auto zones = support::floodFill(set, ops_test::neighborLists(both, sizes), true, count);
  // The extra slot keeps a zone number equal to count within the array.
  std::vector<std::uint64_t> elements(count + 1, 0);
  for (const auto zone : zones) ++elements[zone];
  std::vector<std::uint64_t> result(set.size());
  // Each pixel receives the size of its own component, zero-valued pixels included: the caller
  // reads object sizes at nonzero pixels and hole sizes at zero pixels.
  for (std::size_t x = 0; x < set.size(); ++x) result[x] = elements[zones[x]];
  return result;
}

TEST(RemoveSmall, ObjectsAndHolesBySizeUnderAnyConnectivity) {
  std::mt19937_64 random(15);
  for (int trial = 0; trial < 160; ++trial) {
    const std::size_t dims = 1 + trial % 4;
    const ops_test::Case c = ops_test::randomCase(random, dims, 1 + (trial / 4) % dims);
    const NeighborhoodDescription mask = c.description();
    const std::size_t count = ops_test::product(c.imageSizes);
    const std::vector<std::uint8_t> image = randomValues<std::uint8_t>(random, count, 2, false);
    const auto sizes = componentSizes(image, c.imageSizes, mask);
    // Sizes run from 0 to 5; with 0 and 1 nothing is small enough to remove or fill, so the output
    // must equal the 0/1 input.
    const std::uint64_t size = trial % 6;
    std::vector<std::uint8_t> objects(count), holes(count);
    for (std::size_t i = 0; i < count; ++i) {
      // The size itself is the first one kept: with size 3, an object of 3 pixels stays and one of
      // 2 goes, and a hole of 3 stays open while one of 2 is filled.
      objects[i] = image[i] != 0 && sizes[i] >= size;
      holes[i] = image[i] != 0 || sizes[i] < size;
    }
    for (const unsigned threads : threadCounts) {
      // The expected values are 0 or 1, so a pixel that removeSmallObjects leaves unwritten keeps
      // its 7 and fails the comparison.
      std::vector<std::uint8_t> out(count, 7);
      const ImageView<const std::uint8_t> in(image.data(), c.imageSizes);
      zorvane::removeSmallObjects(in, ImageView<std::uint8_t>(out.data(), c.imageSizes), size, mask,
                                  threads);
      ASSERT_TRUE(sameValues(out, objects)) << c.describe() << " size " << size;
      zorvane::removeSmallHoles(in, ImageView<std::uint8_t>(out.data(), c.imageSizes), size, mask,
                                threads);
      ASSERT_TRUE(sameValues(out, holes)) << c.describe() << " size " << size;
    }
    std::vector<std::uint8_t> inPlace = image;
    zorvane::removeSmallObjects(ImageView<const std::uint8_t>(inPlace.data(), c.imageSizes),
                                ImageView<std::uint8_t>(inPlace.data(), c.imageSizes), size, mask);
    ASSERT_TRUE(sameValues(inPlace, objects)) << c.describe() << " in place";
  }
}

// Label images in runs of equal labels (the runs are what the counts and
// the writes step over): few labels, and labels up to a large value whose
// count tables would outweigh the image on the threads (counted on one
// thread then), zeros kept; signed and unsigned, into another array and in
// place; a negative label is rejected before anything is written.
template <typename T>
void expectSmallLabelsRemoved(std::mt19937_64& random, T largestLabel) {
  const Sizes sizes{37, 5, 4};
  const std::size_t count = ops_test::product(sizes);
  std::vector<T> labels(count);
  // The inner loop advances i to the end of a run of 1 to 9 pixels, cut off at the end of the
  // image. Rows have 37 pixels, so runs can continue from one row into the next, and adjacent runs
  // that draw the same value merge.
  for (std::size_t i = 0; i < count;) {
    const T value = random() % 3 == 0 ? T(0) : static_cast<T>(random() % (largestLabel + 1));
    for (const std::size_t end = std::min(count, i + 1 + random() % 9); i < end; ++i)
      labels[i] = value;
  }
  std::map<T, std::uint64_t> counts;
  for (const T label : labels) ++counts[label];
  for (const std::uint64_t minSize : {0U, 1U, 6U, 20U}) {
    std::vector<T> expected(count);
    // Zero pixels come out as 0 on either branch, so the count of the background does not matter.
    // Minimum sizes 0 and 1 keep everything, as each label present occurs at least once; at 20 a
    // label needs several runs to survive.
    for (std::size_t i = 0; i < count; ++i)
      expected[i] = counts[labels[i]] >= minSize ? labels[i] : T(0);
    // The map is ordered by label, so its last key is the largest label. The return value is
    // compared with this maximum of the input, even when that label itself has been removed from
    // the output.
    const T largest = counts.rbegin()->first;
    for (const unsigned threads : threadCounts) {
      std::vector<T> out(count, T(7));
      EXPECT_EQ(zorvane::removeSmallLabels(ImageView<const T>(labels.data(), sizes),
                                           ImageView<T>(out.data(), sizes), minSize, threads),
                static_cast<std::uint64_t>(largest));
      ASSERT_EQ(out, expected) << "min size " << minSize << ", threads " << threads;
      out = labels;
      zorvane::removeSmallLabels(ImageView<T>(out.data(), sizes), ImageView<T>(out.data(), sizes),
                                 minSize, threads);
      ASSERT_EQ(out, expected) << "in place, min size " << minSize << ", threads " << threads;
    }
  }
}

TEST(RemoveSmall, LabelsBySizeOfEachValue) {
  std::mt19937_64 random(16);
  expectSmallLabelsRemoved<std::int32_t>(random, 6);
  expectSmallLabelsRemoved<std::int32_t>(random, 100000);
  expectSmallLabelsRemoved<std::uint16_t>(random, 40);
  // The negative label comes after valid ones, so writing pixels while still checking would
  // already have changed the leading 9s of out.
  std::vector<std::int64_t> labels{3, 3, 0, -2, 5, 5};
  std::vector<std::int64_t> out(6, 9);
  ops_test::expectInvalidArgument(
      [&] {
        zorvane::removeSmallLabels(ImageView<const std::int64_t>(labels.data(), {6}),
                                   ImageView<std::int64_t>(out.data(), {6}), 2);
      },
      "labels");
  // The shape {3, 2} also holds 6 pixels, so comparing element counts would not be enough. The
  // labels still contain -2, yet the error expected is the one about the output, so the shapes
  // have to be checked first.
  ops_test::expectInvalidArgument(
      [&] {
        zorvane::removeSmallLabels(ImageView<const std::int64_t>(labels.data(), {6}),
                                   ImageView<std::int64_t>(out.data(), {3, 2}), 2);
      },
      "output");
  EXPECT_EQ(out, std::vector<std::int64_t>(6, 9));
}

TEST(ReconstructionArguments, AreCheckedBeforeAnythingIsWritten) {
  using ops_test::expectInvalidArgument;
  const Sizes sizes{4, 3};
  std::vector<float> a(12, 1.0f), b(12, 2.0f), out(12, 5.0f), small(6, 0.0f);
  std::vector<std::uint8_t> marks(12, 5);
  const ImageView<const float> marker(a.data(), sizes), mask(b.data(), sizes);
  const ImageView<float> output(out.data(), sizes);
  const ImageView<std::uint8_t> marked(marks.data(), sizes);
  const auto conn = zorvane::connectivity(2, 1);
  const std::uint8_t none = 0;
  const std::uint64_t one = 1;
  // The only member of this mask is switched off, which leaves a connectivity without any
  // neighbor.
  const NeighborhoodDescription empty(&none, 1, &one, CenterMiddleLow);
  const auto tooMany = zorvane::connectivity(3, 1);
  const auto method = Reconstruction::byDilation;
  expectInvalidArgument(
      [&] {
        zorvane::reconstruct(marker, ImageView<const float>(small.data(), {3, 2}), output, conn);
      },
      "mask");
  // Writing over the mask image is refused, whereas writing over the marker is the supported
  // in-place call.
  expectInvalidArgument(
      [&] { zorvane::reconstruct(marker, mask, ImageView<float>(b.data(), sizes), conn); },
      "output");
  expectInvalidArgument(
      [&] {
        zorvane::reconstruct(marker, mask, ImageView<float>(small.data(), {3, 2}), conn);
      },
      "output");
  expectInvalidArgument([&] { zorvane::reconstruct(marker, mask, output, empty); }, "connectivity");
  expectInvalidArgument([&] { zorvane::reconstruct(marker, mask, output, tooMany); },
                        "connectivity");
  expectInvalidArgument([&] { zorvane::reconstruct(marker, mask, output, conn, method, 0); },
                        "threads");
  // h has to be a number above zero: 0 and NaN are both refused.
  expectInvalidArgument([&] { zorvane::hMaxima(mask, 0.0, marked, conn); }, "h");
  expectInvalidArgument([&] { zorvane::hMinima(mask, std::nan(""), marked, conn); }, "h");
  expectInvalidArgument([&] { zorvane::hMaxima(mask, 1.0, marked, tooMany); }, "connectivity");
  expectInvalidArgument([&] { zorvane::fillHoles(mask, ImageView<float>(b.data(), sizes), conn); },
                        "output");
  expectInvalidArgument([&] { zorvane::removeSmallObjects(mask, marked, 3, empty); },
                        "connectivity");
  // Shifted by one element, the output overlaps the input without coinciding with it.
  expectInvalidArgument(
      [&] { zorvane::removeSmallHoles(mask, ImageView<float>(b.data() + 1, sizes), 3, conn); },
      "output");
  EXPECT_EQ(out, std::vector<float>(12, 5.0f));
  EXPECT_EQ(marks, std::vector<std::uint8_t>(12, 5));
  // b is checked as well because three of the refused calls name it as their output while it is
  // also their input.
  EXPECT_EQ(b, std::vector<float>(12, 2.0f));
}

}  // namespace
