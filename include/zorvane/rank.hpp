/// \file
/// Rank filters over any neighborhood: the median, a percentile or the
/// value of a given rank among a location's neighbors, under every border
/// rule.
///
/// Definition. At location x the neighbors are in[x + o] over the members o
/// of the mask (not reflected, as scipy.ndimage's footprint), read as the
/// border rule says (borders.hpp): BorderMode::constant counts every
/// neighbor outside the image as the border value, the other extending
/// modes read the extended image; so each location has as many values as
/// the mask has members, N. The result is the value of rank r (0 the
/// smallest) among them sorted ascending:
///   rankFilter        r = rank (0 .. N - 1)
///   medianFilter      r = N / 2 (rounded down; the upper median of an even N)
///   percentileFilter  r = int(N * percent / 100) in double arithmetic,
///                     N - 1 for 100
/// which for the extending modes is scipy.ndimage.rank_filter,
/// median_filter and percentile_filter with footprint= and their origin 0
/// when the mask is built with CenterMiddleHigh (box(sizes,
/// CenterMiddleHigh) or fromBytes(bytes, sizes, CenterMiddleHigh)).
///
/// BorderMode::ignore, the default, takes only the n neighbors inside the
/// image, so n varies at the border: the median is then rank n / 2 of those
/// values, percentile p rank int(n * p / 100) (n - 1 for 100), and the
/// explicit rank r is scaled to the same share, rank floor(r * n / N), so
/// that rank 0 stays the smallest and rank N - 1 the largest in-bounds
/// value. In the interior (n = N) these are the ranks above. A location
/// without a neighbor inside the image gets 0.
///
/// Order. Values compare with <, equal values being the same value (a zero
/// may come out with either sign); NaN orders above +inf, as numpy.sort
/// places it, so that a result is NaN exactly when more than N - 1 - r
/// neighbors are NaN. (scipy.ndimage's selection compares NaN with < as
/// well, and its result then depends on where the NaN happen to lie in its
/// buffer.) The border value converts to the pixel type as the morphology
/// converts it (detail/border_value.hpp), scipy.ndimage's cast of cval:
/// truncated towards zero for integer types and wrapped beyond their range
/// (uint8 300 is 44, -1 is 255); for 64-bit types the double's own value
/// where they hold it, beyond 2^53 too.
///
/// Arguments. Every arithmetic pixel type; the output has the input's type.
/// The mask may have fewer dimensions than the image (it then acts along
/// the first ones). Before anything is written, the filters throw
/// std::invalid_argument whose message starts with the argument: "output:
/// ..." when its sizes differ from the input's or it overlaps the input,
/// "mask: ..." when it has no member or more dimensions than the image,
/// "rank: ..." unless below the mask's member count, "percent: ..." unless
/// in 0 .. 100, "threads: ..." for 0. threads > 1 splits the image into
/// slabs along its last dimension of size above 1; the results are the same
/// for every thread count.
///
/// How: row by row, the values of a location's neighbors are kept in a
/// window that slides along dimension 0, adding the values of the members
/// that enter and removing those that leave (each row of the mask adds its
/// members o with o + 1 outside the mask and removes those with o - 1
/// outside it), the same at the border, where the added values are the ones
/// the rule gives. The window is a histogram for 8- and 16-bit types
/// (bool, int8, uint8, int16, uint16; two and three levels), so that the
/// cost per location grows with the mask's height, not its size; for 4-
/// and 8-byte types a histogram over buckets of order-preserving keys (about
/// 64 per member, fitted to the image so that its values spread evenly over
/// them), which finds the bucket of the rank, then the one value the bucket
/// holds (from the sum of its keys) or the rank among the location's values
/// in that bucket (a scan of its neighbors); their steps read the image
/// rows of the mask converted to keys and buckets once (the recent rows
/// kept, up to 4 MiB per thread); for long
/// double a sorted array, while few members enter and leave per step, else
/// std::nth_element on the gathered values. Small masks (up to 64 members)
/// go through a selection network that compares whole runs of interior
/// locations at once with vector min and max (detail/rank_networks.hpp);
/// the median of a 3 x 3 or 5 x 5 box sorts each column once for the
/// windows that share it and merges the sorted columns in registers.
///
/// Memory: O(mask members) per thread, plus the histograms: about 270 KiB
/// per thread for 16-bit types, at most 530 KiB for 4-byte and 1.1 MiB for
/// 8-byte types (8 or 16 bytes per bucket), and their converted rows (8 or
/// 16 bytes per element, two rows per run of members along dimension 0,
/// unless that is above 4 MiB); the
/// std::vector<bool> form holds a bool array of the image's size as well.
///
/// \code
///   zorvane::ImageView<const std::uint8_t> image(pixels.data(), {width, height});
///   const auto box = zorvane::box({5, 5}, CenterMiddleHigh);
///   std::vector<std::uint8_t> median = zorvane::medianFilter(image, box);
///   std::vector<std::uint8_t> p90 =
///       zorvane::percentileFilter(image, box, 90.0, {zorvane::BorderMode::reflect}, 4);
/// \endcode
#pragma once

#include <algorithm>    // std::all_of, std::nth_element, std::sort
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t, std::uint8_t
#include <limits>       // std::numeric_limits
#include <memory>       // std::unique_ptr
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::string, std::to_string
#include <type_traits>  // std::is_floating_point_v, std::is_integral_v, std::is_same_v
#include <utility>      // std::pair
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/border_value.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/rank_networks.hpp"
#include "zorvane/detail/rank_windows.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// Which rank a location with `count` values takes (see the file comment).
struct RankRule {
  enum class Kind { rank, median, percentile };
  Kind kind = Kind::median;
  std::uint64_t rank = 0;  ///< Kind::rank: below size
  double percent = 50;     ///< Kind::percentile: 0 .. 100
  std::uint64_t size = 1;  ///< the mask's member count

  /// The rank among count >= 1 values.
  std::uint64_t at(std::uint64_t count) const {
    switch (kind) {
      case Kind::median:
        return count / 2;
      case Kind::percentile:
        return percentileRank(count);
      case Kind::rank:
        break;
    }
    return count == size ? rank : scaledRank(count);
  }

 private:
  std::uint64_t percentileRank(std::uint64_t count) const {
    if (percent >= 100) {
      return count - 1;
    }
    const auto r = static_cast<std::uint64_t>(static_cast<double>(count) * percent / 100.0);
    return r < count ? r : count - 1;
  }

  /// floor(rank * count / size), exactly while the product fits.
  std::uint64_t scaledRank(std::uint64_t count) const {
    constexpr std::uint64_t half = std::uint64_t{1} << 32;
    if (rank < half && count < half) {
      return rank * count / size;
    }
    const auto r = static_cast<std::uint64_t>(static_cast<long double>(rank) * count / size);
    return r < count ? r : count - 1;
  }
};

/// The members of a mask that share their offsets along dimensions 1 and
/// up, and what changes along dimension 0: the window at x + 1 is the one
/// at x plus the values at x + 1 + o for o in `entering`, minus those at x
/// + o for o in `leaving`.
struct MaskRow {
  std::vector<std::int64_t> higher;    ///< offsets along dimensions 1 and up
  std::vector<std::int64_t> along;     ///< dimension-0 offsets, ascending
  std::vector<std::int64_t> entering;  ///< o of along with o + 1 not in along
  std::vector<std::int64_t> leaving;   ///< o of along with o - 1 not in along
};

inline std::vector<MaskRow> maskRows(const Geometry& geometry) {
  const std::size_t numDims = geometry.numDims;
  const std::int64_t* offsets = geometry.offsets.data();
  std::vector<std::size_t> order(geometry.numNeighbors);
  for (std::size_t j = 0; j < order.size(); ++j) {
    order[j] = j;
  }
  // By the higher offsets, then along dimension 0.
  const auto before = [&](std::size_t a, std::size_t b) {
    for (std::size_t d = numDims; d-- > 0;) {
      if (offsets[a * numDims + d] != offsets[b * numDims + d]) {
        return offsets[a * numDims + d] < offsets[b * numDims + d];
      }
    }
    return false;
  };
  std::sort(order.begin(), order.end(), before);
  std::vector<MaskRow> rows;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::int64_t* offset = offsets + order[k] * numDims;
    std::vector<std::int64_t> higher(offset + 1, offset + numDims);
    if (rows.empty() || rows.back().higher != higher) {
      rows.push_back(MaskRow{std::move(higher), {}, {}, {}});
    }
    rows.back().along.push_back(offset[0]);
  }
  for (MaskRow& row : rows) {
    const auto& along = row.along;
    for (std::size_t i = 0; i < along.size(); ++i) {
      if (i + 1 == along.size() || along[i + 1] != along[i] + 1) {
        row.entering.push_back(along[i]);
      }
      if (i == 0 || along[i - 1] != along[i] - 1) {
        row.leaving.push_back(along[i]);
      }
    }
  }
  return rows;
}

/// Everything the threads share, built once on the calling thread.
struct RankPlan {
  RankPlan(const NeighborhoodDescription& mask, const Sizes& sizes, const RankRule& ranks,
           const Border& borderRule)
      : geometry(mask, sizes), rows(maskRows(geometry)), rule(ranks), border(borderRule) {
    // A step to x reads x + o for the entering o and x + o - 1 for the
    // leaving ones.
    std::int64_t below = 0;
    std::int64_t above = 0;
    const auto reach = [&](std::int64_t change) {
      below = std::max(below, -change);
      above = std::max(above, change);
    };
    for (const MaskRow& row : rows) {
      changesPerStep += row.entering.size() + row.leaving.size();
      for (const std::int64_t o : row.entering) {
        reach(o);
      }
      for (const std::int64_t o : row.leaving) {
        reach(o - 1);
      }
    }
    safeLow = static_cast<std::uint64_t>(below);
    safeHigh = static_cast<std::uint64_t>(above);
    boxMedianHeight = boxMedianHeightOf(rows, rule);
  }
  Geometry geometry;
  std::vector<MaskRow> rows;
  RankRule rule;
  Border border;
  std::size_t changesPerStep = 0;  ///< values entering and leaving per step along dimension 0
  /// A step to x reads inside the row when safeLow <= x < row length - safeHigh.
  std::uint64_t safeLow = 0;
  std::uint64_t safeHigh = 0;
  /// H when the mask is H rows of the same H consecutive members (an H x H
  /// box in some plane) and the rule asks for their median, for H with a
  /// box median network (sorted columns, shared by neighboring windows);
  /// else 0.
  std::size_t boxMedianHeight = 0;

 private:
  static std::size_t boxMedianHeightOf(const std::vector<MaskRow>& rows, const RankRule& rule) {
    const std::size_t h = rows.size();
    const auto sameRun = [&](const MaskRow& row) {
      return row.along.size() == h && row.along.front() == rows[0].along.front() &&
             row.along.back() == row.along.front() + static_cast<std::int64_t>(h) - 1;
    };
    const bool box = hasBoxMedian(h) && std::all_of(rows.begin(), rows.end(), sameRun);
    return box && rule.at(h * h) == h * h / 2 ? h : 0;
  }
};

/// The key type of bucket windows, or a byte for the others.
template <typename T, bool bucketed>
struct KeyOf {
  using type = unsigned char;
};
template <typename T>
struct KeyOf<T, true> {
  using type = typename OrderedKey<T>::Key;
};

/// How a thread selects its locations' ranks.
enum class RankPath { network, slide, gather };

/// Masks up to this many members go through the selection network. It
/// beats the sliding windows of every type up to 64 members, by 10 to 40%
/// at 49 and 64 for 8- and 16-bit and float pixels and 5% for double (2048
/// x 2048, one thread), and loses past 64, where the network pads to 128.
constexpr std::size_t networkLimit = 64;

/// The path for pixels of type T: the network for small masks, the sliding
/// histograms where the type has one, the sorted window while few values
/// change per step.
template <typename T>
RankPath rankPath(const RankPlan& plan) {
  if (plan.geometry.numNeighbors <= networkLimit) {
    return RankPath::network;
  }
  if (HistogramWindow<T>::applies || BucketWindow<T>::applies) {
    return RankPath::slide;
  }
  // A step moves about N / 2 elements of the sorted array per change, a
  // small fraction of the cost of gathering and selecting a member
  // (measured: about 13 ns per member, 0.1 per moved element).
  return plan.changesPerStep <= 128 ? RankPath::slide : RankPath::gather;
}

/// One thread's rank filter over whole or partial rows. Holds O(mask
/// members) of working memory; make one per thread.
template <typename T, typename Window>
class RowRanker {
 public:
  /// shared: what the windows of every thread share (rankFilter()).
  RowRanker(const RankPlan& rankPlan, const T* input, T* output,
            const typename Window::Shared& shared)
      : plan(rankPlan),
        geometry(rankPlan.geometry),
        in(input),
        out(output),
        path(rankPath<T>(rankPlan)),
        constant(borderValueAs<T>(rankPlan.border.value)),
        strides(geometry.numDims, 1),
        subscripts(geometry.numDims, 0),
        rowBase(rankPlan.rows.size(), 0),
        rowOutside(rankPlan.rows.size(), 0),
        window(path == RankPath::slide ? geometry.numNeighbors : 0, shared),
        values(path == RankPath::slide && !Window::selectsByBucket ? 0 : geometry.numNeighbors),
        network(path == RankPath::network ? geometry.numNeighbors : 0),
        keys(Window::selectsByBucket ? geometry.numNeighbors : 0) {
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      strides[d] = strides[d - 1] * geometry.sizes[d - 1];
    }
    if (path == RankPath::slide) {
      entering.reserve(rankPlan.changesPerStep);
      changeRows.reserve(rankPlan.changesPerStep);
      leaving.reserve(rankPlan.changesPerStep);
      if constexpr (Window::selectsByBucket) {
        memberOffsets.reserve(geometry.numNeighbors);
      }
      enteringValues.reserve(rankPlan.changesPerStep);
      leavingValues.reserve(rankPlan.changesPerStep);
    }
  }

  /// Locations begin .. end - 1.
  void run(std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t rowLength = geometry.sizes[0];
    for (std::uint64_t rowStart = begin - begin % rowLength; rowStart < end;
         rowStart += rowLength) {
      const std::uint64_t from = std::max(begin, rowStart) - rowStart;
      const std::uint64_t to = std::min(end, rowStart + rowLength) - rowStart;
      prepareRow(rowStart);
      if (path == RankPath::slide) {
        slide(from, to);
      } else if (path == RankPath::network) {
        selectByNetwork(from, to);
      } else {
        gatherEach(from, to);
      }
    }
  }

 private:
  /// Per mask row, the image row it reads for the current row (its start)
  /// or whether it lies outside along dimensions 1 and up.
  void prepareRow(std::uint64_t rowStart) {
    std::uint64_t rest = rowStart / geometry.sizes[0];
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      subscripts[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
    }
    const BorderMode mode = plan.border.mode;
    for (std::size_t g = 0; g < plan.rows.size(); ++g) {
      const std::vector<std::int64_t>& higher = plan.rows[g].higher;
      std::int64_t base = static_cast<std::int64_t>(rowStart);
      bool outside = false;
      for (std::size_t d = 1; d < geometry.numDims && !outside; ++d) {
        const auto s = static_cast<std::int64_t>(subscripts[d]);
        const std::int64_t source = sourceAlongLine(s + higher[d - 1], geometry.sizes[d], mode);
        outside = source < 0;
        base += (source - s) * static_cast<std::int64_t>(strides[d]);
      }
      rowBase[g] = base;
      rowOutside[g] = outside ? 1 : 0;
    }
  }

  /// Whether position p of the extended row of mask row g holds a value
  /// (the image's or the border value), and writes it to value.
  bool read(std::size_t g, std::int64_t p, T& value) const {
    const auto n = static_cast<std::int64_t>(geometry.sizes[0]);
    const bool constantMode = plan.border.mode == BorderMode::constant;
    if (rowOutside[g] != 0) {
      value = constant;
      return constantMode;
    }
    const std::int64_t source =
        p >= 0 && p < n ? p : sourceAlongLine(p, geometry.sizes[0], plan.border.mode);
    if (source < 0) {
      value = constant;
      return constantMode;
    }
    value = in[rowBase[g] + source];
    return true;
  }

  /// The values of location x of the row into values; returns their count.
  std::size_t gather(std::int64_t x) {
    std::size_t count = 0;
    T value{};
    for (std::size_t g = 0; g < plan.rows.size(); ++g) {
      for (const std::int64_t o : plan.rows[g].along) {
        if (read(g, x + o, value)) {
          values[count++] = value;
        }
      }
    }
    return count;
  }

  std::uint64_t rowStartOf() const {
    std::uint64_t start = 0;
    for (std::size_t d = 1; d < geometry.numDims; ++d) {
      start += subscripts[d] * strides[d];
    }
    return start;
  }

  void gatherEach(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t rowStart = rowStartOf();
    for (std::uint64_t x = from; x < to; ++x) {
      const std::size_t count = gather(static_cast<std::int64_t>(x));
      out[rowStart + x] = count == 0 ? T{} : selectGathered(count);
    }
  }

  T selectGathered(std::size_t count) {
    const auto r = static_cast<std::ptrdiff_t>(plan.rule.at(count));
    std::nth_element(values.begin(), values.begin() + r,
                     values.begin() + static_cast<std::ptrdiff_t>(count), RankLess());
    return values[static_cast<std::size_t>(r)];
  }

  void slide(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t rowStart = rowStartOf();
    window.clear();
    T value{};
    const auto first = static_cast<std::int64_t>(from);
    for (std::size_t g = 0; g < plan.rows.size(); ++g) {
      for (const std::int64_t o : plan.rows[g].along) {
        if (read(g, first + o, value)) {
          window.add(value);
        }
      }
    }
    out[rowStart + from] = selectInWindow(from, false);
    // Where every change reads inside the row, straight from the image.
    const std::uint64_t safeFrom = std::min(std::max(from + 1, plan.safeLow), to);
    const std::uint64_t safeTo = std::max(
        std::min(to, geometry.sizes[0] > plan.safeHigh ? geometry.sizes[0] - plan.safeHigh : 0),
        safeFrom);
    for (std::uint64_t x = from + 1; x < safeFrom; ++x) {
      stepAtBorder(static_cast<std::int64_t>(x));
      out[rowStart + x] = selectInWindow(x, false);
    }
    if (safeFrom < safeTo) {
      prepareChanges();
      for (std::uint64_t x = safeFrom; x < safeTo; ++x) {
        step(in + x, x);
        out[rowStart + x] = selectInWindow(x, true);
      }
    }
    for (std::uint64_t x = safeTo; x < to; ++x) {
      stepAtBorder(static_cast<std::int64_t>(x));
      out[rowStart + x] = selectInWindow(x, false);
    }
    if constexpr (Window::clearsByRemoval) {
      const auto last = static_cast<std::int64_t>(to - 1);
      for (std::size_t g = 0; g < plan.rows.size(); ++g) {
        for (const std::int64_t o : plan.rows[g].along) {
          if (read(g, last + o, value)) {
            window.remove(value);
          }
        }
      }
    }
  }

  /// The window moved to location at of the row, reading as the rule says.
  void stepAtBorder(std::int64_t at) {
    T value{};
    for (std::size_t g = 0; g < plan.rows.size(); ++g) {
      if (rowOutside[g] != 0) {
        continue;  // the same border values, or none, all along the row
      }
      for (const std::int64_t o : plan.rows[g].entering) {
        if (read(g, at + o, value)) {
          window.add(value);
        }
      }
      for (const std::int64_t o : plan.rows[g].leaving) {
        if (read(g, at - 1 + o, value)) {
          window.remove(value);
        }
      }
    }
  }

  /// The linear offsets of the row's changes from the row's location 0,
  /// for step().
  void prepareChanges() {
    entering.clear();
    leaving.clear();
    changeRows.clear();
    memberOffsets.clear();
    constantMembers = 0;
    for (std::size_t g = 0; g < plan.rows.size(); ++g) {
      if (rowOutside[g] != 0) {
        if (plan.border.mode == BorderMode::constant) {
          constantMembers += plan.rows[g].along.size();
        }
        continue;
      }
      if constexpr (Window::selectsByBucket) {
        for (const std::int64_t o : plan.rows[g].along) {
          memberOffsets.push_back(rowBase[g] + o);
        }
      }
      for (const std::int64_t o : plan.rows[g].entering) {
        entering.push_back(rowBase[g] + o);
        changeRows.push_back(rowBase[g]);
      }
      for (const std::int64_t o : plan.rows[g].leaving) {
        leaving.push_back(rowBase[g] + o - 1);
      }
    }
    enteringValues.resize(entering.size());
    leavingValues.resize(leaving.size());
    if constexpr (Window::selectsByBucket) {
      window.prepareSteps(in, entering.data(), leaving.data(), changeRows.data(), entering.size(),
                          geometry.sizes[0]);
    }
  }

  /// The window moved to location x of the row, whose row-0 element is
  /// at, every change inside the image.
  void step(const T* at, std::uint64_t x) {
    if constexpr (Window::batches) {
      for (std::size_t k = 0; k < entering.size(); ++k) {
        enteringValues[k] = at[entering[k]];
      }
      for (std::size_t k = 0; k < leaving.size(); ++k) {
        leavingValues[k] = at[leaving[k]];
      }
      std::sort(enteringValues.begin(), enteringValues.end(), RankLess());
      std::sort(leavingValues.begin(), leavingValues.end(), RankLess());
      window.replace(enteringValues, leavingValues);
    } else if constexpr (Window::selectsByBucket) {
      window.exchangeAll(at, x, entering.data(), leaving.data(), entering.size());
    } else {
      // Every run of consecutive members of a mask row enters one value and
      // leaves one.
      for (std::size_t k = 0; k < entering.size(); ++k) {
        window.exchange(at[entering[k]], at[leaving[k]]);
      }
    }
  }

  /// The value at location x of the row; inside: every member reads inside
  /// the row there (prepareChanges() has run).
  T selectInWindow(std::uint64_t x, bool inside) {
    const std::size_t count = window.size();
    if (count != rankCount) {
      rankCount = count;
      rankForCount = count == 0 ? 0 : static_cast<std::size_t>(plan.rule.at(count));
    }
    if (count == 0) {
      return T{};
    }
    if constexpr (Window::selectsByBucket) {
      return selectInBucket(x, inside);
    } else {
      return window.select(rankForCount);
    }
  }

  /// The rank among the values in the bucket that holds it: their keys
  /// gathered, then selected.
  T selectInBucket(std::uint64_t x, bool inside) {
    using Keys = OrderedKey<T>;
    std::size_t below = 0;
    const std::uint32_t bucket = window.bucketOfRank(rankForCount, below);
    T only{};
    if (window.onlyValue(bucket, only)) {
      return only;
    }
    const auto range = window.keysOf(bucket);
    std::size_t n = 0;
    // Branch-free: every key is written, and kept when in the bucket.
    const auto keep = [&](T value) {
      const auto key = Keys::of(value);
      keys[n] = key;
      n += range.holds(key) ? std::size_t{1} : std::size_t{0};
    };
    if (inside) {
      const T* at = in + x;
      for (const std::int64_t offset : memberOffsets) {
        keep(at[offset]);
      }
      if (range.holds(Keys::of(constant))) {
        for (std::size_t k = 0; k < constantMembers; ++k) {
          keep(constant);
        }
      }
    } else {
      const std::size_t count = gather(static_cast<std::int64_t>(x));
      for (std::size_t k = 0; k < count; ++k) {
        keep(values[k]);
      }
    }
    const auto r = static_cast<std::ptrdiff_t>(rankForCount - below);
    std::nth_element(keys.begin(), keys.begin() + r, keys.begin() + static_cast<std::ptrdiff_t>(n));
    return Keys::from(keys[static_cast<std::size_t>(r)]);
  }

  /// The part of the row where every member is inside along dimension 0
  /// through the network, whole runs at a time; the row ends by gathering.
  void selectByNetwork(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t low = std::min(geometry.interiorLow[0], geometry.sizes[0]);
    const std::uint64_t high = std::max(geometry.interiorHigh[0], low);
    const std::uint64_t runFrom = std::min(std::max(from, low), to);
    const std::uint64_t runTo = std::max(std::min(to, high), runFrom);
    gatherEach(from, runFrom);
    if (runFrom < runTo) {
      networkRun(runFrom, runTo);
    }
    gatherEach(runTo, to);
  }

  void networkRun(std::uint64_t from, std::uint64_t to) {
    const std::uint64_t start = rowStartOf();
    std::size_t count = 0;
    std::size_t constants = 0;
    for (std::size_t g = 0; g < plan.rows.size(); ++g) {
      for (const std::int64_t o : plan.rows[g].along) {
        if (rowOutside[g] == 0) {
          network.setSource(count++, in + rowBase[g] + o);
        } else if (plan.border.mode == BorderMode::constant) {
          ++constants;
        }
      }
    }
    if (count + constants == 0) {
      for (std::uint64_t x = from; x < to; ++x) {
        out[start + x] = T{};
      }
      return;
    }
    const std::size_t h = plan.boxMedianHeight;
    if (h != 0 && count == h * h) {
      const T* rows[5];
      for (std::size_t g = 0; g < h; ++g) {
        rows[g] = in + rowBase[g] + plan.rows[g].along.front();
      }
      if (h == 3) {
        network.template boxMedian<3>(out + start, rows, from, to);
      } else {
        network.template boxMedian<5>(out + start, rows, from, to);
      }
      return;
    }
    network.run(out + start, from, to, count, constants, constant,
                static_cast<std::size_t>(plan.rule.at(count + constants)));
  }

  const RankPlan& plan;
  const Geometry& geometry;
  const T* in;
  T* out;
  RankPath path;
  T constant;
  std::vector<std::uint64_t> strides;
  std::vector<std::uint64_t> subscripts;
  std::vector<std::int64_t> rowBase;  ///< per mask row: where its image row starts
  std::vector<unsigned char> rowOutside;
  Window window;
  std::vector<std::int64_t> entering;  ///< of step(), reserved for every change
  std::vector<std::int64_t> leaving;
  std::vector<std::int64_t> changeRows;  ///< per entering change: its image row's start
  std::vector<T> enteringValues;         ///< of a batch step, as many as entering
  std::vector<T> leavingValues;
  std::size_t rankCount = 0;     ///< the window size rankForCount is for
  std::size_t rankForCount = 0;  ///< the rule's rank for rankCount values
  std::vector<T> values;
  SelectionNetwork<T> network;
  std::vector<std::int64_t> memberOffsets;  ///< bucket windows: every member's, inside
  std::size_t constantMembers = 0;          ///< members reading the border value
  /// Bucket windows: the keys of a location's values.
  std::vector<typename KeyOf<T, Window::selectsByBucket>::type> keys;
};

template <typename T>
void rankFilter(const ImageView<const T>& input, const ImageView<T>& output,
                const NeighborhoodDescription& mask, const RankRule& rule, const Border& border,
                unsigned threads) {
  const RankPlan plan(mask, input.sizes(), rule, border);
  const auto slabs = splitIntoSlabs(plan.geometry.sizes, threads);
  // bool goes through its bytes, 0 or 1, as uint8_t.
  using Pixel = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;
  using Window = std::conditional_t<
      HistogramWindow<Pixel>::applies, HistogramWindow<Pixel>,
      std::conditional_t<BucketWindow<Pixel>::applies, BucketWindow<Pixel>, SortedWindow<Pixel>>>;
  using Ranker = RowRanker<Pixel, Window>;
  const auto* in = reinterpret_cast<const Pixel*>(input.data());
  auto* out = reinterpret_cast<Pixel*>(output.data());
  // Bucket windows share a map of keys to buckets fitted to the image.
  using Shared = typename Window::Shared;
  const auto count = static_cast<std::size_t>(input.elementCount());
  const Shared shared =
      rankPath<Pixel>(plan) == RankPath::slide
          ? Shared(in, count, borderValueAs<Pixel>(border.value), plan.geometry.numNeighbors)
          : Shared();
  const auto makeRanker = [&] { return Ranker(plan, in, out, shared); };
  runOnSlabsWithScratch(slabs, makeRanker,
                        [](const Slab& slab, Ranker& ranker) { ranker.run(slab.begin, slab.end); });
}

inline void checkRank(std::uint64_t rank, const NeighborhoodDescription& mask) {
  const auto size = static_cast<std::uint64_t>(mask.getNumNeighbors());
  if (rank >= size) {
    throw std::invalid_argument("rank: " + std::to_string(rank) +
                                " is not below the mask's member count " + std::to_string(size));
  }
}

inline void checkPercent(double percent) {
  if (!(percent >= 0 && percent <= 100)) {
    throw std::invalid_argument("percent: " + std::to_string(percent) + " is not in 0 .. 100");
  }
}

inline RankRule rankRule(RankRule::Kind kind, std::uint64_t rank, double percent,
                         const NeighborhoodDescription& mask) {
  RankRule rule;
  rule.kind = kind;
  rule.rank = rank;
  rule.percent = percent;
  rule.size = static_cast<std::uint64_t>(mask.getNumNeighbors());
  return rule;
}

template <typename T>
void rankInto(const ImageView<const T>& input, const ImageView<T>& output,
              const NeighborhoodDescription& mask, RankRule::Kind kind, std::uint64_t rank,
              double percent, const Border& border, unsigned threads) {
  static_assert(std::is_arithmetic_v<T>, "pixel types are arithmetic types");
  checkFilterArguments(input, output, mask, threads);
  if (kind == RankRule::Kind::rank) {
    checkRank(rank, mask);
  } else if (kind == RankRule::Kind::percentile) {
    checkPercent(percent);
  }
  rankFilter(input, output, mask, rankRule(kind, rank, percent, mask), border, threads);
}

template <typename T>
std::vector<T> rankReturned(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                            RankRule::Kind kind, std::uint64_t rank, double percent,
                            const Border& border, unsigned threads) {
  checkMaskAndThreads(mask, input.numDims(), threads);
  const auto count = static_cast<std::size_t>(input.elementCount());
  if constexpr (std::is_same_v<T, bool>) {
    // std::vector<bool> packs bits and has no buffer to write into.
    const std::unique_ptr<bool[]> buffer(new bool[count]);
    rankInto(input, ImageView<bool>(buffer.get(), input.sizes()), mask, kind, rank, percent, border,
             threads);
    return std::vector<bool>(buffer.get(), buffer.get() + count);
  } else {
    std::vector<T> result(count);
    rankInto(input, ImageView<T>(result.data(), input.sizes()), mask, kind, rank, percent, border,
             threads);
    return result;
  }
}

/// Keeps a parameter out of template argument deduction, so that an
/// ImageView<T> converts to the ImageView<const T> asked for.
template <typename T>
struct RankNoDeduce {
  using type = T;
};

}  // namespace detail

/// The value of rank `rank` (0 the smallest, below the mask's member count)
/// among each location's neighbors, into output (see the file comment).
template <typename T>
void rankFilter(typename detail::RankNoDeduce<ImageView<const T>>::type input, ImageView<T> output,
                const NeighborhoodDescription& mask, std::uint64_t rank, const Border& border = {},
                unsigned threads = 1) {
  detail::rankInto(input, output, mask, detail::RankRule::Kind::rank, rank, 0.0, border, threads);
}

/// rankFilter into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> rankFilter(ImageView<T> input,
                                               const NeighborhoodDescription& mask,
                                               std::uint64_t rank, const Border& border = {},
                                               unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  return detail::rankReturned<Pixel>(input, mask, detail::RankRule::Kind::rank, rank, 0.0, border,
                                     threads);
}

/// The median (rank N / 2 of N values) of each location's neighbors, into
/// output.
template <typename T>
void medianFilter(typename detail::RankNoDeduce<ImageView<const T>>::type input,
                  ImageView<T> output, const NeighborhoodDescription& mask,
                  const Border& border = {}, unsigned threads = 1) {
  detail::rankInto(input, output, mask, detail::RankRule::Kind::median, 0, 0.0, border, threads);
}

/// medianFilter into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> medianFilter(ImageView<T> input,
                                                 const NeighborhoodDescription& mask,
                                                 const Border& border = {}, unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  return detail::rankReturned<Pixel>(input, mask, detail::RankRule::Kind::median, 0, 0.0, border,
                                     threads);
}

/// Percentile `percent` (0 .. 100) of each location's neighbors, into
/// output.
template <typename T>
void percentileFilter(typename detail::RankNoDeduce<ImageView<const T>>::type input,
                      ImageView<T> output, const NeighborhoodDescription& mask, double percent,
                      const Border& border = {}, unsigned threads = 1) {
  detail::rankInto(input, output, mask, detail::RankRule::Kind::percentile, 0, percent, border,
                   threads);
}

/// percentileFilter into a new image of the input's sizes.
template <typename T>
std::vector<std::remove_const_t<T>> percentileFilter(ImageView<T> input,
                                                     const NeighborhoodDescription& mask,
                                                     double percent, const Border& border = {},
                                                     unsigned threads = 1) {
  using Pixel = std::remove_const_t<T>;
  return detail::rankReturned<Pixel>(input, mask, detail::RankRule::Kind::percentile, 0, percent,
                                     border, threads);
}

}  // namespace zorvane
