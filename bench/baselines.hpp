// Dilations written here, without the library's processors, that the walks are
// compared with: the naive walk is the definition (and the reference output),
// the padded walk the practical limit of the workload.
#pragma once

#include <cstdint>
#include <vector>

#include "workloads.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

namespace bench {

// Offsets of the neighbors as plain arrays: subscripts (row-major, dims per
// neighbor) and linear, for one image size.
struct Offsets {
  std::size_t dims = 0;
  std::size_t count = 0;
  std::vector<std::int64_t> subscript;
  std::vector<std::int64_t> linear;
};

Offsets offsetsOf(const NeighborhoodDescription& description, const Sizes& imageSize);

// At every location, every neighbor's subscripts are tested against the
// bounds; out = the largest in-bounds input (0 where none is). 1 to 4
// dimensions.
void walkNaive(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
               std::uint8_t* out);

// The same test of every neighbor, for the border-exact mean: the sum of the
// in-bounds inputs (in double) divided by their count. A reference, not timed.
void exactMean(const Offsets& offsets, const Sizes& imageSize, const float* in, float* out);

// The definitions of labeling and regional maxima, by a flood fill that tests
// every neighbor's subscripts against the bounds; the offsets must be
// symmetric (their own reflection), as a connectivity is. References, not
// timed.
// Labels the components of the nonzero elements 1, 2, ... in the order of
// their first element; 0 elsewhere.
void exactLabels(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
                 std::uint32_t* out);
// 1 on every element of each plateau (connected set of equal elements) that no
// in-bounds neighbor of it exceeds, 0 elsewhere.
void exactRegionalMaxima(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
                         std::uint8_t* out);

// The image inside a zero border as wide as the mask reaches; 0 is the
// identity of max, so the border changes no result.
struct PaddedImage {
  Sizes size;                                 // padded size per dimension
  Sizes lowPad;                               // border below subscript 0
  Sizes stride;                               // padded strides
  std::vector<std::int64_t> neighborOffsets;  // linear offsets in the padded buffer
  Image buffer;
};

PaddedImage paddedLayout(const Sizes& imageSize, const Offsets& offsets);

// Copies the image into the padded buffer, then one addition per neighbor and
// no bounds test at all.
void walkPadded(PaddedImage& padded, const Sizes& imageSize, const std::uint8_t* in,
                std::uint8_t* out);

}  // namespace bench
