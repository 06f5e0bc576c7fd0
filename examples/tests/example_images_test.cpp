// The examples' region operations, which run on the operations layer,
// against brute force on small random images of 1 to 3 dimensions, with
// symmetric, asymmetric, even-sized and random masks and masks of fewer
// dimensions than the image; masks the layer refuses (no member, more
// dimensions than the image) are passed on as its std::invalid_argument.
// Then the mask text and the built-in masks.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zorvane/masks.hpp>

#include "brute_force.hpp"
#include "example_images.hpp"
#include "random.hpp"

namespace {

using examples::Image;
using examples::Mask;
using support::Random;
using Size = std::vector<std::uint64_t>;

Mask builtIn(const std::string& name) {
  Mask mask;
  EXPECT_TRUE(examples::builtInMask(name, mask)) << name;
  return mask;
}

Mask randomMask(Random& random, std::size_t numDims) {
  Mask mask;
  for (std::size_t d = 0; d < numDims; ++d) mask.size.push_back(1 + random.below(4));
  for (std::uint64_t i = 0; i < examples::elementCount(mask.size); ++i) {
    mask.bytes.push_back(random.below(3) == 0 ? 0 : 1);
  }
  return mask;
}

std::vector<Mask> masksFor(Random& random) {
  return {
      builtIn("box3"),
      builtIn("cross3"),
      builtIn("disk5"),
      {{2, 3}, {1, 0, 1, 1, 0, 1}},                                    // even-sized, asymmetric
      {{2, 2}, {1, 1, 1, 1}},                                          // no trailing neighbor
      {{4}, {1, 0, 1, 1}},                                             // 1-D
      {{3, 3}, std::vector<std::uint8_t>(9, 0)},                       // no member
      brute::boxMask(3),                                               // 26-connected
      {{3, 3, 3}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1,  // 6-connected
                   0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      randomMask(random, 2),
      randomMask(random, 3),
  };
}

const std::vector<Size> kImageSizes = {{7, 5}, {1, 6},    {6, 1},    {12, 9},
                                       {9},    {4, 5, 3}, {1, 3, 4}, {5, 1, 2}};

Image randomImage(Random& random, const Size& size, std::uint64_t levels) {
  Image image{size, {}};
  for (std::uint64_t i = 0; i < examples::elementCount(size); ++i) {
    image.pixels.push_back(static_cast<std::uint8_t>(random.below(levels) * (255 / (levels - 1))));
  }
  return image;
}

std::string describe(const Size& imageSize, const Mask& mask, std::uint64_t seed) {
  std::ostringstream text;
  text << "seed " << seed << ", image";
  for (std::uint64_t extent : imageSize) text << ' ' << extent;
  text << ", mask";
  for (std::uint64_t extent : mask.size) text << ' ' << extent;
  text << " [";
  for (std::uint8_t byte : mask.bytes) text << int{byte};
  text << ']';
  return text.str();
}

// The layer's refusal: no member, or more dimensions than the image.
bool refused(const Size& imageSize, const Mask& mask) {
  return mask.memberCount() == 0 || mask.size.size() > imageSize.size();
}

// Runs check(image size, mask, random) over every image size and mask the
// layer accepts, for several seeds, and checks that the others throw; a
// failure names the case.
template <typename Check>
void forEachCase(Check check) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    Random random(seed);
    for (const Mask& mask : masksFor(random)) {
      for (const Size& imageSize : kImageSizes) {
        SCOPED_TRACE(describe(imageSize, mask, seed));
        if (!refused(imageSize, mask)) {
          check(imageSize, mask, random);
          continue;
        }
        const Image image = randomImage(random, imageSize, 2);
        EXPECT_THROW(examples::labelComponents(image, mask.description(), 128),
                     std::invalid_argument);
        EXPECT_THROW(examples::regionalMaxima(image, mask.description()), std::invalid_argument);
      }
    }
  }
}

TEST(ExampleRegions, LabelingMatchesAFloodFillInFirstAppearanceOrder) {
  forEachCase([](const Size& size, const Mask& mask, Random& random) {
    const Image image = randomImage(random, size, 2);
    const examples::Regions expected = brute::components(image, mask, 128);
    for (const unsigned threads : {1u, 3u}) {
      const examples::Regions found =
          examples::labelComponents(image, mask.description(), 128, threads);
      EXPECT_EQ(found.count, expected.count) << threads << " threads";
      EXPECT_EQ(found.labels, expected.labels) << threads << " threads";
    }
  });
}

TEST(ExampleRegions, RegionalMaximaMatchAFloodFillOfPlateaus) {
  forEachCase([](const Size& size, const Mask& mask, Random& random) {
    // Few levels, so that plateaus span several elements.
    const Image image = randomImage(random, size, 4);
    const examples::Regions expected = brute::regionalMaxima(image, mask);
    for (const unsigned threads : {1u, 3u}) {
      const examples::Regions found = examples::regionalMaxima(image, mask.description(), threads);
      EXPECT_EQ(found.count, expected.count) << threads << " threads";
      EXPECT_EQ(found.labels, expected.labels) << threads << " threads";
    }
  });
}

// The layer's full connectivity, which regional_maxima.cpp uses, is the box
// of the image's dimensions.
TEST(ExampleRegions, FullConnectivityIsTheBoxOfTheImageDimensions) {
  forEachCase([](const Size& size, const Mask&, Random& random) {
    const Image image = randomImage(random, size, 3);
    const examples::Regions expected = brute::regionalMaxima(image, brute::boxMask(size.size()));
    const examples::Regions found =
        examples::regionalMaxima(image, zorvane::connectivity(size.size(), size.size()));
    EXPECT_EQ(found.labels, expected.labels);
  });
}

// The 2 x 2 mask centred on its first element only reaches forward: its
// offsets (1, 0), (0, 1), (1, 1) are all leading. Connectivity still joins
// elements in both directions, so the diagonal is one component and the
// anti-diagonal, (1, -1) apart, is not joined to it.
TEST(ExampleRegions, AForwardOnlyMaskStillConnectsBothWays) {
  const Image image{{3, 3},
                    {255, 0, 255,  //
                     0, 255, 0,    //
                     255, 0, 255}};
  const Mask forward{{2, 2}, {1, 1, 1, 1}};
  const examples::Regions regions = examples::labelComponents(image, forward.description(), 128);
  EXPECT_EQ(regions.count, 3u);
  EXPECT_EQ(regions.labels, (std::vector<std::uint32_t>{1, 0, 2, 0, 1, 0, 3, 0, 1}));
}

TEST(ExampleRegions, AConstantImageIsOneRegionalMaximum) {
  const Image image{{4, 3}, std::vector<std::uint8_t>(12, 7)};
  const examples::Regions maxima = examples::regionalMaxima(image, zorvane::connectivity(2, 2));
  EXPECT_EQ(maxima.count, 1u);
  EXPECT_EQ(maxima.labels, std::vector<std::uint32_t>(12, 1));
}

TEST(MaskText, ParsesRowsAlongTheSecondDimension) {
  const Mask mask = examples::parseMaskText("# an L\r\n100\r\n\r\n111\r\n");
  EXPECT_EQ(mask.size, (Size{3, 2}));
  EXPECT_EQ(mask.bytes, (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 1}));
}

// Blanks between, before and after the digits, blank lines and indented
// comments: the same L.
TEST(MaskText, IgnoresSpacesAndTabsAroundTheDigits) {
  const Mask mask = examples::parseMaskText("  # an L\n1 0\t0\n \t \n 1 1 1 \r\n");
  EXPECT_EQ(mask.size, (Size{3, 2}));
  EXPECT_EQ(mask.bytes, (std::vector<std::uint8_t>{1, 0, 0, 1, 1, 1}));
}

TEST(MaskText, RejectsMalformedTextNamingTheLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"010\n1x1\n", "line 2: only the characters 0 and 1"},
      {"1 2 1\n",
       "line 1: only the characters 0 and 1 may form a mask row, with spaces or tabs "
       "between them; column 3 holds '2'"},
      {"1,1\n", "column 2 holds ','"},
      {"1 1 # no comment here\n", "column 5 holds '#'"},
      {"1\v1\n", "column 2 holds byte 0x0b"},
      {"010\n11\n", "line 2: row of 2 columns, the first row has 3"},
      {"0 1 0\n1 1\n", "line 2: row of 2 columns, the first row has 3"},
      {"# nothing\n\n", "no mask rows"},
      {"000\n000\n", "no member"},
      {std::string(256, '1') + "\n", "line 1: a mask has at most 255"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.text.substr(0, 20));
    try {
      examples::parseMaskText(bad.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos) << error.what();
    }
  }
  std::string tall;
  for (int row = 0; row < 256; ++row) tall += "1\n";
  EXPECT_THROW(examples::parseMaskText(tall), std::runtime_error);
}

TEST(MaskText, BuiltInMasksHaveTheirDocumentedMembers) {
  EXPECT_EQ(builtIn("box3").memberCount(), 9u);
  EXPECT_EQ(builtIn("cross3").memberCount(), 5u);
  const Mask disk = builtIn("disk5");
  EXPECT_EQ(disk.size, (Size{5, 5}));
  EXPECT_EQ(disk.memberCount(), 21u);
  Mask unknown;
  EXPECT_FALSE(examples::builtInMask("disk7", unknown));
}

}  // namespace
