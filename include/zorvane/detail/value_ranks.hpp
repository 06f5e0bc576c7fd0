/// \file
/// Dense ranks of 64-bit keys when they are few: rank[i] is the number of
/// distinct keys below keys[i], so equal keys share a rank and the ranks
/// keep the keys' order. The distinct keys are found with a hash set per
/// slab; the passes split over threads and give the same ranks for every
/// thread count.
#pragma once

#include <algorithm>  // std::sort, std::unique
#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint32_t, std::uint64_t
#include <vector>     // std::vector

#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {
namespace ranks {

/// An open-addressing set of keys that gives up past a capacity.
class SmallKeySet {
 public:
  /// Holds up to most keys (a power of two table of twice that).
  explicit SmallKeySet(std::size_t most) : limit(most), slots(2 * most), used(2 * most, 0) {}

  /// False when key would be one too many.
  bool insert(std::uint64_t key) {
    std::size_t at = slotOf(key);
    while (used[at] != 0) {
      if (slots[at] == key) {
        return true;
      }
      at = (at + 1) & (slots.size() - 1);
    }
    if (count == limit) {
      return false;
    }
    used[at] = 1;
    slots[at] = key;
    ++count;
    return true;
  }

  void appendTo(std::vector<std::uint64_t>& keys) const {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (used[i] != 0) {
        keys.push_back(slots[i]);
      }
    }
  }

 private:
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & (slots.size() - 1);
  }

  std::size_t limit;
  std::vector<std::uint64_t> slots;
  std::vector<std::uint8_t> used;
  std::size_t count = 0;
};

/// Sorted distinct keys to their ranks, by lookup in a table (read-only
/// once built, so threads share it).
class RankTable {
 public:
  explicit RankTable(const std::vector<std::uint64_t>& sorted)
      : slots(tableSize(sorted.size())), ranks(slots.size()), used(slots.size(), 0) {
    for (std::size_t r = 0; r < sorted.size(); ++r) {
      std::size_t at = slotOf(sorted[r]);
      while (used[at] != 0) {
        at = (at + 1) & (slots.size() - 1);
      }
      used[at] = 1;
      slots[at] = sorted[r];
      ranks[at] = static_cast<std::uint32_t>(r);
    }
  }

  /// Requires key to be one of the table's.
  std::uint32_t rankOf(std::uint64_t key) const {
    std::size_t at = slotOf(key);
    while (slots[at] != key) {
      at = (at + 1) & (slots.size() - 1);
    }
    return ranks[at];
  }

 private:
  static std::size_t tableSize(std::size_t keys) {
    std::size_t size = 16;
    while (size < 2 * keys) {
      size *= 2;
    }
    return size;
  }
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & (slots.size() - 1);
  }

  std::vector<std::uint64_t> slots;
  std::vector<std::uint32_t> ranks;
  std::vector<std::uint8_t> used;
};

/// The most distinct keys that get ranks.
constexpr std::size_t kHashedKeys = std::size_t{1} << 16;

inline std::vector<Slab> slabsOf(std::uint64_t count, unsigned threads) {
  return splitIntoSlabs(Sizes{count}, threads);
}

/// The distinct keys, sorted, when there are at most kHashedKeys; else
/// empty.
template <typename KeyAt>
std::vector<std::uint64_t> fewDistinct(const KeyAt& keyAt, const std::vector<Slab>& slabs,
                                       unsigned threads) {
  std::vector<std::vector<std::uint64_t>> found(slabs.size());
  std::vector<std::uint8_t> many(slabs.size(), 0);
  runOnSlabs(slabs, threads, [&](const Slab& slab) {
    const auto s = static_cast<std::size_t>(&slab - slabs.data());
    SmallKeySet set(kHashedKeys);
    for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
      if (!set.insert(keyAt(i))) {
        many[s] = 1;
        return;
      }
    }
    set.appendTo(found[s]);
  });
  std::vector<std::uint64_t> distinct;
  for (std::size_t s = 0; s < slabs.size(); ++s) {
    if (many[s] != 0) {
      return {};
    }
    distinct.insert(distinct.end(), found[s].begin(), found[s].end());
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() > kHashedKeys) {
    return {};
  }
  return distinct;
}

/// Writes the dense rank of keyAt(i) to ranks[i] for i < count (ranks:
/// allocate(count) of them) and returns the number of distinct keys, when
/// there are at most kHashedKeys; else returns 0 having allocated and
/// written nothing.
template <typename KeyAt, typename Allocate>
std::uint64_t fewDenseRanks(std::uint64_t count, const KeyAt& keyAt, const Allocate& allocate,
                            unsigned threads) {
  const std::vector<Slab> slabs = slabsOf(count, threads);
  const std::vector<std::uint64_t> distinct = fewDistinct(keyAt, slabs, threads);
  if (distinct.empty()) {
    return 0;
  }
  std::uint32_t* ranks = allocate(count);
  const RankTable table(distinct);
  runOnSlabs(slabs, threads, [&](const Slab& slab) {
    for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
      ranks[i] = table.rankOf(keyAt(i));
    }
  });
  return distinct.size();
}

}  // namespace ranks
}  // namespace detail
}  // namespace zorvane
