// Region measurements against brute-force forms of their definitions:
// labels with gaps and negative values, selections with absent labels, NaN
// values, thread counts 1, 2 and 7.

#include <gtest/gtest.h>

#include <zorvane/measurements.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "../support/ops_instances_measurements.hpp"

namespace {

using zorvane::ImageView;
using zorvane::RegionSelection;
using zorvane::Sizes;
namespace measure = zorvane::measure;

// 7 is more than the last size of some shapes below, such as {1, 13, 5}, so there can be more
// threads than slabs along that dimension.
constexpr unsigned threadCounts[] = {1, 2, 7};

std::uint64_t product(const Sizes& sizes) {
  // Starting at 1 makes an empty size list give one element, in agreement with the element count
  // of a view without dimensions.
  std::uint64_t n = 1;
  for (auto s : sizes) n *= s;
  return n;
}

// Labels in {-2, 0, 3, 7, 1000} in runs, so that rows hold several runs.
std::vector<std::int16_t> randomLabels(const Sizes& sizes, unsigned seed) {
  const std::int16_t choices[] = {-2, 0, 3, 7, 1000};
  std::mt19937 rng(seed);
  std::vector<std::int16_t> labels(product(sizes));
  std::int16_t current = 0;
  for (auto& l : labels) {
    // On average one element in three draws a new label, and the draw may repeat the current one.
    // The seed fixes the sequence, so each call with the same sizes and seed gives the same
    // labels.
    if (rng() % 3 == 0) current = choices[rng() % 5];
    l = current;
  }
  return labels;
}

std::vector<double> randomValues(std::size_t n, unsigned seed, bool withNaN) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-100, 100);
  std::vector<double> values(n);
  for (auto& v : values) {
    // Whole numbers of at most 100 in magnitude also keep the sums in these tests exact in double,
    // whatever the order of addition.
    v = std::round(uniform(rng));  // repeated values: ties for the positions
    if (withNaN && rng() % 50 == 0) v = std::numeric_limits<double>::quiet_NaN();
  }
  return values;
}

// The statistics of one region, element by element in linear order.
struct Reference {
  std::uint64_t count = 0;
  double sum = 0;
  double minimum = 0, maximum = 0;
  std::uint64_t minimumAt = 0, maximumAt = 0;
  // The box is half-open: lower is the smallest subscript and upper the largest plus one, per
  // dimension. For a region without elements lower stays at the largest integer and upper at 0, so
  // callers must look at count before they use the box, the extremes or their positions.
  std::vector<std::uint64_t> lower, upper;
  std::vector<double> weighted;
  std::vector<double> members;
};

Reference reference(const std::vector<std::int16_t>& labels, const std::vector<double>& values,
                    const Sizes& sizes, std::int16_t wanted) {
  Reference r;
  r.lower.assign(sizes.size(), std::numeric_limits<std::uint64_t>::max());
  r.upper.assign(sizes.size(), 0);
  r.weighted.assign(sizes.size(), 0);
  for (std::uint64_t i = 0; i < labels.size(); ++i) {
    if (labels[i] != wanted) continue;
    const double v = values[i];
    const bool nanNow = std::isnan(v);
    // The first element is taken unconditionally. After that a NaN replaces a number, but nothing
    // replaces a NaN, so the first NaN wins. The strict comparison keeps the first of equal
    // values: 4, 2, 2 gives minimum 2 at the second element.
    if (r.count == 0 || (nanNow && !std::isnan(r.minimum)) ||
        (!std::isnan(r.minimum) && v < r.minimum)) {
      r.minimum = v;
      r.minimumAt = i;
    }
    if (r.count == 0 || (nanNow && !std::isnan(r.maximum)) ||
        (!std::isnan(r.maximum) && v > r.maximum)) {
      r.maximum = v;
      r.maximumAt = i;
    }
    ++r.count;
    r.sum += v;
    r.members.push_back(v);
    // The linear index is split into subscripts with dimension 0 fastest. For sizes {9, 8, 7} and
    // i = 100: 100 % 9 = 1, then 11 % 8 = 3, then 1 % 7 = 1, which is (1, 3, 1), and 1 + 3 * 9 + 1
    // * 72 = 100.
    std::uint64_t rest = i;
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      const std::uint64_t s = rest % sizes[d];
      rest /= sizes[d];
      r.lower[d] = std::min(r.lower[d], s);
      r.upper[d] = std::max(r.upper[d], s + 1);
      r.weighted[d] += v * static_cast<double>(s);
    }
  }
  return r;
}

// NaN is unequal to itself, so a plain EXPECT_EQ would fail where both sides are rightly NaN. Any
// other value must match exactly.
void expectSameValue(double expected, double actual) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual));
  } else {
    EXPECT_EQ(expected, actual);
  }
}

// The tolerance is relative to scale, a bound on the magnitude of the quantity that the caller
// supplies, and does not fall below 1e-12 for small scales.
void expectClose(double expected, double actual, double scale) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual));
  } else {
    EXPECT_NEAR(expected, actual, 1e-12 * std::max(1.0, scale));
  }
}

// Population variance in two passes, divided by n and not by n - 1. The members must not be empty,
// since 0 / 0 would give NaN; the caller skips regions without elements before it gets here.
double variance(const std::vector<double>& members) {
  double mean = 0;
  for (double v : members) mean += v;
  mean /= static_cast<double>(members.size());
  double squares = 0;
  for (double v : members) squares += (v - mean) * (v - mean);
  return squares / static_cast<double>(members.size());
}

struct Case {
  Sizes sizes;
  bool withNaN;
};

class MeasureRegions : public ::testing::TestWithParam<Case> {};

// Every statistic of every selected label (and of absent ones: 5 and
// -30000) equals its brute-force form, for each thread count.
TEST_P(MeasureRegions, EqualsBruteForce) {
  const Case c = GetParam();
  const auto labels = randomLabels(c.sizes, 7);
  const auto values = randomValues(labels.size(), 11, c.withNaN);
  // The labels are deliberately unsorted. The loop below reads each region's label back from the
  // selection, so row r of the table is compared with the label the selection itself holds at r.
  const std::vector<std::int16_t> wanted = {1000, -2, 3, 5, 7, -30000};
  const auto selection = RegionSelection<std::int16_t>::of(wanted);
  ASSERT_EQ(selection.regionCount(), wanted.size());
  const ImageView<const std::int16_t> labelView(labels.data(), c.sizes);
  const ImageView<const double> valueView(values.data(), c.sizes);
  const std::size_t n = c.sizes.size();
  for (unsigned threads : threadCounts) {
    SCOPED_TRACE(threads);
    const auto table =
        zorvane::measureRegions(labelView, valueView, selection, measure::everything, threads);
    // Sums alone take a loop of their own: the same sums.
    const auto sums =
        zorvane::measureRegions(labelView, valueView, selection, measure::sum, threads).sums;
    // Exact equality is possible although the two calls may add in different orders, because the
    // values are whole numbers and their sums have no rounding. Regions that hold a NaN must give
    // NaN in both.
    for (std::size_t r = 0; r < sums.size(); ++r) expectSameValue(table.sums[r], sums[r]);
    for (std::size_t r = 0; r < selection.regionCount(); ++r) {
      const std::int16_t label = selection.labels()[r];
      SCOPED_TRACE(label);
      const Reference ref = reference(labels, values, c.sizes, label);
      // The remaining checks divide by the count and use the reference's extremes, so a wrong
      // count ends the test here.
      ASSERT_EQ(table.counts[r], ref.count);
      // An absent label has sum 0 and mean NaN. The rest of its reference holds only starting
      // values, so nothing more is compared.
      if (ref.count == 0) {
        EXPECT_EQ(table.sums[r], 0);
        EXPECT_TRUE(std::isnan(table.means[r]));
        continue;
      }
      expectClose(ref.sum, table.sums[r], 100.0 * static_cast<double>(ref.count));
      expectClose(ref.sum / static_cast<double>(ref.count), table.means[r], 100);
      // The values lie within [-100, 100], so the variance is at most 100^2 = 1e4, which is the
      // scale used here.
      expectClose(variance(ref.members), table.variances[r], 1e4);
      expectSameValue(ref.minimum, table.minimums[r]);
      expectSameValue(ref.maximum, table.maximums[r]);
      // Positions are linear indices. Rounded values repeat often, so this also checks that the
      // first of several equal extremes is reported, or the first NaN.
      EXPECT_EQ(table.minimumPositions[r], ref.minimumAt);
      EXPECT_EQ(table.maximumPositions[r], ref.maximumAt);
      for (std::size_t d = 0; d < n; ++d) {
        // Per-dimension results form one row of n columns for each region, so dimension d of
        // region r is at r * n + d.
        EXPECT_EQ(table.boxLower[r * n + d], ref.lower[d]);
        EXPECT_EQ(table.boxUpper[r * n + d], ref.upper[d]);
        // Values of both signs can nearly cancel, and the center may then lie far outside the
        // image. A non-zero sum of whole numbers is at least 1 in magnitude, and no subscript here
        // exceeds 36, so the quotient is at most 3600 * count, within the scale.
        expectClose(ref.weighted[d] / ref.sum, table.centersOfMass[r * n + d],
                    1e4 * static_cast<double>(ref.count));
      }
    }
  }
}

// {1, 13, 5} has rows of a single element, so no run can be longer than one. The other shapes
// cover one, three and four dimensions, and {9, 8, 7} runs both with and without NaN.
INSTANTIATE_TEST_SUITE_P(Shapes, MeasureRegions,
                         ::testing::Values(Case{{37}, false}, Case{{9, 8, 7}, false},
                                           Case{{9, 8, 7}, true}, Case{{1, 13, 5}, true},
                                           Case{{16, 3, 2, 5}, false}));

// Without values every value is 1: sums are counts, centers centroids;
// boxes alone take a loop of their own, boxes with the rest the general one.
TEST(MeasureRegions, WithoutValuesEveryValueIsOne) {
  const Sizes sizes{11, 6, 4};
  const auto labels = randomLabels(sizes, 17);
  const std::vector<double> ones(labels.size(), 1.0);
  // Label 12 does not occur in the image. Its count and sum must be 0, and the loop over
  // dimensions skips it because its reference has no box.
  const auto selection = RegionSelection<std::int16_t>::of({-2, 0, 3, 7, 1000, 12});
  const ImageView<const std::int16_t> labelView(labels.data(), sizes);
  for (unsigned threads : threadCounts) {
    const auto boxes =
        zorvane::measureRegions(labelView, selection, measure::boundingBox | measure::sum, threads);
    const auto all = zorvane::measureRegions(labelView, selection, measure::everything, threads);
    for (std::size_t r = 0; r < selection.regionCount(); ++r) {
      // With a value of 1 everywhere the reference's sum equals its count, so weighted / sum below
      // is the plain mean of the subscripts.
      const Reference ref = reference(labels, ones, sizes, selection.labels()[r]);
      EXPECT_EQ(boxes.counts[r], ref.count);
      EXPECT_EQ(boxes.sums[r], static_cast<double>(ref.count));
      EXPECT_EQ(all.sums[r], static_cast<double>(ref.count));
      for (std::size_t d = 0; d < sizes.size() && ref.count > 0; ++d) {
        EXPECT_EQ(boxes.boxLower[r * 3 + d], ref.lower[d]);
        EXPECT_EQ(boxes.boxUpper[r * 3 + d], ref.upper[d]);
        EXPECT_EQ(all.boxLower[r * 3 + d], ref.lower[d]);
        EXPECT_EQ(all.boxUpper[r * 3 + d], ref.upper[d]);
        expectClose(ref.weighted[d] / ref.sum, all.centersOfMass[r * 3 + d], 1e3);
      }
    }
  }
}

// Integer values: sums exact and the same for every thread count, the
// positive selection one region of all positive labels.
TEST(MeasureRegions, IntegerSumsExactAndPositiveSelection) {
  const Sizes sizes{31, 17, 6};
  const auto labels = randomLabels(sizes, 3);
  std::vector<std::uint32_t> values(labels.size());
  std::mt19937 rng(5);
  for (auto& v : values) v = rng();  // sums beyond 2^53: exact only in integers
  std::int64_t expected = 0;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Labels 3, 7 and 1000 go into the single region, while 0 and -2 are left out: zero is not
    // positive.
    if (labels[i] > 0) {
      expected += values[i];
      ++count;
    }
  }
  for (unsigned threads : threadCounts) {
    const auto table =
        zorvane::measureRegions(ImageView<const std::int16_t>(labels.data(), sizes),
                                ImageView<const std::uint32_t>(values.data(), sizes),
                                RegionSelection<std::int16_t>::positive(), measure::sum, threads);
    ASSERT_EQ(table.counts.size(), 1u);
    EXPECT_EQ(table.counts[0], count);
    // The reference is added up in integers and converted to double once at the end, so it carries
    // no rounding from the additions, and the table must equal it exactly.
    EXPECT_EQ(table.sums[0], static_cast<double>(expected));
    EXPECT_TRUE(table.minimums.empty());  // not asked for
  }
}

// Infinities sum as numbers do, in runs and across rows and slabs: +inf
// with finite values is +inf, -inf is -inf, both together NaN.
TEST(MeasureRegions, InfinitiesSumAsNumbersDo) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Sizes sizes{4, 6};
  std::vector<std::int16_t> labels(24);
  std::vector<double> values(24, 1.5);
  // Runs of two: labels 1 and 2 in rows 0 to 2, 3 and 4 in rows 3 to 5.
  for (std::size_t i = 0; i < labels.size(); ++i)
    labels[i] = static_cast<std::int16_t>((i < 12 ? 1 : 3) + (i % 4 < 2 ? 0 : 1));
  values[4] = inf;   // label 1
  values[7] = -inf;  // label 2
  values[13] = inf;  // label 3, with -inf in another row
  values[20] = -inf;
  // Each label covers two columns of three rows, six elements in all. Rows hold two labels side by
  // side, so an infinity in one run must not leak into its neighbor's sum.
  const auto selection = RegionSelection<std::int16_t>::of({1, 2, 3, 4});
  for (unsigned threads : threadCounts) {
    const auto table = zorvane::measureRegions(ImageView<const std::int16_t>(labels.data(), sizes),
                                               ImageView<const double>(values.data(), sizes),
                                               selection, measure::sum, threads);
    EXPECT_EQ(table.sums[0], inf);
    EXPECT_EQ(table.means[0], inf);
    EXPECT_EQ(table.sums[1], -inf);
    // The two infinities of label 3 are in rows 3 and 5, so they meet only when the sums of
    // different rows are combined.
    EXPECT_TRUE(std::isnan(table.sums[2]));
    // Label 4 has no infinity of its own: 6 * 1.5 = 9, although label 3 shares each of its rows.
    EXPECT_EQ(table.sums[3], 9.0);
  }
}

// Floating sums of a thread count differ from those of another within the
// documented bound, and are the same on every call.
TEST(MeasureRegions, FloatingSumsWithinBoundAcrossThreads) {
  const Sizes sizes{64, 40, 30};
  const auto labels = randomLabels(sizes, 9);
  std::vector<double> values(labels.size());
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> uniform(0, 1);
  for (auto& v : values) v = uniform(rng) * 1e6 - 5e5;
  const auto selection = RegionSelection<std::int16_t>::of({-2, 3, 7, 1000});
  const ImageView<const std::int16_t> labelView(labels.data(), sizes);
  const ImageView<const double> valueView(values.data(), sizes);
  // The result with one thread serves as the baseline for the others; it is not itself the exact
  // sum.
  const auto one = zorvane::measureRegions(labelView, valueView, selection, measure::sum, 1);
  for (unsigned threads : {2u, 7u}) {
    const auto many =
        zorvane::measureRegions(labelView, valueView, selection, measure::sum, threads);
    const auto again =
        zorvane::measureRegions(labelView, valueView, selection, measure::sum, threads);
    for (std::size_t r = 0; r < 4; ++r) {
      // No value exceeds 5e5 in magnitude, so this bounds the sum of absolute values, to which
      // rounding error is proportional. The sum itself would be no use as a scale, since positive
      // and negative values nearly cancel.
      const double absolute = 5e5 * static_cast<double>(one.counts[r]);
      // Both sums being compared may be off, hence the factor 2; 2^-53 is the unit roundoff of
      // double. With 15000 elements, absolute is 7.5e9 and the bound about 1.1e-4.
      const double bound = 2 * (64 + 2) * std::ldexp(1.0, -53) * absolute;
      EXPECT_LE(std::fabs(many.sums[r] - one.sums[r]), bound);
      // For a fixed thread count the result must repeat bit for bit, not just within the bound.
      EXPECT_EQ(many.sums[r], again.sums[r]);
    }
  }
}

TEST(RegionMedians, MiddleValuesWithNaNLast) {
  const Sizes sizes{10, 9};
  const auto labels = randomLabels(sizes, 21);
  const auto values = randomValues(labels.size(), 2, true);
  const auto selection = RegionSelection<std::int16_t>::of({0, 3, 7, 5});
  for (unsigned threads : threadCounts) {
    const auto medians =
        zorvane::regionMedians(ImageView<const std::int16_t>(labels.data(), sizes),
                               ImageView<const double>(values.data(), sizes), selection, threads);
    for (std::size_t r = 0; r < selection.regionCount(); ++r) {
      auto members = reference(labels, values, sizes, selection.labels()[r]).members;
      ASSERT_EQ(medians.counts[r], members.size());
      // Besides having no median, an empty region would make members.size() - 1 wrap around in the
      // index below.
      if (members.empty()) continue;
      // Plain < is not a strict weak ordering once NaN is present, and std::sort requires one.
      // This order puts every NaN after every number and treats NaNs as equal to each other.
      std::sort(members.begin(), members.end(),
                [](double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); });
      // The two middle elements coincide for an odd count: 5 members give index 2 twice, 4 members
      // give 1 and 2. NaNs count as members, so enough of them can make a median NaN.
      expectSameValue(members[(members.size() - 1) / 2], medians.lower[r]);
      expectSameValue(members[members.size() / 2], medians.upper[r]);
    }
  }
}

// numpy.histogram's bins: half-open, the last closed; NaN and values
// outside the edges counted nowhere; equal edges make empty bins.
TEST(RegionHistograms, CountsAsNumpyBins) {
  const std::vector<std::uint8_t> labels = {1, 1, 1, 1, 1, 1, 1, 2, 2};
  const std::vector<float> values = {0, 1, 2, 2.5f, 4, 5, NAN, 4, -1};
  const std::vector<double> edges = {0, 2, 2, 4};
  const Sizes sizes{9};
  for (unsigned threads : threadCounts) {
    const auto counts =
        zorvane::regionHistograms(ImageView<const std::uint8_t>(labels.data(), sizes),
                                  ImageView<const float>(values.data(), sizes),
                                  RegionSelection<std::uint8_t>::of({1, 2}), edges, threads);
    // One row of three bins per region. The edges make [0, 2), the empty [2, 2) and [2, 4]. Label
    // 1 puts 0 and 1 in the first bin and 2, 2.5 and 4 in the last, while 5 and NaN fall out.
    // Label 2 keeps its 4 and loses -1.
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{2, 0, 3, 0, 0, 1}));
  }
  // A single edge bounds no bin, so at least two are needed; the next check rejects edges that
  // decrease.
  EXPECT_THROW(zorvane::imageHistogram(ImageView<const float>(values.data(), sizes), {1.0}),
               std::invalid_argument);
  EXPECT_THROW(zorvane::imageHistogram(ImageView<const float>(values.data(), sizes), {1.0, 0.0}),
               std::invalid_argument);
}

// Elements grouped by region in linear order, the same for every thread
// count; a selection spread too wide for a lookup table still finds its labels.
TEST(RegionElements, GroupsInLinearOrder) {
  const Sizes sizes{7, 6, 5};
  const auto labels = randomLabels(sizes, 13);
  const auto selection = RegionSelection<std::int16_t>::of({-2, 1000, 7});
  for (unsigned threads : threadCounts) {
    const auto grouped = zorvane::regionElements(
        ImageView<const std::int16_t>(labels.data(), sizes), selection, threads);
    for (std::size_t r = 0; r < selection.regionCount(); ++r) {
      std::vector<std::uint64_t> expected;
      for (std::uint64_t i = 0; i < labels.size(); ++i) {
        if (labels[i] == selection.labels()[r]) expected.push_back(i);
      }
      // Region r occupies elements from offsets[r] up to, but not including, offsets[r + 1]. The
      // last region needs an end too, so there is one more offset than there are regions.
      const std::vector<std::uint64_t> actual(grouped.elements.begin() + grouped.offsets[r],
                                              grouped.elements.begin() + grouped.offsets[r + 1]);
      EXPECT_EQ(actual, expected);
    }
  }
  // The distance from the smallest to the largest label does not fit in a signed 64-bit integer,
  // so a lookup must not rely on computing it there.
  const auto wide = RegionSelection<std::int64_t>::of(
      {std::numeric_limits<std::int64_t>::min(), 4, std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(wide.regionOf(4), 1u);
  EXPECT_EQ(wide.regionOf(std::numeric_limits<std::int64_t>::max()), 2u);
  // 5 lies between selected labels and right next to one, yet belongs to no region and gives none.
  EXPECT_EQ(wide.regionOf(5), wide.none);
}

// An image of no dimension holds one element and has no subscript: boxes
// and centers have no column, while the statistics of the element stand,
// both in the loop of sums and boxes and in the general one.
TEST(MeasureRegions, ImageOfNoDimensionHasNoBoxOrCenter) {
  const std::int16_t label = 3;
  const double value = 2.5;
  const ImageView<const std::int16_t> labelView(&label, Sizes{});
  const ImageView<const double> valueView(&value, Sizes{});
  const auto selection = RegionSelection<std::int16_t>::of({3, 4});
  // Each set of measures is run with and without values. Label 4 is absent, so its count must be 0
  // even though the image has no subscript to visit.
  for (const unsigned measures : {measure::sum | measure::boundingBox, measure::everything}) {
    const auto table = zorvane::measureRegions(labelView, valueView, selection, measures);
    EXPECT_EQ(table.counts, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(table.sums[0], value);
    EXPECT_TRUE(table.boxLower.empty() && table.boxUpper.empty() && table.centersOfMass.empty());
    const auto unweighted = zorvane::measureRegions(labelView, selection, measures);
    EXPECT_EQ(unweighted.counts, (std::vector<std::uint64_t>{1, 0}));
  }
}

TEST(MeasureRegions, RejectsBadArguments) {
  const std::vector<std::int32_t> labels(12, 1);
  const std::vector<double> values(12, 1.0);
  const auto selection = RegionSelection<std::int32_t>::of({1});
  // Both views hold 12 elements, but {3, 4} and {4, 3} differ. Comparing element counts alone
  // would pair values with the wrong labels.
  const ImageView<const std::int32_t> labelView(labels.data(), {3, 4});
  EXPECT_THROW(zorvane::measureRegions(labelView, ImageView<const double>(values.data(), {4, 3}),
                                       selection, measure::sum),
               std::invalid_argument);
  EXPECT_THROW(zorvane::measureRegions(labelView, selection, measure::sum, 0),
               std::invalid_argument);
}

// The boxes of labels 1 .. maxLabel against each label's brute-force box:
// ranks 1 to 4 (the unrolled and the general update), labels below 1 and
// above the limit left out, labels beyond the table's first size (it grows
// as they appear), a trailing absent label range cut off.
TEST(LabelBoxes, EqualBruteForceBoxes) {
  // A maxLabel of 0 stands for no limit, as the search for the largest label below shows.
  struct Case {
    Sizes sizes;
    std::uint64_t maxLabel;
  };
  // In the last case the limit of 2000 is above every label present: the largest is 1 + 35 * 37 =
  // 1296. The table must end there and not at the limit.
  const Case cases[] = {{{97}, 0},         {{13, 9}, 0},      {{11, 6, 5}, 0},
                        {{11, 6, 5}, 900}, {{5, 4, 3, 3}, 0}, {{7, 1, 6}, 2000}};
  for (const Case& c : cases) {
    std::vector<std::int16_t> labels = randomLabels(c.sizes, 5);
    for (std::size_t i = 0; i < labels.size(); i += 7) {
      // Every seventh element is overwritten, and the results stay within 1 to 3000, so they fit
      // in 16 bits. Index 28 gives 1 + 1036 = 1037, the first above 1024.
      labels[i] = static_cast<std::int16_t>(1 + (i * 37) % 3000);  // many labels, some > 1024
    }
    std::int16_t largest = 0;
    for (const std::int16_t l : labels) {
      // With a limit, a negative label turns into a huge unsigned number and is left out. Without
      // one it passes the test, but largest starts at 0 and the maximum ignores it.
      if (c.maxLabel == 0 || static_cast<std::uint64_t>(l) <= c.maxLabel) {
        largest = std::max(largest, l);
      }
    }
    const ImageView<const std::int16_t> view(labels.data(), c.sizes);
    const std::vector<double> ones(labels.size(), 1.0);
    const std::size_t n = c.sizes.size();
    for (unsigned threads : threadCounts) {
      const zorvane::LabelBoxes boxes = zorvane::labelBoxes(view, c.maxLabel, threads);
      ASSERT_EQ(boxes.numDims, n);
      // The table has one entry for each label from 1 to the largest one kept, present or not, and
      // is empty if there is none.
      ASSERT_EQ(boxes.present.size(), static_cast<std::size_t>(largest));
      ASSERT_EQ(boxes.lower.size(), boxes.present.size() * n);
      for (std::size_t r = 0; r < boxes.present.size(); ++r) {
        // Entry r describes label r + 1, since label 0 has no entry.
        const Reference ref = reference(labels, ones, c.sizes, static_cast<std::int16_t>(r + 1));
        ASSERT_EQ(boxes.present[r] != 0, ref.count > 0) << r;
        for (std::size_t d = 0; d < n && ref.count > 0; ++d) {
          EXPECT_EQ(boxes.lower[r * n + d], ref.lower[d]);
          EXPECT_EQ(boxes.upper[r * n + d], ref.upper[d]);
        }
      }
    }
  }
}

TEST(LabelBoxes, EmptyAndNoDimensionAndNoPositiveLabel) {
  const std::int32_t three = 3;
  const auto single = zorvane::labelBoxes(ImageView<const std::int32_t>(&three, Sizes{}), 0);
  // Labels 1 and 2 have entries although they are absent, because the table runs up to label 3.
  // With no dimension, the box arrays stay empty all the same.
  EXPECT_EQ(single.present, (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_TRUE(single.lower.empty());
  // The limit of 2 excludes the only label, so nothing remains, not even absent entries for 1 and
  // 2.
  EXPECT_TRUE(
      zorvane::labelBoxes(ImageView<const std::int32_t>(&three, Sizes{}), 2).present.empty());
  // A null buffer is accepted here because a size of 0 leaves no element to read.
  EXPECT_TRUE(
      zorvane::labelBoxes(ImageView<const std::int32_t>(nullptr, {0, 4}), 0).present.empty());
  const std::vector<std::int32_t> negative{-1, 0, -5, 0};
  EXPECT_TRUE(
      zorvane::labelBoxes(ImageView<const std::int32_t>(negative.data(), {4}), 0).present.empty());
  EXPECT_THROW(zorvane::labelBoxes(ImageView<const std::int32_t>(&three, Sizes{}), 0, 0),
               std::invalid_argument);
}

}  // namespace
