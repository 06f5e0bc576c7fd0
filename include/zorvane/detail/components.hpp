/// \file
/// Connected components by runs: every row (the elements that share their
/// subscripts of dimensions 1 and up) is cut into maximal runs along
/// dimension 0, and the runs of rows that the adjacency links are merged with
/// a union-find over run numbers (RunLabeler, for the labeling). The helpers
/// before it serve the extrema and the pixel graph as well.
#pragma once

#include <algorithm>    // std::copy, std::fill, std::max, std::min, std::sort
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
#include <limits>       // std::numeric_limits
#include <map>          // std::map
#include <memory>       // std::unique_ptr
#include <type_traits>  // std::is_integral_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"

namespace zorvane {
namespace detail {
namespace analysis {

/// Equal, with every NaN equal to every other NaN (so that NaN elements form
/// zones of their own, like any other value).
template <typename T>
bool sameValue(const T& a, const T& b) {
  // a != a only for NaN; for integers the compiler drops the second test.
  // Bitwise operators: no branches in the run scans.
  return (a == b) | ((a != a) & (b != b));  // NOLINT(misc-redundant-expression)
}

/// A condition as 0 or 1, to combine conditions without branches.
inline unsigned bits(bool condition) { return condition ? 1U : 0U; }

/// The number of dimensions an image and a mask are handled in together:
/// missing sizes count as 1, missing offsets as 0.
inline std::size_t commonDims(const Sizes& imageSizes, const NeighborhoodDescription& mask) {
  return std::max<std::size_t>(
      {std::size_t{1}, imageSizes.size(), static_cast<std::size_t>(mask.getNumDims())});
}

inline Sizes paddedSizes(const Sizes& sizes, std::size_t numDims) {
  Sizes padded(numDims, 1);
  std::copy(sizes.begin(), sizes.end(), padded.begin());
  return padded;
}

/// The subscript offsets of every neighbor, padded with 0 to numDims.
inline std::vector<std::vector<std::int64_t>> paddedOffsets(const NeighborhoodDescription& mask,
                                                            std::size_t numDims) {
  std::vector<std::vector<std::int64_t>> offsets;
  for (const auto& given : mask.getNeighborhoodSubscriptOffsets()) {
    std::vector<std::int64_t> offset(numDims, 0);
    std::copy(given.begin(), given.end(), offset.begin());
    offsets.push_back(offset);
  }
  return offsets;
}

/// An inclusive range of dimension-0 offsets.
struct OffsetRange {
  std::int64_t low;
  std::int64_t high;
};

/// One row that a row is adjacent to: the row at rowOffset (subscript
/// offsets of dimensions 1 and up), rowDelta rows earlier in linear order
/// (0 for the row itself), whose element x + o is adjacent to element x for
/// every o in one of the ranges.
struct RowLink {
  std::vector<std::int64_t> rowOffset;  ///< dimensions 1 .. numDims - 1
  std::uint64_t rowDelta;
  std::vector<OffsetRange> ranges;
};

/// Dimension-0 offsets grouped by the row offset (dimensions 1 and up) they
/// go with.
using Dim0OffsetsByRow = std::map<std::vector<std::int64_t>, std::vector<std::int64_t>>;

/// One RowLink per row offset of an image of these sizes, its dimension-0
/// offsets sorted and merged into ranges of consecutive offsets.
inline std::vector<RowLink> rowLinksOf(Dim0OffsetsByRow& dim0OffsetsByRow, const Sizes& sizes) {
  std::vector<RowLink> links;
  for (auto& [rowOffset, dim0Offsets] : dim0OffsetsByRow) {
    RowLink link{rowOffset, 0, {}};
    std::uint64_t rowStride = 1;
    for (std::size_t d = 1; d < sizes.size(); ++d) {
      // Wrapping arithmetic: r - rowDelta is the linked row either way.
      link.rowDelta -= static_cast<std::uint64_t>(rowOffset[d - 1]) * rowStride;
      rowStride *= sizes[d];
    }
    std::sort(dim0Offsets.begin(), dim0Offsets.end());
    for (const std::int64_t o : dim0Offsets) {
      if (!link.ranges.empty() && link.ranges.back().high + 1 >= o) {
        link.ranges.back().high = o;  // sorted: o is the largest so far
      } else {
        link.ranges.push_back(OffsetRange{o, o});
      }
    }
    links.push_back(link);
  }
  return links;
}

/// The links of the symmetric closure of mask that point backward in linear
/// order, each pair {o, -o} once, for an image of these (padded) sizes;
/// offsets that can never be in bounds are dropped. Within a row only the
/// forward offsets of 2 and more remain: elements one apart are in one run
/// already or differ, or are runs of their own because they are not
/// adjacent.
inline std::vector<RowLink> backwardLinks(const NeighborhoodDescription& mask, const Sizes& sizes) {
  const std::size_t numDims = sizes.size();
  Dim0OffsetsByRow dim0OffsetsByRow;
  for (const auto& offset : paddedOffsets(symmetricClosure(mask), numDims)) {
    bool reachable = true;
    std::int64_t lastNonzero = 0;
    for (std::size_t d = 0; d < numDims; ++d) {
      const auto distance = static_cast<std::uint64_t>(offset[d] < 0 ? -offset[d] : offset[d]);
      reachable = reachable && distance < sizes[d];
      lastNonzero = d > 0 && offset[d] != 0 ? offset[d] : lastNonzero;
    }
    const bool sameRow = lastNonzero == 0;
    if (!reachable || (sameRow && offset[0] < 2) || lastNonzero > 0) {
      continue;
    }
    dim0OffsetsByRow[std::vector<std::int64_t>(offset.begin() + 1, offset.end())].push_back(
        offset[0]);
  }
  return rowLinksOf(dim0OffsetsByRow, sizes);
}

/// The runs of an image, row by row, and one number per run: its union-find
/// parent while components are merged, its component's label afterwards.
/// Index holds any element position of the image.
template <typename Index>
struct RunTable {
  std::vector<Index> rowFirst;  ///< runs of row r: rowFirst[r] .. rowFirst[r + 1] - 1
  // Arrays of count + 1 entries (one spare), left uninitialised until the
  // runs are stored: no pass over them beforehand.
  std::unique_ptr<Index[]> begins;  ///< dimension-0 subscript of the run's first element
  std::unique_ptr<Index[]> ends;    ///< one past its last element
  std::unique_ptr<Index[]> labels;
  std::size_t count = 0;
};

/// The runs of one row: maximal ranges of nonzero elements, or (flat) of
/// equal ones; with unit, when consecutive elements are not adjacent, every
/// such element alone. The loops are free of data-dependent branches, since
/// runs in real and random images alike are short and unpredictable.
template <bool flat, bool unit, typename T>
struct RowScan {
  static bool member(const T* row, std::uint64_t x) { return flat || row[x] != T(0); }

  /// Whether a run starts at x >= 1.
  static bool starts(const T* row, std::uint64_t x) {
    if (flat) {
      return unit || !sameValue(row[x], row[x - 1]);
    }
    return (row[x] != T(0)) & (unit || row[x - 1] == T(0));
  }

  static std::uint64_t count(const T* row, std::uint64_t length) {
    std::uint64_t count = member(row, 0) ? 1 : 0;
    for (std::uint64_t x = 1; x < length; ++x) {
      count += starts(row, x) ? 1U : 0U;
    }
    return count;
  }

  /// Stores the runs' ends, and startsUpTo[x], the number of runs that
  /// begin at or before x; begins and ends must have room for one more
  /// entry than there are runs (every element writes, the run counts move
  /// on where a run starts or ends).
  template <typename Index>
  static void store(const T* row, std::uint64_t length, Index* begins, Index* ends,
                    Index* startsUpTo) {
    bool previous = member(row, 0);
    std::size_t b = previous ? 1 : 0;
    std::size_t e = 0;
    begins[0] = 0;
    startsUpTo[0] = static_cast<Index>(b);
    const auto step = [&](std::uint64_t x) {
      const bool current = member(row, x);
      const bool start = starts(row, x);
      ends[e] = static_cast<Index>(x);
      e += previous & (start | !current) ? 1 : 0;
      begins[b] = static_cast<Index>(x);
      b += start ? 1 : 0;
      startsUpTo[x] = static_cast<Index>(b);
      previous = current;
    };
    std::uint64_t x = 1;
    if constexpr (bytesSkip) {
      // Eight bytes all in or all out of a run, as the element before them
      // is, start and end no run: only their counts are stored (the
      // begins and ends written at each element are overwritten until a
      // run starts or ends). Wide runs and gaps then cost a word per eight.
      for (; x + 8 <= length; x += 8) {
        if (continuesState(row + x, previous)) {
          std::fill(startsUpTo + x, startsUpTo + x + 8, static_cast<Index>(b));
        } else {
          for (std::uint64_t k = x; k < x + 8; ++k) {
            step(k);
          }
        }
      }
    }
    for (; x < length; ++x) {
      step(x);
    }
    ends[e] = static_cast<Index>(length);
  }

 private:
  /// Nonzero runs of byte elements, consecutive elements adjacent.
  static constexpr bool bytesSkip = !flat && !unit && sizeof(T) == 1 && std::is_integral_v<T>;

  /// Whether the eight bytes at p are all nonzero (inRun) or all zero.
  static bool continuesState(const T* p, bool inRun) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof(word));
    if (!inRun) {
      return word == 0;
    }
    constexpr std::uint64_t ones = 0x0101010101010101U;
    constexpr std::uint64_t highs = 0x8080808080808080U;
    return ((word - ones) & ~word & highs) == 0;  // no zero byte
  }
};

/// True when the symmetric closure of mask holds (1, 0, ..., 0): then
/// consecutive elements of a row are adjacent.
inline bool rowNeighborsAdjacent(const NeighborhoodDescription& mask) {
  for (const auto& offset : mask.getNeighborhoodSubscriptOffsets()) {
    bool unit = !offset.empty() && (offset[0] == 1 || offset[0] == -1);
    for (std::size_t d = 1; d < offset.size() && unit; ++d) {
      unit = offset[d] == 0;
    }
    if (unit) {
      return true;
    }
  }
  return false;
}

/// Contiguous ranges of rows, at most `threads` of them.
inline std::vector<Slab> rowSlabs(std::uint64_t rows, unsigned threads) {
  const std::uint64_t count = rows < threads ? rows : threads;
  std::vector<Slab> slabs;
  for (std::uint64_t i = 0; i < count; ++i) {
    slabs.push_back(Slab{rows * i / count, rows * (i + 1) / count});
  }
  return slabs;
}

/// Subscripts of dimensions 1 and up of a row.
inline std::vector<std::uint64_t> rowSubscripts(std::uint64_t row, const Sizes& sizes) {
  std::vector<std::uint64_t> subscripts(sizes.size(), 0);
  for (std::size_t d = 1; d < sizes.size(); ++d) {
    subscripts[d] = row % sizes[d];
    row /= sizes[d];
  }
  return subscripts;
}

inline void nextRow(std::vector<std::uint64_t>& subscripts, const Sizes& sizes) {
  for (std::size_t d = 1; d < sizes.size(); ++d) {
    if (++subscripts[d] < sizes[d]) {
      return;
    }
    subscripts[d] = 0;
  }
}

/// Labels the components of an image: elements x and y are adjacent when
/// y - x or x - y is a member of the mask, and, for flat zones, equal;
/// otherwise both must be nonzero. Components are numbered 1, 2, ... in the
/// order of their first element in linear order; returns the count, with the
/// label of every run in runs.labels. The rows are split over threads; the
/// joins between slabs follow in one thread.
template <bool flat, bool unit, typename Index, typename T>
class RunLabeler {
 public:
  RunLabeler(const T* values, const Sizes& sizes, const NeighborhoodDescription& mask)
      : values_(values),
        sizes_(sizes),
        rowLength_(sizes[0]),
        rows_(checkedElementCount(sizes, "sizes") / sizes[0]),
        links_(backwardLinks(mask, sizes)) {}

  /// Writes the labels of a labeled run table into output, 0 between runs.
  /// Clearing a row first and then filling its runs measured faster than
  /// one branch-free pass that looks each element's label up.
  template <typename Label>
  void write(const RunTable<Index>& runs, Label* output, unsigned threads) const {
    runOnSlabs(rowSlabs(rows_, threads), [&](const Slab& slab) {
      for (std::uint64_t r = slab.begin; r < slab.end; ++r) {
        Label* out = output + r * rowLength_;
        if (!flat) {
          std::fill(out, out + rowLength_, Label(0));
        }
        const Index last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
        for (Index i = runs.rowFirst[static_cast<std::size_t>(r)]; i < last; ++i) {
          std::fill(out + runs.begins[i], out + runs.ends[i], static_cast<Label>(runs.labels[i]));
        }
      }
    });
  }

  Index label(RunTable<Index>& runs, unsigned threads) {
    const auto slabs = rowSlabs(rows_, threads);
    countRuns(runs, slabs);
    runOnSlabs(slabs, [&](const Slab& slab) { joinRows(runs, slab, slab.begin, false); });
    for (std::size_t i = 1; i < slabs.size(); ++i) {
      joinRows(runs, slabs[i], slabs[i].begin, true);
    }
    return resolve(runs);
  }

 private:
  using Scan = RowScan<flat, unit, T>;

  const T* row(std::uint64_t r) const { return values_ + r * rowLength_; }

  /// Counts the runs of every row and allocates the table at its final
  /// size; joinRows stores them.
  void countRuns(RunTable<Index>& runs, const std::vector<Slab>& slabs) const {
    runs.rowFirst.assign(static_cast<std::size_t>(rows_ + 1), 0);
    runOnSlabs(slabs, [&](const Slab& slab) {
      for (std::uint64_t r = slab.begin; r < slab.end; ++r) {
        runs.rowFirst[static_cast<std::size_t>(r + 1)] =
            static_cast<Index>(Scan::count(row(r), rowLength_));
      }
    });
    for (std::size_t r = 1; r < runs.rowFirst.size(); ++r) {
      runs.rowFirst[r] = static_cast<Index>(runs.rowFirst[r] + runs.rowFirst[r - 1]);
    }
    runs.count = static_cast<std::size_t>(runs.rowFirst.back());
    for (auto* array : {&runs.begins, &runs.ends, &runs.labels}) {
      array->reset(new Index[runs.count + 1]);
      preferHugePages(array->get(), (runs.count + 1) * sizeof(Index));
    }
  }

  /// Stores the runs of row r, each its own union-find root, and its row
  /// index entries at startsUpTo. The stores
  /// overrun the row's runs by one entry, which a later row of the slab
  /// overwrites, or the spare entry at the end; a row whose overrun would
  /// reach the next slab's runs stores into the scratch row instead.
  void storeRow(RunTable<Index>& runs, std::uint64_t r, const Slab& slab,
                std::vector<Index>& scratch, Index* startsUpTo) const {
    const Index first = runs.rowFirst[static_cast<std::size_t>(r)];
    const Index last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
    if (last < runs.rowFirst[static_cast<std::size_t>(slab.end)] || slab.end == rows_) {
      Scan::store(row(r), rowLength_, runs.begins.get() + first, runs.ends.get() + first,
                  startsUpTo);
    } else {
      scratch.resize(static_cast<std::size_t>(2 * (rowLength_ + 1)));
      Index* begins = scratch.data();
      Index* ends = scratch.data() + rowLength_ + 1;
      Scan::store(row(r), rowLength_, begins, ends, startsUpTo);
      std::copy(begins, begins + (last - first), runs.begins.get() + first);
      std::copy(ends, ends + (last - first), runs.ends.get() + first);
    }
    for (Index i = first; i < last; ++i) {
      runs.labels[i] = i;
    }
  }

  /// Merges the runs of the rows of slab with those of the rows they link
  /// to: the links that stay within rows >= limit, storing each row's runs
  /// first, or (acrossLimit, once every row is stored) those that reach
  /// below it, which only the first rows of a slab have.
  void joinRows(RunTable<Index>& runs, const Slab& slab, std::uint64_t limit,
                bool acrossLimit) const {
    std::uint64_t reach = 0;
    for (const RowLink& link : links_) {
      reach = std::max(reach, link.rowDelta);
    }
    const std::uint64_t end = acrossLimit ? std::min(slab.end, limit + reach) : slab.end;
    RowIndex rowIndex(rowLength_, reach + 1);
    if (acrossLimit) {
      for (std::uint64_t r = slab.begin - std::min(slab.begin, reach); r < slab.begin; ++r) {
        rowIndex.build(r, row(r));
      }
    }
    std::vector<Index> pairs;
    std::vector<Index> scratch;
    std::vector<std::uint64_t> subscripts = rowSubscripts(slab.begin, sizes_);
    for (std::uint64_t r = slab.begin; r < end; ++r, nextRow(subscripts, sizes_)) {
      if (acrossLimit) {
        rowIndex.build(r, row(r));
      } else {
        // The rows it links to are stored already.
        storeRow(runs, r, slab, scratch, rowIndex.startsUpToOf(r));
      }
      for (const RowLink& link : links_) {
        if (!rowInBounds(subscripts, link)) {
          continue;
        }
        const std::uint64_t other = r - link.rowDelta;
        if ((other < limit) == acrossLimit) {
          for (const OffsetRange& range : link.ranges) {
            joinRuns(runs, r, other, range, rowIndex, pairs);
          }
        }
      }
    }
  }

  bool rowInBounds(const std::vector<std::uint64_t>& subscripts, const RowLink& link) const {
    for (std::size_t d = 1; d < sizes_.size(); ++d) {
      if (subscripts[d] + static_cast<std::uint64_t>(link.rowOffset[d - 1]) >= sizes_[d]) {
        return false;
      }
    }
    return true;
  }

  /// For the last rows of a walk, one count per element, so that the runs a
  /// range of a row meets are found without a search: startsUpTo[x], the
  /// runs that begin at or before x. The first run that ends at or after x
  /// is then startsUpTo[x] - 1 if x is in a run, startsUpTo[x] otherwise. A
  /// ring of as many rows as the links reach back.
  class RowIndex {
   public:
    RowIndex(std::uint64_t rowLength, std::uint64_t rows)
        : rowLength_(rowLength), rows_(rows), counts_(static_cast<std::size_t>(rowLength * rows)) {}

    void build(std::uint64_t r, const T* row) {
      Index* startsUpTo = counts_.data() + (r % rows_) * rowLength_;
      Index starts = Scan::member(row, 0) ? 1 : 0;
      startsUpTo[0] = starts;
      for (std::uint64_t x = 1; x < rowLength_; ++x) {
        starts = static_cast<Index>(starts + bits(Scan::starts(row, x)));
        startsUpTo[x] = starts;
      }
    }

    const Index* startsUpToOf(std::uint64_t r) const {
      return counts_.data() + (r % rows_) * rowLength_;
    }
    Index* startsUpToOf(std::uint64_t r) { return counts_.data() + (r % rows_) * rowLength_; }

   private:
    std::uint64_t rowLength_;
    std::uint64_t rows_;
    std::vector<Index> counts_;
  };

  /// Unites every run a of row r with every run c of row other that holds
  /// some x + o, x in a and o in range (and, for flat zones, has a's value).
  /// The runs c of each a come from other's row index; the pairs are
  /// gathered without branches for the usual one or two, then united.
  void joinRuns(RunTable<Index>& runs, std::uint64_t r, std::uint64_t other,
                const OffsetRange& range, const RowIndex& rowIndex,
                std::vector<Index>& pairs) const {
    const Index* begins = runs.begins.get();
    const Index* ends = runs.ends.get();
    const Index aFirst = runs.rowFirst[static_cast<std::size_t>(r)];
    const Index aEnd = runs.rowFirst[static_cast<std::size_t>(r + 1)];
    const Index cFirst = runs.rowFirst[static_cast<std::size_t>(other)];
    const Index* startsUpTo = rowIndex.startsUpToOf(other);
    const T* otherRow = row(other);
    const auto lastX = static_cast<std::int64_t>(rowLength_) - 1;
    pairs.resize(4 * static_cast<std::size_t>(aEnd - aFirst) + 4);
    std::size_t count = 0;
    for (Index a = aFirst; a < aEnd; ++a) {
      const std::int64_t low =
          std::max<std::int64_t>(static_cast<std::int64_t>(begins[a]) + range.low, 0);
      const std::int64_t high =
          std::min<std::int64_t>(static_cast<std::int64_t>(ends[a]) - 1 + range.high, lastX);
      if (low > high) {
        continue;
      }
      const Index c = static_cast<Index>(
          cFirst + startsUpTo[low] - bits(Scan::member(otherRow, static_cast<std::uint64_t>(low))));
      const Index cEnd = static_cast<Index>(cFirst + startsUpTo[high]);
      pairs[count] = a;
      pairs[count + 1] = c;
      pairs[count + 2] = a;
      pairs[count + 3] = static_cast<Index>(c + 1);
      if (flat) {
        count += 2 * (bits(c < cEnd) & bits(sameValue(row(r)[begins[a]], row(other)[begins[c]])));
        for (Index d = static_cast<Index>(c + 1); d < cEnd; ++d) {
          if (sameValue(row(r)[begins[a]], row(other)[begins[d]])) {
            pairs.push_back(a);
            pairs.push_back(d);
          }
        }
      } else {
        // 2 entries per pair, for at most the two pairs stored above.
        const std::int64_t meets = static_cast<std::int64_t>(cEnd) - static_cast<std::int64_t>(c);
        count += 2 * static_cast<std::size_t>(
                         std::min<std::int64_t>(std::max<std::int64_t>(meets, 0), 2));
        for (Index d = static_cast<Index>(c + 2); d < cEnd; ++d) {
          pairs.push_back(a);
          pairs.push_back(d);
        }
      }
    }
    Index* parents = runs.labels.get();
    for (std::size_t i = 0; i < count; i += 2) {
      unite(parents, pairs[i], pairs[i + 1]);
    }
    for (std::size_t i = 4 * static_cast<std::size_t>(aEnd - aFirst) + 4; i < pairs.size();
         i += 2) {
      unite(parents, pairs[i], pairs[i + 1]);
    }
  }

  static Index find(Index* parents, Index i) {
    while (parents[i] != i) {
      parents[i] = parents[parents[i]];  // path halving
      i = parents[i];
    }
    return i;
  }

  /// The root of every component stays its first run: the smaller root wins.
  static void unite(Index* parents, Index a, Index b) {
    if (parents[a] == parents[b]) {
      return;  // common, and cheaper than two finds
    }
    a = find(parents, a);
    b = find(parents, b);
    if (a < b) {
      parents[b] = a;
    } else {
      parents[a] = b;
    }
  }

  /// Turns parents into labels in one ascending pass: every parent precedes
  /// its child, so it holds its label already when the child is reached.
  static Index resolve(RunTable<Index>& runs) {
    Index count = 0;
    Index* labels = runs.labels.get();
    const std::size_t total = runs.count;
    for (std::size_t i = 0; i < total; ++i) {
      labels[i] = labels[i] == static_cast<Index>(i) ? ++count : labels[labels[i]];
    }
    return count;
  }

  const T* values_;
  const Sizes& sizes_;
  std::uint64_t rowLength_;
  std::uint64_t rows_;
  std::vector<RowLink> links_;
};

}  // namespace analysis
}  // namespace detail
}  // namespace zorvane
