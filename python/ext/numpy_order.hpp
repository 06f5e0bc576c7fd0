// numpy's default argsort order (kind='quicksort'), equal elements included.
//
// numpy 1.24's argsort of kind 'quicksort' is an introsort that is not
// stable: equal values come out in an order that depends on the whole
// array. scikit-image orders its peaks with it, so its results depend on
// that order wherever peaks tie. This is the same algorithm step for step
// (median of three pivot, partitions down to 16 elements, then insertion
// sort, heapsort once the depth passes twice the bit length), which gives
// the same permutation for every input; python/tests check it against
// numpy's argsort on tied values.
#pragma once

#include <cmath>        // std::isnan
#include <cstddef>      // std::size_t
#include <cstdint>      // std::int64_t, std::uint64_t
#include <type_traits>  // std::is_floating_point_v
#include <utility>      // std::swap
#include <vector>       // std::vector

namespace zorvane_python {
namespace numpy_order {

/// numpy's order of its sorts: NaN after every number.
template <typename T>
bool less(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a < b || (std::isnan(b) && !std::isnan(a));
  } else {
    return a < b;
  }
}

template <typename T>
void heapSort(const T* v, std::int64_t* order, std::int64_t n) {
  std::int64_t* a = order - 1;  // heap positions count from 1
  const auto sift = [&](std::int64_t top, std::int64_t size, std::int64_t moving) {
    std::int64_t i = top;
    for (std::int64_t j = top * 2; j <= size;) {
      if (j < size && less(v[a[j]], v[a[j + 1]])) {
        ++j;
      }
      if (!less(v[moving], v[a[j]])) {
        break;
      }
      a[i] = a[j];
      i = j;
      j += j;
    }
    a[i] = moving;
  };
  for (std::int64_t l = n >> 1; l > 0; --l) {
    sift(l, n, a[l]);
  }
  for (; n > 1;) {
    const std::int64_t moving = a[n];
    a[n] = a[1];
    n -= 1;
    sift(1, n, moving);
  }
}

inline int mostSignificantBit(std::uint64_t n) {
  int depth = 0;
  while (n >>= 1) {
    ++depth;
  }
  return depth;
}

/// Sorts order[0 .. num) (positions into v) as numpy's aquicksort does.
template <typename T>
void argsort(const T* v, std::int64_t* order, std::int64_t num) {
  constexpr std::int64_t smallQuicksort = 15;
  constexpr int stackSize = 128;
  std::int64_t* pl = order;
  std::int64_t* pr = order + num - 1;
  std::int64_t* stack[stackSize];
  std::int64_t** sptr = stack;
  int depthStack[stackSize];
  int* psdepth = depthStack;
  int cdepth = mostSignificantBit(static_cast<std::uint64_t>(num)) * 2;
  for (;;) {
    if (cdepth < 0) {
      heapSort(v, pl, pr - pl + 1);
    } else {
      while (pr - pl > smallQuicksort) {
        std::int64_t* pm = pl + ((pr - pl) >> 1);
        if (less(v[*pm], v[*pl])) {
          std::swap(*pm, *pl);
        }
        if (less(v[*pr], v[*pm])) {
          std::swap(*pr, *pm);
        }
        if (less(v[*pm], v[*pl])) {
          std::swap(*pm, *pl);
        }
        const T vp = v[*pm];
        std::int64_t* pi = pl;
        std::int64_t* pj = pr - 1;
        std::swap(*pm, *pj);
        for (;;) {
          do {
            ++pi;
          } while (less(v[*pi], vp));
          do {
            --pj;
          } while (less(vp, v[*pj]));
          if (pi >= pj) {
            break;
          }
          std::swap(*pi, *pj);
        }
        std::int64_t* pk = pr - 1;
        std::swap(*pi, *pk);
        // the larger partition waits on the stack
        if (pi - pl < pr - pi) {
          *sptr++ = pi + 1;
          *sptr++ = pr;
          pr = pi - 1;
        } else {
          *sptr++ = pl;
          *sptr++ = pi - 1;
          pl = pi + 1;
        }
        *psdepth++ = --cdepth;
      }
      for (std::int64_t* pi = pl + 1; pi <= pr; ++pi) {
        const std::int64_t vi = *pi;
        const T value = v[vi];
        std::int64_t* pj = pi;
        std::int64_t* pk = pi - 1;
        while (pj > pl && less(value, v[*pk])) {
          *pj-- = *pk--;
        }
        *pj = vi;
      }
    }
    if (sptr == stack) {
      break;
    }
    pr = *(--sptr);
    pl = *(--sptr);
    cdepth = *(--psdepth);
  }
}

/// numpy.argsort(values) of the default kind.
template <typename T>
std::vector<std::int64_t> argsort(const std::vector<T>& values) {
  std::vector<std::int64_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::int64_t>(i);
  }
  if (order.size() > 1) {
    argsort(values.data(), order.data(), static_cast<std::int64_t>(order.size()));
  }
  return order;
}

}  // namespace numpy_order
}  // namespace zorvane_python
