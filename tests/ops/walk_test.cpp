// The walks against the brute-force in-bounds lists: every location once,
// with its exact list, for every thread count.

#include <zorvane/masks.hpp>
#include <zorvane/walk.hpp>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "brute_force.hpp"

namespace {

using namespace ops_test;
using zorvane::Span;

// In an image of {6, 5, 1} the last dimension has a single element, fewer than each thread count
// here above 1.
const unsigned threadCounts[] = {1, 2, 3, 7};

// Random cases of 1 to 4 dimensions, the mask sometimes with more or fewer
// dimensions than the image.
std::vector<Case> randomCases() {
  std::mt19937_64 random(20261224);
  std::vector<Case> cases;
  for (std::size_t imageDims = 1; imageDims <= 4; ++imageDims) {
    for (int i = 0; i < 25; ++i) {
      // The mask gets one dimension fewer, as many, or one more than the image as i % 3 is 0, 1 or
      // 2. With imageDims 1 and i 0 the sum is 0, which max raises to 1. Adding before subtracting
      // keeps the unsigned sum from wrapping.
      const std::size_t maskDims = std::max<std::size_t>(1, imageDims + (i % 3) - 1);
      cases.push_back(randomCase(random, imageDims, maskDims));
    }
  }
  // Shapes whose slabs need care: the last dimension of size 1, a single
  // column, a single element, no element.
  cases.push_back(Case{{6, 5, 1}, {3, 3}, std::vector<std::uint8_t>(9, 1), CenterMiddleLow});
  cases.push_back(Case{{17}, {4}, {1, 0, 1, 1}, CenterMiddleHigh});
  cases.push_back(Case{{1, 1}, {2, 2}, {1, 1, 0, 1}, CenterLast});
  // The product of the sizes is 0, so a walk must make no call: the vectors indexed by location
  // are empty.
  cases.push_back(Case{{4, 0, 3}, {3}, {1, 1, 1}, CenterMiddleLow});
  return cases;
}

TEST(ForEachNeighborhood, VisitsEveryLocationOnceWithItsExactList) {
  for (const Case& c : randomCases()) {
    const auto description = c.description();
    const auto offsets = offsetsOf(description);
    const std::uint64_t count = product(c.imageSizes);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
      std::vector<std::vector<std::uint64_t>> lists(count);
      std::vector<int> visits(count, 0);
      zorvane::forEachNeighborhood(
          description, c.imageSizes,
          [&](std::uint64_t x, Span<const std::uint64_t> list) {
            // No lock is needed: a location belongs to one call, so threads write to different
            // elements of visits and lists.
            ++visits[x];
            lists[x].assign(list.begin(), list.end());
          },
          threads);
      for (std::uint64_t x = 0; x < count; ++x) {
        ASSERT_EQ(visits[x], 1) << "location " << x;
        ASSERT_EQ(lists[x], inboundsIndices(offsets, c.imageSizes, x)) << "location " << x;
      }
    }
  }
}

// Runs hold exactly the interior locations, as long as the row allows when
// one thread walks; border calls get the exact lists.
TEST(ForEachRun, SplitsInteriorRunsFromExactBorderLocations) {
  for (const Case& c : randomCases()) {
    const auto description = c.description();
    const auto offsets = offsetsOf(description);
    const std::uint64_t count = product(c.imageSizes);
    const std::uint64_t rowLength = c.imageSizes[0];
    std::vector<std::int64_t> linearOffsets;
    // Turns each offset into a step in linear indices, dimension 0 running fastest. In an image of
    // {6, 5} the offset (-1, 1) gives -1 + 1 * 6 = 5. Mask dimensions past the image's leave the
    // stride as it is, as if the image had size 1 there.
    for (const auto& o : offsets) {
      std::int64_t linear = 0, stride = 1;
      for (std::size_t d = 0; d < o.size(); ++d) {
        linear += o[d] * stride;
        stride *= static_cast<std::int64_t>(d < c.imageSizes.size() ? c.imageSizes[d] : 1);
      }
      linearOffsets.push_back(linear);
    }
    // A location is interior when no neighbor was dropped for lying outside, so its list is as
    // long as the mask's.
    auto isInterior = [&](std::uint64_t x) {
      return inboundsIndices(offsets, c.imageSizes, x).size() == offsets.size();
    };
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
      std::vector<int> visits(count, 0);
      std::vector<std::vector<std::uint64_t>> borderLists(count);
      // char rather than bool: a std::vector of bool packs several flags into one unit, and
      // threads setting neighboring flags would race.
      std::vector<char> inRun(count, 0);
      std::mutex runsMutex;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
      zorvane::forEachRun(
          description, c.imageSizes,
          [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> runOffsets) {
            // A failed ASSERT returns from this callback only. The run's locations then stay
            // unvisited, so the check after the walk fails too.
            ASSERT_EQ(std::vector<std::int64_t>(runOffsets.begin(), runOffsets.end()),
                      linearOffsets);
            ASSERT_GE(length, 1U);
            for (std::uint64_t x = start; x < start + length; ++x) {
              ++visits[x];
              inRun[x] = 1;
            }
            std::lock_guard<std::mutex> lock(runsMutex);
            runs.emplace_back(start, length);
          },
          [&](std::uint64_t x, Span<const std::uint64_t> list) {
            ++visits[x];
            borderLists[x].assign(list.begin(), list.end());
          },
          threads);
      for (std::uint64_t x = 0; x < count; ++x) {
        ASSERT_EQ(visits[x], 1) << "location " << x;
        ASSERT_EQ(inRun[x] != 0, isInterior(x)) << "location " << x;
        if (inRun[x] == 0) {
          ASSERT_EQ(borderLists[x], inboundsIndices(offsets, c.imageSizes, x)) << "location " << x;
        }
      }
      for (const auto& [start, length] : runs) {
        // First and last location must share a row. With rowLength 6, start 7 and length 4 end at
        // 10, both in row 1; length 6 would end at 12, in row 2.
        ASSERT_EQ(start / rowLength, (start + length - 1) / rowLength) << "run across rows";
        // With more threads a row may be cut where two slabs meet, so runs of full length are
        // required of one thread only.
        if (threads == 1) {
          const std::uint64_t rowStart = start - start % rowLength;
          // The row test comes first so that isInterior is not asked about start - 1 when start is
          // 0, which would wrap. Below, the same order keeps it from being asked about an index
          // past the image.
          EXPECT_TRUE(start == rowStart || !isInterior(start - 1)) << "run at " << start;
          const std::uint64_t after = start + length;
          EXPECT_TRUE(after == rowStart + rowLength || !isInterior(after)) << "run at " << start;
        }
      }
    }
  }
}

// Segments list, for each of their locations, exactly the in-bounds
// neighbors by number.
TEST(ForEachSegment, CoversEveryLocationOnceWithItsInboundsMembers) {
  for (const Case& c : randomCases()) {
    const auto description = c.description();
    const auto offsets = offsetsOf(description);
    const std::uint64_t count = product(c.imageSizes);
    for (unsigned threads : threadCounts) {
      SCOPED_TRACE(c.describe() + ", threads " + std::to_string(threads));
      std::vector<int> visits(count, 0);
      std::vector<std::vector<std::uint64_t>> lists(count);
      zorvane::forEachSegment(
          description, c.imageSizes,
          [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t> linearOffsets,
              Span<const std::size_t> members) {
            ASSERT_EQ(linearOffsets.size(), members.size());
            for (std::uint64_t x = start; x < start + length; ++x) {
              ++visits[x];
              for (std::size_t i = 0; i < members.size(); ++i) {
                // Strictly ascending member numbers rule out duplicates and keep the pushes below
                // in the mask's order.
                ASSERT_TRUE(i == 0 || members[i - 1] < members[i]);
                // A negative offset becomes a huge unsigned number, and the sum wraps back to the
                // right index: x = 10 with offset -3 gives 7.
                lists[x].push_back(x + static_cast<std::uint64_t>(linearOffsets[i]));
              }
            }
          },
          threads);
      for (std::uint64_t x = 0; x < count; ++x) {
        ASSERT_EQ(visits[x], 1) << "location " << x;
        ASSERT_EQ(lists[x], inboundsIndices(offsets, c.imageSizes, x)) << "location " << x;
      }
    }
  }
}

// An empty size list has the empty product 1 as its element count, so index 0 is the one location.
TEST(Walks, ImageOfNoDimensionIsOneLocationWithTheCenterOnly) {
  std::vector<std::vector<std::uint64_t>> seen;
  zorvane::forEachNeighborhood(zorvane::box({1}), {},
                               [&](std::uint64_t x, Span<const std::uint64_t> l) {
                                 EXPECT_EQ(x, 0U);
                                 seen.emplace_back(l.begin(), l.end());
                               });
  EXPECT_EQ(seen, (std::vector<std::vector<std::uint64_t>>{{0}}));
}

// A callback's exception, thrown in a worker thread, reaches the caller after
// every thread has stopped; the other slabs are not disturbed.
TEST(Walks, PropagateACallbacksExceptionFromAnyThread) {
  const Sizes sizes{8, 8};
  const auto mask = zorvane::box({3, 3});
  for (unsigned threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    // 50 is row 6, column 2 of the 8 x 8 image. The 3 x 3 box fits around it, so forEachRun hands
    // it to the run callback rather than the border one.
    const std::uint64_t failing = 50;  // in the last slab with four threads
    // Atomic because callbacks count from several threads. How many calls precede the stop is not
    // fixed, so the end only asks for more than 0.
    std::atomic<int> calls{0};
    auto visit = [&](std::uint64_t x) {
      ++calls;
      if (x == failing) throw std::runtime_error("failing location");
    };
    EXPECT_THROW(
        zorvane::forEachNeighborhood(
            mask, sizes, [&](std::uint64_t x, Span<const std::uint64_t>) { visit(x); }, threads),
        std::runtime_error);
    EXPECT_THROW(zorvane::forEachRun(
                     mask, sizes,
                     [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t>) {
                       for (std::uint64_t x = start; x < start + length; ++x) visit(x);
                     },
                     [&](std::uint64_t x, Span<const std::uint64_t>) { visit(x); }, threads),
                 std::runtime_error);
    EXPECT_THROW(zorvane::forEachSegment(
                     mask, sizes,
                     [&](std::uint64_t start, std::uint64_t length, Span<const std::int64_t>,
                         Span<const std::size_t>) {
                       for (std::uint64_t x = start; x < start + length; ++x) visit(x);
                     },
                     threads),
                 std::runtime_error);
    EXPECT_GT(calls.load(), 0);
  }
}

TEST(Walks, RejectNoThreadsAndOverflowingSizes) {
  const auto mask = zorvane::box({3});
  const auto none = [](auto&&...) {};
  expectInvalidArgument([&] { zorvane::forEachNeighborhood(mask, {4}, none, 0); }, "threads");
  expectInvalidArgument([&] { zorvane::forEachRun(mask, {4}, none, none, 0); }, "threads");
  expectInvalidArgument([&] { zorvane::forEachSegment(mask, {4}, none, 0); }, "threads");
  // Each size fits in 64 bits but the product, 2^80, does not. Unchecked, it would wrap to 0 and
  // pass for an empty image.
  const Sizes huge{1ULL << 40, 1ULL << 40};
  expectInvalidArgument([&] { zorvane::forEachNeighborhood(mask, huge, none); }, "imageSizes");
}

}  // namespace
