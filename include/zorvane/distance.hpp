/// \file
/// Distance transforms of binary images: every nonzero (foreground)
/// element's distance to the nearest zero (background) element, as
/// scipy.ndimage's distance_transform_edt, _cdt and _bf define them, and
/// the feature transform, the flat index of that nearest background element.
///
/// - euclideanDistanceTransform / euclideanFeatureTransform: the exact
///   Euclidean distance, with a sampling (element spacing) per dimension,
///   by one lower-envelope pass per dimension, from the last dimension to
///   the first (numpy's axis order), each pass shared among the threads by
///   its lines. Squared distances are summed in double in that order, so
///   that the distance of an element whose nearest background element lies
///   o_d elements away along each dimension d is
///   sqrt(((o_(n-1) s_(n-1))^2 + (o_(n-2) s_(n-2))^2) + ...), bit for bit
///   scipy's. Ties: of several equidistant background elements, the one
///   scipy's feature transform picks (see detail/distance_passes.hpp), for
///   every sampling. Background elements are their own feature at distance
///   0. Without any background element every distance is +infinity and
///   every feature -1.
/// - chamferDistanceTransform: scipy's distance_transform_cdt, two raster
///   scans over the members of a mask (offsets in {-1, 0, 1}): the number
///   of steps along mask members to the nearest background element; -1
///   where none is reachable; features as scipy propagates them.
/// - bruteForceDistanceTransform: scipy's distance_transform_bf, the
///   minimum over every background element that has a foreground element
///   among its 3^n box neighbors, under the Euclidean (with sampling),
///   taxicab or chessboard metric; ties to the last such element in memory
///   order, as scipy. Without any: +infinity and feature -1.
///
/// Arguments are checked before anything is written, with
/// std::invalid_argument whose message starts with the argument:
/// "distances: ..." / "features: ..." when the sizes differ from the
/// input's or the buffers overlap the input or each other, "sampling: ..."
/// when it has other than one entry per dimension or one that is not a
/// positive finite number, "mask: ..." for a chamfer mask with no member
/// or a member beyond {-1, 0, 1}, "threads: ..." for 0. Results do not
/// depend on the thread count.
///
/// \code
///   zorvane::ImageView<const std::uint8_t> mask(pixels.data(), {512, 512, 128});
///   std::vector<double> distances(mask.elementCount());
///   zorvane::euclideanDistanceTransform(
///       mask, zorvane::ImageView<double>(distances.data(), mask.sizes()), {1.0, 1.0, 2.5}, 4);
/// \endcode
#pragma once

#include <algorithm>    // std::sort
#include <cmath>        // std::isfinite, std::sqrt
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int32_t, std::int64_t, std::uint32_t, std::uint64_t
#include <cstdlib>      // std::llabs
#include <limits>       // std::numeric_limits
#include <memory>       // std::unique_ptr
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::string, std::to_string
#include <type_traits>  // std::is_same_v, std::is_arithmetic_v
#include <vector>       // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/checks.hpp"
#include "zorvane/detail/distance_passes.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {
namespace distance {

/// The sampling, one spacing per dimension (all 1 when empty).
inline std::vector<double> checkedSampling(const std::vector<double>& sampling, std::size_t dims) {
  if (sampling.empty()) {
    return std::vector<double>(dims, 1.0);
  }
  if (sampling.size() != dims) {
    throw std::invalid_argument("sampling: has " + std::to_string(sampling.size()) +
                                " entries for an image of " + std::to_string(dims) + " dimensions");
  }
  for (const double spacing : sampling) {
    if (!(spacing > 0.0) || !std::isfinite(spacing)) {
      throw std::invalid_argument("sampling: " + std::to_string(spacing) +
                                  " is not a positive finite spacing");
    }
  }
  return sampling;
}

/// "name: ..." when the sizes differ from the input's or the buffer
/// overlaps the input.
template <typename T, typename U>
void checkResult(const ImageView<const T>& input, const ImageView<U>& result, const char* name) {
  try {
    checkOutput(input, result);
  } catch (const std::invalid_argument& error) {
    // checkOutput names its argument "output"; here it has another name.
    throw std::invalid_argument(name + std::string(error.what()).substr(6));
  }
}

template <typename A, typename B>
bool overlap(const ImageView<A>& a, const ImageView<B>& b) {
  const auto aBegin = reinterpret_cast<std::uintptr_t>(a.data());
  const auto bBegin = reinterpret_cast<std::uintptr_t>(b.data());
  const auto aEnd = aBegin + a.elementCount() * sizeof(A);
  const auto bEnd = bBegin + b.elementCount() * sizeof(B);
  return a.elementCount() != 0 && aBegin < bEnd && bBegin < aEnd;
}

template <typename T>
void checkInput() {
  static_assert(std::is_arithmetic_v<T>, "the input must be of an arithmetic type");
}

/// Division of indices by a fixed divisor through its reciprocal, a
/// multiplication instead of a division, corrected to the exact quotient:
/// the estimate is off by at most 1 for 0 <= n < 2^52 (the element counts
/// of images that fit in memory), which one correction step removes.
template <typename F>
class Divider {
 public:
  explicit Divider(F divisor) : divisor_(divisor), inverse_(1.0 / static_cast<double>(divisor)) {}
  F quotient(F n) const {
    const auto q = static_cast<F>(static_cast<double>(n) * inverse_);
    const F r = n - q * divisor_;
    return q + static_cast<F>(r >= divisor_) - static_cast<F>(r < 0);
  }
  F divisor() const { return divisor_; }

 private:
  F divisor_;
  double inverse_;
};

/// Features are std::int64_t, or std::int32_t for images of fewer than
/// 2^31 elements (half the memory to write and read).
template <typename F, typename T>
void checkFeatureType(const ImageView<const T>& input) {
  static_assert(std::is_same_v<F, std::int64_t> || std::is_same_v<F, std::int32_t>,
                "features are std::int64_t or std::int32_t");
  if (std::is_same_v<F, std::int32_t> &&
      input.elementCount() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::invalid_argument("features: std::int32_t cannot index " +
                                std::to_string(input.elementCount()) + " elements");
  }
}

/// The flat index of the element at subscripts `at`.
inline std::uint64_t flatIndex(const std::vector<std::uint64_t>& at, const Sizes& sizes) {
  std::uint64_t index = 0;
  for (std::size_t d = sizes.size(); d-- > 0;) {
    index = index * sizes[d] + at[d];
  }
  return index;
}

inline void advance(std::vector<std::uint64_t>& at, const Sizes& sizes) {
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    if (++at[d] < sizes[d]) {
      return;
    }
    at[d] = 0;
  }
}

inline std::vector<std::uint64_t> subscriptsOf(std::uint64_t index, const Sizes& sizes) {
  std::vector<std::uint64_t> at(sizes.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    at[d] = index % sizes[d];
    index /= sizes[d];
  }
  return at;
}

}  // namespace distance
}  // namespace detail

/// The exact Euclidean distance of every element to the nearest background
/// (zero) element, as double or float (computed in double), and, when
/// `features` is not null, the flat index of that element (see the file
/// comment). sampling: one spacing per dimension, dimension 0 first, or
/// empty for 1 everywhere.
template <typename T, typename D, typename F = std::int64_t>
void euclideanDistanceTransform(const ImageView<const T>& input, const ImageView<D>& distances,
                                const std::vector<double>& sampling = {}, unsigned threads = 1,
                                const ImageView<F>* features = nullptr) {
  static_assert(std::is_same_v<D, double> || std::is_same_v<D, float>,
                "distances are double or float");
  detail::distance::checkInput<T>();
  detail::distance::checkResult(input, distances, "distances");
  if (features != nullptr) {
    detail::distance::checkResult(input, *features, "features");
    detail::distance::checkFeatureType<F>(input);
    if (detail::distance::overlap(distances, *features)) {
      throw std::invalid_argument("features: overlaps the distances");
    }
  }
  const std::vector<double> spacing = detail::distance::checkedSampling(sampling, input.numDims());
  detail::checkThreads(threads);
  std::unique_ptr<double[]> buffer;  // not zeroed: every element is written first
  double* squared = nullptr;
  if constexpr (std::is_same_v<D, double>) {
    squared = distances.data();
  } else {
    buffer.reset(new double[input.elementCount()]);
    squared = buffer.get();
  }
  if (features != nullptr) {
    detail::distance::transform<true>(input.data(), input.sizes(), spacing, squared,
                                      features->data(), distances.data(), threads);
  } else {
    detail::distance::transform<false>(input.data(), input.sizes(), spacing, squared,
                                       static_cast<F*>(nullptr), distances.data(), threads);
  }
}

/// The feature transform alone: the flat index of every element's nearest
/// background element (-1 without any), as euclideanDistanceTransform
/// gives it.
template <typename T, typename F>
void euclideanFeatureTransform(const ImageView<const T>& input, const ImageView<F>& features,
                               const std::vector<double>& sampling = {}, unsigned threads = 1) {
  detail::distance::checkInput<T>();
  detail::distance::checkResult(input, features, "features");
  detail::distance::checkFeatureType<F>(input);
  const std::vector<double> spacing = detail::distance::checkedSampling(sampling, input.numDims());
  detail::checkThreads(threads);
  const std::unique_ptr<double[]> squared(new double[input.elementCount()]);  // not zeroed
  detail::distance::transform<true, T, double, F>(input.data(), input.sizes(), spacing,
                                                  squared.get(), features.data(), nullptr, threads);
}

/// The subscripts of every feature (flat index into an image of the
/// features' sizes, or -1, which gives `none` along every dimension):
/// subscripts[d], an image of those sizes, receives those along dimension
/// d, in one read of the features. As I: std::int32_t or std::int64_t.
template <typename F, typename I>
void featureSubscripts(const ImageView<const F>& features,
                       const std::vector<ImageView<I>>& subscripts, I none = I(-1),
                       unsigned threads = 1) {
  const std::size_t dims = features.numDims();
  if (subscripts.size() != dims) {
    throw std::invalid_argument("subscripts: " + std::to_string(subscripts.size()) +
                                " images for features of " + std::to_string(dims) + " dimensions");
  }
  for (const ImageView<I>& block : subscripts) {
    detail::distance::checkResult(features, block, "subscripts");
  }
  detail::checkThreads(threads);
  if (dims == 0) {
    return;  // no subscript to write
  }
  std::vector<detail::distance::Divider<F>> bySize;
  std::vector<I*> out;
  for (std::size_t d = 0; d < dims; ++d) {
    bySize.emplace_back(static_cast<F>(features.sizes()[d]));
    out.push_back(subscripts[d].data());
  }
  const F* in = features.data();
  detail::runOnSlabs(
      detail::splitIntoSlabs(features.sizes(), threads), [&](const detail::Slab& slab) {
        // In chunks that stay in the first-level cache, one
        // dimension at a time: loops simple enough to vectorise.
        constexpr std::uint64_t chunk = 1024;
        F rest[chunk];
        for (std::uint64_t begin = slab.begin; begin < slab.end; begin += chunk) {
          const std::uint64_t count = std::min(chunk, slab.end - begin);
          const F* __restrict from = in + begin;
          for (std::uint64_t i = 0; i < count; ++i) {
            rest[i] = from[i] < 0 ? F(0) : from[i];
          }
          for (std::size_t d = 0; d + 1 < dims; ++d) {
            // In double, exact below 2^53; the quotient truncated through F
            // (int32: a vector conversion).
            const auto divisor = static_cast<double>(bySize[d].divisor());
            const double inverse = 1.0 / divisor;
            I* __restrict const to = out[d] + begin;
            for (std::uint64_t i = 0; i < count; ++i) {
              const auto n = static_cast<double>(rest[i]);
              double q = static_cast<double>(static_cast<F>(n * inverse));
              const double estimate = n - q * divisor;
              q += static_cast<double>(estimate >= divisor) - static_cast<double>(estimate < 0.0);
              const auto r = static_cast<I>(static_cast<F>(n - q * divisor));
              const auto missing = static_cast<I>(from[i] < 0);
              to[i] = static_cast<I>(r * (1 - missing) + none * missing);
              rest[i] = static_cast<F>(q);
            }
          }
          // What is left is the subscript along the last dimension.
          I* __restrict const to = out[dims - 1] + begin;
          for (std::uint64_t i = 0; i < count; ++i) {
            const auto missing = static_cast<I>(from[i] < 0);
            to[i] = static_cast<I>(static_cast<I>(rest[i]) * (1 - missing) + none * missing);
          }
        }
      });
}

namespace detail {
namespace distance {

/// A chamfer mask's members with linear offset before the center, in the
/// order of their place in the 3^n box (scipy's C order of the structure).
struct ChamferStep {
  std::vector<std::int64_t> offset;  // one per image dimension
  std::int64_t linear;
};

inline std::vector<ChamferStep> chamferSteps(const NeighborhoodDescription& mask,
                                             const Sizes& sizes) {
  if (mask.getNumNeighbors() == 0) {
    throw std::invalid_argument("mask: has no member");
  }
  if (mask.getNumDims() > sizes.size()) {
    throw std::invalid_argument("mask: has more dimensions than the image");
  }
  struct Ranked {
    std::uint64_t box;
    ChamferStep step;
  };
  std::vector<Ranked> ranked;
  std::uint64_t centerBox = 0;
  for (std::size_t d = sizes.size(); d-- > 0;) {
    centerBox = centerBox * 3 + 1;
  }
  for (const std::vector<std::int64_t>& member : mask.getNeighborhoodSubscriptOffsets()) {
    ChamferStep step{std::vector<std::int64_t>(sizes.size(), 0), 0};
    std::uint64_t box = 0;
    std::int64_t stride = 1;
    std::uint64_t boxStride = 1;
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      const std::int64_t o = d < member.size() ? member[d] : 0;
      if (o < -1 || o > 1) {
        throw std::invalid_argument("mask: member offset " + std::to_string(o) +
                                    " is beyond -1 .. 1");
      }
      step.offset[d] = o;
      step.linear += o * stride;
      box += static_cast<std::uint64_t>(o + 1) * boxStride;
      stride *= static_cast<std::int64_t>(sizes[d]);
      boxStride *= 3;
    }
    if (box < centerBox) {
      ranked.push_back(Ranked{box, step});
    }
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const Ranked& a, const Ranked& b) { return a.box < b.box; });
  std::vector<ChamferStep> steps;
  for (Ranked& r : ranked) {
    steps.push_back(std::move(r.step));
  }
  return steps;
}

/// One raster scan: forward (direction 1: offsets as given, elements in
/// memory order) or backward (-1: offsets negated, reverse order), each
/// element taking 1 + the least value >= 0 among its in-bounds step
/// neighbors when that is below its own (or its own is -1); the first
/// such step wins a tie, and the feature follows.
inline void chamferScan(std::int32_t* distances, std::int64_t* features, const Sizes& sizes,
                        const std::vector<ChamferStep>& steps, int direction) {
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  if (count == 0) {
    return;
  }
  std::vector<std::uint64_t> at(sizes.size(), 0);
  if (direction < 0) {
    at = subscriptsOf(count - 1, sizes);
  }
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t index = direction > 0 ? k : count - 1 - k;
    std::int32_t best = distances[index];
    if (best != 0) {
      std::int64_t from = 0;
      for (const ChamferStep& step : steps) {
        bool inside = true;
        for (std::size_t d = 0; d < sizes.size() && inside; ++d) {
          const std::int64_t s = static_cast<std::int64_t>(at[d]) + direction * step.offset[d];
          inside = s >= 0 && s < static_cast<std::int64_t>(sizes[d]);
        }
        if (!inside) {
          continue;
        }
        const std::int64_t neighbor = static_cast<std::int64_t>(index) + direction * step.linear;
        const std::int32_t value = distances[neighbor];
        if (value >= 0 && (best < 0 || value + 1 < best)) {
          best = value + 1;
          from = direction * step.linear;
        }
      }
      distances[index] = best;
      if (features != nullptr) {
        features[index] = features[static_cast<std::int64_t>(index) + from];
      }
    }
    if (direction > 0) {
      advance(at, sizes);
    } else if (k + 1 < count) {
      for (std::size_t d = 0; d < sizes.size(); ++d) {
        if (at[d]-- > 0) {
          break;
        }
        at[d] = sizes[d] - 1;
      }
    }
  }
}

}  // namespace distance
}  // namespace detail

/// scipy's chamfer distance transform (distance_transform_cdt) over the
/// members of mask: -1 where no background element is reachable. Features
/// (flat indices, when not null) start as each element's own index and
/// follow the steps, as scipy's do; an unreachable element keeps its own.
/// The scans depend on each element before them: one thread.
template <typename T>
void chamferDistanceTransform(const ImageView<const T>& input,
                              const ImageView<std::int32_t>& distances,
                              const NeighborhoodDescription& mask,
                              const ImageView<std::int64_t>* features = nullptr) {
  detail::distance::checkInput<T>();
  detail::distance::checkResult(input, distances, "distances");
  if (features != nullptr) {
    detail::distance::checkResult(input, *features, "features");
    if (detail::distance::overlap(distances, *features)) {
      throw std::invalid_argument("features: overlaps the distances");
    }
  }
  const std::vector<detail::distance::ChamferStep> steps =
      detail::distance::chamferSteps(mask, input.sizes());
  const std::uint64_t count = input.elementCount();
  for (std::uint64_t i = 0; i < count; ++i) {
    distances.data()[i] = input.data()[i] == T(0) ? 0 : -1;
    if (features != nullptr) {
      features->data()[i] = static_cast<std::int64_t>(i);
    }
  }
  std::int64_t* featureData = features != nullptr ? features->data() : nullptr;
  detail::distance::chamferScan(distances.data(), featureData, input.sizes(), steps, 1);
  detail::distance::chamferScan(distances.data(), featureData, input.sizes(), steps, -1);
}

/// The Euclidean distance of every element of a label image to the nearest
/// element of another label, for all labels in one transform: label 0 is
/// the background, its elements at distance 0 (and another label to every
/// other). On the elements of label l it equals, bit for bit,
/// euclideanDistanceTransform of the image "label == l". +infinity where
/// no element has another label. L: an unsigned integer type (a signed
/// label image can be read through the unsigned type of its size).
template <typename L>
void labelDistanceTransform(const ImageView<const L>& labels, const ImageView<double>& distances,
                            const std::vector<double>& sampling = {}, unsigned threads = 1) {
  static_assert(std::is_integral_v<L>, "labels are integers");
  detail::distance::checkResult(labels, distances, "distances");
  const std::vector<double> spacing = detail::distance::checkedSampling(sampling, labels.numDims());
  detail::checkThreads(threads);
  detail::distance::labelTransform(labels.data(), labels.sizes(), spacing, distances.data(),
                                   threads);
}

/// The metrics of bruteForceDistanceTransform.
enum class DistanceMetric { euclidean, taxicab, chessboard };

namespace detail {
namespace distance {

/// The background elements with a foreground element among their 3^n box
/// neighbors (in bounds), in memory order: the candidates of the brute
/// force, as scipy takes them.
template <typename T>
std::vector<std::uint64_t> backgroundBorder(const T* input, const Sizes& sizes) {
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  std::vector<std::uint64_t> border;
  std::vector<std::uint64_t> at(sizes.size(), 0);
  std::vector<std::int64_t> o(sizes.size());
  for (std::uint64_t index = 0; index < count; ++index, advance(at, sizes)) {
    if (input[index] != T(0)) {
      continue;
    }
    // Every offset of the 3^n box: o runs over {-1, 0, 1}^n.
    std::fill(o.begin(), o.end(), -1);
    bool found = false;
    for (bool more = true; more && !found;) {
      bool inside = true;
      std::int64_t neighbor = 0;
      std::int64_t stride = 1;
      for (std::size_t d = 0; d < sizes.size(); ++d) {
        const std::int64_t s = static_cast<std::int64_t>(at[d]) + o[d];
        inside = inside && s >= 0 && s < static_cast<std::int64_t>(sizes[d]);
        neighbor += s * stride;
        stride *= static_cast<std::int64_t>(sizes[d]);
      }
      found = inside && input[neighbor] != T(0);
      more = false;
      for (std::size_t d = 0; d < sizes.size(); ++d) {
        if (++o[d] <= 1) {
          more = true;
          break;
        }
        o[d] = -1;
      }
    }
    if (found) {
      border.push_back(index);
    }
  }
  return border;
}

/// The metric's distance between subscripts a and b, summed over the
/// dimensions from the last to the first (scipy's order).
inline double metricDistance(const std::vector<std::uint64_t>& a, const std::uint64_t* b,
                             DistanceMetric metric, const std::vector<double>& sampling) {
  double total = 0.0;
  for (std::size_t d = a.size(); d-- > 0;) {
    const auto t = static_cast<std::int64_t>(a[d]) - static_cast<std::int64_t>(b[d]);
    if (metric == DistanceMetric::euclidean) {
      const double scaled = static_cast<double>(t) * sampling[d];
      total += scaled * scaled;
    } else if (metric == DistanceMetric::taxicab) {
      total += static_cast<double>(std::llabs(t));
    } else {
      total = std::max(total, static_cast<double>(std::llabs(t)));
    }
  }
  return total;
}

}  // namespace distance
}  // namespace detail

/// scipy's brute-force distance transform (distance_transform_bf): every
/// foreground element's least distance under the metric to a background
/// element next to the foreground (see the file comment), the sampling
/// counting for the Euclidean metric only; background elements 0 and
/// their own feature. O(elements x border elements).
template <typename T>
void bruteForceDistanceTransform(const ImageView<const T>& input, DistanceMetric metric,
                                 const ImageView<double>* distances,
                                 const ImageView<std::int64_t>* features,
                                 const std::vector<double>& sampling = {}, unsigned threads = 1) {
  detail::distance::checkInput<T>();
  if (distances != nullptr) {
    detail::distance::checkResult(input, *distances, "distances");
  }
  if (features != nullptr) {
    detail::distance::checkResult(input, *features, "features");
    if (distances != nullptr && detail::distance::overlap(*distances, *features)) {
      throw std::invalid_argument("features: overlaps the distances");
    }
  }
  const std::vector<double> spacing = detail::distance::checkedSampling(sampling, input.numDims());
  detail::checkThreads(threads);
  const Sizes& sizes = input.sizes();
  const std::vector<std::uint64_t> border = detail::distance::backgroundBorder(input.data(), sizes);
  std::vector<std::uint64_t> borderAt;
  borderAt.reserve(border.size() * sizes.size());
  for (const std::uint64_t index : border) {
    const std::vector<std::uint64_t> at = detail::distance::subscriptsOf(index, sizes);
    borderAt.insert(borderAt.end(), at.begin(), at.end());
  }
  const T* in = input.data();
  detail::runOnSlabs(detail::splitIntoSlabs(sizes, threads), [&](const detail::Slab& slab) {
    std::vector<std::uint64_t> at = detail::distance::subscriptsOf(slab.begin, sizes);
    for (std::uint64_t i = slab.begin; i < slab.end; ++i, detail::distance::advance(at, sizes)) {
      double best = 0.0;
      std::int64_t feature = static_cast<std::int64_t>(i);
      if (in[i] != T(0)) {
        best = std::numeric_limits<double>::infinity();
        feature = -1;
        // Backwards with a strict test: ties go to the last in memory order.
        for (std::size_t b = border.size(); b-- > 0;) {
          const double d = detail::distance::metricDistance(at, borderAt.data() + b * sizes.size(),
                                                            metric, spacing);
          if (d < best) {
            best = d;
            feature = static_cast<std::int64_t>(border[b]);
          }
        }
        if (metric == DistanceMetric::euclidean) {
          best = std::sqrt(best);
        }
      }
      if (distances != nullptr) {
        distances->data()[i] = best;
      }
      if (features != nullptr) {
        features->data()[i] = feature;
      }
    }
  });
}

}  // namespace zorvane
