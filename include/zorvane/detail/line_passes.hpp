/// \file
/// Separable filters as a sequence of 1-D passes, one per dimension. The
/// in-bounds part of a box-shaped support is a box at every location, so a
/// product kernel w(o) = w_0(o_0) * w_1(o_1) * ... restricted to it is still
/// a product: the weighted sum and the sum of the in-bounds weights factor
/// into per-dimension sums, and the border-exact weighted mean is the
/// sequence of border-exact 1-D weighted means along each dimension.
///
/// A pass with a border mode other than ignore reads, at the positions of a
/// line where some tap lies outside, the element its mode maps the tap to
/// (or adds weight * value for BorderMode::constant), applied to the
/// previous pass's result as scipy.ndimage's 1-D filters do; the positions
/// whose taps are all inside stay on the same loops as without a mode.
/// Every full window (all taps in the line, or read as the mode gives them)
/// is summed by lineSumsRun, in scipy's order of operations.
#pragma once

#include <algorithm>    // std::min, std::max, std::fill
#include <cstddef>      // std::size_t, std::ptrdiff_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_same_v
#include <utility>      // std::move
#include <vector>       // std::vector

#include "zorvane/borders.hpp"
#include "zorvane/detail/filter_runs.hpp"
#include "zorvane/detail/memory.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// The 1-D correlation along `dimension` with taps at offsets first, first +
/// 1, ..., one weight each. With BorderMode::ignore only the in-bounds taps
/// take part, and normalize divides each result by the sum of their weights
/// (0 where none is in bounds); with another mode every tap takes part
/// (reading where the mode maps it, or `value` for constant), and normalize
/// divides by the sum of all weights. scales holds, per position along the
/// line, the factor its sum is multiplied by (see makeLinePass). With a mode
/// other than ignore, the positions below headEnd and from tailBegin on
/// have taps outside the line: tap k of such a position s reads element
/// headSources[s + k], or tailSources[s - tailBegin + k], -1 for the value.
template <typename A>
struct LinePass {
  std::size_t dimension = 0;
  std::int64_t first = 0;
  std::vector<A> weights;
  bool normalize = false;
  std::vector<A> scales;
  BorderMode mode = BorderMode::ignore;
  A value = A(0);
  std::uint64_t headEnd = 0;
  std::uint64_t tailBegin = 0;
  std::vector<std::int64_t> headSources;
  std::vector<std::int64_t> tailSources;
  /// The same as offsets along a line of adjacent elements (0 where the
  /// source is -1) and flags of the taps that read the value.
  std::vector<std::ptrdiff_t> headOffsets;
  std::vector<std::ptrdiff_t> tailOffsets;
  std::vector<unsigned char> headFromValue;
  std::vector<unsigned char> tailFromValue;
  int mirroring = 0;  ///< of the weights, see mirroringOf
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

/// The sources along a line of n elements of the extended positions from,
/// from + 1, ... (count of them) under mode: -1 where it reads the value.
inline std::vector<std::int64_t> extendedSources(std::int64_t from, std::uint64_t count,
                                                 std::uint64_t n, BorderMode mode) {
  std::vector<std::int64_t> sources(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    sources[static_cast<std::size_t>(i)] =
        sourceAlongLine(from + static_cast<std::int64_t>(i), n, mode);
  }
  return sources;
}

/// Sets the border positions of a pass with a mode other than ignore, and
/// the sources of their taps.
template <typename A>
void placeBorderTaps(LinePass<A>& pass, std::uint64_t n) {
  const auto taps = static_cast<std::int64_t>(pass.weights.size());
  const auto size = static_cast<std::int64_t>(n);
  // Positions with every tap inside: -first <= s <= n - first - taps.
  const std::int64_t innerBegin = std::min(std::max<std::int64_t>(-pass.first, 0), size);
  const std::int64_t innerEnd = std::min(std::max(size - pass.first - taps + 1, innerBegin), size);
  pass.headEnd = static_cast<std::uint64_t>(innerBegin);
  pass.tailBegin = static_cast<std::uint64_t>(innerEnd);
  const auto tapsPlus = static_cast<std::uint64_t>(taps - 1);
  if (pass.headEnd > 0) {
    pass.headSources = extendedSources(pass.first, pass.headEnd + tapsPlus, n, pass.mode);
  }
  if (pass.tailBegin < n) {
    pass.tailSources =
        extendedSources(innerEnd + pass.first, n - pass.tailBegin + tapsPlus, n, pass.mode);
  }
  const auto asOffsets = [](const std::vector<std::int64_t>& sources,
                            std::vector<std::ptrdiff_t>& offsets,
                            std::vector<unsigned char>& fromValue) {
    for (const std::int64_t source : sources) {
      offsets.push_back(source < 0 ? 0 : static_cast<std::ptrdiff_t>(source));
      fromValue.push_back(source < 0 ? 1 : 0);
    }
  };
  asOffsets(pass.headSources, pass.headOffsets, pass.headFromValue);
  asOffsets(pass.tailSources, pass.tailOffsets, pass.tailFromValue);
}

/// The pass along a dimension of lineLength elements under a border, with
/// its scales: 1 without normalisation, else 1 / (the sum of the in-bounds
/// weights for ignore, of all weights for the other modes).
template <typename A>
LinePass<A> makeLinePass(std::size_t dimension, std::int64_t first, std::vector<A> weights,
                         bool normalize, std::uint64_t lineLength, const Border& border = {}) {
  LinePass<A> pass;
  pass.dimension = dimension;
  pass.first = first;
  pass.weights = std::move(weights);
  pass.normalize = normalize;
  pass.scales.assign(static_cast<std::size_t>(lineLength), A(1));
  pass.mode = border.mode;
  pass.value = static_cast<A>(border.value);
  pass.mirroring = mirroringOf(pass.weights.data(), pass.weights.size());
  if (pass.mode != BorderMode::ignore) {
    placeBorderTaps(pass, lineLength);
  }
  if (!normalize) {
    return pass;
  }
  double allWeights = 0;
  for (const A weight : pass.weights) {
    allWeights += static_cast<double>(weight);
  }
  for (std::uint64_t s = 0; s < lineLength; ++s) {
    double weightSum = allWeights;
    if (pass.mode == BorderMode::ignore) {
      const TapRange taps = tapsInside(first, pass.weights.size(), s, lineLength);
      weightSum = 0;
      for (std::size_t k = taps.begin; k < taps.end; ++k) {
        weightSum += static_cast<double>(pass.weights[k]);
      }
    }
    pass.scales[static_cast<std::size_t>(s)] = reciprocalOrZero<A>(weightSum);
  }
  return pass;
}

/// True when position s of a pass with a mode other than ignore has taps
/// outside the line.
template <typename A>
bool atBorder(const LinePass<A>& pass, std::uint64_t s) {
  return s < pass.headEnd || s >= pass.tailBegin;
}

/// Where tap k of border position s of a pass with a mode reads: an element
/// of the line, or -1 for the value.
template <typename A>
std::int64_t borderTapSource(const LinePass<A>& pass, std::uint64_t s, std::size_t k) {
  if (s < pass.headEnd) {
    return pass.headSources[static_cast<std::size_t>(s) + k];
  }
  return pass.tailSources[static_cast<std::size_t>(s - pass.tailBegin) + k];
}

/// Room for the taps of one border position: where each reads (an offset
/// from the line's start) or whether it reads the value.
struct TapScratch {
  explicit TapScratch(std::size_t taps) : offsets(taps), fromValue(taps) {}
  std::vector<std::ptrdiff_t> offsets;
  std::vector<unsigned char> fromValue;
};

/// The taps of border position s into scratch: tap k reads the element
/// source * step from the line's start, or the value where its source is
/// -1.
template <typename A>
void gatherBorderTaps(const LinePass<A>& pass, std::uint64_t s, std::ptrdiff_t step,
                      TapScratch& scratch) {
  for (std::size_t k = 0; k < pass.weights.size(); ++k) {
    const std::int64_t source = borderTapSource(pass, s, k);
    scratch.fromValue[k] = source < 0 ? 1 : 0;
    scratch.offsets[k] = source < 0 ? 0 : static_cast<std::ptrdiff_t>(source) * step;
  }
}

/// dst[0 .. length) of a border position whose tap k reads base[i +
/// offsets[k]] or, under BorderMode::constant where fromValue[k] is set,
/// the value. (Under the other modes every tap reads an element.)
template <Rounding R, typename A, typename S, typename D>
void borderSumsRun(D* dst, const S* base, std::size_t length, const LinePass<A>& pass,
                   const std::ptrdiff_t* offsets, const unsigned char* fromValue, A scale) {
  if (pass.mode == BorderMode::constant) {
    lineSumsRun<R>(dst, base, length, offsets, fromValue, pass.value, pass.weights.data(),
                   pass.weights.size(), pass.mirroring, scale);
  } else {
    lineSumsRun<R>(dst, base, length, offsets, pass.weights.data(), pass.weights.size(),
                   pass.mirroring, scale);
  }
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
template <Rounding R, typename A, typename S, typename D>
void sumTapsRun(D* dst, const S* firstTap, std::size_t length, const std::ptrdiff_t* offsets,
                const LinePass<A>& pass, TapRange inside, A scale) {
  if (inside.begin == inside.end) {
    std::fill(dst, dst + length, D{0});
  } else if (inside.begin == 0 && inside.end == pass.weights.size()) {
    lineSumsRun<R>(dst, firstTap, length, offsets, pass.weights.data(), inside.end, pass.mirroring,
                   scale);
  } else {
    weightedSumsRun<R>(dst, firstTap, length, offsets, pass.weights.data() + inside.begin,
                       inside.end - inside.begin, scale);
  }
}

/// The positions [innerBegin, innerEnd) of a line of n whose taps are all in
/// bounds (empty when there is none).
template <typename A>
TapRange innerPositions(const LinePass<A>& pass, std::uint64_t n) {
  if (pass.mode != BorderMode::ignore) {
    return TapRange{static_cast<std::size_t>(pass.headEnd),
                    static_cast<std::size_t>(pass.tailBegin)};
  }
  const std::size_t taps = pass.weights.size();
  const std::int64_t below = -pass.first;
  const std::int64_t above = pass.first + static_cast<std::int64_t>(taps) - 1;
  const std::uint64_t innerBegin =
      std::min<std::uint64_t>(n, below > 0 ? static_cast<std::uint64_t>(below) : 0);
  const std::uint64_t innerEnd =
      above <= 0
          ? n
          : (n > static_cast<std::uint64_t>(above) ? n - static_cast<std::uint64_t>(above) : 0);
  return TapRange{static_cast<std::size_t>(innerBegin),
                  static_cast<std::size_t>(std::max(innerEnd, innerBegin))};
}

/// Locations [from, to) of a pass along dimension 0 over rows of n
/// elements (src and dst distinct): the interior of each row is one run, its
/// ends come position by position (under a mode, each tap reading where the
/// mode maps it). offsets: tapOffsets(pass, 1).
template <Rounding R, typename A, typename S, typename D>
void alongRows(const S* src, D* dst, std::uint64_t n, const LinePass<A>& pass,
               const std::ptrdiff_t* offsets, std::uint64_t from, std::uint64_t to) {
  const std::size_t taps = pass.weights.size();
  const TapRange inner = innerPositions(pass, n);
  const auto atPosition = [&](std::uint64_t row, std::uint64_t s) {
    if (pass.mode != BorderMode::ignore) {
      const auto at = static_cast<std::size_t>(s < pass.headEnd ? s : s - pass.tailBegin);
      const bool head = s < pass.headEnd;
      borderSumsRun<R>(dst + row + s, src + row, 1, pass,
                       (head ? pass.headOffsets : pass.tailOffsets).data() + at,
                       (head ? pass.headFromValue : pass.tailFromValue).data() + at,
                       pass.scales[static_cast<std::size_t>(s)]);
      return;
    }
    const TapRange inside = tapsInside(pass.first, taps, s, n);
    sumTapsRun<R>(dst + row + s, firstTapOf(src + row, s, pass.first, inside, 1), 1, offsets, pass,
                  inside, pass.scales[static_cast<std::size_t>(s)]);
  };
  for (std::uint64_t row = from - from % n; row < to; row += n) {
    const std::uint64_t rowFrom = std::max(from, row) - row;
    const std::uint64_t rowTo = std::min(to, row + n) - row;
    const std::uint64_t runFrom =
        std::min<std::uint64_t>(std::max<std::uint64_t>(rowFrom, inner.begin), rowTo);
    const std::uint64_t runTo =
        std::max<std::uint64_t>(std::min<std::uint64_t>(rowTo, inner.end), runFrom);
    for (std::uint64_t s = rowFrom; s < runFrom; ++s) {
      atPosition(row, s);
    }
    if (runFrom < runTo) {
      sumTapsRun<R>(dst + row + runFrom,
                    firstTapOf(src + row, runFrom, pass.first, TapRange{0, taps}, 1),
                    static_cast<std::size_t>(runTo - runFrom), offsets, pass, TapRange{0, taps},
                    pass.scales[static_cast<std::size_t>(runFrom)]);
    }
    for (std::uint64_t s = runTo; s < rowTo; ++s) {
      atPosition(row, s);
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
/// tapOffsets(pass, width); taps: room for the border positions' taps.
template <Rounding R, typename A, typename S, typename D>
void acrossRows(const S* src, D* dst, const Sizes& sizes, const LinePass<A>& pass,
                const std::ptrdiff_t* offsets, std::uint64_t width, A* lines, TapScratch& taps) {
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
  const std::size_t count = pass.weights.size();
  const bool extended = pass.mode != BorderMode::ignore;
  for (std::uint64_t block = 0; block < blocks; ++block) {
    const std::uint64_t column = block % columnBlocks * width;
    const std::uint64_t line = block / columnBlocks;
    const std::uint64_t base = line / between * (stride * n) + line % between * rowLength + column;
    const auto columns = static_cast<std::size_t>(std::min(width, rowLength - column));
    for (std::uint64_t s = 0; s < n; ++s) {
      convertRun(lines + s * width, src + base + s * stride, columns);
    }
    for (std::uint64_t s = 0; s < n; ++s) {
      D* const row = dst + base + s * stride;
      const A scale = pass.scales[static_cast<std::size_t>(s)];
      if (extended && atBorder(pass, s)) {
        gatherBorderTaps(pass, s, static_cast<std::ptrdiff_t>(width), taps);
        borderSumsRun<R>(row, static_cast<const A*>(lines), columns, pass, taps.offsets.data(),
                         taps.fromValue.data(), scale);
        continue;
      }
      const TapRange inside = extended ? TapRange{0, count} : tapsInside(pass.first, count, s, n);
      sumTapsRun<R>(row, firstTapOf<A>(lines, s, pass.first, inside, width), columns, offsets, pass,
                    inside, scale);
    }
  }
}

/// The passes along the dimensions below the cut, applied to one layer of
/// the image (the elements with one subscript along the cut) by one thread,
/// with the memory they need: tap offsets and block widths per pass, the
/// copied lines, room for the taps of border positions, and an intermediate
/// layer of sums for outputs of another type.
template <typename A>
class LayerPasses {
 public:
  LayerPasses(const Sizes& layerSizes, const std::vector<const LinePass<A>*>& passes,
              bool needsScratch)
      : sizes_(layerSizes), passes_(passes), widths_(passes.size(), 1), taps_(0) {
    std::size_t linesSize = 0;
    std::size_t mostTaps = 0;
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const std::size_t d = passes_[i]->dimension;
      if (d > 0) {
        widths_[i] = blockWidth(sizes_[0], sizes_[d], sizeof(A));
        linesSize = std::max(linesSize, static_cast<std::size_t>(widths_[i] * sizes_[d]));
      } else if (i > 0) {
        linesSize = std::max(linesSize, static_cast<std::size_t>(sizes_[0]));
      }
      offsets_.push_back(tapOffsets(*passes_[i], static_cast<std::ptrdiff_t>(widths_[i])));
      mostTaps = std::max(mostTaps, passes_[i]->weights.size());
    }
    lines_ = UnsetBuffer<A>(linesSize);
    taps_ = TapScratch(mostTaps);
    if (needsScratch && passes_.size() > 1) {
      scratch_ = UnsetBuffer<A>(static_cast<std::size_t>(checkedElementCount(sizes_, "sizes")));
    }
  }

  bool empty() const { return passes_.empty(); }

  /// out = the passes applied in order to in (one layer each, distinct);
  /// with roundTrip every result but the last reads as stored in V.
  template <Rounding R, typename V, typename T, typename U>
  void apply(const T* in, U* out, bool roundTrip) {
    if (passes_.size() == 1) {
      applyOne<R>(0, in, out);
      return;
    }
    A* buffer = nullptr;
    if constexpr (std::is_same_v<U, A>) {
      buffer = out;
    } else {
      buffer = scratch_.data();
    }
    const auto length = static_cast<std::size_t>(checkedElementCount(sizes_, "sizes"));
    applyOne<R>(0, in, buffer);
    for (std::size_t i = 1; i + 1 < passes_.size(); ++i) {
      if (roundTrip) {
        roundTripRun<V, R>(buffer, length);
      }
      applyOne<R>(i, static_cast<const A*>(buffer), buffer);
    }
    if (roundTrip) {
      roundTripRun<V, R>(buffer, length);
    }
    applyOne<R>(passes_.size() - 1, static_cast<const A*>(buffer), out);
  }

 private:
  template <Rounding R, typename S, typename D>
  void applyOne(std::size_t i, const S* src, D* dst) {
    const LinePass<A>& pass = *passes_[i];
    if (pass.dimension == 0) {
      const std::uint64_t length = checkedElementCount(sizes_, "sizes");
      if (static_cast<const void*>(src) != static_cast<const void*>(dst)) {
        alongRows<R>(src, dst, sizes_[0], pass, offsets_[i].data(), 0, length);
        return;
      }
      // In place (a pass along rows after others): each row from a copy.
      const std::uint64_t n = sizes_[0];
      for (std::uint64_t row = 0; row < length; row += n) {
        convertRun(lines_.data(), src + row, static_cast<std::size_t>(n));
        alongRows<R>(static_cast<const A*>(lines_.data()), dst + row, n, pass, offsets_[i].data(),
                     0, n);
      }
    } else {
      acrossRows<R>(src, dst, sizes_, pass, offsets_[i].data(), widths_[i], lines_.data(), taps_);
    }
  }

  Sizes sizes_;
  std::vector<const LinePass<A>*> passes_;
  std::vector<std::uint64_t> widths_;
  std::vector<std::vector<std::ptrdiff_t>> offsets_;
  UnsetBuffer<A> lines_;
  TapScratch taps_;
  UnsetBuffer<A> scratch_;
};

/// Output layer z of the pass along the cut (layers of layerSize elements,
/// n of them), summed from the layers its taps reach; layerAt(e, q) gives
/// the layer q that the tap at extended position e reads, ready for the
/// sums, as a pointer into one array (its layers need not be equally
/// spaced). taps has room for one entry per tap.
template <Rounding R, typename A, typename U, typename LayerAt>
void acrossLayer(U* outLayer, std::uint64_t layerSize, std::uint64_t n, const LinePass<A>& pass,
                 std::uint64_t z, TapScratch& taps, LayerAt&& layerAt) {
  const auto length = static_cast<std::size_t>(layerSize);
  const std::size_t count = pass.weights.size();
  const auto extendedOf = [&](std::size_t k) {
    return static_cast<std::int64_t>(z) + pass.first + static_cast<std::int64_t>(k);
  };
  const A scale = pass.scales[static_cast<std::size_t>(z)];
  if (pass.mode != BorderMode::ignore && atBorder(pass, z)) {
    // The layers asked for in ascending extended position, as layerAt
    // needs; offsets from the first one read (none: every tap reads the
    // value, and no layer is).
    decltype(layerAt(0, 0)) first = nullptr;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t source = borderTapSource(pass, z, k);
      taps.fromValue[k] = source < 0 ? 1 : 0;
      taps.offsets[k] = 0;
      if (source >= 0) {
        const auto layer = layerAt(extendedOf(k), source);
        first = first == nullptr ? layer : first;
        taps.offsets[k] = layer - first;
      }
    }
    borderSumsRun<R>(outLayer, first, length, pass, taps.offsets.data(), taps.fromValue.data(),
                     scale);
    return;
  }
  const TapRange inside =
      pass.mode == BorderMode::ignore ? tapsInside(pass.first, count, z, n) : TapRange{0, count};
  if (inside.begin == inside.end) {
    std::fill(outLayer, outLayer + length, U{0});
    return;
  }
  const auto first = layerAt(extendedOf(inside.begin), extendedOf(inside.begin));
  for (std::size_t k = inside.begin; k < inside.end; ++k) {
    taps.offsets[k - inside.begin] = layerAt(extendedOf(k), extendedOf(k)) - first;
  }
  if (inside.begin == 0 && inside.end == count) {
    lineSumsRun<R>(outLayer, first, length, taps.offsets.data(), pass.weights.data(), count,
                   pass.mirroring, scale);
  } else {
    weightedSumsRun<R>(outLayer, first, length, taps.offsets.data(),
                       pass.weights.data() + inside.begin, inside.end - inside.begin, scale);
  }
}

/// Slabs per thread for a call on `threads` threads over a cut of n layers
/// into slabs that each refill a ring of `slots` layers: every slab filters
/// the slots - 1 layers below its first a second time, so the slabs stay at
/// least 4 times as thick (the passes before the ring do at most a quarter
/// more work), down to one per thread. Measured on a shared machine, the
/// balance that more slabs give is worth that much.
inline unsigned slabsPerThreadFor(std::uint64_t n, std::uint64_t slots, unsigned threads) {
  if (slots <= 1) {
    return slabsPerThread;
  }
  const std::uint64_t thickSlabs = n / (4 * (slots - 1));
  const std::uint64_t each = thickSlabs / std::max(threads, 1u);
  return static_cast<unsigned>(
      std::max<std::uint64_t>(1, std::min<std::uint64_t>(slabsPerThread, each)));
}

/// The dimension the image is cut into layers along: its last dimension of
/// size above 1, or a higher one that some pass runs along.
template <typename A>
std::size_t cutOf(const Sizes& sizes, const std::vector<LinePass<A>>& passes) {
  std::size_t cut = 0;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    cut = sizes[d] > 1 ? d : cut;
  }
  for (const LinePass<A>& pass : passes) {
    cut = std::max(cut, pass.dimension);
  }
  return cut;
}

/// Applies passes along distinct dimensions, in the given order (at least
/// one; each dimension below sizes.size()), on an image of these sizes (at
/// least one entry, some elements), converting the results as R says; with
/// roundTrip every pass but the last stores its result in U, as it reads
/// back (scipy.ndimage's intermediates are its output array).
/// The image is cut into layers along its last dimension of size above 1,
/// the cut, and each thread takes a slab of consecutive layers. Passes
/// along lower dimensions stay within a layer; the pass along the cut sums
/// whole layers. So each thread streams through its slab once: it filters
/// the input layers its output layers reach with the passes before the one
/// along the cut into a ring of as many layers as that pass has taps (at
/// most all of them; those next to the slab are filtered by both
/// neighboring threads, alike), sums each output layer from the ring while
/// it is in the cache, and applies the passes after it to that layer. Under
/// a mode other than ignore, the ring holds the layers by extended position
/// (a layer read at two positions is filtered twice) unless it holds all of
/// them. Memory: that ring per thread, one layer of sums when passes follow
/// the pass along the cut, and for outputs that are not of the sums' type
/// one intermediate layer per thread, all allocated before any layer is
/// written.
template <Rounding R = Rounding::nearest, typename A, typename T, typename U>
void applyPasses(const T* in, U* out, const Sizes& sizes, const std::vector<LinePass<A>>& passes,
                 unsigned threads, bool roundTrip = false) {
  const std::size_t cut = cutOf(sizes, passes);
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  if (cut == 0) {
    // A single row (or less): the one pass along it, split into pieces.
    const std::vector<std::ptrdiff_t> offsets = tapOffsets(passes[0], 1);
    runOnSlabs(splitForThreads(sizes, threads), threads, [&](const Slab& slab) {
      alongRows<R>(in, out, sizes[0], passes[0], offsets.data(), slab.begin, slab.end);
    });
    return;
  }
  std::vector<const LinePass<A>*> before;  // passes within the layers, before the one across
  std::vector<const LinePass<A>*> after;   // and after it
  const LinePass<A>* across = nullptr;     // the pass along the cut, if any
  for (const LinePass<A>& pass : passes) {
    if (pass.dimension == cut) {
      across = &pass;
    } else {
      (across == nullptr ? before : after).push_back(&pass);
    }
  }
  const Sizes layerSizes(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(cut));
  const std::uint64_t layerSize = checkedElementCount(layerSizes, "sizes");
  const std::uint64_t n = sizes[cut];
  const std::size_t taps = across == nullptr ? 0 : across->weights.size();
  // A window of taps reaches at most this many distinct layers (or extended
  // positions): the ring's size, when there are passes before the one across.
  const std::uint64_t slots =
      across == nullptr || before.empty() ? 0 : std::min<std::uint64_t>(taps, n);
  const bool bySource = slots == n;
  const auto slabs = sizes[cut] > 1
                         ? splitForThreads(sizes, threads, slabsPerThreadFor(n, slots, threads))
                         : std::vector<Slab>{Slab{0, count}};
  struct Scratch {
    LayerPasses<A> before;
    LayerPasses<A> after;
    UnsetBuffer<A> ring;                  // each slot filtered before it is read
    std::vector<unsigned char> filtered;  // per layer, when the ring holds all of them
    UnsetBuffer<A> acrossSums;            // the pass across, when passes follow it
    TapScratch taps;
  };
  const auto makeScratch = [&] {
    // Without a pass across, the layers go straight to the output, through
    // an intermediate layer when it is not of the sums' type.
    const bool intermediate = !std::is_same_v<U, A>;
    return Scratch{LayerPasses<A>(layerSizes, before, across == nullptr && intermediate),
                   LayerPasses<A>(layerSizes, after, intermediate),
                   UnsetBuffer<A>(static_cast<std::size_t>(slots * layerSize)),
                   std::vector<unsigned char>(bySource ? static_cast<std::size_t>(n) : 0),
                   UnsetBuffer<A>(after.empty() ? 0 : static_cast<std::size_t>(layerSize)),
                   TapScratch(taps)};
  };
  runOnSlabsWithScratch(slabs, threads, makeScratch, [&](const Slab& slab, Scratch& scratch) {
    const std::uint64_t begin = slab.begin / layerSize;
    const std::uint64_t end = slab.end / layerSize;
    if (across == nullptr) {
      for (std::uint64_t z = begin; z < end; ++z) {
        scratch.before.template apply<R, U>(in + z * layerSize, out + z * layerSize, roundTrip);
      }
      return;
    }
    std::fill(scratch.filtered.begin(), scratch.filtered.end(), 0);
    // Layers are asked for window by window in ascending extended position,
    // the windows sliding up by one: a position beyond the highest asked for
    // so far is new, and the one it replaces in the ring is below every
    // window to come.
    std::int64_t next = std::numeric_limits<std::int64_t>::min();
    const auto ringLayer = [&](std::int64_t extended, std::int64_t source) {
      const auto q = static_cast<std::uint64_t>(source);
      std::uint64_t slot = q;
      bool fill = false;
      if (bySource) {
        fill = scratch.filtered[static_cast<std::size_t>(q)] == 0;
        scratch.filtered[static_cast<std::size_t>(q)] = 1;
      } else {
        const auto period = static_cast<std::int64_t>(slots);
        slot = static_cast<std::uint64_t>((extended % period + period) % period);
        fill = extended >= next;
        next = fill ? extended + 1 : next;
      }
      A* layer = scratch.ring.data() + slot * layerSize;
      if (fill) {
        scratch.before.template apply<R, U>(in + q * layerSize, layer, roundTrip);
        if (roundTrip) {
          roundTripRun<U, R>(layer, static_cast<std::size_t>(layerSize));
        }
      }
      return static_cast<const A*>(layer);
    };
    const auto inputLayer = [&](std::int64_t, std::int64_t source) {
      return in + static_cast<std::uint64_t>(source) * layerSize;
    };
    for (std::uint64_t z = begin; z < end; ++z) {
      U* const outLayer = out + z * layerSize;
      if (after.empty()) {
        if (before.empty()) {
          acrossLayer<R>(outLayer, layerSize, n, *across, z, scratch.taps, inputLayer);
        } else {
          acrossLayer<R>(outLayer, layerSize, n, *across, z, scratch.taps, ringLayer);
        }
        continue;
      }
      A* const sums = scratch.acrossSums.data();
      if (before.empty()) {
        acrossLayer<R>(sums, layerSize, n, *across, z, scratch.taps, inputLayer);
      } else {
        acrossLayer<R>(sums, layerSize, n, *across, z, scratch.taps, ringLayer);
      }
      if (roundTrip) {
        roundTripRun<U, R>(sums, static_cast<std::size_t>(layerSize));
      }
      scratch.after.template apply<R, U>(static_cast<const A*>(sums), outLayer, roundTrip);
    }
  });
}

}  // namespace detail
}  // namespace zorvane
