/// \file
/// Area and diameter openings and closings: connected operators that remove
/// the bright (openings) or dark (closings) structures whose area, or whose
/// bounding box's longest side, is below a threshold, whatever their shape.
///
/// Definitions. For a level t the threshold set X_t holds the elements x
/// with image[x] >= t; its components are connected under the symmetric
/// closure of the mask (x and y adjacent when y - x or x - y is a member
/// other than 0), so an asymmetric or even-sized mask still gives a
/// symmetric adjacency and the center does not matter. The area opening
/// with parameter a is the pointwise maximum of the openings by the
/// components of area (element count) >= a: output[x] is the highest level t
/// <= image[x] for which the component of X_t holding x has at least a
/// elements (skimage.morphology.area_opening). The diameter opening with
/// parameter d does the same with the component's diameter, the longest
/// side of its bounding box: max over the dimensions of (largest subscript -
/// smallest subscript + 1) (skimage.morphology.diameter_opening). The
/// closings are the same for the sets image[x] <= t, keeping the lowest
/// level. a <= 1 and d <= 1 leave the image unchanged.
///
/// Where no component qualifies (every component holding x is too small,
/// e.g. an image of fewer than a elements), the opening writes the lowest
/// value of the type (-infinity for floating types) and the closing the
/// highest (+infinity): the level of the empty union. scikit-image writes 0
/// (its closing: the inverse of 0) in that case; the Python drop-ins do.
///
/// Values: any arithmetic type. A NaN element belongs to no threshold set:
/// it separates components like an element outside the image, and the
/// output keeps NaN there. -0.0 and +0.0 are one level.
///
/// Arguments are checked before anything is written, with
/// std::invalid_argument whose message starts with the argument:
/// "output: ..." when its sizes differ from the input's or it overlaps the
/// input, "mask: ..." when it has no member or more dimensions than the
/// image, "threads: ..." for 0. The mask may have fewer dimensions than the
/// image (missing offsets count as 0).
///
/// Algorithm and memory. The elements are sorted by value (a counting sort
/// for 8- and 16-bit types, a comparison sort otherwise; NaN left out), then
/// merged from the highest level down (the lowest up, for closings) by a
/// union-find with path halving that builds the component tree (Berger et
/// al., 2007) and accumulates the attribute; one pass from the root then
/// writes each element's level. Beyond the image and the output this holds,
/// per element, the order, the tree parent and the union-find link, and for
/// the area one count (16 bytes per element with the 32-bit indices of
/// images below 2^32 - 1 elements, 32 bytes with 64-bit ones) or for the
/// diameter a bounding box, two subscripts per dimension (12 + 8 * dims
/// bytes per element with 32-bit indices). The work is sequential: threads
/// is checked and taken for the common signature, and the result is the
/// same for every value of it.
///
/// \code
///   zorvane::ImageView<const std::uint8_t> image(pixels.data(), {2048, 2048});
///   std::vector<std::uint8_t> opened =
///       zorvane::areaOpening(image, zorvane::connectivity(2, 1), 64);
/// \endcode
#pragma once

#include <algorithm>    // std::fill, std::max, std::min, std::reverse, std::sort
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t
#include <cstring>      // std::memcpy
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_arithmetic_v, std::is_floating_point_v, std::is_same_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"

namespace zorvane {
namespace detail {
namespace attribute {

/// Which structures a filter keeps: bright ones (openings) or dark ones.
enum class Polarity { opening, closing };

/// The attribute a component is measured by.
enum class Measure { area, diameter };

/// The level of the empty union: what an element in no qualifying
/// component takes.
template <typename T>
T emptyLevel(Polarity polarity) {
  if constexpr (std::is_floating_point_v<T>) {
    return polarity == Polarity::opening ? -std::numeric_limits<T>::infinity()
                                         : std::numeric_limits<T>::infinity();
  } else {
    return polarity == Polarity::opening ? std::numeric_limits<T>::lowest()
                                         : std::numeric_limits<T>::max();
  }
}

template <typename T>
bool isNaN(const T& value) {
  return value != value;  // NOLINT(misc-redundant-expression): NaN test
}

/// The adjacency in the image's (padded) dimensions: the symmetric closure
/// of the mask without its center, as linear offsets and as subscript
/// offsets, and its reach below and above the center per dimension.
struct Adjacency {
  Sizes sizes;
  std::vector<std::int64_t> linear;
  std::vector<std::vector<std::int64_t>> offsets;
  std::vector<std::int64_t> low;
  std::vector<std::int64_t> high;

  Adjacency(const NeighborhoodDescription& mask, const Sizes& imageSizes) {
    const std::size_t numDims = analysis::commonDims(imageSizes, mask);
    sizes = analysis::paddedSizes(imageSizes, numDims);
    low.assign(numDims, 0);
    high.assign(numDims, 0);
    for (const auto& offset : analysis::paddedOffsets(symmetricClosure(mask), numDims)) {
      std::int64_t position = 0;
      std::int64_t stride = 1;
      bool reachable = true;
      bool center = true;
      for (std::size_t d = 0; d < numDims; ++d) {
        const auto distance = static_cast<std::uint64_t>(offset[d] < 0 ? -offset[d] : offset[d]);
        reachable = reachable && distance < sizes[d];
        center = center && offset[d] == 0;
        position += offset[d] * stride;
        stride *= static_cast<std::int64_t>(sizes[d]);
      }
      if (!reachable || center) {
        continue;  // never in bounds, or the element itself
      }
      for (std::size_t d = 0; d < numDims; ++d) {
        low[d] = std::min(low[d], offset[d]);
        high[d] = std::max(high[d], offset[d]);
      }
      linear.push_back(position);
      offsets.push_back(offset);
    }
  }
};

/// The elements that are not NaN, in ascending order of value (ties in any
/// order); returns their count. NaN elements get their NaN in output.
/// 8- and 16-bit types: a counting sort, stable, so that equal values keep
/// ascending positions and the merges walk memory in order.
template <typename T, typename Index>
std::size_t ascendingOrder(const T* values, T* output, std::size_t count, Index* order) {
  if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>) {
    using Key = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::uint16_t>;
    // The unsigned key of the same order: signed values have their sign
    // bit flipped.
    const auto keyOf = [](T value) {
      Key key = 0;
      std::memcpy(&key, &value, sizeof(T));
      if constexpr (std::is_signed_v<T>) {
        key = static_cast<Key>(key ^ (Key{1} << (8 * sizeof(T) - 1)));
      }
      return key;
    };
    std::vector<std::size_t> starts(std::size_t{1} << (8 * sizeof(T)), 0);
    for (std::size_t i = 0; i < count; ++i) {
      ++starts[keyOf(values[i])];
    }
    std::size_t total = 0;
    for (std::size_t& start : starts) {
      const std::size_t n = start;
      start = total;
      total += n;
    }
    for (std::size_t i = 0; i < count; ++i) {
      order[starts[keyOf(values[i])]++] = static_cast<Index>(i);
    }
    (void)output;
    return count;
  } else {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (isNaN(values[i])) {
        output[i] = values[i];
      } else {
        order[kept++] = static_cast<Index>(i);
      }
    }
    std::sort(order, order + kept, [values](Index a, Index b) { return values[a] < values[b]; });
    return kept;
  }
}

/// Per element, the number of elements of its subtree: for the node of a
/// component, the component's area.
template <typename Index>
class AreaMeasure {
 public:
  AreaMeasure(std::size_t count, std::size_t) : areas_(count) {}
  void start(Index p, const Index*) { areas_.data()[p] = 1; }
  void absorb(Index p, Index r) { areas_.data()[p] += areas_.data()[r]; }
  std::uint64_t value(Index p) const { return areas_.data()[p]; }

 private:
  UnsetBuffer<Index> areas_;
};

/// Per element, the bounding box of its subtree (smallest and largest
/// subscript per dimension); the value is its longest side.
template <typename Index>
class DiameterMeasure {
 public:
  DiameterMeasure(std::size_t count, std::size_t numDims)
      : numDims_(numDims), boxes_(2 * numDims * count) {}

  void start(Index p, const Index* subscripts) {
    Index* box = boxOf(p);
    for (std::size_t d = 0; d < numDims_; ++d) {
      box[2 * d] = subscripts[d];
      box[2 * d + 1] = subscripts[d];
    }
  }
  void absorb(Index p, Index r) {
    Index* box = boxOf(p);
    const Index* other = boxOf(r);
    for (std::size_t d = 0; d < numDims_; ++d) {
      box[2 * d] = std::min(box[2 * d], other[2 * d]);
      box[2 * d + 1] = std::max(box[2 * d + 1], other[2 * d + 1]);
    }
  }
  std::uint64_t value(Index p) const {
    const Index* box = boxOf(p);
    std::uint64_t longest = 0;
    for (std::size_t d = 0; d < numDims_; ++d) {
      longest = std::max<std::uint64_t>(longest, std::uint64_t{box[2 * d + 1]} - box[2 * d] + 1);
    }
    return longest;
  }

 private:
  Index* boxOf(Index p) { return boxes_.data() + 2 * numDims_ * static_cast<std::size_t>(p); }
  const Index* boxOf(Index p) const {
    return boxes_.data() + 2 * numDims_ * static_cast<std::size_t>(p);
  }

  std::size_t numDims_;
  UnsetBuffer<Index> boxes_;
};

/// The component tree of the elements in the given order (highest level
/// first for openings), with each node's attribute, and the filter that
/// reads it.
template <typename Index, typename Attribute>
class ComponentTree {
 public:
  ComponentTree(const Adjacency& adjacency, std::size_t count)
      : adjacency_(adjacency),
        parents_(count),
        links_(count),
        attribute_(count, adjacency.sizes.size()) {}

  /// Merges every element, in order, with the components of its already
  /// merged neighbors: each such component's root gets it as parent.
  void build(const Index* order, std::size_t count, std::size_t elements) {
    Index* links = links_.data();
    std::fill(links, links + elements, unmerged);
    const std::size_t numDims = adjacency_.sizes.size();
    std::vector<Index> subscripts(numDims);
    for (std::size_t s = 0; s < count; ++s) {
      const Index p = order[s];
      const bool interior = locate(p, subscripts.data());
      links[p] = p;
      parents_.data()[p] = p;
      attribute_.start(p, subscripts.data());
      for (std::size_t k = 0; k < adjacency_.linear.size(); ++k) {
        if (interior || inBounds(subscripts.data(), k)) {
          const auto n = static_cast<Index>(static_cast<std::int64_t>(p) + adjacency_.linear[k]);
          if (links[n] != unmerged) {
            merge(p, n);
          }
        }
      }
    }
  }

  /// Writes every ordered element's level, visiting parents before their
  /// children (the order backwards): a node whose attribute reaches the
  /// threshold keeps its value, any other takes its parent's level; an
  /// element of its parent's level shares its parent's fate.
  template <typename T>
  void filter(const T* values, T* output, const Index* order, std::size_t count,
              std::uint64_t threshold, T empty) const {
    const Index* parents = parents_.data();
    for (std::size_t s = count; s-- > 0;) {
      const Index p = order[s];
      const Index q = parents[p];
      if (q == p) {
        output[p] = attribute_.value(p) >= threshold ? values[p] : empty;
      } else if (values[p] == values[q]) {
        output[p] = output[q] == values[q] ? values[p] : output[q];
      } else {
        output[p] = attribute_.value(p) >= threshold ? values[p] : output[q];
      }
    }
  }

 private:
  static constexpr Index unmerged = std::numeric_limits<Index>::max();

  /// The subscripts of p; true when every neighbor is in bounds.
  bool locate(Index p, Index* subscripts) const {
    const Sizes& sizes = adjacency_.sizes;
    bool interior = true;
    Index rest = p;
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      const auto size = static_cast<Index>(sizes[d]);
      subscripts[d] = rest % size;
      rest = rest / size;
      const auto s = static_cast<std::int64_t>(subscripts[d]);
      interior = interior && s + adjacency_.low[d] >= 0 &&
                 s + adjacency_.high[d] < static_cast<std::int64_t>(size);
    }
    return interior;
  }

  bool inBounds(const Index* subscripts, std::size_t k) const {
    const auto& offset = adjacency_.offsets[k];
    for (std::size_t d = 0; d < offset.size(); ++d) {
      const std::int64_t s = static_cast<std::int64_t>(subscripts[d]) + offset[d];
      if (s < 0 || s >= static_cast<std::int64_t>(adjacency_.sizes[d])) {
        return false;
      }
    }
    return true;
  }

  Index find(Index x) {
    Index* links = links_.data();
    while (links[x] != x) {
      links[x] = links[links[x]];  // path halving
      x = links[x];
    }
    return x;
  }

  /// p is the root of its own set: the component of n joins it.
  void merge(Index p, Index n) {
    const Index r = find(n);
    if (r != p) {
      links_.data()[r] = p;
      parents_.data()[r] = p;
      attribute_.absorb(p, r);
    }
  }

  const Adjacency& adjacency_;
  UnsetBuffer<Index> parents_;
  UnsetBuffer<Index> links_;
  Attribute attribute_;
};

template <typename Index, template <typename> class Attribute, typename T>
void filterWith(const ImageView<const T>& input, const ImageView<T>& output,
                const Adjacency& adjacency, std::uint64_t threshold, Polarity polarity) {
  const auto elements = static_cast<std::size_t>(input.elementCount());
  UnsetBuffer<Index> order(elements);
  const std::size_t count = ascendingOrder(input.data(), output.data(), elements, order.data());
  if (polarity == Polarity::opening) {
    std::reverse(order.data(), order.data() + count);
  }
  ComponentTree<Index, Attribute<Index>> tree(adjacency, elements);
  tree.build(order.data(), count, elements);
  tree.filter(input.data(), output.data(), order.data(), count, threshold, emptyLevel<T>(polarity));
}

template <typename T>
void attributeFilter(const ImageView<const T>& input, const ImageView<T>& output,
                     const NeighborhoodDescription& mask, std::uint64_t threshold, Measure measure,
                     Polarity polarity, unsigned threads) {
  static_assert(std::is_arithmetic_v<T>, "pixels are arithmetic");
  checkFilterArguments(input, output, mask, threads);
  if (input.elementCount() == 0) {
    return;
  }
  const Adjacency adjacency(mask, input.sizes());
  // One spare index: the mark of elements not merged yet.
  const bool small = input.elementCount() < std::numeric_limits<std::uint32_t>::max();
  if (measure == Measure::area) {
    if (small) {
      filterWith<std::uint32_t, AreaMeasure>(input, output, adjacency, threshold, polarity);
    } else {
      filterWith<std::uint64_t, AreaMeasure>(input, output, adjacency, threshold, polarity);
    }
  } else if (small) {
    filterWith<std::uint32_t, DiameterMeasure>(input, output, adjacency, threshold, polarity);
  } else {
    filterWith<std::uint64_t, DiameterMeasure>(input, output, adjacency, threshold, polarity);
  }
}

template <typename T>
std::vector<T> attributeFiltered(const ImageView<const T>& input,
                                 const NeighborhoodDescription& mask, std::uint64_t threshold,
                                 Measure measure, Polarity polarity, unsigned threads) {
  static_assert(!std::is_same_v<T, bool>, "bool images take the ImageView forms");
  std::vector<T> result(static_cast<std::size_t>(input.elementCount()));
  attributeFilter(input, ImageView<T>(result.data(), input.sizes()), mask, threshold, measure,
                  polarity, threads);
  return result;
}

}  // namespace attribute
}  // namespace detail

/// The area opening: keeps the bright structures of at least area elements
/// (see the file comment). output has the input's sizes and type.
template <typename T>
void areaOpening(const ImageView<const T>& input, const ImageView<T>& output,
                 const NeighborhoodDescription& mask, std::uint64_t area, unsigned threads = 1) {
  detail::attribute::attributeFilter(input, output, mask, area, detail::attribute::Measure::area,
                                     detail::attribute::Polarity::opening, threads);
}

/// The area closing: keeps the dark structures of at least area elements.
template <typename T>
void areaClosing(const ImageView<const T>& input, const ImageView<T>& output,
                 const NeighborhoodDescription& mask, std::uint64_t area, unsigned threads = 1) {
  detail::attribute::attributeFilter(input, output, mask, area, detail::attribute::Measure::area,
                                     detail::attribute::Polarity::closing, threads);
}

/// The diameter opening: keeps the bright structures whose bounding box
/// has a side of at least diameter elements.
template <typename T>
void diameterOpening(const ImageView<const T>& input, const ImageView<T>& output,
                     const NeighborhoodDescription& mask, std::uint64_t diameter,
                     unsigned threads = 1) {
  detail::attribute::attributeFilter(input, output, mask, diameter,
                                     detail::attribute::Measure::diameter,
                                     detail::attribute::Polarity::opening, threads);
}

/// The diameter closing: keeps the dark structures whose bounding box has
/// a side of at least diameter elements.
template <typename T>
void diameterClosing(const ImageView<const T>& input, const ImageView<T>& output,
                     const NeighborhoodDescription& mask, std::uint64_t diameter,
                     unsigned threads = 1) {
  detail::attribute::attributeFilter(input, output, mask, diameter,
                                     detail::attribute::Measure::diameter,
                                     detail::attribute::Polarity::closing, threads);
}

/// The forms that return the result in a new vector.
template <typename T>
std::vector<T> areaOpening(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                           std::uint64_t area, unsigned threads = 1) {
  return detail::attribute::attributeFiltered(input, mask, area, detail::attribute::Measure::area,
                                              detail::attribute::Polarity::opening, threads);
}
template <typename T>
std::vector<T> areaClosing(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                           std::uint64_t area, unsigned threads = 1) {
  return detail::attribute::attributeFiltered(input, mask, area, detail::attribute::Measure::area,
                                              detail::attribute::Polarity::closing, threads);
}
template <typename T>
std::vector<T> diameterOpening(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                               std::uint64_t diameter, unsigned threads = 1) {
  return detail::attribute::attributeFiltered(input, mask, diameter,
                                              detail::attribute::Measure::diameter,
                                              detail::attribute::Polarity::opening, threads);
}
template <typename T>
std::vector<T> diameterClosing(const ImageView<const T>& input, const NeighborhoodDescription& mask,
                               std::uint64_t diameter, unsigned threads = 1) {
  return detail::attribute::attributeFiltered(input, mask, diameter,
                                              detail::attribute::Measure::diameter,
                                              detail::attribute::Polarity::closing, threads);
}

}  // namespace zorvane
