// The image operations computed the slow, obvious way, straight from the mask
// bytes and without the library: the reference the examples are tested
// against. Which neighbors lie inside the image is the brute-force model's
// reading of "in bounds", the same one the library's own tests use.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "example_images.hpp"
#include "model.hpp"

namespace brute {

// The members of a mask as offsets from its center (s - 1) / 2, in mask order.
inline model::Neighborhood members(const examples::Mask& mask) {
  return model::fromMask(mask.bytes, mask.size, CenterMiddleLow);
}

inline model::Neighborhood reflected(model::Neighborhood neighborhood) {
  model::apply(neighborhood, model::Edit::Reflect);
  return neighborhood;
}

// The 3^numDims box: full connectivity.
inline examples::Mask boxMask(std::size_t numDims) {
  examples::Mask box{std::vector<std::uint64_t>(numDims, 3), {}};
  box.bytes.assign(examples::elementCount(box.size), 1);
  return box;
}

// pick over in(x + b) for the offsets b that land inside, from empty.
template <typename Pick>
examples::Image extremum(const examples::Image& image, const model::Neighborhood& offsets,
                         std::uint8_t empty, Pick pick) {
  const model::Placement placement = model::place(offsets, image.size);
  examples::Image out{image.size, std::vector<std::uint8_t>(image.pixels.size(), empty)};
  for (std::uint64_t x = 0; x < image.pixels.size(); ++x) {
    for (std::uint64_t y : model::inBounds(placement, x).indices)
      out.pixels[x] = pick(out.pixels[x], image.pixels[y]);
  }
  return out;
}

// max of in(x - b) over the members b, 0 where none lands inside.
inline examples::Image dilate(const examples::Image& image, const examples::Mask& mask) {
  return extremum(image, reflected(members(mask)), 0,
                  [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); });
}

// min of in(x + b) over the members b, 255 where none lands inside.
inline examples::Image erode(const examples::Image& image, const examples::Mask& mask) {
  return extremum(image, members(mask), 255,
                  [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); });
}

// The elements adjacent to x: at x + b or x - b for a nonzero member b.
class Adjacency {
 public:
  Adjacency(const std::vector<std::uint64_t>& size, const examples::Mask& mask) {
    model::Neighborhood nonzero = members(mask);
    model::apply(nonzero, model::Edit::RemoveOrigin);
    forward = model::place(nonzero, size);
    backward = model::place(reflected(nonzero), size);
  }

  std::vector<std::uint64_t> of(std::uint64_t x) const {
    std::vector<std::uint64_t> result = model::inBounds(forward, x).indices;
    const std::vector<std::uint64_t> back = model::inBounds(backward, x).indices;
    result.insert(result.end(), back.begin(), back.end());
    return result;
  }

 private:
  model::Placement forward;
  model::Placement backward;
};

// Flood fills from each unlabeled element in linear order, over adjacent
// elements that joins() accepts: labels follow first appearance.
template <typename Member, typename Joins>
std::vector<std::uint32_t> floodLabels(const examples::Image& image, const examples::Mask& mask,
                                       Member member, Joins joins, std::uint32_t& count) {
  const Adjacency adjacency(image.size, mask);
  std::vector<std::uint32_t> labels(image.pixels.size(), 0);
  count = 0;
  for (std::uint64_t seed = 0; seed < labels.size(); ++seed) {
    if (labels[seed] != 0 || !member(seed)) continue;
    labels[seed] = ++count;
    std::deque<std::uint64_t> pending{seed};
    while (!pending.empty()) {
      const std::uint64_t x = pending.front();
      pending.pop_front();
      for (std::uint64_t y : adjacency.of(x)) {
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
  const Adjacency adjacency(image.size, mask);
  std::vector<bool> isMaximum(plateauCount + std::size_t{1}, true);
  for (std::uint64_t x = 0; x < plateaus.size(); ++x) {
    for (std::uint64_t y : adjacency.of(x)) {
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
