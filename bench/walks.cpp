/*
 * Computes a dilation, the largest input value in each location's neighborhood, by walking an
 * image in several ways. The walks differ in how they move the processor, while the maximum is
 * taken alike in all of them. Each works on a copy of the prototype, which therefore stays
 * unwalked and can be reused. The threaded version cuts the locations into adjacent slabs and runs
 * the linear walk on each, so no two threads write the same output element.
 */
#include "walks.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Starting from 0, the smallest std::uint8_t, leaves any listed value free to win; an empty list
// gives 0.
std::uint8_t largestListed(NeighborhoodProcessor& processor, const std::uint8_t* in) {
  std::uint8_t largest = 0;
  for (std::uint64_t index : processor) {
    largest = std::max(largest, in[index]);
  }
  return largest;
}

// The calling order on a walker that has not started walking.
void walkFrom(LinearTraversalNeighborhoodProcessor& walker, const std::uint8_t* in,
              std::uint8_t* out, std::uint64_t first, std::uint64_t last) {
  // Placing the walker first lets a slab begin in the middle of the image. After that the list is
  // updated before it is read, and the step comes last.
  walker.setLocation(first);
  for (std::uint64_t location = first; location < last; ++location) {
    walker.updateNeighborhood();
    std::uint8_t largest = 0;
    for (std::uint64_t index : walker) {
      largest = std::max(largest, in[index]);
    }
    out[location] = largest;
    walker.nextLocation();
  }
}

// Rounding down spreads the remainder: 10 elements in 4 slabs start at 0, 2, 5 and 7. Slab number
// slabCount gives exactly elements, so the last slab ends at the image's end.
std::uint64_t slabStart(std::uint64_t elements, unsigned slab, unsigned slabCount) {
  return elements * slab / slabCount;
}

}  // namespace

void walkLinear(const LinearTraversalNeighborhoodProcessor& prototype, const std::uint8_t* in,
                std::uint8_t* out, std::uint64_t first, std::uint64_t last) {
  LinearTraversalNeighborhoodProcessor walker(prototype);
  walkFrom(walker, in, out, first, last);
}

void walkNext(const NeighborhoodProcessor& prototype, const std::uint8_t* in, std::uint8_t* out,
              std::uint64_t elements) {
  NeighborhoodProcessor processor(prototype);  // stands at location 0 with its list
  for (std::uint64_t location = 0; location < elements;) {
    out[location] = largestListed(processor, in);
    // Steps only while another location remains, so the processor is never moved past the last
    // one.
    if (++location < elements) {
      processor.nextLocation();
    }
  }
}

void walkSet(const NeighborhoodProcessor& prototype, const std::uint8_t* in, std::uint8_t* out,
             std::uint64_t elements) {
  NeighborhoodProcessor processor(prototype);
  for (std::uint64_t location = 0; location < elements; ++location) {
    processor.setLocation(location);
    out[location] = largestListed(processor, in);
  }
}

const char* threadCopiesName(ThreadCopies copies) {
  switch (copies) {
    case ThreadCopies::InsideEachThread:
      return "copy-in-thread";
    case ThreadCopies::OnCallingThread:
      return "copy-in-vector";
  }
  return "?";
}

void splitOverThreads(const LinearTraversalNeighborhoodProcessor& prototype, const std::uint8_t* in,
                      std::uint8_t* out, std::uint64_t elements, unsigned threadCount,
                      ThreadCopies copies) {
  std::vector<LinearTraversalNeighborhoodProcessor> walkers;
  if (copies == ThreadCopies::OnCallingThread) {
    // All copies are made before the first thread starts, so the vector does not reallocate and
    // the pointers taken below stay valid.
    walkers.assign(threadCount, prototype);
  }
  std::vector<std::thread> workers;
  workers.reserve(threadCount);
  for (unsigned t = 0; t < threadCount; ++t) {
    const std::uint64_t first = slabStart(elements, t, threadCount);
    const std::uint64_t last = slabStart(elements, t + 1, threadCount);
    if (copies == ThreadCopies::OnCallingThread) {
      LinearTraversalNeighborhoodProcessor* walker = &walkers[t];
      workers.emplace_back(
          [walker, in, out, first, last]() { walkFrom(*walker, in, out, first, last); });
    } else {
      // Capturing the prototype by reference works because the threads are joined before this
      // function returns; each only reads it to make its own copy.
      workers.emplace_back(
          [&prototype, in, out, first, last]() { walkLinear(prototype, in, out, first, last); });
    }
  }
  // Destroying a thread that is still joinable would end the program, and the walkers must outlive
  // their threads.
  for (std::thread& worker : workers) {
    worker.join();
  }
}

}  // namespace bench
