// The seeded watershed by its definition, for the tests and the fuzz
// target: a list scanned for the lowest (priority, age) at every step.
// Standard library only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// NaN above every number, equal to every NaN.
template <typename P>
bool floodsBefore(P a, P b) {
  const bool aNaN = a != a;  // NOLINT(misc-redundant-expression): NaN test
  const bool bNaN = b != b;  // NOLINT(misc-redundant-expression): NaN test
  if (aNaN || bNaN) return !aNaN && bNaN;
  return a < b;
}

// The Euclidean distance between two elements, in elements.
inline double elementDistance(std::uint64_t a, std::uint64_t b,
                              const std::vector<std::uint64_t>& sizes) {
  double sum = 0;
  for (auto size : sizes) {
    const double step = static_cast<double>(a % size) - static_cast<double>(b % size);
    sum += step * step;
    a /= size;
    b /= size;
  }
  return std::sqrt(sum);
}

// The flood of watershed.hpp's definition, step by step: neighborsOf(v)
// lists v's neighbors inside the image, the center left out, in visiting
// order; open0 is 1 where flooding may go.
template <typename T, typename NeighborsOf>
std::vector<std::int32_t> floodByDefinition(const std::vector<T>& values,
                                            const std::vector<std::int32_t>& markers,
                                            const std::vector<std::uint8_t>& open0,
                                            const std::vector<std::uint64_t>& sizes,
                                            const NeighborsOf& neighborsOf, double compactness,
                                            bool line) {
  struct Item {
    double compactPriority;
    T value;
    std::uint64_t age, element, seed;
  };
  const bool compact = compactness > 0;
  std::vector<std::uint8_t> open = open0;
  std::vector<std::int32_t> labels(values.size(), 0);
  std::vector<Item> queue;
  std::uint64_t age = 0;
  auto push = [&](std::uint64_t p, std::uint64_t seed) {
    const double priority = static_cast<double>(values[p]) +
                            (p == seed ? 0.0 : compactness * elementDistance(p, seed, sizes));
    queue.push_back(Item{priority, values[p], age++, p, seed});
  };
  for (std::uint64_t i = 0; i < values.size(); ++i) {
    if (open[i] != 0 && markers[i] != 0) {
      labels[i] = markers[i];
      push(i, i);
    }
  }
  while (!queue.empty()) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < queue.size(); ++k) {
      const Item& a = queue[k];
      const Item& b = queue[best];
      const bool before =
          compact ? (floodsBefore(a.compactPriority, b.compactPriority) ||
                     (!floodsBefore(b.compactPriority, a.compactPriority) && a.age < b.age))
                  : (floodsBefore(a.value, b.value) ||
                     (!floodsBefore(b.value, a.value) && a.age < b.age));
      if (before) best = k;
    }
    const Item item = queue[best];
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
    const std::uint64_t v = item.element;
    const std::vector<std::uint64_t> neighbors = neighborsOf(v);
    if (compact || line) {
      if (labels[v] != 0 && v != item.seed) continue;
      if (line) {
        if (open[v] == 0) continue;
        std::int32_t first = 0;
        bool meets = false;
        for (auto p : neighbors) {
          if (open[p] == 0) continue;
          if (first == 0) {
            first = labels[p];
          } else if (labels[p] != 0 && labels[p] != first) {
            meets = true;
          }
        }
        if (meets) {
          open[v] = 0;
          continue;
        }
      }
      labels[v] = labels[item.seed];
      for (auto p : neighbors)
        if (open[p] != 0 && labels[p] == 0) push(p, item.seed);
    } else {
      for (auto p : neighbors) {
        if (open[p] != 0 && labels[p] == 0) {
          labels[p] = labels[v];
          push(p, p);
        }
      }
    }
  }
  return labels;
}

}  // namespace support
