// Brute-force forms of the operations that work on connected components,
// for the tests and the fuzz target: flood fills over neighbor lists, the
// area and diameter openings and closings level by level, the boundaries of
// label images and the clearing of labels that touch a border. Each takes
// its adjacency as lists of linear indices, so that the caller says which
// neighbors count (the mask as given, its symmetric closure or the full
// box) in its own terms. Slow and plain on purpose; standard library only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <type_traits>
#include <vector>

namespace support {

// For every element, the linear indices of the elements it is adjacent to.
using NeighborLists = std::vector<std::vector<std::uint64_t>>;

template <typename T>
bool isNaNValue(T value) {
  if constexpr (std::is_floating_point_v<T>) return std::isnan(value);
  return false;
}

// Members of one flat zone: equal values, or both NaN.
template <typename T>
bool sameZone(T a, T b) {
  return a == b || (isNaNValue(a) && isNaNValue(b));
}

// Flood fill from every unlabeled member in linear order, labels 1, 2, ...
// and 0 for non-members; members are the nonzero elements, or all of them
// for flat zones.
template <typename T>
std::vector<std::uint64_t> floodFill(const std::vector<T>& in, const NeighborLists& adjacency,
                                     bool flat, std::uint64_t& count) {
  std::vector<std::uint64_t> labels(in.size(), 0);
  count = 0;
  for (std::uint64_t seed = 0; seed < in.size(); ++seed) {
    if (labels[seed] != 0 || (!flat && in[seed] == T(0))) continue;
    labels[seed] = ++count;
    std::deque<std::uint64_t> queue{seed};
    while (!queue.empty()) {
      const std::uint64_t x = queue.front();
      queue.pop_front();
      for (std::uint64_t y : adjacency[x]) {
        const bool joins = flat ? sameZone(in[x], in[y]) : in[y] != T(0);
        if (joins && labels[y] == 0) {
          labels[y] = count;
          queue.push_back(y);
        }
      }
    }
  }
  return labels;
}

// The longest side of the bounding box of the elements.
inline std::uint64_t boxDiameter(const std::vector<std::uint64_t>& elements,
                                 const std::vector<std::uint64_t>& sizes) {
  std::uint64_t longest = elements.empty() ? 0 : 1;
  std::uint64_t stride = 1;
  for (std::uint64_t size : sizes) {
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max(), high = 0;
    for (std::uint64_t x : elements) {
      const std::uint64_t s = x / stride % size;
      low = std::min(low, s);
      high = std::max(high, s);
    }
    if (!elements.empty()) longest = std::max(longest, high - low + 1);
    stride *= size;
  }
  return longest;
}

enum class Attribute { area, diameter };

// The area (diameter) opening: for every level t, the components (under
// adjacency, the mask's symmetric closure) of the elements >= t without
// NaN, each of at least `threshold` elements (bounding-box side); each
// element takes the highest level of a qualifying component holding it,
// the type's lowest value (-infinity) where none does, NaN where it is NaN.
// The closing is the same for the elements <= t and the lowest level.
template <typename T>
std::vector<T> attributeFilteredByDefinition(const std::vector<T>& values,
                                             const std::vector<std::uint64_t>& sizes,
                                             const NeighborLists& adjacency,
                                             std::uint64_t threshold, Attribute attribute,
                                             bool opening) {
  using Limits = std::numeric_limits<T>;
  T empty = opening ? Limits::lowest() : Limits::max();
  if constexpr (std::is_floating_point_v<T>)
    empty = opening ? -Limits::infinity() : Limits::infinity();
  std::vector<T> result(values.size(), empty);
  for (std::uint64_t x = 0; x < values.size(); ++x)
    if (isNaNValue(values[x])) result[x] = values[x];
  std::vector<T> levels;
  for (const T value : values)
    if (!isNaNValue(value)) levels.push_back(value);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  for (const T level : levels) {
    const auto member = [&](std::uint64_t x) {
      return !isNaNValue(values[x]) && (opening ? values[x] >= level : values[x] <= level);
    };
    std::vector<std::uint8_t> seen(values.size(), 0);
    for (std::uint64_t seed = 0; seed < values.size(); ++seed) {
      if (seen[seed] || !member(seed)) continue;
      std::vector<std::uint64_t> component{seed};
      seen[seed] = 1;
      for (std::size_t i = 0; i < component.size(); ++i)
        for (std::uint64_t y : adjacency[component[i]])
          if (!seen[y] && member(y)) {
            seen[y] = 1;
            component.push_back(y);
          }
      const std::uint64_t measure =
          attribute == Attribute::area ? component.size() : boxDiameter(component, sizes);
      if (measure < threshold) continue;
      for (std::uint64_t y : component)
        result[y] = opening ? std::max(result[y], level) : std::min(result[y], level);
    }
  }
  return result;
}

// findBoundaries by its definition, Mode one of thick, inner and outer:
// thick marks x when a neighbor (neighbors[x]: the in-bounds x + o of the
// mask) has another label; inner keeps those not of the background; outer
// keeps those of the background and those whose full box (fullBox[x], x
// itself aside) holds a largest label other than its smallest with the
// background read as `largest`.
template <typename Mode, typename T>
std::vector<std::uint8_t> boundariesByDefinition(const std::vector<T>& labels,
                                                 const NeighborLists& neighbors,
                                                 const NeighborLists& fullBox, Mode mode,
                                                 T background, T largest) {
  std::vector<std::uint8_t> marks(labels.size());
  for (std::uint64_t x = 0; x < labels.size(); ++x) {
    bool thick = false;
    for (std::uint64_t y : neighbors[x]) thick = thick || labels[y] != labels[x];
    bool mark = thick;
    if (mode == Mode::inner) mark = thick && labels[x] != background;
    if (mode == Mode::outer && labels[x] != background) {
      T high = labels[x];
      T low = labels[x];
      for (std::uint64_t y : fullBox[x]) {
        const T v = labels[y];
        high = v > high ? v : high;
        const T read = v == background ? largest : v;
        low = read < low ? read : low;
      }
      mark = thick && high != low;
    }
    marks[x] = mark;
  }
  return marks;
}

// clearBorder by its definition: the flat zones (under fullBox, the full
// connectivity) that are not 0 and hold an element where border[x] != 0 are
// set to value, and every 0 when the border holds a 0.
template <typename T>
std::vector<T> clearedByDefinition(std::vector<T> labels, const NeighborLists& fullBox,
                                   const std::vector<std::uint8_t>& border, T value) {
  std::uint64_t count = 0;
  const auto zones = floodFill(labels, fullBox, true, count);
  std::vector<std::uint8_t> touched(count + 1, 0);
  bool zero = false;
  for (std::uint64_t x = 0; x < labels.size(); ++x) {
    if (border[x] == 0) continue;
    if (labels[x] == T(0))
      zero = true;
    else
      touched[zones[x]] = 1;
  }
  for (std::uint64_t x = 0; x < labels.size(); ++x)
    if (labels[x] == T(0) ? zero : touched[zones[x]] != 0) labels[x] = value;
  return labels;
}

}  // namespace support
