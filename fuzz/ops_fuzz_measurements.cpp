// The fuzz target's region measurements and watershed.
//
// Measurements: labels (b / 37) % 5 - 1 (so -1 .. 3) and values
// morphologyPixelFromByte() of the pixel bytes; the selection by rankForm
// % 3: the list {-1, 1, 2, 7} (7 absent), the positive labels, every
// element. Statistics, medians, histograms (edges at three pixel levels;
// one edge with extraWeight, an error of "edges") and element lists equal
// per-region loops; values of other sizes (the longer and extra-dimension
// output forms) are an error of "values". Results other than floating sums
// are the same at one thread as at the case's.
//
// Watershed: uint8 images (even pixel type) or uint16 (b * 257), markers
// (b % 7 == 0 ? b % 5 - 2 : 0); every labelled location is reached from a
// marker of its label along mask steps through locations of that label,
// every location a marker reaches along mask steps is labelled, markers
// keep their labels, and a second call gives the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_measurements.hpp"
#include "ops_instances_watershed_ift.hpp"
#include "sizes.hpp"
#include "zorvane/measurements.hpp"
#include "zorvane/watershed_ift.hpp"

namespace ops_fuzz {
namespace {

using Label = std::int32_t;
using Selection = zorvane::RegionSelection<Label>;

// This function, regionOf() and regionCountOf() describe the same three selections and must change
// together: the first is what the library is given, the other two are what the loops below expect
// of it.
Selection selectionOf(const Input& input) {
  switch (input.rankForm % 3) {
    case 0:
      // The list is out of order and holds 2 twice on purpose of the check: regions are expected
      // for the distinct labels in ascending order, -1, 1, 2, 7, numbered 0 to 3.
      return Selection::of({7, 2, -1, 1, 2});
    case 1:
      return Selection::positive();
    default:
      return Selection::everyElement();
  }
}

// The region of a label under the case's selection, -1 for none.
std::int64_t regionOf(const Input& input, Label label) {
  switch (input.rankForm % 3) {
    case 0:
      // Labels 0 and 3 occur in the image but are not selected and belong to no region. Label 7
      // never occurs, so no label maps to region 3, which stays empty and covers the results of a
      // region without elements.
      return label == -1 ? 0 : label == 1 ? 1 : label == 2 ? 2 : -1;
    case 1:
      return label > 0 ? 0 : -1;
    default:
      return 0;
  }
}

std::size_t regionCountOf(const Input& input) { return input.rankForm % 3 == 0 ? 4 : 1; }

// The first dimension varies fastest: with sizes {4, 3}, index 6 gives 6 % 4 = 2 and then 6 / 4 =
// 1, the subscripts {2, 1}.
std::vector<std::uint64_t> subscriptsOf(std::uint64_t index, const Sizes& sizes) {
  std::vector<std::uint64_t> at(sizes.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    at[d] = index % sizes[d];
    index /= sizes[d];
  }
  return at;
}

// Puts NaN after every number and treats two NaNs as equal. A plain < would not be a strict weak
// ordering with NaN among the values, which std::sort requires.
template <typename T>
bool sortsBefore(T a, T b) {
  if (isNaN(a)) return false;
  return isNaN(b) || a < b;
}

// Floating sums within the bound of measurements.hpp (generously), or both
// not finite alike.
bool closeSum(double got, long double exact, long double magnitude, std::uint64_t n) {
  if (!std::isfinite(static_cast<double>(exact)) || !std::isfinite(static_cast<double>(magnitude)))
    return true;  // overflowed in double: the order of the sums decides
  // The bound grows with the sum of the absolute values, not with the sum itself, because terms
  // that cancel leave their rounding errors behind. For 4 elements of magnitude 8 in total it is 4
  // * 16 * 2^-53 * 8 = 2^-44; for no elements it is 0, so an empty sum must be exactly 0.
  const long double bound = 4 * (static_cast<long double>(n) + 12) * 0x1p-53L * magnitude;
  return std::fabs(static_cast<long double>(got) - exact) <= bound;
}

// Recomputes every region by a separate pass over the whole image and compares it with entry r of
// the table. The box fields hold dims consecutive entries per region, so dimension d of region r
// is at r * dims + d.
template <typename T>
void checkStatistics(const Input& input, const std::vector<Label>& labels,
                     const std::vector<T>& values, const zorvane::RegionStatistics<T>& table) {
  const Sizes& sizes = input.imageSizes;
  const std::size_t dims = sizes.size();
  const char* name = "measureRegions";
  for (std::size_t r = 0; r < regionCountOf(input); ++r) {
    std::uint64_t count = 0;
    long double sum = 0;
    long double magnitude = 0;
    bool haveExtremes = false;
    T minimum{}, maximum{};
    std::uint64_t minimumAt = 0, maximumAt = 0;
    std::vector<std::uint64_t> lower(dims, 0), upper(dims, 0);
    for (std::uint64_t i = 0; i < values.size(); ++i) {
      if (regionOf(input, labels[i]) != static_cast<std::int64_t>(r)) continue;
      const T v = values[i];
      const std::vector<std::uint64_t> at = subscriptsOf(i, sizes);
      for (std::size_t d = 0; d < dims; ++d) {
        // The region's first element sets the box and later ones widen it. The upper end is
        // exclusive: subscripts 2 and 5 give lower 2 and upper 6. A region without elements keeps
        // 0 for both.
        lower[d] = count == 0 ? at[d] : std::min(lower[d], at[d]);
        upper[d] = count == 0 ? at[d] + 1 : std::max(upper[d], at[d] + 1);
      }
      ++count;
      sum += static_cast<long double>(v);
      magnitude += std::fabs(static_cast<long double>(v));
      // NaN wins and the first one is kept; otherwise the first extremum.
      if (!haveExtremes || (!isNaN(minimum) && (isNaN(v) || v < minimum))) {
        minimum = v;
        minimumAt = i;
      }
      if (!haveExtremes || (!isNaN(maximum) && (isNaN(v) || maximum < v))) {
        maximum = v;
        maximumAt = i;
      }
      haveExtremes = true;
    }
    const std::string at = " of region " + std::to_string(r);
    if (table.counts[r] != count) fail(input, name, "count" + at);
    // A region without elements is expected to report T{} at position 0, the starting values of
    // the loop above.
    if (!sameValues(std::vector<T>{table.minimums[r]}, std::vector<T>{minimum}) ||
        table.minimumPositions[r] != minimumAt)
      fail(input, name, "minimum" + at);
    if (!sameValues(std::vector<T>{table.maximums[r]}, std::vector<T>{maximum}) ||
        table.maximumPositions[r] != maximumAt)
      fail(input, name, "maximum" + at);
    for (std::size_t d = 0; d < dims; ++d) {
      if (table.boxLower[r * dims + d] != lower[d] || table.boxUpper[r * dims + d] != upper[d])
        fail(input, name, "bounding box" + at);
    }
    // Since a NaN replaces any number as the minimum and is never replaced itself, the minimum is
    // NaN exactly when the region holds one.
    const bool anyNaN = isNaN(minimum) && count != 0;
    if (anyNaN) {
      if (!std::isnan(table.sums[r])) fail(input, name, "sum of NaN" + at);
    } else if (std::is_integral_v<T> && sizeof(T) <= 4) {
      // Values of at most 4 bytes do not exceed 2^32 in magnitude, so a double adds them without
      // rounding as long as the sums stay within 2^53, which holds for up to 2^21 elements. The
      // sum must then match exactly.
      if (static_cast<long double>(table.sums[r]) != sum) fail(input, name, "exact sum" + at);
    } else if (!closeSum(table.sums[r], sum, magnitude, count)) {
      fail(input, name, "sum" + at);
    }
    // There is no element to divide by, so mean and variance must be NaN and not 0, unlike the
    // sum.
    if (count == 0 && !(std::isnan(table.means[r]) && std::isnan(table.variances[r])))
      fail(input, name, "mean of an empty region" + at);
  }
}

// The fields that do not depend on the order of floating sums.
template <typename T>
bool sameExactFields(const zorvane::RegionStatistics<T>& a, const zorvane::RegionStatistics<T>& b,
                     bool exactSums) {
  // Means and variances are left out, and sums take part only when the caller knows them to be
  // exact: another thread count may add floating terms in another order and round differently.
  return a.counts == b.counts && sameValues(a.minimums, b.minimums) &&
         a.minimumPositions == b.minimumPositions && sameValues(a.maximums, b.maximums) &&
         a.maximumPositions == b.maximumPositions && a.boxLower == b.boxLower &&
         a.boxUpper == b.boxUpper && (!exactSums || sameValues(a.sums, b.sums));
}

template <typename T>
void checkMediansAndHistograms(const Input& input, const std::vector<Label>& labels,
                               const std::vector<T>& values,
                               const zorvane::RegionMedians<T>& medians,
                               const std::vector<std::uint64_t>& histograms,
                               const std::vector<double>& edges) {
  // Needs at least one edge, or the subtraction wraps around. The caller returns before this point
  // when only a single edge is given.
  const std::size_t bins = edges.size() - 1;
  for (std::size_t r = 0; r < regionCountOf(input); ++r) {
    std::vector<T> own;
    std::vector<std::uint64_t> counts(bins, 0);
    for (std::uint64_t i = 0; i < values.size(); ++i) {
      if (regionOf(input, labels[i]) != static_cast<std::int64_t>(r)) continue;
      own.push_back(values[i]);
      const double x = static_cast<double>(values[i]);
      for (std::size_t k = 0; k < bins; ++k) {
        // Bins include their lower edge and exclude the upper one, except the last, which includes
        // both. With edges 0, 10, 20, the value 10 falls in bin 1 and so does 20. Values outside
        // the edges, and NaN, for which each comparison is false, are counted nowhere.
        if (edges[k] <= x && (x < edges[k + 1] || (k + 1 == bins && x == edges[k + 1]))) {
          ++counts[k];
          break;
        }
      }
    }
    std::sort(own.begin(), own.end(), sortsBefore<T>);
    const std::string at = " of region " + std::to_string(r);
    // The two middle elements of the sorted values: for 4 elements those at 1 and 2, for 5 both at
    // 2. The test for an empty region comes first because size() - 1 would wrap around there.
    const T lower = own.empty() ? T{} : own[(own.size() - 1) / 2];
    const T upper = own.empty() ? T{} : own[own.size() / 2];
    if (medians.counts[r] != own.size() ||
        !sameValues(std::vector<T>{medians.lower[r], medians.upper[r]},
                    std::vector<T>{lower, upper}))
      fail(input, "regionMedians", "medians" + at);
    // The histograms lie one after another in a single array, region r starting at r * bins.
    if (!std::equal(counts.begin(), counts.end(), histograms.begin() + r * bins))
      fail(input, "regionHistograms", "histogram" + at);
  }
}

// Region r owns the elements from offsets[r] up to offsets[r + 1], in ascending order, and an
// empty region repeats the offset. Under the list selection, labels {1, -1, 1} give offsets {0, 1,
// 3, 3, 3} and elements {1, 0, 2}.
void checkElements(const Input& input, const std::vector<Label>& labels,
                   const zorvane::RegionElements& grouped) {
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint64_t> elements;
  for (std::size_t r = 0; r < regionCountOf(input); ++r) {
    for (std::uint64_t i = 0; i < labels.size(); ++i)
      if (regionOf(input, labels[i]) == static_cast<std::int64_t>(r)) elements.push_back(i);
    offsets.push_back(elements.size());
  }
  if (grouped.offsets != offsets || grouped.elements != elements)
    fail(input, "regionElements", "elements differ");
}

// Each measuring call refuses the case's faults naming one of them, or
// matches its per-region loops.
template <typename T>
void checkMeasurementsAt(const Input& input) {
  const std::uint64_t count = input.pixelBytes.size();
  std::vector<Label> labels(count);
  std::vector<T> values(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // The byte is mapped to a signed label: 130 / 37 = 3 gives 2, while 185 / 37 = 5 wraps to 0
    // and gives -1.
    labels[i] = static_cast<Label>((input.pixelBytes[i] / 37) % 5) - 1;
    values[i] = morphologyPixelFromByte<T>(input.pixelBytes[i]);
  }
  const Sizes valueSizes = outputSizesOf(input);
  // The buffer has as many elements as the sizes passed with it, even when those are wrong for the
  // labels, so the view describes memory that exists. The elements past the image are T{}.
  std::vector<T> paddedValues(support::elementCount(valueSizes), T{});
  std::copy(values.begin(), values.end(), paddedValues.begin());
  const ImageView<const Label> labelView(labels.data(), input.imageSizes);
  const ImageView<const T> valueView(paddedValues.data(), valueSizes);
  const Selection selection = selectionOf(input);
  std::vector<double> edges{static_cast<double>(pixelFromByte<T>(40)),
                            static_cast<double>(pixelFromByte<T>(129)),
                            static_cast<double>(pixelFromByte<T>(250))};
  // A single edge bounds no bin, which regionHistograms() must refuse.
  if (input.extraWeight) edges.resize(1);

  std::vector<std::string> faults;
  if (valueSizes != input.imageSizes) faults.emplace_back("values");
  if (input.threads == 0) faults.emplace_back("threads");
  // Returns true if the call threw, in which case its result was not assigned and must not be
  // compared. A refusal without an expected fault, or an accepted fault, is a failure.
  const auto refuses = [&](const char* name, std::vector<std::string> expected, auto call) {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      if (expected.empty())
        fail(input, name, std::string("refused valid arguments: ") + error.what());
      if (!namesOneOf(error.what(), expected))
        fail(input, name, std::string("the message names none of the faults: ") + error.what());
      return true;
    }
    if (!expected.empty()) fail(input, name, "accepted a fault of " + expected.front());
    return false;
  };
  const unsigned everything = zorvane::measure::everything;
  zorvane::RegionStatistics<T> table;
  // Past this point the values have the sizes of the labels and the thread count is not 0. That is
  // why the later calls expect no fault of these two kinds.
  if (refuses("measureRegions", faults, [&] {
        table = zorvane::measureRegions(labelView, valueView, selection, everything, input.threads);
      }))
    return;
  checkStatistics(input, labels, values, table);
  const auto single = zorvane::measureRegions(labelView, valueView, selection, everything, 1);
  if (!sameExactFields(table, single, std::is_integral_v<T> && sizeof(T) <= 4))
    fail(input, "measureRegions", "differs between thread counts");

  zorvane::RegionMedians<T> medians;
  // The return value can be dropped because no fault is expected here, so a refusal is itself
  // reported as a failure.
  refuses("regionMedians", {}, [&] {
    medians = zorvane::regionMedians(labelView, valueView, selection, input.threads);
  });
  std::vector<std::uint64_t> histograms;
  std::vector<std::string> edgeFaults;
  if (input.extraWeight) edgeFaults.emplace_back("edges");
  // With a single edge the function ends here, before the comparison that needs at least one bin.
  if (refuses("regionHistograms", edgeFaults, [&] {
        histograms =
            zorvane::regionHistograms(labelView, valueView, selection, edges, input.threads);
      }))
    return;
  checkMediansAndHistograms(input, labels, values, medians, histograms, edges);
  checkElements(input, labels, zorvane::regionElements(labelView, selection, input.threads));
}

// Where markers reach along mask steps (x to x + offset, inside the image,
// the offset 0 aside) through locations the keep predicate accepts.
template <typename Keep>
std::vector<std::uint8_t> reachedFrom(const Input& input, const std::vector<std::uint8_t>& start,
                                      Keep keep) {
  const model::Placement p = placement(input, false);
  // The starting locations count as reached themselves, without being put to the predicate.
  std::vector<std::uint8_t> reached = start;
  std::vector<std::uint64_t> pending;
  for (std::uint64_t x = 0; x < start.size(); ++x)
    if (start[x] != 0) pending.push_back(x);
  // The order in which pending locations are taken does not matter for the checks, as only the
  // final set is used. A location is marked when it is pushed, so it is pushed at most once and
  // the loop ends.
  while (!pending.empty()) {
    const std::uint64_t v = pending.back();
    pending.pop_back();
    for (const std::int64_t q : readsUnder(p, v, zorvane::BorderMode::ignore)) {
      // A negative q is a neighbor outside the image and has to be dropped before it is used as an
      // index. A location the predicate rejects stays unmarked, so a step from another neighbor
      // may still reach it.
      if (q < 0 || reached[static_cast<std::size_t>(q)] != 0 || !keep(v, q)) continue;
      reached[static_cast<std::size_t>(q)] = 1;
      pending.push_back(static_cast<std::uint64_t>(q));
    }
  }
  return reached;
}

template <typename T>
void checkWatershedAt(const Input& input) {
  const char* name = "watershedIft";
  const std::uint64_t count = input.pixelBytes.size();
  std::vector<T> image(count);
  std::vector<std::int32_t> markers(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t b = input.pixelBytes[i];
    // The factor 257 stretches 0 .. 255 over the whole range of uint16, as 255 * 257 = 65535.
    image[i] = static_cast<T>(sizeof(T) == 1 ? b : b * 257);
    // Markers may be negative: byte 0 gives -2, 21 gives -1, 28 gives 1 and 14 gives 2. Byte 7
    // gives 0, which is no marker.
    markers[i] = b % 7 == 0 ? b % 5 - 2 : 0;
  }
  const Sizes outputSizes = outputSizesOf(input);
  // The fill value 99 lies outside the markers' range of -2 to 2, so that any write made before a
  // refusal shows up.
  std::vector<std::int32_t> labels(support::elementCount(outputSizes), 99);
  std::vector<std::string> faults;
  if (outputSizes != input.imageSizes) faults.emplace_back("output");
  if (maskIsFaulty(input)) faults.emplace_back("mask");
  const auto run = [&] {
    zorvane::watershedIft(ImageView<const T>(image.data(), input.imageSizes),
                          ImageView<const std::int32_t>(markers.data(), input.imageSizes),
                          ImageView<std::int32_t>(labels.data(), outputSizes), maskOf(input));
  };
  try {
    run();
  } catch (const std::invalid_argument& error) {
    if (faults.empty()) fail(input, name, std::string("refused valid arguments: ") + error.what());
    if (!namesOneOf(error.what(), faults))
      fail(input, name, std::string("the message names none of the faults: ") + error.what());
    if (std::any_of(labels.begin(), labels.end(), [](std::int32_t l) { return l != 99; }))
      fail(input, name, "wrote before refusing its arguments");
    return;
  }
  if (!faults.empty()) fail(input, name, "accepted a fault of " + faults.front());
  std::vector<std::uint8_t> seeds(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // A marker must keep its label before the walks below mean anything: the first one starts from
    // the markers and compares labels step by step.
    seeds[i] = markers[i] != 0;
    if (markers[i] != 0 && labels[i] != markers[i]) fail(input, name, "a marker lost its label");
  }
  // Walks from all markers at once, but only between locations of equal label. As each marker has
  // its own label, whatever is reached carries the label of the marker it was reached from.
  const std::vector<std::uint8_t> ownLabel =
      reachedFrom(input, seeds, [&](std::uint64_t v, std::int64_t q) {
        return labels[static_cast<std::size_t>(q)] == labels[v];
      });
  // The same walk without a condition gives all that the markers can reach, which must be exactly
  // the labelled locations.
  const std::vector<std::uint8_t> reached =
      reachedFrom(input, seeds, [](std::uint64_t, std::int64_t) { return true; });
  for (std::uint64_t i = 0; i < count; ++i) {
    if (labels[i] != 0 && ownLabel[i] == 0)
      fail(input, name, "a label not reached from a marker of its own");
    if ((labels[i] != 0) != (reached[i] != 0))
      fail(input, name, "labelled where no marker reaches, or unlabelled where one does");
  }
  const std::vector<std::int32_t> first = labels;
  // This call writes over the labels of the first one instead of the fill value, so the result
  // must not depend on what the output held before.
  run();
  if (labels != first) fail(input, name, "a second call differs");
}

}  // namespace

void checkMeasurements(const Input& input) {
  visitPixelType(input,
                 [&](auto type) { checkMeasurementsAt<typename decltype(type)::type>(input); });
}

void checkWatershed(const Input& input) {
  // Only two pixel types are used here, so the parity of the type byte picks one directly instead
  // of visitPixelType().
  if (input.pixelType % 2 == 0)
    checkWatershedAt<std::uint8_t>(input);
  else
    checkWatershedAt<std::uint16_t>(input);
}

}  // namespace ops_fuzz
