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
/// Arguments are checked before anything is computed, with
/// std::invalid_argument whose message starts with the argument: "mask: ..."
/// when it has more dimensions than the image, "threads: ..." for 0,
/// "locations: ..." for a location outside the image, "spacing: ..." when
/// negative or NaN, "p: ..." below 1 or NaN. threads > 1 splits the
/// comparisons into slabs; the candidates are the same for every count.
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
#include <stdexcept>      // std::invalid_argument
#include <string>         // std::string
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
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

inline void subscriptsOf(std::uint64_t location, const Sizes& sizes, std::int64_t* subscripts) {
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    subscripts[d] = static_cast<std::int64_t>(location % sizes[d]);
    location /= sizes[d];
  }
}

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
  detail::checkThreads(threads);
  if (mask.getNumDims() > image.numDims()) {
    throw std::invalid_argument("mask: has " + std::to_string(mask.getNumDims()) +
                                " dimensions, more than the image's " +
                                std::to_string(image.numDims()));
  }
  std::vector<std::uint64_t> candidates;
  if (image.elementCount() == 0) {
    return candidates;
  }
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(image.elementCount()));
  detail::peaks::markCandidates(image, mask, outside, marks.data(), threads);
  for (std::size_t x = 0; x < marks.size(); ++x) {
    if (marks[x] != 0) {
      candidates.push_back(x);
    }
  }
  return candidates;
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
