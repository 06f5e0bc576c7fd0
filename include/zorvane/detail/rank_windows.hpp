/// \file
/// The structures of the rank filters (rank.hpp): the order they select in,
/// the windows that slide along a row (a two-level histogram for 8- and
/// 16-bit integers, a sorted array for the other types); the selection
/// networks of small masks are in rank_networks.hpp.
#pragma once

#include <algorithm>    // std::lower_bound, std::max, std::min, std::upper_bound
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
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

  /// With no bins when capacity is 0 (a ranker that does not slide).
  explicit HistogramWindow(std::size_t capacity)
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
  /// The top 16 bits of the key.
  static std::uint16_t bucketOf(T value) {
    return static_cast<std::uint16_t>(of(value) >> (bits - 16));
  }
};

/// The values of a window of 4- or 8-byte values as counts per bucket, the
/// top 16 bits of their keys, in a 16-bit histogram. A selection finds the
/// bucket of the rank there; the caller then selects among the window's
/// values in that bucket, which on most images are a few, or takes the one
/// value a bucket holds from the sum of its keys.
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

  explicit BucketWindow(std::size_t capacity)
      : buckets(capacity), sums(capacity == 0 ? 0 : std::size_t{1} << 16, 0) {}

  void clear() {}
  void add(T value) {
    const Key key = Keys::of(value);
    buckets.add(bucketOf(key));
    sums[bucketOf(key)] += key;
  }
  void remove(T value) {
    const Key key = Keys::of(value);
    buckets.remove(bucketOf(key));
    sums[bucketOf(key)] -= key;
  }
  void exchange(T entering, T leaving) {
    const Key in = Keys::of(entering);
    const Key out = Keys::of(leaving);
    buckets.exchange(bucketOf(in), bucketOf(out));
    sums[bucketOf(in)] += in;
    sums[bucketOf(out)] -= out;
  }
  std::size_t size() const { return buckets.size(); }

  /// The bucket that holds rank r < size(), and in below the count of the
  /// values in lower buckets.
  std::uint16_t bucketOfRank(std::size_t r, std::size_t& below) { return buckets.select(r, below); }

  /// Whether the bucket holds one value, and then that value in value.
  bool onlyValue(std::uint16_t bucket, T& value) const {
    if (buckets.countOf(bucket) != 1) {
      return false;
    }
    value = Keys::from(sums[bucket]);
    return true;
  }

 private:
  using Keys = OrderedKey<T>;
  using Key = typename Keys::Key;
  static std::uint16_t bucketOf(Key key) {
    return static_cast<std::uint16_t>(key >> (Keys::bits - 16));
  }

  HistogramWindow<std::uint16_t> buckets;
  /// Per bucket, the sum of its values' keys, modulo 2^bits: the key itself
  /// when the bucket holds one value, which then needs no scan.
  std::vector<Key> sums;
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

  /// Room for capacity values, reserved up front.
  explicit SortedWindow(std::size_t capacity) {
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
