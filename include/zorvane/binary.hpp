/// \file
/// Binary morphology beyond one pass: dilation and erosion repeated n times
/// or until stable, within a region (only its elements may change), under a
/// constant border value; propagation, hole filling and the hit-or-miss
/// transform. N-D, any structure (asymmetric, even-sized, without its
/// center), bool or std::uint8_t images (nonzero is set, results are 0 and
/// 1).
///
/// Definitions. One pass of dilation by structure S sets x when some
/// input[x - o], o in S, is set; one pass of erosion when every input[x + o]
/// is (morphology.hpp: binaryDilation, binaryErosion). A neighbor outside the
/// image takes no part (BorderMode::ignore) or reads the border value
/// (BorderMode::constant). Origins: pass the structure moved, shifted(S, by)
/// (borders.hpp); scipy's origin o, for dilation and erosion alike, is
/// by = -o of the structure built with CenterMiddleHigh. Passes x_0 = input, x_(k+1) =
/// where(region, pass(x_k), input): outside the region every element keeps its input value.
/// iterations n >= 1 returns x_n; n < 1 the first x_k with x_(k+1) = x_k. With those border rules
/// this is scipy.ndimage.binary_dilation and binary_erosion with iterations=, mask= (the region)
/// and border_value=.
///
/// Where scipy 1.10 has faults, this is sound instead:
/// - A structure without offset 0 (after the origin) can make the passes
///   cycle (a checkerboard under {-1, +1} flips for ever), and scipy's
///   until-stable loop then never returns. Here the cycle is detected (the
///   state equal to a snapshot taken at iterations 1, 2, 4, 8, ..., Brent's
///   rule, kept as one flag per element) and n < 1 throws
///   std::runtime_error("iterations: ...") naming the period; the output
///   then holds one state of the cycle. A fixed n follows the cycle to x_n,
///   skipping whole periods once one is found.
/// - scipy's until-stable erosion of an asymmetric structure with an origin
///   gave different elements on repeated calls with the same input. Here
///   every result is the definition's x_k, the same on every call and for
///   every thread count.
///
/// Cost. The first pass is morphology.hpp's (threads as there). The later
/// passes look only at what the last one changed: x_(k+1) can differ from
/// x_k only at y = c + t, c an element that changed in pass k and t an
/// offset of the pass's reflected reads.
/// - With offset 0 in S dilation only sets elements and erosion only clears
///   them, so every such y in the region is set (cleared) at once, on one
///   thread: O(|S|) per changed element. While a pass changes more than
///   1 / (8 |S|) of the elements, the next is a full pass instead
///   (vectorised, threads as the first, one scratch image), which costs
///   less there and stays within O(|S|) per changed element.
/// - Without it each such y is recomputed from its neighbors, on one
///   thread: O(|S|^2) per changed element, plus two flag bytes per element
///   (queued, and the cycle watch's).
/// Memory besides the output: the changed elements of the last pass (4
/// bytes each for images below 2^32 elements, 8 above; with offset 0 in S
/// room for |S| targets per change, at most elements / 8 entries, and a
/// scratch image once a full pass runs again).
///
/// binaryFillHoles turns the background that no chain of the dilation's
/// steps (c to c + o, o in S) links to the outside of the image into
/// foreground: the closure of the propagation from the border. scipy's
/// passes (dilation of nothing until stable, border value 1, within the
/// background) stay inside that closure and, when they end, equal it; for
/// some structures without offset 0 they never end, this never fails. For a
/// structure equal to its reflection it labels the background's runs
/// (labeling.hpp's union-find, threads over rows; besides the output, three
/// numbers per run); other structures propagate from the border on one
/// thread (a stack of up to one entry per background element).
///
/// Arguments. Before anything is written the operations throw
/// std::invalid_argument whose message starts with the argument: "output:
/// ..." (sizes, overlap with the input), "mask: ..." (the structure: no
/// member, more dimensions than the image), "region: ..." (sizes other than
/// the input's), "border: ..." (a mode other than ignore or constant for more
/// than one pass or with a region), "threads: ..." for 0.
///
/// \code
///   zorvane::BinaryPasses passes;
///   passes.iterations = 0;  // until stable
///   passes.region = zorvane::ImageView<const std::uint8_t>(allowed.data(), sizes);
///   passes.border = zorvane::constantBorder(1);
///   zorvane::binaryDilation<std::uint8_t>(seeds, grown, zorvane::connectivity(3, 1), passes);
/// \endcode
#pragma once

#include <algorithm>    // std::fill, std::max, std::sort
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint8_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
#include <limits>       // std::numeric_limits
#include <memory>       // std::unique_ptr
#include <optional>     // std::optional
#include <stdexcept>    // std::invalid_argument, std::runtime_error
#include <string>       // std::string, std::to_string
#include <type_traits>  // std::is_same_v
#include <utility>      // std::swap
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/detail/segments.hpp"
#include "zorvane/image.hpp"
#include "zorvane/morphology.hpp"

namespace zorvane {

/// How an iterated binary dilation or erosion runs; see the file comment.
struct BinaryPasses {
  /// n >= 1: n passes; n < 1: passes until one changes nothing.
  std::int64_t iterations = 1;
  /// Where elements may change (nonzero; the input's sizes); none:
  /// everywhere. scipy's mask.
  std::optional<ImageView<const std::uint8_t>> region;
  /// ignore or constant (its value nonzero: set); with one pass and no
  /// region any mode of morphology.hpp.
  Border border;
};

namespace detail {
namespace binary {

/// The dilation's or the erosion's rule, as seen by the later passes.
enum class Rule { any, all };

inline bool holdsOrigin(const NeighborhoodDescription& structure) {
  for (const auto& offset : structure.getNeighborhoodSubscriptOffsets()) {
    if (std::all_of(offset.begin(), offset.end(), [](std::int64_t o) { return o == 0; })) {
      return true;
    }
  }
  return false;
}

inline NeighborhoodDescription reflectedCopy(const NeighborhoodDescription& structure) {
  NeighborhoodDescription reflected(structure);
  reflected.reflect();
  return reflected;
}

/// True when the structure's offsets are those of its reflection.
inline bool isSymmetric(const NeighborhoodDescription& structure) {
  auto offsets = structure.getNeighborhoodSubscriptOffsets();
  auto mirrored = reflectedCopy(structure).getNeighborhoodSubscriptOffsets();
  std::sort(offsets.begin(), offsets.end());
  std::sort(mirrored.begin(), mirrored.end());
  return offsets == mirrored;
}

template <typename T>
bool isSet(T value) {
  return value != T(0);
}

/// Subscripts of a linear location in the geometry's (padded) sizes.
inline void subscriptsOf(std::uint64_t location, const Geometry& geometry,
                         std::uint64_t* subscripts) {
  for (std::size_t d = 0; d < geometry.numDims; ++d) {
    subscripts[d] = location % geometry.sizes[d];
    location /= geometry.sizes[d];
  }
}

inline bool interior(const Geometry& geometry, const std::uint64_t* subscripts) {
  for (std::size_t d = 0; d < geometry.numDims; ++d) {
    if (subscripts[d] < geometry.interiorLow[d] || subscripts[d] >= geometry.interiorHigh[d]) {
      return false;
    }
  }
  return true;
}

inline bool neighborInside(const Geometry& geometry, const std::uint64_t* subscripts,
                           std::size_t j) {
  const std::int64_t* offset = &geometry.offsets[j * geometry.numDims];
  for (std::size_t d = 0; d < geometry.numDims; ++d) {
    if (!geometry.inside(subscripts[d], offset[d], d)) {
      return false;
    }
  }
  return true;
}

/// Calls visit(location + offset) for every neighbor of location (of the
/// geometry's offsets) inside the image.
template <typename Visit>
void forEachNeighbor(const Geometry& geometry, std::uint64_t location, std::uint64_t* subscripts,
                     Visit&& visit) {
  subscriptsOf(location, geometry, subscripts);
  const std::int64_t* linear = geometry.linearOffsets.data();
  if (interior(geometry, subscripts)) {
    for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
      visit(location + static_cast<std::uint64_t>(linear[j]));
    }
    return;
  }
  for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
    if (neighborInside(geometry, subscripts, j)) {
      visit(location + static_cast<std::uint64_t>(linear[j]));
    }
  }
}

/// The state the later passes work on: the output's bytes (0 or 1), the
/// region, and the pass's reads (x + d for d in reads) and their reflection,
/// the targets (the y whose reads include c are c + t).
struct Passes {
  Passes(unsigned char* bytes, const std::uint8_t* regionBytes,
         const NeighborhoodDescription& reads, const Sizes& sizes, Rule passRule,
         const Border& border)
      : state(bytes),
        region(regionBytes),
        readGeometry(reads, sizes),
        targetGeometry(reflectedCopy(reads), sizes),
        rule(passRule),
        constant(border.mode == BorderMode::constant),
        borderSet(border.value != 0),
        subscripts(readGeometry.numDims) {}

  bool mayChange(std::uint64_t y) const { return region == nullptr || region[y] != 0; }

  /// pass(x_k) at y, from the state.
  unsigned char evaluate(std::uint64_t y) {
    const Geometry& g = readGeometry;
    subscriptsOf(y, g, subscripts.data());
    const bool all = rule == Rule::all;
    const bool inner = interior(g, subscripts.data());
    for (std::size_t j = 0; j < g.numNeighbors; ++j) {
      bool value = false;
      if (inner || neighborInside(g, subscripts.data(), j)) {
        value = state[y + static_cast<std::uint64_t>(g.linearOffsets[j])] != 0;
      } else if (constant) {
        value = borderSet;
      } else {
        continue;  // ignore: no part
      }
      if (value != all) {
        return all ? 0 : 1;
      }
    }
    return all ? 1 : 0;
  }

  unsigned char* state;
  const std::uint8_t* region;
  Geometry readGeometry;
  Geometry targetGeometry;
  Rule rule;
  bool constant;
  bool borderSet;
  std::vector<std::uint64_t> subscripts;
};

/// The changes of one pass, listed while they are few: past `limit` the
/// list is dropped and the next pass is a full one.
template <typename Index>
struct Changes {
  std::vector<Index> list;
  bool listed = true;
  std::size_t limit = std::numeric_limits<std::size_t>::max();

  void add(std::uint64_t y) {
    if (!listed) {
      return;
    }
    if (list.size() < limit) {
      list.push_back(static_cast<Index>(y));
    } else {
      list.clear();
      listed = false;
    }
  }
};

/// How many changed elements the next pass follows one by one: past
/// elements / (8 |S|) a full pass (vectorised, on every thread) costs less
/// than looking at |S| targets per change at random places, so the cost of
/// a pass stays within O(|S|) per changed element either way.
inline std::size_t frontierLimit(std::uint64_t elements, std::size_t members) {
  return static_cast<std::size_t>(elements / (8 * std::max<std::size_t>(members, 1)));
}

/// One pass that follows the listed changes: every target that may change
/// and does not hold the active value takes it. Without branches on the
/// state, which random images make unpredictable: every target is stored
/// in the list and kept when it changed (so the list has room for |S| per
/// change, at most elements / 8 entries below the limit).
template <bool hasRegion, typename Index>
void followChanges(Passes& p, const std::vector<Index>& changed, Changes<Index>& next) {
  const unsigned char active = p.rule == Rule::any ? 1 : 0;
  std::vector<Index>& list = next.list;
  list.resize(changed.size() * p.targetGeometry.numNeighbors);
  Index* const slots = list.data();
  std::size_t count = 0;
  for (const Index c : changed) {
    forEachNeighbor(p.targetGeometry, c, p.subscripts.data(), [&](std::uint64_t y) {
      const unsigned char value = p.state[y];
      bool takes = value != active;
      if constexpr (hasRegion) {
        takes = takes & (p.region[y] != 0);
      }
      p.state[y] = takes ? active : value;
      slots[count] = static_cast<Index>(y);
      count += takes ? 1 : 0;
    });
  }
  list.resize(count);
  if (count > next.limit) {
    list.clear();
    next.listed = false;
  }
}

/// The number of the length elements where the values (nonzero: set)
/// differ from the state and the region (null: everywhere) allows a change.
/// Separate __restrict loops, so that they vectorise.
template <typename V>
unsigned countDifferences(const V* __restrict values, const unsigned char* __restrict state,
                          std::size_t length) {
  unsigned count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    count += static_cast<unsigned>((values[i] != V(0)) != (state[i] != 0));
  }
  return count;
}

template <typename V>
unsigned countDifferences(const V* __restrict values, const unsigned char* __restrict state,
                          const std::uint8_t* __restrict region, std::size_t length) {
  unsigned count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    count += static_cast<unsigned>(((values[i] != V(0)) != (state[i] != 0)) & (region[i] != 0));
  }
  return count;
}

/// state[i] takes the value (nonzero: 1) of values[i] where select(region[i])
/// holds, in a loop that vectorises.
template <bool inside, typename V>
void takeWhere(unsigned char* __restrict state, const V* __restrict values,
               const std::uint8_t* __restrict region, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto value = static_cast<unsigned char>(values[i] != V(0) ? 1 : 0);
    state[i] = (region[i] != 0) == inside ? value : state[i];
  }
}

/// Lists the elements of [begin, end) where values (one byte each, nonzero:
/// set) differ from the state and may change; eight at a time where all
/// eight bytes are equal.
template <typename Index, typename V>
void listEach(const Passes& p, std::uint64_t begin, std::uint64_t end, const V* values,
              Changes<Index>& changes) {
  static_assert(sizeof(V) == 1, "binary pixels are one byte");
  std::uint64_t x = begin;
  for (; x + 8 <= end; x += 8) {
    std::uint64_t word = 0;
    std::uint64_t state = 0;
    std::memcpy(&word, values + x, 8);
    std::memcpy(&state, p.state + x, 8);
    if (word == state) {
      continue;
    }
    for (std::uint64_t y = x; y < x + 8; ++y) {
      if ((values[y] != V(0)) != (p.state[y] != 0) && p.mayChange(y)) {
        changes.add(y);
      }
    }
  }
  for (; x < end; ++x) {
    if ((values[x] != V(0)) != (p.state[x] != 0) && p.mayChange(x)) {
      changes.add(x);
    }
  }
}

/// The number of elements where values differ from the state and may
/// change, in blocks whose counts fit in 32 bits.
template <typename V>
std::uint64_t countAll(const Passes& p, const V* values, std::uint64_t elements) {
  constexpr std::uint64_t block = std::uint64_t{1} << 20;
  std::uint64_t count = 0;
  for (std::uint64_t begin = 0; begin < elements; begin += block) {
    const auto length = static_cast<std::size_t>(std::min(block, elements - begin));
    count += p.region != nullptr
                 ? countDifferences(values + begin, p.state + begin, p.region + begin, length)
                 : countDifferences(values + begin, p.state + begin, length);
  }
  return count;
}

/// Counts the changes values make to the state (vectorised), then lists
/// them when they are within the limit (else the list is given up).
/// Returns their number.
template <typename Index, typename V>
std::uint64_t listChanges(const Passes& p, const V* values, std::uint64_t elements,
                          Changes<Index>& changes) {
  const std::uint64_t count = countAll(p, values, elements);
  changes.list.clear();
  changes.listed = count <= changes.limit;
  if (changes.listed && count != 0) {
    listEach(p, 0, elements, values, changes);
  }
  return count;
}

/// One full pass into scratch, then the region: returns the number of
/// elements that changed.
template <typename Index, typename FullPass>
std::uint64_t fullPass(Passes& p, std::uint64_t elements, unsigned char* scratch,
                       const FullPass& pass, Changes<Index>& next) {
  pass(p.state, scratch);
  const std::uint64_t count =
      listChanges(p, static_cast<const unsigned char*>(scratch), elements, next);
  if (count != 0) {
    if (p.region != nullptr) {
      takeWhere<true>(p.state, scratch, p.region, static_cast<std::size_t>(elements));
    } else {
      std::copy(scratch, scratch + elements, p.state);
    }
  }
  return count;
}

/// The later passes of a structure that holds offset 0: the pass only sets
/// (any) or only clears (all) elements, so every target of a changed element
/// that may change takes the new value. Many changes: a full pass instead,
/// pass(from, to) on the state's bytes. At most `passes` passes (< 0: until
/// none changes).
template <typename Index, typename FullPass>
void spreadMonotone(Passes& p, Changes<Index>& changed, std::int64_t passes, std::uint64_t elements,
                    const FullPass& pass) {
  std::unique_ptr<unsigned char[]> scratch;
  Changes<Index> next;
  next.limit = changed.limit;
  for (std::int64_t k = 0; passes < 0 || k < passes; ++k) {
    next.list.clear();
    next.listed = true;
    if (changed.listed) {
      if (changed.list.empty()) {
        return;
      }
      if (p.region != nullptr) {
        followChanges<true>(p, changed.list, next);
      } else {
        followChanges<false>(p, changed.list, next);
      }
    } else {
      if (!scratch) {
        scratch.reset(new unsigned char[static_cast<std::size_t>(elements)]);
      }
      if (fullPass(p, elements, scratch.get(), pass, next) == 0) {
        return;
      }
    }
    std::swap(changed, next);
  }
}

/// Brent's cycle detection over the states of the passes: the state is
/// compared with a snapshot taken at passes 1, 2, 4, 8, ... through one
/// flag per element (differs from the snapshot) and their count, so that a
/// pass costs what it changes.
template <typename Index>
class CycleWatch {
 public:
  explicit CycleWatch(std::uint64_t elements) : differs_(static_cast<std::size_t>(elements), 0) {}

  /// Element y flips in the pass under way.
  void flip(Index y) {
    unsigned char& flag = differs_[static_cast<std::size_t>(y)];
    flag ^= 1U;
    if (flag != 0) {
      ++count_;
      touched_.push_back(y);
    } else {
      --count_;
    }
  }

  /// After pass k (the state is x_k): the period when x_k equals an earlier
  /// state, else 0.
  std::uint64_t afterPass(std::uint64_t k) {
    if (count_ == 0 && k > snapshot_) {
      return k - snapshot_;
    }
    if (k - snapshot_ == power_) {
      for (const Index y : touched_) {
        differs_[static_cast<std::size_t>(y)] = 0;
      }
      touched_.clear();
      count_ = 0;
      snapshot_ = k;
      power_ *= 2;
    }
    return 0;
  }

 private:
  std::vector<unsigned char> differs_;
  std::vector<Index> touched_;
  std::uint64_t count_ = 0;
  std::uint64_t snapshot_ = 1;  // x_1, the state after the full pass
  std::uint64_t power_ = 1;
};

/// The later passes of a structure without offset 0: each target of a
/// changed element that may change is recomputed, all from the same state,
/// and the ones that differ flip together. passes < 0: until none changes
/// (a cycle throws); otherwise that many, whole periods of a cycle skipped.
template <typename Index>
void spreadRecomputing(Passes& p, std::vector<Index>& changed, std::int64_t passes,
                       std::uint64_t elements) {
  std::vector<unsigned char> queued(static_cast<std::size_t>(elements), 0);
  CycleWatch<Index> watch(elements);
  bool watching = true;
  std::vector<Index> candidates;
  std::vector<Index> flips;
  std::vector<std::uint64_t> subscripts(p.targetGeometry.numDims);
  std::uint64_t target = passes < 0 ? std::numeric_limits<std::uint64_t>::max()
                                    : static_cast<std::uint64_t>(passes) + 1;
  for (std::uint64_t k = 1; !changed.empty() && k < target; ++k) {
    candidates.clear();
    for (const Index c : changed) {
      forEachNeighbor(p.targetGeometry, c, subscripts.data(), [&](std::uint64_t y) {
        if (queued[static_cast<std::size_t>(y)] == 0 && p.mayChange(y)) {
          queued[static_cast<std::size_t>(y)] = 1;
          candidates.push_back(static_cast<Index>(y));
        }
      });
    }
    flips.clear();
    for (const Index y : candidates) {
      queued[static_cast<std::size_t>(y)] = 0;
      if (p.evaluate(y) != p.state[y]) {
        flips.push_back(y);
      }
    }
    for (const Index y : flips) {
      p.state[y] ^= 1U;
      if (watching) {
        watch.flip(y);
      }
    }
    std::swap(changed, flips);
    const std::uint64_t period = watching && !changed.empty() ? watch.afterPass(k + 1) : 0;
    if (period != 0) {
      if (passes < 0) {
        throw std::runtime_error(
            "iterations: the passes cycle with period " + std::to_string(period) +
            " and never become stable (the structure does not hold offset 0); give a number "
            "of iterations");
      }
      // x_(k+1) = x_(k+1-period): only the rest of the passes modulo the
      // period remains.
      target = k + 1 + (target - (k + 1)) % period;
      watching = false;
    }
  }
}

/// Region applied to the first pass's output (0 or 1 bytes), and the
/// elements where it differs from the input: their number (0 without
/// `changed`).
template <typename Index, typename T>
std::uint64_t applyRegion(const T* input, Passes& p, std::uint64_t elements,
                          Changes<Index>* changed) {
  // bool as its bytes (0 or 1): loops over bool do not vectorise.
  const auto* bytes = reinterpret_cast<const unsigned char*>(input);
  if (p.region != nullptr) {
    takeWhere<false>(p.state, bytes, p.region, static_cast<std::size_t>(elements));
  }
  return changed != nullptr ? listChanges(p, bytes, elements, *changed) : 0;
}

template <typename Index, typename T, typename FullPass>
void laterPasses(const ImageView<const T>& input, unsigned char* state,
                 const NeighborhoodDescription& reads, Rule rule, const BinaryPasses& passes,
                 const FullPass& pass) {
  const std::uint8_t* region = passes.region ? passes.region->data() : nullptr;
  const std::uint64_t elements = input.elementCount();
  Passes p(state, region, reads, input.sizes(), rule, passes.border);
  if (passes.iterations == 1) {
    applyRegion<Index>(input.data(), p, elements, nullptr);
    return;
  }
  const bool monotone = holdsOrigin(reads);
  Changes<Index> changed;
  if (monotone) {
    changed.limit = frontierLimit(elements, static_cast<std::size_t>(reads.getNumNeighbors()));
  }
  applyRegion<Index>(input.data(), p, elements, &changed);
  const std::int64_t remaining = passes.iterations < 1 ? -1 : passes.iterations - 1;
  if (monotone) {
    spreadMonotone(p, changed, remaining, elements, pass);
  } else {
    spreadRecomputing(p, changed.list, remaining, elements);
  }
}

template <typename T>
void checkPasses(const ImageView<const T>& input, const BinaryPasses& passes) {
  if (passes.region && passes.region->sizes() != input.sizes()) {
    throw std::invalid_argument("region: sizes " + sizesText(passes.region->sizes()) +
                                " differ from the input's " + sizesText(input.sizes()));
  }
  const BorderMode mode = passes.border.mode;
  const bool simple = passes.iterations == 1 && !passes.region;
  if (!simple && mode != BorderMode::ignore && mode != BorderMode::constant) {
    throw std::invalid_argument(
        "border: more than one pass, or a region, takes the modes ignore and constant only");
  }
}

/// One pass by morphology.hpp's binary forms, then the region and the later
/// passes. dilate: the structure is the dilation's (reflected for its reads).
template <bool dilate, typename T>
void iterate(const ImageView<const T>& input, const ImageView<T>& output,
             const NeighborhoodDescription& structure, const BinaryPasses& passes,
             unsigned threads) {
  checkFilterArguments(input, output, structure, threads);
  checkPasses(input, passes);
  if constexpr (dilate) {
    binaryDilation<T>(input, output, structure, passes.border, threads);
  } else {
    binaryErosion<T>(input, output, structure, passes.border, threads);
  }
  if (passes.iterations == 1 && !passes.region) {
    return;
  }
  auto* state = reinterpret_cast<unsigned char*>(output.data());
  const NeighborhoodDescription reads = dilate ? reflectedCopy(structure) : structure;
  const Rule rule = dilate ? Rule::any : Rule::all;
  const auto pass = [&](const unsigned char* from, unsigned char* to) {
    const ImageView<const std::uint8_t> in(from, input.sizes());
    const ImageView<std::uint8_t> out(to, input.sizes());
    if constexpr (dilate) {
      binaryDilation<std::uint8_t>(in, out, structure, passes.border, threads);
    } else {
      binaryErosion<std::uint8_t>(in, out, structure, passes.border, threads);
    }
  };
  if (input.elementCount() <= std::numeric_limits<std::uint32_t>::max()) {
    laterPasses<std::uint32_t>(input, state, reads, rule, passes, pass);
  } else {
    laterPasses<std::uint64_t>(input, state, reads, rule, passes, pass);
  }
}

/// out[i] = 1 where in[i] is set (foreground) or not set (background),
/// else 0; in bytes, so that the loop vectorises for bool images too.
template <bool foreground>
void pickRun(unsigned char* __restrict out, const unsigned char* __restrict in,
             std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = (in[i] != 0) == foreground ? 1 : 0;
  }
}

/// Hole filling by propagation from the border, for any structure: 2 marks
/// the background reached from outside (border value 1), then every
/// element but those becomes 1.
template <typename Index, typename T>
void fillHolesByPropagation(const ImageView<const T>& input, unsigned char* out,
                            const NeighborhoodDescription& structure) {
  const std::uint64_t elements = input.elementCount();
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  pickRun<true>(out, in, static_cast<std::size_t>(elements));
  // Dilation reads x - o: a background element is reached from outside
  // when some x - o lies outside, and from a reached c at c + o.
  const Geometry reads(reflectedCopy(structure), input.sizes());
  const Geometry targets(structure, input.sizes());
  std::vector<std::uint64_t> subscripts(reads.numDims);
  std::vector<Index> stack;
  for (std::uint64_t x = 0; x < elements; ++x) {
    if (out[x] == 0) {
      subscriptsOf(x, reads, subscripts.data());
      if (!interior(reads, subscripts.data())) {
        out[x] = 2;
        stack.push_back(static_cast<Index>(x));
      }
    }
  }
  while (!stack.empty()) {
    const Index c = stack.back();
    stack.pop_back();
    forEachNeighbor(targets, c, subscripts.data(), [&](std::uint64_t y) {
      if (out[y] == 0) {
        out[y] = 2;
        stack.push_back(static_cast<Index>(y));
      }
    });
  }
  for (std::uint64_t x = 0; x < elements; ++x) {
    out[x] = out[x] == 2 ? 0 : 1;
  }
}

/// Whether a row (subscripts of dimensions 1 and up) keeps every step of
/// the geometry inside along those dimensions.
inline bool rowIsInterior(const Geometry& geometry, const std::vector<std::uint64_t>& subscripts) {
  for (std::size_t d = 1; d < geometry.numDims; ++d) {
    if (subscripts[d] < geometry.interiorLow[d] || subscripts[d] >= geometry.interiorHigh[d]) {
      return false;
    }
  }
  return true;
}

/// Hole filling for a symmetric structure: the background's components
/// (labeling.hpp's runs and union-find), those with a run in the border band
/// (where a step of the structure leaves the image) reached from outside.
template <typename Index, bool unit, typename T>
void fillHolesByRuns(const ImageView<const T>& input, unsigned char* out,
                     const NeighborhoodDescription& structure, unsigned threads) {
  using analysis::rowSlabs;
  const Sizes sizes =
      analysis::paddedSizes(input.sizes(), analysis::commonDims(input.sizes(), structure));
  const std::uint64_t rowLength = sizes[0];
  const std::uint64_t rows = input.elementCount() / rowLength;
  const auto slabs = rowSlabs(rows, threads);
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  runOnSlabs(slabs, [&](const Slab& slab) {
    pickRun<false>(out + slab.begin * rowLength, in + slab.begin * rowLength,
                   static_cast<std::size_t>((slab.end - slab.begin) * rowLength));
  });
  analysis::RunTable<Index> runs;
  analysis::RunLabeler<false, unit, Index, unsigned char> labeler(out, sizes, structure);
  const Index count = labeler.label(runs, threads);
  const Geometry band(structure, sizes);
  std::vector<unsigned char> reached(static_cast<std::size_t>(count) + 1, 0);
  std::vector<std::uint64_t> subscripts = analysis::rowSubscripts(0, sizes);
  for (std::uint64_t r = 0; r < rows; ++r, analysis::nextRow(subscripts, sizes)) {
    const bool innerRow = rowIsInterior(band, subscripts);
    const Index last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
    for (Index i = runs.rowFirst[static_cast<std::size_t>(r)]; i < last; ++i) {
      if (!innerRow || runs.begins[i] < band.interiorLow[0] ||
          runs.ends[i] > band.interiorHigh[0]) {
        reached[runs.labels[i]] = 1;
      }
    }
  }
  runOnSlabs(slabs, [&](const Slab& slab) {
    for (std::uint64_t r = slab.begin; r < slab.end; ++r) {
      unsigned char* row = out + r * rowLength;
      std::fill(row, row + rowLength, static_cast<unsigned char>(1));
      const Index last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
      for (Index i = runs.rowFirst[static_cast<std::size_t>(r)]; i < last; ++i) {
        if (reached[runs.labels[i]] != 0) {
          std::fill(row + runs.begins[i], row + runs.ends[i], static_cast<unsigned char>(0));
        }
      }
    }
  });
}

template <typename Index, typename T>
void fillHoles(const ImageView<const T>& input, unsigned char* out,
               const NeighborhoodDescription& structure, unsigned threads) {
  if (!isSymmetric(structure)) {
    fillHolesByPropagation<Index>(input, out, structure);
  } else if (analysis::rowNeighborsAdjacent(structure)) {
    fillHolesByRuns<Index, false>(input, out, structure, threads);
  } else {
    fillHolesByRuns<Index, true>(input, out, structure, threads);
  }
}

}  // namespace binary
}  // namespace detail

/// Binary dilation by structure, passes as BinaryPasses says (see the file
/// comment), into output (bool or std::uint8_t).
template <typename T>
void binaryDilation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                    const NeighborhoodDescription& structure, const BinaryPasses& passes,
                    unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::binary::iterate<true>(input, output, structure, passes, threads);
}

/// Binary erosion by structure, passes as BinaryPasses says.
template <typename T>
void binaryErosion(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                   const NeighborhoodDescription& structure, const BinaryPasses& passes,
                   unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::binary::iterate<false>(input, output, structure, passes, threads);
}

/// Dilation until stable within the region: the elements of the region that
/// a chain of the structure's steps links to a set element of input become
/// set (scipy.ndimage.binary_propagation). border: ignore or constant.
template <typename T>
void binaryPropagation(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                       const NeighborhoodDescription& structure,
                       std::optional<ImageView<const std::uint8_t>> region,
                       const Border& border = Border{}, unsigned threads = 1) {
  BinaryPasses passes;
  passes.iterations = 0;
  passes.region = region;
  passes.border = border;
  binaryDilation<T>(input, output, structure, passes, threads);
}

/// The input with its holes filled: every background element that no chain
/// of the dilation's steps links to the outside of the image (read as set)
/// becomes set; scipy.ndimage.binary_fill_holes (see the file comment). Any
/// structure; a structure equal to its reflection is the usual
/// connectivity.
template <typename T>
void binaryFillHoles(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                     const NeighborhoodDescription& structure, unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::checkFilterArguments(input, output, structure, threads);
  if (input.elementCount() == 0) {
    return;
  }
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  if (input.elementCount() <= std::numeric_limits<std::uint32_t>::max()) {
    detail::binary::fillHoles<std::uint32_t>(input, out, structure, threads);
  } else {
    detail::binary::fillHoles<std::uint64_t>(input, out, structure, threads);
  }
}

/// The hit-or-miss transform: set where every element of input at x + o, o
/// in hit, is set (outside the image: not set) and every one at x + o, o in
/// miss, inside the image is not; scipy.ndimage.binary_hit_or_miss with the
/// structures moved by their origins (shifted(), by = -origin). miss may
/// have no member (nothing to miss: the erosion by hit).
template <typename T>
void binaryHitOrMiss(detail::NoDeduceT<ImageView<const T>> input, ImageView<T> output,
                     const NeighborhoodDescription& hit, const NeighborhoodDescription& miss,
                     unsigned threads = 1) {
  detail::requireBinary<T>();
  detail::checkFilterArguments(input, output, hit, threads);
  if (miss.getNumDims() > input.numDims()) {
    detail::checkMaskAndThreads(miss, input.numDims(), threads);
  }
  binaryErosion<T>(input, output, hit, constantBorder(0), threads);
  if (miss.getNumNeighbors() == 0) {
    return;  // nothing to miss
  }
  // Nothing of miss is set where the dilation by its reflection is not.
  const auto count = static_cast<std::size_t>(input.elementCount());
  const std::unique_ptr<T[]> touched(new T[count]);
  binaryDilation<T>(input, ImageView<T>(touched.get(), input.sizes()),
                    detail::binary::reflectedCopy(miss), Border{}, threads);
  // bool as its bytes (0 or 1), whose loop vectorises.
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  const auto* missed = reinterpret_cast<const unsigned char*>(touched.get());
  for (std::size_t x = 0; x < count; ++x) {
    out[x] = static_cast<unsigned char>(out[x] & (missed[x] ^ 1U));
  }
}

}  // namespace zorvane
