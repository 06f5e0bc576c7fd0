/// \file
/// Large result arrays that are written once, element by element, and
/// working memory that is written before it is read.
#pragma once

#include <cstddef>      // std::size_t
#include <cstdint>      // std::uintptr_t
#include <memory>       // std::unique_ptr
#include <type_traits>  // std::is_trivially_default_constructible_v
#include <vector>       // std::vector

#if defined(__linux__)
#include <sys/mman.h>  // madvise, MADV_HUGEPAGE
#endif

namespace zorvane {
namespace detail {

/// count elements of T left unset, for working memory that every use writes
/// before it reads. Unlike a std::vector, making one touches none of its
/// memory: a thread's working memory, made on the calling thread before the
/// threads start, is first written (and its pages faulted in) by the thread
/// that uses it, and no time goes into zeroing it on the calling thread
/// while the others wait.
template <typename T>
class UnsetBuffer {
  static_assert(std::is_trivially_default_constructible_v<T>, "elements are left unset");

 public:
  UnsetBuffer() = default;
  explicit UnsetBuffer(std::size_t count)
      : elements_(count == 0 ? nullptr : new T[count]), size_(count) {}

  T* data() { return elements_.get(); }
  const T* data() const { return elements_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<T[]> elements_;
  std::size_t size_ = 0;
};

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
