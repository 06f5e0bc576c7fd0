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
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/detail/filter_runs.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// The 1-D correlation along `dimension` with taps at offsets first, first +
/// 1, ..., one weight each; with normalize, each result is divided by the
/// sum of the weights of its in-bounds taps (0 where none is in bounds).
/// scales holds, per position along the line, the factor its sum is
/// multiplied by (see makeLinePass).
template <typename A>
struct LinePass {
  std::size_t dimension;
  std::int64_t first;
  std::vector<A> weights;
  bool normalize;
  std::vector<A> scales;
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

/// The pass along a dimension of lineLength elements, with its scales: 1
/// without normalisation, else 1 / (sum of the in-bounds weights).
template <typename A>
LinePass<A> makeLinePass(std::size_t dimension, std::int64_t first, std::vector<A> weights,
                         bool normalize, std::uint64_t lineLength) {
  LinePass<A> pass{dimension, first, std::move(weights), normalize,
                   std::vector<A>(static_cast<std::size_t>(lineLength), A(1))};
  if (normalize) {
    for (std::uint64_t s = 0; s < lineLength; ++s) {
      const TapRange taps = tapsInside(first, pass.weights.size(), s, lineLength);
      double weightSum = 0;
      for (std::size_t k = taps.begin; k < taps.end; ++k) {
        weightSum += static_cast<double>(pass.weights[k]);
      }
      pass.scales[static_cast<std::size_t>(s)] = reciprocalOrZero<A>(weightSum);
    }
  }
  return pass;
}

/// Where tap `tap` of position s lies on a line: s + first + tap, for an
/// in-bounds tap.
inline std::uint64_t tapPosition(std::uint64_t s, std::int64_t first, std::size_t tap) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(s) + first +
                                    static_cast<std::int64_t>(tap));
}

/// k * tapStride for every tap k of the pass.
template <typename A>
std::vector<std::ptrdiff_t> tapOffsets(const LinePass<A>& pass, std::ptrdiff_t tapStride) {
  std::vector<std::ptrdiff_t> offsets(pass.weights.size());
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    offsets[k] = static_cast<std::ptrdiff_t>(k) * tapStride;
  }
  return offsets;
}

/// dst[i] = scale * sum over the in-bounds taps k of weights[k] *
/// firstTap[i + (k - inside.begin) * tapStride] for a run of positions that
/// share their in-bounds taps (0 where there is none); offsets from
/// tapOffsets(pass, tapStride).
template <typename A, typename S, typename D>
void sumTapsRun(D* dst, const S* firstTap, std::size_t length, const std::ptrdiff_t* offsets,
                const LinePass<A>& pass, TapRange inside, A scale) {
  if (inside.begin == inside.end) {
    std::fill(dst, dst + length, D{0});
  } else {
    weightedSumsRun(dst, firstTap, length, offsets, pass.weights.data() + inside.begin,
                    inside.end - inside.begin, scale);
  }
}

/// A pass along dimension 0 (src and dst distinct). Rows are independent;
/// the interior of each row is one run, its ends come position by position.
template <typename A, typename S, typename D>
void passAlongRows(const S* src, D* dst, const Sizes& sizes, const LinePass<A>& pass,
                   unsigned threads) {
  const std::uint64_t n = sizes[0];
  const std::vector<A>& scales = pass.scales;
  const std::vector<std::ptrdiff_t> offsets = tapOffsets(pass, 1);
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
    const auto run = [&](std::uint64_t row, std::uint64_t s, std::uint64_t length,
                         TapRange inside) {
      sumTapsRun(dst + row + s, src + row + tapPosition(s, pass.first, inside.begin),
                 static_cast<std::size_t>(length), offsets.data(), pass, inside,
                 scales[static_cast<std::size_t>(s)]);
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
  const std::vector<A>& scales = pass.scales;
  const std::vector<std::ptrdiff_t> offsets = tapOffsets(pass, static_cast<std::ptrdiff_t>(width));
  const std::size_t taps = pass.weights.size();
  runOnSlabs(splitIntoSlabs(Sizes{blocks}, threads), [&](const Slab& slab) {
    std::vector<A> lines(static_cast<std::size_t>(n * width));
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
                   offsets.data(), pass, inside, scales[static_cast<std::size_t>(s)]);
      }
    }
  });
}

/// Applies the passes in order on an image of these sizes: the first reads
/// in, the last writes out, the ones between work in scratch, or in out
/// itself when it has the sums' type. A pass along dimension 0 comes first
/// if at all.
template <typename A, typename T, typename U>
void applyPassSequence(const T* in, U* out, const Sizes& sizes,
                       const std::vector<const LinePass<A>*>& passes, A* scratch,
                       unsigned threads) {
  const auto apply = [&](const auto* src, auto* dst, const LinePass<A>& pass) {
    if (pass.dimension == 0) {
      passAlongRows(src, dst, sizes, pass, threads);
    } else {
      passAcrossRows(src, dst, sizes, pass, threads);
    }
  };
  if (passes.size() == 1) {
    apply(in, out, *passes[0]);
    return;
  }
  A* buffer = nullptr;
  if constexpr (std::is_same_v<U, A>) {
    buffer = out;
  } else {
    buffer = scratch;
  }
  apply(in, buffer, *passes.front());
  for (std::size_t i = 1; i + 1 < passes.size(); ++i) {
    apply(static_cast<const A*>(buffer), buffer, *passes[i]);
  }
  apply(static_cast<const A*>(buffer), out, *passes.back());
}

/// Elements of a group of layers that the passes below the cut dimension
/// take through together while they stay in the cache.
constexpr std::uint64_t kGroupBytes = std::uint64_t{1} << 18;

/// Applies passes along distinct dimensions, in ascending order, each of
/// size above 1. The image is cut into layers along its last dimension of
/// size above 1 (the cut): passes along lower dimensions stay within a
/// layer, so each thread takes its slab of layers through all of them, a
/// few layers at a time while they are in the cache; the pass along the cut
/// follows over the whole image. sizes has at least one entry and elements.
template <typename A, typename T, typename U>
void applyPasses(const T* in, U* out, const Sizes& sizes, const std::vector<LinePass<A>>& passes,
                 unsigned threads) {
  std::size_t cut = 0;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    cut = sizes[d] > 1 ? d : cut;
  }
  std::vector<const LinePass<A>*> within;  // passes along dimensions below the cut
  std::vector<const LinePass<A>*> across;  // the pass along the cut, if any
  for (const LinePass<A>& pass : passes) {
    (pass.dimension < cut ? within : across).push_back(&pass);
  }
  if (within.empty()) {
    applyPassSequence<A>(in, out, sizes, across, nullptr, threads);
    return;
  }
  const Sizes layerSizes(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(cut));
  const std::uint64_t layer = checkedElementCount(layerSizes, "sizes");
  const std::uint64_t groupLayers = std::max<std::uint64_t>(1, kGroupBytes / (layer * sizeof(A)));
  const auto layerPhase = [&](auto* layerOut) {
    using D = std::remove_pointer_t<decltype(layerOut)>;
    runOnSlabs(splitIntoSlabs(sizes, threads), [&](const Slab& slab) {
      std::vector<A> scratch(std::is_same_v<D, A> || within.size() == 1
                                 ? 0
                                 : static_cast<std::size_t>(groupLayers * layer));
      for (std::uint64_t start = slab.begin; start < slab.end; start += groupLayers * layer) {
        Sizes groupSizes = layerSizes;
        groupSizes.push_back(std::min(groupLayers, (slab.end - start) / layer));
        applyPassSequence<A>(in + start, layerOut + start, groupSizes, within, scratch.data(), 1);
      }
    });
  };
  if (across.empty()) {
    layerPhase(out);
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
  layerPhase(buffer);
  applyPassSequence<A>(static_cast<const A*>(buffer), out, sizes, across, nullptr, threads);
}

}  // namespace detail
}  // namespace zorvane
