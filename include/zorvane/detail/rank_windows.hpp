/// \file
/// The structures of the rank filters (rank.hpp): the order they select in,
/// the windows that slide along a row (histograms of two and three levels
/// for 8- and 16-bit integers, a histogram over buckets fitted to the image
/// for 4- and 8-byte types, a sorted array for the others); the selection
/// networks of small masks are in rank_networks.hpp.
#pragma once

#include <algorithm>    // std::lower_bound, std::max, std::min, std::upper_bound
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
#include <queue>        // std::priority_queue
#include <type_traits>  // std::is_floating_point_v, std::is_integral_v, std::make_unsigned_t
#include <utility>      // std::pair
#include <vector>       // std::vector

namespace zorvane {
namespace detail {

/// The order of the rank filters: <, with NaN above every other value and
/// equal to every NaN (a strict weak order, unlike < alone).
struct RankLess {
  template <typename T>
  bool operator()(T a, T b) const {
    if constexpr (std::is_floating_point_v<T>) {
      // NOLINTNEXTLINE(misc-redundant-expression): NaN tests
      return a < b || (b != b && a == a);
    } else {
      return a < b;
    }
  }
};

/// What the windows without shared data share: nothing.
struct NoWindowData {
  NoWindowData() = default;
  template <typename T>
  NoWindowData(const T* /*values*/, std::size_t /*count*/, T /*extra*/, std::size_t /*members*/) {}
};

/// The values of a window as counts per value, for integer types of one or
/// two bytes: fine bins per value, and coarser levels of 16 values each
/// (8-bit: 16 coarse bins; 16-bit: 4096 middle and 256 coarse bins). A
/// selection walks the 256 coarse bins of 16-bit types from where the last
/// one ended (the count below that bin is kept up to date), and the 16
/// bins of each other level in full. Holds at most 2^32 - 1 values.
template <typename T, bool = std::is_integral_v<T> && (sizeof(T) <= 2)>
class HistogramWindow {
 public:
  static constexpr bool applies = false;
};

template <typename T>
class HistogramWindow<T, true> {
 public:
  static constexpr bool applies = true;
  /// Emptied by removing the values it holds, cheaper than zeroing the bins.
  static constexpr bool clearsByRemoval = true;
  /// add() and remove() of a batch of values, as the sorted window has it.
  static constexpr bool batches = false;
  static constexpr bool selectsByBucket = false;
  using Shared = NoWindowData;

  /// With no bins when capacity is 0 (a ranker that does not slide).
  explicit HistogramWindow(std::size_t capacity, const Shared& /*shared*/ = {})
      : fine(capacity == 0 ? 0 : binCount, 0),
        middle(capacity == 0 || !threeLevels ? 0 : binCount >> 4, 0),
        coarse(capacity == 0 ? 0 : coarseCount, 0) {}

  void clear() {}  // empty after the removals
  void add(T value) {
    change(keyOf(value), 1);
    ++count;
  }
  void remove(T value) {
    change(keyOf(value), ~std::size_t{0});
    --count;
  }
  /// add(entering) and remove(leaving), the count unchanged: one dependency
  /// chain fewer per change.
  void exchange(T entering, T leaving) {
    change(keyOf(entering), 1);
    change(keyOf(leaving), ~std::size_t{0});
  }
  std::size_t size() const { return count; }
  /// How many of the window's values equal value.
  std::size_t countOf(T value) const { return fine[keyOf(value)]; }

  /// The value of rank r < size().
  T select(std::size_t r) {
    std::size_t below = 0;
    return select(r, below);
  }

  /// The value of rank r < size(), and in below the count of smaller values.
  T select(std::size_t r, std::size_t& below) {
    below = 0;
    std::size_t bin = 0;
    if constexpr (threeLevels) {
      while (belowCoarse > r) {
        belowCoarse -= coarse[--coarseAt];
      }
      while (belowCoarse + coarse[coarseAt] <= r) {
        belowCoarse += coarse[coarseAt++];
      }
      below = belowCoarse;
      bin = (coarseAt << 4) + binOfRank(&middle[coarseAt << 4], r, below);
    } else {
      bin = binOfRank(coarse.data(), r, below);
    }
    bin = (bin << 4) + binOfRank(&fine[bin << 4], r, below);
    return valueOf(bin);
  }

 private:
  using Unsigned = std::make_unsigned_t<T>;
  static constexpr unsigned bits = 8 * sizeof(T);
  static constexpr bool threeLevels = bits == 16;
  static constexpr unsigned coarseShift = threeLevels ? 8 : 4;
  static constexpr std::size_t binCount = std::size_t{1} << bits;
  static constexpr std::size_t coarseCount = binCount >> coarseShift;
  /// Signed types shift by half the range, so that keys keep the order.
  static constexpr Unsigned flip = std::is_signed_v<T> ? Unsigned(Unsigned{1} << (bits - 1)) : 0;

  static std::size_t keyOf(T value) {
    return static_cast<std::size_t>(static_cast<Unsigned>(static_cast<Unsigned>(value) ^ flip));
  }
  static T valueOf(std::size_t key) {
    return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(key) ^ flip));
  }

  /// The first of 16 bins whose values, with `below` values before them,
  /// reach past rank r, and below increased by the values of the bins
  /// before it. A fixed walk without branches: the end of a walk that stops
  /// where the rank lies is mispredicted about every time on noise.
  static std::size_t binOfRank(const std::uint32_t* bins, std::size_t r, std::size_t& below) {
    std::size_t index = 0;
    std::size_t sum = below;
    std::size_t passed = below;
    for (std::size_t k = 0; k < 16; ++k) {
      sum += bins[k];
      const bool before = sum <= r;
      index += before ? 1 : 0;
      passed += before ? bins[k] : 0;
    }
    below = passed;
    return index;
  }

  /// by is 1 or, wrapping, -1.
  void change(std::size_t key, std::size_t by) {
    const auto step = static_cast<std::uint32_t>(by);
    fine[key] += step;
    if constexpr (threeLevels) {
      middle[key >> 4] += step;
    }
    const std::size_t c = key >> coarseShift;
    coarse[c] += step;
    if constexpr (threeLevels) {
      // Without a branch: on noise it would go either way.
      belowCoarse += by & (std::size_t{0} - static_cast<std::size_t>(c < coarseAt));
    }
  }

  std::vector<std::uint32_t> fine;
  std::vector<std::uint32_t> middle;  ///< 16-bit types only
  std::vector<std::uint32_t> coarse;
  std::size_t count = 0;
  std::size_t coarseAt = 0;     ///< the coarse bin the last selection ended in
  std::size_t belowCoarse = 0;  ///< the values in the coarse bins below coarseAt
};

/// Order-preserving unsigned keys of the 4- and 8-byte pixel types: keys
/// compare as RankLess compares the values, -0 just below +0, every NaN
/// the largest key (read back as one NaN).
template <typename T>
struct OrderedKey {
  using Key = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  static constexpr unsigned bits = 8 * sizeof(T);
  static constexpr Key top = Key{1} << (bits - 1);

  static Key of(T value) {
    if constexpr (std::is_floating_point_v<T>) {
      Key b = 0;
      std::memcpy(&b, &value, sizeof b);
      // Without branches: every NaN as the largest positive pattern, then
      // negative values with every bit flipped, positive ones with the sign.
      // NOLINTNEXTLINE(misc-redundant-expression): NaN test
      b = value != value ? static_cast<Key>(~top) : b;
      const auto negative = static_cast<Key>(Key{0} - (b >> (bits - 1)));
      return static_cast<Key>(b ^ (negative | top));
    } else {
      return static_cast<Key>(static_cast<Key>(value) ^ (std::is_signed_v<T> ? top : Key{0}));
    }
  }
  static T from(Key key) {
    if constexpr (std::is_floating_point_v<T>) {
      const Key b = (key & top) != 0 ? static_cast<Key>(key ^ top) : static_cast<Key>(~key);
      T value;
      std::memcpy(&value, &b, sizeof value);
      return value;
    } else {
      return static_cast<T>(key ^ (std::is_signed_v<T> ? top : Key{0}));
    }
  }
};

/// The position of the highest set bit plus one (0 for 0).
template <typename Key>
unsigned bitWidth(Key value) {
  unsigned width = 0;
  for (; value != 0; value >>= 1) {
    ++width;
  }
  return width;
}

/// A value's key and its bucket, as a bucket window takes it.
template <typename T>
struct BucketedKey {
  typename OrderedKey<T>::Key key;
  std::uint32_t bucket;
};

/// Rows of an image converted to bucketed keys, the ones used last kept:
/// a sliding window reads each image row of its mask for many rows.
template <typename T>
class BucketedRows {
 public:
  /// Room for `count` rows unless that takes more than this many bytes.
  static constexpr std::size_t memoryLimit = std::size_t{4} << 20;

  /// Whether there is room for count rows of rowLength (every call with
  /// the same rowLength), made when there is not yet; invalidates the rows
  /// row() returned.
  bool reserve(std::size_t count, std::uint64_t rowLength) {
    if (count * rowLength * sizeof(BucketedKey<T>) > memoryLimit) {
      return false;
    }
    if (starts.size() < count) {
      length = static_cast<std::size_t>(rowLength);
      keys.resize(count * length);
      starts.resize(count, -1);
      used.resize(count, 0);
    }
    return true;
  }

  /// The row of in that starts at start, converted unless it is kept;
  /// stamp marks the rows in use (those of the current row), which stay.
  template <typename Map>
  const BucketedKey<T>* row(const T* in, std::int64_t start, const Map& map, std::uint64_t stamp) {
    std::size_t slot = 0;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      if (starts[s] == start) {
        used[s] = stamp;
        return &keys[s * length];
      }
      slot = used[s] < used[slot] ? s : slot;
    }
    starts[slot] = start;
    used[slot] = stamp;
    BucketedKey<T>* const converted = &keys[slot * length];
    const typename Map::Buckets buckets(map);
    for (std::size_t x = 0; x < length; ++x) {
      converted[x] = buckets.bucketed(in[start + static_cast<std::int64_t>(x)]);
    }
    return converted;
  }

 private:
  std::size_t length = 0;
  std::vector<BucketedKey<T>> keys;
  std::vector<std::int64_t> starts;  ///< per slot, the image row's start, -1 for none
  std::vector<std::uint64_t> used;   ///< per slot, the stamp of its last use
};

/// An order-preserving map of the keys of an image's values onto a few
/// thousand buckets, fitted to the image so that its values spread evenly
/// over them: the keys' range is cut into groups of equal width, and each
/// group gets a power of two of buckets, about in proportion to the share of
/// a sample of the image's values it holds (at least one). A window of
/// random-looking values then rarely holds more than one value in the
/// bucket of a rank, whatever the image's range and distribution. Holds
/// only keys in the range it was fitted to.
template <typename T>
class BucketMap {
 public:
  using Keys = OrderedKey<T>;
  using Key = typename Keys::Key;

  /// No buckets, for rankers that do not slide.
  BucketMap() = default;

  /// For windows of `members` values among values[0 .. count) and extra
  /// (the border value): one pass for the keys' range, one over a sample
  /// of at most 65536 values for the groups' shares.
  BucketMap(const T* values, std::size_t count, T extra, std::size_t members) {
    low = Keys::of(extra);
    Key high = low;
    for (std::size_t i = 0; i < count; ++i) {
      const Key key = Keys::of(values[i]);
      low = key < low ? key : low;
      high = key > high ? key : high;
    }
    buckets = bucketCountFor(members);
    const unsigned groupBits = bitWidth(buckets) - 5;  // 1/16 of the buckets
    const unsigned spanBits = bitWidth(static_cast<Key>(high - low));
    groupShift = spanBits > groupBits ? spanBits - groupBits : 0;
    const std::vector<unsigned> bits = bucketBits(sampleShares(values, count, high));
    groups.reserve(bits.size());
    firsts.reserve(bits.size());
    std::uint32_t next = 0;
    for (std::size_t g = 0; g < bits.size(); ++g) {
      const unsigned shift = groupShift - bits[g];
      // offset >> shift counts from the group's first key, g << bits.
      const auto start = static_cast<std::uint32_t>(static_cast<Key>(g) << bits[g]);
      firsts.push_back(next);
      groups.push_back(std::uint64_t{shift} << 32 | static_cast<std::uint32_t>(next - start));
      next += std::uint32_t{1} << bits[g];
    }
  }

  /// How many buckets a window needs: a multiple of 16, 0 without a fit.
  std::size_t size() const { return buckets; }

  /// The bucket of a key in the fitted range.
  std::uint32_t of(Key key) const { return Buckets(*this).of(key); }

  /// of() with the map's fields in local variables (which stores to a
  /// window's counts cannot alias), for loops over many keys.
  class Buckets {
   public:
    explicit Buckets(const BucketMap& map)
        : low(map.low), groupShift(map.groupShift), groups(map.groups.data()) {}
    std::uint32_t of(Key key) const {
      const auto offset = static_cast<Key>(key - low);
      const std::uint64_t group = groups[static_cast<std::size_t>(offset >> groupShift)];
      return static_cast<std::uint32_t>(group) +
             static_cast<std::uint32_t>(offset >> static_cast<unsigned>(group >> 32));
    }
    BucketedKey<T> bucketed(T value) const {
      const Key key = Keys::of(value);
      return {key, of(key)};
    }

   private:
    Key low;
    unsigned groupShift;
    const std::uint64_t* groups;
  };

  /// The keys of a bucket: from .. from + width.
  struct KeyRange {
    Key from;
    Key width;
    /// Without a branch, for scans.
    bool holds(Key key) const { return static_cast<Key>(key - from) <= width; }
  };
  KeyRange keysOf(std::uint32_t bucket) const {
    const auto group =
        static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), bucket) -
                                 firsts.begin()) -
        1;
    const auto shift = static_cast<unsigned>(groups[group] >> 32);
    const auto first = static_cast<Key>((static_cast<Key>(group) << groupShift) +
                                        (static_cast<Key>(bucket - firsts[group]) << shift));
    return {static_cast<Key>(low + first), static_cast<Key>((Key{1} << shift) - 1)};
  }

 private:
  /// About 64 buckets per member, in 1024 .. 65536.
  static std::size_t bucketCountFor(std::size_t members) {
    std::size_t count = 1024;
    while (count < 65536 && count < 64 * members) {
      count *= 2;
    }
    return count;
  }

  /// Per group, log2 of its buckets: one each, then doubled, the group with
  /// the most sampled values per bucket first, while the buckets last (and
  /// a bucket holds more than one key and one sampled value).
  std::vector<unsigned> bucketBits(const std::vector<std::size_t>& shares) const {
    std::vector<unsigned> bits(shares.size(), 0);
    // Fewer values per bucket (shares[g] / 2^bits[g]) orders first.
    const auto lighter = [&](std::size_t a, std::size_t b) {
      return (shares[a] << bits[b]) < (shares[b] << bits[a]);
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(lighter)> heaviest(lighter);
    for (std::size_t g = 0; g < shares.size(); ++g) {
      heaviest.push(g);
    }
    std::size_t left = buckets - shares.size();
    while (!heaviest.empty()) {
      const std::size_t g = heaviest.top();
      heaviest.pop();
      const std::size_t more = std::size_t{1} << bits[g];
      if (shares[g] > more && bits[g] < groupShift && more <= left) {
        ++bits[g];
        left -= more;
        heaviest.push(g);
      }
    }
    return bits;
  }

  /// Per group, how many of an evenly spaced sample of the values it holds.
  std::vector<std::size_t> sampleShares(const T* values, std::size_t count, Key high) const {
    std::vector<std::size_t> shares(
        static_cast<std::size_t>(static_cast<Key>(high - low) >> groupShift) + 1, 0);
    const std::size_t stride = std::max<std::size_t>(1, count / 65536);
    for (std::size_t i = 0; i < count; i += stride) {
      ++shares[static_cast<std::size_t>(static_cast<Key>(Keys::of(values[i]) - low) >> groupShift)];
    }
    return shares;
  }

  Key low = 0;
  unsigned groupShift = 0;
  std::size_t buckets = 0;
  /// Per group: the shift of a key's offset to its bucket in the group
  /// << 32 | what to add to the shifted offset, modulo 2^32.
  std::vector<std::uint64_t> groups;
  std::vector<std::uint32_t> firsts;  ///< per group, its first bucket (ascending)
};

/// The values of a window of 4- or 8-byte values as counts per bucket of a
/// BucketMap, in two levels (the buckets, and coarse bins of 16), for
/// windows of up to 2^32 - 1 values. A selection walks the coarse bins
/// from where the last one ended (the count below that bin is kept up to
/// date) and the 16 buckets of the bin in full; it finds the bucket of the
/// rank, and the caller then takes the one value the bucket holds (from
/// the sum of its keys) or selects among the window's values in it.
template <typename T, bool = std::is_arithmetic_v<T> && (sizeof(T) == 4 || sizeof(T) == 8) &&
                             !std::is_same_v<T, long double>>
class BucketWindow {
 public:
  static constexpr bool applies = false;
};

template <typename T>
class BucketWindow<T, true> {
 public:
  static constexpr bool applies = true;
  static constexpr bool clearsByRemoval = true;
  static constexpr bool batches = false;
  static constexpr bool selectsByBucket = true;
  using Shared = BucketMap<T>;
  using KeyRange = typename Shared::KeyRange;

  /// Holds the values map was fitted to; with no bins when capacity is 0.
  BucketWindow(std::size_t capacity, const Shared& map)
      : buckets(&map),
        fine(capacity == 0 ? 0 : map.size(), Cell{}),
        coarse(capacity == 0 ? 0 : map.size() / 16, 0) {}

  void clear() {}
  void add(T value) {
    change(Keys::of(value), 1);
    ++count;
  }
  void remove(T value) {
    change(Keys::of(value), ~std::size_t{0});
    --count;
  }
  /// Makes the steps of a row read rows of keys and buckets converted once
  /// for every step (and for the next rows while they are among the
  /// recently used), where exchangeAll(at, ...) reads at[entering[k]] and
  /// at[leaving[k]] inside the row of in that starts at rowStarts[k], of
  /// length rowLength. Without the memory for them (see
  /// BucketedRows::memoryLimit), the steps convert each value as they read it.
  void prepareSteps(const T* in, const std::int64_t* entering, const std::int64_t* leaving,
                    const std::int64_t* rowStarts, std::size_t n, std::uint64_t rowLength) {
    prepared.clear();
    if (!rows.reserve(2 * n, rowLength)) {
      return;
    }
    ++stamp;
    const BucketedKey<T>* row = nullptr;
    for (std::size_t k = 0; k < n; ++k) {
      // A mask row's runs follow each other.
      if (k == 0 || rowStarts[k] != rowStarts[k - 1]) {
        row = rows.row(in, rowStarts[k], *buckets, stamp);
      }
      prepared.push_back(Change{row, entering[k] - rowStarts[k]});
      prepared.push_back(Change{row, leaving[k] - rowStarts[k]});
    }
  }

  /// exchange(at[entering[k]], at[leaving[k]]) for k below n, at = in + x
  /// (prepareSteps() has run for this row), with the map and the bins in
  /// local variables.
  void exchangeAll(const T* at, std::uint64_t x, const std::int64_t* entering,
                   const std::int64_t* leaving, std::size_t n) {
    Cell* const cells = fine.data();
    std::uint32_t* const coarseCounts = coarse.data();
    const std::size_t at0 = coarseAt;
    std::size_t below = belowCoarse;
    const auto update = [&](BucketedKey<T> in, BucketedKey<T> out) {
      ++cells[in.bucket].count;
      cells[in.bucket].sum += in.key;
      --cells[out.bucket].count;
      cells[out.bucket].sum -= out.key;
      ++coarseCounts[in.bucket >> 4];
      --coarseCounts[out.bucket >> 4];
      below += static_cast<std::size_t>((in.bucket >> 4) < at0);
      below -= static_cast<std::size_t>((out.bucket >> 4) < at0);
    };
    if (!prepared.empty()) {
      const auto p = static_cast<std::int64_t>(x);
      for (std::size_t k = 0; k < prepared.size(); k += 2) {
        update(prepared[k].row[p + prepared[k].offset],
               prepared[k + 1].row[p + prepared[k + 1].offset]);
      }
    } else {
      const typename Shared::Buckets map(*buckets);
      for (std::size_t k = 0; k < n; ++k) {
        update(map.bucketed(at[entering[k]]), map.bucketed(at[leaving[k]]));
      }
    }
    belowCoarse = below;
  }
  std::size_t size() const { return count; }

  /// The bucket that holds rank r < size(), and in below the count of the
  /// values in lower buckets.
  std::uint32_t bucketOfRank(std::size_t r, std::size_t& below) {
    // In local variables, which the compiler keeps in registers.
    const std::uint32_t* const counts = coarse.data();
    std::size_t at = coarseAt;
    std::size_t before = belowCoarse;
    while (before > r) {
      before -= counts[--at];
    }
    while (before + counts[at] <= r) {
      before += counts[at++];
    }
    coarseAt = at;
    belowCoarse = before;
    below = before;
    return static_cast<std::uint32_t>((at << 4) + bucketAmong16(&fine[at << 4], r, below));
  }

  /// Whether the bucket holds one value, and then that value in value.
  bool onlyValue(std::uint32_t bucket, T& value) const {
    if (fine[bucket].count != 1) {
      return false;
    }
    value = Keys::from(fine[bucket].sum);
    return true;
  }

  KeyRange keysOf(std::uint32_t bucket) const { return buckets->keysOf(bucket); }

 private:
  using Keys = OrderedKey<T>;
  using Key = typename Keys::Key;

  /// by is 1 or, wrapping, -1.
  void change(Key key, std::size_t by) {
    const std::uint32_t bucket = buckets->of(key);
    fine[bucket].count += static_cast<std::uint32_t>(by);
    fine[bucket].sum += static_cast<Key>(static_cast<Key>(by) * key);
    const std::size_t c = bucket >> 4;
    coarse[c] += static_cast<std::uint32_t>(by);
    // Without a branch: on noise it would go either way.
    belowCoarse += by & (std::size_t{0} - static_cast<std::size_t>(c < coarseAt));
  }

  /// A bucket's count of values, and the sum of their keys modulo 2^bits:
  /// the key itself when the bucket holds one value, which then needs no
  /// scan. Side by side, as a change updates both.
  struct Cell {
    std::uint32_t count = 0;
    Key sum = 0;
  };

  /// The first of 16 buckets (counts cells[k].count) whose values, with
  /// `below` values before them, reach past rank r, and below increased by
  /// the values of the buckets before it: HistogramWindow's walk, in
  /// arithmetic rather than conditions, on which GCC branches here.
  static std::size_t bucketAmong16(const Cell* cells, std::size_t r, std::size_t& below) {
    std::size_t index = 0;
    std::size_t sum = below;
    std::size_t passed = below;
    for (std::size_t k = 0; k < 16; ++k) {
      const std::size_t n = cells[k].count;
      sum += n;
      const auto before = static_cast<std::size_t>(sum <= r);
      index += before;
      passed += n * before;
    }
    below = passed;
    return index;
  }

  /// A change of a prepared step: the element at x + offset of a row.
  struct Change {
    const BucketedKey<T>* row;
    std::int64_t offset;
  };

  const Shared* buckets;
  BucketedRows<T> rows;
  std::vector<Change> prepared;  ///< entering, leaving, entering, ...
  std::uint64_t stamp = 0;
  std::vector<Cell> fine;
  std::vector<std::uint32_t> coarse;
  std::size_t count = 0;
  std::size_t coarseAt = 0;     ///< the coarse bin the last selection ended in
  std::size_t belowCoarse = 0;  ///< the values in the coarse bins below coarseAt
};

/// The values of a window sorted by RankLess. A step replaces a batch of
/// values in one merge over the window, instead of moving the values after
/// each change and searching for its place.
template <typename T>
class SortedWindow {
 public:
  static constexpr bool clearsByRemoval = false;
  static constexpr bool batches = true;
  static constexpr bool selectsByBucket = false;

  using Shared = NoWindowData;

  /// Room for capacity values, reserved up front.
  explicit SortedWindow(std::size_t capacity, const Shared& /*shared*/ = {}) {
    values.reserve(capacity);
    merged.reserve(capacity);
  }

  void clear() { values.clear(); }
  void add(T value) {
    values.insert(std::upper_bound(values.begin(), values.end(), value, RankLess()), value);
  }
  /// value must be in the window (an equal value is the same value).
  void remove(T value) {
    values.erase(std::lower_bound(values.begin(), values.end(), value, RankLess()));
  }
  /// Adds the values of entering and removes those of leaving (which the
  /// window holds); both sorted by RankLess.
  void replace(const std::vector<T>& entering, const std::vector<T>& leaving) {
    const RankLess less;
    merged.clear();
    std::size_t e = 0;
    std::size_t l = 0;
    for (const T value : values) {
      if (l < leaving.size() && !less(value, leaving[l]) && !less(leaving[l], value)) {
        ++l;
        continue;
      }
      while (e < entering.size() && less(entering[e], value)) {
        merged.push_back(entering[e++]);
      }
      merged.push_back(value);
    }
    for (; e < entering.size(); ++e) {
      merged.push_back(entering[e]);
    }
    values.swap(merged);
  }
  std::size_t size() const { return values.size(); }
  T select(std::size_t r) const { return values[r]; }

 private:
  std::vector<T> values;
  std::vector<T> merged;
};

}  // namespace detail
}  // namespace zorvane
