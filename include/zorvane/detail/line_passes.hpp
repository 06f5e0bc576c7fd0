/// \file
/// Separable filters as a sequence of 1-D passes, one per dimension. The
/// in-bounds part of a box-shaped support is a box at every location, so a
/// product kernel w(o) = w_0(o_0) * w_1(o_1) * ... restricted to it is still
/// a product: the weighted sum and the sum of the in-bounds weights factor
/// into per-dimension sums, and the border-exact weighted mean is the
/// sequence of border-exact 1-D weighted means along each dimension.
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

/// The element of the first in-bounds tap of position s, on a line whose
/// positions lie `step` elements apart from lineStart; lineStart itself when
/// no tap is in bounds, so that no address outside the line is ever formed.
template <typename S>
const S* firstTapOf(const S* lineStart, std::uint64_t s, std::int64_t first, TapRange inside,
                    std::uint64_t step) {
  if (inside.begin == inside.end) {
    return lineStart;
  }
  return lineStart + tapPosition(s, first, inside.begin) * step;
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

/// Locations [from, to) of a pass along dimension 0 over rows of n
/// elements (src and dst distinct): the interior of each row is one run, its
/// ends come position by position. offsets: tapOffsets(pass, 1).
template <typename A, typename S, typename D>
void alongRows(const S* src, D* dst, std::uint64_t n, const LinePass<A>& pass,
               const std::ptrdiff_t* offsets, std::uint64_t from, std::uint64_t to) {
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
  const auto run = [&](std::uint64_t row, std::uint64_t s, std::uint64_t length, TapRange inside) {
    sumTapsRun(dst + row + s, firstTapOf(src + row, s, pass.first, inside, 1),
               static_cast<std::size_t>(length), offsets, pass, inside,
               pass.scales[static_cast<std::size_t>(s)]);
  };
  for (std::uint64_t row = from - from % n; row < to; row += n) {
    const std::uint64_t rowFrom = std::max(from, row) - row;
    const std::uint64_t rowTo = std::min(to, row + n) - row;
    const std::uint64_t runFrom = std::min(std::max(rowFrom, innerBegin), rowTo);
    const std::uint64_t runTo = std::max(std::min(rowTo, innerEnd), runFrom);
    for (std::uint64_t s = rowFrom; s < runFrom; ++s) {
      run(row, s, 1, tapsInside(pass.first, taps, s, n));
    }
    if (runFrom < runTo) {
      run(row, runFrom, runTo - runFrom, TapRange{0, taps});
    }
    for (std::uint64_t s = runTo; s < rowTo; ++s) {
      run(row, s, 1, tapsInside(pass.first, taps, s, n));
    }
  }
}

/// Columns of a block in a pass across rows: the block's lines, copied out,
/// take about 128 KiB.
inline std::uint64_t blockWidth(std::uint64_t rowLength, std::uint64_t lineLength,
                                std::size_t elementSize) {
  const std::uint64_t fit = (std::uint64_t{1} << 17) / (lineLength * elementSize) / 16 * 16;
  return std::min(rowLength, std::max<std::uint64_t>(fit, 16));
}

/// A pass along dimension d >= 1 of an image of these sizes; src and dst
/// may be the same buffer. The image is cut into blocks of up to width
/// columns times the whole extent along d; each block's lines are copied to
/// lines first (n * width elements), so the pass can overwrite them, and
/// every output row of the block is then summed from the copies. offsets:
/// tapOffsets(pass, width).
template <typename A, typename S, typename D>
void acrossRows(const S* src, D* dst, const Sizes& sizes, const LinePass<A>& pass,
                const std::ptrdiff_t* offsets, std::uint64_t width, A* lines) {
  const std::size_t d = pass.dimension;
  const std::uint64_t rowLength = sizes[0];
  const std::uint64_t n = sizes[d];
  std::uint64_t stride = 1;  // between consecutive positions along d
  for (std::size_t e = 0; e < d; ++e) {
    stride *= sizes[e];
  }
  const std::uint64_t between = stride / rowLength;  // rows of dimensions 1 .. d - 1
  const std::uint64_t columnBlocks = (rowLength + width - 1) / width;
  const std::uint64_t blocks = checkedElementCount(sizes, "sizes") / (rowLength * n) * columnBlocks;
  const std::size_t taps = pass.weights.size();
  for (std::uint64_t block = 0; block < blocks; ++block) {
    const std::uint64_t column = block % columnBlocks * width;
    const std::uint64_t line = block / columnBlocks;
    const std::uint64_t base = line / between * (stride * n) + line % between * rowLength + column;
    const auto columns = static_cast<std::size_t>(std::min(width, rowLength - column));
    for (std::uint64_t s = 0; s < n; ++s) {
      convertRun(lines + s * width, src + base + s * stride, columns);
    }
    for (std::uint64_t s = 0; s < n; ++s) {
      const TapRange inside = tapsInside(pass.first, taps, s, n);
      sumTapsRun(dst + base + s * stride, firstTapOf<A>(lines, s, pass.first, inside, width),
                 columns, offsets, pass, inside, pass.scales[static_cast<std::size_t>(s)]);
    }
  }
}

/// The passes along the dimensions below the cut, applied to one layer of
/// the image (the elements with one subscript along the cut) by one thread,
/// with the memory they need: tap offsets and block widths per pass, the
/// copied lines, and an intermediate layer of sums for outputs of another
/// type.
template <typename A>
class LayerPasses {
 public:
  LayerPasses(const Sizes& layerSizes, const std::vector<const LinePass<A>*>& passes,
              bool needsScratch)
      : sizes_(layerSizes), passes_(passes), widths_(passes.size(), 1) {
    std::size_t linesSize = 0;
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const std::size_t d = passes_[i]->dimension;
      if (d > 0) {
        widths_[i] = blockWidth(sizes_[0], sizes_[d], sizeof(A));
        linesSize = std::max(linesSize, static_cast<std::size_t>(widths_[i] * sizes_[d]));
      }
      offsets_.push_back(tapOffsets(*passes_[i], static_cast<std::ptrdiff_t>(widths_[i])));
    }
    lines_.resize(linesSize);
    if (needsScratch && passes_.size() > 1) {
      scratch_.resize(static_cast<std::size_t>(checkedElementCount(sizes_, "sizes")));
    }
  }

  /// out = the passes applied in order to in (one layer each, distinct).
  template <typename T, typename U>
  void apply(const T* in, U* out) {
    if (passes_.size() == 1) {
      applyOne(0, in, out);
      return;
    }
    A* buffer = nullptr;
    if constexpr (std::is_same_v<U, A>) {
      buffer = out;
    } else {
      buffer = scratch_.data();
    }
    applyOne(0, in, buffer);
    for (std::size_t i = 1; i + 1 < passes_.size(); ++i) {
      applyOne(i, static_cast<const A*>(buffer), buffer);
    }
    applyOne(passes_.size() - 1, static_cast<const A*>(buffer), out);
  }

 private:
  template <typename S, typename D>
  void applyOne(std::size_t i, const S* src, D* dst) {
    const LinePass<A>& pass = *passes_[i];
    if (pass.dimension == 0) {
      alongRows(src, dst, sizes_[0], pass, offsets_[i].data(), 0,
                checkedElementCount(sizes_, "sizes"));
    } else {
      acrossRows(src, dst, sizes_, pass, offsets_[i].data(), widths_[i], lines_.data());
    }
  }

  Sizes sizes_;
  std::vector<const LinePass<A>*> passes_;
  std::vector<std::uint64_t> widths_;
  std::vector<std::vector<std::ptrdiff_t>> offsets_;
  std::vector<A> lines_;
  std::vector<A> scratch_;
};

/// Output layers [begin, end) of the pass along the cut (layers of
/// layerSize elements, n of them), each summed from the layers its taps
/// reach; layerAt(q) gives layer q, ready for the sums, as a pointer whose
/// layers need not be equally spaced. offsets has room for one entry per
/// tap.
template <typename A, typename U, typename LayerAt>
void acrossLayers(U* out, std::uint64_t layerSize, std::uint64_t n, const LinePass<A>& pass,
                  std::ptrdiff_t* offsets, std::uint64_t begin, std::uint64_t end,
                  LayerAt&& layerAt) {
  const std::size_t taps = pass.weights.size();
  for (std::uint64_t z = begin; z < end; ++z) {
    const TapRange inside = tapsInside(pass.first, taps, z, n);
    U* outLayer = out + z * layerSize;
    const auto length = static_cast<std::size_t>(layerSize);
    if (inside.begin == inside.end) {
      std::fill(outLayer, outLayer + length, U{0});
      continue;
    }
    const auto* first = layerAt(tapPosition(z, pass.first, inside.begin));
    for (std::size_t k = inside.begin; k < inside.end; ++k) {
      offsets[k - inside.begin] = layerAt(tapPosition(z, pass.first, k)) - first;
    }
    weightedSumsRun(outLayer, first, length, offsets, pass.weights.data() + inside.begin,
                    inside.end - inside.begin, pass.scales[static_cast<std::size_t>(z)]);
  }
}

/// Applies passes along distinct dimensions, in ascending order, each of
/// size above 1 or dimension 0, on an image of these sizes (at least one
/// entry, some elements).
/// The image is cut into layers along its last dimension of size above 1,
/// the cut, and each thread takes a slab of consecutive layers. Passes
/// along lower dimensions stay within a layer; the pass along the cut sums
/// whole layers. So each thread streams through its slab once: it filters
/// the input layers its output layers reach into a ring of as many layers
/// as the pass along the cut has taps (those next to the slab are filtered
/// by both neighboring threads, alike), and sums each output layer from the
/// ring while it is in the cache. Memory: that ring per thread, and for
/// outputs that are not of the sums' type one intermediate layer per
/// thread, all allocated before any layer is written.
template <typename A, typename T, typename U>
void applyPasses(const T* in, U* out, const Sizes& sizes, const std::vector<LinePass<A>>& passes,
                 unsigned threads) {
  std::size_t cut = 0;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    cut = sizes[d] > 1 ? d : cut;
  }
  const auto slabs = splitIntoSlabs(sizes, threads);
  if (cut == 0) {
    // A single row (or less): the one pass along it, split into pieces.
    const std::vector<std::ptrdiff_t> offsets = tapOffsets(passes[0], 1);
    runOnSlabs(slabs, [&](const Slab& slab) {
      alongRows(in, out, sizes[0], passes[0], offsets.data(), slab.begin, slab.end);
    });
    return;
  }
  std::vector<const LinePass<A>*> within;  // passes along dimensions below the cut
  const LinePass<A>* across = nullptr;     // the pass along the cut, if any
  for (const LinePass<A>& pass : passes) {
    if (pass.dimension < cut) {
      within.push_back(&pass);
    } else {
      across = &pass;
    }
  }
  const Sizes layerSizes(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(cut));
  const std::uint64_t layerSize = checkedElementCount(layerSizes, "sizes");
  const std::uint64_t n = sizes[cut];
  // A window of taps reaches at most this many distinct layers: the ring's
  // size, when there are passes both within the layers and across them.
  const std::uint64_t slots =
      across == nullptr || within.empty() ? 0 : std::min<std::uint64_t>(across->weights.size(), n);
  struct Scratch {
    LayerPasses<A> layerPasses;
    std::vector<A> ring;
    std::vector<std::ptrdiff_t> acrossOffsets;
  };
  const auto makeScratch = [&] {
    // Without a pass across, the layers go straight to the output, through
    // an intermediate layer when it is not of the sums' type.
    const bool intermediate = across == nullptr && !std::is_same_v<U, A>;
    return Scratch{LayerPasses<A>(layerSizes, within, intermediate),
                   std::vector<A>(static_cast<std::size_t>(slots * layerSize)),
                   std::vector<std::ptrdiff_t>(across == nullptr ? 0 : across->weights.size())};
  };
  runOnSlabsWithScratch(slabs, makeScratch, [&](const Slab& slab, Scratch& scratch) {
    const std::uint64_t begin = slab.begin / layerSize;
    const std::uint64_t end = slab.end / layerSize;
    if (across == nullptr) {
      for (std::uint64_t z = begin; z < end; ++z) {
        scratch.layerPasses.apply(in + z * layerSize, out + z * layerSize);
      }
    } else if (within.empty()) {
      acrossLayers(out, layerSize, n, *across, scratch.acrossOffsets.data(), begin, end,
                   [&](std::uint64_t q) { return in + q * layerSize; });
    } else {
      // Layers are asked for window by window, each from its lowest
      // in-bounds layer up, the windows sliding up by one: a layer beyond
      // the highest asked for so far is new, and the one it replaces in the
      // ring is below every window to come.
      std::uint64_t filtered = 0;  // layers below are in the ring or no longer needed
      acrossLayers(out, layerSize, n, *across, scratch.acrossOffsets.data(), begin, end,
                   [&](std::uint64_t q) {
                     A* slot = scratch.ring.data() + q % slots * layerSize;
                     if (q >= filtered) {
                       scratch.layerPasses.apply(in + q * layerSize, slot);
                       filtered = q + 1;
                     }
                     return static_cast<const A*>(slot);
                   });
    }
  });
}

}  // namespace detail
}  // namespace zorvane
