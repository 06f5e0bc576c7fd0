// The fuzz target's rank filters: median, percentile and rank under every
// border mode, exactly, against gather-and-sort with the mode's reads
// written here step by step (independent of the library's closed forms).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "model.hpp"
#include "ops_fuzz.hpp"
#include "ops_instances_rank.hpp"
#include "zorvane/borders.hpp"
#include "zorvane/rank.hpp"

namespace ops_fuzz {
namespace {

using zorvane::BorderMode;

enum class Kind { median, percentile, rank };

struct RankForm {
  BorderMode mode;
  Kind kind;
  double percent;
  std::uint64_t rank;
};

std::uint64_t memberCount(const Input& input) {
  return static_cast<std::uint64_t>(std::count_if(input.maskBytes.begin(), input.maskBytes.end(),
                                                  [](std::uint8_t b) { return b != 0; }));
}

RankForm rankForm(const Input& input) {
  const std::uint8_t b = input.rankForm;
  const double percents[] = {0, 25, 50, 75, 100, 101};
  return {static_cast<BorderMode>(b % 6), static_cast<Kind>((b / 6) % 3), percents[(b / 18) % 6],
          static_cast<std::uint64_t>(b / 18) % (memberCount(input) + 1)};
}

// Position p of a line of n elements under the mode, by walking outwards
// from the nearest end one element at a time; -1 for the border value or
// nothing.
std::int64_t source(std::int64_t p, std::int64_t n, BorderMode mode) {
  if (p >= 0 && p < n) return p;
  if (mode == BorderMode::ignore || mode == BorderMode::constant) return -1;
  if (mode == BorderMode::nearest) return p < 0 ? 0 : n - 1;
  if (mode == BorderMode::mirror && n == 1) return 0;
  // The source of the first position outside, and the way it moves as the
  // position moves further out.
  std::int64_t at = 0;
  std::int64_t way = 0;
  if (mode == BorderMode::wrap) {
    at = p < 0 ? n - 1 : 0;
    way = p < 0 ? -1 : 1;
  } else {
    const std::int64_t inset = mode == BorderMode::mirror ? 1 : 0;
    at = p < 0 ? inset : n - 1 - inset;
    way = p < 0 ? 1 : -1;
  }
  const std::int64_t steps = p < 0 ? -p - 1 : p - n;
  for (std::int64_t k = 0; k < steps; ++k) {
    const std::int64_t next = at + way;
    if (next >= 0 && next < n) {
      at = next;
    } else if (mode == BorderMode::wrap) {
      at = next < 0 ? n - 1 : 0;
    } else {
      way = -way;  // reflect repeats the end element, mirror does not
      if (mode == BorderMode::mirror) at += way;
    }
  }
  return at;
}

template <typename T>
bool nanLast(T a, T b) {
  if (isNaN(a)) return false;
  return isNaN(b) || a < b;
}

std::uint64_t rankAmong(const RankForm& form, std::uint64_t n, std::uint64_t members) {
  if (form.kind == Kind::median) return n / 2;
  if (form.kind == Kind::rank) return form.rank * n / members;
  if (form.percent >= 100) return n - 1;
  return std::min(static_cast<std::uint64_t>(static_cast<double>(n) * form.percent / 100.0), n - 1);
}

// The border value the filters get: the pixel of the rank form byte as a
// double, which 64-bit integers past 2^53 do not survive exactly.
template <typename T>
double rankBorderValueOf(const Input& input) {
  return static_cast<double>(morphologyPixelFromByte<T>(input.rankForm));
}

// That double as the pixel it reads as: C's conversion as the comparing
// operations take it (a 64-bit integer past its range reads as its lowest
// value, as the morphology's border does).
template <typename T>
T borderPixelOf(const Input& input) {
  return comparedBorderValue<T>(rankBorderValueOf<T>(input));
}

template <typename T>
std::vector<T> sortedRanks(const std::vector<T>& in, const Input& input, const RankForm& form) {
  const model::Placement p = placement(input, false);
  const T constant = borderPixelOf<T>(input);
  std::vector<T> out(in.size());
  std::vector<T> values;
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    values.clear();
    for (const auto& offsets : p.neighbors) {
      std::uint64_t rest = x;
      std::int64_t index = 0;
      for (std::size_t d = 0; d < p.size.size() && index >= 0; ++d) {
        const auto s = static_cast<std::int64_t>(rest % static_cast<std::uint64_t>(p.size[d]));
        rest /= static_cast<std::uint64_t>(p.size[d]);
        const std::int64_t at = source(s + offsets[d], p.size[d], form.mode);
        index = at < 0 ? -1 : index + at * p.stride[d];
      }
      if (index >= 0) {
        values.push_back(in[static_cast<std::size_t>(index)]);
      } else if (form.mode == BorderMode::constant) {
        values.push_back(constant);
      }
    }
    if (values.empty()) continue;  // 0
    std::sort(values.begin(), values.end(), nanLast<T>);
    out[x] = values[rankAmong(form, values.size(), p.neighbors.size())];
  }
  return out;
}

// The filter of the form, both call shapes of check().
struct RankOf {
  RankForm form;
  zorvane::Border border;

  template <typename In, typename Out>
  void operator()(In in, Out out, const NeighborhoodDescription& mask, unsigned threads) const {
    if (form.kind == Kind::median) return zorvane::medianFilter(in, out, mask, border, threads);
    if (form.kind == Kind::rank)
      return zorvane::rankFilter(in, out, mask, form.rank, border, threads);
    zorvane::percentileFilter(in, out, mask, form.percent, border, threads);
  }
  template <typename In>
  auto operator()(In in, const NeighborhoodDescription& mask, unsigned threads) const {
    if (form.kind == Kind::median) return zorvane::medianFilter(in, mask, border, threads);
    if (form.kind == Kind::rank) return zorvane::rankFilter(in, mask, form.rank, border, threads);
    return zorvane::percentileFilter(in, mask, form.percent, border, threads);
  }
};

template <typename T>
void checkRankAt(const Input& input) {
  const RankForm form = rankForm(input);
  const zorvane::Border border{form.mode, rankBorderValueOf<T>(input)};
  // The rank and percent faults, on top of the common ones.
  const bool badRank = form.kind == Kind::rank && form.rank >= memberCount(input);
  const bool badPercent = form.kind == Kind::percentile && form.percent > 100;
  const auto matches = [form](const std::vector<T>& result, const std::vector<T>& in,
                              const Input& c) {
    return sameValues(result, sortedRanks(in, c, form));
  };
  check<T>(input, "rankFilter", RankOf{form, border},
           definition<T>(morphologyPixelFromByte<T>, false, matches),
           badRank ? "rank" : (badPercent ? "percent" : nullptr));
}

}  // namespace

void checkRank(const Input& input) {
  visitPixelType(input, [&](auto type) { checkRankAt<typename decltype(type)::type>(input); });
}

}  // namespace ops_fuzz
