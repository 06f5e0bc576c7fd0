/// \file
/// Seeded watershed by priority flooding, with scikit-image 0.19's flooding
/// order, so that its ties break as skimage's do.
///
/// Definition. Every element whose marker, converted to Label, is nonzero
/// (and that lies in the flood mask, when one is given) is a seed and keeps
/// that label; every other element starts at 0. A priority queue holds
/// (priority, age, element, seed): the seeds enter first, in linear order,
/// with the priority of their value, and each later entry gets the next age,
/// so the queue pops by priority, then first in, first out. Popping element
/// v visits its neighbors v + o, o running over the members of the
/// connectivity other than offset 0 in the description's order (or the
/// order WatershedOptions::neighborOrder gives), skipping those outside the
/// image, outside the flood mask or already labelled:
///  - plain flooding: each neighbor takes v's label at once and enters with
///    its own value as priority;
///  - compact (compactness > 0) or with the watershed line: a neighbor
///    enters with the priority value + compactness * (Euclidean distance, in
///    elements, to v's seed), computed in double, as often as it is reached;
///    an element takes its seed's label when it is popped, unless it has
///    been labelled since it entered (a seed always proceeds). With the
///    watershed line, a popped element that is no longer open, or whose open
///    neighbors (inside the image and the flood mask, not on the line) hold
///    two different nonzero labels, joins the line instead: it is closed,
///    keeps the label it has (0, or a seed's own), and floods nothing.
/// The neighbors are the members as given: an asymmetric connectivity
/// floods from v to v + o only (no symmetric closure), and the line test
/// looks at the same v + o.
///
/// Ties. Equal priorities pop in the order they entered: the seeds in linear
/// order, then by age. On a plateau, elements thus go to the seed that
/// reached them first, by breadth-first fronts. For a C-order numpy array
/// passed with reversed sizes (the Python layer's form) and the neighbor
/// order skimage uses, the result equals skimage.segmentation.watershed
/// tie for tie, with one difference: skimage gives every seed the age 0,
/// so equal-valued seeds pop in the order its binary heap happens to leave
/// them (for three or more such seeds, not linear order); here they pop in
/// linear order. Ages are 64-bit (skimage's wrap past 2^31 entries).
///
/// Values: every arithmetic type. Plain flooding and the watershed line
/// compare values exactly in their own type; -0.0 equals 0.0. The queue
/// holds a bucket per value for bool and integers of at most 16 bits, and
/// per distinct value for other types with at most 2^16 distinct values
/// (their dense ranks); other images go by runs of consecutive order keys,
/// sampled from the image, each popped through a binary heap. Compact
/// priorities are doubles, through one binary heap. NaN (a NaN value, or a NaN
/// compact priority) ranks above every number, +inf included, and equal to
/// every NaN: such elements flood last, first in, first out.
///
/// Markers: any integer type (bool included), converted to Label, which is
/// any integer type. Flood mask: any arithmetic type, nonzero where flooding
/// may go; elements outside it end as 0 even where a marker is set.
/// watershedFromMinima takes no markers: it labels the regional minima of
/// the input (extrema.hpp; inside the flood mask) by connected components
/// under the connectivity (labeling.hpp: numbered by first element in linear
/// order, as scipy.ndimage.label numbers C-order arrays) and floods from
/// those, as skimage does when markers is None.
///
/// Errors, std::invalid_argument before anything is written, the message
/// starting with the argument: "markers: ..." or "floodMask: ..." when their
/// sizes differ from the input's; "output: ..." for other sizes or an output
/// overlapping the input, the markers or the flood mask; "connectivity: ..."
/// for a description with no member or more dimensions than the image;
/// "compactness: ..." for a negative or non-finite value; "neighborOrder:
/// ..." when it is not empty and not a permutation of the members;
/// "threads: ..." for 0. watershedFromMinima raises std::overflow_error
/// when more minima are found than Label holds (output then holds their
/// labels modulo the unsigned Label, unflooded).
///
/// Threads: the flooding order is sequential by definition, and every tie
/// depends on all earlier pops, so the flood runs in one thread for any
/// threads value (the result never depends on it). The passes before it use
/// the threads given: the keys and ranks of the values, the flood's state
/// per element, and watershedFromMinima's regional minima. Indices, ages
/// and counts are 64-bit (detail::flood::Index) for images past 2^31
/// elements.
/// Memory: two bytes per element, plus four per element for the ranks of
/// types wider than 16 bits with few distinct values, and the queue (at
/// most one entry per element for plain flooding; compact and line
/// flooding may enter an element once per labelled neighbor).
///
/// \code
///   zorvane::ImageView<const float> relief(pixels.data(), {512, 512});
///   zorvane::ImageView<const std::int32_t> seeds(markers.data(), {512, 512});
///   std::vector<std::int32_t> labels(512 * 512);
///   zorvane::watershed(relief, seeds, zorvane::ImageView<std::int32_t>(labels.data(), {512, 512}),
///                      zorvane::connectivity(2, 1));
/// \endcode
#pragma once

#include <algorithm>    // std::push_heap, std::pop_heap, std::sort
#include <cmath>        // std::sqrt, std::isfinite
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint8_t, std::uint64_t, std::uintptr_t
#include <cstring>      // std::memcpy
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::to_string
#include <type_traits>  // std::is_floating_point_v, std::is_integral_v, std::make_unsigned_t
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/detail/value_ranks.hpp"
#include "zorvane/extrema.hpp"
#include "zorvane/image.hpp"
#include "zorvane/labeling.hpp"

namespace zorvane {

/// The choices of watershed(); see the file comment.
struct WatershedOptions {
  /// 0 for plain flooding; > 0 adds compactness times the distance to the seed.
  double compactness = 0;
  /// Elements where two basins meet get 0.
  bool watershedLine = false;
  /// For the passes before the flood; the flood itself is sequential.
  unsigned threads = 1;
  /// Empty: the members in the description's order; otherwise member
  /// neighborOrder[k] is visited k-th (a permutation of 0 .. members - 1).
  std::vector<std::size_t> neighborOrder;
};

namespace detail {
namespace flood {

using Index = std::uint64_t;

/// A key whose unsigned order is the value's order: -0.0 as 0.0, NaN above
/// every number.
template <typename T>
std::uint64_t orderKey(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (value != value) {  // NOLINT(misc-redundant-expression): NaN test
      return std::numeric_limits<std::uint64_t>::max();
    }
    const double widened = static_cast<double>(value) + 0.0;  // -0.0 becomes 0.0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &widened, sizeof bits);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) != 0 ? ~bits : bits | sign;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) ^ (std::uint64_t{1} << 63);
  } else {
    return static_cast<std::uint64_t>(value);
  }
}

/// Types whose values go straight into buckets.
template <typename T>
constexpr bool usesBuckets = std::is_integral_v<T> && sizeof(T) <= 2;

struct Entry {
  Index element;
  Index seed;
};

constexpr Index kNoElement = ~Index{0};
/// How many pops ahead of the flood BucketQueue::upcoming looks: the next
/// elements' lines are then fetched while the flood works on this one.
constexpr std::size_t kLookAhead = 3;

/// First in, first out per bucket, buckets popped lowest first. A two-level
/// bitmap of the nonempty buckets finds the next one after a pop empties
/// its bucket, also when entries went below the bucket being popped.
class BucketQueue {
 public:
  explicit BucketQueue(std::size_t bucketCount)
      : buckets(bucketCount),
        heads(bucketCount, 0),
        words((bucketCount + 63) / 64, 0),
        summary((words.size() + 63) / 64, 0) {}

  bool empty() const { return size == 0; }

  void push(std::uint64_t bucket, const Entry& entry) {
    buckets[bucket].push_back(entry);
    words[bucket / 64] |= std::uint64_t{1} << (bucket % 64);
    summary[bucket / 4096] |= std::uint64_t{1} << (bucket / 64 % 64);
    ++size;
  }

  /// An element that a pop soon gives unless pushes come first, or
  /// kNoElement.
  Index upcoming() const {
    if (size == 0) {
      return kNoElement;
    }
    const std::size_t bucket = lowest();
    const std::vector<Entry>& entries = buckets[bucket];
    return entries[std::min(heads[bucket] + kLookAhead, entries.size() - 1)].element;
  }

  /// Requires !empty().
  Entry pop() {
    const std::size_t bucket = lowest();
    std::vector<Entry>& entries = buckets[bucket];
    const Entry entry = entries[heads[bucket]++];
    if (heads[bucket] == entries.size()) {
      entries.clear();
      heads[bucket] = 0;
      words[bucket / 64] &= ~(std::uint64_t{1} << (bucket % 64));
      if (words[bucket / 64] == 0) {
        summary[bucket / 4096] &= ~(std::uint64_t{1} << (bucket / 64 % 64));
      }
    }
    --size;
    return entry;
  }

 private:
  std::size_t lowest() const {
    std::size_t s = 0;
    while (summary[s] == 0) {
      ++s;
    }
    const std::size_t word = s * 64 + static_cast<std::size_t>(__builtin_ctzll(summary[s]));
    return word * 64 + static_cast<std::size_t>(__builtin_ctzll(words[word]));
  }

  std::vector<std::vector<Entry>> buckets;
  std::vector<std::size_t> heads;
  std::vector<std::uint64_t> words;
  std::vector<std::uint64_t> summary;
  std::uint64_t size = 0;
};

/// Order keys grouped into runs of consecutive keys, at most kCount runs
/// of 2^shift keys from lowest on; keys below lowest go to the first run,
/// keys past the last run to the last. Taken from a sample of the keys, so
/// that the runs share the bulk of them; any grouping that keeps the keys'
/// order is exact, the sample only decides how fast.
struct KeyRuns {
  static constexpr std::uint64_t kCount = 65536;

  std::uint64_t lowest = 0;
  unsigned shift = 0;

  std::uint64_t runOf(std::uint64_t key) const {
    const std::uint64_t run = key < lowest ? 0 : (key - lowest) >> shift;
    return run < kCount ? run : kCount - 1;
  }

  /// From every step-th key of keyAt(i), i < count, NaN's left out (they
  /// go to the last run): the runs span the sample's keys from its 1/1000
  /// quantile to its 999/1000 one.
  template <typename KeyAt>
  static KeyRuns sampled(std::uint64_t count, const KeyAt& keyAt) {
    constexpr std::uint64_t nan = ~std::uint64_t{0};  // orderKey of every NaN
    const std::uint64_t step = std::max<std::uint64_t>(1, count / 65536);
    std::vector<std::uint64_t> sample;
    for (std::uint64_t i = 0; i < count; i += step) {
      const std::uint64_t key = keyAt(i);
      if (key != nan) {
        sample.push_back(key);
      }
    }
    KeyRuns runs;
    if (sample.empty()) {
      return runs;
    }
    const std::size_t margin = sample.size() / 1000;
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(margin),
                     sample.end());
    runs.lowest = sample[margin];
    const auto last = static_cast<std::ptrdiff_t>(sample.size() - 1 - margin);
    std::nth_element(sample.begin(), sample.begin() + last, sample.end());
    const std::uint64_t span = sample[static_cast<std::size_t>(last)] - runs.lowest;
    while ((span >> runs.shift) >= kCount) {
      ++runs.shift;
    }
    return runs;
  }
};

/// A queue on order keys, popped by (key, then first in, first out), that
/// keeps its memory local for any number of distinct keys: entries of runs
/// (KeyRuns) above the one being popped wait in their run's list, in
/// order; the run being popped, and entries that arrive below its end, go
/// to a binary heap by (key, age). Runs are taken lowest first, so the
/// runs' cursor only moves up.
class RunQueue {
 public:
  explicit RunQueue(const KeyRuns& grouping) : keyRuns(grouping), runs(KeyRuns::kCount) {}

  bool empty() const { return size == 0; }

  void push(std::uint64_t key, const Entry& entry) {
    const Item item{key, age++, entry};
    const std::uint64_t run = keyRuns.runOf(key);
    if (run < heapEnd) {
      heap.push_back(item);
      std::push_heap(heap.begin(), heap.end(), Later{});
    } else {
      runs[static_cast<std::size_t>(run)].push_back(item);
    }
    ++size;
  }

  /// The element the next pop gives unless a push comes first, or
  /// kNoElement.
  Index upcoming() const { return heap.empty() ? kNoElement : heap.front().entry.element; }

  /// Requires !empty().
  Entry pop() {
    if (heap.empty()) {
      takeNextRun();
    }
    std::pop_heap(heap.begin(), heap.end(), Later{});
    const Entry entry = heap.back().entry;
    heap.pop_back();
    --size;
    return entry;
  }

 private:
  struct Item {
    std::uint64_t key;
    std::uint64_t age;
    Entry entry;
  };
  struct Later {
    bool operator()(const Item& a, const Item& b) const {
      return a.key != b.key ? a.key > b.key : a.age > b.age;
    }
  };

  void takeNextRun() {
    while (runs[static_cast<std::size_t>(heapEnd)].empty()) {
      ++heapEnd;
    }
    heap.swap(runs[static_cast<std::size_t>(heapEnd)]);
    runs[static_cast<std::size_t>(heapEnd)] = std::vector<Item>();  // never used again
    std::make_heap(heap.begin(), heap.end(), Later{});
    ++heapEnd;
  }

  KeyRuns keyRuns;
  std::vector<std::vector<Item>> runs;
  std::vector<Item> heap;
  std::uint64_t heapEnd = 0;  ///< runs below it went to the heap
  std::uint64_t age = 0;
  std::uint64_t size = 0;
};

/// A binary heap by (key, age): equal keys pop first in, first out.
class HeapQueue {
 public:
  bool empty() const { return items.empty(); }

  void push(std::uint64_t key, const Entry& entry) {
    items.push_back(Item{key, age++, entry});
    std::push_heap(items.begin(), items.end(), later);
  }

  Entry pop() {
    std::pop_heap(items.begin(), items.end(), later);
    const Entry entry = items.back().entry;
    items.pop_back();
    return entry;
  }

 private:
  struct Item {
    std::uint64_t key;
    std::uint64_t age;
    Entry entry;
  };
  static bool later(const Item& a, const Item& b) {
    return a.key != b.key ? a.key > b.key : a.age > b.age;
  }

  std::vector<Item> items;
  std::uint64_t age = 0;
};

/// The members to visit, in visiting order, and the image they lie in.
class Neighbors {
 public:
  Neighbors(const NeighborhoodDescription& connectivity, const Sizes& sizes,
            const std::vector<std::size_t>& order)
      : geometry(connectivity, sizes), subscripts(geometry.numDims, 0) {
    for (std::size_t k = 0; k < geometry.numNeighbors; ++k) {
      const std::size_t j = order.empty() ? k : order[k];
      bool center = true;
      for (std::size_t d = 0; d < geometry.numDims; ++d) {
        center = center && geometry.offsets[j * geometry.numDims + d] == 0;
      }
      if (!center) {
        members.push_back(j);
        linear.push_back(static_cast<std::uint64_t>(geometry.linearOffsets[j]));
      }
    }
  }

  /// Calls visit(p) for v's neighbors p inside the image, in order.
  template <typename Visit>
  void forEach(Index v, Visit&& visit) {
    Index rest = v;
    bool interior = true;
    for (std::size_t d = 0; d < geometry.numDims; ++d) {
      subscripts[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
      interior = interior && subscripts[d] >= geometry.interiorLow[d] &&
                 subscripts[d] < geometry.interiorHigh[d];
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      // Wrapping unsigned arithmetic: the neighbor is inside when used.
      if (interior || inside(members[k])) {
        visit(v + linear[k]);
      }
    }
  }

  /// forEach for an element known to be interior (every member inside)
  /// unless nearBorder.
  template <typename Visit>
  void forEachOf(Index v, bool nearBorder, Visit&& visit) {
    if (nearBorder) {
      forEach(v, visit);
      return;
    }
    for (const std::uint64_t offset : linear) {
      visit(v + offset);
    }
  }

  /// Sets flag in state[i] for the elements of the slab that have a member
  /// outside the image.
  void markBorder(std::uint8_t* state, const Slab& slab, std::uint8_t flag) const {
    std::vector<std::uint64_t> at(geometry.numDims, 0);
    Index rest = slab.begin;
    for (std::size_t d = 0; d < geometry.numDims; ++d) {
      at[d] = rest % geometry.sizes[d];
      rest /= geometry.sizes[d];
    }
    auto outerBorder = [&] {
      for (std::size_t d = 1; d < geometry.numDims; ++d) {
        if (at[d] < geometry.interiorLow[d] || at[d] >= geometry.interiorHigh[d]) {
          return true;
        }
      }
      return false;
    };
    bool outer = outerBorder();
    for (Index i = slab.begin; i < slab.end; ++i) {
      if (outer || at[0] < geometry.interiorLow[0] || at[0] >= geometry.interiorHigh[0]) {
        state[i] = static_cast<std::uint8_t>(state[i] | flag);
      }
      if (++at[0] == geometry.sizes[0]) {
        at[0] = 0;
        for (std::size_t d = 1; d < geometry.numDims && ++at[d] == geometry.sizes[d]; ++d) {
          at[d] = 0;
        }
        outer = outerBorder();
      }
    }
  }

  /// The Euclidean distance between two elements, in elements.
  double distance(Index a, Index b) const {
    double sum = 0;
    for (std::size_t d = 0; d < geometry.numDims; ++d) {
      const double step =
          static_cast<double>(a % geometry.sizes[d]) - static_cast<double>(b % geometry.sizes[d]);
      sum += step * step;
      a /= geometry.sizes[d];
      b /= geometry.sizes[d];
    }
    return std::sqrt(sum);
  }

 private:
  bool inside(std::size_t j) const {
    for (std::size_t d = 0; d < geometry.numDims; ++d) {
      if (!geometry.inside(subscripts[d], geometry.offsets[j * geometry.numDims + d], d)) {
        return false;
      }
    }
    return true;
  }

  Geometry geometry;
  std::vector<std::uint64_t> subscripts;
  std::vector<std::size_t> members;
  std::vector<std::uint64_t> linear;
};

/// The flood of the file comment over labels already holding the seeds
/// (0 elsewhere, and 0 where open is 0). open: 1 where flooding may go.
template <typename Queue, typename T, typename Label>
class Flood {
 public:
  Flood(Queue& pending, const T* image, Label* output, std::uint8_t* openElements,
        Neighbors& members, const WatershedOptions& options)
      : queue(pending),
        values(image),
        labels(output),
        open(openElements),
        neighbors(members),
        compactness(options.compactness),
        line(options.watershedLine) {}

  void run(Index count) {
    for (Index i = 0; i < count; ++i) {
      if (labels[i] != 0) {
        queue.push(key(values[i]), Entry{i, i});
      }
    }
    if (compactness > 0 || line) {
      labelWhenPopped();
    } else {
      labelWhenEntered();
    }
  }

 private:
  std::uint64_t key(T value) const {
    if (compactness > 0) {
      return orderKey(static_cast<double>(value));  // the priorities' scale
    }
    if constexpr (usesBuckets<T>) {
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(value) -
                                        std::numeric_limits<T>::lowest());
    } else {
      return orderKey(value);
    }
  }

  void labelWhenEntered() {
    while (!queue.empty()) {
      const Index v = queue.pop().element;
      const Label label = labels[v];
      neighbors.forEach(v, [&](Index p) {
        if (open[p] != 0 && labels[p] == 0) {
          labels[p] = label;
          queue.push(key(values[p]), Entry{p, p});
        }
      });
    }
  }

  void labelWhenPopped() {
    while (!queue.empty()) {
      const Entry entry = queue.pop();
      const Index v = entry.element;
      if (labels[v] != 0 && v != entry.seed) {
        continue;  // labelled since it entered
      }
      if (line && onLine(v)) {
        continue;
      }
      labels[v] = labels[entry.seed];
      neighbors.forEach(v, [&](Index p) {
        if (open[p] != 0 && labels[p] == 0) {
          queue.push(priority(p, entry.seed), Entry{p, entry.seed});
        }
      });
    }
  }

  std::uint64_t priority(Index p, Index seed) const {
    if (compactness > 0) {
      double value = static_cast<double>(values[p]);
      value += compactness * neighbors.distance(p, seed);
      return orderKey(value);
    }
    return key(values[p]);
  }

  /// True, closing v, when v is closed or its open neighbors hold two
  /// different nonzero labels (skimage's test, in its order).
  bool onLine(Index v) {
    if (open[v] == 0) {
      return true;
    }
    Label first = 0;
    bool meets = false;
    neighbors.forEach(v, [&](Index p) {
      if (meets || open[p] == 0) {
        return;
      }
      if (first == 0) {
        first = labels[p];
      } else if (labels[p] != 0 && labels[p] != first) {
        meets = true;
      }
    });
    if (meets) {
      open[v] = 0;
    }
    return meets;
  }

  Queue& queue;
  const T* values;
  Label* labels;
  std::uint8_t* open;
  Neighbors& neighbors;
  double compactness;
  bool line;
};

/// The flood of the file comment without compactness, on keys whose order
/// and equalities are the values' (the values themselves for unsigned
/// integers of at most 16 bits, else their dense ranks) and a bucket per
/// key (Queue: BucketQueue or RankQueue). One byte of state per element
/// says what the flood asks of it.
template <typename K, typename Label, typename Queue>
class KeyFlood {
 public:
  static constexpr std::uint8_t kFree = 1;    ///< open and unlabelled
  static constexpr std::uint8_t kOpen = 2;    ///< in the flood mask, not on the line
  static constexpr std::uint8_t kBorder = 4;  ///< some member falls outside the image

  KeyFlood(const K* keyImage, Queue&& pending, Label* output, std::uint8_t* elementState,
           Neighbors& members)
      : keys(keyImage),
        queue(std::move(pending)),
        labels(output),
        state(elementState),
        neighbors(members) {}

  void run(Index count, bool line) {
    for (Index i = 0; i < count; ++i) {
      if (labels[i] != 0) {
        queue.push(keyOf(i), Entry{i, i});
      }
    }
    if (line) {
      labelWhenPopped();
    } else {
      labelWhenEntered();
    }
  }

 private:
  bool nearBorder(Index v) const { return (state[v] & kBorder) != 0; }

  std::uint64_t keyOf(Index p) const {
    if constexpr (std::is_unsigned_v<K>) {
      return keys[p];
    } else {
      return orderKey(keys[p]);
    }
  }

  /// Asks for the lines that the element soon popped reads, so that they
  /// arrive while this one is flooded: the pops go all over the image.
  void fetchUpcoming() const {
    const Index next = queue.upcoming();
    if (next == kNoElement) {
      return;
    }
    __builtin_prefetch(labels + next);
    if ((state[next] & kBorder) == 0) {
      neighbors.forEachOf(next, false, [&](Index p) {
        __builtin_prefetch(state + p);
        __builtin_prefetch(keys + p);
      });
    }
  }

  void labelWhenEntered() {
    while (!queue.empty()) {
      const Index v = queue.pop().element;
      fetchUpcoming();
      const Label label = labels[v];
      neighbors.forEachOf(v, nearBorder(v), [&](Index p) {
        if ((state[p] & kFree) != 0) {
          state[p] = static_cast<std::uint8_t>(state[p] & ~kFree);
          labels[p] = label;
          queue.push(keyOf(p), Entry{p, p});
        }
      });
    }
  }

  void labelWhenPopped() {
    while (!queue.empty()) {
      const Entry entry = queue.pop();
      const Index v = entry.element;
      // Labelled or closed since it entered (a seed always proceeds).
      if ((v != entry.seed && (state[v] & kFree) == 0) || onLine(v)) {
        continue;
      }
      labels[v] = labels[entry.seed];
      state[v] = static_cast<std::uint8_t>(state[v] & ~kFree);
      neighbors.forEachOf(v, nearBorder(v), [&](Index p) {
        if ((state[p] & kFree) != 0) {
          queue.push(keyOf(p), Entry{p, entry.seed});
        }
      });
    }
  }

  /// Flood::onLine on the state bits.
  bool onLine(Index v) {
    Label first = 0;
    bool meets = false;
    neighbors.forEachOf(v, nearBorder(v), [&](Index p) {
      if (meets || (state[p] & kOpen) == 0) {
        return;
      }
      if (first == 0) {
        first = labels[p];
      } else if (labels[p] != 0 && labels[p] != first) {
        meets = true;
      }
    });
    if (meets) {
      state[v] = static_cast<std::uint8_t>(state[v] & ~(kFree | kOpen));
    }
    return meets;
  }

  const K* keys;
  Queue queue;
  Label* labels;
  std::uint8_t* state;
  Neighbors& neighbors;
};

/// The keys of KeyFlood with a bucket each: the values themselves for
/// unsigned integers of at most 16 bits, their offsets from the lowest
/// value for the other such types, else their dense ranks when there are
/// at most 2^16 distinct values (bucketCount 0 when there are more).
template <typename T>
struct BucketKeys {
  using Key = std::conditional_t<usesBuckets<T>,
                                 std::conditional_t<sizeof(T) == 1, std::uint8_t, std::uint16_t>,
                                 std::uint32_t>;
  std::vector<Key> own;  ///< empty when the values are their own keys
  const Key* keys = nullptr;
  std::uint64_t bucketCount = 0;
};

template <typename T>
BucketKeys<T> bucketKeys(const ImageView<const T>& input, const std::vector<Slab>& slabs,
                         unsigned threads) {
  using Key = typename BucketKeys<T>::Key;
  BucketKeys<T> result;
  const T* values = input.data();
  const auto count = static_cast<std::size_t>(input.elementCount());
  if constexpr (usesBuckets<T>) {
    result.bucketCount = std::uint64_t{1} << (8 * sizeof(T));
    if constexpr (std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
      result.keys = values;
      return result;
    }
    result.own.resize(count);
    runOnSlabs(slabs, threads, [&](const Slab& slab) {
      for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
        result.own[i] = static_cast<Key>(static_cast<std::int64_t>(values[i]) -
                                         std::numeric_limits<T>::lowest());
      }
    });
  } else {
    result.bucketCount = ranks::fewDenseRanks(
        count, [values](std::uint64_t i) { return orderKey(values[i]); },
        [&result](std::uint64_t n) {
          result.own.resize(static_cast<std::size_t>(n));
          return result.own.data();
        },
        threads);
  }
  result.keys = result.own.data();
  return result;
}

/// KeyFlood's state: kFree where open and unlabelled, kOpen where open,
/// kBorder near the border.
template <typename Flood, typename Label>
std::vector<std::uint8_t> floodState(const Label* labels, const std::uint8_t* open,
                                     const Neighbors& neighbors, const std::vector<Slab>& slabs,
                                     unsigned threads, std::uint64_t count) {
  std::vector<std::uint8_t> state(static_cast<std::size_t>(count));
  runOnSlabs(slabs, threads, [&](const Slab& slab) {
    for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
      const bool isOpen = open[i] != 0;
      state[i] = static_cast<std::uint8_t>((isOpen ? Flood::kOpen : 0) |
                                           (isOpen && labels[i] == 0 ? Flood::kFree : 0));
    }
    neighbors.markBorder(state.data(), slab, Flood::kBorder);
  });
  return state;
}

template <typename K, typename Label, typename Queue>
void runKeyFlood(const K* keys, Queue&& queue, Label* labels, const std::uint8_t* open,
                 Neighbors& neighbors, const std::vector<Slab>& slabs,
                 const WatershedOptions& options) {
  using Flood = KeyFlood<K, Label, std::remove_reference_t<Queue>>;
  const std::uint64_t count = slabs.back().end;
  std::vector<std::uint8_t> state =
      floodState<Flood>(labels, open, neighbors, slabs, options.threads, count);
  Flood(keys, std::move(queue), labels, state.data(), neighbors).run(count, options.watershedLine);
}

/// Runs the flood on labels that hold the seeds (see Flood): compact
/// priorities, which are no keys of the image, on the heap; the others on
/// buckets when few, else on runs of keys.
template <typename T, typename Label>
void floodFromSeeds(const ImageView<const T>& input, Label* labels, std::uint8_t* open,
                    const NeighborhoodDescription& connectivity, const WatershedOptions& options) {
  const auto count = static_cast<Index>(input.elementCount());
  Neighbors neighbors(connectivity, input.sizes(), options.neighborOrder);
  if (options.compactness > 0 || count == 0) {
    HeapQueue queue;
    Flood<HeapQueue, T, Label>(queue, input.data(), labels, open, neighbors, options).run(count);
    return;
  }
  const std::vector<Slab> slabs = splitForThreads(input.sizes(), options.threads);
  const BucketKeys<T> keys = bucketKeys(input, slabs, options.threads);
  if (keys.bucketCount != 0) {
    runKeyFlood(keys.keys, BucketQueue(static_cast<std::size_t>(keys.bucketCount)), labels, open,
                neighbors, slabs, options);
    return;
  }
  if constexpr (!usesBuckets<T>) {
    const T* values = input.data();
    const KeyRuns runs =
        KeyRuns::sampled(count, [values](std::uint64_t i) { return orderKey(values[i]); });
    runKeyFlood(values, RunQueue(runs), labels, open, neighbors, slabs, options);
  }
}

/// 1 where the flood mask is nonzero (everywhere without one).
template <typename M>
std::vector<std::uint8_t> openElements(const Sizes& sizes, const M* floodMask, unsigned threads) {
  std::vector<std::uint8_t> open(static_cast<std::size_t>(checkedElementCount(sizes, "sizes")), 1);
  if (floodMask != nullptr) {
    runOnSlabs(splitForThreads(sizes, threads), threads, [&](const Slab& slab) {
      for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
        open[i] = static_cast<std::uint8_t>(floodMask[i] != 0);
      }
    });
  }
  return open;
}

template <typename U>
bool overlaps(const void* a, std::uint64_t aCount, const ImageView<U>& b) {
  const auto aBegin = reinterpret_cast<std::uintptr_t>(a);
  const auto bBegin = reinterpret_cast<std::uintptr_t>(b.data());
  const auto aEnd = aBegin + aCount;
  const auto bEnd = bBegin + b.elementCount() * sizeof(U);
  return aCount != 0 && b.elementCount() != 0 && aBegin < bEnd && bBegin < aEnd;
}

template <typename T, typename Label>
void checkFloodArguments(const ImageView<const T>& input, const ImageView<Label>& output,
                         const NeighborhoodDescription& connectivity,
                         const WatershedOptions& options) {
  if (output.sizes() != input.sizes()) {
    throw std::invalid_argument("output: sizes " + sizesText(output.sizes()) +
                                " differ from the input's " + sizesText(input.sizes()));
  }
  if (overlaps(input.data(), input.elementCount() * sizeof(T), output)) {
    throw std::invalid_argument("output: overlaps the input; the watershed does not work in place");
  }
  if (connectivity.getNumNeighbors() == 0) {
    throw std::invalid_argument("connectivity: has no member");
  }
  if (connectivity.getNumDims() > input.numDims()) {
    throw std::invalid_argument("connectivity: has " + std::to_string(connectivity.getNumDims()) +
                                " dimensions, more than the image's " +
                                std::to_string(input.numDims()));
  }
  if (!(options.compactness >= 0) || !std::isfinite(options.compactness)) {
    throw std::invalid_argument("compactness: must be finite and at least 0");
  }
  if (!options.neighborOrder.empty()) {
    const auto members = static_cast<std::size_t>(connectivity.getNumNeighbors());
    std::vector<std::uint8_t> seen(members, 0);
    bool permutation = options.neighborOrder.size() == members;
    for (const std::size_t j : options.neighborOrder) {
      permutation = permutation && j < members && seen[j] == 0;
      if (permutation) {
        seen[j] = 1;
      }
    }
    if (!permutation) {
      throw std::invalid_argument("neighborOrder: must be a permutation of the " +
                                  std::to_string(members) + " members");
    }
  }
  checkThreads(options.threads);
}

template <typename T, typename U>
void checkSameSizes(const ImageView<const T>& input, const ImageView<U>& other, const char* name) {
  if (other.sizes() != input.sizes()) {
    throw std::invalid_argument(std::string(name) + ": sizes " + sizesText(other.sizes()) +
                                " differ from the input's " + sizesText(input.sizes()));
  }
}

template <typename U, typename Label>
void checkApart(const ImageView<U>& other, const ImageView<Label>& output, const char* name) {
  if (overlaps(output.data(), output.elementCount() * sizeof(Label), other)) {
    throw std::invalid_argument(std::string("output: overlaps the ") + name);
  }
}

template <typename T, typename Marker, typename Label, typename M>
void watershedMasked(const ImageView<const T>& input, const ImageView<const Marker>& markers,
                     const ImageView<Label>& output, const NeighborhoodDescription& connectivity,
                     const M* floodMask, const WatershedOptions& options) {
  static_assert(std::is_arithmetic_v<T>, "watershed reads arithmetic images");
  static_assert(std::is_integral_v<Marker> && std::is_integral_v<Label>,
                "markers and labels are integers");
  checkSameSizes(input, markers, "markers");
  checkFloodArguments(input, output, connectivity, options);
  checkApart(markers, output, "markers");
  std::vector<std::uint8_t> open = openElements(input.sizes(), floodMask, options.threads);
  Label* labels = output.data();
  const Marker* seeds = markers.data();
  runOnSlabs(splitForThreads(input.sizes(), options.threads), options.threads,
             [&](const Slab& slab) {
               for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
                 labels[i] = open[i] != 0 ? static_cast<Label>(seeds[i]) : Label{0};
               }
             });
  floodFromSeeds(input, labels, open.data(), connectivity, options);
}

template <typename T, typename Label, typename M>
std::uint64_t watershedFromMinimaMasked(const ImageView<const T>& input,
                                        const ImageView<Label>& output,
                                        const NeighborhoodDescription& connectivity,
                                        const M* floodMask, const WatershedOptions& options) {
  static_assert(std::is_arithmetic_v<T>, "watershed reads arithmetic images");
  static_assert(std::is_integral_v<Label> && !std::is_same_v<Label, bool>,
                "labels are integers other than bool");
  checkFloodArguments(input, output, connectivity, options);
  std::vector<std::uint8_t> open = openElements(input.sizes(), floodMask, options.threads);
  std::vector<std::uint8_t> minima(open.size());
  regionalMinima(input, ImageView<std::uint8_t>(minima.data(), input.sizes()), connectivity,
                 options.threads);
  for (std::size_t i = 0; i < open.size(); ++i) {
    minima[i] = static_cast<std::uint8_t>(minima[i] & open[i]);
  }
  // The labels of a signed Label are written through its unsigned type:
  // the same bits for every count that fits (checked by the labeling).
  using Unsigned = std::make_unsigned_t<Label>;
  Unsigned* labels = reinterpret_cast<Unsigned*>(output.data());
  const ImageView<Unsigned> unsignedOutput(labels, output.sizes());
  const ImageView<const std::uint8_t> minimaView(minima.data(), input.sizes());
  const std::uint64_t count = labelComponents(minimaView, unsignedOutput, connectivity,
                                              Components::nonzero, options.threads);
  analysis::checkLabelCount<Label>(count);
  floodFromSeeds(input, output.data(), open.data(), connectivity, options);
  return count;
}

}  // namespace flood
}  // namespace detail

/// Floods output from markers over input; see the file comment.
template <typename T, typename Marker, typename Label>
void watershed(ImageView<T> input, ImageView<const Marker> markers, ImageView<Label> output,
               const NeighborhoodDescription& connectivity, const WatershedOptions& options = {}) {
  const ImageView<const std::remove_const_t<T>> in = input;
  detail::flood::watershedMasked(in, markers, output, connectivity,
                                 static_cast<const std::uint8_t*>(nullptr), options);
}

/// The same, flooding only where floodMask is nonzero.
template <typename T, typename Marker, typename Label, typename M>
void watershed(ImageView<T> input, ImageView<const Marker> markers, ImageView<Label> output,
               const NeighborhoodDescription& connectivity, ImageView<const M> floodMask,
               const WatershedOptions& options = {}) {
  static_assert(std::is_arithmetic_v<M>, "the flood mask is arithmetic");
  const ImageView<const std::remove_const_t<T>> in = input;
  detail::flood::checkSameSizes(in, floodMask, "floodMask");
  detail::flood::checkApart(floodMask, output, "flood mask");
  detail::flood::watershedMasked(in, markers, output, connectivity, floodMask.data(), options);
}

/// Floods output from the labelled regional minima of input; returns their
/// count. See the file comment.
template <typename T, typename Label>
std::uint64_t watershedFromMinima(ImageView<T> input, ImageView<Label> output,
                                  const NeighborhoodDescription& connectivity,
                                  const WatershedOptions& options = {}) {
  const ImageView<const std::remove_const_t<T>> in = input;
  return detail::flood::watershedFromMinimaMasked(
      in, output, connectivity, static_cast<const std::uint8_t*>(nullptr), options);
}

/// The same, flooding only where floodMask is nonzero (minima outside it
/// are no seeds).
template <typename T, typename Label, typename M>
std::uint64_t watershedFromMinima(ImageView<T> input, ImageView<Label> output,
                                  const NeighborhoodDescription& connectivity,
                                  ImageView<const M> floodMask,
                                  const WatershedOptions& options = {}) {
  static_assert(std::is_arithmetic_v<M>, "the flood mask is arithmetic");
  const ImageView<const std::remove_const_t<T>> in = input;
  detail::flood::checkSameSizes(in, floodMask, "floodMask");
  detail::flood::checkApart(floodMask, output, "flood mask");
  return detail::flood::watershedFromMinimaMasked(in, output, connectivity, floodMask.data(),
                                                  options);
}

}  // namespace zorvane
