// The library's walks over a dilation: the linear processor in its calling
// order, the base processor stepped or placed at every location, and the
// linear walk split over threads.
#pragma once

#include <cstdint>

#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace bench {

// The documented calling order over locations first..last-1, on a copy of a
// processor that has not started walking.
void walkLinear(const LinearTraversalNeighborhoodProcessor& prototype, const std::uint8_t* in,
                std::uint8_t* out, std::uint64_t first, std::uint64_t last);

// The base processor stepped with nextLocation() over the whole image.
void walkNext(const NeighborhoodProcessor& prototype, const std::uint8_t* in, std::uint8_t* out,
              std::uint64_t elements);

// The base processor placed with setLocation() at every location.
void walkSet(const NeighborhoodProcessor& prototype, const std::uint8_t* in, std::uint8_t* out,
             std::uint64_t elements);

// Where the per-thread copies of the prototype are made.
enum class ThreadCopies {
  InsideEachThread,  // each thread copies the prototype onto its own stack
  OnCallingThread,   // the calling thread fills a std::vector, one copy per thread
};

const char* threadCopiesName(ThreadCopies copies);

// The linear walk over equal slabs of locations, one thread per slab, each
// with its own copy of the prototype placed with setLocation() at the slab's
// start.
void splitOverThreads(const LinearTraversalNeighborhoodProcessor& prototype, const std::uint8_t* in,
                      std::uint8_t* out, std::uint64_t elements, unsigned threadCount,
                      ThreadCopies copies);

}  // namespace bench
