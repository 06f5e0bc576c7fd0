/// \file
/// Large result arrays that are written once, element by element.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uintptr_t
#include <vector>   // std::vector

#if defined(__linux__)
#include <sys/mman.h>  // madvise, MADV_HUGEPAGE
#endif

namespace zorvane {
namespace detail {
namespace analysis {

/// Asks the system to back [data, data + bytes) with huge pages where it
/// can, before the memory is first touched (numpy does the same for its
/// large arrays). For arrays of hundreds of megabytes the page faults of
/// 4 KiB pages cost more than writing the elements. Only a hint: nothing
/// changes where it is not supported.
inline void preferHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t hugePage = std::size_t{1} << 21;
  if (bytes < 2 * hugePage) {
    return;
  }
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(hugePage - 1);
  if (begin < end) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address of our own buffer
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

/// v.resize(count) of a vector that is empty, with the hint above.
template <typename T>
void resizeLarge(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  preferHugePages(v.data(), count * sizeof(T));
  v.resize(count);
}

}  // namespace analysis
}  // namespace detail
}  // namespace zorvane
