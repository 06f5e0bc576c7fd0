// A counting allocator. A program that links counting_allocator.cpp has its
// global operator new and delete (every form) replaced with versions that
// count live allocations and can be armed to fail the k-th allocation. The
// sanitizers' own replacements give way to these. On Windows the module
// carries its own C++ runtime; its imports of malloc, calloc and free are
// pointed at the same counters when the program starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace counting {

// The exception the armed allocator throws: a std::bad_alloc that also
// carries which allocation failed, so that the catch can tell that it got
// the same object and not a translation of it.
struct InjectedFailure : std::bad_alloc {
  explicit InjectedFailure(std::uint64_t ordinal) : ordinal(ordinal) {}
  std::uint64_t ordinal;
};

// Plain constant-initialised globals: the program is single-threaded and
// the allocator may run before any dynamic initialisation.
struct AllocationCounters {
  std::uint64_t live;     // allocations not released yet
  std::uint64_t counted;  // allocations since arming
  std::uint64_t failAt;   // the allocation to fail, counted from 1; 0 for none
  bool armed;
};
extern AllocationCounters counters;

// The allocation that the module's own allocator refused, where the module
// allocates through one of its own (Windows); 0 for none.
extern std::uint64_t refusedInModule;

// Counts from 0 again and fails allocation failAt (counted from 1).
inline void arm(std::uint64_t failAt) { counters = {counters.live, 0, failAt, true}; }

inline void disarm() { counters.armed = false; }

#ifdef _WIN32
// Whether the module's malloc, calloc and free were all redirected.
bool moduleAllocationsCounted();
#endif

}  // namespace counting

// The sized forms of delete that counting_allocator.cpp replaces too. <new>
// declares them only where the compiler enables sized deallocation, which
// Clang does not by default; the tests call one directly.
void operator delete(void* p, std::size_t size) noexcept;
void operator delete[](void* p, std::size_t size) noexcept;
void operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept;
void operator delete[](void* p, std::size_t size, std::align_val_t alignment) noexcept;
