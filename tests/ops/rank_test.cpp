// Rank filters against gather-and-sort on seeded random cases: every border
// mode, the median, percentiles and explicit ranks, 1- to 4-D masks of every
// size the paths split on, values with many ties, NaN and infinities.

#include <zorvane/masks.hpp>
#include <zorvane/morphology.hpp>
#include <zorvane/rank.hpp>

#include <cmath>
#include <limits>

#include "../support/ops_instances_morphology.hpp"
#include "../support/ops_instances_rank.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::Border;
using zorvane::BorderMode;

constexpr BorderMode kModes[] = {BorderMode::ignore,  BorderMode::constant, BorderMode::nearest,
                                 BorderMode::reflect, BorderMode::mirror,   BorderMode::wrap};

enum class Kind { median, percentile, rank };

struct Request {
  Kind kind;
  double percent;      // Kind::percentile
  std::uint64_t rank;  // Kind::rank
};

// The rank among n values, written from the definition in the header.
std::uint64_t rankAmong(const Request& request, std::uint64_t n, std::uint64_t maskSize) {
  switch (request.kind) {
    case Kind::median:
      return n / 2;
    case Kind::percentile: {
      if (request.percent == 100) return n - 1;
      const auto r = static_cast<std::uint64_t>(static_cast<double>(n) * request.percent / 100.0);
      return std::min(r, n - 1);
    }
    case Kind::rank:
      return request.rank * n / maskSize;
  }
  return 0;
}

template <typename T>
bool nanAware(T a, T b) {
  if (isNaN(a)) return false;
  return isNaN(b) || a < b;
}

template <typename T>
std::vector<T> bruteRank(const std::vector<T>& in, const Sizes& sizes, const Offsets& offsets,
                         const Request& request, const Border& border, T constant) {
  std::vector<T> out(in.size());
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    std::vector<T> values;
    for (const std::int64_t index : extendedIndices(offsets, sizes, x, border.mode)) {
      if (index >= 0) {
        values.push_back(in[static_cast<std::size_t>(index)]);
      } else if (border.mode == BorderMode::constant) {
        values.push_back(constant);
      }
    }
    if (values.empty()) {
      out[x] = T{};
      continue;
    }
    std::sort(values.begin(), values.end(), nanAware<T>);
    out[x] = values[rankAmong(request, values.size(), offsets.size())];
  }
  return out;
}

// Values with many ties: a handful of levels from the whole range of the
// type, for floating types including NaN and both infinities.
template <typename T>
std::vector<T> levels(std::mt19937_64& random) {
  std::vector<T> chosen;
  if constexpr (std::is_same_v<T, bool>) {
    chosen = {false, true};
  } else if constexpr (std::is_floating_point_v<T>) {
    chosen = {std::numeric_limits<T>::quiet_NaN(),
              std::numeric_limits<T>::infinity(),
              -std::numeric_limits<T>::infinity(),
              T(0),
              T(-0.0),
              T(-1.5)};
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (int k = 0; k < 6; ++k) chosen.push_back(static_cast<T>(any(random)));
  } else {
    std::uniform_int_distribution<long long> any(std::numeric_limits<T>::lowest(),
                                                 std::numeric_limits<T>::max());
    chosen = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()};
    for (int k = 0; k < 10; ++k) chosen.push_back(static_cast<T>(any(random)));
  }
  // Distinct values close together, which share a bucket of the windows
  // of 4- and 8-byte types.
  if constexpr (!std::is_same_v<T, bool>) {
    for (int k = 1; k <= 4; ++k)
      chosen.push_back(std::is_floating_point_v<T> ? static_cast<T>(1 + k * 1e-6)
                                                   : static_cast<T>(100 + k));
  }
  return chosen;
}

template <typename T>
std::vector<T> randomValues(std::mt19937_64& random, std::uint64_t count) {
  const std::vector<T> chosen = levels<T>(random);
  // Half of the images draw from few levels (ties), the others from the
  // whole range (16-bit values fill many coarse bins).
  const bool fewLevels = random() % 2 == 0 || std::is_floating_point_v<T>;
  std::uniform_int_distribution<std::size_t> pick(0, chosen.size() - 1);
  std::vector<T> values(count);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (fewLevels || std::is_same_v<T, bool>) {
      values[i] = chosen[pick(random)];
    } else {
      values[i] = static_cast<T>(random());
    }
  }
  // A share of NaN from none to most, so that ranks land on them.
  if constexpr (std::is_floating_point_v<T>) {
    const std::uint64_t share = random() % 4;
    for (auto& v : values)
      if (random() % 4 < share) v = std::numeric_limits<T>::quiet_NaN();
  }
  return values;
}

// Masks from a single member to dense 8 x 8 boxes, so that every path
// (selection network, sliding window, gathering) gets cases.
Case rankCase(std::mt19937_64& random, std::size_t imageDims, std::size_t maskDims) {
  Case c = randomCase(random, imageDims, maskDims);
  if (maskDims <= 2 && random() % 2 == 0) {
    c.maskSizes.clear();
    for (std::size_t d = 0; d < maskDims; ++d) c.maskSizes.push_back(1 + random() % 8);
    c.maskBytes.assign(product(c.maskSizes), 1);
    if (random() % 2 == 0)
      for (auto& byte : c.maskBytes) byte = random() % 3 != 0 ? 1 : 0;
    c.maskBytes[random() % c.maskBytes.size()] = 1;
  }
  return c;
}

Request randomRequest(std::mt19937_64& random, std::uint64_t maskSize) {
  switch (random() % 3) {
    case 0:
      return {Kind::median, 0, 0};
    case 1: {
      const double percents[] = {0, 10, 25, 33.3, 50, 75, 90, 99.9, 100};
      return {Kind::percentile, percents[random() % 9], 0};
    }
    default:
      return {Kind::rank, 0, random() % maskSize};
  }
}

template <typename T>
void run(const Request& request, zorvane::ImageView<const T> in, zorvane::ImageView<T> out,
         const NeighborhoodDescription& mask, const Border& border, unsigned threads) {
  switch (request.kind) {
    case Kind::median:
      zorvane::medianFilter(in, out, mask, border, threads);
      break;
    case Kind::percentile:
      zorvane::percentileFilter(in, out, mask, request.percent, border, threads);
      break;
    case Kind::rank:
      zorvane::rankFilter(in, out, mask, request.rank, border, threads);
      break;
  }
}

template <typename T>
T constantFor(std::mt19937_64& random) {
  const std::vector<T> chosen = levels<T>(random);
  return chosen[random() % chosen.size()];
}

template <typename T>
class RankFilter : public ::testing::Test {};

using PixelTypes = ::testing::Types<bool, std::uint8_t, std::int8_t, std::int16_t, std::uint16_t,
                                    std::int32_t, float, double, long double>;
TYPED_TEST_SUITE(RankFilter, PixelTypes, ::testing::internal::DefaultNameGenerator);

// Every mode and request on random images and masks of 1 to 4 dimensions,
// on 1, 2 and 7 threads.
TYPED_TEST(RankFilter, MatchesSortedNeighborsUnderEveryMode) {
  using T = TypeParam;
  std::mt19937_64 random(20261226);
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int trial = 0; trial < 30; ++trial) {
      const Case c = rankCase(random, imageDims, 1 + random() % imageDims);
      const NeighborhoodDescription mask = c.description();
      const std::vector<T> in = randomValues<T>(random, product(c.imageSizes));
      // A buffer of its own: std::vector<bool> has none.
      const std::unique_ptr<T[]> pixels(new T[in.size() + 1]);
      std::copy(in.begin(), in.end(), pixels.get());
      const Request request = randomRequest(random, mask.getNumNeighbors());
      for (const BorderMode mode : kModes) {
        const T constant = constantFor<T>(random);
        const Border border{mode, static_cast<double>(constant)};
        const std::vector<T> expected =
            bruteRank(in, c.imageSizes, offsetsOf(mask), request, border, constant);
        for (const unsigned threads : {1U, 2U, 7U}) {
          std::unique_ptr<T[]> out(new T[in.size() + 1]);
          run<T>(request, zorvane::ImageView<const T>(pixels.get(), c.imageSizes),
                 zorvane::ImageView<T>(out.get(), c.imageSizes), mask, border, threads);
          EXPECT_TRUE(sameValues(std::vector<T>(out.get(), out.get() + in.size()), expected))
              << c.describe() << ", mode " << static_cast<int>(mode) << ", kind "
              << static_cast<int>(request.kind) << " " << request.percent << " " << request.rank
              << ", threads " << threads;
        }
      }
    }
  }
}

// Values for the windows of 4- and 8-byte types, whose buckets are fitted
// to the image: continuous noise (one value per bucket), noise with ties,
// the special values mixed in, and a dense cluster of distinct values
// beside a far outlier (the cluster then shares few groups of the range).
enum class Spread { noise, ties, special, cluster };

template <typename T>
std::vector<T> spreadValues(std::mt19937_64& random, std::uint64_t count, Spread spread) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<T> values(count);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double u = unit(random);
    if constexpr (std::is_floating_point_v<T>) {
      values[i] =
          spread == Spread::ties ? static_cast<T>(std::floor(u * 6) / 4) : static_cast<T>(u);
    } else {
      // Through a 64-bit integer: unsigned types take the negative values
      // modulo their range, which a conversion from double leaves undefined.
      values[i] = static_cast<T>(
          static_cast<std::int64_t>(spread == Spread::ties ? std::floor(u * 6) : u * 2e9 - 1e9));
    }
  }
  if (spread == Spread::cluster) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = std::is_floating_point_v<T> ? static_cast<T>(1 + (i % 17) * 1e-6)
                                              : static_cast<T>(1000 + i % 17);
    }
    values[random() % values.size()] = std::numeric_limits<T>::lowest();
  }
  if constexpr (std::is_floating_point_v<T>) {
    if (spread == Spread::special) {
      const T special[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                           -std::numeric_limits<T>::infinity(), T(0), -T(0)};
      for (auto& v : values)
        if (random() % 3 == 0) v = special[random() % 5];
    }
  }
  return values;
}

template <typename T>
class RankFilterWideTypes : public ::testing::Test {};

using WideTypes = ::testing::Types<std::int32_t, std::uint32_t, std::int64_t, float, double>;
TYPED_TEST_SUITE(RankFilterWideTypes, WideTypes, ::testing::internal::DefaultNameGenerator);

// Boxes and a sparse mask over 2- and 3-D images, whose mask rows are read
// again for many image rows, under every mode and request and on 1, 2 and
// 7 threads; ignore changes the member count near every border.
TYPED_TEST(RankFilterWideTypes, MatchesSortedNeighborsForEverySpread) {
  using T = TypeParam;
  std::mt19937_64 random(51);
  struct Shape {
    Sizes image;
    Sizes mask;
    bool sparse;
  };
  const Shape shapes[] = {{{11, 9, 8}, {5, 5, 5}, false},
                          {{9, 7, 6}, {3, 3, 3}, false},
                          {{10, 9, 7}, {5, 4, 3}, true},
                          {{37, 13}, {7, 7}, false}};
  for (const Shape& shape : shapes) {
    Case c{shape.image, shape.mask, std::vector<std::uint8_t>(product(shape.mask), 1),
           CenterMiddleHigh};
    if (shape.sparse)
      for (std::size_t i = 0; i < c.maskBytes.size(); ++i) c.maskBytes[i] = i % 3 != 1 ? 1 : 0;
    const NeighborhoodDescription mask = c.description();
    for (const Spread spread : {Spread::noise, Spread::ties, Spread::special, Spread::cluster}) {
      const std::vector<T> in = spreadValues<T>(random, product(c.imageSizes), spread);
      const Request request = randomRequest(random, mask.getNumNeighbors());
      for (const BorderMode mode : kModes) {
        // A border value outside the image's values, or one of them.
        const T constant = random() % 2 == 0 ? in[random() % in.size()] : static_cast<T>(-7);
        const Border border{mode, static_cast<double>(constant)};
        const std::vector<T> expected =
            bruteRank(in, c.imageSizes, offsetsOf(mask), request, border, constant);
        for (const unsigned threads : {1U, 2U, 7U}) {
          std::vector<T> out(in.size());
          run<T>(request, zorvane::ImageView<const T>(in.data(), c.imageSizes),
                 zorvane::ImageView<T>(out.data(), c.imageSizes), mask, border, threads);
          EXPECT_TRUE(sameValues(out, expected))
              << c.describe() << ", spread " << static_cast<int>(spread) << ", mode "
              << static_cast<int>(mode) << ", kind " << static_cast<int>(request.kind) << " "
              << request.percent << " " << request.rank << ", threads " << threads;
        }
      }
    }
  }
}

// The selection networks: 3 x 3 and 5 x 5 boxes (sorted columns) and other
// masks up to 64 members (lanes of keys), on images wide enough for runs of
// several blocks and on images narrower than the mask, under every mode and
// request and on 1, 2 and 7 threads.
TYPED_TEST(RankFilter, NetworksMatchSortedNeighbors) {
  using T = TypeParam;
  struct NetworkCase {
    Sizes image;
    Sizes mask;
    CenterType center;
    bool sparse;  // a third of the members dropped
  };
  const NetworkCase cases[] = {
      {{300, 7}, {3, 3}, CenterMiddleHigh, false},     {{300, 9}, {5, 5}, CenterMiddleHigh, false},
      {{4, 9}, {5, 5}, CenterMiddleHigh, false},       {{1, 7}, {3, 3}, CenterMiddleHigh, false},
      {{5, 300}, {3, 5}, CenterMiddleLow, false},      {{90, 10}, {7, 7}, CenterMiddleHigh, false},
      {{90, 10}, {8, 8}, CenterMiddleLow, false},      {{300, 8}, {5, 7}, CenterMiddleHigh, true},
      {{40, 6, 5}, {3, 3, 3}, CenterMiddleHigh, false}};
  std::mt19937_64 random(5252);
  for (const NetworkCase& nc : cases) {
    std::vector<std::uint8_t> bytes(product(nc.mask), 1);
    if (nc.sparse) {
      for (std::size_t k = 0; k < bytes.size(); k += 3) bytes[k] = 0;
    }
    const NeighborhoodDescription mask(bytes.data(), nc.mask.size(), nc.mask.data(), nc.center);
    const std::uint64_t members = mask.getNumNeighbors();
    const std::vector<T> in = randomValues<T>(random, product(nc.image));
    const std::unique_ptr<T[]> pixels(new T[in.size()]);
    std::copy(in.begin(), in.end(), pixels.get());
    const Request requests[] = {{Kind::median, 0, 0},
                                {Kind::rank, 0, 0},
                                {Kind::rank, 0, members - 1},
                                {Kind::rank, 0, random() % members},
                                {Kind::percentile, 30, 0}};
    for (const Request& request : requests) {
      for (const BorderMode mode : kModes) {
        const T constant = constantFor<T>(random);
        const Border border{mode, static_cast<double>(constant)};
        const std::vector<T> expected =
            bruteRank(in, nc.image, offsetsOf(mask), request, border, constant);
        for (const unsigned threads : {1U, 2U, 7U}) {
          std::unique_ptr<T[]> out(new T[in.size()]);
          run<T>(request, zorvane::ImageView<const T>(pixels.get(), nc.image),
                 zorvane::ImageView<T>(out.get(), nc.image), mask, border, threads);
          EXPECT_TRUE(sameValues(std::vector<T>(out.get(), out.get() + in.size()), expected))
              << "image " << nc.image[0] << " x " << nc.image[1] << ", mask " << nc.mask[0] << " x "
              << nc.mask[1] << ", mode " << static_cast<int>(mode) << ", kind "
              << static_cast<int>(request.kind) << " " << request.rank << ", threads " << threads;
        }
      }
    }
  }
}

// A row too long to keep converted copies of (over 4 MiB for the two rows
// a 1-D mask keeps): the steps read the image itself, with the same results.
TEST(RankFilterCases, LongRowsOfWideTypesReadTheImage) {
  std::mt19937_64 random(3);
  const Sizes sizes = {140000};
  const std::vector<double> in = spreadValues<double>(random, sizes[0], Spread::special);
  const auto line = zorvane::box({31}, CenterMiddleHigh);
  for (const BorderMode mode : {BorderMode::ignore, BorderMode::reflect}) {
    const Border border{mode, 0};
    const std::vector<double> out =
        zorvane::medianFilter(zorvane::ImageView<const double>(in.data(), sizes), line, border);
    EXPECT_TRUE(
        sameValues(out, bruteRank(in, sizes, offsetsOf(line), {Kind::median, 0, 0}, border, 0.0)))
        << "mode " << static_cast<int>(mode);
  }
}

template <typename T>
class RankFilterFloating : public ::testing::Test {};
using FloatingTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(RankFilterFloating, FloatingTypes, ::testing::internal::DefaultNameGenerator);

// The networks take NaN as +inf and count the NaN where the result is +inf:
// the median of 25 values is NaN from 13 NaN on, a real +inf when it is the
// largest number below 12 NaN, and a zero of either sign among zeros. Each
// through the 5 x 5 box and through a line of 25 (the lanes).
TYPED_TEST(RankFilterFloating, NetworkMediansAtTheNaNThreshold) {
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T inf = std::numeric_limits<T>::infinity();
  struct Window {
    int nans;
    std::vector<T> rest;  // repeated to fill 25 - nans
    T median;
  };
  const Window windows[] = {{12, {T(-2), T(7), -inf}, T(7)}, {12, {inf, T(-1)}, inf},
                            {13, {T(1), inf}, nan},          {24, {T(3)}, nan},
                            {12, {T(-0.0), T(0)}, T(0)},     {0, {T(-0.0), T(0), T(-0.0)}, T(0)},
                            {11, {-inf, T(5)}, T(5)}};
  std::mt19937_64 random(99);
  const auto box = zorvane::box({5, 5}, CenterMiddleHigh);
  const auto line = zorvane::box({25}, CenterMiddleHigh);
  for (const Window& w : windows) {
    std::vector<T> values(25, nan);
    for (std::size_t k = static_cast<std::size_t>(w.nans); k < values.size(); ++k)
      values[k] = w.rest[k % w.rest.size()];
    std::shuffle(values.begin(), values.end(), random);
    // One interior location each: the middle of a 5 x 5 image and of a
    // line of 25.
    const Border nearest{BorderMode::nearest, 0};
    const std::vector<T> ofBox =
        zorvane::medianFilter(zorvane::ImageView<const T>(values.data(), {5, 5}), box, nearest);
    const std::vector<T> ofLine =
        zorvane::medianFilter(zorvane::ImageView<const T>(values.data(), {25}), line, nearest);
    for (const T median : {ofBox[12], ofLine[12]}) {
      if (std::isnan(w.median)) {
        EXPECT_TRUE(std::isnan(median)) << w.nans << " NaN: " << median;
      } else {
        EXPECT_EQ(median, w.median) << w.nans << " NaN";
      }
    }
  }
}

// The median of a box built with CenterMiddleHigh, for a 3 x 2 image under
// reflect and ignore: the worked values, even sizes included.
TEST(RankFilterCases, WorkedMedians) {
  const std::vector<std::uint8_t> in = {1, 9, 5,  //
                                        7, 3, 8};
  const zorvane::ImageView<const std::uint8_t> image(in.data(), {3, 2});
  const auto box = zorvane::box({2, 2}, CenterMiddleHigh);  // offsets -1 .. 0
  // reflect: location (0, 0) reads rows -1 and 0 as row 0, columns -1 and 0
  // as column 0: {1, 1, 1, 1} -> 1; (2, 0) reads {9, 5, 9, 5} -> 9.
  EXPECT_EQ(zorvane::medianFilter(image, box, Border{BorderMode::reflect, 0}),
            (std::vector<std::uint8_t>{1, 9, 9, 7, 7, 8}));
  // constant 4: (0, 0) reads {4, 4, 4, 1} -> 4.
  EXPECT_EQ(zorvane::medianFilter(image, box, zorvane::constantBorder(4)),
            (std::vector<std::uint8_t>{4, 4, 5, 4, 7, 8}));
  // ignore: (1, 1) has {1, 9, 7, 3}, rank 2 -> 7; (0, 0) has {1}.
  EXPECT_EQ(zorvane::medianFilter(image, box), (std::vector<std::uint8_t>{1, 9, 9, 7, 7, 8}));
  // An explicit rank scales to the in-bounds count: rank 3 of 4 is the
  // largest of however many there are.
  EXPECT_EQ(zorvane::rankFilter(image, box, 3), (std::vector<std::uint8_t>{1, 9, 9, 7, 9, 9}));
}

// NaN sorts above +inf: with two NaN among three values the median is NaN,
// with one it is the larger number.
TEST(RankFilterCases, NaNOrdersAboveInfinity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> in = {nan, inf, nan, -inf, 2};
  const auto line = zorvane::box({3}, CenterMiddleHigh);
  const Border nearest{BorderMode::nearest, 0};
  const std::vector<double> median =
      zorvane::medianFilter(zorvane::ImageView<const double>(in.data(), {5}), line, nearest);
  EXPECT_TRUE(std::isnan(median[0]));  // nan nan inf
  EXPECT_TRUE(std::isnan(median[1]));  // nan inf nan
  EXPECT_EQ(median[2], inf);           // inf nan -inf
  EXPECT_EQ(median[3], 2);             // nan -inf 2
  EXPECT_EQ(median[4], 2);             // -inf 2 2
}

// A 151 x 151 box on 300 x 300 runs with memory of the mask's size (a table
// of offsets per member pair would need gigabytes) and matches the brute
// force at sampled locations, border and interior.
TEST(RankFilterCases, LargeBoxRunsInBoundedMemory) {
  std::mt19937_64 random(7);
  const Sizes sizes = {300, 300};
  std::vector<std::uint8_t> in(300 * 300);
  for (auto& v : in) v = static_cast<std::uint8_t>(random());
  const auto box = zorvane::box({151, 151}, CenterMiddleHigh);
  const Border reflect{BorderMode::reflect, 0};
  const std::vector<std::uint8_t> out = zorvane::percentileFilter(
      zorvane::ImageView<const std::uint8_t>(in.data(), sizes), box, 30.0, reflect, 4);
  const Offsets offsets = offsetsOf(box);
  for (const std::uint64_t x : {0ULL, 299ULL, 150ULL * 300 + 150, 89999ULL, 12345ULL}) {
    std::vector<std::uint8_t> values;
    for (const std::int64_t index : extendedIndices(offsets, sizes, x, BorderMode::reflect))
      values.push_back(in[static_cast<std::size_t>(index)]);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(out[x], values[values.size() * 30 / 100]) << "location " << x;
  }
}

// 64-bit pixels beyond 2^53, where doubles lose digits, under constant
// border values that convert to them exactly as scipy casts cval (C's
// conversion, written out per row): every rank, and the erosion and
// dilation, against gather-and-sort with that pixel. The image holds the
// border pixel's neighbors b - 1 and b + 1, which a comparison of doubles
// takes for b.
template <typename T>
void expectExactBorderValue(double value, T pixel) {
  SCOPED_TRACE(std::to_string(value) + " as " + std::to_string(pixel));
  std::mt19937_64 random(static_cast<std::uint64_t>(pixel));
  const Sizes sizes = {9, 4};
  std::vector<T> in(product(sizes));
  for (auto& v : in) {
    const auto pick = random() % 4;
    const auto bits = static_cast<std::uint64_t>(pixel);  // b - 1 and b + 1 wrap
    v = pick == 0 ? static_cast<T>(bits - 1)
                  : (pick == 1 ? static_cast<T>(bits + 1) : static_cast<T>(random()));
  }
  const zorvane::ImageView<const T> image(in.data(), sizes);
  const auto box = zorvane::box({3, 3});
  const Border border = zorvane::constantBorder(value);
  const Offsets offsets = offsetsOf(box);
  for (const std::uint64_t rank : {0, 4, 8}) {
    const Request request{Kind::rank, 0, rank};
    const auto expected = bruteRank(in, sizes, offsets, request, border, pixel);
    for (const unsigned threads : {1U, 2U, 7U}) {
      EXPECT_EQ(zorvane::rankFilter(image, box, rank, border, threads), expected)
          << "rank " << rank << ", threads " << threads;
    }
    if (rank == 0) {
      EXPECT_EQ(zorvane::greyErosion(image, box, border), expected);
    } else if (rank == 8) {
      EXPECT_EQ(zorvane::greyDilation(image, box, border), expected);
    }
  }
}

TEST(RankFilterCases, SixtyFourBitBorderValuesAreExact) {
  constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  const struct {
    double value;
    std::int64_t asInt64;
    std::uint64_t asUint64;
  } rows[] = {
      {1152921504606846976.0, std::int64_t{1} << 60, std::uint64_t{1} << 60},      // 2^60
      {-4611686018427387904.0, -(std::int64_t{1} << 62), std::uint64_t{3} << 62},  // -2^62
      {-1, -1, std::numeric_limits<std::uint64_t>::max()},
      {-4097.5, -4097, std::numeric_limits<std::uint64_t>::max() - 4096},
      {1.5e19, int64Min, 15000000000000000000u},
      {1e30, int64Min, 0},  // scipy's rank_filter of uint64 with cval=1e30 reads 0
      {-1e19, int64Min, half},
      {std::numeric_limits<double>::quiet_NaN(), int64Min, half},
  };
  for (const auto& row : rows) {
    expectExactBorderValue<std::int64_t>(row.value, row.asInt64);
    expectExactBorderValue<std::uint64_t>(row.value, row.asUint64);
  }
}

TEST(RankFilterCases, RefusesBadArgumentsBeforeWriting) {
  std::vector<float> in(12, 1.0f), out(12, 5.0f), shorter(11, 5.0f);
  const zorvane::ImageView<const float> image(in.data(), {4, 3});
  const zorvane::ImageView<float> output(out.data(), {4, 3});
  const auto box = zorvane::box({3, 3}, CenterMiddleHigh);
  expectInvalidArgument([&] { zorvane::rankFilter(image, output, box, 9); }, "rank");
  expectInvalidArgument([&] { zorvane::percentileFilter(image, output, box, 100.5); }, "percent");
  expectInvalidArgument([&] { zorvane::percentileFilter(image, output, box, -1.0); }, "percent");
  expectInvalidArgument(
      [&] {
        zorvane::percentileFilter(image, output, box, std::numeric_limits<double>::quiet_NaN());
      },
      "percent");
  expectInvalidArgument(
      [&] { zorvane::medianFilter(image, zorvane::ImageView<float>(shorter.data(), {11}), box); },
      "output");
  expectInvalidArgument([&] { zorvane::medianFilter(image, output, box, {}, 0); }, "threads");
  expectInvalidArgument(
      [&] {
        zorvane::medianFilter(image, output, zorvane::box({3, 3, 3}));
      },
      "mask");
  EXPECT_EQ(out, std::vector<float>(12, 5.0f));
}

}  // namespace
