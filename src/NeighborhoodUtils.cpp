/*
 * Converts between linear element indices and per-dimension subscripts, and turns signed neighbor
 * offsets into a single number whose sign tells whether the neighbor comes before or after the
 * center. The ind_to_sub overloads share one division loop, and the sub_to_ind pair reverses it as
 * a sum of products with the same strides. Nothing here allocates the output or checks a range, so
 * callers supply arrays of at least numDims entries.
 */
#include "zorvane/NeighborhoodUtils.hpp"

#include "SubscriptCarry.hpp"

// Signed quantities are converted to unsigned before any arithmetic and back
// only for the result, so every wrap-around is defined behaviour.

namespace NeighborhoodUtils {

namespace {

constexpr std::uint64_t asUnsigned(std::int64_t value) { return static_cast<std::uint64_t>(value); }
constexpr std::int64_t asSigned(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Peels off the highest dimension first, so strides must be nonzero and ascending. With strides
// {1, 4, 12}, index 17 gives 1 remainder 5, then 1 remainder 1, then 1: subscripts {1, 1, 1}. An
// index past the end shows up as a too large last subscript.
template <typename Subscript>
void divideByStrides(std::uint64_t index, std::uint64_t numDims, const std::uint64_t* strides,
                     Subscript* subscripts) {
  std::uint64_t remainder = index;
  // Testing before decrementing lets the unsigned counter reach 0 and stop, and makes zero
  // dimensions a no-op.
  for (std::uint64_t d = numDims; d-- > 0;) {
    subscripts[d] = static_cast<Subscript>(remainder / strides[d]);
    remainder %= strides[d];
  }
}

}  // namespace

void incrementSubscripts(std::uint64_t* subscripts, const std::uint64_t* sizes,
                         std::uint64_t numDims) {
  zorvane_detail::advanceSubscripts(subscripts, sizes, numDims);
}

void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                const std::uint64_t* strides, std::int64_t* subscripts) {
  divideByStrides(index, numDims, strides, subscripts);
}

void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                const std::uint64_t* strides, std::uint64_t* subscripts) {
  divideByStrides(index, numDims, strides, subscripts);
}

void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                std::vector<std::uint64_t> strides, std::int64_t* subscripts) {
  divideByStrides(index, numDims, strides.data(), subscripts);
}

void ind_to_sub(const std::uint64_t& index, const std::uint64_t& numDims,
                std::vector<std::uint64_t> strides, std::uint64_t* subscripts) {
  divideByStrides(index, numDims, strides.data(), subscripts);
}

bool is_leading_neighbor(std::int64_t* offsets, std::uint64_t numDims) {
  return sub_to_relative_ind(offsets, numDims) > 0;
}

// With zero dimensions this returns true.
bool is_neighborhood_center(std::int64_t* offsets, std::uint64_t numDims) {
  for (std::uint64_t d = 0; d < numDims; ++d) {
    if (offsets[d] != 0) {
      return false;
    }
  }
  return true;
}

bool is_trailing_neighbor(std::int64_t* offsets, std::uint64_t numDims) {
  return sub_to_relative_ind(offsets, numDims) < 0;
}

std::uint64_t sub_to_ind(const std::uint64_t* subscripts, const std::uint64_t* strides,
                         const std::uint64_t& numDims) {
  std::uint64_t index = 0;
  for (std::uint64_t d = 0; d < numDims; ++d) {
    index += subscripts[d] * strides[d];
  }
  return index;
}

std::int64_t sub_to_ind_signed(const std::int64_t* subscripts, const std::uint64_t* strides,
                               const std::uint64_t& numDims) {
  std::uint64_t index = 0;
  for (std::uint64_t d = 0; d < numDims; ++d) {
    // A negative subscript works through wrap-around: -1 * 4 becomes 2^64 - 4, and adding 6 yields
    // 2.
    index += asUnsigned(subscripts[d]) * strides[d];
  }
  return asSigned(index);
}

std::int64_t sub_to_relative_ind(const std::int64_t* offsets, const std::uint64_t& numDims) {
  // |offset| is formed by wrapping negation, so |INT64_MIN| stays negative and
  // never becomes the largest magnitude, exactly as a signed comparison says.
  std::int64_t largest = 0;
  for (std::uint64_t d = 0; d < numDims; ++d) {
    const std::int64_t magnitude =
        offsets[d] < 0 ? asSigned(0 - asUnsigned(offsets[d])) : offsets[d];
    if (magnitude > largest) {
      largest = magnitude;
    }
  }
  // In this base the lower dimensions can't outweigh a higher one, so the highest nonzero offset
  // decides the sign unless the sum wraps: {-2, 1} has base 5 and gives -2 + 5 = 3. The base
  // depends on the offsets passed, so results of different calls may coincide: {0, 1} has base 3
  // and also gives 3.
  const std::uint64_t base = 2 * asUnsigned(largest) + 1;
  std::uint64_t weight = 1;
  std::uint64_t sum = 0;
  for (std::uint64_t d = 0; d < numDims; ++d) {
    sum += asUnsigned(offsets[d]) * weight;
    weight *= base;
  }
  return asSigned(sum);
}

// Each weight is the product of the preceding sizes: offsets {-1, 1} in sizes {5, 3} give -1 + 5 =
// 4. The last size is read but doesn't affect the result.
std::int64_t subscriptOffsetsToLinearOffset(std::int64_t* offsets, std::uint64_t* sizes,
                                            std::uint64_t numDims) {
  std::uint64_t weight = 1;
  std::uint64_t sum = 0;
  for (std::uint64_t d = 0; d < numDims; ++d) {
    sum += asUnsigned(offsets[d]) * weight;
    weight *= sizes[d];
  }
  return asSigned(sum);
}

}  // namespace NeighborhoodUtils
