// The slab runner: every slab runs exactly once, whatever threads there are,
// including when threads cannot be started, when calls overlap or nest, and
// in a child of fork(); the earliest slab's exception reaches the caller; a
// call takes no more threads than it asks for, whatever its slabs. The
// split into slabs: whole layers, in order, up to a few per thread.

#include <gtest/gtest.h>

#include <zorvane/detail/parallel.hpp>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, _exit, alarm
#endif

#if defined(__SANITIZE_THREAD__)
#define ZORVANE_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVANE_TEST_THREAD_SANITIZER 1
#endif
#endif

namespace {

using zorvane::detail::runOnFreshThreads;
using zorvane::detail::SlabQueue;
using zorvane::detail::WorkerPool;

// How many more threads the failing starter lets start (negative: no limit).
std::atomic<int> startsLeft{-1};

std::thread startWhileAllowed(std::function<void()> body) {
  if (startsLeft.load() >= 0 && startsLeft.fetch_sub(1) <= 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread(std::move(body));
}

// Counts the runs of each slab and remembers which thread ran slab 0.
struct SlabRecord {
  explicit SlabRecord(std::size_t count) : runs(count) {}

  std::function<void(std::size_t)> task() {
    return [this](std::size_t i) {
      if (i == 0) firstSlabThread = std::this_thread::get_id();
      ++runs[i];
    };
  }

  void expectEachRanOnceFirstHere() const {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].load(), 1) << "slab " << i;
    }
    EXPECT_EQ(firstSlabThread, std::this_thread::get_id());
  }

  std::vector<std::atomic<int>> runs;
  std::thread::id firstSlabThread;
};

// Both ways of running slabs, on a starter the test controls.
struct Runner {
  const char* name;
  std::function<void(SlabQueue&, std::size_t helpers)> run;
};

std::vector<Runner> runners(WorkerPool& pool) {
  return {{"fresh threads",
           [](SlabQueue& queue, std::size_t helpers) {
             runOnFreshThreads(queue, helpers, startWhileAllowed);
           }},
          {"pool", [&pool](SlabQueue& queue, std::size_t helpers) {
             ASSERT_TRUE(pool.tryRun(queue, helpers));
           }}};
}

// Slabs for a call on some threads: one for one thread, else up to
// perThread per thread (at least one), never more than the layers along the
// cut, each of whole layers, covering the image in order.
TEST(SlabSplit, ForThreadsCutsWholeLayersUpToSomePerThread) {
  struct Split {
    zorvane::Sizes sizes;
    unsigned threads;
    unsigned perThread;
    std::size_t slabs;
  };
  const Split splits[] = {
      {{100, 40}, 1, 4, 1},   {{100, 40}, 2, 4, 8},     {{100, 40}, 7, 4, 28},
      {{100, 40}, 16, 4, 40}, {{100, 40}, 3, 0, 3},     {{6, 5, 9, 1}, 2, 2, 4},
      {{64, 1}, 3, 4, 12},    {{7, 3}, UINT_MAX, 4, 3}, {{7, 3}, UINT_MAX / 2, 3, 3},
      {{0, 9}, 4, 4, 0},
  };
  for (const Split& split : splits) {
    SCOPED_TRACE(std::to_string(split.threads) + " threads, " + std::to_string(split.perThread) +
                 " per thread, " + std::to_string(split.sizes.size()) + "-D");
    const auto slabs =
        zorvane::detail::splitForThreads(split.sizes, split.threads, split.perThread);
    ASSERT_EQ(slabs.size(), split.slabs);
    std::uint64_t count = 1;
    for (const std::uint64_t n : split.sizes) count *= n;
    // The elements of a layer along the cut, the last dimension of size above 1.
    std::size_t cut = 0;
    for (std::size_t d = 0; d < split.sizes.size(); ++d) cut = split.sizes[d] > 1 ? d : cut;
    std::uint64_t layer = 1;
    for (std::size_t d = 0; d < cut; ++d) layer *= split.sizes[d];
    std::uint64_t next = 0;
    for (const zorvane::detail::Slab& slab : slabs) {
      EXPECT_EQ(slab.begin, next);
      EXPECT_LT(slab.begin, slab.end);
      EXPECT_EQ(slab.begin % layer, 0u);
      next = slab.end;
    }
    EXPECT_EQ(next, slabs.empty() ? 0 : count);
  }
}

// More slabs than threads: the call runs on at most the threads it asked
// for, each with a scratch of its own that no other thread uses meanwhile,
// and runs every slab once.
TEST(SlabRunner, TakesNoMoreThreadsThanAskedForItsSlabs) {
  const std::vector<zorvane::detail::Slab> slabs(48, zorvane::detail::Slab{0, 1});
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::mutex guard;
    std::set<std::thread::id> seen;
    std::vector<std::atomic<int>> runs(slabs.size());
    const auto record = [&](const zorvane::detail::Slab& slab) {
      ++runs[static_cast<std::size_t>(&slab - slabs.data())];
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // lets every worker join
      const std::lock_guard<std::mutex> lock(guard);
      seen.insert(std::this_thread::get_id());
    };
    zorvane::detail::runOnSlabs(slabs, threads, record);
    EXPECT_LE(seen.size(), threads);
    for (std::atomic<int>& count : runs) EXPECT_EQ(count.exchange(0), 1);

    struct Scratch {
      std::atomic<bool> inUse{false};
    };
    std::atomic<std::size_t> made{0};
    std::atomic<int> shared{0};
    seen.clear();
    zorvane::detail::runOnSlabsWithScratch(
        slabs, threads,
        [&] {
          ++made;
          return Scratch{};
        },
        [&](const zorvane::detail::Slab& slab, Scratch& scratch) {
          shared += scratch.inUse.exchange(true) ? 1 : 0;
          record(slab);
          scratch.inUse = false;
        });
    EXPECT_LE(made.load(), threads);
    EXPECT_LE(seen.size(), made.load());
    EXPECT_EQ(shared.load(), 0);
    for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  }
}

// A thread that does not start leaves its slabs to the threads that did and
// to the caller: nothing is lost, nothing is thrown.
TEST(SlabRunner, RunsEverySlabOnceWhenThreadsFailToStart) {
  struct Limit {
    int starts;  // threads that start before starting fails; -1 for all
    std::size_t slabs;
    std::size_t helpers;
  };
  const Limit limits[] = {{-1, 4, 3}, {0, 4, 3}, {1, 4, 3}, {2, 7, 6}, {-1, 9, 3}, {0, 1, 0}};
  for (const Limit& limit : limits) {
    WorkerPool pool(startWhileAllowed);  // fresh each time, so that it must start its workers
    for (const Runner& runner : runners(pool)) {
      SCOPED_TRACE(std::string(runner.name) + ", " + std::to_string(limit.starts) + " starts, " +
                   std::to_string(limit.slabs) + " slabs");
      startsLeft = limit.starts;
      SlabRecord record(limit.slabs);
      SlabQueue queue(limit.slabs, record.task());
      runner.run(queue, limit.helpers);
      startsLeft = -1;
      EXPECT_NO_THROW(queue.rethrowEarliestFailure());
      record.expectEachRanOnceFirstHere();
    }
  }
}

// A pool that could start fewer workers than asked tries again on the next
// call, and keeps its workers between calls.
TEST(SlabRunner, PoolStartsMissingWorkersLaterAndKeepsThem) {
  WorkerPool pool(startWhileAllowed);
  const int startsPerCall[] = {1, 0, -1, -1};
  const std::size_t workersAfter[] = {1, 1, 3, 3};
  for (std::size_t call = 0; call < 4; ++call) {
    startsLeft = startsPerCall[call];
    SlabRecord record(4);
    SlabQueue queue(4, record.task());
    ASSERT_TRUE(pool.tryRun(queue, 3));
    startsLeft = -1;
    record.expectEachRanOnceFirstHere();
    EXPECT_EQ(pool.size(), workersAfter[call]) << "call " << call;
  }
}

// Every slab runs even when some throw, and the earliest slab's exception is
// the one the caller gets, whichever thread ran it.
TEST(SlabRunner, RethrowsTheEarliestSlabsExceptionAfterAllRan) {
  WorkerPool pool;
  for (const Runner& runner : runners(pool)) {
    for (std::size_t earliest : {0, 2, 5}) {
      SCOPED_TRACE(std::string(runner.name) + ", earliest failing slab " +
                   std::to_string(earliest));
      std::vector<std::atomic<int>> runs(6);
      SlabQueue queue(6, [&](std::size_t i) {
        ++runs[i];
        if (i == earliest || i == 5) throw std::runtime_error("slab " + std::to_string(i));
      });
      runner.run(queue, 3);
      try {
        queue.rethrowEarliestFailure();
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "slab " + std::to_string(earliest));
      }
      for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
    }
  }
}

// A task that runs slabs itself, on the caller's slab or a worker's, finds
// the pool held and uses threads of its own instead of waiting for itself.
TEST(SlabRunner, NestedCallsFromTasksComplete) {
  const std::vector<zorvane::detail::Slab> slabs(4, zorvane::detail::Slab{0, 1});
  std::atomic<int> inner{0};
  zorvane::detail::runOnSlabs(slabs, [&](const zorvane::detail::Slab&) {
    zorvane::detail::runOnSlabs(slabs, [&](const zorvane::detail::Slab&) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 16);
}

// Several user threads calling at once: one holds the shared pool, the
// others start threads, and each call runs its own slabs exactly once.
TEST(SlabRunner, ConcurrentCallersEachRunTheirSlabs) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&wrong] {
      for (int call = 0; call < 50; ++call) {
        const std::vector<zorvane::detail::Slab> slabs(5, zorvane::detail::Slab{0, 1});
        std::vector<std::atomic<int>> runs(5);
        zorvane::detail::runOnSlabs(
            slabs, [&](const zorvane::detail::Slab& slab) { ++runs[&slab - slabs.data()]; });
        for (const std::atomic<int>& count : runs) wrong += count.load() == 1 ? 0 : 1;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0);
}

#if !defined(_WIN32) && !defined(ZORVANE_TEST_THREAD_SANITIZER)
// A child of fork() has none of the parent's workers: it must not wait for
// them, but make a pool of its own. (ThreadSanitizer does not support
// starting threads after fork in a process with threads.)
TEST(SlabRunner, ChildOfForkRunsSlabs) {
  const std::vector<zorvane::detail::Slab> slabs(4, zorvane::detail::Slab{0, 1});
  std::atomic<int> runs{0};
  zorvane::detail::runOnSlabs(slabs, [&](const zorvane::detail::Slab&) { ++runs; });
  ASSERT_EQ(runs.load(), 4);  // the parent's pool exists now
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);  // a hang kills the child, which the parent sees
    runs = 0;
    zorvane::detail::runOnSlabs(slabs, [&](const zorvane::detail::Slab&) { ++runs; });
    zorvane::detail::runOnSlabs(slabs, [&](const zorvane::detail::Slab&) { ++runs; });
    _exit(runs.load() == 8 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
