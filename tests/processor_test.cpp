/*
 * Checks which neighbors of a mask NeighborhoodProcessor lists for a location in an image, both as
 * linear indices and as neighbor numbers. Inspected derives from the processor, so that the tests
 * can compare its protected sizes, bounds, offsets and chosen functions with values worked out by
 * hand. Construction comes first, then movement by setLocation and nextLocation, then iterators
 * and copies; the last test compares both ways of moving with the model on small images of one to
 * five dimensions. The first dimension runs fastest: on a 5 x 4 image, subscripts {2, 2} are
 * location 2 + 2 * 5 = 12.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <type_traits>
#include <vector>

#include "fixtures.hpp"
#include "model.hpp"
#include "sizes.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace {

using support::box3x3;
using support::fromMask;
using support::I64;
using support::listOf;
using support::numbersOf;
using support::U64;
using Iterator = NeighborhoodProcessor::iterator;

// Algorithms choose their method by this category: a forward iterator promises repeated passes
// over the list, but neither stepping back nor jumping.
static_assert(std::is_same<std::iterator_traits<Iterator>::iterator_category,
                           std::forward_iterator_tag>::value);
static_assert(std::is_same<std::iterator_traits<Iterator>::value_type, std::uint64_t>::value);
// std::distance and std::count_if return this type, so it has to be signed as the standard library
// expects.
static_assert(std::is_signed<std::iterator_traits<Iterator>::difference_type>::value);
// The forward iterator requirements include default construction.
static_assert(std::is_default_constructible<Iterator>::value);
// A processor has no state without a description and an image size, so both must be given at
// construction.
static_assert(!std::is_default_constructible<NeighborhoodProcessor>::value);

// The pair of member functions a processor was set up with: the general one,
// the one for two or for three dimensions, or a mix of two kinds (a fault).
enum class Variant { General, TwoD, ThreeD, Mixed };

// Reads the protected state that the documented behaviour is stated in.
class Inspected : public NeighborhoodProcessor {
 public:
  // The size vector supplies both the pointer and the dimension count, so the two cannot disagree.
  // The base constructor takes plain pointers.
  Inspected(NeighborhoodDescription description, const U64& size)
      : NeighborhoodProcessor(std::move(description), size.data(), size.size()) {}
  explicit Inspected(const NeighborhoodProcessor& other) : NeighborhoodProcessor(other) {}

  std::uint64_t currentLocation() const { return location; }
  // The per-dimension arrays hold numDims entries, which is the padded count and can exceed the
  // number of dimensions the image was given with.
  U64 sizes() const { return U64(imageSize, imageSize + numDims); }
  U64 cumulativeProducts() const { return U64(imageSizeCumProd, imageSizeCumProd + numDims); }
  U64 lowerBounds() const { return U64(interiorLowerBound, interiorLowerBound + numDims); }
  U64 upperBounds() const { return U64(interiorUpperBound, interiorUpperBound + numDims); }
  U64 subscripts() const { return U64(currentSubscripts, currentSubscripts + numDims); }
  I64 offsets() const { return I64(linearOffsets, linearOffsets + numNeighbors); }
  // One row of numDims subscript offsets per neighbor, rows back to back: entry d of neighbor n is
  // at n * numDims + d.
  I64 table() const {
    return I64(subscriptOffsetTable, subscriptOffsetTable + numNeighbors * numDims);
  }
  // Copies just the first numInboundsNeighbors entries, the part of the array that is valid for
  // the current location.
  U64 list() const {
    return U64(inboundsLinearIndices, inboundsLinearIndices + numInboundsNeighbors);
  }
  // Both function pointers must come from the same family. A two-dimensional setLocation paired
  // with a three-dimensional determineInboundsNeighbors matches none of the three tests and comes
  // out as Mixed.
  Variant variant() const {
    // The members are named through Inspected because C++ lets a derived class form a pointer to a
    // protected member only through its own name, not through the base's.
    const bool twoD = setLocationFcn == &Inspected::setLocation_2D &&
                      determineInboundsNeighborsFcn == &Inspected::determineInboundsNeighbors_2D;
    const bool threeD = setLocationFcn == &Inspected::setLocation_3D &&
                        determineInboundsNeighborsFcn == &Inspected::determineInboundsNeighbors_3D;
    const bool general = setLocationFcn == &Inspected::setLocation_ND &&
                         determineInboundsNeighborsFcn == &Inspected::determineInboundsNeighbors_ND;
    return twoD      ? Variant::TwoD
           : threeD  ? Variant::ThreeD
           : general ? Variant::General
                     : Variant::Mixed;
  }
};

// The bounds are half open: a subscript is interior in a dimension when lower <= subscript <
// upper. The 3 x 3 box on 4 x 3 reaches one element each way, so the bounds are {1, 1} and {4 - 1,
// 3 - 1} = {3, 2}. The 1-D image is padded to {5, 1}, where upper 0 lies below lower 1 and no
// interior is left. For the 5x1 ends, 2 - 4 would be negative, so the unsigned upper bound stops
// at 0.
TEST(ProcessorConstruction, SetsSizesInteriorBoundsAndLinearOffsets) {
  struct Case {
    const char* name;
    NeighborhoodDescription description;
    U64 imageSize;
    U64 sizes, cumulative, lower, upper;
    // Each is the first subscript offset plus the second times the first image size: on 4 x 3,
    // {-1, -1} gives -1 - 4 = -5 and {1, 1} gives 1 + 4 = 5.
    I64 offsets;
  };
  // clang-format off
  const Case cases[] = {
      // name, description, image size,
      //   sizes, cumulative products, interior lower and upper bounds, linear offsets
      {"box on 4x3", box3x3(), {4, 3},
       {4, 3}, {4, 12}, {1, 1}, {3, 2}, {-5, -4, -3, -1, 0, 1, 3, 4, 5}},
      {"box on a 1-D image of 5", box3x3(), {5},
       {5, 1}, {5, 5}, {1, 1}, {4, 0}, {-6, -5, -4, -1, 0, 1, 4, 5, 6}},
      {"5x1 ends on 2x10", fromMask({1, 0, 0, 0, 1}, {5, 1}, CenterFirst), {2, 10},
       {2, 10}, {2, 20}, {0, 0}, {0, 10}, {0, 4}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Inspected processor(c.description, c.imageSize);
    EXPECT_EQ(processor.getNumDims(), 2u);
    EXPECT_EQ(processor.variant(), Variant::TwoD);
    EXPECT_EQ(processor.sizes(), c.sizes);
    EXPECT_EQ(processor.cumulativeProducts(), c.cumulative);
    EXPECT_EQ(processor.lowerBounds(), c.lower);
    EXPECT_EQ(processor.upperBounds(), c.upper);
    EXPECT_EQ(processor.offsets(), c.offsets);
    EXPECT_EQ(processor.getNumNeighbors(), c.offsets.size());
    // The public accessor must show the same offsets as the protected array read above.
    EXPECT_EQ(I64(processor.getLinearOffsetsFromCenter(),
                  processor.getLinearOffsetsFromCenter() + processor.getNumNeighbors()),
              c.offsets);
    // A new processor already stands at location 0, so it can be read or stepped without a
    // setLocation first.
    EXPECT_EQ(processor.currentLocation(), 0u);
    EXPECT_EQ(processor.subscripts(), (U64{0, 0}));
  }
}

// The dimension count is the larger of the mask's and the image's. Two and three have functions of
// their own; one, four and five use the general ones.
TEST(ProcessorConstruction, VariantFollowsTheLargerDimensionCount) {
  struct Case {
    U64 maskSize;
    U64 imageSize;
    std::uint64_t dims;
    Variant variant;
  };
  // clang-format off
  const Case cases[] = {
      // mask size       image size    dims  variant
      {{3},              {5},          1,    Variant::General},
      {{3, 3},           {5, 4},       2,    Variant::TwoD},
      {{3},              {5, 4},       2,    Variant::TwoD},
      {{3, 3, 3},        {5, 4},       3,    Variant::ThreeD},
      {{3},              {5, 4, 3},    3,    Variant::ThreeD},
      {{3, 3},           {5, 4, 3, 2}, 4,    Variant::General},
      {{3, 3, 3, 3},     {},           4,    Variant::General},
      {{3, 3, 3, 3, 3},  {6},          5,    Variant::General},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A mask of ones needs one byte for each element of the mask size, for instance 27 for {3, 3,
    // 3}.
    const std::uint64_t maskElements = support::elementCount(c.maskSize);
    Inspected processor(
        fromMask(std::vector<std::uint8_t>(maskElements, 1), c.maskSize, CenterMiddleLow),
        c.imageSize);
    EXPECT_EQ(processor.getNumDims(), c.dims);
    EXPECT_EQ(processor.variant(), c.variant) << c.dims;
  }
}

// The 1-D mask has no offsets in dimensions two and three, so its rows end in zeros, such as {-1,
// 0, 0}. Those dimensions keep their full range in the bounds, 0 to 3 and 0 to 2, and only the
// first one shrinks, to 1 up to 3.
TEST(ProcessorConstruction, ExtraImageDimensionsPadTheTableWithZeros) {
  Inspected processor(fromMask({1, 1, 1}, {3}, CenterMiddleLow), {4, 3, 2});
  EXPECT_EQ(processor.table(), (I64{-1, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(processor.lowerBounds(), (U64{1, 0, 0}));
  EXPECT_EQ(processor.upperBounds(), (U64{3, 3, 2}));
  EXPECT_EQ(processor.offsets(), (I64{-1, 0, 1}));
}

TEST(ProcessorConstruction, NoImageDimensionsMeansASingleElement) {
  const NeighborhoodDescription box = box3x3();
  // With a count of 0 there are no sizes to read, so the pointer may be null. Both dimensions of
  // the box are then padded with size 1.
  NeighborhoodProcessor processor(box, nullptr, 0);
  EXPECT_EQ(processor.getNumDims(), 2u);
  EXPECT_EQ(listOf(processor), (U64{0}));  // only the center fits
  // The center is the fifth of the box's nine neighbors, hence number 4.
  EXPECT_EQ(numbersOf(processor), (U64{4}));
}

// With the center last, the mask reaches back by 4 and forward by 0. The lower bound stays at 4
// although the image is only 3 long, so it exceeds the upper bound and no subscript can be
// interior. Code that uses the bounds must allow for lower > upper.
TEST(ProcessorConstruction, OffsetsReachingPastTheImageLeaveNoInterior) {
  Inspected processor(fromMask({1, 0, 0, 0, 1}, {5}, CenterLast), {3, 2});
  EXPECT_EQ(processor.lowerBounds(), (U64{4, 0}));
  EXPECT_EQ(processor.upperBounds(), (U64{3, 2}));
}

// The 3 x 3 box on the 5 x 4 image, at corners, borders and the interior.
struct LocationCase {
  std::uint64_t location;
  // The location split by the image size: 14 gives 14 % 5 = 4 and 14 / 5 = 2.
  U64 subscripts;
  U64 list;
  // Positions in the description's neighbor order, parallel to the list. At location 19, numbers
  // 0, 1, 3 and 4 have the offsets -6, -5, -1 and 0, which give the indices 13, 14, 18 and 19.
  U64 numbers;
};

// clang-format off
const LocationCase kLocations[] = {
    // location  subscripts  linear indices listed                neighbor numbers
    {0,          {0, 0},     {0, 1, 5, 6},                        {4, 5, 7, 8}},
    {6,          {1, 1},     {0, 1, 2, 5, 6, 7, 10, 11, 12},      {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {12,         {2, 2},     {6, 7, 8, 11, 12, 13, 16, 17, 18},   {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    {19,         {4, 3},     {13, 14, 18, 19},                    {0, 1, 3, 4}},
    {14,         {4, 2},     {8, 9, 13, 14, 18, 19},              {0, 1, 3, 4, 6, 7}},
    {5,          {0, 1},     {0, 1, 5, 6, 10, 11},                {1, 2, 4, 5, 7, 8}},
};
// clang-format on

TEST(ProcessorLocation, SetLocationListsTheBoxOnTheFiveByFourImage) {
  Inspected processor(box3x3(), {5, 4});
  EXPECT_EQ(processor.lowerBounds(), (U64{1, 1}));
  EXPECT_EQ(processor.upperBounds(), (U64{4, 3}));
  // One processor serves all cases, moving forward and back, while the list goes from 4 to 9
  // entries and down to 4 again. Entries left over from an earlier location would show up here.
  for (const LocationCase& c : kLocations) {
    SCOPED_TRACE(c.location);
    processor.setLocation(c.location);
    EXPECT_EQ(processor.currentLocation(), c.location);
    EXPECT_EQ(processor.subscripts(), c.subscripts);
    EXPECT_EQ(listOf(processor), c.list);
    EXPECT_EQ(numbersOf(processor), c.numbers);
  }
}

TEST(ProcessorLocation, NextLocationCarriesIntoTheNextColumn) {
  Inspected processor(box3x3(), {5, 4});
  // Location 4 is {4, 0}, the last element of the first column, so one step must reset the first
  // subscript and raise the second.
  processor.setLocation(4);
  processor.nextLocation();
  EXPECT_EQ(processor.currentLocation(), 5u);
  EXPECT_EQ(processor.subscripts(), (U64{0, 1}));
  EXPECT_EQ(listOf(processor), (U64{0, 1, 5, 6, 10, 11}));
}

// From the last element {4, 3} the carry runs out of both dimensions, so the subscripts return to
// zero while the location counts on to 20. What is listed there is not checked.
TEST(ProcessorLocation, NextLocationPastTheEndWrapsTheSubscripts) {
  Inspected processor(box3x3(), {5, 4});
  processor.setLocation(19);
  processor.nextLocation();
  EXPECT_EQ(processor.currentLocation(), 20u);
  EXPECT_EQ(processor.subscripts(), (U64{0, 0}));
}

// The image has 2^32 elements and the location exceeds the signed 32-bit range, so narrower
// arithmetic would give wrong subscripts. With a first size of 65536, the remainder is 5 and the
// quotient is 2^31 / 2^16 = 2^15. Only sizes are passed, so no pixel memory is needed.
TEST(ProcessorLocation, SetLocationBeyondThirtyTwoBitsSplitsIntoExactSubscripts) {
  Inspected processor(box3x3(), {1u << 16, 1u << 16});
  processor.setLocation((std::uint64_t{1} << 31) + 5);
  EXPECT_EQ(processor.subscripts(), (U64{5, 1u << 15}));
  EXPECT_EQ(processor.list().size(), 9u);
}

TEST(ProcessorLocation, EmptyImagesListNothing) {
  // These sizes reach all three variants: the 3 x 3 box makes the first three two-dimensional, {3,
  // 4, 0} is three-dimensional and {2, 0, 2, 2} is general.
  const U64 sizes[] = {{0, 4}, {5, 0}, {0}, {3, 4, 0}, {2, 0, 2, 2}};
  for (const U64& size : sizes) {
    Inspected processor(box3x3(), size);
    // No location is valid in an image without elements, and a size of 0 cannot be divided by. The
    // subscripts must therefore stay zero whatever location is set.
    for (std::uint64_t location : {0u, 3u, 17u}) {
      processor.setLocation(location);
      EXPECT_EQ(processor.subscripts(), U64(processor.getNumDims(), 0));
      EXPECT_TRUE(processor.begin() == processor.end());
      EXPECT_TRUE(numbersOf(processor).empty());
    }
    processor.nextLocation();
    EXPECT_TRUE(processor.list().empty());
  }
}

TEST(ProcessorLocation, DescriptionWithoutNeighborsListsNothing) {
  NeighborhoodDescription none = fromMask(std::vector<std::uint8_t>(9, 0), {3, 3}, CenterMiddleLow);
  Inspected processor(none, {5, 4});
  EXPECT_EQ(processor.getNumNeighbors(), 0u);
  // Without offsets nothing narrows the bounds, so they span the whole image and each location
  // counts as interior. The list must still be empty there.
  EXPECT_EQ(processor.lowerBounds(), (U64{0, 0}));
  EXPECT_EQ(processor.upperBounds(), (U64{5, 4}));
  for (std::uint64_t location = 0; location < 20; ++location) {
    processor.setLocation(location);
    EXPECT_TRUE(processor.list().empty());
    EXPECT_TRUE(numbersOf(processor).empty());
  }
}

// Neither the description nor the image has a dimension, so there are no subscripts to split or
// carry. Stepping still has to advance the location counter.
TEST(ProcessorLocation, NoDimensionAtAllListsNothingAndStillSteps) {
  const NeighborhoodDescription none(nullptr, 0, nullptr, CenterMiddleLow);
  Inspected processor(none, {});
  EXPECT_EQ(processor.getNumDims(), 0u);
  EXPECT_EQ(processor.variant(), Variant::General);
  processor.setLocation(0);
  processor.nextLocation();
  EXPECT_EQ(processor.currentLocation(), 1u);
  EXPECT_TRUE(processor.list().empty());
  EXPECT_TRUE(numbersOf(processor).empty());
}

TEST(ProcessorLocation, GetInboundsNeighborIndicesAppends) {
  // The temporary size vector is destroyed at the end of this statement, so the processor must
  // copy the sizes and not keep the pointer.
  NeighborhoodProcessor processor(box3x3(), U64{5, 4}.data(), 2);
  // The 7 stands for a caller's earlier content. It must survive in front of the numbers for
  // location 0, so callers who reuse a vector have to clear it themselves.
  U64 numbers = {7};
  processor.getInboundsNeighborIndices(numbers);
  EXPECT_EQ(numbers, (U64{7, 4, 5, 7, 8}));
}

// The padded third dimension has size 1, so the neighbors at -1 and +1 along it fall outside. That
// leaves the middle layer of the 27, numbers 9 to 17, and the same linear indices as the flat box
// gives at location 12.
TEST(ProcessorLocation, ThreeDimensionalDescriptionPadsATwoDimensionalImageWithSizeOne) {
  Inspected processor(fromMask(std::vector<std::uint8_t>(27, 1), {3, 3, 3}, CenterMiddleLow),
                      {5, 4});
  EXPECT_EQ(processor.getNumDims(), 3u);
  EXPECT_EQ(processor.variant(), Variant::ThreeD);
  EXPECT_EQ(processor.sizes(), (U64{5, 4, 1}));
  processor.setLocation(12);
  EXPECT_EQ(processor.subscripts(), (U64{2, 2, 0}));
  EXPECT_EQ(listOf(processor), (U64{6, 7, 8, 11, 12, 13, 16, 17, 18}));
  EXPECT_EQ(numbersOf(processor), (U64{9, 10, 11, 12, 13, 14, 15, 16, 17}));
}

TEST(ProcessorLocation, OneDimensionalSubscriptIsTheLocation) {
  Inspected processor(fromMask({1, 1, 1}, {3}, CenterMiddleLow), {6});
  processor.setLocation(4);
  EXPECT_EQ(processor.subscripts(), (U64{4}));
  EXPECT_EQ(listOf(processor), (U64{3, 4, 5}));
  // Location 5 is the last element, so the neighbor at 6 drops out.
  processor.nextLocation();
  EXPECT_EQ(listOf(processor), (U64{4, 5}));
}

// An end iterator keeps the count from the time it was made: the old pair still spans the 4
// neighbors of location 0 after the move to 12, which has 9. Callers must fetch begin and end
// again after moving the processor.
TEST(ProcessorIterator, IsASnapshotOfTheCount) {
  NeighborhoodProcessor processor(box3x3(), U64{5, 4}.data(), 2);
  const Iterator oldBegin = processor.begin();
  const Iterator oldEnd = processor.end();
  processor.setLocation(12);
  EXPECT_EQ(std::distance(oldBegin, oldEnd), 4);
  EXPECT_EQ(std::distance(processor.begin(), processor.end()), 9);
}

TEST(ProcessorIterator, WorksWithRangeForAndTheStandardAlgorithms) {
  NeighborhoodProcessor processor(box3x3(), U64{5, 4}.data(), 2);
  processor.setLocation(14);
  U64 seen;
  for (std::uint64_t index : processor) {
    seen.push_back(index);
  }
  EXPECT_EQ(seen, (U64{8, 9, 13, 14, 18, 19}));
  // 8 + 9 + 13 + 14 + 18 + 19 = 81; the odd ones are 9, 13 and 19.
  EXPECT_EQ(std::accumulate(processor.begin(), processor.end(), std::uint64_t{0}), 81u);
  EXPECT_EQ(*std::max_element(processor.begin(), processor.end()), 19u);
  EXPECT_EQ(
      std::count_if(processor.begin(), processor.end(), [](std::uint64_t i) { return i % 2; }), 3);
  Iterator it = processor.begin();
  // Postfix ++ yields the element before the step, prefix ++ the one after it.
  EXPECT_EQ(*it++, 8u);
  EXPECT_EQ(*it, 9u);
  EXPECT_EQ(*++it, 13u);
  // Value-initialized forward iterators of the same type must compare equal.
  EXPECT_TRUE(Iterator() == Iterator());
}

TEST(ProcessorCopies, ContinueIndependentlyOfTheirSource) {
  // The optional lets the test destroy the source while the copy lives on.
  std::optional<Inspected> source;
  source.emplace(box3x3(), U64{5, 4});
  source->setLocation(12);
  Inspected copy(*source);
  EXPECT_EQ(copy.currentLocation(), 12u);
  EXPECT_EQ(copy.subscripts(), (U64{2, 2}));
  EXPECT_EQ(copy.list(), source->list());
  EXPECT_EQ(copy.offsets(), source->offsets());
  // The offsets are equal in value but must lie in separate arrays; a shared one would be left
  // dangling, or be released twice, once either processor is destroyed.
  EXPECT_NE(copy.getLinearOffsetsFromCenter(), source->getLinearOffsetsFromCenter());

  copy.setLocation(0);
  EXPECT_EQ(source->subscripts(), (U64{2, 2}));
  EXPECT_EQ(source->list().size(), 9u);
  source.reset();  // the copy shares nothing with it
  EXPECT_EQ(copy.list(), (U64{0, 1, 5, 6}));
  // Stepping after the source is gone also needs the copy's own sizes, bounds and offsets, not
  // just its finished list.
  copy.nextLocation();
  EXPECT_EQ(copy.list(), (U64{0, 1, 2, 5, 6, 7}));
}

// The target starts with 1 dimension, 3 neighbors and the general functions, and must end with 3
// dimensions, 27 neighbors and the three-dimensional functions. Its arrays therefore have to grow,
// and the function pointers have to change along with the data.
TEST(ProcessorCopies, AssignmentTakesEverythingAcrossVariants) {
  Inspected target(fromMask({1, 1, 1}, {3}, CenterMiddleLow), {7});
  Inspected source(fromMask(std::vector<std::uint8_t>(27, 1), {3, 3, 3}, CenterMiddleLow),
                   {4, 4, 4});
  source.setLocation(21);
  target = source;
  EXPECT_EQ(target.getNumDims(), 3u);
  EXPECT_EQ(target.getNumNeighbors(), 27u);
  EXPECT_EQ(target.variant(), Variant::ThreeD);
  EXPECT_EQ(target.offsets(), source.offsets());
  EXPECT_EQ(target.lowerBounds(), source.lowerBounds());
  EXPECT_EQ(target.upperBounds(), source.upperBounds());
  // 21 = 1 + 1 * 4 + 1 * 16.
  EXPECT_EQ(target.subscripts(), (U64{1, 1, 1}));
  EXPECT_EQ(target.list(), source.list());
  // Moves to location 22, so the list is computed by the target itself rather than taken over from
  // the source.
  target.nextLocation();
  const model::Placement box3d = support::placementOf(
      fromMask(std::vector<std::uint8_t>(27, 1), {3, 3, 3}, CenterMiddleLow), {4, 4, 4});
  EXPECT_EQ(target.list(), model::inBounds(box3d, 22).indices);

  // Self-assignment must not release the arrays it is about to copy from; location and neighbors
  // have to survive it.
  Inspected& alias = target;
  target = alias;
  EXPECT_EQ(target.currentLocation(), 22u);
  EXPECT_EQ(target.getNumNeighbors(), 27u);
}

// Every location of small images, reached by setLocation and by stepping,
// against the model's reading of "in bounds".
TEST(ProcessorLocation, EveryLocationMatchesTheModel) {
  struct Shape {
    std::vector<std::uint8_t> mask;
    U64 maskSize;
    CenterType center;
  };
  // mask, mask size, center
  const Shape shapes[] = {
      {std::vector<std::uint8_t>(9, 1), {3, 3}, CenterMiddleLow},
      {{0, 1, 0, 1, 1, 1, 0, 1, 0}, {3, 3}, CenterMiddleHigh},
      {{1, 0, 1, 1}, {2, 2}, CenterLast},
      {{1, 1, 1, 1, 1}, {5}, CenterFirst},
      {std::vector<std::uint8_t>(27, 1), {3, 3, 3}, CenterMiddleLow},
      {{1, 0, 0, 1, 0, 1, 1, 0}, {2, 2, 2}, CenterMiddleHigh},
      {std::vector<std::uint8_t>(16, 1), {2, 2, 2, 2}, CenterMiddleLow},
      {std::vector<std::uint8_t>(35, 1), {7, 5}, CenterMiddleLow},
  };
  // Combined with masks of one to four dimensions, these images pad in both directions. Several
  // are smaller than the masks, so they have no interior at all.
  const U64 images[] = {{1},    {6},       {5, 4},    {1, 7},       {7, 1},
                        {2, 3}, {4, 3, 2}, {3, 1, 4}, {3, 2, 2, 3}, {2, 2, 1, 2, 2}};
  for (const Shape& shape : shapes) {
    const NeighborhoodDescription description = fromMask(shape.mask, shape.maskSize, shape.center);
    for (const U64& image : images) {
      NeighborhoodProcessor byLocation(description, image.data(), image.size());
      NeighborhoodProcessor stepping(description, image.data(), image.size());
      const model::Placement placement = support::placementOf(description, image);
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        SCOPED_TRACE(::testing::Message()
                     << "mask dims " << shape.maskSize.size() << ", image dims " << image.size()
                     << ", location " << location);
        const model::Listing expected = model::inBounds(placement, location);
        byLocation.setLocation(location);
        ASSERT_EQ(listOf(byLocation), expected.indices);
        ASSERT_EQ(numbersOf(byLocation), expected.numbers);
        // Checked before the step, so the first round tests the list made by the constructor. An
        // error in a carry shows at the following location.
        ASSERT_EQ(listOf(stepping), expected.indices);
        ASSERT_EQ(numbersOf(stepping), expected.numbers);
        // After the last location this steps past the end; the loop then finishes, so that state
        // is not read.
        stepping.nextLocation();
      }
    }
  }
}

}  // namespace
