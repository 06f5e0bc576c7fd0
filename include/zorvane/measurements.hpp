/// \file
/// Statistics of the regions of a label image: counts, sums, means,
/// variances, extrema and their positions, bounding boxes and centers of
/// mass in one pass over the image, and the medians, histograms and element
/// lists of the regions.
///
/// Regions. A RegionSelection says which labels are measured and how they
/// form regions: every label of a list, one region each (the labels need not
/// be consecutive, may be negative, and may be absent from the image, whose
/// regions are then empty); or all positive labels as one region; or, with
/// no label image, the whole image as one region. Elements whose label is
/// not selected take no part.
///
/// Positions are linear (column-major) indices: for a C-order numpy array,
/// flat C indices. A minimum or maximum that occurs more than once is found
/// at its first occurrence in that order.
///
/// NaN. A region's minimum and maximum are NaN when it holds a NaN (as
/// numpy.min and numpy.max), found at the first NaN; sums, means and
/// variances are NaN; a NaN is counted in no histogram bin; medians order
/// NaN after every number.
///
/// Exactness. Counts, bounding boxes, extrema and positions are exact, and
/// so are the sums of integer values of up to 32 bits (accumulated in 64-bit
/// integers) up to 2^31 elements per region. Floating sums (and those of
/// 64-bit integers) are summed in order along each run of equal labels in a
/// row, and the runs' sums are added with Neumaier's compensation: the error
/// is at most (L + 2) eps sum|x| + O(n eps^2) sum|x|, for runs of at most L
/// elements (the row length) and eps = 2^-53, whatever the thread count.
/// Variances: each run's squares are summed about its first value (the
/// shifted-data form, one pass), moved to the run's mean, and the runs
/// merged by Chan's pairwise update: as accurate as the two-pass form
/// unless a run's first value lies many standard deviations from the run's
/// mean. Every result but the floating
/// sums, means, variances and centers of mass is the same for every thread
/// count; those differ between thread counts within the bound above.
///
/// Threads. threads > 1 measures slabs of layers of the image in parallel,
/// each into a table of its own; the tables are merged in slab order.
/// Memory: one table per slab, of the selected region count.
///
/// Arguments. Before anything is measured the operations throw
/// std::invalid_argument whose message starts with the argument: "values:
/// ..." when the value image's sizes differ from the labels', "threads: ..."
/// for 0, "edges: ..." for a histogram of fewer than two edges, or edges that
/// decrease or are NaN.
///
/// \code
///   zorvane::ImageView<const std::int32_t> labels(labelData, {256, 256, 256});
///   zorvane::ImageView<const float> values(valueData, {256, 256, 256});
///   auto selection = zorvane::RegionSelection<std::int32_t>::of({1, 2, 3});
///   auto table = zorvane::measureRegions(labels, values, selection,
///                                        zorvane::measure::everything, 4);
///   // table.counts[r], table.means[r], table.minimums[r], table.boxLower[r * 3 + d] ...
/// \endcode
#pragma once

#include <algorithm>  // std::sort, std::unique, std::lower_bound, std::upper_bound, std::nth_element
#include <cmath>      // std::isnan, std::fabs
#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint32_t, std::uint64_t, std::int64_t
#include <limits>     // std::numeric_limits
#include <stdexcept>    // std::invalid_argument, std::length_error
#include <string>       // std::string
#include <type_traits>  // std::conditional_t, std::is_integral_v, std::is_floating_point_v
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

/// Which statistics measureRegions gathers: an or of these. The count is
/// always gathered.
namespace measure {
constexpr unsigned count = 0;
constexpr unsigned sum = 1u << 0;       ///< sums and means
constexpr unsigned variance = 1u << 1;  ///< variances (population: divided by the count)
constexpr unsigned minimum = 1u << 2;   ///< minimums and their positions
constexpr unsigned maximum = 1u << 3;   ///< maximums and their positions
constexpr unsigned boundingBox = 1u << 4;
constexpr unsigned centerOfMass = 1u << 5;  ///< value-weighted (element centroid without values)
constexpr unsigned everything = sum | variance | minimum | maximum | boundingBox | centerOfMass;
}  // namespace measure

/// Which labels are measured, and the region (0 .. regionCount() - 1) that
/// each selected label belongs to.
template <typename Label>
class RegionSelection {
 public:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

  /// Each distinct label of the list is a region; regions are numbered in
  /// ascending label order (labels() lists them).
  static RegionSelection of(std::vector<Label> labels) {
    RegionSelection selection(Kind::list);
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    selection.labels_ = std::move(labels);
    selection.buildLookup();
    return selection;
  }

  /// Every positive label, all in region 0.
  static RegionSelection positive() { return RegionSelection(Kind::positive); }

  /// Every element in region 0 (for measuring without a label image).
  static RegionSelection everyElement() { return RegionSelection(Kind::every); }

  std::size_t regionCount() const noexcept {
    return kind_ == Kind::list ? labels_.size() : std::size_t{1};
  }

  /// The labels of the regions of a list selection, ascending; empty otherwise.
  const std::vector<Label>& labels() const noexcept { return labels_; }

  /// The region of a label, or none.
  std::size_t regionOf(Label label) const noexcept {
    if (kind_ == Kind::positive) {
      return label > 0 ? 0 : none;
    }
    if (kind_ == Kind::every) {
      return 0;
    }
    if (!lookup_.empty()) {
      if (label < labels_.front() || label > labels_.back()) {
        return none;
      }
      const std::uint32_t region = lookup_[offsetFromFirst(label)];
      return region == absent ? none : region;
    }
    const auto found = std::lower_bound(labels_.begin(), labels_.end(), label);
    return found != labels_.end() && *found == label
               ? static_cast<std::size_t>(found - labels_.begin())
               : none;
  }

 private:
  enum class Kind { list, positive, every };
  static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();

  explicit RegionSelection(Kind kind) : kind_(kind) {}

  /// label - labels_.front() for a label within the list's range, computed
  /// in 64-bit unsigned arithmetic, where it cannot overflow.
  std::uint64_t offsetFromFirst(Label label) const noexcept {
    return static_cast<std::uint64_t>(label) - static_cast<std::uint64_t>(labels_.front());
  }

  /// A table from label to region when the labels span a range not much
  /// larger than their number: one read per run instead of a search.
  void buildLookup() {
    if (labels_.empty() || labels_.size() >= absent) {
      return;
    }
    const std::uint64_t span = offsetFromFirst(labels_.back());
    const std::uint64_t limit = std::max<std::uint64_t>(8 * labels_.size(), 1u << 16);
    if (span >= limit) {
      return;
    }
    lookup_.assign(static_cast<std::size_t>(span + 1), absent);
    for (std::size_t r = 0; r < labels_.size(); ++r) {
      lookup_[offsetFromFirst(labels_[r])] = static_cast<std::uint32_t>(r);
    }
  }

  Kind kind_;
  std::vector<Label> labels_;
  std::vector<std::uint32_t> lookup_;
};

/// The statistics of each region r of a selection, at index r (and, for the
/// per-dimension ones, at r * numDims + d, dimension 0 first). Only the
/// columns of the statistics asked for are filled; the others are empty.
/// An empty region has count 0, sum 0, mean and variance NaN, minimum and
/// maximum 0 at position 0, and a box with lower = upper = 0.
template <typename T>
struct RegionStatistics {
  std::size_t numDims = 0;
  std::vector<std::uint64_t> counts;
  std::vector<double> sums;
  std::vector<double> means;
  std::vector<double> variances;
  std::vector<T> minimums;
  std::vector<std::uint64_t> minimumPositions;  ///< linear indices
  std::vector<T> maximums;
  std::vector<std::uint64_t> maximumPositions;
  std::vector<std::uint64_t> boxLower;  ///< first subscript, per dimension
  std::vector<std::uint64_t> boxUpper;  ///< one past the last subscript
  std::vector<double> centersOfMass;    ///< subscripts, per dimension
};

/// The elements of each region, grouped: region r's linear indices,
/// ascending, are elements[offsets[r] .. offsets[r + 1]).
struct RegionElements {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> elements;
};

/// The two middle values of each region's values in ascending order (NaN
/// last): equal for an odd count, and 0 for an empty region.
template <typename T>
struct RegionMedians {
  std::vector<T> lower;
  std::vector<T> upper;
  std::vector<std::uint64_t> counts;
};

namespace detail {
namespace measurements {

/// a below b, NaN below every number: the order of minimums, where a NaN
/// wins and the first NaN is kept.
template <typename T>
bool precedes(T a, T b) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    // Without short-circuits: no branch but the caller's.
    return (a < b) | ((a != a) & (b == b));  // NOLINT(misc-redundant-expression): NaN tests
  } else {
    return a < b;
  }
}

/// a above b, NaN above every number: the order of maximums.
template <typename T>
bool exceeds(T a, T b) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    return (a > b) | ((a != a) & (b == b));  // NOLINT(misc-redundant-expression): NaN tests
  } else {
    return a > b;
  }
}

/// Ascending with NaN last: the order of numpy.sort.
template <typename T>
bool sortsBefore(T a, T b) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    return a < b || (std::isnan(b) && !std::isnan(a));
  } else {
    return a < b;
  }
}

/// A sum with Neumaier's compensation.
struct CompensatedSum {
  double sum = 0;
  double compensation = 0;

  void add(double x) noexcept {
    const double t = sum + x;
    if (!std::isfinite(t)) {
      // An infinity or NaN is the sum from here on: its error term would
      // be inf - inf, a NaN that would turn an infinite sum into NaN.
      sum = t;
      return;
    }
    compensation += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  void add(const CompensatedSum& other) noexcept {
    add(other.sum);
    add(other.compensation);
  }
  double value() const noexcept { return sum + compensation; }
};

/// Exact sums of small integers, compensated ones of the rest.
template <typename T>
using RunSum = std::conditional_t<std::is_integral_v<T> && sizeof(T) <= 4, std::int64_t, double>;

template <typename T>
struct ExactOrCompensated {
  CompensatedSum floating;
  void add(double x) noexcept { floating.add(x); }
  void add(const ExactOrCompensated& other) noexcept { floating.add(other.floating); }
  double value() const noexcept { return floating.value(); }
};
template <>
struct ExactOrCompensated<std::int64_t> {
  std::int64_t exact = 0;
  void add(std::int64_t x) noexcept { exact += x; }
  void add(const ExactOrCompensated& other) noexcept { exact += other.exact; }
  double value() const noexcept { return static_cast<double>(exact); }
};

/// What one slab knows of one region.
template <typename T>
struct Accumulator {
  std::uint64_t count = 0;
  ExactOrCompensated<RunSum<T>> sum;
  double mean = 0;  // running mean and centered sum of squares (Chan)
  double squares = 0;
  T minimum{};
  T maximum{};
  std::uint64_t minimumPosition = 0;
  std::uint64_t maximumPosition = 0;
};

/// One run of elements of the same region within a row: values x[begin ..
/// end), linear index of x[0] rowStart, subscripts of the row.
template <typename T>
struct Run {
  const T* x;  // null without values: every value is 1
  std::uint64_t rowStart;
  std::uint64_t begin;
  std::uint64_t end;
  const std::uint64_t* subscripts;  // of dimensions 1 and up at [1 ..]
};

/// One slab's table: an accumulator per region and the per-dimension
/// columns.
template <typename T>
struct SlabTable {
  std::vector<Accumulator<T>> regions;
  // Per region and dimension the first subscript and one past the last,
  // side by side: a run updates one cache line, not two.
  std::vector<std::uint64_t> boxes;
  std::vector<CompensatedSum> weighted;  // sum of value * subscript

  SlabTable(std::size_t regionCount, std::size_t numDims, unsigned measures)
      : regions(regionCount) {
    if ((measures & measure::boundingBox) != 0) {
      boxes.resize(2 * regionCount * numDims, 0);
      for (std::size_t i = 0; i < boxes.size(); i += 2) {
        boxes[i] = std::numeric_limits<std::uint64_t>::max();
      }
    }
    if ((measures & measure::centerOfMass) != 0) {
      weighted.resize(regionCount * numDims);
    }
  }
};

template <typename T>
T valueAt(const Run<T>& run, std::uint64_t i) noexcept {
  return run.x == nullptr ? T(1) : run.x[i];
}

/// What one loop over a run's values gathers: one loop, so that a run
/// pays once for the loop's end, which a branch predictor cannot foresee
/// in runs of random lengths.
template <typename T>
struct RunScan {
  RunSum<T> sum = 0;         // in order
  double squares = 0;        // about the run's mean
  double alongRow = 0;       // sum of value * subscript along dimension 0
  std::uint64_t lowAt = 0;   // first least value (NaN first)
  std::uint64_t highAt = 0;  // first greatest value (NaN first)
};

template <typename T>
RunScan<T> scanRun(const T* x, std::uint64_t begin, std::uint64_t end, unsigned measures) noexcept {
  RunScan<T> scan;
  scan.lowAt = begin;
  scan.highAt = begin;
  const bool squares = (measures & measure::variance) != 0;
  const bool weighted = (measures & measure::centerOfMass) != 0;
  const bool extrema = (measures & (measure::minimum | measure::maximum)) != 0;
  // Squares about the first value, then moved to the mean (the shifted
  // data form): stable when the shift is near the mean, and one pass.
  const double shift = static_cast<double>(x[begin]);
  double shifted = 0;
  double shiftedSquares = 0;
  T low = x[begin];
  T high = x[begin];
  std::uint64_t firstNaN = end;
  for (std::uint64_t i = begin; i < end; ++i) {
    const T v = x[i];
    scan.sum += static_cast<RunSum<T>>(v);
    if (squares) {
      const double deviation = static_cast<double>(v) - shift;
      shifted += deviation;
      shiftedSquares += deviation * deviation;
    }
    if (weighted) {
      scan.alongRow += static_cast<double>(v) * static_cast<double>(i);
    }
    if (extrema) {
      // Written as minsd and maxsd do, and positions as integer selections:
      // no branch, which random data would mispredict. NaN compares false
      // here; the first NaN is kept apart.
      scan.lowAt = v < low ? i : scan.lowAt;
      low = v < low ? v : low;
      scan.highAt = v > high ? i : scan.highAt;
      high = v > high ? v : high;
      if constexpr (std::is_floating_point_v<T>) {
        firstNaN = (v != v && firstNaN == end) ? i : firstNaN;  // NOLINT: the NaN test
      }
    }
  }
  if (firstNaN != end) {  // NaN is both extremes
    scan.lowAt = firstNaN;
    scan.highAt = firstNaN;
  }
  if (squares) {
    const double n = static_cast<double>(end - begin);
    const double aboutMean = shiftedSquares - shifted * (shifted / n);
    scan.squares = aboutMean < 0 ? 0 : aboutMean;  // rounding may go below 0; NaN stays
  }
  return scan;
}

/// The scan of a run without values: every value 1.
template <typename T>
RunScan<T> scanOnes(std::uint64_t begin, std::uint64_t end) noexcept {
  RunScan<T> scan;
  scan.sum = static_cast<RunSum<T>>(end - begin);
  scan.alongRow = static_cast<double>(end - begin) * static_cast<double>(begin + end - 1) / 2;
  scan.lowAt = begin;
  scan.highAt = begin;
  return scan;
}

template <typename T>
void addVariance(Accumulator<T>& a, std::uint64_t count, double runSum, double squares) noexcept {
  const double n = static_cast<double>(count);
  const double runMean = runSum / n;
  const double before = static_cast<double>(a.count);
  const double total = before + n;
  const double delta = runMean - a.mean;
  a.mean += delta * (n / total);
  a.squares += squares + delta * delta * (before * n / total);
}

template <typename T>
void addExtrema(Accumulator<T>& a, const Run<T>& run, const RunScan<T>& scan, unsigned measures,
                bool first) noexcept {
  if ((measures & measure::minimum) != 0 &&
      (first || precedes(valueAt(run, scan.lowAt), a.minimum))) {
    a.minimum = valueAt(run, scan.lowAt);
    a.minimumPosition = run.rowStart + scan.lowAt;
  }
  if ((measures & measure::maximum) != 0 &&
      (first || exceeds(valueAt(run, scan.highAt), a.maximum))) {
    a.maximum = valueAt(run, scan.highAt);
    a.maximumPosition = run.rowStart + scan.highAt;
  }
}

template <typename T>
void addBox(SlabTable<T>& table, std::size_t region, std::size_t numDims, const Run<T>& run) {
  if (numDims == 0) {
    return;  // an image of no dimension (one element) has no subscript to bound
  }
  std::uint64_t* box = &table.boxes[2 * region * numDims];
  box[0] = std::min(box[0], run.begin);
  box[1] = std::max(box[1], run.end);
  for (std::size_t d = 1; d < numDims; ++d) {
    box[2 * d] = std::min(box[2 * d], run.subscripts[d]);
    box[2 * d + 1] = std::max(box[2 * d + 1], run.subscripts[d] + 1);
  }
}

template <typename T>
void addWeighted(SlabTable<T>& table, std::size_t region, std::size_t numDims, const Run<T>& run,
                 const RunScan<T>& scan) {
  if (numDims == 0) {
    return;  // no subscript to weigh: the center of such an image is empty
  }
  CompensatedSum* weighted = &table.weighted[region * numDims];
  weighted[0].add(scan.alongRow);
  const auto runSum = static_cast<double>(scan.sum);
  for (std::size_t d = 1; d < numDims; ++d) {
    weighted[d].add(runSum * static_cast<double>(run.subscripts[d]));
  }
}

template <typename T>
void addRun(SlabTable<T>& table, std::size_t region, std::size_t numDims, unsigned measures,
            const Run<T>& run) {
  Accumulator<T>& a = table.regions[region];
  const bool first = a.count == 0;
  const RunScan<T> scan = run.x == nullptr ? scanOnes<T>(run.begin, run.end)
                                           : scanRun(run.x, run.begin, run.end, measures);
  if ((measures & (measure::sum | measure::centerOfMass)) != 0) {
    a.sum.add(scan.sum);
  }
  if ((measures & measure::variance) != 0) {
    addVariance(a, run.end - run.begin, static_cast<double>(scan.sum), scan.squares);
  }
  if ((measures & (measure::minimum | measure::maximum)) != 0) {
    addExtrema(a, run, scan, measures, first);
  }
  if ((measures & measure::boundingBox) != 0) {
    addBox(table, region, numDims, run);
  }
  if ((measures & measure::centerOfMass) != 0) {
    addWeighted(table, region, numDims, run, scan);
  }
  a.count += run.end - run.begin;
}

/// The subscripts of a linear index, dimension 0 first.
inline std::vector<std::uint64_t> subscriptsOf(std::uint64_t index, const Sizes& sizes) {
  std::vector<std::uint64_t> subscripts(std::max<std::size_t>(sizes.size(), 1), 0);
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    subscripts[d] = index % sizes[d];
    index /= sizes[d];
  }
  return subscripts;
}

/// Steps subscripts of dimensions 1 and up to the next row.
inline void nextRow(std::vector<std::uint64_t>& subscripts, const Sizes& sizes) {
  for (std::size_t d = 1; d < sizes.size(); ++d) {
    if (++subscripts[d] < sizes[d]) {
      return;
    }
    subscripts[d] = 0;
  }
}

/// Calls onRun(region, begin, end) for each maximal run of equal labels in
/// [begin, end) of a row whose label is selected.
template <typename Label, typename OnRun>
void forEachRun(const Label* row, std::uint64_t begin, std::uint64_t end,
                const RegionSelection<Label>& selection, const OnRun& onRun) {
  std::uint64_t i = begin;
  while (i < end) {
    const Label label = row[i];
    std::uint64_t j = i + 1;
    while (j < end && row[j] == label) {
      ++j;
    }
    const std::size_t region = selection.regionOf(label);
    if (region != RegionSelection<Label>::none) {
      onRun(region, i, j);
    }
    i = j;
  }
}

/// Calls onRun(region, rowStart, begin, end, subscripts) for every selected
/// run of a slab; labels may be null (every element in region 0).
template <typename Label, typename OnRun>
void forEachRunOfSlab(const Label* labels, const Sizes& sizes, const Slab& slab,
                      const RegionSelection<Label>& selection, const OnRun& onRun) {
  const std::uint64_t rowLength = sizes.empty() ? 1 : sizes[0];
  std::vector<std::uint64_t> subscripts = subscriptsOf(slab.begin, sizes);
  std::uint64_t position = slab.begin;
  while (position < slab.end) {
    const std::uint64_t rowStart = position - position % rowLength;
    const std::uint64_t begin = position - rowStart;
    const std::uint64_t end = std::min(rowLength, slab.end - rowStart);
    if (labels == nullptr) {
      onRun(std::size_t{0}, rowStart, begin, end, subscripts.data());
    } else {
      forEachRun(labels + rowStart, begin, end, selection,
                 [&](std::size_t region, std::uint64_t b, std::uint64_t e) {
                   onRun(region, rowStart, b, e, subscripts.data());
                 });
    }
    position = rowStart + end;
    nextRow(subscripts, sizes);
  }
}

template <typename T>
void mergeAccumulator(Accumulator<T>& into, const Accumulator<T>& from, unsigned measures) {
  if (from.count == 0) {
    return;
  }
  if (into.count == 0) {
    into = from;
    return;
  }
  into.sum.add(from.sum);
  if ((measures & measure::variance) != 0) {
    const double a = static_cast<double>(into.count);
    const double b = static_cast<double>(from.count);
    const double delta = from.mean - into.mean;
    into.mean += delta * (b / (a + b));
    into.squares += from.squares + delta * delta * (a * b / (a + b));
  }
  // from is a later slab: its ties lose.
  if (precedes(from.minimum, into.minimum)) {
    into.minimum = from.minimum;
    into.minimumPosition = from.minimumPosition;
  }
  if (exceeds(from.maximum, into.maximum)) {
    into.maximum = from.maximum;
    into.maximumPosition = from.maximumPosition;
  }
  into.count += from.count;
}

template <typename T>
void mergeTable(SlabTable<T>& into, const SlabTable<T>& from, unsigned measures) {
  for (std::size_t r = 0; r < into.regions.size(); ++r) {
    mergeAccumulator(into.regions[r], from.regions[r], measures);
  }
  for (std::size_t i = 0; i < into.boxes.size(); i += 2) {
    into.boxes[i] = std::min(into.boxes[i], from.boxes[i]);
    into.boxes[i + 1] = std::max(into.boxes[i + 1], from.boxes[i + 1]);
  }
  for (std::size_t i = 0; i < into.weighted.size(); ++i) {
    into.weighted[i].add(from.weighted[i]);
  }
}

template <typename T>
RegionStatistics<T> statisticsOf(const SlabTable<T>& table, std::size_t numDims,
                                 unsigned measures) {
  const std::size_t regions = table.regions.size();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  RegionStatistics<T> result;
  result.numDims = numDims;
  result.counts.resize(regions);
  for (std::size_t r = 0; r < regions; ++r) {
    const Accumulator<T>& a = table.regions[r];
    result.counts[r] = a.count;
    if ((measures & measure::sum) != 0) {
      result.sums.push_back(a.sum.value());
      result.means.push_back(a.count == 0 ? nan : a.sum.value() / static_cast<double>(a.count));
    }
    if ((measures & measure::variance) != 0) {
      result.variances.push_back(a.count == 0 ? nan : a.squares / static_cast<double>(a.count));
    }
    if ((measures & measure::minimum) != 0) {
      result.minimums.push_back(a.count == 0 ? T{} : a.minimum);
      result.minimumPositions.push_back(a.count == 0 ? 0 : a.minimumPosition);
    }
    if ((measures & measure::maximum) != 0) {
      result.maximums.push_back(a.count == 0 ? T{} : a.maximum);
      result.maximumPositions.push_back(a.count == 0 ? 0 : a.maximumPosition);
    }
    for (std::size_t d = 0; d < numDims && (measures & measure::boundingBox) != 0; ++d) {
      result.boxLower.push_back(a.count == 0 ? 0 : table.boxes[2 * (r * numDims + d)]);
      result.boxUpper.push_back(a.count == 0 ? 0 : table.boxes[2 * (r * numDims + d) + 1]);
    }
    for (std::size_t d = 0; d < numDims && (measures & measure::centerOfMass) != 0; ++d) {
      // A region of mass 0 has no center: 0 / 0 or x / 0, as scipy divides.
      result.centersOfMass.push_back(table.weighted[r * numDims + d].value() / a.sum.value());
    }
  }
  return result;
}

template <typename Label>
void checkSelectionArguments(const Sizes& labelSizes, const Sizes& valueSizes, bool hasValues,
                             unsigned threads) {
  if (hasValues && labelSizes != valueSizes) {
    throw std::invalid_argument("values: sizes " + sizesText(valueSizes) +
                                " differ from the labels' " + sizesText(labelSizes));
  }
  checkThreads(threads);
}

/// Runs addRunTo(table, region, run) over every selected run of the image,
/// a table per slab, and returns the tables in slab order.
template <typename Table, typename Label, typename T, typename MakeTable, typename AddRun>
std::vector<Table> measureSlabs(const Label* labels, const T* values, const Sizes& sizes,
                                const RegionSelection<Label>& selection, unsigned threads,
                                const MakeTable& makeTable, const AddRun& addRunTo) {
  const std::vector<Slab> slabs = splitIntoSlabs(sizes, threads);
  std::vector<Table> tables;
  tables.reserve(std::max<std::size_t>(slabs.size(), 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(slabs.size(), 1); ++i) {
    tables.push_back(makeTable());
  }
  runOnSlabs(slabs, [&](const Slab& slab) {
    // runOnSlabs passes the elements of slabs: their place is the slab's number.
    Table& table = tables[static_cast<std::size_t>(&slab - slabs.data())];
    forEachRunOfSlab(labels, sizes, slab, selection,
                     [&](std::size_t region, std::uint64_t rowStart, std::uint64_t begin,
                         std::uint64_t end, const std::uint64_t* subscripts) {
                       const Run<T> run{values == nullptr ? nullptr : values + rowStart, rowStart,
                                        begin, end, subscripts};
                       addRunTo(table, region, run);
                     });
  });
  return tables;
}

/// The run of label that starts at i in a row: its end, and with values
/// its sum, found by one loop, so that a run ends one loop, not two (the
/// end of a loop over a run of random length is a mispredicted branch).
/// The same sum, in the same order, as scanRun's.
template <typename Label, typename T>
std::uint64_t runEnd(const Label* row, const T* x, std::uint64_t i, std::uint64_t end,
                     RunSum<T>& sum) noexcept {
  const Label label = row[i];
  std::uint64_t j = i + 1;
  if (x == nullptr) {
    while (j < end && row[j] == label) {
      ++j;
    }
    sum = static_cast<RunSum<T>>(j - i);
    return j;
  }
  sum = static_cast<RunSum<T>>(x[i]);
  for (; j < end && row[j] == label; ++j) {
    sum += static_cast<RunSum<T>>(x[j]);
  }
  return j;
}

/// Counts, sums (values may be null: counts) and bounding boxes only, in
/// one tight loop per row.
template <typename Label, typename T>
void sumRunsOfSlab(const Label* labels, const T* values, const Sizes& sizes, const Slab& slab,
                   const RegionSelection<Label>& selection, unsigned measures,
                   SlabTable<T>& table) {
  const std::uint64_t rowLength = sizes.empty() ? 1 : sizes[0];
  const std::size_t numDims = sizes.size();
  // An image of no dimension has no box column to extend.
  const bool boxes = (measures & measure::boundingBox) != 0 && numDims != 0;
  // The tables' data read once: the compiler cannot know that the stores
  // into them leave the vectors themselves unchanged.
  Accumulator<T>* regions = table.regions.data();
  std::uint64_t* boxData = table.boxes.data();
  std::vector<std::uint64_t> subscripts = subscriptsOf(slab.begin, sizes);
  std::uint64_t position = slab.begin;
  while (position < slab.end) {
    const std::uint64_t rowStart = position - position % rowLength;
    const std::uint64_t end = std::min(rowLength, slab.end - rowStart);
    const Label* row = labels + rowStart;
    const T* x = values == nullptr ? nullptr : values + rowStart;
    std::uint64_t i = position - rowStart;
    while (i < end) {
      RunSum<T> sum = 0;
      const std::uint64_t j = runEnd(row, x, i, end, sum);
      const std::size_t region = selection.regionOf(row[i]);
      if (region != RegionSelection<Label>::none) {
        regions[region].sum.add(sum);
        regions[region].count += j - i;
        if (boxes) {
          // Inline: once per run, a call would cost as much as the update.
          std::uint64_t* box = boxData + 2 * region * numDims;
          box[0] = std::min(box[0], i);
          box[1] = std::max(box[1], j);
          for (std::size_t d = 1; d < numDims; ++d) {
            box[2 * d] = std::min(box[2 * d], subscripts[d]);
            box[2 * d + 1] = std::max(box[2 * d + 1], subscripts[d] + 1);
          }
        }
      }
      i = j;
    }
    position = rowStart + end;
    nextRow(subscripts, sizes);
  }
}

template <typename Label, typename T>
RegionStatistics<T> measureAll(const Label* labels, const T* values, const Sizes& sizes,
                               const RegionSelection<Label>& selection, unsigned measures,
                               unsigned threads) {
  const std::size_t numDims = sizes.size();
  const std::size_t regions = selection.regionCount();
  std::vector<SlabTable<T>> tables;
  if (labels != nullptr && (measures & ~(measure::sum | measure::boundingBox)) == 0) {
    const std::vector<Slab> slabs = splitIntoSlabs(sizes, threads);
    tables.assign(std::max<std::size_t>(slabs.size(), 1), SlabTable<T>(regions, numDims, measures));
    runOnSlabs(slabs, [&](const Slab& slab) {
      // runOnSlabs passes the elements of slabs: their place is the slab's number.
      sumRunsOfSlab(labels, values, sizes, slab, selection, measures,
                    tables[static_cast<std::size_t>(&slab - slabs.data())]);
    });
  } else {
    tables = measureSlabs<SlabTable<T>>(
        labels, values, sizes, selection, threads,
        [&] { return SlabTable<T>(regions, numDims, measures); },
        [&](SlabTable<T>& table, std::size_t region, const Run<T>& run) {
          addRun(table, region, numDims, measures, run);
        });
  }
  for (std::size_t i = 1; i < tables.size(); ++i) {
    mergeTable(tables[0], tables[i], measures);
  }
  return statisticsOf(tables[0], numDims, measures);
}

/// Each slab's count of elements per region, slab-major.
template <typename Label>
std::vector<std::vector<std::uint64_t>> slabCounts(const Label* labels, const Sizes& sizes,
                                                   const std::vector<Slab>& slabs,
                                                   const RegionSelection<Label>& selection) {
  std::vector<std::vector<std::uint64_t>> counts(
      slabs.size(), std::vector<std::uint64_t>(selection.regionCount(), 0));
  runOnSlabs(slabs, [&](const Slab& slab) {
    std::vector<std::uint64_t>& own = counts[static_cast<std::size_t>(&slab - slabs.data())];
    forEachRunOfSlab(labels, sizes, slab, selection,
                     [&](std::size_t region, std::uint64_t, std::uint64_t begin, std::uint64_t end,
                         const std::uint64_t*) { own[region] += end - begin; });
  });
  return counts;
}

/// Groups the selected elements by region, in linear order within each:
/// once they are counted, resize(total) makes room, then place(slot, index)
/// is called once per element with its slot in the grouped order; returns
/// the regions' offsets (regionCount + 1). Each slab
/// writes the slots its counts reserve, so the order is the same for every
/// thread count.
template <typename Label, typename Resize, typename Place>
std::vector<std::uint64_t> groupByRegion(const Label* labels, const Sizes& sizes,
                                         const RegionSelection<Label>& selection, unsigned threads,
                                         const Resize& resize, const Place& place) {
  const std::vector<Slab> slabs = splitIntoSlabs(sizes, threads);
  std::vector<std::vector<std::uint64_t>> next = slabCounts(labels, sizes, slabs, selection);
  const std::size_t regions = selection.regionCount();
  std::vector<std::uint64_t> offsets(regions + 1, 0);
  for (std::size_t r = 0; r < regions; ++r) {
    std::uint64_t slot = offsets[r];
    for (std::vector<std::uint64_t>& counts : next) {
      const std::uint64_t count = counts[r];
      counts[r] = slot;  // the slab's first slot in the region
      slot += count;
    }
    offsets[r + 1] = slot;
  }
  resize(static_cast<std::size_t>(offsets.back()));
  runOnSlabs(slabs, [&](const Slab& slab) {
    std::vector<std::uint64_t>& slots = next[static_cast<std::size_t>(&slab - slabs.data())];
    forEachRunOfSlab(labels, sizes, slab, selection,
                     [&](std::size_t region, std::uint64_t rowStart, std::uint64_t begin,
                         std::uint64_t end, const std::uint64_t*) {
                       for (std::uint64_t i = begin; i < end; ++i) {
                         place(slots[region]++, rowStart + i);
                       }
                     });
  });
  return offsets;
}

/// The bin of x among edges (ascending), numpy.histogram's: edges[k] <= x <
/// edges[k + 1], the last bin closed; bins (out of range) for NaN and
/// values outside.
inline std::size_t binOf(double x, const std::vector<double>& edges) {
  const std::size_t bins = edges.size() - 1;
  if (!(x >= edges.front() && x <= edges.back())) {
    return bins;
  }
  const auto above = std::upper_bound(edges.begin(), edges.end(), x);
  const auto bin = static_cast<std::size_t>(above - edges.begin()) - 1;
  return bin < bins ? bin : bins - 1;
}

inline void checkEdges(const std::vector<double>& edges) {
  if (edges.size() < 2) {
    throw std::invalid_argument("edges: a histogram needs at least two edges");
  }
  for (std::size_t i = 1; i < edges.size(); ++i) {
    if (!(edges[i - 1] <= edges[i])) {
      throw std::invalid_argument("edges: must not decrease");
    }
  }
}

/// The boxes of labels 1, 2, ... indexed by label - 1: per label and
/// dimension the first subscript and one past the last, side by side (a
/// run updates one cache line); a label not seen has the first subscript
/// of dimension 0 at its maximum. It grows as larger labels appear, so
/// that the largest label need not be known before the pass.
struct LabelBoxTable {
  std::size_t numDims;
  std::vector<std::uint64_t> boxes;

  std::uint64_t labelCount() const noexcept { return boxes.size() / (2 * numDims); }

  /// Room for labels 1 .. at least `labels`, doubling, but not beyond limit.
  void growTo(std::uint64_t labels, std::uint64_t limit) {
    const std::uint64_t doubled = std::max<std::uint64_t>(2 * labelCount(), 1024);
    const std::uint64_t count = std::max(labels, std::min(doubled, limit));
    if (count > boxes.max_size() / (2 * numDims)) {
      throw std::length_error("labels: a label too large for a table of boxes up to it");
    }
    const std::size_t from = boxes.size();
    boxes.resize(static_cast<std::size_t>(count * 2 * numDims), 0);
    for (std::size_t i = from; i < boxes.size(); i += 2) {
      boxes[i] = std::numeric_limits<std::uint64_t>::max();
    }
  }

  void merge(const LabelBoxTable& other) {
    if (other.boxes.size() > boxes.size()) {
      growTo(other.labelCount(), other.labelCount());
    }
    for (std::size_t i = 0; i < other.boxes.size(); i += 2) {
      boxes[i] = std::min(boxes[i], other.boxes[i]);
      boxes[i + 1] = std::max(boxes[i + 1], other.boxes[i + 1]);
    }
  }
};

/// Widens a box of Dims dimensions (0: numDims, known at run time only) by
/// the run [begin, end) of a row of subscripts: the row's own subscripts
/// are the same for every run of it.
template <std::size_t Dims>
void widenBox(std::uint64_t* box, std::uint64_t begin, std::uint64_t end,
              const std::uint64_t* subscripts, std::size_t numDims) noexcept {
  box[0] = std::min(box[0], begin);
  box[1] = std::max(box[1], end);
  const std::size_t dims = Dims == 0 ? numDims : Dims;
  for (std::size_t d = 1; d < dims; ++d) {
    box[2 * d] = std::min(box[2 * d], subscripts[d]);
    box[2 * d + 1] = std::max(box[2 * d + 1], subscripts[d] + 1);
  }
}

/// The boxes of the labels 1 .. limit of one slab, into its table.
template <std::size_t Dims, typename Label>
void boxRunsOfSlab(const Label* labels, const Sizes& sizes, const Slab& slab, std::uint64_t limit,
                   LabelBoxTable& table) {
  const std::uint64_t rowLength = sizes[0];
  const std::size_t numDims = sizes.size();
  std::vector<std::uint64_t> subscripts = subscriptsOf(slab.begin, sizes);
  // Locals: the stores into the boxes cannot change them.
  std::uint64_t* boxes = table.boxes.data();
  std::uint64_t known = table.labelCount();
  std::uint64_t position = slab.begin;
  while (position < slab.end) {
    const std::uint64_t rowStart = position - position % rowLength;
    const std::uint64_t end = std::min(rowLength, slab.end - rowStart);
    const Label* row = labels + rowStart;
    std::uint64_t i = position - rowStart;
    while (i < end) {
      const Label label = row[i];
      std::uint64_t j = i + 1;
      while (j < end && row[j] == label) {
        ++j;
      }
      // label - 1 in unsigned arithmetic: labels below 1 wrap beyond limit.
      const std::uint64_t offset = static_cast<std::uint64_t>(label) - 1;
      if (label > Label(0) && offset < limit) {
        if (offset >= known) {
          table.growTo(offset + 1, limit);
          boxes = table.boxes.data();
          known = table.labelCount();
        }
        widenBox<Dims>(boxes + 2 * numDims * offset, i, j, subscripts.data(), numDims);
      }
      i = j;
    }
    position = rowStart + end;
    nextRow(subscripts, sizes);
  }
}

/// The boxes of labels 1 .. limit of a non-empty image of at least one
/// dimension, merged from one table per slab in slab order.
template <typename Label>
LabelBoxTable labelBoxTable(const Label* labels, const Sizes& sizes, std::uint64_t limit,
                            unsigned threads) {
  const std::vector<Slab> slabs = splitIntoSlabs(sizes, threads);
  std::vector<LabelBoxTable> tables(slabs.size(), LabelBoxTable{sizes.size(), {}});
  runOnSlabs(slabs, [&](const Slab& slab) {
    // runOnSlabs passes the elements of slabs: their place is the slab's number.
    LabelBoxTable& table = tables[static_cast<std::size_t>(&slab - slabs.data())];
    switch (sizes.size()) {  // the common ranks unrolled: the update is all a run costs
      case 1:
        boxRunsOfSlab<1>(labels, sizes, slab, limit, table);
        break;
      case 2:
        boxRunsOfSlab<2>(labels, sizes, slab, limit, table);
        break;
      case 3:
        boxRunsOfSlab<3>(labels, sizes, slab, limit, table);
        break;
      default:
        boxRunsOfSlab<0>(labels, sizes, slab, limit, table);
    }
  });
  for (std::size_t i = 1; i < tables.size(); ++i) {
    tables[0].merge(tables[i]);
  }
  return std::move(tables[0]);
}
}  // namespace measurements
}  // namespace detail

/// The statistics (measure::... ored) of the selected regions of labels,
/// weighted by values. Throws as the file comment says.
template <typename Label, typename T>
RegionStatistics<std::remove_const_t<T>> measureRegions(
    ImageView<Label> labels, ImageView<T> values,
    const RegionSelection<std::remove_const_t<Label>>& selection, unsigned measures,
    unsigned threads = 1) {
  detail::measurements::checkSelectionArguments<Label>(labels.sizes(), values.sizes(), true,
                                                       threads);
  const std::remove_const_t<T>* data = values.data();
  return detail::measurements::measureAll(labels.data(), data, labels.sizes(), selection, measures,
                                          threads);
}

/// The same without values: every value is 1 (sums are counts, the center
/// of mass is the centroid of the elements, extrema are 1).
template <typename Label>
RegionStatistics<std::uint8_t> measureRegions(
    ImageView<Label> labels, const RegionSelection<std::remove_const_t<Label>>& selection,
    unsigned measures, unsigned threads = 1) {
  detail::measurements::checkSelectionArguments<Label>(labels.sizes(), labels.sizes(), false,
                                                       threads);
  return detail::measurements::measureAll(labels.data(), static_cast<const std::uint8_t*>(nullptr),
                                          labels.sizes(), selection, measures, threads);
}

/// The statistics of the whole image as one region (region 0).
template <typename T>
RegionStatistics<std::remove_const_t<T>> measureImage(ImageView<T> values, unsigned measures,
                                                      unsigned threads = 1) {
  detail::checkThreads(threads);
  const std::remove_const_t<T>* data = values.data();
  return detail::measurements::measureAll(
      static_cast<const std::uint8_t*>(nullptr), data, values.sizes(),
      RegionSelection<std::uint8_t>::everyElement(), measures, threads);
}

/// The bounding boxes of the labels 1 .. maxLabel of an image (labels
/// below 1 and above maxLabel take no part; maxLabel 0: every positive
/// label), in a table of their own, without the counts and sums of
/// measureRegions: what a list of bounding boxes by label needs, in one
/// pass that finds the largest label as it goes.
struct LabelBoxes {
  std::size_t numDims = 0;
  /// The labels described are 1 .. present.size(): up to the largest label
  /// found (at most maxLabel); present[l - 1] says whether label l occurs.
  std::vector<std::uint8_t> present;
  std::vector<std::uint64_t> lower;  ///< label l's first subscript along d at (l - 1) * numDims + d
  std::vector<std::uint64_t> upper;  ///< one past its last
};

/// The boxes of labels 1 .. maxLabel (0: no limit) of labels; the same for
/// every thread count. An image of no dimension is its one element.
template <typename Label>
LabelBoxes labelBoxes(ImageView<Label> labels, std::uint64_t maxLabel, unsigned threads = 1) {
  detail::checkThreads(threads);
  const Sizes& sizes = labels.sizes();
  LabelBoxes result;
  result.numDims = sizes.size();
  if (labels.elementCount() == 0) {
    return result;
  }
  const std::uint64_t limit = maxLabel == 0 ? std::numeric_limits<std::uint64_t>::max() : maxLabel;
  // An image of no dimension is measured as one of a single element.
  const Sizes passSizes = sizes.empty() ? Sizes{1} : sizes;
  const detail::measurements::LabelBoxTable table =
      detail::measurements::labelBoxTable(labels.data(), passSizes, limit, threads);
  const std::uint64_t count = table.labelCount();
  // The table may have grown beyond the largest label: its last boxes are unset.
  std::uint64_t largest = count;
  while (largest > 0 && table.boxes[2 * passSizes.size() * (largest - 1)] ==
                            std::numeric_limits<std::uint64_t>::max()) {
    --largest;
  }
  result.present.resize(static_cast<std::size_t>(largest));
  result.lower.reserve(static_cast<std::size_t>(largest * result.numDims));
  result.upper.reserve(static_cast<std::size_t>(largest * result.numDims));
  for (std::uint64_t l = 0; l < largest; ++l) {
    const std::uint64_t* box = &table.boxes[2 * passSizes.size() * l];
    const bool found = box[0] != std::numeric_limits<std::uint64_t>::max();
    result.present[l] = found ? 1 : 0;
    for (std::size_t d = 0; d < result.numDims; ++d) {
      result.lower.push_back(found ? box[2 * d] : 0);
      result.upper.push_back(found ? box[2 * d + 1] : 0);
    }
  }
  return result;
}

/// The selected elements grouped by region (labels may be a view of 0
/// elements' data only when it has no element).
template <typename Label>
RegionElements regionElements(ImageView<Label> labels,
                              const RegionSelection<std::remove_const_t<Label>>& selection,
                              unsigned threads = 1) {
  detail::checkThreads(threads);
  RegionElements result;
  std::vector<std::uint64_t>& elements = result.elements;
  result.offsets = detail::measurements::groupByRegion(
      labels.data(), labels.sizes(), selection, threads,
      [&elements](std::size_t total) { detail::analysis::resizeLarge(elements, total); },
      [&elements](std::uint64_t slot, std::uint64_t index) { elements[slot] = index; });
  return result;
}

namespace detail {
namespace measurements {

template <typename Label, typename Value>
RegionMedians<Value> mediansOf(const Label* labels, const Value* data, const Sizes& sizes,
                               const RegionSelection<Label>& selection, unsigned threads) {
  std::vector<Value> grouped;
  const std::vector<std::uint64_t> offsets = groupByRegion(
      labels, sizes, selection, threads,
      [&grouped](std::size_t total) { analysis::resizeLarge(grouped, total); },
      [&](std::uint64_t slot, std::uint64_t index) { grouped[slot] = data[index]; });
  const std::size_t regions = selection.regionCount();
  RegionMedians<Value> result;
  result.lower.assign(regions, Value{});
  result.upper.assign(regions, Value{});
  result.counts.resize(regions);
  const auto before = [](Value a, Value b) { return sortsBefore(a, b); };
  runOnSlabs(splitIntoSlabs({regions}, threads), [&](const Slab& slab) {
    for (std::uint64_t r = slab.begin; r < slab.end; ++r) {
      Value* first = grouped.data() + offsets[r];
      Value* last = grouped.data() + offsets[r + 1];
      const auto count = static_cast<std::size_t>(last - first);
      result.counts[r] = count;
      if (count == 0) {
        continue;
      }
      Value* upper = first + count / 2;
      std::nth_element(first, upper, last, before);
      result.upper[r] = *upper;
      result.lower[r] = count % 2 == 1 ? *upper : *std::max_element(first, upper, before);
    }
  });
  return result;
}

template <typename Label, typename Value>
std::vector<std::uint64_t> histogramsOf(const Label* labels, const Value* data, const Sizes& sizes,
                                        const RegionSelection<Label>& selection,
                                        const std::vector<double>& edges, unsigned threads) {
  checkEdges(edges);
  const std::size_t bins = edges.size() - 1;
  const std::size_t regions = selection.regionCount();
  using Table = std::vector<std::uint64_t>;
  std::vector<Table> tables = measureSlabs<Table>(
      labels, data, sizes, selection, threads,
      [&] { return Table(regions * (bins + 1), 0); },  // a last column for the rest
      [&](Table& table, std::size_t region, const Run<Value>& run) {
        std::uint64_t* counts = &table[region * (bins + 1)];
        for (std::uint64_t i = run.begin; i < run.end; ++i) {
          ++counts[binOf(static_cast<double>(run.x[i]), edges)];
        }
      });
  std::vector<std::uint64_t> result(regions * bins, 0);
  for (const Table& table : tables) {  // integer counts: any order is exact
    for (std::size_t r = 0; r < regions; ++r) {
      for (std::size_t k = 0; k < bins; ++k) {
        result[r * bins + k] += table[r * (bins + 1) + k];
      }
    }
  }
  return result;
}

}  // namespace measurements
}  // namespace detail

/// The medians of the selected regions: their values are grouped (a copy of
/// the selected values) and each region's middle ones selected.
template <typename Label, typename T>
RegionMedians<std::remove_const_t<T>> regionMedians(
    ImageView<Label> labels, ImageView<T> values,
    const RegionSelection<std::remove_const_t<Label>>& selection, unsigned threads = 1) {
  detail::measurements::checkSelectionArguments<Label>(labels.sizes(), values.sizes(), true,
                                                       threads);
  const std::remove_const_t<T>* data = values.data();
  return detail::measurements::mediansOf(labels.data(), data, labels.sizes(), selection, threads);
}

/// The median of the whole image, as region 0.
template <typename T>
RegionMedians<std::remove_const_t<T>> imageMedian(ImageView<T> values, unsigned threads = 1) {
  detail::checkThreads(threads);
  const std::remove_const_t<T>* data = values.data();
  return detail::measurements::mediansOf(static_cast<const std::uint8_t*>(nullptr), data,
                                         values.sizes(),
                                         RegionSelection<std::uint8_t>::everyElement(), threads);
}

/// Each selected region's histogram over the bins between consecutive
/// edges (ascending; numpy.histogram's bins: each half-open but the last,
/// which holds its upper edge): counts[r * bins + k].
template <typename Label, typename T>
std::vector<std::uint64_t> regionHistograms(
    ImageView<Label> labels, ImageView<T> values,
    const RegionSelection<std::remove_const_t<Label>>& selection, const std::vector<double>& edges,
    unsigned threads = 1) {
  detail::measurements::checkSelectionArguments<Label>(labels.sizes(), values.sizes(), true,
                                                       threads);
  const std::remove_const_t<T>* data = values.data();
  return detail::measurements::histogramsOf(labels.data(), data, labels.sizes(), selection, edges,
                                            threads);
}

/// The histogram of the whole image, as region 0.
template <typename T>
std::vector<std::uint64_t> imageHistogram(ImageView<T> values, const std::vector<double>& edges,
                                          unsigned threads = 1) {
  detail::checkThreads(threads);
  const std::remove_const_t<T>* data = values.data();
  return detail::measurements::histogramsOf(
      static_cast<const std::uint8_t*>(nullptr), data, values.sizes(),
      RegionSelection<std::uint8_t>::everyElement(), edges, threads);
}

}  // namespace zorvane
