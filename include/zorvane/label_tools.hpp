/// \file
/// Tools for label images: their boundaries, and the clearing of the
/// components that touch the image border or a mask's edge.
///
/// findBoundaries(labels, output, mask, mode, background, largest) marks,
/// for mask the adjacency (its members are the neighbors; the center does
/// not matter), under BoundaryMode:
///  - thick: x when an in-bounds neighbor has another label;
///  - inner: thick x whose label is not background;
///  - outer: thick x that is background or "adjacent": not background, and
///    the largest label of its full 3^n box (in-bounds, x included) differs
///    from the smallest of the same box with background read as `largest`.
///    That is scikit-image 0.19's find_boundaries(mode='outer') with
///    `largest` the dtype's largest value, dilation and erosion with
///    reflected borders reading nothing a radius-1 box does not hold.
/// subpixelBoundaries(labels, output, largest): the output has 2 s - 1
/// elements along each dimension of size s; element q, not all of whose
/// subscripts are even, is marked when the 3^n box around q, its subscripts
/// clamped to the output, holds more than two distinct values, reading
/// labels[q / 2] where every subscript is even and `largest` elsewhere.
/// Elements of even subscripts are never marked.
///
/// clearBorder(labels, border, value, threads) sets to `value` every element
/// of the flat zones (connected sets of equal labels, full connectivity)
/// that are not 0 and hold an element of the border, and, when the border
/// holds a 0, every 0 element: scikit-image's clear_border. The border is
/// either the `width` outermost layers on each side of each dimension
/// (BorderLayers) or the elements where a byte mask is 0 (BorderMask). An
/// image of no dimension is its one element, as one of sizes {1}: inside
/// layers of width 1 or more, outside layers of width 0.
///
/// Types: labels of any integer or floating type (NaN is a label unequal to
/// every label, itself included: as the center is no neighbor, a NaN
/// element is a thick boundary only where another member is in bounds),
/// output bool or std::uint8_t. Arguments are checked before
/// anything is written, with std::invalid_argument whose message starts with
/// the argument: "output: ..." for sizes that differ from the input's (or,
/// for subpixel, from 2 s - 1) or an output overlapping the input, "mask:
/// ..." for a mask without members or with more dimensions than the image,
/// "border: ..." for a mask of other sizes, "threads: ..." for 0. threads >
/// 1 splits the work into slabs; results are the same for every count.
#pragma once

#include <algorithm>    // std::max, std::min, std::sort
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint8_t, std::uint32_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::string
#include <type_traits>  // std::is_same_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
#include "zorvane/labeling.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/walk.hpp"

namespace zorvane {

enum class BoundaryMode { thick, inner, outer };

/// The border of clearBorder: the outermost `width` layers.
struct BorderLayers {
  std::uint64_t width = 1;
};

/// The border of clearBorder: the elements where the mask (the labels'
/// sizes, column-major) is 0.
struct BorderMask {
  ImageView<const std::uint8_t> inside;
};

namespace detail {
namespace label_tools {

template <typename U>
std::uint8_t* bytesOf(U* marks) {
  static_assert(std::is_same_v<U, bool> || std::is_same_v<U, std::uint8_t>,
                "marks are bool or std::uint8_t");
  static_assert(sizeof(U) == 1, "marks are written as bytes");
  return reinterpret_cast<std::uint8_t*>(marks);
}

/// out[i] = 1 where an in-bounds neighbor differs from x: the loops run
/// over whole segments so that they vectorise.
template <typename T>
void markDifferences(const T* labels, const Sizes& sizes, const NeighborhoodDescription& mask,
                     std::uint8_t* out, unsigned threads) {
  forEachSegment(
      mask, sizes,
      [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
          Span<const std::size_t>) {
        const T* center = labels + start;
        std::uint8_t* marks = out + start;
        const auto n = static_cast<std::size_t>(length);
        for (std::size_t i = 0; i < n; ++i) {
          marks[i] = 0;
        }
        for (const std::int64_t offset : offsets) {
          if (offset == 0) {
            continue;  // the center is no neighbor: a NaN label differs from itself
          }
          const T* shifted = center + offset;
          for (std::size_t i = 0; i < n; ++i) {
            marks[i] = static_cast<std::uint8_t>(marks[i] | (shifted[i] != center[i]));
          }
        }
      },
      threads);
}

template <typename T>
T largerOf(T a, T b) {
  return b > a ? b : a;
}
template <typename T>
T smallerOf(T a, T b) {
  return b < a ? b : a;
}

/// outer's "adjacent" at x (not background): the full box's largest label
/// differs from its smallest with background read as `largest`.
template <typename T>
bool adjacentObjects(const T* x, Span<const std::int64_t> boxOffsets, T background, T largest) {
  T high = *x;
  T low = *x;
  for (const std::int64_t offset : boxOffsets) {
    const T label = x[offset];
    high = largerOf(high, label);
    low = smallerOf(low, label == background ? largest : label);
  }
  return high != low;
}

template <typename T>
void keepOuter(const T* labels, const Sizes& sizes, std::uint8_t* out, T background, T largest,
               unsigned threads) {
  const NeighborhoodDescription fullBox = connectivity(sizes.size(), sizes.size());
  forEachSegment(
      fullBox, sizes,
      [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> offsets,
          Span<const std::size_t>) {
        for (std::uint64_t x = start; x < start + length; ++x) {
          if (out[x] != 0 && labels[x] != background) {
            out[x] = static_cast<std::uint8_t>(
                adjacentObjects(labels + x, offsets, background, largest));
          }
        }
      },
      threads);
}

template <typename T>
void keepInner(const T* labels, std::uint64_t count, std::uint8_t* out, T background,
               unsigned threads) {
  runOnSlabs(splitIntoSlabs({count}, threads), threads, [&](const Slab& slab) {
    for (std::uint64_t x = slab.begin; x < slab.end; ++x) {
      out[x] = static_cast<std::uint8_t>(out[x] & (labels[x] != background));
    }
  });
}

/// The subscripts of the clamped 3^n box around q in the expanded grid.
inline bool allEven(const std::vector<std::uint64_t>& subscripts) {
  for (const std::uint64_t s : subscripts) {
    if (s % 2 != 0) {
      return false;
    }
  }
  return true;
}

/// Whether the box around q (expanded subscripts) holds more than two
/// distinct values; values is scratch of 3^n entries.
template <typename T>
bool manyValuesAround(const std::vector<std::uint64_t>& q, const Sizes& expanded, const T* labels,
                      const Sizes& sizes, T largest, std::vector<T>& values,
                      std::vector<std::uint64_t>& at) {
  const std::size_t dims = q.size();
  std::vector<int> step(dims, -1);
  values.clear();
  while (true) {
    for (std::size_t d = 0; d < dims; ++d) {
      const std::int64_t s = static_cast<std::int64_t>(q[d]) + step[d];
      at[d] = static_cast<std::uint64_t>(std::min<std::int64_t>(
          std::max<std::int64_t>(s, 0), static_cast<std::int64_t>(expanded[d]) - 1));
    }
    if (allEven(at)) {
      std::uint64_t linear = 0;
      for (std::size_t d = dims; d-- > 0;) {
        linear = linear * sizes[d] + at[d] / 2;
      }
      values.push_back(labels[linear]);
    } else {
      values.push_back(largest);
    }
    std::size_t d = 0;
    while (d < dims && step[d] == 1) {
      step[d++] = -1;
    }
    if (d == dims) {
      break;
    }
    ++step[d];
  }
  std::sort(values.begin(), values.end());
  std::size_t distinct = values.empty() ? 0 : 1;
  for (std::size_t i = 1; i < values.size(); ++i) {
    distinct += values[i] != values[i - 1] ? 1 : 0;
  }
  return distinct > 2;
}

inline Sizes expandedSizes(const Sizes& sizes) {
  Sizes expanded(sizes.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    expanded[d] = sizes[d] == 0 ? 0 : 2 * sizes[d] - 1;
  }
  return expanded;
}

/// The flat zones of labels (full connectivity) into a new array.
template <typename Zone, typename T>
Labeling<Zone> flatZones(const ImageView<const T>& labels, unsigned threads) {
  return labelComponents<Zone>(labels, connectivity(labels.numDims(), labels.numDims()),
                               Components::flatZones, threads);
}

/// Calls f(x) for every element of the outermost `width` layers.
template <typename F>
void forEachBorderElement(const Sizes& sizes, std::uint64_t width, F&& f) {
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  if (count == 0 || sizes.empty()) {
    if (count == 1 && width > 0) {
      f(std::uint64_t{0});
    }
    return;
  }
  const std::uint64_t rowLength = sizes[0];
  std::vector<std::uint64_t> row(sizes.size(), 0);  // subscripts of dimensions 1..
  for (std::uint64_t start = 0; start < count; start += rowLength) {
    bool wholeRow = false;
    for (std::size_t d = 1; d < sizes.size(); ++d) {
      wholeRow = wholeRow || row[d] < width || row[d] + width >= sizes[d];
    }
    if (wholeRow || 2 * width >= rowLength) {
      for (std::uint64_t i = 0; i < rowLength; ++i) {
        f(start + i);
      }
    } else {
      for (std::uint64_t i = 0; i < width; ++i) {
        f(start + i);
        f(start + rowLength - 1 - i);
      }
    }
    for (std::size_t d = 1; d < sizes.size() && ++row[d] == sizes[d]; ++d) {
      row[d] = 0;
    }
  }
}

template <typename T, typename Zone>
void clearZones(ImageView<T> labels, const std::vector<Zone>& zones,
                const std::vector<std::uint8_t>& touched, bool zeroTouched, T value,
                unsigned threads) {
  T* data = labels.data();
  runOnSlabs(splitIntoSlabs({labels.elementCount()}, threads), threads, [&](const Slab& slab) {
    for (std::uint64_t x = slab.begin; x < slab.end; ++x) {
      const bool isZero = data[x] == T(0);
      if (isZero ? zeroTouched : touched[zones[x]] != 0) {
        data[x] = value;
      }
    }
  });
}

template <typename Zone, typename T, typename Border>
void clearBorderWith(ImageView<T> image, const Border& border, T value, unsigned threads) {
  // An image of no dimension is its one element: one of sizes {1}, so that
  // its flat zones have a connectivity and its layers a width.
  const ImageView<T> labels = image.numDims() == 0 ? ImageView<T>(image.data(), Sizes{1}) : image;
  const ImageView<const T> in = labels;
  const Labeling<Zone> zones = flatZones<Zone>(in, threads);
  std::vector<std::uint8_t> touched(static_cast<std::size_t>(zones.count) + 1, 0);
  bool zeroTouched = false;
  const auto touch = [&](std::uint64_t x) {
    if (labels.data()[x] == T(0)) {
      zeroTouched = true;
    } else {
      touched[zones.labels[x]] = 1;
    }
  };
  if constexpr (std::is_same_v<Border, BorderLayers>) {
    forEachBorderElement(labels.sizes(), border.width, touch);
  } else {
    for (std::uint64_t x = 0; x < labels.elementCount(); ++x) {
      if (border.inside.data()[x] == 0) {
        touch(x);
      }
    }
  }
  clearZones(labels, zones.labels, touched, zeroTouched, value, threads);
}

}  // namespace label_tools
}  // namespace detail

/// See the file comment.
template <typename T, typename U>
void findBoundaries(ImageView<const T> labels, ImageView<U> output,
                    const NeighborhoodDescription& mask, BoundaryMode mode, T background, T largest,
                    unsigned threads = 1) {
  detail::checkFilterArguments(labels, output, mask, threads);
  std::uint8_t* out = detail::label_tools::bytesOf(output.data());
  detail::label_tools::markDifferences(labels.data(), labels.sizes(), mask, out, threads);
  if (mode == BoundaryMode::inner) {
    detail::label_tools::keepInner(labels.data(), labels.elementCount(), out, background, threads);
  } else if (mode == BoundaryMode::outer) {
    detail::label_tools::keepOuter(labels.data(), labels.sizes(), out, background, largest,
                                   threads);
  }
}

/// See the file comment.
template <typename T, typename U>
void subpixelBoundaries(ImageView<const T> labels, ImageView<U> output, T largest,
                        unsigned threads = 1) {
  detail::checkThreads(threads);
  const Sizes expanded = detail::label_tools::expandedSizes(labels.sizes());
  if (output.sizes() != expanded) {
    throw std::invalid_argument("output: has sizes " + detail::sizesText(output.sizes()) +
                                ", not 2 s - 1 of the labels' " +
                                detail::sizesText(labels.sizes()));
  }
  std::uint8_t* out = detail::label_tools::bytesOf(output.data());
  const std::size_t dims = expanded.size();
  detail::runOnSlabsWithScratch(
      detail::splitIntoSlabs(expanded, threads), [&] { return std::vector<std::uint64_t>(dims); },
      [&](const detail::Slab& slab, std::vector<std::uint64_t>& at) {
        std::vector<std::uint64_t> q(dims);
        std::vector<T> values;
        for (std::uint64_t x = slab.begin; x < slab.end; ++x) {
          std::uint64_t rest = x;
          for (std::size_t d = 0; d < dims; ++d) {
            q[d] = rest % expanded[d];
            rest /= expanded[d];
          }
          out[x] = static_cast<std::uint8_t>(
              !detail::label_tools::allEven(q) &&
              detail::label_tools::manyValuesAround(q, expanded, labels.data(), labels.sizes(),
                                                    largest, values, at));
        }
      });
}

/// See the file comment: the outermost border.width layers.
template <typename T>
void clearBorder(ImageView<T> labels, BorderLayers border, T value, unsigned threads = 1) {
  detail::checkThreads(threads);
  if (labels.elementCount() <= std::numeric_limits<std::uint32_t>::max()) {
    detail::label_tools::clearBorderWith<std::uint32_t>(labels, border, value, threads);
  } else {
    detail::label_tools::clearBorderWith<std::uint64_t>(labels, border, value, threads);
  }
}

/// See the file comment: where border.inside is 0.
template <typename T>
void clearBorder(ImageView<T> labels, BorderMask border, T value, unsigned threads = 1) {
  detail::checkThreads(threads);
  if (border.inside.sizes() != labels.sizes()) {
    throw std::invalid_argument("border: the mask has sizes " +
                                detail::sizesText(border.inside.sizes()) + ", not the labels' " +
                                detail::sizesText(labels.sizes()));
  }
  if (labels.elementCount() <= std::numeric_limits<std::uint32_t>::max()) {
    detail::label_tools::clearBorderWith<std::uint32_t>(labels, border, value, threads);
  } else {
    detail::label_tools::clearBorderWith<std::uint64_t>(labels, border, value, threads);
  }
}

}  // namespace zorvane
