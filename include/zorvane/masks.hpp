/// \file
/// Common neighborhoods, built as NeighborhoodDescription objects. Neighbors
/// come in the description's order: ascending column-major position in the
/// mask, dimension 0 fastest.
#pragma once

#include <cmath>      // std::floor, std::isfinite
#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint8_t, std::int64_t, std::uint64_t
#include <stdexcept>  // std::invalid_argument
#include <string>     // std::string, std::to_string
#include <vector>     // std::vector

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/image.hpp"

namespace zorvane {

namespace detail {

/// Calls member(offsets) for every element of a mask of the given sizes
/// centred at center (center[d] < sizes[d]), in column-major order, and sets
/// the element's byte to the result.
template <typename IsMember>
std::vector<std::uint8_t> maskBytes(const Sizes& sizes, const std::vector<std::int64_t>& center,
                                    const char* argumentName, IsMember isMember) {
  const std::uint64_t count = checkedElementCount(sizes, argumentName);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  std::vector<std::int64_t> offsets(sizes.size());
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    offsets[d] = -center[d];
  }
  for (std::uint8_t& byte : bytes) {
    byte = isMember(offsets) ? 1 : 0;
    // Odometer step, dimension 0 first.
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      if (++offsets[d] + center[d] < static_cast<std::int64_t>(sizes[d])) {
        break;
      }
      offsets[d] = -center[d];
    }
  }
  return bytes;
}

inline NeighborhoodDescription describe(const std::vector<std::uint8_t>& bytes, const Sizes& sizes,
                                        CenterType center) {
  return NeighborhoodDescription(bytes.data(), sizes.size(), sizes.data(), center);
}

}  // namespace detail

/// The full box of the given sizes; center as the description's constructor
/// places it (CenterMiddleLow: the middle, or the lower of the two middles).
/// A size of 0 gives a description without neighbors. Throws
/// std::invalid_argument("sizes: ...") when the box has more than 2^64 - 1
/// elements.
inline NeighborhoodDescription box(const Sizes& sizes, CenterType center = CenterMiddleLow) {
  const std::uint64_t count = detail::checkedElementCount(sizes, "sizes");
  return detail::describe(std::vector<std::uint8_t>(static_cast<std::size_t>(count), 1), sizes,
                          center);
}

/// The offsets o in {-1, 0, 1}^numDims with |o_0| + ... + |o_(numDims-1)| <=
/// rank, centre included: rank 1 is the face connectivity (4 in 2-D, 6 in 3-D,
/// plus the center), rank >= numDims the full 3^numDims box; rank 0 is the
/// center alone. numDims == 0 gives a description without neighbors. Throws
/// std::invalid_argument("numDims: ...") above 40, where 3^numDims overflows.
inline NeighborhoodDescription connectivity(std::uint64_t numDims, std::uint64_t rank) {
  if (numDims > 40) {
    throw std::invalid_argument("numDims: 3^numDims elements overflow 64 bits above 40");
  }
  const Sizes sizes(static_cast<std::size_t>(numDims), 3);
  const std::vector<std::int64_t> center(sizes.size(), 1);
  const auto bytes =
      detail::maskBytes(sizes, center, "numDims", [rank](const std::vector<std::int64_t>& o) {
        std::uint64_t distance = 0;
        for (const std::int64_t offset : o) {
          distance += offset != 0 ? 1U : 0U;
        }
        return distance <= rank;
      });
  return detail::describe(bytes, sizes, CenterMiddleLow);
}

/// The offsets o with o_0^2 + ... + o_(numDims-1)^2 <= radius^2: a disk in
/// 2-D (radius sqrt(5) gives the 21 elements of the 5 x 5 disk), a sphere in
/// 3-D. Throws std::invalid_argument("radius: ...") when radius is negative,
/// not finite, or so large that the enclosing box overflows 64 bits.
inline NeighborhoodDescription ball(std::uint64_t numDims, double radius) {
  if (!(radius >= 0) || !std::isfinite(radius) || radius >= 2147483648.0) {
    throw std::invalid_argument("radius: must be finite, at least 0 and below 2^31");
  }
  const auto reach = static_cast<std::int64_t>(std::floor(radius));
  const Sizes sizes(static_cast<std::size_t>(numDims), static_cast<std::uint64_t>(2 * reach + 1));
  const std::vector<std::int64_t> center(sizes.size(), reach);
  const double limit = radius * radius;
  const auto bytes =
      detail::maskBytes(sizes, center, "radius", [limit](const std::vector<std::int64_t>& o) {
        double squared = 0;
        for (const std::int64_t offset : o) {
          squared += static_cast<double>(offset) * static_cast<double>(offset);
        }
        return squared <= limit;
      });
  return detail::describe(bytes, sizes, CenterMiddleLow);
}

/// The mask of sizes.size() dimensions whose column-major bytes are given;
/// every nonzero byte is a neighbor. Throws std::invalid_argument, "bytes:
/// ..." when bytes does not hold the product of the sizes, "sizes: ..." when
/// that product overflows 64 bits.
inline NeighborhoodDescription fromBytes(const std::vector<std::uint8_t>& bytes, const Sizes& sizes,
                                         CenterType center = CenterMiddleLow) {
  const std::uint64_t count = detail::checkedElementCount(sizes, "sizes");
  if (bytes.size() != count) {
    throw std::invalid_argument("bytes: holds " + std::to_string(bytes.size()) +
                                " entries, the sizes give " + std::to_string(count));
  }
  return detail::describe(bytes, sizes, center);
}

/// The neighbors of description together with their reflections through the
/// center, each offset once, in the smallest odd-sized box that holds them
/// (the adjacency "y - x or x - y is an offset", symmetric for any mask).
/// Meant for small neighborhoods: the box has prod(2 * max|offset| + 1)
/// elements.
inline NeighborhoodDescription symmetricClosure(const NeighborhoodDescription& description) {
  const auto& neighbors = description.getNeighborhoodSubscriptOffsets();
  const auto numDims = static_cast<std::size_t>(description.getNumDims());
  std::vector<std::int64_t> reach(numDims, 0);
  for (const auto& offsets : neighbors) {
    for (std::size_t d = 0; d < numDims; ++d) {
      const std::int64_t distance = offsets[d] < 0 ? -offsets[d] : offsets[d];
      reach[d] = distance > reach[d] ? distance : reach[d];
    }
  }
  Sizes sizes(numDims);
  for (std::size_t d = 0; d < numDims; ++d) {
    sizes[d] = static_cast<std::uint64_t>(2 * reach[d] + 1);
  }
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(detail::checkedElementCount(sizes, "description")), 0);
  for (const auto& offsets : neighbors) {
    std::uint64_t position = 0;
    std::uint64_t mirrored = 0;
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < numDims; ++d) {
      position += static_cast<std::uint64_t>(reach[d] + offsets[d]) * stride;
      mirrored += static_cast<std::uint64_t>(reach[d] - offsets[d]) * stride;
      stride *= sizes[d];
    }
    bytes[static_cast<std::size_t>(position)] = 1;
    bytes[static_cast<std::size_t>(mirrored)] = 1;
  }
  // Odd sizes: every center type but CenterFirst/CenterLast puts the center
  // at reach[d].
  return detail::describe(bytes, sizes, CenterMiddleLow);
}

}  // namespace zorvane
