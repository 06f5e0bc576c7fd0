/*
 * Computes dilation, mean, labeling and regional maxima straight from a neighbor table, as
 * reference results and timing baselines. offsetsOf flattens a description into subscript and
 * linear offsets tied to one image size, so the other functions must be given that same size.
 * Dimension 0 varies fastest; the full scans keep a subscript odometer in step with the linear
 * location, while the flood-based functions visit elements out of order and rebuild subscripts by
 * division. The padded walk needs a layout from paddedLayout first and overwrites its buffer on
 * each call.
 */
#include "baselines.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

Offsets offsetsOf(const NeighborhoodDescription& description, const Sizes& imageSize) {
  Offsets offsets;
  offsets.dims = imageSize.size();
  offsets.count = description.getNumNeighbors();
  for (const std::vector<std::int64_t>& neighbor : description.getNeighborhoodSubscriptOffsets()) {
    // For a 10 x 8 image, neighbor (-1, 1) becomes -1 * 1 + 1 * 10 = 9. The value holds for this
    // image size only, whereas the subscripts suit any size.
    std::int64_t linear = 0;
    std::int64_t stride = 1;
    for (std::size_t d = 0; d < offsets.dims; ++d) {
      offsets.subscript.push_back(neighbor[d]);
      linear += neighbor[d] * stride;
      stride *= static_cast<std::int64_t>(imageSize[d]);
    }
    offsets.linear.push_back(linear);
  }
  return offsets;
}

namespace {

// Dims is a compile-time constant, so the subscripts live in fixed arrays and the inner loops have
// a known length. It must equal the dimension count the table was built with, because rows are
// found at n * Dims.
template <std::size_t Dims>
void naiveWalk(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
               std::uint8_t* out) {
  std::int64_t size[Dims];
  std::int64_t subscripts[Dims] = {};
  std::uint64_t elements = 1;
  for (std::size_t d = 0; d < Dims; ++d) {
    size[d] = static_cast<std::int64_t>(imageSize[d]);
    elements *= imageSize[d];
  }
  const std::int64_t* table = offsets.subscript.data();
  const std::int64_t* linear = offsets.linear.data();
  const std::size_t count = offsets.count;
  for (std::uint64_t location = 0; location < elements; ++location) {
    std::uint8_t largest = 0;
    for (std::size_t n = 0; n < count; ++n) {
      bool inside = true;
      for (std::size_t d = 0; d < Dims; ++d) {
        // The linear index alone can't show a border crossing: 10 wide, element (0, 1) is location
        // 10, and offset (-1, 0) gives 9, a valid index but the far end of the previous column.
        const std::int64_t s = subscripts[d] + table[n * Dims + d];
        inside = inside && s >= 0 && s < size[d];
      }
      if (inside) {
        // A negative offset wraps when cast to unsigned, and the addition wraps back: 12 plus the
        // cast of -1 is 11. The bounds test has already ensured that the sum is a real element.
        largest = std::max(largest, in[location + static_cast<std::uint64_t>(linear[n])]);
      }
    }
    out[location] = largest;
    // Odometer step: dimension 0 advances, and a carry moves on only when a dimension is full.
    // With 10 columns wide, (9, 0) becomes (0, 1), matching location 9 to 10.
    for (std::size_t d = 0; d < Dims; ++d) {
      if (++subscripts[d] < size[d]) {
        break;
      }
      subscripts[d] = 0;
    }
  }
}

}  // namespace

// Turns the runtime dimension count into the template argument; a count outside 1 to 4 ends the
// process instead of leaving out unwritten.
void walkNaive(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
               std::uint8_t* out) {
  switch (imageSize.size()) {
    case 1:
      return naiveWalk<1>(offsets, imageSize, in, out);
    case 2:
      return naiveWalk<2>(offsets, imageSize, in, out);
    case 3:
      return naiveWalk<3>(offsets, imageSize, in, out);
    case 4:
      return naiveWalk<4>(offsets, imageSize, in, out);
    default:
      std::fprintf(stderr, "no naive walk for %zu dimensions\n", imageSize.size());
      std::abort();
  }
}

void exactMean(const Offsets& offsets, const Sizes& imageSize, const float* in, float* out) {
  const std::size_t dims = imageSize.size();
  const std::uint64_t elements = product(imageSize);
  std::vector<std::int64_t> subscripts(dims, 0);
  for (std::uint64_t location = 0; location < elements; ++location) {
    double sum = 0;
    std::uint64_t inBounds = 0;
    for (std::size_t n = 0; n < offsets.count; ++n) {
      bool inside = true;
      for (std::size_t d = 0; d < dims; ++d) {
        const std::int64_t s = subscripts[d] + offsets.subscript[n * dims + d];
        inside = inside && s >= 0 && s < static_cast<std::int64_t>(imageSize[d]);
      }
      if (inside) {
        sum += in[location + static_cast<std::uint64_t>(offsets.linear[n])];
        ++inBounds;
      }
    }
    // The divisor shrinks at the border: a 3 x 3 box at a 2-D corner averages 4 values, not 9.
    // With no neighbor in bounds this is 0.0 / 0.0, which is NaN in IEEE arithmetic.
    out[location] = static_cast<float>(sum / static_cast<double>(inBounds));
    for (std::size_t d = 0; d < dims; ++d) {
      if (++subscripts[d] < static_cast<std::int64_t>(imageSize[d])) {
        break;
      }
      subscripts[d] = 0;
    }
  }
}

namespace {

// Calls visit(neighbor) for every in-bounds neighbor of location but itself
// (images of up to 8 dimensions).
template <typename Visit>
void forEachNeighbor(const Offsets& offsets, const Sizes& imageSize, std::uint64_t location,
                     Visit visit) {
  const std::size_t dims = imageSize.size();
  std::int64_t subscripts[8];
  // Peels off one subscript per dimension, fastest first: location 25 in a 10 x 8 image gives 25 %
  // 10 = 5, then 2, so (5, 2).
  std::uint64_t rest = location;
  for (std::size_t d = 0; d < dims; ++d) {
    subscripts[d] = static_cast<std::int64_t>(rest % imageSize[d]);
    rest /= imageSize[d];
  }
  for (std::size_t n = 0; n < offsets.count; ++n) {
    // A zero linear offset stands for the element itself. Another offset can also sum to zero,
    // such as (-3, 1) in an image 3 wide, but it always fails the bounds test, so no real neighbor
    // is lost.
    bool inside = offsets.linear[n] != 0;
    for (std::size_t d = 0; d < dims; ++d) {
      const std::int64_t s = subscripts[d] + offsets.subscript[n * dims + d];
      inside = inside && s >= 0 && s < static_cast<std::int64_t>(imageSize[d]);
    }
    if (inside) {
      visit(location + static_cast<std::uint64_t>(offsets.linear[n]));
    }
  }
}

// Floods from start through the neighbors that joins(neighbor) accepts, each
// taken once (taken marks them); returns the elements reached, start first.
template <typename Joins>
std::vector<std::uint64_t> flood(const Offsets& offsets, const Sizes& imageSize,
                                 std::uint64_t start, std::vector<bool>& taken, Joins joins) {
  // Serves as both work queue and result. It grows during the loop, so it is walked by index:
  // push_back may reallocate and would invalidate iterators.
  std::vector<std::uint64_t> reached{start};
  taken[start] = true;
  for (std::size_t next = 0; next < reached.size(); ++next) {
    forEachNeighbor(offsets, imageSize, reached[next], [&](std::uint64_t neighbor) {
      if (!taken[neighbor] && joins(neighbor)) {
        // Marked when queued, not when processed; otherwise an element next to two queued ones
        // would be added twice.
        taken[neighbor] = true;
        reached.push_back(neighbor);
      }
    });
  }
  return reached;
}

}  // namespace

void exactLabels(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
                 std::uint32_t* out) {
  const std::uint64_t elements = product(imageSize);
  std::vector<bool> taken(elements, false);
  std::uint32_t label = 0;
  std::fill(out, out + elements, 0u);
  // Scanning upward means each flood starts at its component's lowest location, which is what
  // fixes the label order. taken is shared by all floods, so later members of a component are
  // skipped.
  for (std::uint64_t start = 0; start < elements; ++start) {
    if (in[start] == 0 || taken[start]) {
      continue;
    }
    ++label;
    for (std::uint64_t member : flood(offsets, imageSize, start, taken,
                                      [&](std::uint64_t neighbor) { return in[neighbor] != 0; })) {
      out[member] = label;
    }
  }
}

void exactRegionalMaxima(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
                         std::uint8_t* out) {
  const std::uint64_t elements = product(imageSize);
  std::vector<bool> taken(elements, false);
  for (std::uint64_t start = 0; start < elements; ++start) {
    if (taken[start]) {
      continue;
    }
    const std::uint8_t value = in[start];
    const std::vector<std::uint64_t> plateau =
        flood(offsets, imageSize, start, taken,
              [&](std::uint64_t neighbor) { return in[neighbor] == value; });
    bool exceeded = false;
    for (std::uint64_t member : plateau) {
      forEachNeighbor(offsets, imageSize, member,
                      [&](std::uint64_t neighbor) { exceeded = exceeded || in[neighbor] > value; });
    }
    for (std::uint64_t member : plateau) {
      out[member] = exceeded ? 0 : 1;
    }
  }
}

// Sizes the border per side from the furthest offset in each direction. For a 10 x 8 image and a 3
// x 3 box, the padded size is 12 x 10 with strides 1 and 12.
PaddedImage paddedLayout(const Sizes& imageSize, const Offsets& offsets) {
  PaddedImage padded;
  const std::size_t dims = offsets.dims;
  Sizes highPad(dims, 0);
  padded.lowPad.assign(dims, 0);
  for (std::size_t n = 0; n < offsets.count; ++n) {
    for (std::size_t d = 0; d < dims; ++d) {
      const std::int64_t o = offsets.subscript[n * dims + d];
      if (o < 0) {
        padded.lowPad[d] = std::max(padded.lowPad[d], static_cast<std::uint64_t>(-o));
      } else {
        highPad[d] = std::max(highPad[d], static_cast<std::uint64_t>(o));
      }
    }
  }
  std::uint64_t stride = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    padded.size.push_back(imageSize[d] + padded.lowPad[d] + highPad[d]);
    padded.stride.push_back(stride);
    stride *= padded.size.back();
  }
  // Linear offsets are recomputed because the strides changed: in that 12-wide buffer, (-1, 1) is
  // 11 instead of 9.
  for (std::size_t n = 0; n < offsets.count; ++n) {
    std::int64_t linear = 0;
    for (std::size_t d = 0; d < dims; ++d) {
      linear += offsets.subscript[n * dims + d] * static_cast<std::int64_t>(padded.stride[d]);
    }
    padded.neighborOffsets.push_back(linear);
  }
  // After the loop above, stride is the product of all padded sizes, hence the element count.
  padded.buffer.assign(stride, 0);
  return padded;
}

// padded must come from paddedLayout for this same imageSize, and imageSize[0] must be nonzero
// since it is a divisor here.
void walkPadded(PaddedImage& padded, const Sizes& imageSize, const std::uint8_t* in,
                std::uint8_t* out) {
  const std::size_t dims = imageSize.size();
  const std::uint64_t column = imageSize[0];
  const std::uint64_t columns = product(imageSize) / column;
  std::uint8_t* buffer = padded.buffer.data();
  std::memset(buffer, 0, padded.buffer.size());

  // Padded index of the first element of each column, by an odometer over
  // the outer subscripts.
  Sizes outer(dims, 0);
  auto columnStart = [&]() {
    // Skips the low border in every dimension: with 10 x 8 padded to 12 x 10, column 2 starts at 1
    // + (2 + 1) * 12 = 37.
    std::uint64_t start = padded.lowPad[0];
    for (std::size_t d = 1; d < dims; ++d) {
      start += (outer[d] + padded.lowPad[d]) * padded.stride[d];
    }
    return start;
  };
  // Starts at dimension 1, since a whole run along dimension 0 is handled at once.
  auto nextColumn = [&]() {
    for (std::size_t d = 1; d < dims; ++d) {
      if (++outer[d] < imageSize[d]) {
        return;
      }
      outer[d] = 0;
    }
  };

  for (std::uint64_t c = 0; c < columns; ++c) {
    std::memcpy(buffer + columnStart(), in + c * column, column);
    nextColumn();
  }
  std::fill(outer.begin(), outer.end(), 0);

  const std::int64_t* neighborOffsets = padded.neighborOffsets.data();
  const std::size_t count = padded.neighborOffsets.size();
  std::uint8_t* target = out;
  for (std::uint64_t c = 0; c < columns; ++c) {
    // Recomputed per column, because consecutive image columns are separated by border elements.
    // Within a column, each offset stays inside the buffer, as the border reaches as far as the
    // furthest neighbor.
    const std::uint8_t* center = buffer + columnStart();
    for (std::uint64_t s = 0; s < column; ++s, ++center) {
      std::uint8_t largest = 0;
      for (std::size_t n = 0; n < count; ++n) {
        largest = std::max(largest, center[neighborOffsets[n]]);
      }
      *target++ = largest;
    }
    nextColumn();
  }
}

}  // namespace bench
