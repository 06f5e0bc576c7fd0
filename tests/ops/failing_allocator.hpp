// A global operator new that fails on request, for the tests of what the
// operations do when memory runs out on some thread. Linking
// failing_allocator.cpp into a program replaces its operator new and
// delete; it is its own translation unit so that the compiler never pairs
// the inlined malloc of one with the free of the other.
#pragma once

namespace failing_allocator {

/// From now on the failAt-th allocation fails with std::bad_alloc, and every
/// one after it, until disarm(); with workersOnly, only allocations made by
/// threads other than the calling one count.
void arm(long failAt, bool workersOnly);

/// Allocations succeed again.
void disarm();

}  // namespace failing_allocator
