/// \file
/// Peaks: the elements that equal the maximum of their neighborhood, and a
/// greedy selection of peaks at least a given distance apart.
///
/// peakCandidates(image, mask, outside) lists, in ascending linear order,
/// the elements x whose value equals the maximum of image[x + o] over the
/// members o of the mask, a member outside the image reading `outside`:
/// for a C-order numpy array, `maximum_filter(image, footprint=f,
/// mode='constant', cval=outside) == image`, the footprint f as the mask.
/// When the mask holds the center this is "no member exceeds x"; without
/// it, one member must also equal x. A NaN element is never a candidate and
/// a NaN member is skipped: x is a candidate when no member is left to
/// compare with (an empty mask, or only NaN members).
///
/// spacedPeaks(locations, sizes, spacing, p, maxOut) goes through the
/// locations in the order given and keeps each one whose Minkowski p-norm
/// distance (p >= 1, infinity for the largest coordinate difference) to
/// every location kept before it is at least `spacing`, until maxOut are
/// kept. Distances are computed as numpy's norm computes them (the sum for
/// p = 1, sqrt of the sum of squares for 2, pow(sum |d|^p, 1/p) otherwise),
/// so the comparisons are the same as a KD-tree search followed by an exact
/// distance check. A grid of cells of side ceil(spacing) holds the kept
/// locations: a location closer than `spacing` to a kept one lies in the
/// same cell or a neighboring one, so each test reads at most 3^n cells.
///
/// How: the candidates are the elements equal to the maximum of the grey
/// dilation over the reflected mask (morphology.hpp: only the members
/// inside the image, NaN skipped as above) and of `outside` where some
/// member lies beyond the image. The dilation runs band by band (layers of
/// the last dimension, with the layers the members reach), into a buffer
/// of a band that stays in the caches, and large full boxes go through
/// steps of three members along one dimension (1, 2, 4, ... on either
/// side). Where the mask holds the center and members beyond one step of
/// it, the candidates of those near members come first, and when checking
/// each of them against every member reads less than a quarter of the
/// whole mask's dilation (few candidates: noise, distance maps), that check
/// gives the candidates; otherwise (plateaus) the whole mask's dilation
/// does. An empty mask, and a NaN outside value with a mask without the
/// center, take the scan of each element's members, whose cost grows with
/// the plateaus (every member of every plateau element is read: 12 times
/// the dilation's time for a disk of radius 10 over 4096^2 plateaus). All
/// paths give the same candidates. Memory: the candidates, and a band's
/// buffer (two for the steps) per thread.
///
/// Arguments are checked before anything is computed, with
/// std::invalid_argument whose message starts with the argument: "mask: ..."
/// when it has more dimensions than the image, "threads: ..." for 0,
/// "locations: ..." for a location outside the image, "spacing: ..." when
/// negative or NaN, "p: ..." below 1 or NaN. threads > 1 splits the
/// dilation, the comparisons and the listing into slabs; the candidates are
/// the same for every count.
///
/// \code
///   zorvane::ImageView<const double> image(pixels.data(), {4096, 4096});
///   std::vector<std::uint64_t> candidates =
///       zorvane::peakCandidates(image, zorvane::box({3, 3}, CenterMiddleHigh), 0.0);
///   // order the candidates, highest first, then:
///   std::vector<std::size_t> kept = zorvane::spacedPeaks(
///       candidates, image.sizes(), 1.0, std::numeric_limits<double>::infinity(), SIZE_MAX);
/// \endcode
#pragma once

#include <algorithm>      // std::max, std::min, std::sort
#include <cmath>          // std::ceil, std::isinf, std::isnan, std::pow, std::sqrt
#include <cstddef>        // std::size_t
#include <cstdint>        // std::int64_t, std::uint8_t, std::uint64_t
#include <limits>         // std::numeric_limits
#include <optional>       // std::optional
#include <stdexcept>      // std::invalid_argument
#include <string>         // std::string
#include <unordered_map>  // std::unordered_map
#include <utility>        // std::pair
#include <vector>         // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/walk.hpp"

namespace zorvane {
namespace detail {
namespace peaks {

/// A member outside the image, in a segment's list of positions.
constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

template <typename T>
bool isNaN(T value) {
  return value != value;  // NOLINT(misc-redundant-expression): NaN test
}

/// The members as the candidate test reads them: those within one step of
/// the center first, since a larger neighbor is most often an adjacent one,
/// so that most elements are rejected after a few reads.
struct MemberOrder {
  std::vector<std::size_t> near;  ///< member numbers, ascending
  std::vector<std::size_t> far;
  bool hasCenter = false;
};

inline MemberOrder memberOrder(const NeighborhoodDescription& mask) {
  MemberOrder order;
  const auto& offsets = mask.getNeighborhoodSubscriptOffsets();
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    bool near = true;
    bool center = true;
    for (const std::int64_t o : offsets[i]) {
      near = near && o >= -1 && o <= 1;
      center = center && o == 0;
    }
    order.hasCenter = order.hasCenter || center;
    (near ? order.near : order.far).push_back(i);
  }
  return order;
}

/// Whether x (not NaN) equals the maximum over its members: `position`
/// maps a member number to its place in the segment's in-bounds list (or
/// npos when outside). equalSeen starts as "the center is a member".
template <typename T>
bool isCandidate(const T* x, const std::vector<std::size_t>& position,
                 Span<const std::int64_t> offsets, const MemberOrder& order, bool reachesOutside,
                 T outside) {
  const T value = *x;
  bool equalSeen = order.hasCenter;
  bool anyRead = false;  // a member that is not NaN: without one, nothing is compared
  const auto exceededBy = [&](std::size_t member) {
    const std::size_t at = position[member];
    if (at == npos) {
      return false;
    }
    const T neighbor = x[offsets[at]];
    anyRead = anyRead || !isNaN(neighbor);
    equalSeen = equalSeen || neighbor == value;
    return neighbor > value;
  };
  for (const std::size_t member : order.near) {
    if (exceededBy(member)) {
      return false;
    }
  }
  if (reachesOutside && !isNaN(outside)) {
    if (outside > value) {
      return false;
    }
    anyRead = true;
    equalSeen = equalSeen || outside == value;
  }
  for (const std::size_t member : order.far) {
    if (exceededBy(member)) {
      return false;
    }
  }
  return equalSeen || !anyRead;
}

template <typename T>
void markCandidates(const ImageView<const T>& image, const NeighborhoodDescription& mask, T outside,
                    std::uint8_t* marks, unsigned threads) {
  const MemberOrder order = memberOrder(mask);
  const std::size_t members = static_cast<std::size_t>(mask.getNumNeighbors());
  const T* input = image.data();
  forEachSegment(
      mask, image.sizes(),
      [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
          Span<const std::size_t> inBounds) {
        thread_local std::vector<std::size_t> position;
        position.assign(members, npos);
        for (std::size_t i = 0; i < inBounds.size(); ++i) {
          position[inBounds[i]] = i;
        }
        const bool reachesOutside = inBounds.size() < members;
        for (std::uint64_t x = start; x < start + length; ++x) {
          marks[x] = static_cast<std::uint8_t>(
              !isNaN(input[x]) &&
              isCandidate(input + x, position, offsets, order, reachesOutside, outside));
        }
      },
      threads);
}

/// The subscripts of a location, dimension 0 first.
inline void subscriptsOf(std::uint64_t location, const Sizes& sizes, std::int64_t* subscripts) {
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    subscripts[d] = static_cast<std::int64_t>(location % sizes[d]);
    location /= sizes[d];
  }
}

/// The two ways to the candidates (see the file comment).
enum class CandidatePath {
  scan,
  dilation,
  nearFirst,  ///< the dilation over the near members, then their survivors checked
};

/// The dilation's maximum leaves out the members outside, which the rule
/// reads as `outside`: a location reaches outside where some member lies
/// beyond the image, which is where, along some dimension, the member of the
/// lowest or the highest offset does. Where no member lies inside, the
/// dilation gives the identity: the rule reads nothing for a NaN outside
/// value then, which the scan takes care of (only masks without the center
/// have such locations).
template <typename T>
CandidatePath candidatePathFor(const NeighborhoodDescription& mask, T outside) {
  return mask.getNumNeighbors() != 0 && (!isNaN(outside) || memberOrder(mask).hasCenter)
             ? CandidatePath::dilation
             : CandidatePath::scan;
}

/// Per dimension, the lowest and highest offsets of the mask's members,
/// with the dimensions the mask lacks at 0 (offset 0 along them).
inline std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> memberExtents(
    const NeighborhoodDescription& mask, std::size_t dims) {
  std::vector<std::int64_t> low(dims, std::numeric_limits<std::int64_t>::max());
  std::vector<std::int64_t> high(dims, std::numeric_limits<std::int64_t>::min());
  for (const auto& offsets : mask.getNeighborhoodSubscriptOffsets()) {
    for (std::size_t d = 0; d < dims; ++d) {
      const std::int64_t o = d < offsets.size() ? offsets[d] : 0;
      low[d] = std::min(low[d], o);
      high[d] = std::max(high[d], o);
    }
  }
  return {low, high};
}

/// The locations x, ascending, for which isCandidate(x) holds, each slab's
/// listed by its own thread.
/// Calls listRow(start, length, subscripts, found) for each run of a row
/// of dimension 0 in [begin, end), subscripts those of start.
template <typename ListRow>
void listRuns(std::uint64_t begin, std::uint64_t end, const Sizes& sizes, const ListRow& listRow,
              std::vector<std::uint64_t>& found) {
  std::vector<std::int64_t> subscripts(sizes.size());
  for (std::uint64_t x = begin; x < end;) {
    subscriptsOf(x, sizes, subscripts.data());
    const std::uint64_t length =
        std::min(end - x, sizes[0] - static_cast<std::uint64_t>(subscripts[0]));
    listRow(x, length, subscripts, found);
    x += length;
  }
}

/// The lists of the slabs, in order, as one.
inline std::vector<std::uint64_t> joined(const std::vector<std::vector<std::uint64_t>>& lists) {
  std::size_t count = 0;
  for (const auto& list : lists) {
    count += list.size();
  }
  std::vector<std::uint64_t> all;
  all.reserve(count);
  for (const auto& list : lists) {
    all.insert(all.end(), list.begin(), list.end());
  }
  return all;
}

/// A full box with the center among its members (lowest offset <= 0 <=
/// highest along every dimension) as dilations by masks of at most three
/// members along one dimension each, {-a, 0, b}, whose offsets add up to
/// every offset of the box: along a dimension the steps 1, 2, 4, ... and
/// the rest cover 0 .. high (and the same below 0), so the box's maximum
/// over the members inside the image is the maximum after the steps: a
/// member inside is reached through positions between it and x, all
/// inside, and only members inside are read. Empty when the mask is no
/// such box, or when the steps would read no fewer values per element than
/// the mask's rows and shifts (small boxes: 3x3 reads 6 either way).
inline std::vector<NeighborhoodDescription> boxSteps(const NeighborhoodDescription& mask,
                                                     const std::vector<std::int64_t>& low,
                                                     const std::vector<std::int64_t>& high) {
  const std::size_t dims = low.size();
  std::uint64_t volume = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    if (low[d] > 0 || high[d] < 0) {
      return {};
    }
    volume *= static_cast<std::uint64_t>(high[d] - low[d] + 1);
  }
  if (volume != mask.getNumNeighbors()) {
    return {};  // offsets are distinct: as many members as the box holds is the box
  }
  const auto stepsUpTo = [](std::int64_t reach) {
    std::vector<std::int64_t> steps;
    for (std::int64_t covered = 0, step = 1; covered < reach; step *= 2) {
      steps.push_back(std::min(step, reach - covered));
      covered += steps.back();
    }
    return steps;
  };
  std::vector<NeighborhoodDescription> steps;
  std::uint64_t reads = 0;
  for (std::size_t d = 0; d < dims; ++d) {
    const std::vector<std::int64_t> up = stepsUpTo(high[d]);
    const std::vector<std::int64_t> down = stepsUpTo(-low[d]);
    for (std::size_t i = 0; i < std::max(up.size(), down.size()); ++i) {
      const std::int64_t a = i < down.size() ? down[i] : 0;
      const std::int64_t b = i < up.size() ? up[i] : 0;
      const std::int64_t half = std::max(a, b);
      std::vector<std::uint64_t> sizes(d + 1, 1);
      sizes[d] = static_cast<std::uint64_t>(2 * half + 1);
      std::vector<std::uint8_t> bytes(sizes[d], 0);
      bytes[static_cast<std::size_t>(half - a)] = 1;
      bytes[static_cast<std::size_t>(half)] = 1;
      bytes[static_cast<std::size_t>(half + b)] = 1;
      steps.emplace_back(bytes.data(), d + 1, sizes.data(), CenterMiddleLow);
      steps.back().reflect();
      reads += steps.back().getNumNeighbors();
    }
  }
  std::uint64_t rows = 1;
  for (std::size_t d = 1; d < dims; ++d) {
    rows *= static_cast<std::uint64_t>(high[d] - low[d] + 1);
  }
  const auto shifts = static_cast<std::uint64_t>(high[0] - low[0] + 1);
  const std::uint64_t direct = rows >= 2 && shifts >= 2 ? rows + shifts : rows * shifts;
  return 4 * reads < direct ? steps : std::vector<NeighborhoodDescription>{};
}

/// The bands of the dilation: layers of the last dimension of size above 1
/// (`dimension`), each dilated on its own together with the layers its
/// members reach (`reach` beyond it in all), into a buffer that stays in
/// the caches and is reused, rather than an image-sized one whose pages
/// cost as much as the comparisons. Large enough that the layers dilated
/// twice add at most an eighth, and at least one per thread.
inline std::vector<Slab> dilationBands(const Sizes& sizes, std::size_t dimension,
                                       std::uint64_t reach, unsigned threads) {
  std::uint64_t layer = 1;
  for (std::size_t d = 0; d < dimension; ++d) {
    layer *= sizes[d];
  }
  const std::uint64_t layers = sizes[dimension];
  constexpr std::uint64_t bandElements = std::uint64_t{1} << 18;
  std::uint64_t rows = std::max<std::uint64_t>({1, 8 * reach, (bandElements + layer - 1) / layer});
  rows = std::min(rows, std::max<std::uint64_t>(1, (layers + threads - 1) / threads));
  std::vector<Slab> bands;
  for (std::uint64_t first = 0; first < layers; first += rows) {
    bands.push_back(Slab{first * layer, std::min(layers, first + rows) * layer});
  }
  return bands;
}

/// The candidates of the run from the maximum over the members inside the
/// image (`inside`, at the run's start) and `outside` where x reaches
/// outside: where, along some dimension, the member of the lowest or the
/// highest offset lies beyond the image.
template <typename T>
void listRunFromMaxima(const T* input, const T* inside, std::uint64_t start, std::uint64_t length,
                       const std::vector<std::int64_t>& subscripts, const Sizes& sizes,
                       const std::vector<std::int64_t>& low, const std::vector<std::int64_t>& high,
                       T outside, std::vector<std::uint64_t>& found) {
  bool rowReaches = false;
  for (std::size_t d = 1; d < sizes.size(); ++d) {
    const std::int64_t s = subscripts[d];
    rowReaches = rowReaches || s + low[d] < 0 || s + high[d] >= static_cast<std::int64_t>(sizes[d]);
  }
  // the run's locations that reach outside along dimension 0 alone: those
  // before `left` and from `right` on (all of them when the row reaches)
  const auto count = static_cast<std::int64_t>(length);
  const std::int64_t rowLength = static_cast<std::int64_t>(sizes[0]) - subscripts[0];
  const std::int64_t left =
      rowReaches ? count : std::min(count, std::max<std::int64_t>(0, -low[0] - subscripts[0]));
  const std::int64_t right =
      rowReaches ? count
                 : std::max(left, std::min(count, rowLength - std::max<std::int64_t>(0, high[0])));
  const T* values = input + start;
  const bool readsOutside = !isNaN(outside);
  const auto atBorder = [&](std::int64_t i) {
    T maximum = inside[i];
    if (readsOutside && (isNaN(maximum) || outside > maximum)) {
      maximum = outside;
    }
    if (!isNaN(values[i]) && (maximum == values[i] || isNaN(maximum))) {
      found.push_back(start + static_cast<std::uint64_t>(i));
    }
  };
  for (std::int64_t i = 0; i < left; ++i) {
    atBorder(i);
  }
  for (std::int64_t i = left; i < right; ++i) {
    // NaN equals nothing; a NaN maximum, of members that are all NaN, makes
    // a candidate of a number
    if (values[i] == inside[i] || (isNaN(inside[i]) && !isNaN(values[i]))) {
      found.push_back(start + static_cast<std::uint64_t>(i));
    }
  }
  for (std::int64_t i = std::max(left, right); i < count; ++i) {
    atBorder(i);
  }
}

/// The dilation of a band over the reflected mask into inside, through the
/// box's steps when there are some (see boxSteps), one after the other
/// between inside and the step buffer.
template <typename T>
void dilateBand(const ImageView<const T>& read, const NeighborhoodDescription& reflected,
                const std::vector<NeighborhoodDescription>& steps, std::vector<T>& inside,
                std::vector<T>& step) {
  const auto count = static_cast<std::size_t>(read.elementCount());
  inside.resize(count);
  if (steps.empty()) {
    greyDilation<T>(read, ImageView<T>(inside.data(), read.sizes()), reflected, 1);
    return;
  }
  step.resize(count);
  // the last step writes inside: the one before it step, and so on back
  std::vector<T>* into = steps.size() % 2 == 1 ? &inside : &step;
  std::vector<T>* other = into == &inside ? &step : &inside;
  greyDilation<T>(read, ImageView<T>(into->data(), read.sizes()), steps[0], 1);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    std::swap(into, other);
    greyDilation<T>(ImageView<const T>(other->data(), read.sizes()),
                    ImageView<T>(into->data(), read.sizes()), steps[i], 1);
  }
}

/// The candidates from the dilation over the reflected mask, band by band
/// (see dilationBands): a band's dilation over the layers it reaches is
/// exact, those layers being all the image has within the members' reach.
template <typename T>
std::vector<std::uint64_t> candidatesByDilation(const ImageView<const T>& image,
                                                const NeighborhoodDescription& mask, T outside,
                                                unsigned threads) {
  NeighborhoodDescription reflected(mask);
  reflected.reflect();
  const Sizes& sizes = image.sizes();
  // named, not bound: C++17 lambdas do not capture structured bindings
  const auto extents = memberExtents(mask, sizes.size());
  const std::vector<std::int64_t>& low = extents.first;
  const std::vector<std::int64_t>& high = extents.second;
  std::size_t dimension = sizes.size() - 1;
  while (dimension > 0 && sizes[dimension] == 1) {
    --dimension;
  }
  std::uint64_t layer = 1;
  for (std::size_t d = 0; d < dimension; ++d) {
    layer *= sizes[d];
  }
  const std::int64_t below = std::max<std::int64_t>(0, -low[dimension]);
  const std::int64_t above = std::max<std::int64_t>(0, high[dimension]);
  const std::vector<Slab> bands =
      dilationBands(sizes, dimension, static_cast<std::uint64_t>(below + above), threads);
  std::vector<std::vector<std::uint64_t>> found(bands.size());
  const auto layers = static_cast<std::int64_t>(sizes[dimension]);
  const std::vector<NeighborhoodDescription> steps = boxSteps(mask, low, high);
  struct Buffers {
    std::vector<T> inside;  ///< the maximum over the members inside the image
    std::vector<T> step;    ///< between the steps of a box
  };
  runOnSlabsWithScratch(
      bands, threads, [] { return Buffers(); },
      [&](const Slab& band, Buffers& buffers) {
        const auto first = static_cast<std::int64_t>(band.begin / layer);
        const auto end = static_cast<std::int64_t>(band.end / layer);
        const auto readFirst = static_cast<std::uint64_t>(std::max<std::int64_t>(0, first - below));
        const auto readEnd = static_cast<std::uint64_t>(std::min(layers, end + above));
        Sizes readSizes = sizes;
        readSizes[dimension] = readEnd - readFirst;
        const ImageView<const T> read(image.data() + readFirst * layer, readSizes);
        dilateBand(read, reflected, steps, buffers.inside, buffers.step);
        const T* maxima = buffers.inside.data();
        const std::uint64_t readStart = readFirst * layer;
        listRuns(
            band.begin, band.end, sizes,
            [&](std::uint64_t start, std::uint64_t length,
                const std::vector<std::int64_t>& subscripts, std::vector<std::uint64_t>& own) {
              listRunFromMaxima(image.data(), maxima + (start - readStart), start, length,
                                subscripts, sizes, low, high, outside, own);
            },
            found[static_cast<std::size_t>(&band - bands.data())]);
      });
  return joined(found);
}

/// The members within one step of the center, as a mask of their own, when
/// the mask holds the center and members beyond them: an element that
/// equals the maximum over the mask equals the maximum over these (a part
/// of the members that holds the element itself), so their candidates are
/// the only ones the whole mask can have.
inline std::optional<NeighborhoodDescription> nearMembers(const NeighborhoodDescription& mask) {
  const MemberOrder order = memberOrder(mask);
  if (!order.hasCenter || order.far.empty()) {
    return std::nullopt;
  }
  const auto dims = static_cast<std::size_t>(mask.getNumDims());
  const std::vector<std::uint64_t> sizes(dims, 3);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::pow(3.0, dims)), 0);
  const auto& offsets = mask.getNeighborhoodSubscriptOffsets();
  for (const std::size_t member : order.near) {
    std::size_t at = 0;
    for (std::size_t d = dims; d-- > 0;) {
      at = at * 3 + static_cast<std::size_t>(offsets[member][d] + 1);
    }
    bytes[at] = 1;
  }
  return NeighborhoodDescription(bytes.data(), dims, sizes.data(), CenterMiddleLow);
}

/// Whether no member of x exceeds it, for a mask that holds the center: the
/// members inside read the image (NaN exceeds nothing), those outside
/// `outside`.
template <typename T>
bool exceedsNoMember(const T* input, std::uint64_t x, const Geometry& geometry,
                     const std::vector<std::int64_t>& low, const std::vector<std::int64_t>& high,
                     T outside, std::int64_t* subscripts) {
  subscriptsOf(x, geometry.sizes, subscripts);
  bool interior = true;
  for (std::size_t d = 0; d < geometry.numDims; ++d) {
    interior = interior && subscripts[d] + low[d] >= 0 &&
               subscripts[d] + high[d] < static_cast<std::int64_t>(geometry.sizes[d]);
  }
  const T value = input[x];
  for (std::size_t j = 0; j < geometry.numNeighbors; ++j) {
    bool inside = true;
    for (std::size_t d = 0; d < geometry.numDims && !interior; ++d) {
      const std::int64_t s = subscripts[d] + geometry.offsets[j * geometry.numDims + d];
      inside = inside && s >= 0 && s < static_cast<std::int64_t>(geometry.sizes[d]);
    }
    const T read =
        inside ? input[static_cast<std::int64_t>(x) + geometry.linearOffsets[j]] : outside;
    if (read > value) {
      return false;
    }
  }
  return true;
}

/// The survivors (ascending candidates of a part of the members with the
/// center) that no member of the whole mask exceeds.
template <typename T>
std::vector<std::uint64_t> verifiedSurvivors(const ImageView<const T>& image,
                                             const NeighborhoodDescription& mask, T outside,
                                             const std::vector<std::uint64_t>& survivors) {
  const Geometry geometry(mask, image.sizes());
  const auto [low, high] = memberExtents(mask, geometry.numDims);
  std::vector<std::int64_t> subscripts(geometry.numDims);
  std::vector<std::uint64_t> candidates;
  for (const std::uint64_t x : survivors) {
    if (exceedsNoMember(image.data(), x, geometry, low, high, outside, subscripts.data())) {
      candidates.push_back(x);
    }
  }
  return candidates;
}

/// The whole mask's dilation costs about its rows' and shifts' passes per
/// element (row_groups.hpp); checking a survivor reads at most every member.
/// The survivors are checked one by one when that reads less than a quarter
/// of the dilation: on images of few candidates (noise, distance maps),
/// not on plateaus, whose every element survives the members near it.
inline bool survivorsPay(const NeighborhoodDescription& mask, const Sizes& sizes,
                         std::uint64_t survivors) {
  const Geometry geometry(mask, sizes);
  std::uint64_t passes = 0;
  for (const RowClass& rowClass : rowClasses(geometry)) {
    passes += rowClass.passes();
  }
  passes = std::min<std::uint64_t>(passes, geometry.numNeighbors);
  return 4 * survivors * geometry.numNeighbors < checkedElementCount(sizes, "sizes") * passes;
}

template <typename T>
std::vector<std::uint64_t> candidatesByScan(const ImageView<const T>& image,
                                            const NeighborhoodDescription& mask, T outside,
                                            unsigned threads) {
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(image.elementCount()));
  markCandidates(image, mask, outside, marks.data(), threads);
  std::vector<std::uint64_t> candidates;
  for (std::size_t x = 0; x < marks.size(); ++x) {
    if (marks[x] != 0) {
      candidates.push_back(x);
    }
  }
  return candidates;
}

/// The candidates along the path given; the arguments have been checked.
template <typename T>
std::vector<std::uint64_t> candidatesAlong(CandidatePath path, const ImageView<const T>& image,
                                           const NeighborhoodDescription& mask, T outside,
                                           unsigned threads) {
  if (image.elementCount() == 0) {
    return {};
  }
  if (path == CandidatePath::scan || image.numDims() == 0) {
    return candidatesByScan(image, mask, outside, threads);
  }
  if (path == CandidatePath::nearFirst) {
    if (const auto near = nearMembers(mask)) {
      return verifiedSurvivors(image, mask, outside,
                               candidatesByDilation(image, *near, outside, threads));
    }
  }
  return candidatesByDilation(image, mask, outside, threads);
}

/// The candidates along the path that pays: the scan where the dilation
/// cannot go (see candidatePathFor), else the near members' survivors
/// where checking them reads less than the whole mask's dilation (see
/// survivorsPay), else that dilation; the near members' dilation is then
/// done in vain, a fifth of the whole one or less (3x3 against disk(10)).
template <typename T>
std::vector<std::uint64_t> candidatesAlongCheapest(const ImageView<const T>& image,
                                                   const NeighborhoodDescription& mask, T outside,
                                                   unsigned threads) {
  const CandidatePath path = candidatePathFor(mask, outside);
  if (path == CandidatePath::dilation && image.numDims() != 0 && image.elementCount() != 0) {
    if (const auto near = nearMembers(mask)) {
      const std::vector<std::uint64_t> survivors =
          candidatesByDilation(image, *near, outside, threads);
      if (survivorsPay(mask, image.sizes(), survivors.size())) {
        return verifiedSurvivors(image, mask, outside, survivors);
      }
    }
  }
  return candidatesAlong(path, image, mask, outside, threads);
}

template <typename T>
void checkCandidateArguments(const ImageView<const T>& image, const NeighborhoodDescription& mask,
                             unsigned threads) {
  checkThreads(threads);
  if (mask.getNumDims() > image.numDims()) {
    throw std::invalid_argument("mask: has " + std::to_string(mask.getNumDims()) +
                                " dimensions, more than the image's " +
                                std::to_string(image.numDims()));
  }
}

/// The p-norm of a - b as numpy's linalg.norm computes it.
inline double minkowski(const std::int64_t* a, const std::int64_t* b, std::size_t dims, double p) {
  if (std::isinf(p)) {
    std::int64_t largest = 0;
    for (std::size_t d = 0; d < dims; ++d) {
      largest = std::max(largest, a[d] > b[d] ? a[d] - b[d] : b[d] - a[d]);
    }
    return static_cast<double>(largest);
  }
  double sum = 0;
  for (std::size_t d = 0; d < dims; ++d) {
    const double difference = static_cast<double>(a[d] > b[d] ? a[d] - b[d] : b[d] - a[d]);
    sum += p == 1 ? difference : p == 2 ? difference * difference : std::pow(difference, p);
  }
  return p == 1 ? sum : p == 2 ? std::sqrt(sum) : std::pow(sum, 1.0 / p);
}

/// The kept locations in cells of side `side`, each cell a list through
/// `next` of the kept ones it holds.
class SpacingGrid {
 public:
  SpacingGrid(const Sizes& sizes, std::uint64_t side) : side_(side), cellsPer_(sizes.size()) {
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      cellsPer_[d] = sizes[d] / side + 1;
    }
  }

  /// Whether a kept point lies closer than spacing to `point`.
  bool crowds(const std::int64_t* point, const std::vector<std::int64_t>& kept, double spacing,
              double p) const {
    const std::size_t dims = cellsPer_.size();
    std::vector<std::int64_t> cell(dims);
    for (std::size_t d = 0; d < dims; ++d) {
      cell[d] = point[d] / static_cast<std::int64_t>(side_);
    }
    std::vector<std::int64_t> step(dims, -1);
    while (true) {
      std::uint64_t key = 0;
      bool inside = true;
      for (std::size_t d = dims; d-- > 0;) {
        const std::int64_t c = cell[d] + step[d];
        inside = inside && c >= 0 && static_cast<std::uint64_t>(c) < cellsPer_[d];
        key = key * cellsPer_[d] + static_cast<std::uint64_t>(std::max<std::int64_t>(c, 0));
      }
      if (inside && crowdsCell(key, point, kept, spacing, p)) {
        return true;
      }
      std::size_t d = 0;
      while (d < dims && step[d] == 1) {
        step[d++] = -1;
      }
      if (d == dims) {
        return false;
      }
      ++step[d];
    }
  }

  void keep(const std::int64_t* point, std::size_t index) {
    std::uint64_t key = 0;
    for (std::size_t d = cellsPer_.size(); d-- > 0;) {
      key = key * cellsPer_[d] + static_cast<std::uint64_t>(point[d]) / side_;
    }
    auto found = heads_.find(key);
    next_.push_back(found == heads_.end() ? npos : found->second);
    heads_[key] = index;
  }

 private:
  bool crowdsCell(std::uint64_t key, const std::int64_t* point,
                  const std::vector<std::int64_t>& kept, double spacing, double p) const {
    const auto found = heads_.find(key);
    const std::size_t dims = cellsPer_.size();
    for (std::size_t i = found == heads_.end() ? npos : found->second; i != npos; i = next_[i]) {
      if (minkowski(point, kept.data() + i * dims, dims, p) < spacing) {
        return true;
      }
    }
    return false;
  }

  std::uint64_t side_;
  Sizes cellsPer_;
  std::unordered_map<std::uint64_t, std::size_t> heads_;
  std::vector<std::size_t> next_;  ///< per kept point, the next one of its cell
};

inline void checkSpacingArguments(Span<const std::uint64_t> locations, const Sizes& sizes,
                                  double spacing, double p) {
  if (!(spacing >= 0)) {
    throw std::invalid_argument("spacing: must be at least 0, not " + std::to_string(spacing));
  }
  if (!(p >= 1)) {
    throw std::invalid_argument("p: must be at least 1, not " + std::to_string(p));
  }
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  for (const std::uint64_t location : locations) {
    if (location >= count) {
      throw std::invalid_argument("locations: " + std::to_string(location) +
                                  " lies outside an image of " + std::to_string(count) +
                                  " elements");
    }
  }
}

}  // namespace peaks
}  // namespace detail

/// See the file comment. Any arithmetic pixel type.
template <typename T>
std::vector<std::uint64_t> peakCandidates(ImageView<const T> image,
                                          const NeighborhoodDescription& mask, T outside,
                                          unsigned threads = 1) {
  detail::peaks::checkCandidateArguments(image, mask, threads);
  return detail::peaks::candidatesAlongCheapest(image, mask, outside, threads);
}

/// See the file comment: the positions in `locations` of the kept ones,
/// ascending.
inline std::vector<std::size_t> spacedPeaks(Span<const std::uint64_t> locations, const Sizes& sizes,
                                            double spacing, double p, std::size_t maxOut) {
  detail::peaks::checkSpacingArguments(locations, sizes, spacing, p);
  std::vector<std::size_t> kept;
  if (spacing == 0 || locations.size() <= 1) {
    for (std::size_t i = 0; i < locations.size() && kept.size() < maxOut; ++i) {
      kept.push_back(i);
    }
    return kept;
  }
  const double side = std::ceil(spacing);
  const std::uint64_t cellSide = side >= 9.0e18 ? std::numeric_limits<std::uint64_t>::max() / 2
                                                : static_cast<std::uint64_t>(side);
  detail::peaks::SpacingGrid grid(sizes, cellSide);
  const std::size_t dims = sizes.size();
  std::vector<std::int64_t> keptPoints;
  std::vector<std::int64_t> point(dims);
  for (std::size_t i = 0; i < locations.size() && kept.size() < maxOut; ++i) {
    detail::peaks::subscriptsOf(locations[i], sizes, point.data());
    if (!grid.crowds(point.data(), keptPoints, spacing, p)) {
      grid.keep(point.data(), kept.size());
      keptPoints.insert(keptPoints.end(), point.begin(), point.end());
      kept.push_back(i);
    }
  }
  return kept;
}

/// spacedPeaks over a vector of locations.
inline std::vector<std::size_t> spacedPeaks(const std::vector<std::uint64_t>& locations,
                                            const Sizes& sizes, double spacing, double p,
                                            std::size_t maxOut) {
  return spacedPeaks(Span<const std::uint64_t>(locations.data(), locations.size()), sizes, spacing,
                     p, maxOut);
}

}  // namespace zorvane
