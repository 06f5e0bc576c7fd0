// Peak candidates, peak spacing, boundaries and border clearing against
// brute-force forms of their definitions, in 1-4 dimensions, for thread
// counts 1, 2 and 7.

#include <zorvane/label_tools.hpp>
#include <zorvane/masks.hpp>
#include <zorvane/peaks.hpp>

#include <cmath>
#include <limits>
#include <set>

#include "../../support/component_model.hpp"
#include "reference.hpp"

namespace {

using namespace analysis_test;
using zorvane::ImageView;

const unsigned threadCounts[] = {1, 2, 7};

// Dimension 0 runs fastest, so the remainder by each size is taken in turn: element 7 of a 3 x 4
// image gives 7 % 3 = 1, then 7 / 3 = 2, thus (1, 2). No sizes give no subscripts.
std::vector<std::uint64_t> subscriptsOf(std::uint64_t x, const Sizes& sizes) {
  std::vector<std::uint64_t> s(sizes.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    s[d] = x % sizes[d];
    x /= sizes[d];
  }
  return s;
}

// maximum_filter(mode='constant', cval=outside) == image, NaN skipped.
template <typename T>
std::vector<std::uint64_t> candidatesByDefinition(const std::vector<T>& values, const Sizes& sizes,
                                                  const Offsets& mask, T outside) {
  std::vector<std::uint64_t> found;
  for (std::uint64_t x = 0; x < values.size(); ++x) {
    // Only NaN differs from itself; such an element is no candidate, whatever its neighbors are.
    if (values[x] != values[x]) continue;
    bool seen = false;
    // This start value does not take part in the maximum, as the first number read replaces it.
    // With a mask that lacks the center the maximum may thus lie below the element: a 5 that reads
    // only 3s is no candidate, because 3 is not equal to 5.
    T high = values[x];
    for (const std::int64_t index :
         extendedIndices(mask, sizes, x, zorvane::BorderMode::constant)) {
      // A negative index marks a member that falls outside the image.
      const T read = index < 0 ? outside : values[static_cast<std::size_t>(index)];
      if (read != read) continue;
      if (!seen || read > high) high = read;
      seen = true;
    }
    // An element whose reads are all NaN has no maximum to fail against and counts as a candidate.
    if (!seen || high == values[x]) found.push_back(x);
  }
  return found;
}

template <typename T>
void expectCandidatesMatch(const Case& c, const std::vector<T>& values, T outside) {
  // The expected list is built once and holds ascending element indices; each thread count must
  // return it in that same order.
  const auto mask = c.description();
  const auto expected = candidatesByDefinition(values, c.imageSizes, offsetsOf(mask), outside);
  const ImageView<const T> input(values.data(), c.imageSizes);
  for (unsigned threads : threadCounts) {
    SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
    ASSERT_EQ(zorvane::peakCandidates(input, mask, outside, threads), expected);
  }
}

// Few levels: plateaus, equal members and borders that decide.
TEST(PeakCandidates, MatchTheMaximumFilterOnIntegerImages) {
  std::mt19937_64 random(31);
  for (const Case& c : randomCases(32, 25)) {
    auto values = randomValues<std::int16_t>(random, product(c.imageSizes), 4);
    for (auto& v : values) v = static_cast<std::int16_t>(v - 1);  // -1 .. 2: outside 0 matters
    // An outside value above some of the image's levels: a -1 whose mask leaves the image reads a
    // 0 there and drops out.
    expectCandidatesMatch(c, values, std::int16_t{0});
    // The lowest value cannot beat any element, so members outside decide only where a mask reads
    // nothing else.
    expectCandidatesMatch(c, values, std::numeric_limits<std::int16_t>::lowest());
  }
}

TEST(PeakCandidates, SkipNaNInFloatingImages) {
  std::mt19937_64 random(33);
  for (const Case& c : randomCases(34, 10)) {
    auto values = randomValues<double>(random, product(c.imageSizes), 3);
    // About one element in six becomes NaN, so masks meet NaN both at their center and among the
    // members.
    for (auto& v : values)
      if (random() % 6 == 0) v = std::numeric_limits<double>::quiet_NaN();
    expectCandidatesMatch(c, values, 0.0);
  }
}

// Every path to the candidates against the definition: the dilation (band
// by band, the members outside reading the outside value), the near
// members' survivors checked one by one, and the scan, for outside values
// that are numbers, -inf and NaN, on NaN-holding images.
template <typename T>
void expectPathsMatch(const std::vector<T>& values, const Sizes& sizes,
                      const NeighborhoodDescription& mask, T outside, const std::string& what) {
  using zorvane::detail::peaks::CandidatePath;
  // The paths are called by name instead of through the library's own choice, so each one is held
  // to the definition on inputs for which another might have been picked.
  const auto expected = candidatesByDefinition(values, sizes, offsetsOf(mask), outside);
  const ImageView<const T> input(values.data(), sizes);
  // candidatePathFor decides from the mask and the outside value whether the dilation applies;
  // where it does not, only the scan is run below.
  const bool dilates =
      zorvane::detail::peaks::candidatePathFor(mask, outside) == CandidatePath::dilation;
  for (const CandidatePath path :
       {CandidatePath::scan, CandidatePath::dilation, CandidatePath::nearFirst}) {
    if (path != CandidatePath::scan && !dilates) {
      continue;  // the dilation does not read a NaN outside value where no member is inside
    }
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(what + ", path " + std::to_string(static_cast<int>(path)) + ", threads " +
                   std::to_string(threads));
      ASSERT_EQ(zorvane::detail::peaks::candidatesAlong(path, input, mask, outside, threads),
                expected);
    }
  }
}

TEST(PeakCandidates, FromTheDilationEqualTheScanForEveryOutsideValue) {
  std::mt19937_64 random(37);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  for (const Case& c : randomCases(38, 12)) {
    auto values = randomValues<double>(random, product(c.imageSizes), 3);
    // With three levels and about one NaN in five, plateaus and NaN-holding neighborhoods are both
    // common.
    for (auto& v : values)
      if (random() % 5 == 0) v = nan;
    // 0 and 1 are also values of the image and can tie with an element, -infinity loses to every
    // number, and NaN is skipped when read.
    for (const double outside : {0.0, 1.0, -infinity, nan}) {
      expectPathsMatch(values, c.imageSizes, c.description(), outside,
                       c.describe() + ", outside " + std::to_string(outside));
    }
  }
}

// Masks that reach across the ends of the bands (one band per thread at
// most, so threads 2 and 7 cut several): boxes (large ones in steps),
// balls and a mask without the center.
TEST(PeakCandidates, FromTheDilationHoldAcrossBands) {
  std::mt19937_64 random(39);
  // Every entry needs at least two dimensions, because the trace text below reads sizes[0] and
  // sizes[1]. The byte mask holds only the four corners of its 3 x 3 box, so an element's own
  // value is not among those it reads.
  const std::vector<std::pair<Sizes, NeighborhoodDescription>> cases = {
      {{60, 200}, zorvane::ball(2, 4.0)},
      {{57, 110}, zorvane::box({5, 9}, CenterMiddleHigh)},
      {{16, 15, 40}, zorvane::ball(3, 2.0)},
      {{2, 1, 20000}, zorvane::box({1, 1, 4})},
      {{70, 60}, zorvane::fromBytes({1, 0, 1, 0, 0, 0, 1, 0, 1}, {3, 3})},
      {{60, 100}, zorvane::box({15, 21})},
      // boxes that go through steps of at most three members
      {{14, 15, 16}, zorvane::box({11, 11, 11})},
      {{9, 10, 11, 12}, zorvane::box({6, 5, 4, 5}, CenterMiddleHigh)},
  };
  for (const auto& [sizes, mask] : cases) {
    // few levels: plateaus and the outside value decide; many: every member
    // of a large mask may, as a maximum that stays within reach only
    // through the right steps
    const auto plateaus = randomValues<std::int32_t>(random, product(sizes), 4);
    // About a million levels make ties rare, so a single member missed or read in excess can
    // change the result.
    const auto noise = randomValues<std::int32_t>(random, product(sizes), 1 << 20);
    const std::string what = std::to_string(sizes[0]) + "x" + std::to_string(sizes[1]);
    // Outside 0 equals the lowest of the four levels and can tie with it; the lowest int32 in the
    // next call lies below all of them.
    expectPathsMatch(plateaus, sizes, mask, std::int32_t{0}, "plateaus, outside 0, " + what);
    expectPathsMatch(plateaus, sizes, mask, std::numeric_limits<std::int32_t>::lowest(),
                     "plateaus, outside lowest, " + what);
    expectPathsMatch(noise, sizes, mask, std::int32_t{0}, "noise, " + what);
  }
}

// Greedy in order: kept when every kept one is at least spacing away.
std::vector<std::size_t> spacedByDefinition(const std::vector<std::uint64_t>& locations,
                                            const Sizes& sizes, double spacing, double p,
                                            std::size_t maxOut) {
  // The result holds positions in `locations`, not element indices. Earlier locations take
  // precedence, and the selection ends once maxOut are kept.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < locations.size() && kept.size() < maxOut; ++i) {
    const auto a = subscriptsOf(locations[i], sizes);
    bool crowded = false;
    for (const std::size_t j : kept) {
      const auto b = subscriptsOf(locations[j], sizes);
      double norm = 0;
      for (std::size_t d = 0; d < sizes.size(); ++d) {
        // Converted before subtracting, since the difference of two unsigned subscripts would wrap
        // when the second is larger.
        const double diff = std::fabs(static_cast<double>(a[d]) - static_cast<double>(b[d]));
        // An infinite p takes the largest difference instead of a sum of powers. For differences 3
        // and 4 the distance is 7 with p = 1, 5 with p = 2 and 4 with infinite p.
        norm = std::isinf(p) ? std::max(norm, diff) : norm + std::pow(diff, p);
      }
      // The root is skipped for p = 1 and taken by sqrt for p = 2, so that whole distances come
      // out exact: pow(norm, 1 / p) could land just beside the spacing and flip the comparison
      // below.
      if (!std::isinf(p)) norm = p == 1 ? norm : p == 2 ? std::sqrt(norm) : std::pow(norm, 1 / p);
      // Strictly less: a location exactly `spacing` away is kept. With spacing 0 nothing is
      // crowded, not even a repeated location; with any larger spacing a repeat is dropped, at
      // distance 0 from the one kept.
      crowded = crowded || norm < spacing;
    }
    if (!crowded) kept.push_back(i);
  }
  return kept;
}

TEST(SpacedPeaks, MatchTheGreedySelectionForEveryNorm) {
  std::mt19937_64 random(35);
  // 3.5 takes the general power and root, while the other three have a branch of their own.
  const double norms[] = {1, 2, 3.5, std::numeric_limits<double>::infinity()};
  const double spacings[] = {0, 1, 1.5, 2, 3, 7};
  for (std::size_t dims = 1; dims <= 4; ++dims) {
    Sizes sizes(dims);
    // Sizes stay small, up to 30 in one or two dimensions and 8 beyond, because the model compares
    // each location with every one kept.
    for (auto& s : sizes) s = 1 + random() % (dims <= 2 ? 30 : 8);
    const std::uint64_t count = product(sizes);
    std::vector<std::uint64_t> locations;
    // The added 1 gives at least one location even for a single-element image. Draws are
    // independent, so locations repeat and come in no order.
    for (std::uint64_t i = 0; i < count / 2 + 1; ++i) locations.push_back(random() % count);
    for (const double p : norms) {
      for (const double spacing : spacings) {
        // A limit of 3 can end the selection early; the largest size_t stands for no limit.
        for (const std::size_t maxOut : {std::size_t{3}, std::numeric_limits<std::size_t>::max()}) {
          SCOPED_TRACE("dims " + std::to_string(dims) + ", p " + std::to_string(p) + ", spacing " +
                       std::to_string(spacing));
          ASSERT_EQ(zorvane::spacedPeaks(locations, sizes, spacing, p, maxOut),
                    spacedByDefinition(locations, sizes, spacing, p, maxOut));
        }
      }
    }
  }
}

TEST(SpacedPeaks, RejectBadArguments) {
  const std::vector<std::uint64_t> locations = {0, 5};
  expectInvalidArgument([&] { zorvane::spacedPeaks(locations, {3, 2}, -1, 2, 9); }, "spacing");
  expectInvalidArgument([&] { zorvane::spacedPeaks(locations, {3, 2}, 1, 0.5, 9); }, "p");
  // Element 5 is the last of a 3 x 2 image but lies outside a 2 x 2 one, so the same list turns
  // invalid through the sizes alone.
  expectInvalidArgument([&] { zorvane::spacedPeaks(locations, {2, 2}, 1, 2, 9); }, "locations");
}

// The definition (tests/support, shared with the fuzz target), the outer
// mode reading the full box.
template <typename T>
std::vector<std::uint8_t> boundariesByDefinition(const std::vector<T>& labels, const Sizes& sizes,
                                                 const Offsets& mask, zorvane::BoundaryMode mode,
                                                 T background, T largest) {
  // Connectivity of full rank is the whole 3^n box. It is passed beside the mask's own neighbors,
  // so the outer mode can read it whatever mask is tested.
  const Offsets full = offsetsOf(zorvane::connectivity(sizes.size(), sizes.size()));
  return support::boundariesByDefinition(labels, neighborLists(mask, sizes),
                                         neighborLists(full, sizes), mode, background, largest);
}

TEST(FindBoundaries, MatchDefinitionsInEveryMode) {
  std::mt19937_64 random(37);
  for (std::size_t dims = 1; dims <= 4; ++dims) {
    // Six rounds pair each number of levels, 2 + i % 3, with each background, i % 2, exactly once.
    for (int i = 0; i < 6; ++i) {
      Sizes sizes(dims);
      for (auto& s : sizes) s = 1 + random() % (dims <= 2 ? 12 : 5);
      const auto labels = randomValues<std::int32_t>(random, product(sizes), 2 + i % 3);
      const ImageView<const std::int32_t> input(labels.data(), sizes);
      // Rank 1 joins elements across faces only; rank `dims` includes every diagonal.
      for (std::uint64_t rank = 1; rank <= dims; ++rank) {
        const auto mask = zorvane::connectivity(dims, rank);
        for (const auto mode : {zorvane::BoundaryMode::thick, zorvane::BoundaryMode::inner,
                                zorvane::BoundaryMode::outer}) {
          const std::int32_t background = i % 2;
          const auto expected =
              boundariesByDefinition(labels, sizes, offsetsOf(mask), mode, background, 1);
          for (unsigned threads : threadCounts) {
            // Filled with 7 so that an element the call leaves unwritten does not pass for an
            // unmarked one.
            std::vector<std::uint8_t> marks(labels.size(), 7);
            zorvane::findBoundaries(input, ImageView<std::uint8_t>(marks.data(), sizes), mask, mode,
                                    background, std::int32_t{1}, threads);
            ASSERT_EQ(marks, expected) << "dims " << dims << " rank " << rank << " mode "
                                       << static_cast<int>(mode) << " threads " << threads;
          }
        }
      }
    }
  }
}

// The subpixel form: distinct values of the clamped 3^n box in the
// expanded grid, `largest` between the labels.
std::vector<std::uint8_t> subpixelByDefinition(const std::vector<std::uint8_t>& labels,
                                               const Sizes& sizes, std::uint8_t largest) {
  Sizes expanded(sizes.size());
  // Labels sit at the even positions with one gap between neighbors: size 4 becomes 7, with labels
  // at 0, 2, 4 and 6. A size of 1 stays 1; a size of 0 would wrap, so the sizes must be at least
  // 1.
  for (std::size_t d = 0; d < sizes.size(); ++d) expanded[d] = 2 * sizes[d] - 1;
  // Reads the expanded grid without storing it. One odd subscript is enough to make a position a
  // gap, which reads as `largest`.
  const auto at = [&](const std::vector<std::uint64_t>& q) {
    std::uint64_t linear = 0;
    // Runs from the last dimension down to build the index with dimension 0 fastest. For sizes 3 x
    // 4, position (2, 4) is label (1, 2): first 2, then 2 * 3 + 1 = 7.
    for (std::size_t d = q.size(); d-- > 0;) {
      if (q[d] % 2 != 0) return largest;
      linear = linear * sizes[d] + q[d] / 2;
    }
    return labels[linear];
  };
  std::vector<std::uint8_t> marks(product(expanded));
  for (std::uint64_t x = 0; x < marks.size(); ++x) {
    const auto q = subscriptsOf(x, expanded);
    // A position with only even subscripts is a label, not a gap, and keeps its mark of 0.
    bool even = true;
    for (auto s : q) even = even && s % 2 == 0;
    if (even) continue;
    std::set<std::uint8_t> seen;
    const Offsets box = offsetsOf(zorvane::box(Sizes(sizes.size(), 3)));
    for (const auto& o : box) {
      std::vector<std::uint64_t> r(q.size());
      for (std::size_t d = 0; d < q.size(); ++d) {
        // Signed, because position 0 with offset -1 has to reach the clamp as -1 instead of
        // wrapping to a huge number.
        const std::int64_t s = static_cast<std::int64_t>(q[d]) + o[d];
        r[d] = static_cast<std::uint64_t>(
            std::clamp<std::int64_t>(s, 0, static_cast<std::int64_t>(expanded[d]) - 1));
      }
      seen.insert(at(r));
    }
    // A gap sees the filler itself, so two distinct labels make three values. Labels 1 and 2
    // expand to 1 255 2 and mark the gap, while 1 and 1 give only two values. A label equal to the
    // filler adds no value of its own: between 255 and 2 the gap stays unmarked.
    marks[x] = seen.size() > 2;
  }
  return marks;
}

TEST(SubpixelBoundaries, MatchTheDefinition) {
  std::mt19937_64 random(39);
  for (std::size_t dims = 1; dims <= 3; ++dims) {
    for (int i = 0; i < 5; ++i) {
      Sizes sizes(dims);
      for (auto& s : sizes) s = 1 + random() % (dims == 1 ? 12 : 6);
      auto labels = randomValues<std::uint8_t>(random, product(sizes), 3);
      if (i == 4) labels[0] = 255;  // a label equal to the filler
      Sizes expanded(dims);
      for (std::size_t d = 0; d < dims; ++d) expanded[d] = 2 * sizes[d] - 1;
      // The filler passed here must be the one given to the library below, or the labels of 255
      // would be counted differently.
      const auto expected = subpixelByDefinition(labels, sizes, 255);
      for (unsigned threads : threadCounts) {
        std::vector<std::uint8_t> marks(product(expanded), 7);
        zorvane::subpixelBoundaries(ImageView<const std::uint8_t>(labels.data(), sizes),
                                    ImageView<std::uint8_t>(marks.data(), expanded),
                                    std::uint8_t{255}, threads);
        ASSERT_EQ(marks, expected) << "dims " << dims << " threads " << threads;
      }
    }
  }
}

// Flat zones by flood fill (full connectivity); a zone is cleared when it
// is nonzero and meets the border, every 0 when a 0 meets it.
std::vector<std::int32_t> clearedByDefinition(const std::vector<std::int32_t>& labels,
                                              const Sizes& sizes,
                                              const std::vector<std::uint8_t>& border,
                                              std::int32_t value) {
  // Zones join across every diagonal, whichever form of border is given.
  const Offsets full = offsetsOf(zorvane::connectivity(sizes.size(), sizes.size()));
  return support::clearedByDefinition(labels, neighborLists(full, sizes), border, value);
}

// Marks the elements within `width` of either end of some dimension. With size 5, width 1 marks
// subscripts 0 and 4, and width 3 marks all five.
std::vector<std::uint8_t> layersOf(const Sizes& sizes, std::uint64_t width) {
  std::vector<std::uint8_t> border(product(sizes));
  for (std::uint64_t x = 0; x < border.size(); ++x) {
    const auto s = subscriptsOf(x, sizes);
    // s + width is compared with the size, instead of s with size - width, which would wrap for a
    // width larger than the size. A width of 0 marks nothing.
    for (std::size_t d = 0; d < sizes.size(); ++d)
      border[x] = border[x] || s[d] < width || s[d] + width >= sizes[d];
  }
  return border;
}

TEST(ClearBorder, MatchesTheDefinitionForLayersAndMasks) {
  std::mt19937_64 random(41);
  for (std::size_t dims = 1; dims <= 4; ++dims) {
    for (int i = 0; i < 8; ++i) {
      Sizes sizes(dims);
      for (auto& s : sizes) s = 1 + random() % (dims <= 2 ? 14 : 6);
      const auto labels = randomValues<std::int32_t>(random, product(sizes), 2 + i % 3);
      const std::uint64_t width = 1 + static_cast<std::uint64_t>(i % 3);
      std::vector<std::uint8_t> inside(labels.size());
      // About one element in five is 0 and so belongs to the border, scattered through the image
      // and not only along its edge.
      for (auto& b : inside) b = random() % 5 != 0;
      std::vector<std::uint8_t> outsideMask(inside.size());
      // BorderMask is nonzero inside, while the model wants the border itself marked, hence the
      // inversion.
      for (std::size_t x = 0; x < inside.size(); ++x) outsideMask[x] = inside[x] == 0;
      // The fill values -3 and 5 do not occur among the labels, so a cleared element cannot be
      // mistaken for one left alone.
      const auto byLayers = clearedByDefinition(labels, sizes, layersOf(sizes, width), -3);
      const auto byMask = clearedByDefinition(labels, sizes, outsideMask, 5);
      for (unsigned threads : threadCounts) {
        // clearBorder works in place, so each call starts from a fresh copy; a second pass over
        // cleared labels would see the fill value as a zone of its own.
        auto cleared = labels;
        zorvane::clearBorder(ImageView<std::int32_t>(cleared.data(), sizes),
                             zorvane::BorderLayers{width}, std::int32_t{-3}, threads);
        ASSERT_EQ(cleared, byLayers) << "dims " << dims << " width " << width;
        cleared = labels;
        zorvane::clearBorder(
            ImageView<std::int32_t>(cleared.data(), sizes),
            zorvane::BorderMask{ImageView<const std::uint8_t>(inside.data(), sizes)},
            std::int32_t{5}, threads);
        ASSERT_EQ(cleared, byMask) << "dims " << dims << " mask, threads " << threads;
      }
    }
  }
}

// The center is no neighbor: a NaN label, unequal even to itself, is a
// boundary only where some other in-bounds member reads a label.
TEST(FindBoundaries, NaNLabelsCountOnlyTheirNeighbors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> labels = {nan, 1, 1, nan};
  // The description below is given pointers to these locals, which live until the end of the test.
  const std::uint8_t members[] = {1, 1, 1};
  const std::uint64_t size = 3;
  // Offsets -2, -1 and 0: element 0 has no in-bounds neighbor.
  const NeighborhoodDescription backwards(members, 1, &size, CenterLast);
  for (unsigned threads : threadCounts) {
    std::vector<std::uint8_t> marks(4, 7);
    zorvane::findBoundaries(ImageView<const float>(labels.data(), {4}),
                            ImageView<std::uint8_t>(marks.data(), {4}), backwards,
                            zorvane::BoundaryMode::thick, 0.0f, 1.0f, threads);
    // Element 1 reads the NaN before it, element 2 a NaN and a 1, and element 3 two 1s that differ
    // from its own NaN. Element 0 reads nothing, so its NaN alone does not mark it.
    EXPECT_EQ(marks, (std::vector<std::uint8_t>{0, 1, 1, 1})) << "threads " << threads;
  }
}

// An image of no dimension is its one element, inside `width` >= 1 layers
// and outside 0 of them.
TEST(ClearBorder, ImageOfNoDimensionIsOneElement) {
  for (const std::uint64_t width : {0, 1, 2}) {
    // Declared inside the loop, so every width starts from an uncleared 4.
    std::int32_t label = 4;
    zorvane::clearBorder(ImageView<std::int32_t>(&label, {}), zorvane::BorderLayers{width},
                         std::int32_t{-1});
    EXPECT_EQ(label, width == 0 ? 4 : -1) << "width " << width;
  }
  for (const std::uint8_t inside : {0, 1}) {
    std::int32_t label = 4;
    zorvane::clearBorder(ImageView<std::int32_t>(&label, {}),
                         zorvane::BorderMask{ImageView<const std::uint8_t>(&inside, {})},
                         std::int32_t{-1});
    // The unary plus prints the byte as a number instead of a character.
    EXPECT_EQ(label, inside ? 4 : -1) << "inside " << +inside;
  }
}

TEST(LabelTools, RejectBadArguments) {
  std::vector<std::int32_t> labels(12, 1);
  std::vector<std::uint8_t> marks(12);
  std::vector<std::uint8_t> inside(6, 1);
  // The image is 4 x 3. The outputs below are 3 x 4, which has the right count but the wrong
  // shape, and 4 x 3 where the expanded grid needs 7 x 5.
  const ImageView<const std::int32_t> input(labels.data(), {4, 3});
  expectInvalidArgument(
      [&] {
        zorvane::findBoundaries(input, ImageView<std::uint8_t>(marks.data(), {3, 4}),
                                zorvane::connectivity(2, 1), zorvane::BoundaryMode::thick, 0, 1);
      },
      "output");
  expectInvalidArgument(
      [&] {
        zorvane::subpixelBoundaries(input, ImageView<std::uint8_t>(marks.data(), {4, 3}), 1);
      },
      "output");
  expectInvalidArgument(
      [&] {
        // The labels are a valid 4 x 3 image and the mask is 3 x 2, so the error must name the
        // border, not the labels.
        zorvane::clearBorder(
            ImageView<std::int32_t>(labels.data(), {4, 3}),
            zorvane::BorderMask{ImageView<const std::uint8_t>(inside.data(), {3, 2})}, 0);
      },
      "border");
  expectInvalidArgument(
      [&] {
        // This mask has three dimensions, reaching along one that the image lacks.
        zorvane::peakCandidates(input, zorvane::box({3, 3, 3}), 0);
      },
      "mask");
  // clearBorder was handed these labels as writable, with 0 as fill value. They must still be all
  // 1, so the call has to reject its mask before it writes.
  EXPECT_EQ(labels, std::vector<std::int32_t>(12, 1));
}

}  // namespace
