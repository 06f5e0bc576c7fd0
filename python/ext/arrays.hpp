/// \file
/// numpy arrays as the library's images, and the pixel types the extension
/// is built for.
///
/// A C-order array of shape (a_0, ..., a_(n-1)) is, in the same buffer, the
/// column-major image of sizes (a_(n-1), ..., a_0): the library's dimension 0
/// is numpy's last axis, and the linear index of an element is its flat
/// C-order index in numpy. No pixel is copied.
///
/// The Python layer of the package hands over only C-contiguous arrays of
/// native byte order and a supported dtype; the checks here keep a direct
/// caller of the extension from having memory read the wrong way.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>      // std::int8_t, std::uint8_t, std::int64_t, std::uint64_t
#include <string>       // std::string
#include <type_traits>  // std::is_same_v, std::is_floating_point_v, std::is_signed_v
#include <vector>       // std::vector

#include "zorvane/image.hpp"

namespace zorvane_python {

namespace py = pybind11;

/// numpy's axis order reversed: the library's dimension d is numpy's axis
/// n - 1 - d. Used for shapes and for offsets alike.
template <typename T>
std::vector<T> reversed(const std::vector<T>& values) {
  return std::vector<T>(values.rbegin(), values.rend());
}

/// The library's sizes of a C-order array.
inline zorvane::Sizes imageSizes(const py::array& array) {
  zorvane::Sizes sizes(static_cast<std::size_t>(array.ndim()));
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    sizes[sizes.size() - 1 - d] =
        static_cast<std::uint64_t>(array.shape(static_cast<py::ssize_t>(d)));
  }
  return sizes;
}

/// A type tag, so that a generic lambda learns the pixel type it runs for.
template <typename T>
struct Pixel {
  using type = T;
};

template <typename... Ts>
struct PixelTypes {};

/// Every pixel type of the package, in the order its documentation lists them.
using AnyPixel =
    PixelTypes<bool, std::int8_t, std::uint8_t, std::uint16_t, std::int16_t, std::int32_t,
               std::uint32_t, std::int64_t, std::uint64_t, float, double>;
/// The pixel types of the binary operations.
using BinaryPixel = PixelTypes<bool, std::uint8_t>;

/// numpy's kind character of T: 'b' bool, 'u' unsigned, 'i' signed, 'f' floating.
template <typename T>
constexpr char kindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return 'b';
  } else if constexpr (std::is_floating_point_v<T>) {
    return 'f';
  } else if constexpr (std::is_signed_v<T>) {
    return 'i';
  } else {
    return 'u';
  }
}

/// True when the array's elements are T in native byte order (numpy writes
/// '=' for native, '|' where order does not apply).
template <typename T>
bool holds(const py::array& array) {
  const py::dtype dtype = array.dtype();
  const char order = dtype.byteorder();
  return dtype.kind() == kindOf<T>() && dtype.itemsize() == static_cast<py::ssize_t>(sizeof(T)) &&
         (order == '=' || order == '|');
}

inline std::string dtypeText(const py::array& array) {
  return py::str(static_cast<py::object>(array.dtype())).cast<std::string>();
}

/// Calls f(Pixel<T>{}) for the type T of Types that the array holds; a
/// TypeError naming the argument when it holds none of them.
template <typename F, typename T, typename... Rest>
void visitPixelType(const py::array& array, const char* name, F&& f, PixelTypes<T, Rest...>) {
  if (holds<T>(array)) {
    f(Pixel<T>{});
  } else if constexpr (sizeof...(Rest) > 0) {
    visitPixelType(array, name, f, PixelTypes<Rest...>{});
  } else {
    throw py::type_error(std::string(name) + ": dtype " + dtypeText(array) + " is not supported");
  }
}

inline void requireCOrder(const py::array& array, const char* name) {
  if ((array.flags() & py::array::c_style) == 0) {
    throw py::value_error(std::string(name) + ": must be C-contiguous");
  }
}

/// The read-only image of a C-contiguous array of T.
template <typename T>
zorvane::ImageView<const T> inputView(const py::array& array, const char* name) {
  requireCOrder(array, name);
  return {static_cast<const T*>(array.data()), imageSizes(array)};
}

/// The writable image of a C-contiguous, writeable array that holds T.
template <typename T>
zorvane::ImageView<T> outputView(py::array& array, const char* name) {
  requireCOrder(array, name);
  if (!holds<T>(array)) {
    throw py::type_error(std::string(name) + ": dtype " + dtypeText(array) +
                         " differs from the one the operation writes");
  }
  if (!array.writeable()) {
    throw py::value_error(std::string(name) + ": is read-only");
  }
  return {static_cast<T*>(array.mutable_data()), imageSizes(array)};
}

}  // namespace zorvane_python
