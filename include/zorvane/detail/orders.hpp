/// \file
/// The two orders of the extremum operations: Greater for maxima and
/// dilations (a beats b when a > b), Less for minima and erosions. Any
/// comparison with NaN is false, so a NaN never beats and is never beaten.
#pragma once

namespace zorvane {
namespace detail {

struct Greater {
  template <typename T>
  static bool beats(const T& a, const T& b) {
    return a > b;
  }
};

struct Less {
  template <typename T>
  static bool beats(const T& a, const T& b) {
    return a < b;
  }
};

}  // namespace detail
}  // namespace zorvane
