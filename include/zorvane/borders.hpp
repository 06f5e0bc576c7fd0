/// \file
/// Border rules: what a neighborhood operation reads where its mask reaches
/// outside the image, and origins (shifts of a mask).
///
/// BorderMode::ignore, the default of every operation, is the exact rule:
/// only the neighbors inside the image take part. The other modes extend the
/// image beyond its border, one dimension at a time, as scipy.ndimage's
/// filters do; a neighbor outside reads the extended image there. Along a
/// line of n elements, position p outside 0 .. n - 1 reads
///   constant  the border value (scipy's 'constant' and 'grid-constant')
///   nearest   element 0 or n - 1, whichever is nearer:   a a a | a b c d | d d d
///   reflect   the line mirrored about its end edges:     c b a | a b c d | d c b
///             (scipy's 'reflect' and 'grid-mirror')
///   mirror    the line mirrored about its end elements:  d c b | a b c d | c b a
///   wrap      the line repeated:                         b c d | a b c d | a b c
///             (scipy's 'wrap' and 'grid-wrap')
/// The extension repeats as far as the mask reaches, so a line shorter than
/// the mask reads the same elements several times; a line of one element
/// reads that element everywhere (mirror included). Along every dimension
/// the same rule applies, so a neighbor outside along two dimensions reads
/// the element both mappings give (constant: the border value).
#pragma once

#include <algorithm>  // std::max
#include <cstddef>    // std::size_t
#include <cstdint>    // std::int64_t, std::uint64_t, std::uint8_t
#include <stdexcept>  // std::invalid_argument
#include <string>     // std::string, std::to_string
#include <vector>     // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

/// How the neighbors outside the image take part; see the file comment.
enum class BorderMode { ignore, constant, nearest, reflect, mirror, wrap };

/// A border rule: the mode, and the value BorderMode::constant reads. Each
/// operation converts the value as it says (the filters sum it in their
/// accumulator type, the morphology compares it as the pixel type).
struct Border {
  BorderMode mode = BorderMode::ignore;
  double value = 0;
};

/// Border{BorderMode::constant, value}.
inline Border constantBorder(double value) { return Border{BorderMode::constant, value}; }

namespace detail {

/// Where position p of the extended line of n >= 1 elements reads from:
/// an element 0 .. n - 1, or -1 where it reads the border value (constant)
/// or takes no part (ignore). Inside the line, p itself.
inline std::int64_t sourceAlongLine(std::int64_t p, std::uint64_t n, BorderMode mode) {
  const auto size = static_cast<std::int64_t>(n);
  if (p >= 0 && p < size) {
    return p;
  }
  switch (mode) {
    case BorderMode::ignore:
    case BorderMode::constant:
      return -1;
    case BorderMode::nearest:
      return p < 0 ? 0 : size - 1;
    case BorderMode::wrap: {
      const std::int64_t r = p % size;
      return r < 0 ? r + size : r;
    }
    case BorderMode::reflect: {
      // Period 2n: a b c d | d c b a.
      const std::int64_t period = 2 * size;
      std::int64_t r = p % period;
      r = r < 0 ? r + period : r;
      return r < size ? r : period - 1 - r;
    }
    case BorderMode::mirror: {
      // Period 2n - 2: a b c d | c b.
      if (size == 1) {
        return 0;
      }
      const std::int64_t period = 2 * size - 2;
      std::int64_t r = p % period;
      r = r < 0 ? r + period : r;
      return r < size ? r : period - r;
    }
  }
  return -1;
}

/// True for the modes whose neighbors outside read an element of the image.
inline bool readsImageOutside(BorderMode mode) {
  return mode != BorderMode::ignore && mode != BorderMode::constant;
}

}  // namespace detail

/// The mask moved by `by` (one entry per mask dimension, dimension 0 first):
/// every neighbor's offsets plus by, in the same order. scipy.ndimage's
/// origin o along a dimension is by = -o there. Throws
/// std::invalid_argument("by: ...") when by has another number of entries
/// than the mask has dimensions.
inline NeighborhoodDescription shifted(const NeighborhoodDescription& mask,
                                       const std::vector<std::int64_t>& by) {
  const auto numDims = static_cast<std::size_t>(mask.getNumDims());
  if (by.size() != numDims) {
    throw std::invalid_argument("by: has " + std::to_string(by.size()) + " entries, the mask has " +
                                std::to_string(numDims) + " dimensions");
  }
  // The moved neighbors in an odd box centred on offset 0: positions keep
  // their column-major order, so the neighbors keep theirs.
  const auto& neighbors = mask.getNeighborhoodSubscriptOffsets();
  std::vector<std::int64_t> reach(numDims, 0);
  for (const auto& offsets : neighbors) {
    for (std::size_t d = 0; d < numDims; ++d) {
      const std::int64_t moved = offsets[d] + by[d];
      reach[d] = std::max(reach[d], moved < 0 ? -moved : moved);
    }
  }
  Sizes sizes(numDims);
  for (std::size_t d = 0; d < numDims; ++d) {
    sizes[d] = static_cast<std::uint64_t>(2 * reach[d] + 1);
  }
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(detail::checkedElementCount(sizes, "by")), 0);
  for (const auto& offsets : neighbors) {
    std::uint64_t position = 0;
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < numDims; ++d) {
      position += static_cast<std::uint64_t>(reach[d] + offsets[d] + by[d]) * stride;
      stride *= sizes[d];
    }
    bytes[static_cast<std::size_t>(position)] = 1;
  }
  return NeighborhoodDescription(bytes.data(), numDims, sizes.data(), CenterMiddleLow);
}

}  // namespace zorvane
