// Labeling against a flood fill: nonzero components and flat zones, every
// thread count, label types, blocks with their faces, and the arguments it
// rejects.

#include <zorvane/labeling.hpp>
#include <zorvane/masks.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#include "reference.hpp"

namespace {

using namespace analysis_test;
using zorvane::Components;
using zorvane::ImageView;

// The flood fill runs once per image and every count is held to it, so the numbering must not
// depend on how the image is divided among threads.
const unsigned threadCounts[] = {1, 2, 3, 7};

// Label comes first because it cannot be deduced from the arguments: callers name it and leave T
// to the values.
template <typename Label, typename T>
void expectLabelsMatchFloodFill(const Case& c, const std::vector<T>& values, Components components,
                                const std::string& trace) {
  const auto mask = c.description();
  std::uint64_t expectedCount = 0;
  // The fourth argument selects flat zones over nonzero components, and the last one receives the
  // number of labels.
  const auto expected = floodFillLabels(values, c.imageSizes, offsetsOf(mask),
                                        components == Components::flatZones, &expectedCount);
  for (unsigned threads : threadCounts) {
    SCOPED_TRACE(trace + ", threads " + std::to_string(threads));
    // Filled with 77 so that background elements have to be written as 0 and not merely left out.
    std::vector<Label> labels(values.size(), 77);
    const std::uint64_t count = zorvane::labelComponents(
        ImageView<const T>(values.data(), c.imageSizes),
        ImageView<Label>(labels.data(), c.imageSizes), mask, components, threads);
    ASSERT_EQ(count, expectedCount);
    // Widened to 64 bits to match the flood fill. The labels must be equal as they stand: the same
    // components under other numbers fail.
    ASSERT_EQ(std::vector<std::uint64_t>(labels.begin(), labels.end()), expected);
  }
}

// Random images in 1 to 4 dimensions under random masks: asymmetric,
// even-sized, without center, larger than the image.
TEST(LabelComponents, MatchesFloodFillOfNonzeroElements) {
  std::mt19937_64 random(7);
  for (const Case& c : randomCases(11, 30)) {
    const int levels = 2 + static_cast<int>(random() % 2);  // some images 2/3 nonzero
    const auto values = randomValues<std::uint8_t>(random, product(c.imageSizes), levels);
    expectLabelsMatchFloodFill<std::uint32_t>(c, values, Components::nonzero, c.describe());
  }
}

TEST(LabelComponents, MatchesFloodFillOfFlatZones) {
  std::mt19937_64 random(8);
  for (const Case& c : randomCases(12, 30)) {
    const auto values = randomValues<std::int16_t>(random, product(c.imageSizes), 3);
    // Run with 64-bit labels, where the test of nonzero elements uses 32.
    expectLabelsMatchFloodFill<std::uint64_t>(c, values, Components::flatZones, c.describe());
  }
}

// NaN elements form zones among themselves; -0.0 and 0.0 are one value;
// a NaN is nonzero.
TEST(LabelComponents, HandlesNaNAndSignedZeroInFloatingImages) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The image has five elements per row and three rows, and the mask is the full 3 x 3 box.
  const Case c{{5, 3}, {3, 3}, std::vector<std::uint8_t>(9, 1), CenterMiddleLow};
  const std::vector<float> values{nan,   nan,  0.0f, -0.0f, 1.5f,  //
                                  0.0f,  2.0f, nan,  1.5f,  1.5f,  //
                                  -0.0f, nan,  2.0f, 0.0f,  nan};
  // NaN elements 0, 1, 7 and 11 touch one another across edges and corners and form one zone; 14
  // has no NaN beside it and stays apart.
  expectLabelsMatchFloodFill<std::uint32_t>(c, values, Components::flatZones, "flat zones");
  // Here the values no longer separate elements: the ten that are neither 0.0 nor -0.0 all touch
  // and make a single component.
  expectLabelsMatchFloodFill<std::uint32_t>(c, values, Components::nonzero, "nonzero");
}

// The usual connectivities on images large enough for long runs and many
// slabs, against the flood fill.
TEST(LabelComponents, MatchesFloodFillUnderStandardConnectivities) {
  std::mt19937_64 random(9);
  const Sizes sizes{23, 17, 9};
  // Rank 1 has 7 members with the center, rank 2 has 19 and rank 3 all 27.
  for (std::uint64_t rank = 1; rank <= 3; ++rank) {
    const auto mask = zorvane::connectivity(3, rank);
    const Case c{sizes, {3, 3, 3}, {}, CenterMiddleLow};
    // The mask is rebuilt byte by byte for each rank, starting from a case whose byte list is
    // still empty.
    Case withMask = c;
    for (std::uint64_t i = 0; i < 27; ++i) {
      // The base-3 digits of i, each less 1, are the member's offsets, dimension 0 first. For i =
      // 5 they are 1, 0 and -1: two are nonzero, so the member is in at ranks 2 and 3 but not at
      // rank 1.
      const std::int64_t o[3] = {static_cast<std::int64_t>(i % 3) - 1,
                                 static_cast<std::int64_t>(i / 3 % 3) - 1,
                                 static_cast<std::int64_t>(i / 9) - 1};
      const std::uint64_t distance = (o[0] != 0) + (o[1] != 0) + (o[2] != 0);
      withMask.maskBytes.push_back(distance <= rank ? 1 : 0);
    }
    const auto values = randomValues<std::uint8_t>(random, product(sizes), 2);
    expectLabelsMatchFloodFill<std::uint32_t>(withMask, values, Components::nonzero,
                                              "rank " + std::to_string(rank));
    // Sparse: many rows without a run, also where slabs meet.
    auto sparse = randomValues<std::uint8_t>(random, product(sizes), 40);
    // One of the 40 levels becomes 1 and the others 0, so about one element in forty is set.
    for (auto& v : sparse) v = v == 0 ? 1 : 0;
    expectLabelsMatchFloodFill<std::uint32_t>(withMask, sparse, Components::nonzero,
                                              "sparse, rank " + std::to_string(rank));
  }
}

// Byte images store their rows' runs eight bytes at a time where the
// bytes continue a run or a gap: runs and gaps of 1 to 17 and 40 bytes
// (inside a word, filling one, straddling two), rows of 203 (no multiple
// of 8), and nonzero bytes that a word test could take for zero (0x80,
// 0xFF, 0x7F), as uint8 and as bool, under the face and the full
// connectivity.
template <typename T>
std::vector<T> runsAndGaps(std::mt19937_64& random, std::uint64_t count) {
  const std::uint64_t lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 40};
  const std::uint8_t setBytes[] = {1, 0x80, 0xFF, 0x7F};
  std::vector<T> values(count);
  // Starts with a gap, then runs and gaps take turns: the loop header flips `set` after each
  // stretch, while the inner loop alone moves x.
  bool set = false;
  for (std::uint64_t x = 0; x < count; set = !set) {
    // Lengths are at least 1, so every round advances, and the last stretch is cut at `count`. The
    // 9 is the number of entries in `lengths` and must change with them.
    const std::uint64_t end = std::min(count, x + lengths[random() % 9]);
    // A byte is drawn for each element, so one run mixes different nonzero values that must still
    // make a single component.
    for (; x < end; ++x) values[x] = static_cast<T>(set ? setBytes[random() % 4] : 0);
  }
  return values;
}

TEST(LabelComponents, MatchesFloodFillOnLongRunsOfBytes) {
  std::mt19937_64 random(10);
  const Sizes sizes{203, 6, 3};
  for (std::uint64_t rank : {1U, 3U}) {
    Case c{sizes, {3, 3, 3}, {}, CenterMiddleLow};
    for (std::uint64_t i = 0; i < 27; ++i) {
      // Each base-3 digit of i other than 1 is a step off the center along that dimension: i = 13
      // has digits 1, 1, 1 and distance 0, the center itself.
      const std::uint64_t distance = (i % 3 != 1) + (i / 3 % 3 != 1) + (i / 9 != 1);
      c.maskBytes.push_back(distance <= rank ? 1 : 0);
    }
    const auto trace = "rank " + std::to_string(rank);
    const auto bytes = runsAndGaps<std::uint8_t>(random, product(sizes));
    expectLabelsMatchFloodFill<std::uint32_t>(c, bytes, Components::nonzero, trace);
    // bool has no std::vector with data(): its flags in an array, against
    // the flood fill of the same pattern as bytes.
    const auto pattern = runsAndGaps<std::uint8_t>(random, product(sizes));
    std::unique_ptr<bool[]> flags(new bool[pattern.size()]);
    // Reduced to true and false here, while the flood fill below reads the bytes; both have the
    // same nonzero elements.
    for (std::size_t i = 0; i < pattern.size(); ++i) flags[i] = pattern[i] != 0;
    std::uint64_t expectedCount = 0;
    // The false asks for nonzero components, to match Components::nonzero in the call below.
    const auto expected =
        floodFillLabels(pattern, sizes, offsetsOf(c.description()), false, &expectedCount);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE("bool, " + trace + ", threads " + std::to_string(threads));
      std::vector<std::uint32_t> labels(pattern.size(), 77);
      ASSERT_EQ(zorvane::labelComponents(ImageView<const bool>(flags.get(), sizes),
                                         ImageView<std::uint32_t>(labels.data(), sizes),
                                         c.description(), Components::nonzero, threads),
                expectedCount);
      ASSERT_EQ(std::vector<std::uint64_t>(labels.begin(), labels.end()), expected);
    }
  }
}

// Sixteen isolated elements in one dimension: sixteen labels.
std::vector<std::uint8_t> alternating(std::size_t count) {
  // The ones stand at even positions with a zero between them, so under a mask that reaches one
  // element each is a component of its own: 510 elements give 255 labels and 512 give 256.
  std::vector<std::uint8_t> values(count, 0);
  for (std::size_t i = 0; i < count; i += 2) values[i] = 1;
  return values;
}

TEST(LabelComponents, SmallLabelTypesHoldTheirLargestCountAndRejectMore) {
  const auto mask = zorvane::connectivity(1, 1);
  const auto fits = alternating(2 * 255);
  std::vector<std::uint8_t> labels(fits.size());
  EXPECT_EQ(zorvane::labelComponents(ImageView<const std::uint8_t>(fits.data(), {fits.size()}),
                                     ImageView<std::uint8_t>(labels.data(), {labels.size()}), mask),
            255U);
  // The last one stands at 2 * 254 = 508 and gets the 255th label, the largest that a byte can
  // hold.
  EXPECT_EQ(labels[2 * 254], 255);

  const auto tooMany = alternating(2 * 256);
  for (unsigned threads : {1U, 3U}) {
    // The overflow must be found before anything is written: all the 9s have to survive the throw,
    // with one thread and with several.
    std::vector<std::uint8_t> untouched(tooMany.size(), 9);
    EXPECT_THROW(
        zorvane::labelComponents(ImageView<const std::uint8_t>(tooMany.data(), {tooMany.size()}),
                                 ImageView<std::uint8_t>(untouched.data(), {untouched.size()}),
                                 mask, Components::nonzero, threads),
        std::overflow_error);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(tooMany.size(), 9));
  }
  // The form that allocates its own labels must refuse the same image when asked for byte labels.
  EXPECT_THROW(zorvane::labelComponents<std::uint8_t>(
                   ImageView<const std::uint8_t>(tooMany.data(), {tooMany.size()}), mask),
               std::overflow_error);
}

TEST(LabelComponents, ArrayFormAgreesWithTheViewForm) {
  std::mt19937_64 random(10);
  const Sizes sizes{9, 8, 7};
  const auto mask = zorvane::connectivity(3, 2);
  auto values = randomValues<std::uint32_t>(random, product(sizes), 3);
  std::vector<std::uint32_t> expected(values.size());
  const auto count = zorvane::labelComponents(ImageView<const std::uint32_t>(values.data(), sizes),
                                              ImageView<std::uint32_t>(expected.data(), sizes),
                                              mask, Components::flatZones);
  // Takes a view of mutable elements and three threads, where the call above takes a const view
  // and the default, and must still agree in count and labels.
  const auto array = zorvane::labelComponents(ImageView<std::uint32_t>(values.data(), sizes), mask,
                                              Components::flatZones, 3);
  EXPECT_EQ(array.count, count);
  EXPECT_EQ(array.labels, expected);
}

TEST(LabelComponents, HandlesEmptyAndSingleElementImages) {
  std::vector<std::uint32_t> labels(1, 5);
  const std::uint8_t one = 1;
  // The box is larger than the image, so every member but the center falls outside.
  EXPECT_EQ(zorvane::labelComponents(ImageView<const std::uint8_t>(&one, {1, 1}),
                                     ImageView<std::uint32_t>(labels.data(), {1, 1}),
                                     zorvane::box({3, 3})),
            1U);
  EXPECT_EQ(labels[0], 1U);
  // A size of 0 leaves no element to read or write, so null data is accepted on both sides and the
  // count is 0.
  EXPECT_EQ(
      zorvane::labelComponents(ImageView<const std::uint8_t>(nullptr, {4, 0}),
                               ImageView<std::uint32_t>(nullptr, {4, 0}), zorvane::box({3, 3})),
      0U);
}

TEST(LabelComponents, RejectsBadArgumentsBeforeWriting) {
  std::vector<std::uint8_t> values(12, 1);
  // The 5s are checked again after every rejected call, so each argument has to be checked before
  // the first label is written.
  std::vector<std::uint32_t> labels(12, 5);
  const ImageView<const std::uint8_t> input(values.data(), {4, 3});
  const ImageView<std::uint32_t> output(labels.data(), {4, 3});
  const auto mask = zorvane::box({3, 3});
  struct BadCall {
    const char* argument;
    std::function<void()> call;
  };
  const BadCall calls[] = {
      {"output",
       [&] {
         // 3 x 4 has the same 12 elements as the input, so comparing the counts would not catch
         // it.
         zorvane::labelComponents(input, ImageView<std::uint32_t>(labels.data(), {3, 4}), mask);
       }},
      {"mask",
       [&] {
         // Two zero bytes make a mask without any member.
         zorvane::labelComponents(input, output, zorvane::fromBytes({0, 0}, {2}));
       }},
      {"mask",
       [&] {
         // The only reach of this box is along a third dimension, which the input does not have.
         zorvane::labelComponents(input, output, zorvane::box({1, 1, 2}));
       }},
      {"threads", [&] { zorvane::labelComponents(input, output, mask, Components::nonzero, 0); }},
      {"mask",
       [&] {
         // The form that returns its labels must reject a mask with too many dimensions as well.
         zorvane::labelComponents(input, zorvane::box({3, 3, 3}));
       }},
      {"output",
       [&] { zorvane::labelBlock(input, ImageView<std::uint32_t>(labels.data(), {12}), mask); }},
  };
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.argument);
    expectInvalidArgument(bad.call, bad.argument);
    EXPECT_EQ(labels, std::vector<std::uint32_t>(12, 5));
  }
}

// The layers along dimension d with subscripts first .. first + depth - 1.
std::vector<std::uint32_t> layers(const std::vector<std::uint32_t>& labels, const Sizes& sizes,
                                  std::size_t d, std::uint64_t first, std::uint64_t depth) {
  // Keeps the labels in ascending element order, the order in which a face is expected to store
  // them. A depth of 0 gives an empty list.
  std::vector<std::uint32_t> result;
  for (std::uint64_t x = 0; x < labels.size(); ++x) {
    std::uint64_t rest = x;
    // Dividing by the sizes before d leaves the subscript along d as a remainder: in a 4 x 3 image
    // with d = 1, element 7 gives 7 / 4 = 1 and 1 % 3 = 1.
    for (std::size_t e = 0; e < d; ++e) rest /= sizes[e];
    const std::uint64_t s = rest % sizes[d];
    if (s >= first && s < first + depth) result.push_back(labels[x]);
  }
  return result;
}

TEST(LabelBlock, ReturnsFirstElementsAndFacesAsDeepAsTheMaskReaches) {
  std::mt19937_64 random(13);
  for (const Case& c : randomCases(14, 12)) {
    SCOPED_TRACE(c.describe());
    const auto mask = c.description();
    const auto values = randomValues<std::uint8_t>(random, product(c.imageSizes), 2);
    std::vector<std::uint32_t> labels(values.size());
    const auto block = zorvane::labelBlock(
        ImageView<const std::uint8_t>(values.data(), c.imageSizes),
        ImageView<std::uint32_t>(labels.data(), c.imageSizes), mask, Components::nonzero, 2);
    std::uint64_t count = 0;
    const auto expected = floodFillLabels(values, c.imageSizes, offsetsOf(mask), false, &count);
    ASSERT_EQ(block.count, count);
    ASSERT_EQ(std::vector<std::uint64_t>(labels.begin(), labels.end()), expected);
    std::vector<std::uint64_t> firstElements;
    // Labels are numbered in the order their components first appear, so a label above the number
    // collected so far is new. Labels 0 1 0 2 1 give first elements 1 and 3, and entry k belongs
    // to label k + 1.
    for (std::uint64_t x = 0; x < expected.size(); ++x) {
      if (expected[x] > firstElements.size()) firstElements.push_back(x);
    }
    EXPECT_EQ(block.firstElements, firstElements);

    // Two faces per dimension, the low one at 2 * d and the high one at 2 * d + 1. The size is
    // asserted because the loop below indexes by it.
    ASSERT_EQ(block.faces.size(), 2 * c.imageSizes.size());
    for (std::size_t d = 0; d < c.imageSizes.size(); ++d) {
      // The farthest the mask goes along d, in either direction. A mask with fewer dimensions than
      // the image reaches 0 along the missing ones, and the faces there are empty.
      std::uint64_t reach = 0;
      for (const auto& o : offsetsOf(mask))
        if (d < o.size()) reach = std::max<std::uint64_t>(reach, o[d] < 0 ? -o[d] : o[d]);
      // A mask may reach farther than the image is wide: with reach 3 and size 2 both faces are 2
      // deep and each holds the whole block. The cap also keeps size - depth below from wrapping.
      const std::uint64_t depth = std::min(reach, c.imageSizes[d]);
      for (int high = 0; high < 2; ++high) {
        const auto& face = block.faces[2 * d + static_cast<std::size_t>(high)];
        EXPECT_EQ(face.dimension, d);
        EXPECT_EQ(face.side, high != 0 ? zorvane::FaceSide::high : zorvane::FaceSide::low);
        Sizes faceSizes = c.imageSizes;
        // A face spans the whole block in every other dimension; only d is cut to the depth.
        faceSizes[d] = depth;
        EXPECT_EQ(face.sizes, faceSizes);
        const auto faceLabels =
            layers(labels, c.imageSizes, d, high != 0 ? c.imageSizes[d] - depth : 0, depth);
        EXPECT_EQ(face.labels, faceLabels);
        // The distinct labels on the face in ascending order, without the background 0. Sorting
        // must come first, since std::unique removes only adjacent repeats: 3 0 1 3 becomes 1 3.
        std::vector<std::uint32_t> touching;
        for (auto label : faceLabels)
          if (label != 0) touching.push_back(label);
        std::sort(touching.begin(), touching.end());
        touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
        EXPECT_EQ(face.touching, touching);
      }
    }
  }
}

}  // namespace
