/// \file
/// Separable filters as a sequence of 1-D passes, one per dimension. A
/// product kernel w(o) = w_0(o_0) * w_1(o_1) * ... restricted to the
/// in-bounds offsets is a product too, at every location: the in-bounds
/// offsets of a box-shaped support form a box. So are the sum and the sum of
/// weights, and the border-exact weighted mean is the sequence of border-
/// exact 1-D weighted means along each dimension.
#pragma once

#include <algorithm>    // std::min, std::max
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <type_traits>  // std::is_same_v
#include <vector>       // std::vector

#include "zorvane/detail/filter_runs.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// The 1-D correlation along `dimension` with taps at offsets first, first +
/// 1, ..., one weight each; with normalize, each result is divided by the
/// sum of the weights of its in-bounds taps (0 where none is in bounds).
template <typename A>
struct LinePass {
  std::size_t dimension;
  std::int64_t first;
  std::vector<A> weights;
  bool normalize;
};

/// The taps [begin, end) of a pass that are in bounds at position s of a
/// line of n elements: tap k lies at s + first + k.
struct TapRange {
  std::size_t begin;
  std::size_t end;
};

inline TapRange tapsInside(std::int64_t first, std::size_t taps, std::uint64_t s, std::uint64_t n) {
  const auto count = static_cast<std::int64_t>(taps);
  const std::int64_t lowest = -static_cast<std::int64_t>(s) - first;
  const std::int64_t beyond = static_cast<std::int64_t>(n - s) - first;
  const std::int64_t begin = std::min(std::max<std::int64_t>(lowest, 0), count);
  const std::int64_t end = std::min(std::max(beyond, begin), count);
  return TapRange{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

/// Per position of a line of n elements, the factor its sum is multiplied
/// by: 1 without normalisation, else 1 / (sum of the in-bounds weights).
template <typename A>
std::vector<A> lineScales(const LinePass<A>& pass, std::uint64_t n) {
  std::vector<A> scales(static_cast<std::size_t>(n), A(1));
  if (pass.normalize) {
    for (std::uint64_t s = 0; s < n; ++s) {
      const TapRange taps = tapsInside(pass.first, pass.weights.size(), s, n);
      double weightSum = 0;
      for (std::size_t k = taps.begin; k < taps.end; ++k) {
        weightSum += static_cast<double>(pass.weights[k]);
      }
      scales[static_cast<std::size_t>(s)] = reciprocalOrZero<A>(weightSum);
    }
  }
  return scales;
}

/// Sums are formed in blocks of this many elements, which stay in the
/// first-level cache while every tap adds to them.
constexpr std::size_t kSumBlock = 1024;

/// Where tap `tap` of position s lies on a line: s + first + tap, for an
/// in-bounds tap.
inline std::uint64_t tapPosition(std::uint64_t s, std::int64_t first, std::size_t tap) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(s) + first +
                                    static_cast<std::int64_t>(tap));
}

/// dst[i] = scale * sum_k weights[k] * firstTap[i + k * tapStride] over
/// k < count, for the length positions of a run that share their in-bounds
/// taps: the first tap's weighted run, then the others added offset by
/// offset, in blocks that stay in the cache. 0 for no tap.
template <typename A, typename S, typename D>
void sumTapsRun(D* dst, const S* firstTap, std::size_t length, std::ptrdiff_t tapStride,
                const A* weights, std::size_t count, A scale, A* sums) {
  for (std::size_t done = 0; done < length; done += kSumBlock) {
    const std::size_t n = std::min(kSumBlock, length - done);
    const S* at = firstTap + done;
    if (count == 0) {
      for (std::size_t i = 0; i < n; ++i) {
        sums[i] = A(0);
      }
    } else {
      multiplyRun(sums, at, n, weights[0]);
    }
    for (std::size_t k = 1; k < count; ++k) {
      addMultipleRun(sums, at + static_cast<std::ptrdiff_t>(k) * tapStride, n, weights[k]);
    }
    storeRun(dst + done, sums, n, scale);
  }
}

/// A pass along dimension 0 (src and dst distinct). Rows are independent;
/// the interior of each row goes offset by offset, its ends position by
/// position with the same operations in the same order.
template <typename A, typename S, typename D>
void passAlongRows(const S* src, D* dst, const Sizes& sizes, const LinePass<A>& pass,
                   unsigned threads) {
  const std::uint64_t n = sizes[0];
  const std::vector<A> scales = lineScales(pass, n);
  const std::size_t taps = pass.weights.size();
  // Positions whose taps are all in bounds: [innerBegin, innerEnd).
  const std::int64_t below = -pass.first;
  const std::int64_t above = pass.first + static_cast<std::int64_t>(taps) - 1;
  const std::uint64_t innerBegin =
      std::min<std::uint64_t>(n, below > 0 ? static_cast<std::uint64_t>(below) : 0);
  const std::uint64_t innerEnd =
      above <= 0
          ? n
          : (n > static_cast<std::uint64_t>(above) ? n - static_cast<std::uint64_t>(above) : 0);
  runOnSlabs(splitIntoSlabs(sizes, threads), [&](const Slab& slab) {
    std::vector<A> sums(kSumBlock);
    const auto run = [&](std::uint64_t row, std::uint64_t s, std::uint64_t length,
                         TapRange inside) {
      sumTapsRun(dst + row + s, src + row + tapPosition(s, pass.first, inside.begin),
                 static_cast<std::size_t>(length), 1, pass.weights.data() + inside.begin,
                 inside.end - inside.begin, scales[static_cast<std::size_t>(s)], sums.data());
    };
    for (std::uint64_t row = slab.begin - slab.begin % n; row < slab.end; row += n) {
      const std::uint64_t from = std::max(slab.begin, row) - row;
      const std::uint64_t to = std::min(slab.end, row + n) - row;
      const std::uint64_t runFrom = std::min(std::max(from, innerBegin), to);
      const std::uint64_t runTo = std::max(std::min(to, innerEnd), runFrom);
      for (std::uint64_t s = from; s < runFrom; ++s) {
        run(row, s, 1, tapsInside(pass.first, taps, s, n));
      }
      if (runFrom < runTo) {
        run(row, runFrom, runTo - runFrom, TapRange{0, taps});
      }
      for (std::uint64_t s = runTo; s < to; ++s) {
        run(row, s, 1, tapsInside(pass.first, taps, s, n));
      }
    }
  });
}

/// Columns of a block in a pass across rows: the block's lines, copied out,
/// take about 128 KiB.
inline std::uint64_t blockWidth(std::uint64_t rowLength, std::uint64_t lineLength,
                                std::size_t elementSize) {
  const std::uint64_t fit = (std::uint64_t{1} << 17) / (lineLength * elementSize) / 16 * 16;
  return std::min(rowLength, std::max<std::uint64_t>(fit, 16));
}

/// A pass along dimension d >= 1; src and dst may be the same buffer. The
/// image is cut into blocks of up to blockWidth() columns times the whole
/// extent along d; each block's lines are copied out first, so the pass can
/// overwrite them, and every output row of the block is then summed offset
/// by offset from the copies.
template <typename A, typename S, typename D>
void passAcrossRows(const S* src, D* dst, const Sizes& sizes, const LinePass<A>& pass,
                    unsigned threads) {
  const std::size_t d = pass.dimension;
  const std::uint64_t rowLength = sizes[0];
  const std::uint64_t n = sizes[d];
  std::uint64_t stride = 1;  // between consecutive positions along d
  for (std::size_t e = 0; e < d; ++e) {
    stride *= sizes[e];
  }
  const std::uint64_t between = stride / rowLength;  // rows of dimensions 1 .. d - 1
  const std::uint64_t width = blockWidth(rowLength, n, sizeof(A));
  const std::uint64_t columnBlocks = (rowLength + width - 1) / width;
  const std::uint64_t blocks = checkedElementCount(sizes, "sizes") / (rowLength * n) * columnBlocks;
  const std::vector<A> scales = lineScales(pass, n);
  const std::size_t taps = pass.weights.size();
  runOnSlabs(splitIntoSlabs(Sizes{blocks}, threads), [&](const Slab& slab) {
    std::vector<A> lines(static_cast<std::size_t>(n * width));
    std::vector<A> sums(kSumBlock);
    for (std::uint64_t block = slab.begin; block < slab.end; ++block) {
      const std::uint64_t column = block % columnBlocks * width;
      const std::uint64_t line = block / columnBlocks;
      const std::uint64_t base =
          line / between * (stride * n) + line % between * rowLength + column;
      const auto columns = static_cast<std::size_t>(std::min(width, rowLength - column));
      for (std::uint64_t s = 0; s < n; ++s) {
        convertRun(lines.data() + s * width, src + base + s * stride, columns);
      }
      for (std::uint64_t s = 0; s < n; ++s) {
        const TapRange inside = tapsInside(pass.first, taps, s, n);
        sumTapsRun(dst + base + s * stride,
                   lines.data() + tapPosition(s, pass.first, inside.begin) * width, columns,
                   static_cast<std::ptrdiff_t>(width), pass.weights.data() + inside.begin,
                   inside.end - inside.begin, scales[static_cast<std::size_t>(s)], sums.data());
      }
    }
  });
}

/// Applies the passes in order: the first reads the input, the last writes
/// the output, the ones between work in a buffer of sums (the output itself
/// when it has the sums' type). A pass along dimension 0 comes first if at
/// all. sizes has at least one entry and elements.
template <typename A, typename T, typename U>
void applyPasses(const T* in, U* out, const Sizes& sizes, const std::vector<LinePass<A>>& passes,
                 unsigned threads) {
  const auto apply = [&](const auto* src, auto* dst, const LinePass<A>& pass) {
    if (pass.dimension == 0) {
      passAlongRows(src, dst, sizes, pass, threads);
    } else {
      passAcrossRows(src, dst, sizes, pass, threads);
    }
  };
  if (passes.size() == 1) {
    apply(in, out, passes[0]);
    return;
  }
  std::vector<A> storage;
  A* buffer = nullptr;
  if constexpr (std::is_same_v<U, A>) {
    buffer = out;
  } else {
    storage.resize(static_cast<std::size_t>(checkedElementCount(sizes, "sizes")));
    buffer = storage.data();
  }
  apply(in, buffer, passes.front());
  for (std::size_t i = 1; i + 1 < passes.size(); ++i) {
    apply(static_cast<const A*>(buffer), buffer, passes[i]);
  }
  apply(static_cast<const A*>(buffer), out, passes.back());
}

}  // namespace detail
}  // namespace zorvane
