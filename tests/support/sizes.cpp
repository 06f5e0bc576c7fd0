/*
 * Takes the product of sizes and shrinks them one decrement at a time, recomputing the product
 * after every step.
 */
#include "sizes.hpp"

#include <algorithm>

namespace support {

std::uint64_t elementCount(const std::vector<std::uint64_t>& sizes) {
  std::uint64_t count = 1;
  for (std::uint64_t size : sizes) count *= size;
  return count;
}

void shrinkLargestUntil(std::vector<std::uint64_t>& sizes, std::uint64_t limit) {
  while (elementCount(sizes) > limit) --*std::max_element(sizes.begin(), sizes.end());
}

}  // namespace support
