// The fail-each-allocation driver: an operation is run with its first, then
// its second, ... allocation failing, until it completes. Each failure must
// reach the caller as the very exception that was thrown, leak nothing, and
// leave the objects in the promised state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "counting_allocator.hpp"

namespace counting {

// Allocation points failed, and operations run to completion, over the whole
// program: the figures printed at its end.
inline std::uint64_t totalFailedPoints = 0;
inline std::uint64_t totalOperations = 0;

// Runs op with the k-th allocation failing for k = 1, 2, ... until op
// completes. After each failure, checks the exception, calls afterFailure()
// (disarmed) for the objects' promised state, and checks that as many
// allocations are live as before the attempt.
// Returns the number of allocations op made when it succeeded.
// prepare() runs before each attempt, disarmed.
template <typename Prepare, typename Op, typename AfterFailure>
std::uint64_t failEachAllocation(const std::string& name, Prepare prepare, Op op,
                                 AfterFailure afterFailure) {
  for (std::uint64_t k = 1;; ++k) {
    prepare();
    const std::uint64_t liveBefore = counters.live;
    std::uint64_t caughtOrdinal = 0;
    bool caughtSomethingElse = false;
    refusedInModule = 0;
    arm(k);
    try {
      op();
    } catch (const std::bad_alloc& e) {
      // Either the very object thrown here or, from the module's own
      // operator new, the std::bad_alloc of the allocation refused there.
      const auto* injected = dynamic_cast<const InjectedFailure*>(&e);
      caughtOrdinal = injected          ? injected->ordinal
                      : refusedInModule ? refusedInModule
                                        : ~std::uint64_t{0};
    } catch (...) {
      caughtSomethingElse = true;
    }
    const std::uint64_t made = counters.counted;
    disarm();

    if (caughtSomethingElse) {
      ADD_FAILURE() << name << ": allocation " << k << " failed and another exception arrived";
      return made;
    }
    if (caughtOrdinal == 0) {
      // Completed: it needed fewer than k allocations.
      EXPECT_LT(made, k) << name << " completed although allocation " << k << " failed";
      totalFailedPoints += k - 1;
      ++totalOperations;
      return made;
    }
    EXPECT_EQ(caughtOrdinal, k) << name << ": the std::bad_alloc of allocation " << k
                                << " did not arrive unchanged";
    afterFailure();
    EXPECT_EQ(counters.live, liveBefore)
        << name << ": allocation " << k << " failed and memory leaked";
    if (::testing::Test::HasFailure()) return made;
  }
}

template <typename Op, typename AfterFailure>
std::uint64_t failEachAllocation(const std::string& name, Op op, AfterFailure afterFailure) {
  return failEachAllocation(
      name, [] {}, op, afterFailure);
}

template <typename Op>
std::uint64_t failEachAllocation(const std::string& name, Op op) {
  return failEachAllocation(
      name, [] {}, op, [] {});
}

}  // namespace counting
