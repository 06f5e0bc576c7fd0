// Element counts of image and mask sizes, and the one rule that keeps a
// generated size small enough to walk.
#pragma once

#include <cstdint>
#include <vector>

namespace support {

// The product of the sizes: 1 for no dimension, 0 when any size is 0.
std::uint64_t elementCount(const std::vector<std::uint64_t>& sizes);

// Decrements the largest size (the first of equals) until the element count
// is at most limit. The number of dimensions stays, and for a limit of 1 or
// more so does every size of 0 or 1: small sizes stay as common as drawn.
void shrinkLargestUntil(std::vector<std::uint64_t>& sizes, std::uint64_t limit);

}  // namespace support
