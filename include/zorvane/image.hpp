/// \file
/// Views of caller-owned images and contiguous ranges: the operations read and
/// write the caller's buffers and never own pixel data.
#pragma once

#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint64_t
#include <limits>       // std::numeric_limits
#include <stdexcept>    // std::invalid_argument
#include <string>       // std::string
#include <type_traits>  // std::enable_if_t, std::is_same_v
#include <utility>      // std::move
#include <vector>       // std::vector

namespace zorvane {

/// One size per dimension, dimension 0 first.
using Sizes = std::vector<std::uint64_t>;

/// Non-owning view of size() contiguous elements starting at data(). The
/// elements must outlive the span.
template <typename T>
class Span {
 public:
  Span() noexcept = default;
  Span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}

  T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* begin() const noexcept { return data_; }
  T* end() const noexcept { return data_ + size_; }
  /// Requires index < size().
  T& operator[](std::size_t index) const noexcept { return data_[index]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

namespace detail {

/// The product of the sizes (1 for none); throws std::invalid_argument whose
/// message starts with argumentName when it does not fit in 64 bits.
inline std::uint64_t checkedElementCount(const Sizes& sizes, const char* argumentName) {
  std::uint64_t count = 1;
  for (const std::uint64_t size : sizes) {
    if (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size) {
      // A later size of 0 would make the product 0, but such a shape is a
      // mistake all the same: its strides do not fit either.
      throw std::invalid_argument(std::string(argumentName) +
                                  ": the element count does not fit in 64 bits");
    }
    count *= size;
  }
  return count;
}

}  // namespace detail

/// A column-major image (dimension 0 fastest) in the caller's buffer: the
/// element at subscripts s lies at data()[s[0] + sizes[0] * (s[1] + sizes[1] *
/// (s[2] + ...))]. The view copies the sizes, not the pixels; the buffer must
/// hold elementCount() elements and outlive the view. ImageView<T> converts to
/// ImageView<const T>, the form the operations take their inputs in.
///
/// \code
///   std::vector<std::uint8_t> pixels(640 * 480);
///   zorvane::ImageView<std::uint8_t> image(pixels.data(), {640, 480});
/// \endcode
template <typename T>
class ImageView {
 public:
  /// Throws std::invalid_argument, "sizes: ..." when the element count does
  /// not fit in 64 bits, "data: ..." when data is null and the count is not 0.
  ImageView(T* data, Sizes sizes)
      : data_(data),
        sizes_(std::move(sizes)),
        elementCount_(detail::checkedElementCount(sizes_, "sizes")) {
    if (data_ == nullptr && elementCount_ != 0) {
      throw std::invalid_argument("data: null, but the image has elements");
    }
  }

  /// The read-only view of a writable image.
  template <typename U,
            typename = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
  ImageView(const ImageView<U>& other)  // NOLINT(google-explicit-constructor): as T* to const T*
      : data_(other.data()), sizes_(other.sizes()), elementCount_(other.elementCount()) {}

  T* data() const noexcept { return data_; }
  const Sizes& sizes() const noexcept { return sizes_; }
  std::size_t numDims() const noexcept { return sizes_.size(); }
  /// The product of the sizes; 1 for an image of 0 dimensions.
  std::uint64_t elementCount() const noexcept { return elementCount_; }

 private:
  T* data_;
  Sizes sizes_;
  std::uint64_t elementCount_;
};

}  // namespace zorvane
