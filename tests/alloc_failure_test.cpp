// Allocation failures. This program replaces the global operator new and
// delete (every form) with versions that count live allocations and can be
// armed to fail the k-th allocation. Each allocating operation is run with
// k = 1, 2, ... until it completes without reaching k; every failure must
// reach the caller as the very exception that was thrown, leak nothing, and
// leave the objects in the promised state. A second group arms the failure
// around the operations that must never allocate and runs them over whole
// walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <malloc.h>  // _aligned_malloc, _aligned_free
#include <windows.h>

#include <cstring>
#endif

#include "differential.hpp"
#include "model.hpp"
#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace {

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
AllocationCounters counters = {0, 0, 0, false};

// The allocation that the module's own allocator refused, where the module
// allocates through one of its own (Windows); 0 for none.
std::uint64_t refusedInModule = 0;

// Alignment 0 is the plain form. The aligned forms always take the aligned
// allocator, whatever the alignment, so that their deletes can tell which
// release to use: Windows frees _aligned_malloc memory only with _aligned_free.
void* obtain(std::size_t size, std::size_t alignment) {
  if (alignment == 0) return std::malloc(size);
#ifdef _WIN32
  return _aligned_malloc(size, alignment);
#else
  void* p = nullptr;
  return posix_memalign(&p, std::max(alignment, sizeof(void*)), size) == 0 ? p : nullptr;
#endif
}

void giveBack(void* p, bool aligned) {
#ifdef _WIN32
  if (aligned) {
    _aligned_free(p);
    return;
  }
#else
  (void)aligned;
#endif
  std::free(p);
}

void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (counters.armed) {
    ++counters.counted;
    if (counters.counted == counters.failAt) {
      if (nothrow) return nullptr;
      throw InjectedFailure(counters.counted);
    }
  }
  if (size == 0) size = 1;
  void* const p = obtain(size, alignment);
  if (p == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  ++counters.live;
  return p;
}

void release(void* p, bool aligned = false) noexcept {
  if (p == nullptr) return;
  --counters.live;
  giveBack(p, aligned);
}

#ifdef _WIN32
// On Windows the module carries its own static C++ runtime, so the operators
// above never see its allocations: its operator new and delete call the C
// runtime's malloc and free directly. Pointing the module's imports of those
// at the same counters gives the module's allocations the same treatment:
// counted, failed when armed, and matched with their release. A failed
// malloc returns null, as the C function does (an exception cannot leave a
// function the compiler knows not to throw), and the module's operator new
// throws its own std::bad_alloc; refusedInModule records which allocation it
// was.
void* moduleMalloc(std::size_t size) {
  if (counters.armed) {
    ++counters.counted;
    if (counters.counted == counters.failAt) {
      refusedInModule = counters.counted;
      return nullptr;
    }
  }
  void* const p = std::malloc(size);
  if (p != nullptr) ++counters.live;
  return p;
}

void* moduleCalloc(std::size_t count, std::size_t size) {
  void* const p = std::calloc(count, size);
  if (p != nullptr) ++counters.live;
  return p;
}

void moduleFree(void* p) {
  if (p == nullptr) return;
  --counters.live;
  std::free(p);
}

// Replaces, in the module's import address table, the address of every
// function imported by this name. False when the module imports none.
bool redirectImport(HMODULE module, const char* name, void* replacement) {
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  bool found = false;
  for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
      found = true;
    }
  }
  return found;
}

// Runs before the first test; the module is loaded with the program.
const bool moduleAllocationsCounted = [] {
  const HMODULE module = GetModuleHandleA("zorvane.dll");
  if (module == nullptr) return false;
  const bool malloc = redirectImport(module, "malloc", reinterpret_cast<void*>(&moduleMalloc));
  const bool calloc = redirectImport(module, "calloc", reinterpret_cast<void*>(&moduleCalloc));
  const bool free = redirectImport(module, "free", reinterpret_cast<void*>(&moduleFree));
  // The module's runtime sets up its per-thread exception state, which lives
  // until the thread ends, on its first throw: throw once now, so that no
  // attempt below mistakes that state for a leak.
  try {
    const std::uint8_t member = 1;
    const std::uint64_t one = 1;
    const NeighborhoodDescription point(&member, 1, &one, CenterMiddleLow);
    NeighborhoodProcessor(point, &one, std::uint64_t{1} << 61);
  } catch (const std::bad_alloc&) {
  }
  return malloc && calloc && free;
}();
#endif

}  // namespace

void* operator new(std::size_t size) { return allocate(size, 0, false); }
void* operator new[](std::size_t size) { return allocate(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0, true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0, true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, static_cast<std::size_t>(alignment), true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, static_cast<std::size_t>(alignment), true);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p, true); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p, true); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p, true); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p, true); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p, true);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release(p, true);
}

namespace {

using U64 = std::vector<std::uint64_t>;
using I64 = std::vector<std::int64_t>;
using Offsets = std::vector<I64>;

std::uint64_t totalFailedPoints = 0;
std::uint64_t totalOperations = 0;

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
    counters = {counters.live, 0, k, true};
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
    counters.armed = false;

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

NeighborhoodDescription fromMask(const std::vector<std::uint8_t>& mask, const U64& size,
                                 CenterType center) {
  return NeighborhoodDescription(mask.data(), size.size(), size.data(), center);
}

struct Shape {
  std::vector<std::uint8_t> mask;
  U64 maskSize;
  CenterType center;
  U64 imageSize;
};

// One shape for each processor form (N-D with one and with four dimensions,
// 2-D, 3-D), with room for interior runs.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {{1, 1, 1}, {3}, CenterMiddleLow, {7}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {3, 3}, CenterMiddleLow, {6, 4}},
      {{0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1}, {3, 2, 2}, CenterMiddleHigh, {5, 3, 2}},
      {{1, 1, 1, 0, 1, 1}, {3, 1, 2}, CenterLast, {6, 3, 2, 2}},
  };
  return all;
}

NeighborhoodDescription describe(const Shape& s) { return fromMask(s.mask, s.maskSize, s.center); }

model::Placement placementOf(const Shape& s) {
  return model::place(model::fromMask(s.mask, s.maskSize, s.center), s.imageSize);
}

// A location where every neighbor is inside and stays inside for two more
// steps down the column, so that a linear walk is in a run there.
std::uint64_t runStart(const Shape& s) {
  const model::Placement placement = placementOf(s);
  std::int64_t deepest = 0;
  for (const auto& offsets : placement.neighbors) deepest = std::max(deepest, offsets[0]);
  const std::uint64_t column = s.imageSize[0];
  for (std::uint64_t location = 0; location + 2 < placement.elements; ++location) {
    if (model::inBounds(placement, location).numbers.size() == placement.neighbors.size() &&
        location % column + static_cast<std::uint64_t>(deepest) + 2 < column)
      return location;
  }
  ADD_FAILURE() << "no run in the image";
  return 0;
}

U64 listOf(NeighborhoodProcessor& p) { return U64(p.begin(), p.end()); }

U64 numbersOf(NeighborhoodProcessor& p) {
  U64 numbers;
  p.getInboundsNeighborIndices(numbers);
  return numbers;
}

// What the public interface shows of a processor.
struct Seen {
  std::uint64_t neighbors;
  std::uint64_t dims;
  I64 linearOffsets;
  U64 list;
  U64 numbers;
  bool operator==(const Seen& o) const {
    return neighbors == o.neighbors && dims == o.dims && linearOffsets == o.linearOffsets &&
           list == o.list && numbers == o.numbers;
  }
};

Seen seen(NeighborhoodProcessor& p) {
  const std::int64_t* offsets = p.getLinearOffsetsFromCenter();
  return {p.getNumNeighbors(), p.getNumDims(), I64(offsets, offsets + p.getNumNeighbors()),
          listOf(p), numbersOf(p)};
}

// From `location` to the last element with the base nextLocation.
void expectBaseWalk(NeighborhoodProcessor& p, const model::Placement& placement,
                    std::uint64_t location, const std::string& what) {
  for (; location < placement.elements; ++location) {
    const model::Listing expected = model::inBounds(placement, location);
    ASSERT_EQ(listOf(p), expected.indices) << what << " at location " << location;
    ASSERT_EQ(numbersOf(p), expected.numbers) << what << " at location " << location;
    p.nextLocation();
  }
}

// From `location` to the last element in the calling order.
void expectLinearWalk(LinearTraversalNeighborhoodProcessor& p, const model::Placement& placement,
                      std::uint64_t location, const std::string& what) {
  for (; location < placement.elements; ++location) {
    const model::Listing expected = model::inBounds(placement, location);
    p.updateNeighborhood();
    ASSERT_EQ(listOf(p), expected.indices) << what << " at location " << location;
    ASSERT_EQ(numbersOf(p), expected.numbers) << what << " at location " << location;
    p.nextLocation();
  }
}

#ifdef _WIN32
TEST(AllocationFailure, ModuleAllocationsReachTheCounters) {
  ASSERT_TRUE(moduleAllocationsCounted) << "zorvane.dll's malloc, calloc and free not redirected";
  const std::uint64_t liveBefore = counters.live;
  {
    const std::vector<std::uint8_t> mask(3, 1);
    const std::uint64_t size[] = {3};
    const NeighborhoodDescription description(mask.data(), 1, size, CenterMiddleLow);
    EXPECT_GT(counters.live, liveBefore);
  }
  EXPECT_EQ(counters.live, liveBefore);
}
#endif

TEST(AllocationFailure, DescriptionOperations) {
  const Shape& shape = shapes()[2];
  const model::Neighborhood expected = model::fromMask(shape.mask, shape.maskSize, shape.center);

  failEachAllocation("mask constructor", [&] { NeighborhoodDescription d = describe(shape); });

  const NeighborhoodDescription source = describe(shape);
  failEachAllocation(
      "copy constructor", [&] { NeighborhoodDescription copy(source); },
      [&] { EXPECT_EQ(source.getNeighborhoodSubscriptOffsets(), expected.neighbors); });

  // Assignment: a failure leaves the target as it was and usable.
  {
    const Shape& other = shapes()[1];
    const model::Neighborhood before = model::fromMask(other.mask, other.maskSize, other.center);
    NeighborhoodDescription target = describe(other);
    failEachAllocation(
        "copy assignment", [&] { target = source; },
        [&] {
          EXPECT_EQ(target.getNumDims(), before.numDims);
          EXPECT_EQ(target.getNumNeighbors(), before.neighbors.size());
          EXPECT_EQ(target.getNeighborhoodSubscriptOffsets(), before.neighbors);
          EXPECT_EQ(target.findLeadingNeighbors(), model::leading(before));
        });
    EXPECT_EQ(target.getNeighborhoodSubscriptOffsets(), expected.neighbors);
    EXPECT_EQ(target.getNumDims(), expected.numDims);
  }

  // Finders and extents change nothing, failed or not.
  NeighborhoodDescription d = describe(shape);
  const auto unchanged = [&] {
    EXPECT_EQ(d.getNeighborhoodSubscriptOffsets(), expected.neighbors);
    EXPECT_EQ(d.getNumNeighbors(), expected.neighbors.size());
  };
  failEachAllocation(
      "findLeadingNeighbors", [&] { (void)d.findLeadingNeighbors(); }, unchanged);
  failEachAllocation(
      "findTrailingNeighbors", [&] { (void)d.findTrailingNeighbors(); }, unchanged);
  failEachAllocation(
      "getMaxSubscriptOffsets", [&] { (void)d.getMaxSubscriptOffsets(); }, unchanged);
  failEachAllocation(
      "getMinSubscriptOffsets", [&] { (void)d.getMinSubscriptOffsets(); }, unchanged);

  // Removers: a failure has removed nothing; the one that completes removes
  // what it should.
  for (const model::Edit edit :
       {model::Edit::RemoveLeading, model::Edit::RemoveTrailing, model::Edit::RemoveOrigin}) {
    const std::string name = model::editName(edit);
    NeighborhoodDescription edited = describe(shape);
    failEachAllocation(
        name, [&] { differential::applyEdit(edited, edit); },
        [&] {
          EXPECT_EQ(edited.getNeighborhoodSubscriptOffsets(), expected.neighbors) << name;
          EXPECT_EQ(edited.getNumNeighbors(), expected.neighbors.size()) << name;
        });
    model::Neighborhood after = expected;
    model::apply(after, edit);
    EXPECT_EQ(edited.getNeighborhoodSubscriptOffsets(), after.neighbors) << name;
    EXPECT_EQ(edited.getNumNeighbors(), after.neighbors.size()) << name;
  }
}

// Shape i, with the next shape as the other side of an assignment.
struct ProcessorCase {
  explicit ProcessorCase(std::size_t i)
      : shape(shapes()[i]),
        other(shapes()[(i + 1) % shapes().size()]),
        placement(placementOf(shape)),
        otherPlacement(placementOf(other)),
        description(describe(shape)),
        form(" (image of " + std::to_string(shape.imageSize.size()) + " dims)") {}

  const Shape& shape;
  const Shape& other;
  const model::Placement placement;
  const model::Placement otherPlacement;
  const NeighborhoodDescription description;
  const std::string form;  // names the case in failure messages
};

TEST(AllocationFailure, ProcessorOperations) {
  for (std::size_t i = 0; i < shapes().size(); ++i) {
    const ProcessorCase c(i);
    const Shape& shape = c.shape;
    const Shape& other = c.other;
    const model::Placement& placement = c.placement;
    const model::Placement& otherPlacement = c.otherPlacement;
    const NeighborhoodDescription& description = c.description;
    const std::string& form = c.form;

    failEachAllocation("processor constructor" + form, [&] {
      NeighborhoodProcessor p(description, shape.imageSize.data(), shape.imageSize.size());
    });

    // The source stands part-way through a walk.
    NeighborhoodProcessor source(description, shape.imageSize.data(), shape.imageSize.size());
    const std::uint64_t at = placement.elements / 2 + 1;
    source.setLocation(at);
    const Seen sourceSeen = seen(source);
    failEachAllocation(
        "processor copy constructor" + form, [&] { NeighborhoodProcessor copy(source); },
        [&] { EXPECT_TRUE(seen(source) == sourceSeen); });

    NeighborhoodProcessor target(describe(other), other.imageSize.data(), other.imageSize.size());
    const std::uint64_t targetAt = otherPlacement.elements / 3;
    target.setLocation(targetAt);
    const Seen targetSeen = seen(target);
    failEachAllocation(
        "processor assignment" + form, [&] { target = source; },
        [&] {
          EXPECT_TRUE(seen(target) == targetSeen);
          NeighborhoodProcessor probe(target);
          expectBaseWalk(probe, otherPlacement, targetAt, "target after a failed assignment");
        });
    expectBaseWalk(target, placement, at, "target after the assignment");
    expectBaseWalk(source, placement, at, "source of the assignment");
  }
}

TEST(AllocationFailure, LinearProcessorOperations) {
  for (std::size_t i = 0; i < shapes().size(); ++i) {
    const ProcessorCase c(i);
    const Shape& shape = c.shape;
    const Shape& other = c.other;
    const model::Placement& placement = c.placement;
    const model::Placement& otherPlacement = c.otherPlacement;
    const NeighborhoodDescription& description = c.description;
    const std::string& form = c.form;

    failEachAllocation("linear processor constructor" + form, [&] {
      LinearTraversalNeighborhoodProcessor p(description, shape.imageSize.data(),
                                             shape.imageSize.size());
    });

    // Walk the source to the start of a run and take two steps without
    // updating, so that its counters and lagging subscripts all matter.
    LinearTraversalNeighborhoodProcessor source(description, shape.imageSize.data(),
                                                shape.imageSize.size());
    const std::uint64_t at = runStart(shape);
    for (std::uint64_t location = 0; location < at; ++location) {
      source.updateNeighborhood();
      source.nextLocation();
    }
    source.updateNeighborhood();
    source.nextLocation();
    source.nextLocation();
    const std::uint64_t sourceAt = at + 2;

    failEachAllocation(
        "linear processor copy constructor" + form,
        [&] { LinearTraversalNeighborhoodProcessor copy(source); },
        [&] {
          LinearTraversalNeighborhoodProcessor probe(source);
          expectLinearWalk(probe, placement, sourceAt, "source after a failed copy");
        });

    LinearTraversalNeighborhoodProcessor target(describe(other), other.imageSize.data(),
                                                other.imageSize.size());
    const std::uint64_t targetAt = 3;
    for (std::uint64_t location = 0; location < targetAt; ++location) {
      target.updateNeighborhood();
      target.nextLocation();
    }
    failEachAllocation(
        "linear processor assignment" + form, [&] { target = source; },
        [&] {
          LinearTraversalNeighborhoodProcessor probe(target);
          expectLinearWalk(probe, otherPlacement, targetAt, "target after a failed assignment");
        });
    expectLinearWalk(target, placement, sourceAt, "target after the assignment");
    expectLinearWalk(source, placement, sourceAt, "source of the assignment");
  }
}

TEST(AllocationFailure, NeighborNumbersKeepWhatWasAppended) {
  for (const Shape& shape : shapes()) {
    const model::Placement placement = placementOf(shape);
    NeighborhoodProcessor p(describe(shape), shape.imageSize.data(), shape.imageSize.size());
    const std::uint64_t at = placement.elements / 2;
    p.setLocation(at);
    const model::Listing expected = model::inBounds(placement, at);
    for (const U64& start : {U64{}, U64{7}, U64{7, 8, 9}}) {
      U64 out;
      failEachAllocation(
          "getInboundsNeighborIndices",
          [&] {
            out = start;
            out.shrink_to_fit();
          },
          [&] { p.getInboundsNeighborIndices(out); },
          [&] {
            // The entries appended before the failure stay, in front of
            // nothing else.
            ASSERT_GE(out.size(), start.size());
            EXPECT_EQ(U64(out.begin(), out.begin() + start.size()), start);
            const U64 appended(out.begin() + start.size(), out.end());
            ASSERT_LE(appended.size(), expected.numbers.size());
            EXPECT_EQ(appended,
                      U64(expected.numbers.begin(), expected.numbers.begin() + appended.size()));
            EXPECT_EQ(listOf(p), expected.indices);
            // Back to the one buffer that prepare() made, for the leak count.
            out = start;
            out.shrink_to_fit();
          });
      U64 whole = start;
      whole.insert(whole.end(), expected.numbers.begin(), expected.numbers.end());
      EXPECT_EQ(out, whole);
    }
  }
}

TEST(AllocationFailure, OverAlignedFormsPairWithTheirDeletes) {
  // The replaced aligned forms must hand out aligned memory and take it back
  // with the matching release; a mismatch crashes on Windows. The operators
  // are called directly: a compiler may elide the allocation of a
  // new-expression whose result does not escape.
  constexpr std::align_val_t kAlignment{64};
  const std::uint64_t liveBefore = counters.live;
  void* const one = ::operator new(64, kAlignment);
  void* const some = ::operator new[](192, kAlignment);
  const std::uint64_t liveBetween = counters.live;
  ::operator delete(one, kAlignment);
  ::operator delete[](some, 192, kAlignment);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(some) % 64, 0u);
  EXPECT_EQ(liveBetween, liveBefore + 2);
  EXPECT_EQ(counters.live, liveBefore);
}

TEST(AllocationFailure, ArrayByteCountBeyondSixtyFourBitsIsBadArrayNewLength) {
  // 2^61 dimensions need 2^64 bytes per array. The sizes are never read:
  // the arrays are obtained first.
  const NeighborhoodDescription description = describe(shapes()[0]);
  const std::uint64_t size[] = {1};
  const std::uint64_t dims = std::uint64_t{1} << 61;
  const std::uint64_t liveBefore = counters.live;
  EXPECT_THROW(NeighborhoodProcessor(description, size, dims), std::bad_array_new_length);
  EXPECT_THROW(LinearTraversalNeighborhoodProcessor(description, size, dims),
               std::bad_array_new_length);
  EXPECT_EQ(counters.live, liveBefore);
}

// Arms a failure at the first allocation and counts; nothing in between may
// allocate.
class NoAllocation {
 public:
  NoAllocation() { counters = {counters.live, 0, 1, true}; }
  ~NoAllocation() { counters.armed = false; }
  std::uint64_t made() const { return counters.counted; }
};

// Sums of what a walk lists, so that nothing is stored while armed.
struct Tally {
  std::uint64_t entries = 0;
  std::uint64_t sum = 0;
  void add(NeighborhoodProcessor& p) {
    for (std::uint64_t index : p) {
      ++entries;
      sum += index * (entries % 7 + 1);
    }
  }
};

TEST(NoAllocation, LocationOperationsOverWholeWalks) {
  for (const Shape& shape : shapes()) {
    const model::Placement placement = placementOf(shape);
    Tally expected;
    {
      NeighborhoodProcessor reference(describe(shape), shape.imageSize.data(),
                                      shape.imageSize.size());
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        reference.setLocation(location);
        expected.add(reference);
      }
    }
    NeighborhoodDescription description = describe(shape);
    NeighborhoodProcessor p(description, shape.imageSize.data(), shape.imageSize.size());
    LinearTraversalNeighborhoodProcessor linear(description, shape.imageSize.data(),
                                                shape.imageSize.size());
    NeighborhoodDescription spare = describe(shapes()[0]);
    Tally bySetLocation, byNextLocation, byDetermination, byLinearWalk;
    std::uint64_t accessed = 0;
    std::uint64_t made = 0;
    try {
      NoAllocation armed;
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        p.setLocation(location);
        bySetLocation.add(p);
      }
      p.setLocation(0);
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        byNextLocation.add(p);
        p.determineInboundsNeighbors();
        byDetermination.add(p);
        p.nextLocation();
      }
      for (std::uint64_t location = 0; location < placement.elements; ++location) {
        linear.updateNeighborhood();
        byLinearWalk.add(linear);
        NeighborhoodProcessor& base = linear;
        base.nextLocation();
      }
      accessed += p.getNumNeighbors() + p.getNumDims() + linear.getNumNeighbors() +
                  static_cast<std::uint64_t>(p.getLinearOffsetsFromCenter()[0]) +
                  description.getNumDims() + description.getNumNeighbors() +
                  description.getNeighborhoodSubscriptOffsets().size();
      description.reflect();
      description.reflect();
      NeighborhoodDescription moved(std::move(description));
      spare = std::move(moved);
      description = std::move(spare);
      made = armed.made();
    } catch (const std::bad_alloc&) {
      made = counters.counted;
    }
    const std::string form = " (image of " + std::to_string(shape.imageSize.size()) + " dims)";
    EXPECT_EQ(made, 0u) << "allocations in the location operations" << form;
    for (const Tally* t : {&bySetLocation, &byNextLocation, &byDetermination, &byLinearWalk}) {
      EXPECT_EQ(t->entries, expected.entries) << form;
      EXPECT_EQ(t->sum, expected.sum) << form;
    }
    EXPECT_NE(accessed, 0u);
    EXPECT_EQ(description.getNeighborhoodSubscriptOffsets(),
              model::fromMask(shape.mask, shape.maskSize, shape.center).neighbors);
  }
}

class Figures : public ::testing::Environment {
 public:
  void TearDown() override {
    std::cout << "[ figures  ] " << totalFailedPoints << " allocation points failed in "
              << totalOperations << " operations\n";
  }
};

const auto* const figures = ::testing::AddGlobalTestEnvironment(new Figures);

}  // namespace
