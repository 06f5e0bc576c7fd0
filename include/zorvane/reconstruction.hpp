/// \file
/// Morphological reconstruction of a marker under a mask image, and what is
/// built on it: h-maxima and h-minima, grey hole filling, and the removal of
/// small objects and small holes. Any number of dimensions, any neighborhood.
///
/// Definitions. Values flow from x to x + o for every member o of the
/// connectivity, the mask as given (not its symmetric closure): one
/// geodesic dilation step is min(mask, greyDilation(J)) (morphology.hpp:
/// the largest J[x - o], only x - o inside the image), and reconstruction
/// by dilation is the limit of those steps from min(marker, mask), the
/// marker clipped to the mask. Reconstruction by erosion is its dual, the
/// limit of max(mask, the smallest J[x - o]) from max(marker, mask): the
/// same direction of flow, so a mask given as a footprint gives
/// skimage.morphology.reconstruction's result for either method, offsets
/// and asymmetric footprints included (for a symmetric connectivity, the
/// usual one, the direction does not matter). The mask as given keeps that
/// equality and costs nothing: the scans below need no symmetry. The center
/// makes no difference.
///
/// NaN: an element whose marker or mask is NaN is NaN in the result and
/// takes no part: no value flows into it or through it.
///
/// Built on it (each with the conventions above):
/// - hMaxima(image, h): skimage.morphology.h_maxima of scikit-image 0.19.
///   The image lowered by h (integers: saturating at the type's lowest
///   value; floating types: image - h - 2 * r * |image|, computed in T, r
///   = 10^-digits10 of T, scikit-image's allowance for rounding) is
///   reconstructed by dilation under the image; x is marked where image[x]
///   - rec[x] >= h (exact for integers; in double, or long double for long
///   double, for floating types). This marks the regional maxima whose
///   dynamic is at least h, the global maxima's dynamic being the image's
///   range; nothing is marked when h exceeds the range (largest minus
///   smallest value, computed in T). hMinima is its dual. NaN elements are
///   never marked and are left out of the range. h must be positive.
/// - fillHoles(image): grey hole filling, the reconstruction by erosion of
///   a marker that equals the image on its border and the image's largest
///   value elsewhere. The border holds the elements into which a value
///   could flow from outside: those x with some x - o outside the image (for
///   a full connectivity, the faces of the image).
/// - removeSmallObjects(image, minSize): 1 on the nonzero elements of
///   connected components (labeling.hpp: adjacency under the mask's
///   symmetric closure) of at least minSize elements, 0 elsewhere:
///   skimage.morphology.remove_small_objects of a bool image.
///   removeSmallHoles(image, areaThreshold): 1 on the nonzero elements and
///   on the components of zero elements (holes, those touching the border
///   included, as scikit-image counts them) of fewer than areaThreshold
///   elements: skimage.morphology.remove_small_holes.
///   removeSmallLabels(labels, minSize): the labels whose value occurs on
///   at least minSize elements, 0 elsewhere: remove_small_objects of an
///   integer (label) image, which takes the values as the components.
///
/// Arguments. The connectivity may have fewer dimensions than the images.
/// Before anything is written the operations throw std::invalid_argument
/// whose message starts with the argument: "mask: ..." when the mask
/// image's sizes differ from the marker's, "output: ..." when its sizes
/// differ from the input's or it overlaps an input (the marker excepted:
/// reconstruction may write over its own marker, and the removals over
/// their own image of an element type of the same size), "connectivity: ..." when it has no
/// member or more dimensions than the image, "h: ..." when h is not
/// positive, "threads: ..." for 0.
///
/// Algorithm and memory (Vincent's hybrid): a raster scan then an
/// anti-raster scan, each taking at every x the best of J[x] and of the
/// J[x - o] the scan has already reached, then a FIFO queue of the
/// elements from which a value can still flow, propagated to stability.
/// Along each row, the neighbors in other rows are taken for the whole row
/// at once (vectorised); only those in the same row go element by element.
/// Memory: the output (the marker's copy) and the queue, plus for the
/// h-extrema and fillHoles one image of T (the shifted image or the
/// marker), for the removals the labeling's runs (two ends and a label per
/// run, 32-bit below 2^32 elements) and a size per component, with no
/// label image: the rows are written from their runs; removeSmallLabels
/// holds counts per label value (see there). The result is unique, so it
/// does not depend on the order of the queue or on threads: threads > 1
/// shares the labeling, the counts and the writing of the removals; the
/// scans and the queue run in one thread.
///
/// \code
///   zorvane::ImageView<const float> marker(seed.data(), {512, 512});
///   zorvane::ImageView<const float> mask(image.data(), {512, 512});
///   std::vector<float> rec =
///       zorvane::reconstruct(marker, mask, zorvane::connectivity(2, 2));
/// \endcode
#pragma once

#include <algorithm>    // std::copy, std::fill, std::max, std::min
#include <cmath>        // std::pow
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint8_t, std::uint32_t, std::uint64_t
#include <deque>        // std::deque
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::string, std::to_string
#include <type_traits>  // std::conditional_t, std::is_arithmetic_v, std::remove_const_t
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/components.hpp"
#include "zorvane/detail/orders.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"
#include "zorvane/labeling.hpp"

namespace zorvane {

enum class Reconstruction { byDilation, byErosion };

namespace detail {
namespace reconstruction {

// The better of two values for a method: Greater by dilation, Less by
// erosion (orders.hpp); NaN elements neither give nor take.

/// An element offset: its subscripts (dimension 0 first) and linear offset.
struct Step {
  std::vector<std::int64_t> subscripts;
  std::int64_t linear = 0;
};

/// The steps of one row that stay inside the image along dimensions 1 and
/// up, split into those that stay in the row and those that leave it.
struct RowSteps {
  std::vector<const Step*> inRow;
  std::vector<const Step*> crossRow;
};

/// The image as rows along dimension 0, and the steps of a connectivity.
class Lattice {
 public:
  Lattice(const NeighborhoodDescription& connectivity, const Sizes& imageSizes)
      : sizes_(analysis::paddedSizes(imageSizes, analysis::commonDims(imageSizes, connectivity))) {
    std::uint64_t stride = 1;
    for (const std::uint64_t size : sizes_) {
      strides_.push_back(static_cast<std::int64_t>(stride));
      stride *= size;
    }
    elementCount_ = stride;
    rowCount_ = sizes_[0] == 0 ? 0 : elementCount_ / sizes_[0];
    for (const auto& offset : analysis::paddedOffsets(connectivity, sizes_.size())) {
      Step forward{offset, 0};
      for (std::size_t d = 0; d < offset.size(); ++d) {
        forward.linear += offset[d] * strides_[d];
      }
      if (forward.linear == 0) {
        continue;  // the center (or an offset of zeros) moves nothing
      }
      Step backward = forward;
      for (std::int64_t& s : backward.subscripts) {
        s = -s;
      }
      backward.linear = -forward.linear;
      // Values flow from x to x + o: the scans read x - o, the queue writes x + o.
      (forward.linear > 0 ? rasterReads_ : antiRasterReads_).push_back(backward);
      (forward.linear > 0 ? laterTargets_ : earlierTargets_).push_back(forward);
      targets_.push_back(forward);
    }
  }

  const Sizes& sizes() const { return sizes_; }
  std::uint64_t rowLength() const { return sizes_[0]; }
  std::uint64_t rowCount() const { return rowCount_; }
  std::uint64_t elementCount() const { return elementCount_; }
  /// x - o for the members o with x - o before x in linear order.
  const std::vector<Step>& rasterReads() const { return rasterReads_; }
  /// x - o for the members with x - o after x.
  const std::vector<Step>& antiRasterReads() const { return antiRasterReads_; }
  /// x + o after x; every x + o.
  const std::vector<Step>& laterTargets() const { return laterTargets_; }
  const std::vector<Step>& targets() const { return targets_; }

  /// The subscripts of row r along dimensions 1 and up, at subscripts[1..].
  void rowSubscripts(std::uint64_t row, std::vector<std::uint64_t>& subscripts) const {
    subscripts.assign(sizes_.size(), 0);
    for (std::size_t d = 1; d < sizes_.size(); ++d) {
      subscripts[d] = row % sizes_[d];
      row /= sizes_[d];
    }
  }

  /// The steps that keep a location of the row with these subscripts inside
  /// the image along dimensions 1 and up.
  void stepsOfRow(const std::vector<Step>& steps, const std::vector<std::uint64_t>& subscripts,
                  RowSteps& out) const {
    out.inRow.clear();
    out.crossRow.clear();
    for (const Step& step : steps) {
      bool inside = true;
      bool sameRow = true;
      for (std::size_t d = 1; d < sizes_.size() && inside; ++d) {
        inside = subscripts[d] + static_cast<std::uint64_t>(step.subscripts[d]) < sizes_[d];
        sameRow = sameRow && step.subscripts[d] == 0;
      }
      if (inside) {
        (sameRow ? out.inRow : out.crossRow).push_back(&step);
      }
    }
  }

  /// True when x + step lies inside the image, x at these subscripts.
  bool inside(const std::vector<std::uint64_t>& subscripts, const Step& step) const {
    for (std::size_t d = 0; d < sizes_.size(); ++d) {
      if (subscripts[d] + static_cast<std::uint64_t>(step.subscripts[d]) >= sizes_[d]) {
        return false;
      }
    }
    return true;
  }

  /// The subscripts of element x.
  void subscriptsOf(std::uint64_t x, std::vector<std::uint64_t>& subscripts) const {
    for (std::size_t d = 0; d < sizes_.size(); ++d) {
      subscripts[d] = x % sizes_[d];
      x /= sizes_[d];
    }
  }

 private:
  Sizes sizes_;
  std::vector<std::int64_t> strides_;
  std::uint64_t elementCount_ = 0;
  std::uint64_t rowCount_ = 0;
  std::vector<Step> rasterReads_;
  std::vector<Step> antiRasterReads_;
  std::vector<Step> laterTargets_;
  std::vector<Step> earlierTargets_;
  std::vector<Step> targets_;
};

/// The subscripts x0 along dimension 0 with x0 + shift inside a row of
/// length n: [begin, end).
struct Range {
  std::uint64_t begin;
  std::uint64_t end;
};
inline Range rangeFor(std::int64_t shift, std::uint64_t n) {
  const auto signedN = static_cast<std::int64_t>(n);
  const std::int64_t begin = shift < 0 ? -shift : 0;
  const std::int64_t end = shift > 0 ? signedN - shift : signedN;
  return begin >= end ? Range{0, 0}
                      : Range{static_cast<std::uint64_t>(begin), static_cast<std::uint64_t>(end)};
}

/// row[i] = the better of row[i] and source[i]: a read from another row.
template <typename Order, typename T>
void takeBetter(T* __restrict row, const T* __restrict source, std::uint64_t length) {
  for (std::uint64_t i = 0; i < length; ++i) {
    row[i] = Order::beats(source[i], row[i]) ? source[i] : row[i];
  }
}

/// value clipped to limit: the worse of the two.
template <typename Order, typename T>
T clipped(T value, T limit) {
  return Order::beats(value, limit) ? limit : value;
}

/// One row of a scan: the reads from other rows for the whole row, then,
/// element by element in the scan's direction, the reads in the row and
/// the clip to the mask.
template <typename Order, bool ascending, typename T>
void scanRow(T* out, const T* mask, std::uint64_t start, std::uint64_t n, const RowSteps& steps) {
  for (const Step* step : steps.crossRow) {
    const Range range = rangeFor(step->subscripts[0], n);
    T* row = out + start + range.begin;
    takeBetter<Order>(row, row + step->linear, range.end - range.begin);
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t x0 = ascending ? i : n - 1 - i;
    const std::uint64_t x = start + x0;
    T value = out[x];
    for (const Step* step : steps.inRow) {
      if (x0 + static_cast<std::uint64_t>(step->subscripts[0]) < n) {
        const T read = out[x + static_cast<std::uint64_t>(step->linear)];
        value = Order::beats(read, value) ? read : value;
      }
    }
    out[x] = clipped<Order>(value, mask[x]);
  }
}

/// flags[i] |= 1 where a value can flow from row[i] into target[i]: it
/// beats target[i], which is below its own limit.
template <typename Order, typename T>
void flagFlows(std::uint8_t* __restrict flags, const T* __restrict row, const T* __restrict target,
               const T* __restrict targetMask, std::uint64_t length) {
  for (std::uint64_t i = 0; i < length; ++i) {
    // Bitwise on 0 and 1, without branches, so that the loop vectorises.
    flags[i] |=
        static_cast<std::uint8_t>(static_cast<unsigned>(Order::beats(row[i], target[i])) &
                                  static_cast<unsigned>(Order::beats(targetMask[i], target[i])));
  }
}

/// The elements of a row, after the anti-raster scan, from which a value
/// can still flow into an element after them: the queue's start.
template <typename Order, typename T>
void queueRow(const T* out, const T* mask, std::uint64_t start, std::uint64_t n,
              const RowSteps& targets, std::vector<std::uint8_t>& flags,
              std::deque<std::uint64_t>& queue) {
  flags.assign(static_cast<std::size_t>(n), 0);
  for (const auto* list : {&targets.crossRow, &targets.inRow}) {
    for (const Step* step : *list) {
      const Range range = rangeFor(step->subscripts[0], n);
      const std::uint64_t first = start + range.begin;
      const auto shift = static_cast<std::uint64_t>(step->linear);
      flagFlows<Order>(flags.data() + range.begin, out + first, out + first + shift,
                       mask + first + shift, range.end - range.begin);
    }
  }
  for (std::uint64_t x0 = 0; x0 < n; ++x0) {
    if (flags[static_cast<std::size_t>(x0)] != 0) {
      queue.push_back(start + x0);
    }
  }
}

/// Propagates from the queued elements until nothing flows.
template <typename Order, typename T>
void propagate(T* out, const T* mask, const Lattice& lattice, std::deque<std::uint64_t>& queue) {
  std::vector<std::uint64_t> subscripts(lattice.sizes().size());
  while (!queue.empty()) {
    const std::uint64_t x = queue.front();
    queue.pop_front();
    lattice.subscriptsOf(x, subscripts);
    for (const Step& step : lattice.targets()) {
      if (!lattice.inside(subscripts, step)) {
        continue;
      }
      const std::uint64_t y = x + static_cast<std::uint64_t>(step.linear);
      if (Order::beats(out[x], out[y]) && Order::beats(mask[y], out[y])) {
        out[y] = clipped<Order>(out[x], mask[y]);
        queue.push_back(y);
      }
    }
  }
}

/// Reconstructs out (holding the marker) under mask in place.
template <typename Order, typename T>
void reconstructInPlace(T* out, const T* mask, const NeighborhoodDescription& connectivity,
                        const Sizes& sizes) {
  const Lattice lattice(connectivity, sizes);
  const std::uint64_t n = lattice.rowLength();
  for (std::uint64_t x = 0; x < lattice.elementCount(); ++x) {
    // NaN where either is NaN: beats() keeps a NaN marker, so only the mask's is copied.
    out[x] = mask[x] != mask[x] ? mask[x] : clipped<Order>(out[x], mask[x]);  // NOLINT
  }
  std::vector<std::uint64_t> subscripts;
  RowSteps steps;
  for (std::uint64_t r = 0; r < lattice.rowCount(); ++r) {
    lattice.rowSubscripts(r, subscripts);
    lattice.stepsOfRow(lattice.rasterReads(), subscripts, steps);
    scanRow<Order, true>(out, mask, r * n, n, steps);
  }
  std::deque<std::uint64_t> queue;
  std::vector<std::uint8_t> flags;
  RowSteps targets;
  for (std::uint64_t r = lattice.rowCount(); r-- > 0;) {
    lattice.rowSubscripts(r, subscripts);
    lattice.stepsOfRow(lattice.antiRasterReads(), subscripts, steps);
    scanRow<Order, false>(out, mask, r * n, n, steps);
    lattice.stepsOfRow(lattice.laterTargets(), subscripts, targets);
    queueRow<Order>(out, mask, r * n, n, targets, flags, queue);
  }
  propagate<Order>(out, mask, lattice, queue);
}

/// "connectivity: ..." when it has no member or more dimensions than the
/// image; "threads: ..." for 0.
inline void checkConnectivity(const NeighborhoodDescription& connectivity, std::size_t imageDims,
                              unsigned threads) {
  if (connectivity.getNumNeighbors() == 0) {
    throw std::invalid_argument("connectivity: has no member");
  }
  if (connectivity.getNumDims() > imageDims) {
    throw std::invalid_argument("connectivity: has " + std::to_string(connectivity.getNumDims()) +
                                " dimensions, more than the image's " + std::to_string(imageDims));
  }
  checkThreads(threads);
}

/// checkOutput, except that output may be the input itself: the same
/// buffer and sizes, elements of the same size (each element is read
/// before its own is written).
template <typename T, typename U>
void checkOutputOrSame(const ImageView<const T>& input, const ImageView<U>& output) {
  if (sizeof(T) == sizeof(U) && static_cast<const void*>(output.data()) == input.data() &&
      output.sizes() == input.sizes()) {
    return;
  }
  checkOutput(input, output);
}

/// h-extrema's height type: double for float and double, T otherwise.
template <typename T>
using Height = std::conditional_t<std::is_floating_point_v<T>, std::common_type_t<T, double>, T>;

/// The smallest and largest non-NaN values; found = false when there is none.
template <typename T>
struct Extent {
  T lowest{};
  T highest{};
  bool found = false;
};

template <typename T>
Extent<T> extentOf(const T* values, std::uint64_t count) {
  Extent<T> extent;
  for (std::uint64_t i = 0; i < count; ++i) {
    const T v = values[i];
    if (v != v) {  // NOLINT(misc-redundant-expression): NaN test
      continue;
    }
    if (!extent.found) {
      extent = Extent<T>{v, v, true};
    }
    extent.lowest = v < extent.lowest ? v : extent.lowest;
    extent.highest = v > extent.highest ? v : extent.highest;
  }
  return extent;
}

/// True when h exceeds the range highest - lowest (in T for floating
/// types, exactly for integers).
template <typename T>
bool exceedsRange(Height<T> h, const Extent<T>& extent) {
  if constexpr (std::is_floating_point_v<T>) {
    return h > static_cast<Height<T>>(static_cast<T>(extent.highest - extent.lowest));
  } else {
    const auto range =
        static_cast<std::uint64_t>(extent.highest) - static_cast<std::uint64_t>(extent.lowest);
    return static_cast<std::uint64_t>(h) > range;
  }
}

/// scikit-image's allowance for rounding: 2 * 10^-digits10 of T.
template <typename T>
T roundingAllowance() {
  const T resolution = static_cast<T>(std::pow(10.0, -std::numeric_limits<T>::digits10));
  return static_cast<T>(T(2) * resolution);
}

/// The image moved by h towards the worse side of the method, as
/// scikit-image moves it (Greater: lowered, Less: raised).
template <typename Order, typename T>
void shiftByHeight(const T* image, T* shifted, std::uint64_t count, Height<T> h) {
  constexpr bool lower = std::is_same_v<Order, Greater>;
  if constexpr (std::is_floating_point_v<T>) {
    const T step = static_cast<T>(h);
    const T allowance = roundingAllowance<T>();
    for (std::uint64_t i = 0; i < count; ++i) {
      const T v = image[i];
      const T magnitude = v < 0 ? static_cast<T>(-v) : v;
      const T slack = static_cast<T>(allowance * magnitude);
      shifted[i] = lower ? static_cast<T>(static_cast<T>(v - step) - slack)
                         : static_cast<T>(static_cast<T>(v + step) + slack);
    }
  } else {
    const T lowest = std::numeric_limits<T>::lowest();
    const T highest = std::numeric_limits<T>::max();
    for (std::uint64_t i = 0; i < count; ++i) {
      const T v = image[i];
      if (lower) {
        shifted[i] = v < static_cast<T>(lowest + h) ? lowest : static_cast<T>(v - h);
      } else {
        shifted[i] = v > static_cast<T>(highest - h) ? highest : static_cast<T>(v + h);
      }
    }
  }
}

/// True when |image - rec| >= h, rec on the image's worse side.
template <typename T>
bool residueReaches(T image, T rec, Height<T> h) {
  if constexpr (std::is_floating_point_v<T>) {
    const Height<T> residue = static_cast<Height<T>>(image) - static_cast<Height<T>>(rec);
    return (residue < 0 ? -residue : residue) >= h;
  } else {
    // The difference lies in [0, 2^64) and unsigned arithmetic gives it exactly.
    const std::uint64_t residue =
        image >= rec ? static_cast<std::uint64_t>(image) - static_cast<std::uint64_t>(rec)
                     : static_cast<std::uint64_t>(rec) - static_cast<std::uint64_t>(image);
    return residue >= static_cast<std::uint64_t>(h);
  }
}

template <typename T>
void checkHeight(Height<T> h) {
  if (!(h > 0)) {
    throw std::invalid_argument("h: must be positive");
  }
}

template <typename T, typename U>
void checkMarksOutput(const ImageView<const T>& image, const ImageView<U>& output) {
  static_assert(std::is_same_v<U, bool> || std::is_same_v<U, std::uint8_t>,
                "the marks are bool or std::uint8_t");
  checkOutput(image, output);
}

template <typename Order, typename T, typename U>
void hExtrema(ImageView<const T> image, Height<T> h, ImageView<U> output,
              const NeighborhoodDescription& connectivity, unsigned threads) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>,
                "h-extrema need arithmetic values other than bool");
  checkMarksOutput(image, output);
  checkConnectivity(connectivity, image.numDims(), threads);
  checkHeight<T>(h);
  const std::uint64_t count = image.elementCount();
  const Extent<T> extent = extentOf(image.data(), count);
  if (!extent.found || exceedsRange<T>(h, extent)) {
    for (std::uint64_t i = 0; i < count; ++i) {
      output.data()[i] = U(0);
    }
    return;
  }
  std::vector<T> rec(static_cast<std::size_t>(count));
  shiftByHeight<Order>(image.data(), rec.data(), count, h);
  reconstructInPlace<Order>(rec.data(), image.data(), connectivity, image.sizes());
  for (std::uint64_t i = 0; i < count; ++i) {
    const T v = image.data()[i];
    output.data()[i] = static_cast<U>(v == v && residueReaches(v, rec[i], h));  // NOLINT
  }
}

/// The elements into which a value could flow from outside the image.
template <typename F>
void forEachBorderElement(const Lattice& lattice, F&& f) {
  const std::uint64_t n = lattice.rowLength();
  std::vector<std::uint64_t> subscripts;
  RowSteps steps;
  // Every read x - o, whether it comes before or after x.
  std::vector<Step> reads = lattice.rasterReads();
  reads.insert(reads.end(), lattice.antiRasterReads().begin(), lattice.antiRasterReads().end());
  for (std::uint64_t r = 0; r < lattice.rowCount(); ++r) {
    lattice.rowSubscripts(r, subscripts);
    lattice.stepsOfRow(reads, subscripts, steps);
    Range interior{0, n};
    if (steps.inRow.size() + steps.crossRow.size() != reads.size()) {
      interior = Range{0, 0};  // some read leaves the image along a higher dimension
    }
    for (const auto* list : {&steps.inRow, &steps.crossRow}) {
      for (const Step* step : *list) {
        const Range range = rangeFor(step->subscripts[0], n);
        interior.begin = std::max(interior.begin, range.begin);
        interior.end = std::min(interior.end, range.end);
      }
    }
    for (std::uint64_t x0 = 0; x0 < n; ++x0) {
      if (x0 < interior.begin || x0 >= interior.end) {
        f(r * n + x0);
      }
    }
  }
}

/// The number of elements of each component of a labeled run table:
/// sizes[label], from the runs' lengths.
template <typename Index>
std::vector<std::uint64_t> componentSizes(const analysis::RunTable<Index>& runs, Index count) {
  std::vector<std::uint64_t> sizes(static_cast<std::size_t>(count) + 1, 0);
  for (std::size_t i = 0; i < runs.count; ++i) {
    sizes[static_cast<std::size_t>(runs.labels[i])] += runs.ends[i] - runs.begins[i];
  }
  return sizes;
}

/// The removal by runs: the components' runs labeled (nonzero components,
/// or flat zones for holes: the zero ones are the holes), their sizes
/// summed from the runs, then every row written from its runs. No label
/// image: per run its ends and its label only, and every element is read
/// by the labeling and written once.
template <bool flat, bool unit, typename Index, typename T, typename U>
void removeSmallByRuns(const T* image, const Sizes& sizes, U* output, std::uint64_t size,
                       const NeighborhoodDescription& connectivity, unsigned threads) {
  analysis::RunTable<Index> runs;
  const Index count =
      analysis::RunLabeler<flat, unit, Index, T>(image, sizes, connectivity).label(runs, threads);
  const std::vector<std::uint64_t> elements = componentSizes(runs, count);
  const std::uint64_t rowLength = sizes[0];
  const std::uint64_t rows = checkedElementCount(sizes, "sizes") / rowLength;
  runOnSlabs(analysis::rowSlabs(rows, threads), [&](const Slab& slab) {
    for (std::uint64_t r = slab.begin; r < slab.end; ++r) {
      U* const out = output + r * rowLength;
      const T* const in = image + r * rowLength;
      if (!flat) {
        std::fill(out, out + rowLength, U(0));
      }
      const Index last = runs.rowFirst[static_cast<std::size_t>(r + 1)];
      for (Index i = runs.rowFirst[static_cast<std::size_t>(r)]; i < last; ++i) {
        const std::uint64_t n = elements[static_cast<std::size_t>(runs.labels[i])];
        // Flat zones: the run's value is read before the run is written,
        // as output may be the image.
        const bool keep = flat ? in[runs.begins[i]] != T(0) || n < size : n >= size;
        if (flat || keep) {
          std::fill(out + runs.begins[i], out + runs.ends[i], static_cast<U>(keep));
        }
      }
    }
  });
}

template <typename Index, typename T, typename U>
void removeSmallWith(const ImageView<const T>& image, ImageView<U> output, std::uint64_t size,
                     bool holes, const NeighborhoodDescription& connectivity, unsigned threads) {
  const Sizes sizes =
      analysis::paddedSizes(image.sizes(), analysis::commonDims(image.sizes(), connectivity));
  const T* in = image.data();
  U* out = output.data();
  const bool unit = !analysis::rowNeighborsAdjacent(connectivity);
  if (holes && unit) {
    removeSmallByRuns<true, true, Index>(in, sizes, out, size, connectivity, threads);
  } else if (holes) {
    removeSmallByRuns<true, false, Index>(in, sizes, out, size, connectivity, threads);
  } else if (unit) {
    removeSmallByRuns<false, true, Index>(in, sizes, out, size, connectivity, threads);
  } else {
    removeSmallByRuns<false, false, Index>(in, sizes, out, size, connectivity, threads);
  }
}

template <typename T, typename U>
void removeSmall(ImageView<T> input, ImageView<U> output, std::uint64_t size, bool holes,
                 const NeighborhoodDescription& connectivity, unsigned threads) {
  static_assert(std::is_arithmetic_v<std::remove_const_t<T>>, "the images are arithmetic");
  static_assert(std::is_arithmetic_v<U>, "the output is arithmetic");
  const ImageView<const std::remove_const_t<T>> image = input;
  checkOutputOrSame(image, output);
  checkConnectivity(connectivity, image.numDims(), threads);
  if (image.elementCount() == 0) {
    return;
  }
  if (image.elementCount() <= std::numeric_limits<std::uint32_t>::max()) {
    removeSmallWith<std::uint32_t>(image, output, size, holes, connectivity, threads);
  } else {
    removeSmallWith<std::uint64_t>(image, output, size, holes, connectivity, threads);
  }
}

/// The bitwise or of the labels of the slab: no smaller than the largest
/// label, and negative exactly when some label is (one vector pass).
template <typename T>
T orOfLabels(const T* __restrict labels, const Slab& slab) {
  T any = 0;
  for (std::uint64_t i = slab.begin; i < slab.end; ++i) {
    any |= labels[i];
  }
  return any;
}

/// Labels are handled in chunks of this many: chunks of 0 alone (the
/// background, most of a label image) cost one vector test.
constexpr std::uint64_t labelChunk = 16;
/// Count tables per slab where they fit (see countLabels).
constexpr std::uint64_t countLanes = 4;

template <typename T>
bool allZero(const T* __restrict labels) {
  T any = 0;
  for (std::uint64_t k = 0; k < labelChunk; ++k) {
    any |= labels[k];
  }
  return any == 0;
}

/// tables[k % lanes][v] += 1 for the elements of value v of the slab, for
/// v > 0 (chunks of 0 are skipped, so 0 is not counted fully): the lanes
/// hold their own tables, so that the equal labels of a run do not wait on
/// each other's stores.
template <typename T>
void countLabels(const T* labels, const Slab& slab, std::uint64_t* const* tables) {
  static_assert(labelChunk % countLanes == 0 && countLanes == 4, "chunks hold whole sets of lanes");
  std::uint64_t* const t0 = tables[0];
  std::uint64_t* const t1 = tables[1];
  std::uint64_t* const t2 = tables[2];
  std::uint64_t* const t3 = tables[3];
  const auto at = [labels](std::uint64_t k) { return static_cast<std::size_t>(labels[k]); };
  std::uint64_t i = slab.begin;
  for (; i + labelChunk <= slab.end; i += labelChunk) {
    if (!allZero(labels + i)) {
      for (std::uint64_t k = i; k < i + labelChunk; k += countLanes) {
        ++t0[at(k)];
        ++t1[at(k + 1)];
        ++t2[at(k + 2)];
        ++t3[at(k + 3)];
      }
    }
  }
  for (; i < slab.end; ++i) {
    ++t0[at(i)];
  }
}

/// out[i] = labels[i] & masks[labels[i]] over the slab (masks: all ones for
/// the labels kept, 0 for the others), chunks of 0 written as 0 without a
/// look-up. Each element is read before it is written: out may be labels.
template <typename T, typename U>
void writeKeptLabels(const T* labels, U* out, const Slab& slab, const T* masks) {
  std::uint64_t i = slab.begin;
  const auto lookUp = [&](std::uint64_t k) {
    out[k] = static_cast<U>(labels[k] & masks[static_cast<std::size_t>(labels[k])]);
  };
  for (; i + labelChunk <= slab.end; i += labelChunk) {
    if (allZero(labels + i)) {
      std::fill(out + i, out + i + labelChunk, U(0));
    } else {
      for (std::uint64_t k = i; k < i + labelChunk; ++k) {
        lookUp(k);
      }
    }
  }
  for (; i < slab.end; ++i) {
    lookUp(i);
  }
}

/// removeSmallLabels once the arguments are checked: a bound on the labels
/// (their bitwise or, below twice the largest), the elements of each label
/// (per slab and lane into tables of their own where those take no more
/// memory than the image, else into one table on one thread), then the
/// output through a table of masks of the labels kept.
template <typename T, typename U>
std::uint64_t removeSmallLabelsChecked(const T* labels, U* output, std::uint64_t count,
                                       std::uint64_t minSize, unsigned threads) {
  const std::vector<Slab> slabs = analysis::rowSlabs(count, threads);
  std::vector<T> ors(slabs.size());
  runOnSlabs(slabs, [&](const Slab& slab) {
    ors[static_cast<std::size_t>(&slab - slabs.data())] = orOfLabels(labels, slab);
  });
  T bound = 0;
  for (const T any : ors) {
    bound |= any;
  }
  if constexpr (std::is_signed_v<T>) {
    if (bound < 0) {
      throw std::invalid_argument("labels: a negative value");
    }
  }
  // A table per lane and slab where those take no more memory than the
  // image; else one table that the lanes share, on one thread.
  const auto tableSize = static_cast<std::size_t>(bound) + 1;
  const bool ownTables =
      tableSize * slabs.size() * countLanes * sizeof(std::uint64_t) <= count * sizeof(T);
  const std::vector<Slab> countSlabs = ownTables ? slabs : std::vector<Slab>{Slab{0, count}};
  const std::size_t tablesPerSlab = ownTables ? countLanes : 1;
  std::vector<std::vector<std::uint64_t>> counts(countSlabs.size() * tablesPerSlab,
                                                 std::vector<std::uint64_t>(tableSize, 0));
  runOnSlabs(countSlabs, [&](const Slab& slab) {
    const auto s = static_cast<std::size_t>(&slab - countSlabs.data());
    std::uint64_t* tables[countLanes];
    for (std::size_t lane = 0; lane < countLanes; ++lane) {
      tables[lane] = counts[s * tablesPerSlab + lane % tablesPerSlab].data();
    }
    countLabels(labels, slab, tables);
  });
  std::uint64_t largest = 0;
  std::vector<T> masks(tableSize, T(0));
  for (std::size_t v = 1; v < tableSize; ++v) {
    std::uint64_t elements = 0;
    for (const auto& own : counts) {
      elements += own[v];
    }
    masks[v] = elements >= minSize ? static_cast<T>(~T(0)) : T(0);
    largest = elements != 0 ? v : largest;
  }
  runOnSlabs(slabs, [&](const Slab& slab) { writeKeptLabels(labels, output, slab, masks.data()); });
  return largest;
}

}  // namespace reconstruction
}  // namespace detail

/// Reconstructs marker under mask into output (see the file comment);
/// output may be the marker itself.
template <typename T, typename U, typename V>
void reconstruct(ImageView<T> marker, ImageView<U> mask, ImageView<V> output,
                 const NeighborhoodDescription& connectivity,
                 Reconstruction method = Reconstruction::byDilation, unsigned threads = 1) {
  using Value = std::remove_const_t<T>;
  static_assert(std::is_arithmetic_v<Value>, "reconstruction needs arithmetic values");
  static_assert(std::is_same_v<Value, std::remove_const_t<U>> && std::is_same_v<Value, V>,
                "the marker, the mask and the output share one type");
  const ImageView<const Value> markerIn = marker;
  const ImageView<const Value> maskIn = mask;
  if (maskIn.sizes() != markerIn.sizes()) {
    throw std::invalid_argument("mask: sizes " + detail::sizesText(maskIn.sizes()) +
                                " differ from the marker's " + detail::sizesText(markerIn.sizes()));
  }
  detail::reconstruction::checkOutputOrSame(markerIn, output);
  detail::checkOutput(maskIn, output);
  detail::reconstruction::checkConnectivity(connectivity, markerIn.numDims(), threads);
  const std::uint64_t count = markerIn.elementCount();
  if (output.data() != markerIn.data()) {
    std::copy(markerIn.data(), markerIn.data() + count, output.data());
  }
  if (method == Reconstruction::byDilation) {
    detail::reconstruction::reconstructInPlace<detail::Greater>(output.data(), maskIn.data(),
                                                                connectivity, markerIn.sizes());
  } else {
    detail::reconstruction::reconstructInPlace<detail::Less>(output.data(), maskIn.data(),
                                                             connectivity, markerIn.sizes());
  }
}

/// The same into a new array.
template <typename T, typename U>
std::vector<std::remove_const_t<T>> reconstruct(ImageView<T> marker, ImageView<U> mask,
                                                const NeighborhoodDescription& connectivity,
                                                Reconstruction method = Reconstruction::byDilation,
                                                unsigned threads = 1) {
  std::vector<std::remove_const_t<T>> result(static_cast<std::size_t>(marker.elementCount()));
  reconstruct(marker, mask, ImageView<std::remove_const_t<T>>(result.data(), marker.sizes()),
              connectivity, method, threads);
  return result;
}

/// Marks the maxima of dynamic at least h (see the file comment) in output,
/// bool or std::uint8_t.
template <typename T, typename U>
void hMaxima(ImageView<T> image, detail::reconstruction::Height<std::remove_const_t<T>> h,
             ImageView<U> output, const NeighborhoodDescription& connectivity,
             unsigned threads = 1) {
  detail::reconstruction::hExtrema<detail::Greater, std::remove_const_t<T>>(image, h, output,
                                                                            connectivity, threads);
}

/// Marks the minima of dynamic at least h.
template <typename T, typename U>
void hMinima(ImageView<T> image, detail::reconstruction::Height<std::remove_const_t<T>> h,
             ImageView<U> output, const NeighborhoodDescription& connectivity,
             unsigned threads = 1) {
  detail::reconstruction::hExtrema<detail::Less, std::remove_const_t<T>>(image, h, output,
                                                                         connectivity, threads);
}

/// Fills the holes of a grey image into output (see the file comment).
template <typename T, typename V>
void fillHoles(ImageView<T> image, ImageView<V> output, const NeighborhoodDescription& connectivity,
               unsigned threads = 1) {
  using Value = std::remove_const_t<T>;
  static_assert(std::is_arithmetic_v<Value> && std::is_same_v<Value, V>,
                "fillHoles writes the image's arithmetic type");
  const ImageView<const Value> in = image;
  detail::checkOutput(in, output);
  detail::reconstruction::checkConnectivity(connectivity, in.numDims(), threads);
  const std::uint64_t count = in.elementCount();
  const auto extent = detail::reconstruction::extentOf(in.data(), count);
  for (std::uint64_t i = 0; i < count; ++i) {
    output.data()[i] = extent.highest;
  }
  const detail::reconstruction::Lattice lattice(connectivity, in.sizes());
  detail::reconstruction::forEachBorderElement(
      lattice, [&](std::uint64_t x) { output.data()[x] = in.data()[x]; });
  detail::reconstruction::reconstructInPlace<detail::Less>(output.data(), in.data(), connectivity,
                                                           in.sizes());
}

/// Keeps the nonzero elements of components of at least minSize elements:
/// 1 there, 0 elsewhere. output may be the image itself (elements of the
/// same size, e.g. std::uint8_t read and bool written).
template <typename T, typename U>
void removeSmallObjects(ImageView<T> image, ImageView<U> output, std::uint64_t minSize,
                        const NeighborhoodDescription& connectivity, unsigned threads = 1) {
  detail::reconstruction::removeSmall(image, output, minSize, false, connectivity, threads);
}

/// The labels of a label image whose value occurs on at least minSize
/// elements, 0 on the others: skimage.morphology.remove_small_objects of an
/// integer image (its values taken as labels, 0 the background). Returns
/// the largest label. Integer labels, none negative, else
/// std::invalid_argument("labels: ...") before anything is written; output
/// of the labels' type, or the labels themselves. Holds one count per
/// value up to the labels' bitwise or (below twice the largest label;
/// several tables where they take no more memory than the image); the
/// result is the same for every thread count.
template <typename T, typename U>
std::uint64_t removeSmallLabels(ImageView<T> labels, ImageView<U> output, std::uint64_t minSize,
                                unsigned threads = 1) {
  using Label = std::remove_const_t<T>;
  static_assert(std::is_integral_v<Label> && !std::is_same_v<Label, bool>, "labels are integers");
  static_assert(std::is_same_v<U, Label>, "the output has the labels' type");
  const ImageView<const Label> in = labels;
  detail::reconstruction::checkOutputOrSame(in, output);
  detail::checkThreads(threads);
  return detail::reconstruction::removeSmallLabelsChecked(in.data(), output.data(),
                                                          in.elementCount(), minSize, threads);
}

/// 1 on the nonzero elements and on the components of zero elements of
/// fewer than areaThreshold elements, 0 elsewhere. output may be the image.
template <typename T, typename U>
void removeSmallHoles(ImageView<T> image, ImageView<U> output, std::uint64_t areaThreshold,
                      const NeighborhoodDescription& connectivity, unsigned threads = 1) {
  detail::reconstruction::removeSmall(image, output, areaThreshold, true, connectivity, threads);
}

}  // namespace zorvane
