// Iterated and masked binary dilation and erosion, propagation, hole filling
// and hit-or-miss against the naive forms of their definitions: a full pass
// over every element, repeated until the state repeats; random structures
// (asymmetric, even-sized, without their center), 1-4 dimensions, every
// thread count.

#include <zorvane/binary.hpp>
#include <zorvane/masks.hpp>

#include <map>
#include <optional>
#include <stdexcept>

#include "../support/ops_instances_binary.hpp"
#include "../support/ops_instances_morphology.hpp"
#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::BinaryPasses;
using zorvane::Border;
using zorvane::BorderMode;
using zorvane::ImageView;
using Bytes = std::vector<std::uint8_t>;

// Each expected result is computed once without threads and then compared at each of these counts,
// so a result that depends on how the work is split fails here.
const unsigned threadCounts[] = {1, 2, 7};

// Subscripts of a location, padded to numDims.
std::vector<std::int64_t> subscriptsOf(std::uint64_t location, const Sizes& sizes,
                                       std::size_t numDims) {
  // Dimension 0 varies fastest: in a 5 x 5 image location 7 gives 7 % 5 = 2, then 1 % 5 = 1, so
  // the subscripts are (2, 1). Dimensions the image lacks stay 0, which lets a structure with more
  // dimensions than the image be walked by the same loop.
  std::vector<std::int64_t> s(numDims, 0);
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    s[d] = static_cast<std::int64_t>(location % sizes[d]);
    location /= sizes[d];
  }
  return s;
}

// The element at subscripts + sign * offset, or -1 outside the image.
std::int64_t neighborAt(const std::vector<std::int64_t>& s, const std::vector<std::int64_t>& o,
                        int sign, const Sizes& sizes) {
  // The linear index is built with the same dimension order as in subscriptsOf. In a 5 x 5 image,
  // (2, 1) with offset (1, 1) gives (3, 2) = 3 + 2 * 5 = 13 for sign 1, and (1, 0) = 1 for sign
  // -1.
  std::int64_t index = 0;
  std::int64_t stride = 1;
  for (std::size_t d = 0; d < s.size(); ++d) {
    // A dimension beyond the image has size 1, so a nonzero offset along it always lands outside.
    const std::int64_t size = d < sizes.size() ? static_cast<std::int64_t>(sizes[d]) : 1;
    // Missing trailing subscripts of an offset count as 0. An empty offset therefore means the
    // element itself, which naiveFillHoles relies on.
    const std::int64_t p = s[d] + sign * (d < o.size() ? o[d] : 0);
    // The test has to be made per dimension: a step past the end of a row would otherwise yield a
    // valid index in the next row.
    if (p < 0 || p >= size) return -1;
    index += p * stride;
    stride *= size;
  }
  return index;
}

// The larger dimension count of the image and its offsets, so that neighborAt visits every
// subscript of an offset and can't miss a step out of the image.
std::size_t dimsOf(const Sizes& sizes, const Offsets& offsets) {
  std::size_t n = sizes.size();
  for (const auto& o : offsets) n = std::max(n, o.size());
  return n;
}

// One pass: dilation reads x - o, erosion x + o; outside: ignore or the value.
Bytes onePass(const Bytes& in, const Sizes& sizes, const Offsets& structure, bool dilate,
              const Border& border) {
  Bytes out(in.size());
  const std::size_t numDims = dimsOf(sizes, structure);
  for (std::uint64_t x = 0; x < in.size(); ++x) {
    const auto s = subscriptsOf(x, sizes, numDims);
    // These are the results over no neighbors at all: if the border mode ignores every read of an
    // element, dilation gives 0 and erosion gives 1.
    bool any = false;
    bool all = true;
    for (const auto& o : structure) {
      const std::int64_t n = neighborAt(s, o, dilate ? -1 : 1, sizes);
      if (n < 0 && border.mode == BorderMode::ignore) continue;
      // Every mode other than ignore is treated here as a constant border, so callers must not
      // pass modes such as reflect. Any nonzero pixel or border value counts as set.
      const bool value = n < 0 ? border.value != 0 : in[static_cast<std::size_t>(n)] != 0;
      any = any || value;
      all = all && value;
    }
    out[x] = (dilate ? any : all) ? 1 : 0;
  }
  return out;
}

// x_(k+1) = where(region, pass(x_k), x_0): n passes, or (n < 1) until
// stable; nullopt when the passes cycle.
std::optional<Bytes> naivePasses(const Bytes& input, const Sizes& sizes, const Offsets& structure,
                                 bool dilate, const Border& border, const Bytes* region,
                                 std::int64_t n) {
  // Inputs hold any nonzero value for set, while onePass writes only 0 and 1. Without this
  // normalization the comparison of states below could see a difference between 3 and 1 where none
  // matters.
  Bytes first(input.size());
  for (std::size_t x = 0; x < input.size(); ++x) first[x] = input[x] != 0 ? 1 : 0;
  Bytes state = first;
  std::map<Bytes, std::int64_t> seen;
  // With n < 1 the loop has no bound of its own and ends through one of the returns below. A state
  // is one of finitely many 0/1 patterns, so it must either settle or repeat.
  for (std::int64_t k = 0; n < 1 || k < n; ++k) {
    Bytes next = onePass(state, sizes, structure, dilate, border);
    if (region != nullptr) {
      for (std::size_t x = 0; x < next.size(); ++x) {
        // Elements outside the region go back to their first value after each pass, not to the
        // previous one, yet their neighbors still read them in the next pass.
        if ((*region)[x] == 0) next[x] = first[x];
      }
    }
    if (n < 1) {
      // Stability is tested before the cycle check because a state that maps to itself is a
      // result, not a cycle.
      if (next == state) return state;
      // The key is the state before the pass. For states A, B, A the first two insertions succeed
      // and the third finds A again, which proves a cycle. A fixed count skips this check, so
      // nullopt can only come back when n < 1.
      if (!seen.emplace(state, k).second) return std::nullopt;
    }
    state = next;
  }
  return state;
}

// Set elements get a value from 1 to 3, so code that compares with 1 instead of testing for
// nonzero is caught. The second draw is made only for set elements, so the number of draws depends
// on the values.
Bytes randomBytes(std::mt19937_64& random, std::uint64_t count, unsigned percentSet) {
  Bytes bytes(count);
  for (auto& b : bytes)
    b = random() % 100 < percentSet ? static_cast<std::uint8_t>(1 + random() % 3) : 0;
  return bytes;
}

// Code 0 is the default border, 1 a constant border of 0 and 2 a constant border of 1.
Border borderOf(int code) {
  return code == 0 ? Border{} : zorvane::constantBorder(code == 1 ? 0.0 : 1.0);
}

template <typename T>
std::vector<T> asPixels(const Bytes& bytes) {
  return std::vector<T>(bytes.begin(), bytes.end());
}

// Runs op into a fresh output of T (bool through a plain array) as bytes.
template <typename T, typename Op>
Bytes runInto(const Bytes& input, const Sizes& sizes, Op op) {
  // A std::vector<bool> packs its elements and can't hand out a bool pointer for a view, hence the
  // plain arrays. They are not initialized, so op has to write every output element.
  const std::unique_ptr<T[]> in(new T[input.size()]);
  const std::unique_ptr<T[]> out(new T[input.size()]);
  for (std::size_t x = 0; x < input.size(); ++x) in[x] = static_cast<T>(input[x] != 0 ? 1 : 0);
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    // Any nonzero byte is set.
    for (std::size_t x = 0; x < input.size(); ++x) in[x] = input[x];
  }
  op(ImageView<const T>(in.get(), sizes), ImageView<T>(out.get(), sizes));
  // The output is copied without normalization: for uint8 a set element must be exactly 1 to equal
  // the naive result.
  return Bytes(out.get(), out.get() + input.size());
}

// Draws a case, its input, region, border and iteration count from one seeded generator, so the
// same seed repeats the same sequence and an added or moved draw changes all later cases. The
// naive result then decides whether the library must return the same bytes or throw.
template <typename T>
void checkPassesAgainstNaive(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 24; ++i) {
      const Case c =
          randomCase(random, imageDims, imageDims - (i % 5 == 4 && imageDims > 1 ? 1 : 0));
      const auto structure = c.description();
      const Offsets offsets = offsetsOf(structure);
      // The percentage of set elements runs through 20, 40, 60 and 80. As the operation alternates
      // with i, dilation gets 20 and 60, and erosion gets 40 and 80.
      const Bytes input = randomBytes(random, product(c.imageSizes), 20 + 20 * (i % 4));
      const Bytes region = randomBytes(random, input.size(), 80);
      const bool dilate = i % 2 == 0;
      // Both 0 and -1 ask for passes until the state is stable.
      const std::int64_t iterations[] = {1, 2, 3, 0, -1};
      BinaryPasses passes;
      passes.iterations = iterations[random() % 5];
      passes.border = borderOf(static_cast<int>(random() % 3));
      const bool withRegion = random() % 2 == 0;
      // The view refers to the bytes of region, which must therefore outlive every run below.
      if (withRegion) passes.region = ImageView<const std::uint8_t>(region.data(), c.imageSizes);
      const auto expected = naivePasses(input, c.imageSizes, offsets, dilate, passes.border,
                                        withRegion ? &region : nullptr, passes.iterations);
      for (const unsigned threads : threadCounts) {
        const auto run = [&] {
          return runInto<T>(input, c.imageSizes, [&](auto in, auto out) {
            if (dilate) {
              zorvane::binaryDilation<T>(in, out, structure, passes, threads);
            } else {
              zorvane::binaryErosion<T>(in, out, structure, passes, threads);
            }
          });
        };
        const std::string what = c.describe() + (dilate ? " dilation" : " erosion") +
                                 " iterations " + std::to_string(passes.iterations) +
                                 (withRegion ? " region" : "") + " threads " +
                                 std::to_string(threads);
        if (expected) {
          EXPECT_EQ(run(), *expected) << what;
        } else {
          // No value means the naive passes cycle, which happens only with 0 or -1 iterations; the
          // library has to report that as an error at each thread count.
          EXPECT_THROW(run(), std::runtime_error) << what;
        }
      }
    }
  }
}

TEST(BinaryPasses, EqualTheNaivePassesForUint8) { checkPassesAgainstNaive<std::uint8_t>(11); }
TEST(BinaryPasses, EqualTheNaivePassesForBool) { checkPassesAgainstNaive<bool>(12); }

// A checkerboard under {-1, +1} flips at every pass: until stable is an
// error naming the period, a fixed count lands where the naive passes do,
// also far beyond the first cycle.
TEST(BinaryPasses, CyclesAreDetectedAndFollowed) {
  const Sizes sizes{9};
  const Bytes input{1, 0, 1, 0, 1, 0, 1, 0, 1};
  const auto flip = zorvane::fromBytes({1, 0, 1}, {3});
  for (const bool dilate : {true, false}) {
    BinaryPasses passes;
    passes.iterations = 0;
    // The border keeps the flip alive at the ends. In dilation element 0 reads the outside and
    // element 1: with 0 outside it goes 1, 0, 1, while with 1 outside it would stay set and the
    // pattern would fill up. Erosion is the mirror case and needs 1 outside.
    passes.border = zorvane::constantBorder(dilate ? 0.0 : 1.0);
    const auto run = [&] {
      return runInto<std::uint8_t>(input, sizes, [&](auto in, auto out) {
        if (dilate) {
          zorvane::binaryDilation<std::uint8_t>(in, out, flip, passes);
        } else {
          zorvane::binaryErosion<std::uint8_t>(in, out, flip, passes);
        }
      });
    };
    try {
      run();
      ADD_FAILURE() << "no error for a cycle";
    } catch (const std::runtime_error& e) {
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the argument name.
      EXPECT_EQ(std::string(e.what()).rfind("iterations:", 0), 0U) << e.what();
      EXPECT_NE(std::string(e.what()).find("period 2"), std::string::npos) << e.what();
    }
    // The period is 2, so 2 and 1000 passes give the input back, and 5 and 1001 give its
    // complement. A library that skips whole periods must keep the remainder right.
    for (const std::int64_t n : {2, 5, 1000, 1001}) {
      passes.iterations = n;
      EXPECT_EQ(run(),
                *naivePasses(input, sizes, offsetsOf(flip), dilate, passes.border, nullptr, n))
          << n;
    }
  }
  // Random lines under steps {1, 4} without offset 0, which settle or
  // cycle after a while: whatever the naive passes do is matched.
  std::mt19937_64 random(5);
  const auto odd = zorvane::fromBytes({0, 1, 0, 0, 1}, {5}, CenterFirst);
  for (int i = 0; i < 20; ++i) {
    const Bytes line = randomBytes(random, 23, 50);
    const Sizes lineSizes{23};
    BinaryPasses passes;
    // Outside counts as set, so with steps 1 and 4 elements 0 to 3 are set after the first pass, 4
    // to 7 after the second, and so on along the line.
    passes.border = zorvane::constantBorder(1);
    for (const std::int64_t n : {0, 7, 64, 999}) {
      passes.iterations = n;
      const auto expected =
          naivePasses(line, lineSizes, offsetsOf(odd), true, passes.border, nullptr, n);
      const auto run = [&] {
        return runInto<std::uint8_t>(line, lineSizes, [&](auto in, auto out) {
          zorvane::binaryDilation<std::uint8_t>(in, out, odd, passes);
        });
      };
      if (expected) {
        EXPECT_EQ(run(), *expected) << n;
      } else {
        EXPECT_THROW(run(), std::runtime_error);
      }
    }
  }
}

// Few changes per pass on a large image: the later passes follow the
// changed elements one by one (small images and many changes take full
// passes instead), and both give the naive passes' result.
TEST(BinaryPasses, FollowingTheChangesEqualsTheNaivePasses) {
  std::mt19937_64 random(41);
  const Sizes sizes{61, 47};
  const Bytes region = randomBytes(random, product(sizes), 75);
  Bytes seed(product(sizes), 0);
  // Subscripts (30, 20) as a linear index: 30 + 61 * 20 = 1250. A single set element for dilation,
  // like the single cleared one for erosion, keeps the changes of each pass to a thin front.
  seed[30 + 61 * 20] = 1;
  Bytes hole(product(sizes), 1);
  hole[10 + 61 * 40] = 0;
  const auto cross = zorvane::connectivity(2, 1);
  // The pattern differs from its point reflection, so confusing reads at x - o with reads at x + o
  // changes the result. Its middle byte is set, so inside the region dilation never clears an
  // element and erosion never sets one; the passes settle instead of cycling.
  const auto tilted = zorvane::fromBytes({1, 1, 0, 0, 1, 1, 0, 1, 0}, {3, 3});
  for (const auto* structure : {&cross, &tilted}) {
    for (const bool dilate : {true, false}) {
      // 0 runs until stable, while 9 stops midway: a step moves by at most one element, so the
      // seed in column 30 is still far from both side edges.
      for (const std::int64_t n : {0, 9}) {
        BinaryPasses passes;
        passes.iterations = n;
        passes.region = ImageView<const std::uint8_t>(region.data(), sizes);
        const Bytes& input = dilate ? seed : hole;
        const auto expected =
            naivePasses(input, sizes, offsetsOf(*structure), dilate, passes.border, &region, n);
        for (const unsigned threads : threadCounts) {
          EXPECT_EQ(runInto<std::uint8_t>(input, sizes,
                                          [&](auto in, auto out) {
                                            if (dilate) {
                                              zorvane::binaryDilation<std::uint8_t>(
                                                  in, out, *structure, passes, threads);
                                            } else {
                                              zorvane::binaryErosion<std::uint8_t>(
                                                  in, out, *structure, passes, threads);
                                            }
                                          }),
                    *expected)
              << dilate << " " << n;
        }
      }
    }
  }
}

// Background elements linked to the outside by chains of steps x -> x + o:
// the passes of the structure with offset 0 added, which only grow.
Bytes naiveFillHoles(const Bytes& input, const Sizes& sizes, Offsets structure) {
  Bytes background(input.size());
  for (std::size_t x = 0; x < input.size(); ++x) background[x] = input[x] == 0 ? 1 : 0;
  // The empty offset is offset 0: an element once reached reads itself and stays reached. The
  // passes can then only grow, so they settle and the result below always holds a value.
  structure.push_back({});
  // The start is all zero, so the border of 1 is the only source. The background serves as region,
  // and elements of the object are reset to 0 after each pass, which keeps the propagation from
  // crossing them.
  const auto reached = *naivePasses(Bytes(input.size(), 0), sizes, structure, true,
                                    zorvane::constantBorder(1), &background, 0);
  Bytes filled(input.size());
  // What was not reached is either object or hole, and both are set in the output.
  for (std::size_t x = 0; x < input.size(); ++x) filled[x] = reached[x] != 0 ? 0 : 1;
  return filled;
}

// Compares the library with naiveFillHoles for uint8 and bool, on symmetric structures in every
// third case and random ones otherwise.
TEST(BinaryFillHoles, EqualsPropagationFromTheBorder) {
  std::mt19937_64 random(21);
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 24; ++i) {
      const Case c = randomCase(random, imageDims, imageDims);
      // Symmetric structures take the labeling path.
      const auto structure =
          i % 3 == 0 ? zorvane::connectivity(imageDims, 1 + random() % imageDims) : c.description();
      const Bytes input = randomBytes(random, product(c.imageSizes), 30 + 15 * (i % 4));
      const Bytes expected = naiveFillHoles(input, c.imageSizes, offsetsOf(structure));
      for (const unsigned threads : threadCounts) {
        EXPECT_EQ(runInto<std::uint8_t>(input, c.imageSizes,
                                        [&](auto in, auto out) {
                                          zorvane::binaryFillHoles<std::uint8_t>(in, out, structure,
                                                                                 threads);
                                        }),
                  expected)
            << c.describe() << " threads " << threads;
        EXPECT_EQ(runInto<bool>(input, c.imageSizes,
                                [&](auto in, auto out) {
                                  zorvane::binaryFillHoles<bool>(in, out, structure, threads);
                                }),
                  expected)
            << c.describe() << " threads " << threads;
      }
    }
  }
}

TEST(BinaryFillHoles, FillsARingAndLeavesAnOpenOne) {
  const Sizes sizes{5, 5};
  const Bytes ring{0, 0, 0, 0, 0,  //
                   0, 1, 1, 1, 0,  //
                   0, 1, 0, 1, 0,  //
                   0, 1, 1, 1, 0,  //
                   0, 0, 0, 0, 0};
  Bytes filled = ring;
  // Index 12 is (2, 2), the one background element inside the ring.
  filled[12] = 1;
  const auto fill = [&](const Bytes& image, const NeighborhoodDescription& s) {
    return runInto<std::uint8_t>(image, sizes, [&](auto in, auto out) {
      zorvane::binaryFillHoles<std::uint8_t>(in, out, s);
    });
  };
  EXPECT_EQ(fill(ring, zorvane::connectivity(2, 1)), filled);
  // A 5 x 5 box steps over the ring: the hole is linked to the outside.
  EXPECT_EQ(fill(ring, zorvane::box({5, 5})), ring);
  Bytes open = ring;
  // Index 7 is (2, 1), the middle of one side: straight steps lead from the center through it to
  // the outside, so nothing may be filled.
  open[7] = 0;
  EXPECT_EQ(fill(open, zorvane::connectivity(2, 1)), open);
  // Diagonal steps leave through a gap at a corner only with the full box.
  Bytes corner = ring;
  // Index 6 is (1, 1), a corner of the ring. The center touches it only diagonally, while the
  // corner itself is linked to the outside by straight steps, so with those alone the center is
  // filled and the corner stays open.
  corner[6] = 0;
  Bytes cornerFilled = corner;
  cornerFilled[12] = 1;
  EXPECT_EQ(fill(corner, zorvane::connectivity(2, 1)), cornerFilled);
  EXPECT_EQ(fill(corner, zorvane::connectivity(2, 2)), corner);
}

TEST(BinaryHitOrMiss, EqualsTheNaiveTransform) {
  std::mt19937_64 random(31);
  for (std::size_t imageDims = 1; imageDims <= 3; ++imageDims) {
    for (int i = 0; i < 20; ++i) {
      const Case a = randomCase(random, imageDims, imageDims);
      // Only the mask of b is used; the image takes its sizes from a.
      Case b = randomCase(random, imageDims, imageDims);
      const auto hit = a.description();
      const auto miss = b.description();
      const Bytes input = randomBytes(random, product(a.imageSizes), 50);
      // With 0 outside, a hit offset that leaves the image makes the match fail.
      const Bytes hits =
          onePass(input, a.imageSizes, offsetsOf(hit), false, zorvane::constantBorder(0));
      Bytes complement(input.size());
      for (std::size_t x = 0; x < input.size(); ++x) complement[x] = input[x] == 0 ? 1 : 0;
      // The miss structure must find background, so it erodes the complement, here with the
      // default border instead of a constant 0.
      const Bytes misses = onePass(complement, a.imageSizes, offsetsOf(miss), false, Border{});
      Bytes expected(input.size());
      // onePass returns only 0 and 1, so the bitwise and is a logical one.
      for (std::size_t x = 0; x < input.size(); ++x) expected[x] = hits[x] & misses[x];
      for (const unsigned threads : threadCounts) {
        EXPECT_EQ(runInto<std::uint8_t>(input, a.imageSizes,
                                        [&](auto in, auto out) {
                                          zorvane::binaryHitOrMiss<std::uint8_t>(in, out, hit, miss,
                                                                                 threads);
                                        }),
                  expected)
            << a.describe() << " / " << b.describe();
      }
    }
  }
}

// The output starts filled with 7 and must still hold it at the end, which shows that each call
// failed before it wrote anything. Each mistake is undone before the next, so that only one
// argument is wrong per call.
TEST(BinaryPasses, RejectMistakesBeforeWriting) {
  const Sizes sizes{4, 3};
  std::vector<std::uint8_t> in(12, 1);
  std::vector<std::uint8_t> out(12, 7);
  std::vector<std::uint8_t> region(6, 1);
  const auto cross = zorvane::connectivity(2, 1);
  const ImageView<const std::uint8_t> input(in.data(), sizes);
  const ImageView<std::uint8_t> output(out.data(), sizes);
  BinaryPasses passes;
  // The region is 3 x 2 while the image is 4 x 3.
  passes.region = ImageView<const std::uint8_t>(region.data(), {3, 2});
  expectInvalidArgument(
      [&] { zorvane::binaryDilation<std::uint8_t>(input, output, cross, passes); }, "region");
  passes.region.reset();
  passes.iterations = 2;
  passes.border = Border{BorderMode::reflect, 0};
  expectInvalidArgument([&] { zorvane::binaryErosion<std::uint8_t>(input, output, cross, passes); },
                        "border");
  passes.border = Border{};
  expectInvalidArgument(
      [&] {
        // The output view covers the input's own memory.
        zorvane::binaryErosion<std::uint8_t>(input, ImageView<std::uint8_t>(in.data(), sizes),
                                             cross, passes);
      },
      "output");
  expectInvalidArgument(
      [&] {
        // The structure has three dimensions and the image only two.
        zorvane::binaryErosion<std::uint8_t>(input, output, zorvane::connectivity(3, 1), passes);
      },
      "mask");
  expectInvalidArgument([&] { zorvane::binaryFillHoles<std::uint8_t>(input, output, cross, 0); },
                        "threads");
  EXPECT_EQ(out, std::vector<std::uint8_t>(12, 7));
}

}  // namespace
