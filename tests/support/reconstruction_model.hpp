// Brute-force forms of morphological reconstruction and of the h-extrema
// built on it, for the tests and the fuzz target. Values flow from x - o to
// x: each takes sources[x], the in-bounds x - o of the connectivity's
// nonzero members o. Slow and plain on purpose; standard library only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <type_traits>
#include <vector>

#include "component_model.hpp"

namespace support {

// The definition: from the marker clipped to the mask, the geodesic step
// J(x) = clip(best of J(x) and every J(x - o)) until nothing changes; NaN
// where the marker or the mask is NaN, and NaN takes no part. Best is the
// largest by dilation, the smallest by erosion.
template <typename T>
std::vector<T> reconstructionByDefinition(std::vector<T> marker, const std::vector<T>& mask,
                                          const NeighborLists& sources, bool dilation) {
  const auto better = [dilation](T a, T b) { return dilation ? a > b : a < b; };
  std::vector<T>& j = marker;
  for (std::size_t x = 0; x < j.size(); ++x) {
    if (isNaNValue(mask[x])) j[x] = mask[x];
    if (!isNaNValue(j[x]) && better(j[x], mask[x])) j[x] = mask[x];
  }
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<T> next = j;
    for (std::uint64_t x = 0; x < j.size(); ++x) {
      if (isNaNValue(j[x])) continue;
      T value = j[x];
      for (std::uint64_t y : sources[x]) {
        if (!isNaNValue(j[y]) && better(j[y], value)) value = j[y];
      }
      if (better(value, mask[x])) value = mask[x];
      if (value != j[x]) {
        next[x] = value;
        changed = true;
      }
    }
    j = next;
  }
  return j;
}

// h-maxima (minima: maxima = false) through the reconstruction: the image
// moved by h to its worse side (integers: saturating at the type's end;
// floating types: by h and by scikit-image's allowance 2 * 10^-digits10 of
// |image|, in T), reconstructed under the image, and x marked where
// |image - rec| >= h (in double); nothing is marked where the image is
// NaN, and nowhere when h exceeds the range of the non-NaN values. h is
// positive and, for integers, fits T.
template <typename T>
std::vector<std::uint8_t> hExtremaByShift(const std::vector<T>& image, double h,
                                          const NeighborLists& sources, bool maxima) {
  using Limits = std::numeric_limits<T>;
  std::vector<std::uint8_t> marks(image.size(), 0);
  double lowest = INFINITY, highest = -INFINITY;
  for (const T v : image) {
    if (isNaNValue(v)) continue;
    lowest = std::min(lowest, static_cast<double>(v));
    highest = std::max(highest, static_cast<double>(v));
  }
  // The range in T for floating types, as the operation computes it.
  double range = highest - lowest;
  if constexpr (std::is_floating_point_v<T>) {
    range = static_cast<double>(static_cast<T>(static_cast<T>(highest) - static_cast<T>(lowest)));
  }
  if (!(highest >= lowest) || h > range) return marks;
  std::vector<T> shifted(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) {
    const T v = image[i];
    if constexpr (std::is_floating_point_v<T>) {
      const T allowance = static_cast<T>(T(2) * static_cast<T>(std::pow(10.0, -Limits::digits10)));
      const T slack = static_cast<T>(allowance * std::fabs(v));
      const T step = static_cast<T>(h);
      shifted[i] = maxima ? static_cast<T>(static_cast<T>(v - step) - slack)
                          : static_cast<T>(static_cast<T>(v + step) + slack);
    } else {
      const double moved = maxima ? static_cast<double>(v) - h : static_cast<double>(v) + h;
      shifted[i] = moved < static_cast<double>(Limits::lowest()) ? Limits::lowest()
                   : moved > static_cast<double>(Limits::max())  ? Limits::max()
                                                                 : static_cast<T>(moved);
    }
  }
  const std::vector<T> rec = reconstructionByDefinition(shifted, image, sources, maxima);
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (isNaNValue(image[i])) continue;
    const double residue = static_cast<double>(image[i]) - static_cast<double>(rec[i]);
    marks[i] = std::fabs(residue) >= h;
  }
  return marks;
}

// h-maxima through paths, for integers: x is marked when x - h does not
// saturate and no element higher than x reaches x through elements above
// image[x] - h (walking back along sources).
template <typename T>
std::vector<std::uint8_t> hMaximaByPaths(const std::vector<T>& image, double h,
                                         const NeighborLists& sources) {
  static_assert(std::is_integral_v<T>, "paths compare integers exactly in double");
  std::vector<std::uint8_t> marks(image.size(), 0);
  if (image.empty()) return marks;
  T lowest = std::numeric_limits<T>::max(), highest = std::numeric_limits<T>::lowest();
  for (T v : image) lowest = std::min(lowest, v), highest = std::max(highest, v);
  if (h > static_cast<double>(highest) - static_cast<double>(lowest)) return marks;
  for (std::uint64_t x = 0; x < image.size(); ++x) {
    const double level = static_cast<double>(image[x]) - h;
    if (level < static_cast<double>(std::numeric_limits<T>::lowest())) continue;
    std::vector<bool> seen(image.size(), false);
    std::deque<std::uint64_t> pending{x};
    seen[x] = true;
    bool beaten = false;
    while (!pending.empty() && !beaten) {
      const std::uint64_t y = pending.front();
      pending.pop_front();
      beaten = image[y] > image[x];
      for (std::uint64_t z : sources[y]) {
        if (!seen[z] && static_cast<double>(image[z]) > level) {
          seen[z] = true;
          pending.push_back(z);
        }
      }
    }
    marks[x] = beaten ? 0 : 1;
  }
  return marks;
}

}  // namespace support
