/*
 * Turns masks into library descriptions, copies what a processor reports into plain vectors, and
 * restates a library description in the model's terms. The first pair of functions feeds the
 * library, the next pair reads a processor back at its current location, and the last lets the
 * model judge "in bounds" for offsets that the library computed, so that both sides can be
 * compared on one image.
 */
#include "fixtures.hpp"

namespace support {

// Nothing here compares the two vectors: the mask must hold as many bytes as the product of size,
// because the constructor is given a bare pointer and the sizes, not the length of the mask.
NeighborhoodDescription fromMask(const std::vector<std::uint8_t>& mask, const U64& size,
                                 CenterType center) {
  // The length of size is the number of dimensions, so a size of {3, 3} makes a two-dimensional
  // description.
  return NeighborhoodDescription(mask.data(), size.size(), size.data(), center);
}

// With an odd size the two middle rules pick the same subscript, (3 - 1) / 2 = 3 / 2 = 1, so
// subscripts 0..2 become offsets -1..1. The center is itself set in the mask, which makes nine
// neighbors, the origin included.
NeighborhoodDescription box3x3() {
  return fromMask(std::vector<std::uint8_t>(9, 1), {3, 3}, CenterMiddleLow);
}

// The result is a copy made by walking the processor's iterators once, so it keeps its values when
// the processor moves on to another location.
U64 listOf(NeighborhoodProcessor& processor) { return U64(processor.begin(), processor.end()); }

// Starts from an empty vector on each call, so no numbers of an earlier location can be left in
// the result. The numbers go with the entries of listOf when both are read at the same location.
U64 numbersOf(NeighborhoodProcessor& processor) {
  U64 numbers;
  processor.getInboundsNeighborIndices(numbers);
  return numbers;
}

// Takes the offsets as the library reports them, after whatever edits it has had, and leaves only
// the padding and the strides to the model. A difference found through this placement therefore
// concerns the bounds or the indices, not the way the offsets were made from a mask.
model::Placement placementOf(const NeighborhoodDescription& description, const U64& imageSize) {
  // The braces fill the fields in the order of their declaration, numDims and then neighbors;
  // reordering the struct would break this line.
  const model::Neighborhood neighborhood{description.getNumDims(),
                                         description.getNeighborhoodSubscriptOffsets()};
  // place pads both sides to a common number of dimensions, so imageSize may be shorter or longer
  // than the description.
  return model::place(neighborhood, imageSize);
}

}  // namespace support
