// A brute-force model of neighborhoods and of their in-bounds neighbors: the
// one definition that the tests, the fuzzer and the examples' brute force
// compare the library against.
//
// The model uses none of the library: it builds offsets by walking the mask
// with an odometer, classifies a neighbor by the sign of its highest nonzero
// offset, and decides "in bounds" by plain subscripts, the missing dimensions
// padded with size 1 and offset 0. It keeps every value small, so nothing in
// it wraps.
#pragma once

#include <cstdint>
#include <vector>

namespace model {

using Offsets = std::vector<std::int64_t>;

// The edits a description can undergo, in the library's order of methods.
enum class Edit : std::uint8_t { RemoveLeading, RemoveTrailing, RemoveOrigin, Reflect };

const char* editName(Edit edit);

struct Neighborhood {
  std::uint64_t numDims = 0;
  std::vector<Offsets> neighbors;
};

// Mask subscript of the center in a dimension of size s >= 1: rule 0 the
// middle (low side for even sizes), 1 the middle (high side), 3 the last;
// 2 and every other value the first.
std::int64_t centerSubscript(std::int32_t rule, std::int64_t s);

// The members of a column-major mask as offsets from its center, in mask
// order.
Neighborhood fromMask(const std::vector<std::uint8_t>& mask,
                      const std::vector<std::uint64_t>& maskSize, std::int32_t rule);

// +1 when the neighbor comes after the center in column-major order, -1 when
// before, 0 for the center itself: the sign of the highest nonzero offset.
int order(const Offsets& offsets);

// Numbers of the neighbors after (leading) or before (trailing) the center.
std::vector<std::uint64_t> leading(const Neighborhood& n);
std::vector<std::uint64_t> trailing(const Neighborhood& n);

void apply(Neighborhood& n, Edit edit);

// Largest (sign +1) or smallest (sign -1) offset per dimension; zeros when
// there is no neighbor.
Offsets extent(const Neighborhood& n, int sign);

// The neighborhood placed on an image: both padded to a common number of
// dimensions.
struct Placement {
  std::vector<std::int64_t> size;    // image size per dimension, 1 where missing
  std::vector<std::int64_t> stride;  // column-major strides of that size
  std::vector<Offsets> neighbors;    // offsets per dimension, 0 where missing
  std::uint64_t elements = 1;        // number of image elements
};

Placement place(const Neighborhood& n, const std::vector<std::uint64_t>& imageSize);

// Each neighbor's offset in linear indices.
std::vector<std::int64_t> linearOffsets(const Placement& p);

struct Listing {
  std::vector<std::uint64_t> numbers;  // neighbor numbers, ascending
  std::vector<std::uint64_t> indices;  // their linear indices in the image
};

// The in-bounds neighbors of one location: those whose subscript plus offset
// lies in 0..size-1 in every dimension. Nothing on an empty image.
Listing inBounds(const Placement& p, std::uint64_t location);

}  // namespace model
