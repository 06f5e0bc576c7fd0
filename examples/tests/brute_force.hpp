// The image operations computed the slow, obvious way, straight from the mask
// bytes and without the library: the reference the examples are tested
// against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "image_ops.hpp"

namespace brute {

using Offset = std::vector<std::int64_t>;

// The members of a mask as offsets from its center (s - 1) / 2, in mask order.
inline std::vector<Offset> memberOffsets(const examples::Mask& mask) {
  std::vector<Offset> members;
  for (std::uint64_t index = 0; index < mask.bytes.size(); ++index) {
    if (mask.bytes[index] == 0) continue;
    Offset offset;
    std::uint64_t rest = index;
    for (std::uint64_t extent : mask.size) {
      offset.push_back(static_cast<std::int64_t>(rest % extent) -
                       static_cast<std::int64_t>((extent - 1) / 2));
      rest /= extent;
    }
    members.push_back(offset);
  }
  return members;
}

// The 3^numDims box: full connectivity.
inline examples::Mask boxMask(std::size_t numDims) {
  examples::Mask box{std::vector<std::uint64_t>(numDims, 3), {}};
  box.bytes.assign(examples::elementCount(box.size), 1);
  return box;
}

// The element at index + sign * offset, if it lies inside the image. Missing
// dimensions count as size 1 in the image and as offset 0 in the mask.
inline bool shifted(const std::vector<std::uint64_t>& size, std::uint64_t index,
                    const Offset& offset, std::int64_t sign, std::uint64_t& result) {
  const std::size_t dims = std::max(size.size(), offset.size());
  result = 0;
  std::uint64_t stride = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    const std::int64_t extent = d < size.size() ? static_cast<std::int64_t>(size[d]) : 1;
    const std::int64_t at =
        static_cast<std::int64_t>(index % extent) + sign * (d < offset.size() ? offset[d] : 0);
    index /= extent;
    if (at < 0 || at >= extent) return false;
    result += static_cast<std::uint64_t>(at) * stride;
    stride *= static_cast<std::uint64_t>(extent);
  }
  return true;
}

// pick over in(x + sign * b) for the members b that land inside, from empty.
template <typename Pick>
examples::Image extremum(const examples::Image& image, const examples::Mask& mask,
                         std::int64_t sign, std::uint8_t empty, Pick pick) {
  examples::Image out{image.size, std::vector<std::uint8_t>(image.pixels.size(), empty)};
  for (std::uint64_t x = 0; x < image.pixels.size(); ++x) {
    for (const Offset& b : memberOffsets(mask)) {
      std::uint64_t y = 0;
      if (shifted(image.size, x, b, sign, y)) out.pixels[x] = pick(out.pixels[x], image.pixels[y]);
    }
  }
  return out;
}

// max of in(x - b) over the members b, 0 where none lands inside.
inline examples::Image dilate(const examples::Image& image, const examples::Mask& mask) {
  return extremum(image, mask, -1, 0,
                  [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); });
}

// min of in(x + b) over the members b, 255 where none lands inside.
inline examples::Image erode(const examples::Image& image, const examples::Mask& mask) {
  return extremum(image, mask, 1, 255,
                  [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); });
}

// The elements adjacent to x: at x + b or x - b for a nonzero member b.
inline std::vector<std::uint64_t> adjacent(const std::vector<std::uint64_t>& size,
                                           const examples::Mask& mask, std::uint64_t x) {
  std::vector<std::uint64_t> result;
  for (const Offset& b : memberOffsets(mask)) {
    if (std::all_of(b.begin(), b.end(), [](std::int64_t v) { return v == 0; })) continue;
    for (std::int64_t sign : {1, -1}) {
      std::uint64_t y = 0;
      if (shifted(size, x, b, sign, y)) result.push_back(y);
    }
  }
  return result;
}

// Flood fills from each unlabeled element in linear order, over adjacent
// elements that joins() accepts: labels follow first appearance.
template <typename Member, typename Joins>
std::vector<std::uint32_t> floodLabels(const examples::Image& image, const examples::Mask& mask,
                                       Member member, Joins joins, std::uint32_t& count) {
  std::vector<std::uint32_t> labels(image.pixels.size(), 0);
  count = 0;
  for (std::uint64_t seed = 0; seed < labels.size(); ++seed) {
    if (labels[seed] != 0 || !member(seed)) continue;
    labels[seed] = ++count;
    std::deque<std::uint64_t> pending{seed};
    while (!pending.empty()) {
      const std::uint64_t x = pending.front();
      pending.pop_front();
      for (std::uint64_t y : adjacent(image.size, mask, x)) {
        if (labels[y] == 0 && member(y) && joins(x, y)) {
          labels[y] = count;
          pending.push_back(y);
        }
      }
    }
  }
  return labels;
}

inline examples::Regions components(const examples::Image& image, const examples::Mask& mask,
                                    std::uint8_t threshold) {
  examples::Regions regions;
  regions.labels = floodLabels(
      image, mask, [&](std::uint64_t x) { return image.pixels[x] >= threshold; },
      [](std::uint64_t, std::uint64_t) { return true; }, regions.count);
  return regions;
}

inline examples::Regions regionalMaxima(const examples::Image& image, const examples::Mask& mask) {
  std::uint32_t plateauCount = 0;
  const std::vector<std::uint32_t> plateaus = floodLabels(
      image, mask, [](std::uint64_t) { return true; },
      [&](std::uint64_t x, std::uint64_t y) { return image.pixels[x] == image.pixels[y]; },
      plateauCount);
  std::vector<bool> isMaximum(plateauCount + std::size_t{1}, true);
  for (std::uint64_t x = 0; x < plateaus.size(); ++x) {
    for (std::uint64_t y : adjacent(image.size, mask, x)) {
      if (image.pixels[y] > image.pixels[x]) isMaximum[plateaus[x]] = false;
    }
  }
  std::vector<std::uint32_t> renumbered(isMaximum.size(), 0);
  examples::Regions maxima;
  for (std::size_t plateau = 1; plateau < isMaximum.size(); ++plateau) {
    if (isMaximum[plateau]) renumbered[plateau] = ++maxima.count;
  }
  for (std::uint32_t plateau : plateaus) maxima.labels.push_back(renumbered[plateau]);
  return maxima;
}

}  // namespace brute
