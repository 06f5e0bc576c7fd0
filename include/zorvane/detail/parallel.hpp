/// \file
/// Splitting an image into slabs and running the slabs on several threads:
/// the workers of a pool that persists between calls, so that a call does
/// not pay for starting and joining threads.
#pragma once

#include <algorithm>           // std::min
#include <atomic>              // std::atomic
#include <chrono>              // std::chrono::steady_clock, std::chrono::microseconds
#include <condition_variable>  // std::condition_variable
#include <cstddef>             // std::size_t
#include <cstdint>             // std::uint64_t
#include <exception>           // std::exception_ptr, std::current_exception, std::rethrow_exception
#include <functional>          // std::function
#include <limits>              // std::numeric_limits
#include <memory>              // std::unique_ptr, std::make_unique
#include <mutex>               // std::mutex, std::lock_guard, std::unique_lock
#include <new>                 // std::bad_alloc
#include <stdexcept>           // std::invalid_argument
#include <thread>              // std::thread, std::this_thread::yield
#include <utility>             // std::move
#include <vector>              // std::vector

#if !defined(_WIN32)
#include <unistd.h>  // getpid
#endif

#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// Throws std::invalid_argument("threads: ...") for a thread count of 0.
inline void checkThreads(unsigned threads) {
  if (threads == 0) {
    throw std::invalid_argument("threads: must be at least 1");
  }
}

/// A range of linear locations [begin, end).
struct Slab {
  std::uint64_t begin;
  std::uint64_t end;
};

/// At most `threads` contiguous, disjoint slabs covering the locations of an
/// image of these sizes, in order, each as large as the others within one
/// layer. They are cut along the last dimension of size above 1, whose
/// layers are contiguous in memory because every later size is 1; when that
/// dimension is 0, the slabs split the single column. An image without
/// elements gives no slab.
inline std::vector<Slab> splitIntoSlabs(const Sizes& sizes, unsigned threads) {
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  if (count == 0) {
    return {};
  }
  std::size_t cut = 0;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    if (sizes[d] > 1) {
      cut = d;
    }
  }
  const std::uint64_t layers = sizes.empty() ? 1 : sizes[cut];
  const std::uint64_t layerSize = count / layers;
  const std::uint64_t slabCount = threads < layers ? threads : layers;
  const std::uint64_t perSlab = layers / slabCount;
  const std::uint64_t extra = layers % slabCount;
  std::vector<Slab> slabs(static_cast<std::size_t>(slabCount));
  std::uint64_t layer = 0;
  for (std::uint64_t i = 0; i < slabCount; ++i) {
    const std::uint64_t next = layer + perSlab + (i < extra ? 1 : 0);
    slabs[static_cast<std::size_t>(i)] = Slab{layer * layerSize, next * layerSize};
    layer = next;
  }
  return slabs;
}

/// Slabs per thread that a call on several threads asks for (where the
/// image has as many layers). The threads take the slabs one at a time, so
/// a thread that another process holds up on a shared machine, or that got
/// the slower part of the image, leaves its remaining slabs to the others
/// instead of holding up the whole call; with one slab per thread the call
/// waits for the slowest.
constexpr unsigned slabsPerThread = 4;

/// splitIntoSlabs for a call on `threads` threads: one slab for one thread,
/// else up to perThread slabs per thread. For tasks whose cost does not
/// depend on where the slabs are cut (each slab that needs more setup than
/// its share of the work asks for fewer per thread).
inline std::vector<Slab> splitForThreads(const Sizes& sizes, unsigned threads,
                                         unsigned perThread = slabsPerThread) {
  constexpr unsigned most = std::numeric_limits<unsigned>::max();
  const unsigned each = std::max(perThread, 1u);
  const unsigned slabs = threads <= 1 ? 1 : (threads > most / each ? most : threads * each);
  return splitIntoSlabs(sizes, slabs);
}

/// Starts a thread that runs body, or throws (std::system_error when the
/// system gives no further thread). The pool and runOnFreshThreads take one
/// as a parameter, so that tests can make starting fail.
using ThreadStarter = std::thread (*)(std::function<void()> body);

inline std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

/// Makes the C++ runtime's per-thread state for the calling thread: the
/// exception state that every throw and std::current_exception use. Where
/// the runtime was loaded after the program started (into an interpreter,
/// with an extension module), it makes that state on first use, and a
/// failed allocation there ends the process instead of throwing. Every
/// worker thread calls this first, before it takes a slab, so that a task
/// that throws later, std::bad_alloc included, finds the state made.
inline void prepareWorkerThread() noexcept {
  // Kept in a volatile: the function is declared pure, and a pure call whose
  // result goes unused is dropped.
  const volatile int uncaught = std::uncaught_exceptions();
  static_cast<void>(uncaught);
}

/// The slabs of one call, handed out one at a time: every thread taking part
/// runs the next slab that nobody has taken, until none is left. So any
/// number of threads, down to the calling thread alone, runs each slab
/// exactly once, and a thread that could not be started loses no work. A
/// task's exception is kept with its slab.
///
/// Threads take part under a number: 0 for the calling thread, 1 and up for
/// the others, each number used by one thread at a time, so that a task can
/// use state set aside for its thread.
class SlabQueue {
 public:
  /// runSlab(i, thread) runs slab i of count (at least 1) on thread number
  /// `thread`.
  SlabQueue(std::size_t count, std::function<void(std::size_t, std::size_t)> runSlab)
      : runSlab_(std::move(runSlab)), failures_(count) {}

  /// runSlab(i) runs slab i of count (at least 1), on any thread.
  SlabQueue(std::size_t count, std::function<void(std::size_t)> runSlab)
      : SlabQueue(count,
                  [runSlab = std::move(runSlab)](std::size_t i, std::size_t) { runSlab(i); }) {}

  /// The calling thread's share (thread 0): slab 0, then whatever is left.
  void runFirstAndRest() noexcept {
    run(0, 0);
    runRest(0);
  }

  /// Runs slabs that nobody has taken until none is left, on thread number
  /// `thread`.
  void runRest(std::size_t thread) noexcept {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < failures_.size();
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      run(i, thread);
    }
  }

  /// Rethrows the exception of the earliest slab whose task threw, if any.
  /// Only once every thread taking part has finished.
  void rethrowEarliestFailure() const {
    for (const std::exception_ptr& failure : failures_) {
      if (failure != nullptr) {
        std::rethrow_exception(failure);
      }
    }
  }

 private:
  void run(std::size_t i, std::size_t thread) noexcept {
    try {
      runSlab_(i, thread);
    } catch (...) {
      failures_[i] = std::current_exception();
    }
  }

  std::function<void(std::size_t, std::size_t)> runSlab_;
  std::vector<std::exception_ptr> failures_;
  std::atomic<std::size_t> next_{1};  // slab 0 is the calling thread's
};

/// How many threads besides the calling one run a call of `slabs` slabs (at
/// least 1) on up to `threads` threads: one per further slab up to that
/// count, but no more than the machine has further cores, when it tells;
/// the slabs are then shared out.
inline std::size_t helpersFor(std::size_t slabs, std::size_t threads) {
  static const unsigned cores = std::thread::hardware_concurrency();  // reads a file on Linux
  const std::size_t wanted = std::min(slabs, std::max<std::size_t>(threads, 1)) - 1;
  return cores == 0 ? wanted : std::min<std::size_t>(wanted, cores - 1);
}

/// Runs the queue on the calling thread and on up to `helpers` threads
/// started for this call (numbered 1 to helpers) and joined before it
/// returns. If a thread does not start, the ones that did and the calling
/// thread run all the slabs.
inline void runOnFreshThreads(SlabQueue& queue, std::size_t helpers,
                              ThreadStarter start = startThread) {
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);  // so that no push_back below throws
    for (std::size_t i = 0; i < helpers; ++i) {
      const std::size_t number = i + 1;
      threads.push_back(start([&queue, number] {
        prepareWorkerThread();
        queue.runRest(number);
      }));
    }
  } catch (...) {
    // Fewer threads run the same slabs.
  }
  queue.runFirstAndRest();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

/// Polls ready() until it returns something other than null or false, for
/// about as long as putting a thread to sleep and waking it costs on a
/// virtual machine (tens of microseconds, measured), yielding the core
/// between polls. Spinning that long at most doubles the cost of a wait
/// that ends up sleeping, and saves the wake-up when calls follow each other
/// closely. Returns the last result.
template <typename Ready>
auto pollBriefly(const Ready& ready) -> decltype(ready()) {
  constexpr std::chrono::microseconds spin(100);
  const auto deadline = std::chrono::steady_clock::now() + spin;
  for (;;) {
    if (auto result = ready()) {
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return ready();
    }
    std::this_thread::yield();
  }
}

/// Threads that persist between calls and sleep while there is nothing to
/// run, started as calls ask for them. One call at a time runs on the pool:
/// tryRun refuses while another call, from another thread or from a task of
/// the running call, holds it, and that call runs on threads of its own.
class WorkerPool {
 public:
  explicit WorkerPool(ThreadStarter start = startThread) : start_(start) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Waits for a call running on another thread to finish, then stops and
  /// joins the workers.
  ~WorkerPool() {
    while (busy_.exchange(true, std::memory_order_acquire)) {
      std::this_thread::yield();
    }
    {
      std::lock_guard<std::mutex> lock(state_);
      stopping_ = true;
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
      worker->wake.notify_one();
    }
    for (const std::unique_ptr<Worker>& worker : workers_) {
      worker->thread.join();
    }
  }

  /// Runs the queue on the calling thread and up to `helpers` workers
  /// (worker k as thread number k + 1), starting workers up to that number
  /// first (if one does not start, fewer take part), and returns true once
  /// every slab has run. Returns false at
  /// once, having run nothing, while another call holds the pool.
  bool tryRun(SlabQueue& queue, std::size_t helpers) {
    if (busy_.exchange(true, std::memory_order_acquire)) {
      return false;
    }
    const std::size_t taking = std::min(helpers, grow(helpers));
    active_.store(taking, std::memory_order_relaxed);
    for (std::size_t i = 0; i < taking; ++i) {
      workers_[i]->job.store(&queue, std::memory_order_release);
    }
    {
      // A worker between checking for a job and sleeping holds the lock:
      // taking it here makes sure the worker sleeps before it is woken.
      std::lock_guard<std::mutex> lock(state_);
    }
    for (std::size_t i = 0; i < taking; ++i) {
      workers_[i]->wake.notify_one();
    }
    queue.runFirstAndRest();
    awaitWorkers();
    busy_.store(false, std::memory_order_release);
    return true;
  }

  /// Workers started so far.
  std::size_t size() const { return workers_.size(); }

 private:
  // Each on a cache line of its own (64 bytes on the common processors): the
  // pointer is polled by its worker.
  struct alignas(64) Worker {
    std::atomic<SlabQueue*> job{nullptr};  // set by the caller, cleared by the worker
    std::condition_variable wake;
    std::thread thread;
  };

  /// Starts workers until there are `wanted`, while starting succeeds;
  /// returns how many there are.
  std::size_t grow(std::size_t wanted) {
    try {
      workers_.reserve(wanted);  // so that no push_back below throws
      while (workers_.size() < wanted) {
        auto worker = std::make_unique<Worker>();
        Worker& self = *worker;
        const std::size_t number = workers_.size() + 1;
        self.thread = start_([this, &self, number] {
          prepareWorkerThread();
          work(self, number);
        });
        workers_.push_back(std::move(worker));
      }
    } catch (...) {
      // The call runs on the workers there are.
    }
    return workers_.size();
  }

  void work(Worker& self, std::size_t number) {
    while (SlabQueue* queue = awaitJob(self)) {
      queue->runRest(number);
      // Cleared before the count drops, so it cannot clear the next job.
      self.job.store(nullptr, std::memory_order_relaxed);
      if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(state_);
        finished_.notify_one();
      }
    }
  }

  /// The worker's next job, or null when the pool stops.
  SlabQueue* awaitJob(Worker& self) {
    const auto job = [&self] { return self.job.load(std::memory_order_acquire); };
    if (SlabQueue* queue = pollBriefly(job)) {
      return queue;
    }
    std::unique_lock<std::mutex> lock(state_);
    self.wake.wait(lock, [&] { return stopping_ || job() != nullptr; });
    return job();
  }

  void awaitWorkers() {
    const auto done = [this] { return active_.load(std::memory_order_acquire) == 0; };
    if (pollBriefly(done)) {
      return;
    }
    std::unique_lock<std::mutex> lock(state_);
    finished_.wait(lock, done);
  }

  const ThreadStarter start_;
  std::atomic<bool> busy_{false};                 // held by the call running on the pool
  std::vector<std::unique_ptr<Worker>> workers_;  // changed only by the holder
  std::atomic<std::size_t> active_{0};            // workers that have not finished the current job
  std::mutex state_;                              // for sleeping and waking, and guards stopping_
  std::condition_variable finished_;
  bool stopping_ = false;
};

/// The process's id. A child of fork() has none of its parent's threads and
/// may have copied its mutexes locked, so it must not use its parent's pool.
/// (Windows has no fork.)
inline long currentProcess() noexcept {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<long>(::getpid());
#endif
}

/// A pool and the process that made it.
struct PoolOfProcess {
  explicit PoolOfProcess(PoolOfProcess* before) : parents(before) {}

  const long process = currentProcess();
  PoolOfProcess* const parents;  // the pools a forked child left alone, kept reachable
  WorkerPool pool;
};

// Both trivially destructible, so still usable while static objects are destroyed.
inline std::atomic<PoolOfProcess*>& sharedPoolSlot() noexcept {
  static std::atomic<PoolOfProcess*> slot{nullptr};
  return slot;
}
inline std::atomic<bool>& sharedPoolClosed() noexcept {
  static std::atomic<bool> closed{false};
  return closed;
}

/// Joins the shared pool's workers when static objects are destroyed. Made
/// before the first pool, so it goes after every static object made later,
/// whose destructors may still run operations; those made earlier find the
/// pool closed and start threads of their own.
struct SharedPoolCloser {
  SharedPoolCloser() = default;
  SharedPoolCloser(const SharedPoolCloser&) = delete;
  SharedPoolCloser& operator=(const SharedPoolCloser&) = delete;
  ~SharedPoolCloser() {
    sharedPoolClosed().store(true);
    PoolOfProcess* const current = sharedPoolSlot().load();
    if (current != nullptr && current->process == currentProcess()) {
      sharedPoolSlot().store(current->parents);
      delete current;
    }
  }
};

/// The pool that the operations share, made on the first call that asks for
/// more than one thread, or null: once the program has begun to exit, or if
/// there is no memory for it. A child of fork() makes a pool of its own.
inline WorkerPool* sharedPool() {
  static SharedPoolCloser closer;
  std::atomic<PoolOfProcess*>& slot = sharedPoolSlot();
  const long process = currentProcess();
  PoolOfProcess* current = slot.load(std::memory_order_acquire);
  while (current == nullptr || current->process != process) {
    if (sharedPoolClosed().load()) {
      return nullptr;
    }
    std::unique_ptr<PoolOfProcess> made;
    try {
      made = std::make_unique<PoolOfProcess>(current);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (slot.compare_exchange_strong(current, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return &made.release()->pool;
    }
  }
  return &current->pool;
}

/// Runs the queue on the calling thread and up to `helpers` other threads:
/// the shared pool's workers, or threads started for the call when the pool
/// is in use by another call. Rethrows the earliest slab's exception once
/// every slab has run.
inline void runQueue(SlabQueue& queue, std::size_t helpers) {
  WorkerPool* const pool = helpers == 0 ? nullptr : sharedPool();
  if (pool == nullptr || !pool->tryRun(queue, helpers)) {
    runOnFreshThreads(queue, helpers);
  }
  queue.rethrowEarliestFailure();
}

/// Runs task(slab) for every slab and returns when all have finished: the
/// first slab on the calling thread, the others shared out among it and the
/// workers of the shared pool (or threads started for the call, when the
/// pool is in use by another call), at most `threads` threads and one per
/// slab and per core. Tasks must not wait for each other: any of them may
/// run on the calling thread after another, which is also how the slabs of
/// a thread that cannot be started are run, so a call never stops half
/// done. If tasks throw, the exception of the earliest slab is rethrown
/// once all have finished.
template <typename Task>
void runOnSlabs(const std::vector<Slab>& slabs, std::size_t threads, const Task& task) {
  if (slabs.size() <= 1) {
    for (const Slab& slab : slabs) {
      task(slab);
    }
    return;
  }
  SlabQueue queue(slabs.size(), [&task, &slabs](std::size_t i) { task(slabs[i]); });
  runQueue(queue, helpersFor(slabs.size(), threads));
}

/// runOnSlabs with a thread per slab.
template <typename Task>
void runOnSlabs(const std::vector<Slab>& slabs, const Task& task) {
  runOnSlabs(slabs, slabs.size(), task);
}

/// Runs task(slab, scratch) for every slab as runOnSlabs(slabs, threads,
/// task) does, each thread taking part with a scratch of its own for all
/// the slabs it runs: makeScratch() returns one, and is called on the
/// calling thread, for every thread that may take part, before any slab
/// runs. So the memory the threads need is allocated before anything is
/// written: if that fails, the call throws (std::bad_alloc) having run
/// nothing, and tasks that allocate nothing else never fail on a worker
/// thread.
template <typename MakeScratch, typename Task>
void runOnSlabsWithScratch(const std::vector<Slab>& slabs, std::size_t threads,
                           const MakeScratch& makeScratch, const Task& task) {
  using Scratch = decltype(makeScratch());
  if (slabs.empty()) {
    return;
  }
  const std::size_t helpers = slabs.size() == 1 ? 0 : helpersFor(slabs.size(), threads);
  std::vector<std::unique_ptr<Scratch>> scratch(helpers + 1);
  for (std::unique_ptr<Scratch>& own : scratch) {
    own.reset(new Scratch(makeScratch()));  // made in place: Scratch need not move
  }
  if (slabs.size() == 1) {
    task(slabs[0], *scratch[0]);
    return;
  }
  SlabQueue queue(slabs.size(),
                  [&](std::size_t i, std::size_t thread) { task(slabs[i], *scratch[thread]); });
  runQueue(queue, helpers);
}

/// runOnSlabsWithScratch with a thread per slab.
template <typename MakeScratch, typename Task>
void runOnSlabsWithScratch(const std::vector<Slab>& slabs, const MakeScratch& makeScratch,
                           const Task& task) {
  runOnSlabsWithScratch(slabs, slabs.size(), makeScratch, task);
}

}  // namespace detail
}  // namespace zorvane
