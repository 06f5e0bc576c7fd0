// The slab runner: every slab runs exactly once, whatever threads there are,
// including when threads cannot be started, when calls overlap or nest, and
// in a child of fork(); the earliest slab's exception reaches the caller.

#include <gtest/gtest.h>

#include <zorvane/detail/parallel.hpp>

#include <atomic>
#include <functional>
#include <memory>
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
