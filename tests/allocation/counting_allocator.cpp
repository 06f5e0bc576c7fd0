#include "counting_allocator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#ifdef _WIN32
#include <malloc.h>  // _aligned_malloc, _aligned_free
#include <windows.h>

#include <cstring>

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"
#endif

namespace counting {

AllocationCounters counters = {0, 0, 0, false};
std::uint64_t refusedInModule = 0;

namespace {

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

// The module's aligned operator new and delete (its processor arrays) come
// through these.
void* moduleAlignedMalloc(std::size_t size, std::size_t alignment) {
  if (counters.armed) {
    ++counters.counted;
    if (counters.counted == counters.failAt) {
      refusedInModule = counters.counted;
      return nullptr;
    }
  }
  void* const p = _aligned_malloc(size, alignment);
  if (p != nullptr) ++counters.live;
  return p;
}

void moduleAlignedFree(void* p) {
  if (p == nullptr) return;
  --counters.live;
  _aligned_free(p);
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
const bool moduleRedirected = [] {
  const HMODULE module = GetModuleHandleA("zorvane.dll");
  if (module == nullptr) return false;
  const bool malloc = redirectImport(module, "malloc", reinterpret_cast<void*>(&moduleMalloc));
  const bool calloc = redirectImport(module, "calloc", reinterpret_cast<void*>(&moduleCalloc));
  const bool free = redirectImport(module, "free", reinterpret_cast<void*>(&moduleFree));
  const bool alignedMalloc =
      redirectImport(module, "_aligned_malloc", reinterpret_cast<void*>(&moduleAlignedMalloc));
  const bool alignedFree =
      redirectImport(module, "_aligned_free", reinterpret_cast<void*>(&moduleAlignedFree));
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
  return malloc && calloc && free && alignedMalloc && alignedFree;
}();
#endif

}  // namespace

#ifdef _WIN32
bool moduleAllocationsCounted() { return moduleRedirected; }
#endif

}  // namespace counting

using counting::allocate;
using counting::release;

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
