/// \file
/// Connected-component labeling over any neighborhood, in any number of
/// dimensions, of the nonzero elements or of the flat zones (maximal
/// connected sets of equal elements).
///
/// Adjacency. Elements x and y are adjacent when y - x or x - y is a member
/// of the mask: the mask's symmetric closure (symmetricClosure()), so an
/// asymmetric or even-sized mask still gives a symmetric relation; the
/// center is ignored. connectivity(numDims, 1) is the face connectivity (6
/// in 3-D), connectivity(numDims, numDims) the full one (26 in 3-D).
///
/// Numbering. Components get the labels 1 .. count in the order of their
/// first element in linear (column-major) order; 0 marks the background
/// (zero elements) of Components::nonzero. For a C-order numpy array whose
/// reversed shape is sizes, this is scipy.ndimage.label's numbering, with a
/// structure equal to the mask. Flat zones cover every element; floating
/// NaN elements form zones among themselves.
///
/// Label types: any unsigned integer type but bool (std::uint32_t and
/// std::uint64_t are the usual ones). When the count does not fit, the
/// labeling throws std::overflow_error and leaves the output unchanged.
///
/// Arguments. The mask may have fewer dimensions than the image. Before
/// anything is written the operations throw std::invalid_argument whose
/// message starts with the argument: "output: ..." when its sizes differ
/// from the input's or it overlaps the input, "mask: ..." when it has no
/// member or more dimensions than the image, "threads: ..." for 0.
/// threads > 1 finds and joins runs in slabs of rows and writes in parallel;
/// the labels are the same for every thread count.
///
/// Algorithm and memory. Each row along dimension 0 is cut into maximal
/// runs; runs of rows the adjacency links are merged by a union-find whose
/// root is always a component's first run. Beyond the output it holds, per
/// run, its two ends and one union-find entry (32-bit for images below 2^32
/// elements): for nonzero labeling at most half the element count of runs,
/// so no more than an output of 32-bit labels plus one equivalence table
/// (flat zones, and masks without the neighbors along dimension 0, may have
/// a run per element). Each thread adds one count per element of the rows
/// the mask reaches back (one 3-D layer for connectivity(3, r)).
///
/// \code
///   zorvane::ImageView<const std::uint8_t> image(pixels.data(), {256, 256, 256});
///   std::vector<std::uint32_t> labels(image.elementCount());
///   std::uint64_t count = zorvane::labelComponents(
///       image, zorvane::ImageView<std::uint32_t>(labels.data(), image.sizes()),
///       zorvane::connectivity(3, 3));
/// \endcode
#pragma once

#include <algorithm>    // std::copy, std::min, std::sort, std::unique
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint32_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::overflow_error
#include <string>       // std::string, std::to_string
#include <type_traits>  // std::is_integral_v, std::is_unsigned_v, std::remove_const_t
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

/// What a labeling groups: the nonzero elements (zero is background, label
/// 0), or the flat zones, connected sets of equal elements covering the
/// whole image.
enum class Components { nonzero, flatZones };

/// A labeling in an array of its own.
template <typename Label>
struct Labeling {
  std::vector<Label> labels;  ///< column-major, the image's sizes
  std::uint64_t count = 0;    ///< labels run from 1 to count
};

enum class FaceSide { low, high };

/// The boundary layers of a labeled block on one side along one dimension:
/// as deep as the adjacency reaches across that side (its largest |offset|
/// along the dimension, at most the block's size), so that they hold every
/// element that can touch an element of the neighboring block.
template <typename Label>
struct BlockFace {
  std::size_t dimension = 0;
  FaceSide side = FaceSide::low;
  /// The block's sizes with sizes[dimension] replaced by the depth.
  Sizes sizes;
  /// The labels of the layers, column-major in sizes; at the low side
  /// subscripts 0 .. depth - 1 along dimension, at the high side the last
  /// depth ones.
  std::vector<Label> labels;
  /// The distinct nonzero labels of the layers, ascending: the components
  /// that may continue in the neighboring block. Every other component of
  /// the block is complete.
  std::vector<Label> touching;
};

/// What merging labeled blocks into one labeling needs, besides the labels.
template <typename Label>
struct BlockLabels {
  std::uint64_t count = 0;
  /// Label l's first element in linear order, as a linear index in the
  /// block, at firstElements[l - 1]. A merge that keeps the global numbering
  /// orders components by the global position of these.
  std::vector<std::uint64_t> firstElements;
  /// Two per dimension of the block: faces[2 * d] the low side of dimension
  /// d, faces[2 * d + 1] the high side.
  std::vector<BlockFace<Label>> faces;
};

namespace detail {
namespace analysis {

template <typename Label>
constexpr void requireLabelType() {
  static_assert(
      std::is_integral_v<Label> && std::is_unsigned_v<Label> && !std::is_same_v<Label, bool>,
      "Label must be an unsigned integer type other than bool");
}

template <typename Label>
void checkLabelCount(std::uint64_t count) {
  if (count > std::numeric_limits<Label>::max()) {
    throw std::overflow_error("labels: " + std::to_string(count) +
                              " components do not fit in a label type whose largest value is " +
                              std::to_string(std::numeric_limits<Label>::max()));
  }
}

/// The first element of every label, from a resolved run table.
template <typename Index>
std::vector<std::uint64_t> firstElementsOf(const RunTable<Index>& runs, std::uint64_t rowLength,
                                           std::uint64_t count) {
  std::vector<std::uint64_t> first;
  first.reserve(static_cast<std::size_t>(count));
  const std::size_t rows = runs.rowFirst.size() - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    for (Index i = runs.rowFirst[r]; i < runs.rowFirst[r + 1]; ++i) {
      if (runs.labels[i] > first.size()) {  // labels appear in ascending order
        first.push_back(r * rowLength + runs.begins[i]);
      }
    }
  }
  return first;
}

/// Labels input into output with run numbers of type Index; the output is
/// written only once the count is known to fit in Label.
template <bool flat, bool unit, typename Index, typename Label, typename T>
std::uint64_t labelWith(const T* input, const Sizes& sizes, Label* output,
                        const NeighborhoodDescription& mask, unsigned threads,
                        std::vector<std::uint64_t>* firstElements) {
  RunTable<Index> runs;
  RunLabeler<flat, unit, Index, T> labeler(input, sizes, mask);
  const Index count = labeler.label(runs, threads);
  checkLabelCount<Label>(count);
  if (firstElements != nullptr) {
    *firstElements = firstElementsOf(runs, sizes[0], count);
  }
  labeler.write(runs, output, threads);
  return count;
}

template <typename Index, typename Label, typename T>
std::uint64_t labelWith(const T* input, const Sizes& sizes, Label* output,
                        const NeighborhoodDescription& mask, Components components,
                        unsigned threads, std::vector<std::uint64_t>* firstElements) {
  const bool unit = !rowNeighborsAdjacent(mask);
  if (components == Components::flatZones) {
    return unit ? labelWith<true, true, Index>(input, sizes, output, mask, threads, firstElements)
                : labelWith<true, false, Index>(input, sizes, output, mask, threads, firstElements);
  }
  return unit ? labelWith<false, true, Index>(input, sizes, output, mask, threads, firstElements)
              : labelWith<false, false, Index>(input, sizes, output, mask, threads, firstElements);
}

template <typename Label, typename T>
std::uint64_t labelInto(const ImageView<const T>& input, Label* output,
                        const NeighborhoodDescription& mask, Components components,
                        unsigned threads, std::vector<std::uint64_t>* firstElements = nullptr) {
  if (input.elementCount() == 0) {
    return 0;
  }
  const Sizes sizes = paddedSizes(input.sizes(), commonDims(input.sizes(), mask));
  if (input.elementCount() <= std::numeric_limits<std::uint32_t>::max()) {
    return labelWith<std::uint32_t>(input.data(), sizes, output, mask, components, threads,
                                    firstElements);
  }
  return labelWith<std::uint64_t>(input.data(), sizes, output, mask, components, threads,
                                  firstElements);
}

/// How far the adjacency reaches along dimension d.
inline std::uint64_t reachAlong(const NeighborhoodDescription& mask, std::size_t d) {
  std::uint64_t reach = 0;
  for (const auto& offset : mask.getNeighborhoodSubscriptOffsets()) {
    if (d < offset.size()) {
      const auto distance = static_cast<std::uint64_t>(offset[d] < 0 ? -offset[d] : offset[d]);
      reach = std::max(reach, distance);
    }
  }
  return reach;
}

/// Copies the layers first .. first + depth - 1 along dimension d of a
/// labeled block.
template <typename Label>
BlockFace<Label> faceOf(const ImageView<Label>& labels, std::size_t d, FaceSide side,
                        std::uint64_t depth) {
  BlockFace<Label> face;
  face.dimension = d;
  face.side = side;
  face.sizes = labels.sizes();
  face.sizes[d] = depth;
  std::uint64_t inner = 1;  // elements of one layer below d: contiguous
  for (std::size_t e = 0; e < d; ++e) {
    inner *= labels.sizes()[e];
  }
  const std::uint64_t layers = labels.sizes()[d];
  const std::uint64_t outer = inner * layers == 0 ? 0 : labels.elementCount() / (inner * layers);
  const std::uint64_t first = side == FaceSide::low ? 0 : layers - depth;
  face.labels.reserve(static_cast<std::size_t>(inner * depth * outer));
  for (std::uint64_t o = 0; o < outer; ++o) {
    const Label* chunk = labels.data() + (o * layers + first) * inner;
    face.labels.insert(face.labels.end(), chunk, chunk + inner * depth);
  }
  face.touching = face.labels;
  std::sort(face.touching.begin(), face.touching.end());
  face.touching.erase(std::unique(face.touching.begin(), face.touching.end()), face.touching.end());
  if (!face.touching.empty() && face.touching.front() == 0) {
    face.touching.erase(face.touching.begin());
  }
  return face;
}

}  // namespace analysis
}  // namespace detail

/// Labels the components of input into output and returns their count.
/// Throws as the file comment says; std::overflow_error when the count
/// exceeds the largest Label, with output unchanged.
template <typename T, typename Label>
std::uint64_t labelComponents(ImageView<T> input, ImageView<Label> output,
                              const NeighborhoodDescription& connectivity,
                              Components components = Components::nonzero, unsigned threads = 1) {
  detail::analysis::requireLabelType<Label>();
  const ImageView<const std::remove_const_t<T>> in = input;
  detail::checkFilterArguments(in, output, connectivity, threads);
  return detail::analysis::labelInto(in, output.data(), connectivity, components, threads);
}

/// The same into a new array: labelComponents<std::uint64_t>(image, mask).
template <typename Label = std::uint32_t, typename T>
Labeling<Label> labelComponents(ImageView<T> input, const NeighborhoodDescription& connectivity,
                                Components components = Components::nonzero, unsigned threads = 1) {
  detail::analysis::requireLabelType<Label>();
  const ImageView<const std::remove_const_t<T>> in = input;
  detail::checkMaskAndThreads(connectivity, in.numDims(), threads);
  Labeling<Label> result;
  detail::analysis::resizeLarge(result.labels, static_cast<std::size_t>(in.elementCount()));
  result.count =
      detail::analysis::labelInto(in, result.labels.data(), connectivity, components, threads);
  return result;
}

/// Labels one block of a larger image as labelComponents does, and returns
/// what joining it to its neighbors needs: every label's first element and
/// the labels along each face. Two blocks that meet along dimension d join
/// their components where an element of the high face of the one and an
/// element of the low face of the other are adjacent (and, for flat zones,
/// equal); the corners are covered when the faces of every block along the
/// boundary are laid side by side.
template <typename T, typename Label>
BlockLabels<Label> labelBlock(ImageView<T> input, ImageView<Label> output,
                              const NeighborhoodDescription& connectivity,
                              Components components = Components::nonzero, unsigned threads = 1) {
  detail::analysis::requireLabelType<Label>();
  const ImageView<const std::remove_const_t<T>> in = input;
  detail::checkFilterArguments(in, output, connectivity, threads);
  BlockLabels<Label> result;
  result.count = detail::analysis::labelInto(in, output.data(), connectivity, components, threads,
                                             &result.firstElements);
  for (std::size_t d = 0; d < output.numDims(); ++d) {
    const std::uint64_t depth =
        std::min(detail::analysis::reachAlong(connectivity, d), output.sizes()[d]);
    for (const FaceSide side : {FaceSide::low, FaceSide::high}) {
      result.faces.push_back(detail::analysis::faceOf(output, d, side, depth));
    }
  }
  return result;
}

}  // namespace zorvane
