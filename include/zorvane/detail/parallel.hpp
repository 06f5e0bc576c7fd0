/// \file
/// Splitting an image into slabs and running one task per slab on its own
/// thread.
#pragma once

#include <cstddef>    // std::size_t
#include <cstdint>    // std::uint64_t
#include <exception>  // std::exception_ptr, std::current_exception, std::rethrow_exception
#include <stdexcept>  // std::invalid_argument
#include <thread>     // std::thread
#include <vector>     // std::vector

#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// Throws std::invalid_argument("threads: ...") for a thread count of 0.
inline void checkThreads(unsigned threads) {
  if (threads == 0) {
    throw std::invalid_argument("threads: must be at least 1");
  }
}

/// A range of linear locations [begin, end).
struct Slab {
  std::uint64_t begin;
  std::uint64_t end;
};

/// At most `threads` contiguous, disjoint slabs covering the locations of an
/// image of these sizes, in order, each as large as the others within one
/// layer. They are cut along the last dimension of size above 1, whose
/// layers are contiguous in memory because every later size is 1; when that
/// dimension is 0, the slabs split the single column. An image without
/// elements gives no slab.
inline std::vector<Slab> splitIntoSlabs(const Sizes& sizes, unsigned threads) {
  const std::uint64_t count = checkedElementCount(sizes, "sizes");
  if (count == 0) {
    return {};
  }
  std::size_t cut = 0;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    if (sizes[d] > 1) {
      cut = d;
    }
  }
  const std::uint64_t layers = sizes.empty() ? 1 : sizes[cut];
  const std::uint64_t layerSize = count / layers;
  const std::uint64_t slabCount = threads < layers ? threads : layers;
  const std::uint64_t perSlab = layers / slabCount;
  const std::uint64_t extra = layers % slabCount;
  std::vector<Slab> slabs(static_cast<std::size_t>(slabCount));
  std::uint64_t layer = 0;
  for (std::uint64_t i = 0; i < slabCount; ++i) {
    const std::uint64_t next = layer + perSlab + (i < extra ? 1 : 0);
    slabs[static_cast<std::size_t>(i)] = Slab{layer * layerSize, next * layerSize};
    layer = next;
  }
  return slabs;
}

/// Runs task(slab) for every slab, the first in the calling thread and each
/// other on a thread of its own, and returns when all have finished. If tasks
/// throw, the exception of the earliest slab is rethrown after every thread
/// has been joined; so is a failure to start a thread (the remaining slabs
/// are then not run).
template <typename Task>
void runOnSlabs(const std::vector<Slab>& slabs, const Task& task) {
  if (slabs.size() <= 1) {
    for (const Slab& slab : slabs) {
      task(slab);
    }
    return;
  }
  std::vector<std::exception_ptr> failures(slabs.size());
  std::vector<std::thread> workers;
  workers.reserve(slabs.size() - 1);
  bool allStarted = true;
  for (std::size_t i = 1; i < slabs.size(); ++i) {
    try {
      workers.emplace_back([&task, &slabs, &failures, i] {
        try {
          task(slabs[i]);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    } catch (...) {
      failures[i] = std::current_exception();
      allStarted = false;
      break;
    }
  }
  if (allStarted) {
    try {
      task(slabs[0]);
    } catch (...) {
      failures[0] = std::current_exception();
    }
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure != nullptr) {
      std::rethrow_exception(failure);
    }
  }
}

}  // namespace detail
}  // namespace zorvane
