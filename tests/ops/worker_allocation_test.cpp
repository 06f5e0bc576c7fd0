// Memory exhaustion during a threaded call: every operation reports it as
// std::bad_alloc on the calling thread, once all threads have stopped, and
// the output is untouched where the operation says so; the filters and the
// morphology allocate what their threads need before any slab runs, so
// their worker threads never allocate at all.
//
// The program's global operator new fails on request (failing_allocator.hpp),
// counted over all threads or on worker threads only.

#include <gtest/gtest.h>

#include <zorvane/ops.hpp>

#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "../support/ops_instances_filters.hpp"
#include "../support/ops_instances_morphology.hpp"
#include "failing_allocator.hpp"

namespace {

using zorvane::ImageView;

constexpr unsigned kThreads = 3;
const zorvane::Sizes kSizes = {24, 10, 14};
constexpr std::size_t kElements = 24 * 10 * 14;

// Eight levels of seeded noise: plateaus and flat zones of every size.
const std::vector<float>& image() {
  static const std::vector<float> values = [] {
    std::mt19937 random(7);
    std::vector<float> result(kElements);
    for (float& value : result) {
      value = static_cast<float>(random() % 8);
    }
    return result;
  }();
  return values;
}

ImageView<const float> input() { return ImageView<const float>(image().data(), kSizes); }

// An output of 4 bytes per element, read as the case's pixel type.
using Output = std::vector<std::uint32_t>;

template <typename U>
ImageView<U> outputAs(Output& output) {
  static_assert(sizeof(U) <= sizeof(std::uint32_t), "outputs hold 4 bytes an element");
  return ImageView<U>(reinterpret_cast<U*>(output.data()), kSizes);
}

// A mask whose rows share no offsets, so that morphology goes offset by
// offset rather than by row classes.
NeighborhoodDescription scattered() {
  return zorvane::fromBytes({1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0}, {3, 2, 2});
}

struct Case {
  const char* name;
  std::function<void(Output&, unsigned threads)> run;
  bool untouchedOnFailure;  // else the output is unspecified after a failure
  bool workersAllocate;     // else worker threads allocate nothing
};

const Case kCases[] = {
    {"dilation, row classes",
     [](Output& out, unsigned t) {
       zorvane::greyDilation(input(), outputAs<float>(out), zorvane::box({3, 3, 3}), t);
     },
     true, false},
    {"erosion, offset by offset",
     [](Output& out, unsigned t) {
       zorvane::greyErosion(input(), outputAs<float>(out), scattered(), t);
     },
     true, false},
    {"dilation under reflect, row classes",
     [](Output& out, unsigned t) {
       zorvane::greyDilation(input(), outputAs<float>(out), zorvane::box({3, 3, 3}),
                             zorvane::Border{zorvane::BorderMode::reflect}, t);
     },
     true, false},
    {"erosion under constant, offset by offset",
     [](Output& out, unsigned t) {
       zorvane::greyErosion(input(), outputAs<float>(out), scattered(), zorvane::constantBorder(2),
                            t);
     },
     true, false},
    {"correlate",
     [](Output& out, unsigned t) {
       zorvane::correlate(input(), outputAs<float>(out), scattered(), {1, -2, 3, 0.5, 2},
                          zorvane::Normalize::no, t);
     },
     true, false},
    {"mean of a box, passes",
     [](Output& out, unsigned t) {
       zorvane::meanFilter(input(), outputAs<float>(out), zorvane::box({3, 5, 3}), t);
     },
     true, false},
    {"gaussian into another type",
     [](Output& out, unsigned t) {
       zorvane::gaussianFilter(input(), outputAs<std::uint16_t>(out), 1.5, 4.0, t);
     },
     true, false},
    {"gaussian along one row",
     [](Output& out, unsigned t) {
       const ImageView<const float> row(image().data(), {kElements});
       zorvane::gaussianFilter(
           row, ImageView<float>(reinterpret_cast<float*>(out.data()), {kElements}), 2.0, 4.0, t);
     },
     true, false},
    {"strict local maxima",
     [](Output& out, unsigned t) {
       zorvane::strictLocalMaxima(input(), outputAs<std::uint8_t>(out), zorvane::connectivity(3, 3),
                                  t);
     },
     true, false},
    {"strict local maxima under wrap",
     [](Output& out, unsigned t) {
       zorvane::strictLocalMaxima(input(), outputAs<std::uint8_t>(out), zorvane::connectivity(3, 3),
                                  zorvane::Border{zorvane::BorderMode::wrap}, t);
     },
     true, false},
    {"labeling",
     [](Output& out, unsigned t) {
       zorvane::labelComponents(input(), outputAs<std::uint32_t>(out), zorvane::connectivity(3, 1),
                                zorvane::Components::nonzero, t);
     },
     true, true},
    {"flat zones",
     [](Output& out, unsigned t) {
       zorvane::labelComponents(input(), outputAs<std::uint32_t>(out), zorvane::connectivity(3, 3),
                                zorvane::Components::flatZones, t);
     },
     true, true},
    // The marks are the extrema's working memory.
    {"regional maxima",
     [](Output& out, unsigned t) {
       zorvane::regionalMaxima(input(), outputAs<std::uint8_t>(out), zorvane::connectivity(3, 1),
                               t);
     },
     false, true},
    // Its arrays are the result: a failure returns none.
    {"pixel graph",
     [](Output&, unsigned t) {
       const auto graph = zorvane::weightedPixelGraph<std::uint32_t>(
           input(), zorvane::connectivity(3, 2),
           [](float a, float b, zorvane::Span<const std::int64_t>) { return a - b; }, t);
       static_cast<void>(graph);
     },
     true, true},
};

constexpr std::uint32_t kUntouched = 0xA5A5A5A5U;

Output freshOutput() { return Output(kElements, kUntouched); }

bool untouched(const Output& output) {
  for (const std::uint32_t word : output) {
    if (word != kUntouched) {
      return false;
    }
  }
  return true;
}

// The result of one call under injected failures: thrown (a bad_alloc) or
// not, and the output either way.
struct Outcome {
  bool failed = false;
  Output output = freshOutput();
};

Outcome runFailing(const Case& c, long failAt, bool onWorkersOnly) {
  Outcome outcome;
  failing_allocator::arm(failAt, onWorkersOnly);
  try {
    c.run(outcome.output, kThreads);
  } catch (const std::bad_alloc&) {
    outcome.failed = true;
  }
  failing_allocator::disarm();
  return outcome;
}

Output expectedOf(const Case& c) {
  Output output = freshOutput();
  c.run(output, 1);
  return output;
}

// The k-th allocation of the call fails, on whatever thread makes it, for
// k = 1, 2, ... until the call makes fewer: each failed call throws
// bad_alloc (any other exception fails the test) and leaves the output as
// its contract says; the first call to get through gives the right result.
TEST(WorkerAllocation, EveryFailedAllocationIsABadAllocForTheCaller) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Output expected = expectedOf(c);
    for (long failAt = 1;; ++failAt) {
      SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
      const Outcome outcome = runFailing(c, failAt, false);
      if (!outcome.failed) {
        EXPECT_EQ(outcome.output, expected);
        break;
      }
      if (c.untouchedOnFailure) {
        ASSERT_TRUE(untouched(outcome.output));
      }
      ASSERT_LT(failAt, 100000) << "the call never gets through";
    }
  }
}

// Every allocation of a worker thread fails. Operations whose threads
// allocate nothing give the right result; the others fail as above.
TEST(WorkerAllocation, OperationsWhoseThreadsAllocateNothingSucceedWhenWorkersCannotAllocate) {
  // The shared pool's threads exist before the failures start, as they do
  // after a program's first threaded call.
  for (const Case& c : kCases) {
    Output warmUp = freshOutput();
    c.run(warmUp, kThreads);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Output expected = expectedOf(c);
    const Outcome outcome = runFailing(c, 1, true);
    if (!c.workersAllocate) {
      ASSERT_FALSE(outcome.failed);
    }
    if (!outcome.failed) {
      EXPECT_EQ(outcome.output, expected);
    } else if (c.untouchedOnFailure) {
      EXPECT_TRUE(untouched(outcome.output));
    }
  }
}

}  // namespace
