#include "failing_allocator.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// When armed, the allocation that brings `allocationsLeft` to 0 fails, and
// every later one too until disarmed; with `workersOnly`, only allocations
// of threads other than `caller` count.
std::atomic<bool> armed{false};
std::atomic<bool> workersOnly{false};
std::atomic<long> allocationsLeft{0};
std::thread::id caller;  // written before arming, read after arming

bool allocationFails() {
  if (!armed.load(std::memory_order_acquire)) {
    return false;
  }
  if (workersOnly.load(std::memory_order_relaxed) && std::this_thread::get_id() == caller) {
    return false;
  }
  return allocationsLeft.fetch_sub(1, std::memory_order_relaxed) <= 1;
}

void* allocate(std::size_t size) {
  if (allocationFails()) {
    throw std::bad_alloc();
  }
  void* const p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace failing_allocator {

void arm(long failAt, bool onWorkersOnly) {
  caller = std::this_thread::get_id();
  workersOnly.store(onWorkersOnly, std::memory_order_relaxed);
  allocationsLeft.store(failAt, std::memory_order_relaxed);
  armed.store(true, std::memory_order_release);
}

void disarm() { armed.store(false, std::memory_order_release); }

}  // namespace failing_allocator
