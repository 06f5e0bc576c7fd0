// The odometer step shared by NeighborhoodUtils::incrementSubscripts and the
// processor's nextLocation(). Inline, so that the step pays no call: a call
// costs a fifth of the whole step on a 3 x 3 box.
#pragma once

#include <cstdint>

namespace zorvane_detail {

// Advances subscripts to the next element, dimension 0 first; the last
// element wraps to all zeros, and a subscript at or beyond its size carries.
inline void advanceSubscripts(std::uint64_t* subscripts, const std::uint64_t* sizes,
                              std::uint64_t numDims) {
  for (std::uint64_t d = 0; d < numDims; ++d) {
    if (++subscripts[d] < sizes[d]) {
      return;
    }
    subscripts[d] = 0;
  }
}

}  // namespace zorvane_detail
