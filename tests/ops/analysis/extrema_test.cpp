// Regional and strict local extrema against their definitions, computed
// from flood-filled plateaus and brute-force neighbor lists; the strict ones
// under every border mode too.

#include <zorvane/extrema.hpp>
#include <zorvane/masks.hpp>

#include <limits>

#include "reference.hpp"

namespace {

using namespace analysis_test;
using zorvane::ImageView;

const unsigned threadCounts[] = {1, 2, 3, 7};

// Regional maxima (beats = greater) or minima by the definition: a plateau
// qualifies when none of its elements has an adjacent element that beats it.
template <typename T, typename Beats>
std::vector<std::uint8_t> regionalByDefinition(const std::vector<T>& values, const Sizes& sizes,
                                               const Offsets& mask, Beats beats) {
  std::uint64_t count = 0;
  const auto plateaus = floodFillLabels(values, sizes, mask, true, &count);
  std::vector<std::uint8_t> beaten(count + 1, 0);
  for (std::uint64_t x = 0; x < values.size(); ++x) {
    bool isNaN = false;
    if constexpr (std::is_floating_point_v<T>) isNaN = std::isnan(values[x]);
    if (isNaN) beaten[plateaus[x]] = 1;
    for (std::uint64_t y : inboundsIndices(symmetricNeighbors(mask), sizes, x))
      if (beats(values[y], values[x])) beaten[plateaus[x]] = 1;
  }
  std::vector<std::uint8_t> marks(values.size());
  for (std::uint64_t x = 0; x < values.size(); ++x) marks[x] = beaten[plateaus[x]] == 0;
  return marks;
}

template <typename T, typename Beats>
std::vector<std::uint8_t> strictByDefinition(const std::vector<T>& values, const Sizes& sizes,
                                             const Offsets& mask, Beats beats) {
  Offsets nonzero;
  for (const auto& o : mask)
    if (std::any_of(o.begin(), o.end(), [](std::int64_t v) { return v != 0; }))
      nonzero.push_back(o);
  std::vector<std::uint8_t> marks(values.size());
  for (std::uint64_t x = 0; x < values.size(); ++x) {
    bool qualifies = values[x] == values[x];
    for (std::uint64_t y : inboundsIndices(nonzero, sizes, x))
      qualifies = qualifies && (values[y] != values[y] || beats(values[x], values[y]));
    marks[x] = qualifies;
  }
  return marks;
}

template <typename T>
void expectExtremaMatchDefinitions(const Case& c, const std::vector<T>& values) {
  const auto mask = c.description();
  const auto offsets = offsetsOf(mask);
  const auto greater = [](T a, T b) { return a > b; };
  const auto less = [](T a, T b) { return a < b; };
  const ImageView<const T> input(values.data(), c.imageSizes);
  const auto expectedMaxima = regionalByDefinition(values, c.imageSizes, offsets, greater);
  const auto expectedMinima = regionalByDefinition(values, c.imageSizes, offsets, less);
  const auto expectedStrictMaxima = strictByDefinition(values, c.imageSizes, offsets, greater);
  const auto expectedStrictMinima = strictByDefinition(values, c.imageSizes, offsets, less);
  for (unsigned threads : threadCounts) {
    SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
    ASSERT_EQ(zorvane::regionalMaxima(input, mask, threads), expectedMaxima);
    ASSERT_EQ(zorvane::regionalMinima(input, mask, threads), expectedMinima);
    ASSERT_EQ(zorvane::strictLocalMaxima(input, mask, threads), expectedStrictMaxima);
    ASSERT_EQ(zorvane::strictLocalMinima(input, mask, threads), expectedStrictMinima);
  }
}

// Few levels, so that plateaus are common and reach the border.
TEST(Extrema, MatchDefinitionsOnRandomIntegerImages) {
  std::mt19937_64 random(21);
  for (const Case& c : randomCases(22, 30)) {
    const int levels = 2 + static_cast<int>(random() % 4);
    expectExtremaMatchDefinitions(
        c, randomValues<std::int16_t>(random, product(c.imageSizes), levels));
  }
}

TEST(Extrema, MatchDefinitionsWithNaNAndPlateausInFloatingImages) {
  std::mt19937_64 random(23);
  for (const Case& c : randomCases(24, 12)) {
    auto values = randomValues<double>(random, product(c.imageSizes), 3);
    for (auto& v : values)
      if (random() % 7 == 0) v = std::numeric_limits<double>::quiet_NaN();
    expectExtremaMatchDefinitions(c, values);
  }
}

// Rows longer than the pieces the plateau clearing works in, with ramps whose
// short plateaus end at a higher step (beaten plateaus, few marks: each
// marked element tested on its own) and stretches of wide plateaus (many
// marks: the piece searched offset by offset), under masks of one row and of
// several.
TEST(Extrema, MatchDefinitionsOnLongRowsWithSparseAndDenseMarks) {
  std::mt19937_64 random(25);
  const std::vector<Case> cases = {
      {{700, 3}, {3, 3}, std::vector<std::uint8_t>(9, 1), CenterMiddleHigh},
      {{700, 3}, {3, 1}, {1, 1, 1}, CenterMiddleHigh},
      {{600, 2, 2}, {3, 3, 3}, std::vector<std::uint8_t>(27, 1), CenterMiddleHigh},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> values(product(c.imageSizes));
    for (std::uint64_t x = 0; x < values.size(); ++x) {
      const std::uint64_t along = x % c.imageSizes[0];
      const bool wide = along >= 400 && along < 500;
      const auto step = static_cast<std::int16_t>(along / (wide ? 40 : 1));
      // A plateau of three every 50 elements of the ramp.
      values[x] = static_cast<std::int16_t>(
          step - (!wide && along % 50 >= 1 && along % 50 <= 2 ? along % 50 : 0));
    }
    for (std::size_t i = 0; i < 20; ++i) values[random() % values.size()] += 3;
    expectExtremaMatchDefinitions(c, values);
  }
}

// The 3^dims mask of the center and its face neighbors.
std::vector<std::uint8_t> faceConnectedBytes(std::size_t dims) {
  std::vector<std::uint8_t> bytes(product(Sizes(dims, 3)));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int away = 0;
    for (std::size_t d = 0, rest = i; d < dims; ++d, rest /= 3) away += rest % 3 != 1;
    bytes[i] = away <= 1;
  }
  return bytes;
}

// Plateaus that wind back and forth across the slabs' borders (along the
// last dimension, which the threads split) many times, over a background of
// lower and equal values: one where the plateau's far end touches a higher
// element (beaten everywhere, on threads that never see that end), one
// where nothing beats it, and the same for minima by negation. With a
// face-connected mask the equal background is a plateau of its own; with
// the full box it joins the snake. Rows of one element (sizes {1, ...})
// make every run one element long.
TEST(Extrema, MatchDefinitionsOnSnakesAcrossSlabs) {
  std::mt19937_64 random(27);
  const Sizes shapes[] = {{9, 40}, {7, 5, 30}, {1, 9, 30}, {4, 3, 3, 12}};
  for (const Sizes& sizes : shapes) {
    const std::uint64_t last = sizes.back();
    const std::uint64_t layer = product(sizes) / last;
    for (const bool touchesHigher : {false, true}) {
      std::vector<std::int16_t> values(product(sizes));
      for (auto& v : values) v = static_cast<std::int16_t>(random() % 3);
      // The snake: every other element of a layer is a column down the last
      // dimension, joined at alternate ends.
      for (std::uint64_t column = 0; column < layer; column += 2) {
        for (std::uint64_t z = 0; z < last; ++z) values[z * layer + column] = 4;
        const std::uint64_t end = (column / 2) % 2 == 0 ? last - 1 : 0;
        if (column + 1 < layer) values[end * layer + column + 1] = 4;
      }
      if (touchesHigher) values[(last - 1) * layer + layer - 1] = 9;
      for (const Case& c :
           {Case{sizes, Sizes(sizes.size(), 3), faceConnectedBytes(sizes.size()), CenterMiddleHigh},
            Case{sizes, Sizes(sizes.size(), 3),
                 std::vector<std::uint8_t>(product(Sizes(sizes.size(), 3)), 1),
                 CenterMiddleHigh}}) {
        expectExtremaMatchDefinitions(c, values);
        std::vector<std::int16_t> negated(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
          negated[i] = static_cast<std::int16_t>(-values[i]);
        expectExtremaMatchDefinitions(c, negated);
      }
    }
  }
}

// Constant images in 1 to 4 dimensions, whole or with one element raised
// or NaN, on every thread count: one plateau that holds the whole image is
// an extremum; one raised element beats it (and is the only maximum); a NaN
// element is neither, and leaves the rest one extremum when it does not cut
// it apart.
TEST(Extrema, MatchDefinitionsOnConstantImages) {
  const Sizes shapes[] = {{50}, {17, 12}, {6, 7, 9}, {3, 4, 2, 8}};
  for (const Sizes& sizes : shapes) {
    const Case c{sizes, Sizes(sizes.size(), 3),
                 std::vector<std::uint8_t>(product(Sizes(sizes.size(), 3)), 1), CenterMiddleHigh};
    std::vector<double> values(product(sizes), 2.0);
    expectExtremaMatchDefinitions(c, values);
    values[values.size() / 2] = 3.0;
    expectExtremaMatchDefinitions(c, values);
    values[values.size() / 2] = std::numeric_limits<double>::quiet_NaN();
    expectExtremaMatchDefinitions(c, values);
  }
}

// The marking by row classes works in blocks of a few rows (about 16 KiB)
// with comparisons alone, and on double eight elements a step: rows of 301
// (no multiple of 8) in blocks that the slabs of each thread count cut
// anywhere, with values of -inf (the identity of the comparisons), NaN
// dense enough that whole neighborhoods are NaN, and equal values, under
// a box, a mask of rows along two dimensions and a cross of classes.
template <typename T>
void expectExtremaWhereNeighborsAreNaNOrInfinite(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const T levels[] = {-std::numeric_limits<T>::infinity(), 0, 1,
                      std::numeric_limits<T>::infinity()};
  const Case cases[] = {
      {{301, 9, 4}, {3, 3, 3}, std::vector<std::uint8_t>(27, 1), CenterMiddleHigh},
      {{301, 9, 4}, {3, 1, 3}, std::vector<std::uint8_t>(9, 1), CenterMiddleHigh},
      {{301, 20}, {5, 3}, {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}, CenterMiddleHigh},
  };
  for (const Case& c : cases) {
    // Stretches of 16 columns all NaN, chosen at random, whose inner
    // elements have NaN neighbors alone; a NaN in four elsewhere.
    std::vector<bool> nanStretch(c.imageSizes[0] / 16 + 1);
    for (std::size_t i = 0; i < nanStretch.size(); ++i) nanStretch[i] = random() % 3 == 0;
    std::vector<T> values(product(c.imageSizes));
    for (std::size_t x = 0; x < values.size(); ++x) {
      const bool nan = nanStretch[x % c.imageSizes[0] / 16] || random() % 4 == 0;
      values[x] = nan ? std::numeric_limits<T>::quiet_NaN() : levels[random() % 4];
    }
    expectExtremaMatchDefinitions(c, values);
  }
}

TEST(Extrema, MatchDefinitionsWhereNeighborsAreNaNOrInfinite) {
  expectExtremaWhereNeighborsAreNaNOrInfinite<double>(29);
  expectExtremaWhereNeighborsAreNaNOrInfinite<float>(31);
}

// Strict extrema under a border mode: every nonzero member reads what the
// mode gives (the value for constant); NaN reads keep x.
template <typename T, typename Beats>
std::vector<std::uint8_t> strictUnderMode(const std::vector<T>& values, const Sizes& sizes,
                                          const Offsets& mask, zorvane::BorderMode mode, T value,
                                          Beats beats) {
  Offsets nonzero;
  for (const auto& o : mask)
    if (std::any_of(o.begin(), o.end(), [](std::int64_t v) { return v != 0; }))
      nonzero.push_back(o);
  std::vector<std::uint8_t> marks(values.size());
  for (std::uint64_t x = 0; x < values.size(); ++x) {
    bool qualifies = values[x] == values[x];
    for (const std::int64_t index : extendedIndices(nonzero, sizes, x, mode)) {
      if (index < 0 && mode != zorvane::BorderMode::constant) continue;
      const T read = index < 0 ? value : values[static_cast<std::size_t>(index)];
      qualifies = qualifies && (read != read || beats(values[x], read));
    }
    marks[x] = qualifies;
  }
  return marks;
}

// Few levels (plateaus reaching the border), NaN in the floating images, a
// border value among the levels, above and below them, or NaN.
template <typename T>
void expectStrictExtremaUnderEveryMode(std::uint64_t seed) {
  using zorvane::BorderMode;
  std::mt19937_64 random(seed);
  const double borderValues[] = {0, 1, 5, -1, std::numeric_limits<double>::quiet_NaN()};
  const auto greater = [](T a, T b) { return a > b; };
  const auto less = [](T a, T b) { return a < b; };
  for (const Case& c : randomCases(seed + 1, 10)) {
    auto values =
        randomValues<T>(random, product(c.imageSizes), 2 + static_cast<int>(random() % 3));
    if constexpr (std::is_floating_point_v<T>) {
      for (auto& v : values)
        if (random() % 7 == 0) v = std::numeric_limits<T>::quiet_NaN();
    }
    const auto mask = c.description();
    const auto offsets = offsetsOf(mask);
    const ImageView<const T> input(values.data(), c.imageSizes);
    for (const BorderMode mode : {BorderMode::ignore, BorderMode::constant, BorderMode::nearest,
                                  BorderMode::reflect, BorderMode::mirror, BorderMode::wrap}) {
      double value = borderValues[random() % (std::is_floating_point_v<T> ? 5 : 4)];
      const zorvane::Border border{mode, value};
      // The border value as the pixel type, converted as the morphology
      // converts it (-1 as uint8 is 255); a plain cast of a negative double
      // to an unsigned type is undefined.
      const T pixelValue = zorvane::detail::borderValueAs<T>(value);
      const auto maxima = strictUnderMode(values, c.imageSizes, offsets, mode, pixelValue, greater);
      const auto minima = strictUnderMode(values, c.imageSizes, offsets, mode, pixelValue, less);
      for (unsigned threads : {1U, 2U, 7U}) {
        SCOPED_TRACE(c.describe() + ", mode " + std::to_string(static_cast<int>(mode)) +
                     ", value " + std::to_string(value) + ", threads " + std::to_string(threads));
        ASSERT_EQ(zorvane::strictLocalMaxima(input, mask, border, threads), maxima);
        std::vector<std::uint8_t> marks(values.size(), 7);
        zorvane::strictLocalMinima(input, ImageView<std::uint8_t>(marks.data(), c.imageSizes), mask,
                                   border, threads);
        ASSERT_EQ(marks, minima);
      }
    }
  }
}

TEST(Extrema, StrictOnesMatchTheirDefinitionUnderEveryMode) {
  expectStrictExtremaUnderEveryMode<std::int16_t>(41);
  expectStrictExtremaUnderEveryMode<std::uint8_t>(43);
  expectStrictExtremaUnderEveryMode<float>(45);
}

// A bright pixel at the corner is a strict maximum when nothing outside
// counts or the outside is darker, not when the border repeats it.
TEST(Extrema, BorderModesDecideAtTheCorner) {
  const std::vector<std::uint8_t> values{9, 1, 1, 1, 1, 1, 1, 1, 1};
  const ImageView<const std::uint8_t> input(values.data(), {3, 3});
  const auto box = zorvane::box({3, 3});
  using zorvane::BorderMode;
  const struct {
    zorvane::Border border;
    std::uint8_t corner;
  } rows[] = {{{BorderMode::ignore, 0}, 1},   {{BorderMode::constant, 3}, 1},
              {{BorderMode::constant, 9}, 0}, {{BorderMode::nearest, 0}, 0},
              {{BorderMode::reflect, 0}, 0},  {{BorderMode::mirror, 0}, 1},
              {{BorderMode::wrap, 0}, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.border.mode));
    EXPECT_EQ(zorvane::strictLocalMaxima(input, box, row.border)[0], row.corner);
  }
}

// A constant image is one plateau without a neighbor outside it: a regional
// maximum and minimum everywhere, a strict one nowhere (its neighbors are
// equal) except where no neighbor is in bounds.
// A NaN neighbor is no value to compare with: it keeps no element from being
// a strict extremum, and is never one itself.
TEST(Extrema, NaNNeighborsKeepNoElementFromBeingAStrictExtremum) {
  // Element 0's only neighbor is NaN: both a strict maximum and minimum.
  const std::vector<double> values{1, std::numeric_limits<double>::quiet_NaN(), 0, 2};
  const zorvane::ImageView<const double> input(values.data(), {4});
  EXPECT_EQ(zorvane::strictLocalMaxima(input, zorvane::box({3})),
            (std::vector<std::uint8_t>{1, 0, 0, 1}));
  EXPECT_EQ(zorvane::strictLocalMinima(input, zorvane::box({3})),
            (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

TEST(Extrema, ConstantImageIsOneRegionalExtremumAndNoStrictOne) {
  const std::vector<float> values(12, 4.0f);
  const ImageView<const float> input(values.data(), {4, 3});
  const auto mask = zorvane::box({3, 3});
  EXPECT_EQ(zorvane::regionalMaxima(input, mask), std::vector<std::uint8_t>(12, 1));
  EXPECT_EQ(zorvane::regionalMinima(input, mask), std::vector<std::uint8_t>(12, 1));
  EXPECT_EQ(zorvane::strictLocalMaxima(input, mask), std::vector<std::uint8_t>(12, 0));
  EXPECT_EQ(zorvane::strictLocalMaxima(input, zorvane::box({1, 1})),
            std::vector<std::uint8_t>(12, 1));
}

TEST(Extrema, WritesBoolOutputs) {
  const std::vector<int> values{1, 3, 3, 2, 5, 0};
  bool marks[6] = {};
  zorvane::regionalMaxima(ImageView<const int>(values.data(), {6}), ImageView<bool>(marks, {6}),
                          zorvane::connectivity(1, 1));
  EXPECT_EQ(std::vector<bool>(marks, marks + 6),
            (std::vector<bool>{false, true, true, false, true, false}));
}

TEST(Extrema, RejectBadArgumentsBeforeWriting) {
  std::vector<float> values(12, 1.0f);
  std::vector<std::uint8_t> marks(12, 7);
  const ImageView<const float> input(values.data(), {4, 3});
  const ImageView<std::uint8_t> output(marks.data(), {4, 3});
  const auto mask = zorvane::box({3, 3});
  struct BadCall {
    const char* argument;
    std::function<void()> call;
  };
  const BadCall calls[] = {
      {"output",
       [&] { zorvane::regionalMaxima(input, ImageView<std::uint8_t>(marks.data(), {12}), mask); }},
      {"output",
       [&] {
         zorvane::strictLocalMinima(
             input, ImageView<std::uint8_t>(reinterpret_cast<std::uint8_t*>(values.data()), {4, 3}),
             mask);
       }},
      {"mask", [&] { zorvane::regionalMinima(input, output, zorvane::fromBytes({0}, {1})); }},
      {"mask",
       [&] {
         zorvane::strictLocalMaxima(input, output, zorvane::box({3, 3, 3}));
       }},
      {"threads", [&] { zorvane::regionalMaxima(input, output, mask, 0); }},
  };
  for (const BadCall& bad : calls) {
    SCOPED_TRACE(bad.argument);
    expectInvalidArgument(bad.call, bad.argument);
    EXPECT_EQ(marks, std::vector<std::uint8_t>(12, 7));
  }
}

}  // namespace
