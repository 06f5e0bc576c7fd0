/*
 * Computes neighborhoods and their in-bounds neighbors the slow, direct way, to serve as the
 * reference for the library. A mask becomes a list of offsets in fromMask, apply edits that list,
 * place pads it to the dimensions of an image and works out the strides, and inBounds then tests
 * one location against each offset. The functions share no state beyond the structs passed to
 * them. A neighbor's number is its position in the list, so numbers taken before an edit that
 * removes neighbors no longer fit afterwards, and a placement must be made after the edits it
 * should reflect.
 */
#include "model.hpp"

#include <algorithm>

#include "sizes.hpp"

namespace model {

// The switch has no default, which lets a compiler warn when a new edit is added without a name
// here.
const char* editName(Edit edit) {
  switch (edit) {
    case Edit::RemoveLeading:
      return "removeLeading";
    case Edit::RemoveTrailing:
      return "removeTrailing";
    case Edit::RemoveOrigin:
      return "removeOrigin";
    case Edit::Reflect:
      return "reflect";
  }
  // Reached by a value outside the enumerators, such as one cast from an arbitrary byte; it keeps
  // the function from running off its end.
  return "?";
}

// Integer division separates the two middle rules for even sizes only. For s = 4, rule 0 gives 3 /
// 2 = 1, rule 1 gives 4 / 2 = 2 and rule 3 gives 3; for s = 5, rules 0 and 1 both give 2.
std::int64_t centerSubscript(std::int32_t rule, std::int64_t s) {
  switch (rule) {
    case 0:
      return (s - 1) / 2;
    case 1:
      return s / 2;
    case 3:
      return s - 1;
    // Takes rule 2 together with negative and unknown values, so an out-of-range center has a
    // defined result that the library can be checked against.
    default:
      return 0;
  }
}

// Walks the mask once, holding the subscripts of element k in an odometer instead of dividing k by
// strides. That way the order does not depend on the index arithmetic that inBounds uses. The mask
// must hold at least count bytes, since k indexes it directly.
Neighborhood fromMask(const std::vector<std::uint8_t>& mask,
                      const std::vector<std::uint64_t>& maskSize, std::int32_t rule) {
  Neighborhood result;
  // Stored apart from the neighbors because a mask without nonzero elements leaves an empty list,
  // and extent and place still need the number of dimensions then.
  result.numDims = maskSize.size();
  const std::uint64_t count = support::elementCount(maskSize);
  // Column-major order: an odometer whose first wheel is dimension 0.
  std::vector<std::int64_t> subscript(maskSize.size(), 0);
  // For a 2 x 3 mask the subscripts run (0,0), (1,0), (0,1), (1,1), (0,2), (1,2) as k goes from 0
  // to 5.
  for (std::uint64_t k = 0; k < count; ++k) {
    // Any nonzero byte makes a member, not just 1. Skipped elements take no number: with mask
    // bytes 1, 0, 1 the element at k = 2 becomes neighbor 1.
    if (mask[k] != 0) {
      // Offset is subscript minus center, both signed, so elements before the center come out
      // negative. In a dimension of size 3 with rule 3 the center is 2, and the subscripts 0, 1, 2
      // give -2, -1, 0.
      Offsets offsets(maskSize.size());
      for (std::size_t d = 0; d < maskSize.size(); ++d)
        offsets[d] = subscript[d] - centerSubscript(rule, static_cast<std::int64_t>(maskSize[d]));
      result.neighbors.push_back(offsets);
    }
    // Must run for skipped elements too, hence outside the test of the mask; otherwise the
    // subscripts would fall behind k.
    for (std::size_t d = 0; d < maskSize.size(); ++d) {
      // Stops at the first wheel that does not overflow. A wheel that does is set back to 0 and
      // the loop carries into the next dimension. After the last element all wheels return to 0,
      // which is of no consequence because the outer loop ends.
      if (++subscript[d] < static_cast<std::int64_t>(maskSize[d])) break;
      subscript[d] = 0;
    }
  }
  return result;
}

// Goes from the last dimension down, since a step there outweighs those in the lower dimensions
// within column-major order: (3, -1) yields -1 although its first offset is positive, and (-3, 0)
// yields -1 because the zero is passed over. The condition d-- > 0 tests before it decrements, so
// the unsigned counter ends properly and an empty list of offsets gives 0.
int order(const Offsets& offsets) {
  for (std::size_t d = offsets.size(); d-- > 0;) {
    if (offsets[d] > 0) return 1;
    if (offsets[d] < 0) return -1;
  }
  return 0;
}

namespace {

// Returns positions in n.neighbors, in ascending order, for the neighbors whose order equals
// wanted.
std::vector<std::uint64_t> select(const Neighborhood& n, int wanted) {
  std::vector<std::uint64_t> result;
  for (std::size_t i = 0; i < n.neighbors.size(); ++i)
    if (order(n.neighbors[i]) == wanted) result.push_back(i);
  return result;
}

}  // namespace

// A neighbor at the origin has order 0 and is in neither this list nor the trailing one. For the
// full 3 x 3 box, with neighbors 0 to 8, leading gives 5 to 8, trailing 0 to 3, and 4 is the
// origin.
std::vector<std::uint64_t> leading(const Neighborhood& n) { return select(n, 1); }
std::vector<std::uint64_t> trailing(const Neighborhood& n) { return select(n, -1); }

// Changes the neighborhood in place. Reflecting keeps the list's order and its numbers, while a
// removal closes the gaps, so later neighbors get smaller numbers. Edits do not commute in
// general: removing the leading neighbors and then reflecting leaves the former trailing ones as
// leading, whereas reflecting first leaves the former leading ones as trailing.
void apply(Neighborhood& n, Edit edit) {
  if (edit == Edit::Reflect) {
    for (auto& offsets : n.neighbors)
      for (auto& o : offsets) o = -o;
    // Without this return a reflection would go on to the removal below, where dropped would be 0
    // and the origin would be lost.
    return;
  }
  // The order value to remove: 1 for the neighbors after the center, -1 for those before it, and
  // 0, the origin, for the one edit that remains.
  const int dropped = edit == Edit::RemoveLeading ? 1 : edit == Edit::RemoveTrailing ? -1 : 0;
  // Survivors are gathered in a new list in their old sequence, which keeps the neighbors in mask
  // order. When none has the dropped order, as in a second removal of the same kind, the list ends
  // up unchanged.
  std::vector<Offsets> kept;
  for (const auto& offsets : n.neighbors)
    if (order(offsets) != dropped) kept.push_back(offsets);
  n.neighbors = kept;
}

// Handles each dimension by itself, so the result may combine offsets of different neighbors: for
// (2, 0) and (0, 3) the largest extent is (2, 3), which is no neighbor. A sign of 0 is treated
// like a negative one.
Offsets extent(const Neighborhood& n, int sign) {
  // These zeros remain only where the inner loop does not run, that is, for an empty neighborhood.
  Offsets result(n.numDims, 0);
  for (std::size_t d = 0; d < n.numDims; ++d) {
    for (std::size_t i = 0; i < n.neighbors.size(); ++i) {
      const std::int64_t o = n.neighbors[i][d];
      // The first neighbor replaces the initial 0 whatever its value. Comparing against that 0
      // instead would be wrong for neighborhoods off the center: with offsets -3 and -1 the
      // largest is -1, not 0.
      if (i == 0 || (sign > 0 ? o > result[d] : o < result[d])) result[d] = o;
    }
  }
  return result;
}

// Pads the shorter of the two with trailing dimensions. A neighborhood of three dimensions on a 4
// x 3 image gets size {4, 3, 1}, stride {1, 4, 12} and 12 elements. In the added dimension of size
// 1 the subscript is 0, so a neighbor with a nonzero offset there falls out of bounds, while a
// neighborhood with fewer dimensions than the image stays within the location's own slice.
Placement place(const Neighborhood& n, const std::vector<std::uint64_t>& imageSize) {
  const std::size_t dims = std::max<std::size_t>(n.numDims, imageSize.size());
  Placement p;
  // Size 1 for a missing dimension leaves the number of elements and the later strides unchanged.
  // An imageSize without dimensions thus describes an image of one element.
  p.size.assign(dims, 1);
  for (std::size_t d = 0; d < imageSize.size(); ++d)
    p.size[d] = static_cast<std::int64_t>(imageSize[d]);
  std::int64_t stride = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    // Stored before the multiplication: the stride of a dimension is the product of the sizes
    // below it, not including its own.
    p.stride.push_back(stride);
    stride *= p.size[d];
  }
  // After the loop the running product has taken in each size, so it is the element count. One
  // size of 0 makes it 0, which inBounds checks for.
  p.elements = static_cast<std::uint64_t>(stride);
  for (const auto& offsets : n.neighbors) {
    // Offsets are copied to the front and the zeros stay at the end, because the missing
    // dimensions are the highest ones. Afterwards each neighbor has as many offsets as p.size and
    // p.stride have entries, and the loops below rely on that.
    Offsets padded(dims, 0);
    std::copy(offsets.begin(), offsets.end(), padded.begin());
    p.neighbors.push_back(padded);
  }
  return p;
}

// Gives one entry per neighbor in the same order, in or out of bounds. With strides {1, 4} the
// offset (-1, 1) becomes -1 + 4 = 3. Such a number alone cannot decide bounds: from location 0 it
// leads to index 3, which is inside a 4 x 3 image though the subscript -1 is not. For that reason
// inBounds works with subscripts.
std::vector<std::int64_t> linearOffsets(const Placement& p) {
  std::vector<std::int64_t> result;
  for (const auto& offsets : p.neighbors) {
    std::int64_t sum = 0;
    for (std::size_t d = 0; d < offsets.size(); ++d) sum += offsets[d] * p.stride[d];
    result.push_back(sum);
  }
  return result;
}

// Expects a location below p.elements. It splits the location into subscripts, adds each
// neighbor's offsets and keeps the neighbors that stay inside in every dimension. The two vectors
// of the result are parallel: entry i of indices belongs to entry i of numbers.
Listing inBounds(const Placement& p, std::uint64_t location) {
  Listing listing;
  // Must come before the split into subscripts, where a size of 0 would be a division by zero.
  if (p.elements == 0) return listing;
  std::vector<std::int64_t> subscript(p.size.size());
  std::int64_t rest = static_cast<std::int64_t>(location);
  for (std::size_t d = 0; d < p.size.size(); ++d) {
    // The remainder is the subscript in this dimension and the quotient carries on to the next. On
    // a 4 x 3 image, location 6 gives 6 % 4 = 2 and 6 / 4 = 1, hence the subscripts (2, 1).
    subscript[d] = rest % p.size[d];
    rest /= p.size[d];
  }
  for (std::size_t n = 0; n < p.neighbors.size(); ++n) {
    bool inside = true;
    std::int64_t index = 0;
    // Ends at the first dimension that is out of bounds. The index is then incomplete, and may
    // hold a negative contribution, but the test after the loop discards it.
    for (std::size_t d = 0; d < p.size.size() && inside; ++d) {
      const std::int64_t position = subscript[d] + p.neighbors[n][d];
      inside = position >= 0 && position < p.size[d];
      // Continuing with location 6 on the 4 x 3 image: offset (1, 1) gives positions 3 and 2, so
      // the index is 3 * 1 + 2 * 4 = 11. That equals the location plus the neighbor's linear
      // offset, 6 + 5.
      index += position * p.stride[d];
    }
    if (inside) {
      // n only grows, so the numbers come out ascending. The indices ascend as well only if the
      // order of the neighbors makes them: after a reflection of a neighborhood in mask order they
      // descend.
      listing.numbers.push_back(n);
      listing.indices.push_back(static_cast<std::uint64_t>(index));
    }
  }
  return listing;
}

}  // namespace model
