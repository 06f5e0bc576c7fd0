/// \file
/// The exact Euclidean distance transform as one pass per dimension: each
/// pass replaces every element's squared distance to its nearest site by
/// the minimum, over the sites of its line, of the site's value plus the
/// squared distance along the line (the lower envelope of parabolas).
///
/// The envelope is built and read with the comparisons of scipy.ndimage's
/// feature transform, in the same floating-point operations, so that an
/// element equidistant from several background elements gets the one scipy
/// gives it: a site is dropped from the envelope only when the ones on
/// either side hide it strictly, and a position keeps the earlier site
/// until a later one is strictly nearer.
#pragma once

#include <algorithm>    // std::min
#include <cmath>        // std::sqrt
#include <cstddef>      // std::size_t, std::ptrdiff_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <limits>       // std::numeric_limits
#include <type_traits>  // std::is_same_v
#include <vector>       // std::vector

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>  // _mm_sqrt_pd, _mm_min_pd
#endif

#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {
namespace distance {

constexpr double unreached = std::numeric_limits<double>::infinity();

/// The sites of a line's envelope: position (as a double, exact), value,
/// and index on the line; room for a line and the two sites around a run.
struct Envelope {
  explicit Envelope(std::uint64_t longest)
      : position(longest + 2), value(longest + 2), site(longest + 2), slot(longest + 2) {}
  std::vector<double> position;
  std::vector<double> value;
  std::vector<std::ptrdiff_t> site;
  std::vector<std::ptrdiff_t> slot;  // per position: the entry of a site of value 0
};

/// One line's pass. in[i] is the squared distance from position i to its
/// nearest site so far (unreached where none), inFeature[i] that site's
/// flat index; positions with a finite value are the line's sites. Writes
/// the new squared distances (and features when withFeatures) to out,
/// outFeature. s is the sampling along the line. Differences of positions
/// are formed in double, exactly (positions are below 2^53), as scipy
/// forms them in integers.
template <bool withFeatures, typename F>
void envelopePass(const double* in, const F* inFeature, double* out, F* outFeature,
                  std::ptrdiff_t n, double s, Envelope& envelope) {
  double* const position = envelope.position.data();
  double* const value = envelope.value.data();
  std::ptrdiff_t* const site = envelope.site.data();
  std::ptrdiff_t* const slot = envelope.slot.data();
  std::ptrdiff_t last = -1;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double wR = in[i];
    if (!(wR < unreached)) {
      continue;
    }
    if (wR == 0.0 && i > 0 && in[i - 1] == 0.0 && i + 1 < n && in[i + 1] == 0.0) {
      // Inside a run of sites of value 0: the run's ends hide it from every
      // position outside, and no test ever reaches below the run's last.
      continue;
    }
    const auto here = static_cast<double>(i);
    // A site of value 0 is never dropped (the test below is then a sum of
    // terms <= 0), so none needs testing after one.
    while (last >= 1 && value[last] != 0.0) {
      const double a = (position[last] - position[last - 1]) * s;
      const double b = (here - position[last]) * s;
      const double c = a + b;
      const double uR = value[last - 1];
      const double vR = value[last];
      // The middle site goes when the parabolas on either side meet
      // strictly below it: scipy's test, term for term.
      if (c * vR - b * uR - a * wR - a * b * c <= 0.0) {
        break;
      }
      --last;
    }
    ++last;
    position[last] = here;
    value[last] = wR;
    slot[i] = last;
    if constexpr (withFeatures) {
      site[last] = i;
    }
  }
  if (last < 0) {
    std::fill(out, out + n, unreached);
    if constexpr (withFeatures) {
      std::fill(outFeature, outFeature + n, F(-1));
    }
    return;
  }
  const std::ptrdiff_t end = last;
  std::ptrdiff_t l = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (in[i] == 0.0) {
      // A run of sites of value 0, each its own nearest at distance 0,
      // below every other: where the walk below ends. Sites of value 0
      // keep their entries, and so do all before them; the walk goes on
      // from the run's last.
      std::ptrdiff_t runEnd = i + 1;
      while (runEnd < n && in[runEnd] == 0.0) {
        ++runEnd;
      }
      std::fill(out + i, out + runEnd, 0.0);
      if constexpr (withFeatures) {
        std::copy(inFeature + i, inFeature + runEnd, outFeature + i);
      }
      l = slot[runEnd - 1];
      i = runEnd - 1;
      continue;
    }
    const auto here = static_cast<double>(i);
    double t = (position[l] - here) * s;
    double nearest = value[l] + t * t;
    while (l < end) {
      t = (position[l + 1] - here) * s;
      const double next = value[l + 1] + t * t;
      if (nearest <= next) {
        break;
      }
      nearest = next;
      ++l;
    }
    out[i] = nearest;
    if constexpr (withFeatures) {
      outFeature[i] = inFeature[site[l]];
    }
  }
}

/// Runs of positions other than sites of value 0 longer than this take
/// the envelope pass; shorter ones the direct minimum.
constexpr std::ptrdiff_t directRunLimit = 32;

/// The least in[g] + (g - y)^2 over g in [low, high), two at a time.
inline double leastCandidate(const double* in, std::ptrdiff_t low, std::ptrdiff_t high,
                             std::ptrdiff_t y) {
  double best = unreached;
  std::ptrdiff_t g = low;
#if defined(__SSE2__) || defined(_M_X64)
  __m128d least = _mm_set1_pd(unreached);
  __m128d t = _mm_set_pd(static_cast<double>(low + 1 - y), static_cast<double>(low - y));
  const __m128d two = _mm_set1_pd(2.0);
  for (; g + 2 <= high; g += 2) {
    least = _mm_min_pd(least, _mm_add_pd(_mm_loadu_pd(in + g), _mm_mul_pd(t, t)));
    t = _mm_add_pd(t, two);
  }
  double lanes[2];
  _mm_storeu_pd(lanes, least);
  best = std::min(lanes[0], lanes[1]);
#endif
  for (; g < high; ++g) {
    const auto offset = static_cast<double>(g - y);
    best = std::min(best, in[g] + offset * offset);
  }
  return best;
}

/// The envelope pass where its arithmetic is exact (spacing 1 along every
/// dimension, lines below 2^16 elements: every product it forms is an
/// integer below 2^53). Its result is then the least in[g] + (g - i)^2
/// over the sites g, the lowest g on a tie: a site leaves the envelope only
/// when another is strictly nearer everywhere, and the walk moves on only
/// to a strictly nearer one. Sites of value 0 split the line: a position
/// between two of them has no nearer site beyond them, so each run between
/// them takes the minimum over its own sites and the two around it,
/// directly when it is short, by the envelope pass on the run when it is
/// long.
template <bool withFeatures, typename F>
void exactPass(const double* in, const F* inFeature, double* out, F* outFeature, std::ptrdiff_t n,
               Envelope& envelope) {
  for (std::ptrdiff_t i = 0; i < n;) {
    if (in[i] == 0.0) {
      const std::ptrdiff_t zeros = i;
      while (i < n && in[i] == 0.0) {
        ++i;
      }
      std::fill(out + zeros, out + i, 0.0);
      if constexpr (withFeatures) {
        std::copy(inFeature + zeros, inFeature + i, outFeature + zeros);
      }
      continue;
    }
    const std::ptrdiff_t begin = i;
    while (i < n && in[i] != 0.0) {
      ++i;
    }
    const std::ptrdiff_t end = i;
    const std::ptrdiff_t low = begin > 0 ? begin - 1 : begin;
    const std::ptrdiff_t high = end < n ? end + 1 : end;
    if (end - begin > directRunLimit) {
      // Without features inFeature may be null, which takes no offset.
      envelopePass<withFeatures>(in + low, withFeatures ? inFeature + low : inFeature, out + low,
                                 outFeature + low, high - low, 1.0, envelope);
      continue;
    }
    for (std::ptrdiff_t y = begin; y < end; ++y) {
      const double best = leastCandidate(in, low, high, y);
      out[y] = best;
      if constexpr (withFeatures) {
        // The first site that reaches it: the same sums, bit for bit.
        std::ptrdiff_t nearest = -1;
        if (best < unreached) {
          nearest = low;
          for (;; ++nearest) {
            const auto t = static_cast<double>(nearest - y);
            if (in[nearest] + t * t == best) {
              break;
            }
          }
        }
        outFeature[y] = nearest < 0 ? F(-1) : inFeature[nearest];
      }
    }
  }
}

/// to[i] = sqrt(from[i]) as D, for n elements. std::sqrt may set errno,
/// which keeps compilers from vectorising it; the SSE2 instruction is the
/// same correctly rounded square root, two at a time.
template <typename D>
void squareRoots(const double* from, D* to, std::uint64_t n) {
  std::uint64_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  for (; i + 2 <= n; i += 2) {
    double roots[2];
    _mm_storeu_pd(roots, _mm_sqrt_pd(_mm_loadu_pd(from + i)));
    to[i] = static_cast<D>(roots[0]);
    to[i + 1] = static_cast<D>(roots[1]);
  }
#endif
  for (; i < n; ++i) {
    to[i] = static_cast<D>(std::sqrt(from[i]));
  }
}

/// Lines along one dimension: `count` lines of `length` elements, element
/// p of line (outer, inner) at outer * inner count * length + p * stride +
/// inner, stride being the inner count (the product of the earlier sizes).
struct LineGeometry {
  std::uint64_t length;
  std::uint64_t innerCount;
  std::uint64_t outerCount;
};

inline LineGeometry linesAlong(const Sizes& sizes, std::size_t dimension) {
  LineGeometry lines{sizes[dimension], 1, 1};
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    if (d < dimension) {
      lines.innerCount *= sizes[d];
    } else if (d > dimension) {
      lines.outerCount *= sizes[d];
    }
  }
  return lines;
}

/// Lines are handled in tiles of up to tileWidth neighbors in memory, so
/// that gathering a strided line reads whole cache lines.
constexpr std::uint64_t tileWidth = 8;

/// One thread's buffers: a tile of lines in, a tile out, the envelope;
/// features (or labels) as F.
template <typename F>
struct PassScratch {
  explicit PassScratch(std::uint64_t longest)
      : in(longest * tileWidth),
        out(longest * tileWidth),
        inFeature(longest * tileWidth),
        outFeature(longest * tileWidth),
        envelope(longest),
        runIn(longest + 2),
        runOut(longest + 2) {}
  std::vector<double> in;
  std::vector<double> out;
  std::vector<F> inFeature;
  std::vector<F> outFeature;
  Envelope envelope;
  std::vector<double> runIn;  // a run of labelPass and the sites around it
  std::vector<double> runOut;
};

/// The envelope pass of the binary transform, on one line of a tile.
template <bool withFeatures, bool exact = false>
struct EnvelopeLine {
  template <typename F>
  void operator()(const double* in, const F* inFeature, double* out, F* outFeature,
                  std::ptrdiff_t n, double s, PassScratch<F>& scratch) const {
    if constexpr (exact) {
      exactPass<withFeatures>(in, inFeature, out, outFeature, n, scratch.envelope);
    } else {
      envelopePass<withFeatures>(in, inFeature, out, outFeature, n, s, scratch.envelope);
    }
  }
};

/// The pass of the label transform on one line: in[i] is the squared
/// distance from position i to the nearest element of another label so
/// far, labels[i] its label. An element of another label on the line is
/// such an element at squared distance 0; those beyond the nearest one on
/// either side of a run of equal labels are farther than it, and so are the
/// elements of the same label beyond it (their values only add). So each
/// run of a label other than 0 is the envelope pass of its own elements and
/// of the elements just outside it, sites of value 0. Runs of label 0 keep
/// their values (0).
struct LabelLine {
  void operator()(const double* in, const std::int64_t* labels, double* out, std::int64_t*,
                  std::ptrdiff_t n, double s, PassScratch<std::int64_t>& scratch) const {
    for (std::ptrdiff_t begin = 0; begin < n;) {
      std::ptrdiff_t end = begin + 1;
      while (end < n && labels[end] == labels[begin]) {
        ++end;
      }
      if (labels[begin] == 0) {
        std::copy(in + begin, in + end, out + begin);
      } else {
        double* runIn = scratch.runIn.data();
        runIn[0] = begin > 0 ? 0.0 : unreached;
        std::copy(in + begin, in + end, runIn + 1);
        runIn[end - begin + 1] = end < n ? 0.0 : unreached;
        const std::ptrdiff_t length = end - begin + 2;
        envelopePass<false, std::int64_t>(runIn, nullptr, scratch.runOut.data(), nullptr, length, s,
                                          scratch.envelope);
        std::copy(scratch.runOut.data() + 1, scratch.runOut.data() + length - 1, out + begin);
      }
      begin = end;
    }
  }
};

/// Where a pass reads its elements: the input image (the first pass:
/// background elements are sites of value 0, their own feature) or the
/// squared distances and features of the previous pass.
template <typename T>
struct InputSource {
  const T* input;
  template <typename F>
  void load(std::uint64_t index, double& value, F& feature) const {
    const bool background = input[index] == T(0);
    value = background ? 0.0 : unreached;
    feature = background ? static_cast<F>(index) : F(-1);
  }
};

template <typename F>
struct SquaredSource {
  using Feature = F;
  const double* squared;
  const F* features;  // null without features
  void load(std::uint64_t index, double& value, F& feature) const {
    value = squared[index];
    if (features != nullptr) {
      feature = features[index];
    }
  }
};

/// Where a pass writes: squared distances (and features) for the next
/// pass, or, in the last pass, the distances themselves as D.
template <typename D, typename F>
struct Sink {
  double* squared;  // null in the last pass when no squared values are kept
  D* distances;     // set in the last pass only, else null
  F* features;      // null without features
  void store(std::uint64_t index, double value, F feature) const {
    if (distances != nullptr) {
      distances[index] = static_cast<D>(std::sqrt(value));
    } else {
      squared[index] = value;
    }
    if (features != nullptr) {
      features[index] = feature;
    }
  }
  /// store() of n consecutive elements, the choices made once.
  void storeRow(std::uint64_t index, const double* values, const F* rowFeatures,
                std::uint64_t n) const {
    if (distances != nullptr) {
      squareRoots(values, distances + index, n);
    } else {
      std::copy(values, values + n, squared + index);
    }
    if (features != nullptr) {
      std::copy(rowFeatures, rowFeatures + n, features + index);
    }
  }
};

/// The tiles of lines [begin, end) of one pass, on one thread.
template <typename Line, typename Source, typename D, typename F>
void runTiles(const LineGeometry& lines, double s, const Source& source, const Sink<D, F>& sink,
              std::uint64_t begin, std::uint64_t end, PassScratch<F>& scratch) {
  const std::uint64_t n = lines.length;
  const std::uint64_t tilesPerOuter = (lines.innerCount + tileWidth - 1) / tileWidth;
  for (std::uint64_t tile = begin; tile < end; ++tile) {
    const std::uint64_t outer = tile / tilesPerOuter;
    const std::uint64_t first = (tile % tilesPerOuter) * tileWidth;
    const std::uint64_t width = std::min(tileWidth, lines.innerCount - first);
    const std::uint64_t base = outer * lines.innerCount * n + first;
    if constexpr (std::is_same_v<Source, SquaredSource<F>>) {
      if (lines.innerCount == 1) {  // a contiguous line: read in place
        Line()(source.squared + base, source.features != nullptr ? source.features + base : nullptr,
               scratch.out.data(), scratch.outFeature.data(), static_cast<std::ptrdiff_t>(n), s,
               scratch);
        sink.storeRow(base, scratch.out.data(), scratch.outFeature.data(), n);
        continue;
      }
    }
    for (std::uint64_t p = 0; p < n; ++p) {
      const std::uint64_t row = base + p * lines.innerCount;
      for (std::uint64_t k = 0; k < width; ++k) {
        source.load(row + k, scratch.in[k * n + p], scratch.inFeature[k * n + p]);
      }
    }
    for (std::uint64_t k = 0; k < width; ++k) {
      Line()(scratch.in.data() + k * n, scratch.inFeature.data() + k * n,
             scratch.out.data() + k * n, scratch.outFeature.data() + k * n,
             static_cast<std::ptrdiff_t>(n), s, scratch);
    }
    for (std::uint64_t p = 0; p < n; ++p) {
      const std::uint64_t row = base + p * lines.innerCount;
      for (std::uint64_t k = 0; k < width; ++k) {
        sink.store(row + k, scratch.out[k * n + p], scratch.outFeature[k * n + p]);
      }
    }
  }
}

/// At most `threads` slabs of consecutive tiles of a pass.
inline std::vector<Slab> tileSlabs(const LineGeometry& lines, unsigned threads) {
  const std::uint64_t tiles = lines.outerCount * ((lines.innerCount + tileWidth - 1) / tileWidth);
  const std::uint64_t count = std::min<std::uint64_t>(threads, tiles);
  std::vector<Slab> slabs;
  for (std::uint64_t i = 0; i < count; ++i) {
    slabs.push_back(Slab{tiles * i / count, tiles * (i + 1) / count});
  }
  return slabs;
}

/// One pass along a dimension, its lines shared among the threads.
template <typename Line, typename Source, typename D, typename F>
void runPass(const Sizes& sizes, std::size_t dimension, double s, const Source& source,
             const Sink<D, F>& sink, unsigned threads) {
  const LineGeometry lines = linesAlong(sizes, dimension);
  std::uint64_t longest = 1;
  for (const std::uint64_t size : sizes) {
    longest = size > longest ? size : longest;
  }
  runOnSlabsWithScratch(
      tileSlabs(lines, threads), [longest] { return PassScratch<F>(longest); },
      [&](const Slab& slab, PassScratch<F>& scratch) {
        runTiles<Line>(lines, s, source, sink, slab.begin, slab.end, scratch);
      });
}

/// Whether a position takes the background element before it (at
/// position `before`, -inf for none) rather than the one after it (+inf
/// for none): the nearer, the earlier on a tie.
inline bool nearerBefore(double before, double after, double position, double s) {
  const double tBefore = (before - position) * s;
  const double tAfter = (after - position) * s;
  return tBefore * tBefore <= tAfter * tAfter;
}

/// values[x] = the squared distance from position to the nearer of
/// before[x] and after[x] (+inf without either), two at a time.
inline void nearerSquares(const double* before, const double* after, double position, double s,
                          double* values, std::uint64_t count) {
  std::uint64_t x = 0;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128d at = _mm_set1_pd(position);
  const __m128d spacing = _mm_set1_pd(s);
  for (; x + 2 <= count; x += 2) {
    const __m128d tBefore = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(before + x), at), spacing);
    const __m128d tAfter = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(after + x), at), spacing);
    _mm_storeu_pd(values + x, _mm_min_pd(_mm_mul_pd(tBefore, tBefore), _mm_mul_pd(tAfter, tAfter)));
  }
#endif
  for (; x < count; ++x) {
    const double tBefore = (before[x] - position) * s;
    const double tAfter = (after[x] - position) * s;
    values[x] = std::min(tBefore * tBefore, tAfter * tAfter);
  }
}

/// The first pass, along the last dimension (the slowest: its lines are
/// the image's columns, each layer a row of innerCount elements): the
/// nearest background element of each column, found by sweeping the rows
/// forward, keeping each column's last background element, then backward,
/// keeping its next one, and taking the nearer, the earlier on a tie. That
/// is the envelope pass's choice when every site has value 0, with the
/// same values ((g - p) s)^2. Each thread sweeps a range of columns, a
/// block of them at a time.
template <typename T, typename D, typename F>
void sweepSlowest(const T* input, const Sizes& sizes, double s, double* squared,
                  const Sink<D, F>& sink, unsigned threads) {
  const std::size_t dimension = sizes.size() - 1;
  const LineGeometry lines = linesAlong(sizes, dimension);
  const std::uint64_t n = lines.length;
  const std::uint64_t columns = lines.innerCount;
  const std::uint64_t slabCount = std::min<std::uint64_t>(threads, (columns + 63) / 64);
  std::vector<Slab> slabs;
  for (std::uint64_t i = 0; i < slabCount; ++i) {
    // Ranges of whole cache lines of doubles, so that no two threads write one.
    const std::uint64_t begin = (columns * i / slabCount) / 8 * 8;
    const std::uint64_t end =
        i + 1 == slabCount ? columns : (columns * (i + 1) / slabCount) / 8 * 8;
    slabs.push_back(Slab{begin, end});
  }
  const auto width = static_cast<F>(columns);
  // Columns per block: the forward sweep's scratch (block x n doubles)
  // within about 2 MiB, a multiple of a cache line, at least one.
  const std::uint64_t block =
      std::max<std::uint64_t>(8, std::min<std::uint64_t>(64, (std::uint64_t(1) << 18) / n / 8 * 8));
  // Locals, so that the loops need not reload them after every store.
  D* const toDistances = sink.distances;
  F* const toFeatures = sink.features;
  runOnSlabsWithScratch(
      slabs, [n, block] { return std::vector<double>(block * (n + 1)); },
      [&](const Slab& slab, std::vector<double>& scratch) {
        // Positions as doubles (exact), -inf for no background element
        // before, +inf for none after: the squared distance to none is then
        // +inf by itself, and the loops need no branch. The forward sweep's
        // marks go to a scratch of `block` columns, small enough to stay in
        // the cache for the backward sweep.
        double* const mark = scratch.data();
        double* const lastOf = scratch.data() + block;
        for (std::uint64_t first = slab.begin; first < slab.end; first += block) {
          const std::uint64_t count = std::min(block, slab.end - first);
          std::fill(mark, mark + count, -unreached);
          for (std::uint64_t p = 0; p < n; ++p) {
            const T* __restrict row = input + p * columns + first;
            double* __restrict last = lastOf + p * block;
            const auto position = static_cast<double>(p);
            for (std::uint64_t x = 0; x < count; ++x) {
              const double m = row[x] == T(0) ? position : mark[x];
              mark[x] = m;
              last[x] = m;
            }
          }
          std::fill(mark, mark + count, unreached);
          for (std::uint64_t p = n; p-- > 0;) {
            const std::uint64_t offset = p * columns + first;
            const T* __restrict row = input + offset;
            const double* __restrict last = lastOf + p * block;
            double* __restrict values = squared + offset;
            const auto position = static_cast<double>(p);
            for (std::uint64_t x = 0; x < count; ++x) {
              mark[x] = row[x] == T(0) ? position : mark[x];
            }
            if (toFeatures != nullptr) {
              F* __restrict features = toFeatures + offset;
              for (std::uint64_t x = 0; x < count; ++x) {
                const double site = nearerBefore(last[x], mark[x], position, s) ? last[x] : mark[x];
                features[x] = std::isinf(site)
                                  ? F(-1)
                                  : static_cast<F>(site) * width + static_cast<F>(first + x);
              }
            }
            nearerSquares(last, mark, position, s, values, count);
            if (toDistances != nullptr) {
              squareRoots(values, toDistances + offset, count);
            }
          }
        }
      });
}

/// The transform of input into sink, through `squared` (a buffer of the
/// image's element count; it may be the sink's own distances when D is
/// double) and, with features, `features` (the sink's). Passes run from
/// the last dimension to the first, scipy's axis order.
template <bool withFeatures, typename T, typename D, typename F>
void transform(const T* input, const Sizes& sizes, const std::vector<double>& sampling,
               double* squared, F* features, D* distances, unsigned threads) {
  const std::size_t dims = sizes.size();
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  if (count == 0) {
    return;
  }
  if (dims == 0) {  // one element, no line to pass along
    double value = 0.0;
    F feature = -1;
    InputSource<T>{input}.load(0, value, feature);
    Sink<D, F>{squared, distances, withFeatures ? features : nullptr}.store(0, value, feature);
    return;
  }
  bool exact = true;
  for (std::size_t d = 0; d < dims; ++d) {
    exact = exact && sampling[d] == 1.0 && sizes[d] < (std::uint64_t(1) << 16);
  }
  for (std::size_t pass = 0; pass < dims; ++pass) {
    const std::size_t dimension = dims - 1 - pass;
    const bool lastPass = pass + 1 == dims;
    const Sink<D, F> sink{squared, lastPass ? distances : nullptr, features};
    if (pass == 0) {
      sweepSlowest(input, sizes, sampling[dimension], squared, sink, threads);
    } else {
      const SquaredSource<F> source{squared, features};
      if (exact) {
        runPass<EnvelopeLine<withFeatures, true>>(sizes, dimension, 1.0, source, sink, threads);
      } else {
        runPass<EnvelopeLine<withFeatures>>(sizes, dimension, sampling[dimension], source, sink,
                                            threads);
      }
    }
  }
}

/// The label transform's sources: the labels (first pass: label 0 at
/// squared distance 0, others with no element of another label yet) or the
/// previous pass's values; the label rides in the feature.
template <typename L>
struct LabelSource {
  const L* labels;
  const double* squared;  // null in the first pass
  void load(std::uint64_t index, double& value, std::int64_t& label) const {
    label = static_cast<std::int64_t>(labels[index]);
    value = squared != nullptr ? squared[index] : labels[index] == L(0) ? 0.0 : unreached;
  }
};

/// The label transform of labels into distances (double: also the squared
/// values between passes), passes from the last dimension to the first.
template <typename L>
void labelTransform(const L* labels, const Sizes& sizes, const std::vector<double>& sampling,
                    double* distances, unsigned threads) {
  const std::size_t dims = sizes.size();
  if (checkedElementCount(sizes, "sizes") == 0) {
    return;
  }
  if (dims == 0) {
    distances[0] = labels[0] == L(0) ? 0.0 : unreached;
    return;
  }
  for (std::size_t pass = 0; pass < dims; ++pass) {
    const std::size_t dimension = dims - 1 - pass;
    const Sink<double, std::int64_t> sink{distances, pass + 1 == dims ? distances : nullptr,
                                          nullptr};
    runPass<LabelLine>(sizes, dimension, sampling[dimension],
                       LabelSource<L>{labels, pass == 0 ? nullptr : distances}, sink, threads);
  }
}

}  // namespace distance
}  // namespace detail
}  // namespace zorvane
