/// \file
/// Selection networks of the rank filters (rank.hpp): the value of one rank
/// among a location's neighbors, computed for a whole run of interior
/// locations at once by comparators that take the element-wise minimum and
/// maximum of runs, which GCC and Clang vectorise at the baseline
/// instruction set.
///
/// Values are compared as keys (NetworkKeys) in the form that the baseline
/// has one min and one max instruction for: most integers as they are,
/// uint16_t and int8_t shifted by half their range, float and double as
/// they are with NaN taken as +inf (NaN-aware comparisons take several
/// instructions each); where such a network gives +inf, the NaN among the
/// location's values are counted to tell whether the rank falls on them.
/// -0 and +0 are equal, as < has them (scipy.ndimage's order): either may
/// come out, as on every other path. long double compares NaN-aware,
/// without vectors.
///
/// Two forms:
/// - SelectionNetwork::boxMedian: the median of an H x H box (H 3 or 5) in one plane: each
///   column of H values is sorted once for the H windows that share it, and
///   a fixed merge network, unrolled at compile time, selects the median of
///   the sorted columns of a window in registers.
/// - SelectionNetwork::run: any mask of a few members and any rank: the
///   comparators of Batcher's odd-even merge sort that the rank depends on
///   (each kept as min and max, or as only the side that is read later),
///   applied lane by lane to blocks of locations.
#pragma once

#include <algorithm>    // std::min
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int8_t, std::int16_t, std::uint16_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::conditional_t, std::is_same_v
#include <utility>      // std::index_sequence, std::make_index_sequence
#include <vector>       // std::vector

// The comparators of a network inline into the loop that runs them, however
// many there are (past GCC's inlining limits the wires leave the registers
// and the loop does not vectorise).
#if defined(__GNUC__)
#define ZORVANE_NETWORK_INLINE inline __attribute__((always_inline))
#else
#define ZORVANE_NETWORK_INLINE inline
#endif

namespace zorvane {
namespace detail {

/// The keys a network compares, in the order of the values: the values
/// themselves, but for the types whose minimum and maximum the baseline
/// vector instructions lack in that form (SSE2 has them for unsigned 8-bit
/// and signed 16-bit integers): uint16_t and int8_t shift by half their
/// range. from(of(v)) is v.
template <typename T>
struct NetworkKeys {
  using Key = T;
  /// Whether the keys stand NaN as +inf (FloatingNetworkKeys).
  static constexpr bool nanAsInfinity = false;
  ZORVANE_NETWORK_INLINE static Key of(T value) { return value; }
  ZORVANE_NETWORK_INLINE static T from(Key key) { return key; }
};

template <>
struct NetworkKeys<std::uint16_t> {
  using Key = std::int16_t;
  static constexpr bool nanAsInfinity = false;
  ZORVANE_NETWORK_INLINE static Key of(std::uint16_t value) {
    return static_cast<Key>(value ^ 0x8000U);
  }
  ZORVANE_NETWORK_INLINE static std::uint16_t from(Key key) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(key) ^ 0x8000U);
  }
};

template <>
struct NetworkKeys<std::int8_t> {
  using Key = std::uint8_t;
  static constexpr bool nanAsInfinity = false;
  ZORVANE_NETWORK_INLINE static Key of(std::int8_t value) {
    return static_cast<Key>(static_cast<Key>(value) ^ 0x80U);
  }
  ZORVANE_NETWORK_INLINE static std::int8_t from(Key key) {
    return static_cast<std::int8_t>(static_cast<Key>(key ^ 0x80U));
  }
};

/// float and double compare as plain values, one min or max instruction
/// each, with NaN as +inf. Where the network's value is +inf, the value of
/// rank r among m is NaN when more than m - 1 - r of them are NaN (else it
/// is the network's: the m - count smallest values are the numbers either
/// way), which the network then counts for those locations alone. -0 and
/// +0 are equal there, as < has them.
template <typename T>
struct FloatingNetworkKeys {
  using Key = T;
  static constexpr bool nanAsInfinity = true;
  ZORVANE_NETWORK_INLINE static Key of(T value) {
    // NaN and +inf to +inf: one min instruction.
    const T infinity = std::numeric_limits<T>::infinity();
    return value < infinity ? value : infinity;
  }
  ZORVANE_NETWORK_INLINE static T from(Key key) { return key; }
  ZORVANE_NETWORK_INLINE static bool isNaN(T value) {
    return value != value;  // NOLINT(misc-redundant-expression): NaN test
  }
  /// Bits of +inf among the patterns or-ed into found: vectorises where a
  /// floating comparison's reduction does not.
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  ZORVANE_NETWORK_INLINE static Bits infinityBit(T value) {
    const T infinity = std::numeric_limits<T>::infinity();
    Bits pattern = 0;
    std::memcpy(&pattern, &infinity, sizeof pattern);
    Bits b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b == pattern ? Bits{1} : Bits{0};
  }
  /// Whether +inf is among values[0 .. length - 1].
  static bool holdsInfinity(const T* __restrict values, std::size_t length) {
    Bits found = 0;
    for (std::size_t i = 0; i < length; ++i) {
      found |= infinityBit(values[i]);
    }
    return found != 0;
  }
};

template <>
struct NetworkKeys<float> : FloatingNetworkKeys<float> {};
template <>
struct NetworkKeys<double> : FloatingNetworkKeys<double> {};

/// Whether x and y swap to be in order (equal ones need not), without a
/// branch: y < x or, for long double (whose keys keep NaN), x is NaN (so y
/// is not larger).
template <typename K>
ZORVANE_NETWORK_INLINE bool outOfOrder(K x, K y) {
  if constexpr (std::is_same_v<K, long double>) {
    // NOLINTNEXTLINE(misc-redundant-expression): NaN test
    return (y < x) | (x != x);
  } else {
    return y < x;
  }
}

/// The smaller and the larger of two keys: min and max, one vector
/// instruction each where the baseline has them. The two compare in
/// opposite directions, so that the compiler does not share one comparison
/// between them and blend (three instructions more per pair of floats).
template <typename K>
ZORVANE_NETWORK_INLINE K lowerOf(K x, K y) {
  if constexpr (std::is_same_v<K, long double>) {
    return outOfOrder(x, y) ? y : x;
  } else {
    return x < y ? x : y;
  }
}
template <typename K>
ZORVANE_NETWORK_INLINE K higherOf(K x, K y) {
  return outOfOrder(x, y) ? x : y;
}

/// A comparator of a network: the smaller of wires a and b to a, the
/// larger to b; low and high keep only the one of the two that is read
/// later.
struct Comparator {
  enum Kind : unsigned char { both, low, high };
  unsigned short a;
  unsigned short b;
  Kind kind;
};

/// The median of an H x H box from its sorted columns: wire c * H + l holds
/// the value of level l (0 the smallest) of column c; a merge network
/// leaves the median in wire `result`.
template <std::size_t H>
struct BoxMedianNetwork;

template <>
struct BoxMedianNetwork<3> {
  static constexpr Comparator columnSort[] = {
      {0, 1, Comparator::both}, {0, 2, Comparator::both}, {1, 2, Comparator::both}};
  /// The middle of the largest low, the middle middle and the smallest high.
  static constexpr Comparator merge[] = {
      {0, 3, Comparator::high}, {3, 6, Comparator::high},                            // lows: 6
      {2, 5, Comparator::low},  {2, 8, Comparator::low},                             // highs: 2
      {1, 4, Comparator::both}, {4, 7, Comparator::low},  {1, 4, Comparator::high},  // middles: 4
      {6, 4, Comparator::both}, {4, 2, Comparator::low},  {6, 4, Comparator::high}};
  static constexpr std::size_t result = 4;
};

template <>
struct BoxMedianNetwork<5> {
  static constexpr Comparator columnSort[] = {
      {0, 1, Comparator::both}, {3, 4, Comparator::both}, {2, 4, Comparator::both},
      {2, 3, Comparator::both}, {0, 3, Comparator::both}, {0, 2, Comparator::both},
      {1, 4, Comparator::both}, {1, 3, Comparator::both}, {1, 2, Comparator::both}};
  /// Batcher's odd-even merge sort of 64 wires, each column padded to 8
  /// with values above all others (so that the comparators of the padding
  /// rename wires instead of comparing), without the comparators that
  /// never exchange sorted columns (found by running it on every 0/1 input
  /// of sorted columns) and without those the median does not depend on.
  static constexpr Comparator merge[] = {
      {0, 5, Comparator::both},   {1, 6, Comparator::both},   {2, 7, Comparator::both},
      {3, 8, Comparator::both},   {4, 9, Comparator::both},   {10, 15, Comparator::both},
      {11, 16, Comparator::both}, {12, 17, Comparator::both}, {13, 18, Comparator::both},
      {14, 19, Comparator::both}, {4, 5, Comparator::both},   {14, 15, Comparator::both},
      {2, 4, Comparator::both},   {3, 6, Comparator::both},   {7, 5, Comparator::both},
      {12, 14, Comparator::both}, {13, 16, Comparator::both}, {17, 15, Comparator::both},
      {1, 2, Comparator::both},   {3, 4, Comparator::both},   {6, 7, Comparator::both},
      {8, 5, Comparator::both},   {11, 12, Comparator::both}, {13, 14, Comparator::both},
      {16, 17, Comparator::both}, {18, 15, Comparator::both}, {0, 10, Comparator::both},
      {1, 11, Comparator::both},  {2, 12, Comparator::both},  {3, 13, Comparator::both},
      {4, 14, Comparator::both},  {6, 16, Comparator::both},  {7, 17, Comparator::both},
      {8, 18, Comparator::both},  {5, 15, Comparator::both},  {9, 19, Comparator::both},
      {5, 10, Comparator::both},  {9, 11, Comparator::both},  {4, 5, Comparator::both},
      {6, 9, Comparator::both},   {7, 12, Comparator::both},  {8, 13, Comparator::both},
      {14, 10, Comparator::both}, {16, 11, Comparator::both}, {2, 4, Comparator::both},
      {3, 6, Comparator::both},   {7, 5, Comparator::both},   {8, 9, Comparator::both},
      {12, 14, Comparator::both}, {13, 16, Comparator::both}, {17, 10, Comparator::both},
      {18, 11, Comparator::both}, {1, 2, Comparator::both},   {3, 4, Comparator::both},
      {6, 7, Comparator::high},   {8, 5, Comparator::both},   {9, 12, Comparator::both},
      {13, 14, Comparator::both}, {16, 17, Comparator::low},  {18, 10, Comparator::high},
      {11, 15, Comparator::both}, {0, 20, Comparator::high},  {1, 21, Comparator::high},
      {2, 22, Comparator::high},  {3, 23, Comparator::high},  {4, 24, Comparator::high},
      {10, 20, Comparator::low},  {11, 21, Comparator::low},  {15, 22, Comparator::low},
      {19, 23, Comparator::low},  {5, 10, Comparator::high},  {9, 11, Comparator::high},
      {12, 15, Comparator::low},  {13, 19, Comparator::low},  {14, 24, Comparator::low},
      {7, 12, Comparator::high},  {8, 13, Comparator::high},  {14, 10, Comparator::low},
      {16, 11, Comparator::low},  {12, 14, Comparator::high}, {13, 16, Comparator::low},
      {13, 14, Comparator::high}};
  static constexpr std::size_t result = 14;
};

/// Applies comparator `op` to the wires v.
template <typename K>
ZORVANE_NETWORK_INLINE void applyComparator(K* v, const Comparator& op) {
  const K x = v[op.a];
  const K y = v[op.b];
  if (op.kind != Comparator::high) {
    v[op.a] = lowerOf(x, y);
  }
  if (op.kind != Comparator::low) {
    v[op.b] = higherOf(x, y);
  }
}

/// Applies the comparators of a table in order, unrolled, so that the wires
/// stay in registers and the loop around it vectorises.
template <const auto& table, typename K, std::size_t... k>
ZORVANE_NETWORK_INLINE void applyTable(K* v, std::index_sequence<k...> /*unused*/) {
  (applyComparator(v, table[k]), ...);
}

template <const auto& table, typename K>
ZORVANE_NETWORK_INLINE void applyTable(K* v) {
  constexpr std::size_t count = sizeof(table) / sizeof(table[0]);
  applyTable<table>(v, std::make_index_sequence<count>());
}

/// Keys of columns sorted: level l of column j to levels[l * stride + j],
/// for the H rows rows[0 .. H - 1] read at 0 .. length - 1. The levels are
/// one buffer at a fixed stride, so that the loop needs no alias checks.
template <typename T, std::size_t H, std::size_t stride>
void sortColumns(const T* const* rows, typename NetworkKeys<T>::Key* __restrict levels,
                 std::size_t length) {
  using Keys = NetworkKeys<T>;
  using Key = typename Keys::Key;
  const T* source[H];
  for (std::size_t l = 0; l < H; ++l) {
    source[l] = rows[l];
  }
  for (std::size_t j = 0; j < length; ++j) {
    Key v[H];
    for (std::size_t l = 0; l < H; ++l) {
      v[l] = Keys::of(source[l][j]);
    }
    applyTable<BoxMedianNetwork<H>::columnSort>(v);
    for (std::size_t l = 0; l < H; ++l) {
      levels[l * stride + j] = v[l];
    }
  }
}

/// v[k] = wire[k][j] for every k, unrolled (GCC leaves a loop of 25 rolled,
/// and then does not vectorise the loop around it).
template <typename K, std::size_t... k>
ZORVANE_NETWORK_INLINE void loadWires(K* v, const K* const* wire, std::size_t j,
                                      std::index_sequence<k...> /*unused*/) {
  ((v[k] = wire[k][j]), ...);
}

/// The wires of the box median at location j of a block: level l of
/// column c, levels[l * stride + j + c], to v[c * H + l].
///
/// GCC: read at constant offsets from one pointer. Clang carries such loads
/// of one location over to the next (column c + 1 at j is column c at
/// j + 1), a recurrence that keeps it from vectorising the loop, so for it
/// each wire has a pointer of its own, made where it cannot relate them
/// (about 15% slower under GCC, which then needs a register per wire).
template <typename K, std::size_t H, std::size_t stride>
class BoxWires {
 public:
  explicit BoxWires(const K* levels) : base(levels) {
#if defined(__clang__)
    for (std::size_t c = 0; c < H; ++c) {
      for (std::size_t l = 0; l < H; ++l) {
        wire[c * H + l] = levels + l * stride + c;
      }
    }
#endif
  }

  ZORVANE_NETWORK_INLINE void load(K* v, std::size_t j) const {
    load(v, j, std::make_index_sequence<H * H>());
  }

 private:
  /// Unrolled: GCC leaves a loop of 25 rolled, and then does not vectorise
  /// the loop around it.
  template <std::size_t... k>
  ZORVANE_NETWORK_INLINE void load(K* v, std::size_t j,
                                   std::index_sequence<k...> /*unused*/) const {
#if defined(__clang__)
    ((v[k] = wire[k][j]), ...);
#else
    ((v[k] = base[(k % H) * stride + j + k / H]), ...);
#endif
  }

  const K* base;
#if defined(__clang__)
  const K* wire[H * H];
#endif
};

/// out[j] for j below length: the median of the box whose sorted columns
/// are `wires` (sortColumns, BoxWires). Returns whether one of them is
/// +inf, for keys that stand NaN as +inf (else false).
template <typename T, std::size_t H, std::size_t stride>
bool mergeColumns(const BoxWires<typename NetworkKeys<T>::Key, H, stride>& wires, T* __restrict out,
                  std::size_t length) {
  using Keys = NetworkKeys<T>;
  using Key = typename Keys::Key;
  if constexpr (Keys::nanAsInfinity) {
    typename Keys::Bits found = 0;
    for (std::size_t j = 0; j < length; ++j) {
      Key v[H * H];
      wires.load(v, j);
      applyTable<BoxMedianNetwork<H>::merge>(v);
      out[j] = Keys::from(v[BoxMedianNetwork<H>::result]);
      found |= Keys::infinityBit(out[j]);
    }
    return found != 0;
  } else {
    for (std::size_t j = 0; j < length; ++j) {
      Key v[H * H];
      wires.load(v, j);
      applyTable<BoxMedianNetwork<H>::merge>(v);
      out[j] = Keys::from(v[BoxMedianNetwork<H>::result]);
    }
    return false;
  }
}

/// Whether a box median network exists for H x H boxes.
constexpr bool hasBoxMedian(std::size_t h) { return h == 3 || h == 5; }

/// The value of one rank among up to `capacity` sources over runs of
/// locations, and the median of H x H boxes: blocks of locations are copied
/// into one lane of keys per source, and the comparators work on whole
/// lanes.
template <typename T>
class SelectionNetwork {
 public:
  using Keys = NetworkKeys<T>;
  using Key = typename Keys::Key;

  /// Room for the box medians once capacity is at least H * H.
  explicit SelectionNetwork(std::size_t capacity)
      : sources(capacity), lanes(capacity * (blockLength + 4)) {}

  void setSource(std::size_t k, const T* source) { sources[k] = source; }

  /// out[x] for x in from .. to - 1: the median of the H x H window of
  /// rows[k][x + d] for k and d in 0 .. H - 1 (H 3 or 5, hasBoxMedian).
  template <std::size_t H>
  void boxMedian(T* out, const T* const* rows, std::uint64_t from, std::uint64_t to) {
    constexpr std::size_t stride = blockLength + H - 1;
    const BoxWires<Key, H, stride> wires(lanes.data());
    for (std::uint64_t x = from; x < to; x += blockLength) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockLength, to - x));
      const T* at[H];
      for (std::size_t l = 0; l < H; ++l) {
        at[l] = rows[l] + x;
      }
      sortColumns<T, H, stride>(at, lanes.data(), length + H - 1);
      const bool someInfinity = mergeColumns<T, H, stride>(wires, out + x, length);
      if constexpr (Keys::nanAsInfinity) {
        if (someInfinity) {
          // NaN where more than the H * H / 2 values above the median are.
          resolveInfinities(out + x, length, H * H / 2, [&](std::size_t j) {
            std::size_t nans = 0;
            for (std::size_t l = 0; l < H; ++l) {
              for (std::size_t c = 0; c < H; ++c) {
                nans += Keys::isNaN(at[l][j + c]) ? std::size_t{1} : std::size_t{0};
              }
            }
            return nans;
          });
        }
      }
    }
  }

  /// out[x] for x in from .. to - 1: the value of rank r among
  /// sources[k][x] for k below count and `constants` copies of constant.
  void run(T* out, std::uint64_t from, std::uint64_t to, std::size_t count, std::size_t constants,
           T constant, std::size_t r) {
    const std::size_t m = count + constants;
    if (m != networkSize || r != networkRank) {
      comparators = selectionNetwork(m, r);
      networkSize = m;
      networkRank = r;
    }
    for (std::uint64_t x = from; x < to; x += blockLength) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockLength, to - x));
      for (std::size_t k = 0; k < count; ++k) {
        toKeys(lane(k), sources[k] + x, length);
      }
      for (std::size_t k = count; k < m; ++k) {
        fillLane(lane(k), length, Keys::of(constant));
      }
      for (const Comparator& op : comparators) {
        compareLanes(lane(op.a), lane(op.b), op.kind, length);
      }
      fromKeys(out + x, lane(r), length);
      if constexpr (Keys::nanAsInfinity) {
        if (Keys::holdsInfinity(out + x, length)) {
          const std::size_t constantNaN = Keys::isNaN(constant) ? constants : 0;
          resolveInfinities(out + x, length, m - 1 - r, [&](std::size_t i) {
            std::size_t nans = constantNaN;
            for (std::size_t k = 0; k < count; ++k) {
              nans += Keys::isNaN(sources[k][x + i]) ? std::size_t{1} : std::size_t{0};
            }
            return nans;
          });
        }
      }
    }
  }

  /// The comparators of Batcher's odd-even merge sort of m values (the
  /// network of the next power of two, without the comparators that touch
  /// the missing values, which sort above the others) that the value of
  /// rank r depends on, each as the sides of it that are read later.
  static std::vector<Comparator> selectionNetwork(std::size_t m, std::size_t r) {
    std::size_t n = 1;
    while (n < m) {
      n *= 2;
    }
    std::vector<Comparator> sorting;
    for (std::size_t p = 1; p < n; p *= 2) {
      for (std::size_t k = p; k >= 1; k /= 2) {
        for (std::size_t j = k % p; j + k < n; j += 2 * k) {
          for (std::size_t i = 0; i < std::min(k, n - j - k); ++i) {
            if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < m) {
              sorting.push_back({static_cast<unsigned short>(i + j),
                                 static_cast<unsigned short>(i + j + k), Comparator::both});
            }
          }
        }
      }
    }
    // Backwards from the output: a comparator matters when it writes a
    // value that a kept one, or the output, reads; only the sides read are
    // written.
    std::vector<unsigned char> needed(m, 0);
    needed[r] = 1;
    std::vector<Comparator> kept;
    for (std::size_t k = sorting.size(); k-- > 0;) {
      Comparator op = sorting[k];
      const bool lowRead = needed[op.a] != 0;
      const bool highRead = needed[op.b] != 0;
      if (lowRead || highRead) {
        op.kind =
            lowRead && highRead ? Comparator::both : (lowRead ? Comparator::low : Comparator::high);
        needed[op.a] = needed[op.b] = 1;
        kept.push_back(op);
      }
    }
    return {kept.rbegin(), kept.rend()};
  }

 private:
  static constexpr std::size_t blockLength = 256 / sizeof(T) > 32 ? 256 / sizeof(T) : 32;

  Key* lane(std::size_t k) { return lanes.data() + k * blockLength; }

  /// a[i], b[i] = the smaller and the larger of the two, or only the one
  /// the kind keeps. Loops of their own with __restrict pointers, so that
  /// they vectorise.
  static void compareLanes(Key* __restrict a, Key* __restrict b, Comparator::Kind kind,
                           std::size_t length) {
    if (kind == Comparator::low) {
      for (std::size_t i = 0; i < length; ++i) {
        a[i] = lowerOf(a[i], b[i]);
      }
    } else if (kind == Comparator::high) {
      for (std::size_t i = 0; i < length; ++i) {
        b[i] = higherOf(a[i], b[i]);
      }
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        const Key x = a[i];
        const Key y = b[i];
        a[i] = lowerOf(x, y);
        b[i] = higherOf(x, y);
      }
    }
  }
  static void toKeys(Key* __restrict to, const T* __restrict from, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      to[i] = Keys::of(from[i]);
    }
  }
  static void fromKeys(T* __restrict to, const Key* __restrict from, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      to[i] = Keys::from(from[i]);
    }
  }
  /// out[i] = NaN where it is +inf and more than limit of the location's
  /// values, nanCount(i), are NaN (keys that stand NaN as +inf).
  template <typename NaNCount>
  static void resolveInfinities(T* out, std::size_t length, std::size_t limit,
                                const NaNCount& nanCount) {
    for (std::size_t i = 0; i < length; ++i) {
      if (out[i] == std::numeric_limits<T>::infinity() && nanCount(i) > limit) {
        out[i] = std::numeric_limits<T>::quiet_NaN();
      }
    }
  }
  template <typename V>
  static void fillLane(V* __restrict to, std::size_t length, V value) {
    for (std::size_t i = 0; i < length; ++i) {
      to[i] = value;
    }
  }

  std::vector<const T*> sources;
  std::vector<Key> lanes;
  std::vector<Comparator> comparators;
  std::size_t networkSize = 0;
  std::size_t networkRank = 0;
};

}  // namespace detail
}  // namespace zorvane

#undef ZORVANE_NETWORK_INLINE
