// Brute-force forms of the definitions, for the tests of the operations
// layer: every location, every neighbor, a bounds test per dimension. Slow and
// plain on purpose; nothing here shares code with the library.
#pragma once

#include <gtest/gtest.h>

#include <zorvane/NeighborhoodDescription.hpp>
#include <zorvane/borders.hpp>
#include <zorvane/image.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace ops_test {

using zorvane::Sizes;
using Offsets = std::vector<std::vector<std::int64_t>>;

inline std::uint64_t product(const Sizes& sizes) {
  std::uint64_t count = 1;
  for (std::uint64_t size : sizes) count *= size;
  return count;
}

// Linear indices of the in-bounds neighbors of a location, in the order of
// the offsets. Image and neighborhood may differ in dimension count: missing
// sizes are 1, missing offsets 0.
inline std::vector<std::uint64_t> inboundsIndices(const Offsets& offsets, const Sizes& imageSizes,
                                                  std::uint64_t location) {
  std::size_t numDims = std::max<std::size_t>(imageSizes.size(), 1);
  for (const auto& o : offsets) numDims = std::max(numDims, o.size());
  Sizes sizes(numDims, 1);
  std::copy(imageSizes.begin(), imageSizes.end(), sizes.begin());
  std::vector<std::int64_t> subscript(numDims);
  std::uint64_t rest = location;
  for (std::size_t d = 0; d < numDims; ++d) {
    subscript[d] = static_cast<std::int64_t>(rest % sizes[d]);
    rest /= sizes[d];
  }
  std::vector<std::uint64_t> result;
  for (const auto& o : offsets) {
    bool inside = true;
    std::uint64_t index = 0;
    std::uint64_t stride = 1;
    for (std::size_t d = 0; d < numDims; ++d) {
      const std::int64_t s = subscript[d] + (d < o.size() ? o[d] : 0);
      inside = inside && s >= 0 && s < static_cast<std::int64_t>(sizes[d]);
      index += static_cast<std::uint64_t>(s) * stride;
      stride *= sizes[d];
    }
    if (inside) result.push_back(index);
  }
  return result;
}

// inboundsIndices() of every location: the neighbor lists that the shared
// brute forces of tests/support take.
inline std::vector<std::vector<std::uint64_t>> neighborLists(const Offsets& offsets,
                                                             const Sizes& imageSizes) {
  std::vector<std::vector<std::uint64_t>> lists(product(imageSizes));
  for (std::uint64_t x = 0; x < lists.size(); ++x)
    lists[x] = inboundsIndices(offsets, imageSizes, x);
  return lists;
}

inline Offsets offsetsOf(const NeighborhoodDescription& description) {
  return description.getNeighborhoodSubscriptOffsets();
}

inline Offsets reflected(Offsets offsets) {
  for (auto& o : offsets)
    for (auto& value : o) value = -value;
  return offsets;
}

template <typename T>
bool isNaN(T value) {
  if constexpr (std::is_floating_point_v<T>) return std::isnan(value);
  return false;
}

// out[x] = combine over the in-bounds neighbors of in[...] that are not NaN,
// starting from identity; NaN where every in-bounds neighbor is NaN.
template <typename T, typename Combine>
std::vector<T> extremum(const std::vector<T>& in, const Sizes& sizes, const Offsets& offsets,
                        T identity, Combine combine) {
  std::vector<T> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const std::vector<std::uint64_t> neighbors = inboundsIndices(offsets, sizes, x);
    T value = identity;
    bool anyValue = false;
    for (std::uint64_t i : neighbors) {
      if (isNaN(in[i])) continue;
      value = combine(value, in[i]);
      anyValue = true;
    }
    out[x] = anyValue || neighbors.empty() ? value : in[neighbors.front()];
  }
  return out;
}

// Equal element for element, NaN equal to NaN; names the first difference.
template <typename T>
::testing::AssertionResult sameValues(const std::vector<T>& result,
                                      const std::vector<T>& expected) {
  if (result.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes " << result.size() << " and " << expected.size();
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i] == expected[i] || (isNaN(result[i]) && isNaN(expected[i]))) continue;
    return ::testing::AssertionFailure()
           << "at " << i << ": " << +result[i] << ", expected " << +expected[i];
  }
  return ::testing::AssertionSuccess();
}

// Where position p of a line of n elements reads from under a border mode,
// by walking the extension outwards one step at a time (-1: the border
// value, or nothing for ignore). Independent of the library's closed form.
inline std::int64_t extendedSource(std::int64_t p, std::int64_t n, zorvane::BorderMode mode) {
  using zorvane::BorderMode;
  if (p >= 0 && p < n) return p;
  if (mode == BorderMode::ignore || mode == BorderMode::constant) return -1;
  if (mode == BorderMode::nearest) return p < 0 ? 0 : n - 1;
  // Step from the nearest end towards p, keeping the source and its direction.
  std::int64_t source = p < 0 ? 0 : n - 1;
  std::int64_t direction = p < 0 ? 1 : -1;  // of the source as p moves outwards
  if (mode == BorderMode::wrap) {
    source = p < 0 ? n - 1 : 0;
    direction = p < 0 ? -1 : 1;
  }
  const std::int64_t steps = p < 0 ? -p - 1 : p - n;
  if (mode == BorderMode::mirror) {
    if (n == 1) return 0;
    source = p < 0 ? 1 : n - 2;
  }
  for (std::int64_t k = 0; k < steps; ++k) {
    const std::int64_t next = source + direction;
    if (next >= 0 && next < n) {
      source = next;
    } else if (mode == BorderMode::wrap) {
      source = next < 0 ? n - 1 : 0;
    } else if (mode == BorderMode::reflect) {
      direction = -direction;  // the end element repeats
    } else {
      direction = -direction;  // mirror: the end element does not repeat
      source += direction;
    }
  }
  return source;
}

// The linear index each offset reads from a location under a border mode
// (per dimension as extendedSource), or -1 where it reads the border value
// or nothing.
inline std::vector<std::int64_t> extendedIndices(const Offsets& offsets, const Sizes& sizes,
                                                 std::uint64_t location, zorvane::BorderMode mode) {
  std::vector<std::int64_t> subscript(sizes.size());
  std::uint64_t rest = location;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    subscript[d] = static_cast<std::int64_t>(rest % sizes[d]);
    rest /= sizes[d];
  }
  std::vector<std::int64_t> result;
  for (const auto& o : offsets) {
    std::int64_t index = 0;
    std::int64_t stride = 1;
    for (std::size_t d = 0; d < sizes.size() && index >= 0; ++d) {
      const std::int64_t source = extendedSource(subscript[d] + (d < o.size() ? o[d] : 0),
                                                 static_cast<std::int64_t>(sizes[d]), mode);
      index = source < 0 ? -1 : index + source * stride;
      stride *= static_cast<std::int64_t>(sizes[d]);
    }
    result.push_back(index);
  }
  return result;
}

// A random test case: image sizes and a mask that is asymmetric, often
// even-sized, sometimes without its center and sometimes larger than the
// image, never empty.
struct Case {
  Sizes imageSizes;
  Sizes maskSizes;
  std::vector<std::uint8_t> maskBytes;
  CenterType center;

  NeighborhoodDescription description() const {
    return NeighborhoodDescription(maskBytes.data(), maskSizes.size(), maskSizes.data(), center);
  }
  std::string describe() const {
    std::string text = "image";
    for (auto s : imageSizes) text += " " + std::to_string(s);
    text += ", mask";
    for (auto s : maskSizes) text += " " + std::to_string(s);
    text += " [";
    for (auto b : maskBytes) text += b != 0 ? '1' : '0';
    return text + "] center " + std::to_string(static_cast<int>(center));
  }
};

inline Case randomCase(std::mt19937_64& random, std::size_t imageDims, std::size_t maskDims) {
  auto below = [&random](std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
  };
  Case c;
  const std::uint64_t maxSize = imageDims <= 2 ? 13 : (imageDims == 3 ? 7 : 5);
  for (std::size_t d = 0; d < imageDims; ++d) c.imageSizes.push_back(1 + below(maxSize));
  for (std::size_t d = 0; d < maskDims; ++d)
    c.maskSizes.push_back(1 + below(imageDims <= 2 ? 6 : 4));
  c.maskBytes.resize(product(c.maskSizes));
  const int density = 1 + static_cast<int>(below(4));  // 1 in density bytes stays 0
  for (auto& byte : c.maskBytes) byte = below(static_cast<std::uint64_t>(density) + 1) != 0 ? 1 : 0;
  c.maskBytes[below(c.maskBytes.size())] = 1;
  if (below(4) == 0) {
    // Without the center: clear the byte at the center position when possible.
    std::uint64_t position = 0, stride = 1;
    for (auto s : c.maskSizes) {
      position += (s - 1) / 2 * stride;
      stride *= s;
    }
    if (std::count(c.maskBytes.begin(), c.maskBytes.end(), 1) > 1) c.maskBytes[position] = 0;
  }
  c.center = static_cast<CenterType>(below(4));
  return c;
}

// Expects fn() to throw std::invalid_argument whose message starts with
// "<argument>:".
inline void expectInvalidArgument(const std::function<void()>& fn, const std::string& argument) {
  try {
    fn();
    ADD_FAILURE() << "no exception; expected one naming " << argument;
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind(argument + ":", 0), 0U) << e.what();
  }
}

}  // namespace ops_test
