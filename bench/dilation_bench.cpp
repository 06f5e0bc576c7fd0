// Benchmarks of the neighborhood walks on one workload, a dilation: for every
// element of a column-major uint8 image, the largest value over its in-bounds
// neighbors.
//
// Every case runs five walks over the same image, side by side in one binary:
//   linear    LinearTraversalNeighborhoodProcessor in its calling order
//             (updateNeighborhood, read begin()..end(), nextLocation);
//   next      the base processor stepped with nextLocation();
//   set       the base processor placed with setLocation() at every location;
//   naive     written here: at every location, every neighbor's subscripts
//             are tested against the bounds;
//   padded    written here: the image is copied into a zero-padded buffer,
//             then one addition per neighbor and no test at all, the
//             practical limit of this workload.
// Each walk's output is compared once with the naive one before it is timed.
// Further benchmarks time the linear walk over image sizes and mask sizes,
// and split over threads (one copied processor per thread, placed with
// setLocation at the start of its slab).
//
// After the run a summary prints ns per element (median and minimum over the
// repetitions), each walk's ratio to padded, and the scaling and thread
// figures. Pass --benchmark_repetitions=N for medians worth reading.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace {

using Sizes = std::vector<std::uint64_t>;
using Image = std::vector<std::uint8_t>;

std::uint64_t product(const Sizes& sizes) {
  std::uint64_t result = 1;
  for (std::uint64_t size : sizes) {
    result *= size;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Masks and images

struct Mask {
  Sizes size;
  std::vector<std::uint8_t> bytes;
};

// Calls visit(subscripts) for every element of a column-major block, in order.
template <typename Visit>
void forEachSubscript(const Sizes& size, Visit visit) {
  const std::uint64_t count = product(size);
  Sizes subscripts(size.size(), 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    visit(subscripts);
    for (std::size_t d = 0; d < size.size(); ++d) {
      if (++subscripts[d] < size[d]) {
        break;
      }
      subscripts[d] = 0;
    }
  }
}

Mask boxMask(std::size_t dims, std::uint64_t extent) {
  Mask mask{Sizes(dims, extent), {}};
  mask.bytes.assign(product(mask.size), 1);
  return mask;
}

// The center and its 2 * dims face neighbors.
Mask crossMask(std::size_t dims) {
  Mask mask{Sizes(dims, 3), {}};
  forEachSubscript(mask.size, [&](const Sizes& s) {
    std::size_t offCenter = 0;
    for (std::uint64_t v : s) {
      offCenter += v != 1 ? 1 : 0;
    }
    mask.bytes.push_back(offCenter <= 1 ? 1 : 0);
  });
  return mask;
}

// 5 x 5 without its four corners: 21 neighbors.
Mask diskMask() {
  Mask mask{Sizes{5, 5}, {}};
  forEachSubscript(mask.size, [&](const Sizes& s) {
    const bool corner = (s[0] == 0 || s[0] == 4) && (s[1] == 0 || s[1] == 4);
    mask.bytes.push_back(corner ? 0 : 1);
  });
  return mask;
}

Image patternImage(std::uint64_t count) {
  Image image(count);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint8_t& value : image) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    value = static_cast<std::uint8_t>(state >> 56);
  }
  return image;
}

struct Problem {
  std::string name;
  Sizes imageSize;
  Mask mask;
  std::uint64_t elements = 0;
  Image input;
  Image reference;  // the naive walk's output, made on first use

  NeighborhoodDescription description() const {
    return NeighborhoodDescription(mask.bytes.data(), mask.size.size(), mask.size.data(),
                                   CenterMiddleLow);
  }
};

std::unique_ptr<Problem> makeProblem(std::string name, Sizes imageSize, Mask mask) {
  auto problem = std::make_unique<Problem>();
  problem->name = std::move(name);
  problem->imageSize = std::move(imageSize);
  problem->mask = std::move(mask);
  problem->elements = product(problem->imageSize);
  problem->input = patternImage(problem->elements);
  return problem;
}

// ---------------------------------------------------------------------------
// The library's walks

std::uint8_t largestListed(NeighborhoodProcessor& processor, const std::uint8_t* in) {
  std::uint8_t largest = 0;
  for (std::uint64_t index : processor) {
    largest = std::max(largest, in[index]);
  }
  return largest;
}

// The documented calling order over locations first..last-1, on a copy of a
// processor that has not started walking.
void walkLinear(const LinearTraversalNeighborhoodProcessor& prototype, const std::uint8_t* in,
                std::uint8_t* out, std::uint64_t first, std::uint64_t last) {
  LinearTraversalNeighborhoodProcessor walker(prototype);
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

void walkNext(const NeighborhoodProcessor& prototype, const std::uint8_t* in, std::uint8_t* out,
              std::uint64_t elements) {
  NeighborhoodProcessor processor(prototype);  // stands at location 0 with its list
  for (std::uint64_t location = 0; location < elements;) {
    out[location] = largestListed(processor, in);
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

// ---------------------------------------------------------------------------
// Baselines

// Offsets of the neighbors as plain arrays: subscripts (row-major, dims per
// neighbor) and linear.
struct Offsets {
  std::size_t dims = 0;
  std::size_t count = 0;
  std::vector<std::int64_t> subscript;
  std::vector<std::int64_t> linear;
};

Offsets offsetsOf(const Problem& problem) {
  const NeighborhoodDescription description = problem.description();
  Offsets offsets;
  offsets.dims = problem.imageSize.size();
  offsets.count = description.getNumNeighbors();
  for (const std::vector<std::int64_t>& neighbor : description.getNeighborhoodSubscriptOffsets()) {
    std::int64_t linear = 0;
    std::int64_t stride = 1;
    for (std::size_t d = 0; d < offsets.dims; ++d) {
      offsets.subscript.push_back(neighbor[d]);
      linear += neighbor[d] * stride;
      stride *= static_cast<std::int64_t>(problem.imageSize[d]);
    }
    offsets.linear.push_back(linear);
  }
  return offsets;
}

template <std::size_t Dims>
void naiveWalk(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
               std::uint8_t* out) {
  std::int64_t size[Dims];
  std::int64_t subscripts[Dims] = {};
  std::uint64_t elements = 1;
  for (std::size_t d = 0; d < Dims; ++d) {
    size[d] = static_cast<std::int64_t>(imageSize[d]);
    elements *= imageSize[d];
  }
  const std::int64_t* table = offsets.subscript.data();
  const std::int64_t* linear = offsets.linear.data();
  const std::size_t count = offsets.count;
  for (std::uint64_t location = 0; location < elements; ++location) {
    std::uint8_t largest = 0;
    for (std::size_t n = 0; n < count; ++n) {
      bool inside = true;
      for (std::size_t d = 0; d < Dims; ++d) {
        const std::int64_t s = subscripts[d] + table[n * Dims + d];
        inside = inside && s >= 0 && s < size[d];
      }
      if (inside) {
        largest = std::max(largest, in[location + static_cast<std::uint64_t>(linear[n])]);
      }
    }
    out[location] = largest;
    for (std::size_t d = 0; d < Dims; ++d) {
      if (++subscripts[d] < size[d]) {
        break;
      }
      subscripts[d] = 0;
    }
  }
}

void walkNaive(const Offsets& offsets, const Sizes& imageSize, const std::uint8_t* in,
               std::uint8_t* out) {
  switch (imageSize.size()) {
    case 1:
      return naiveWalk<1>(offsets, imageSize, in, out);
    case 2:
      return naiveWalk<2>(offsets, imageSize, in, out);
    case 3:
      return naiveWalk<3>(offsets, imageSize, in, out);
    case 4:
      return naiveWalk<4>(offsets, imageSize, in, out);
    default:
      std::fprintf(stderr, "no naive walk for %zu dimensions\n", imageSize.size());
      std::abort();
  }
}

// The image inside a zero border as wide as the mask reaches; 0 is the
// identity of max, so the border changes no result.
struct PaddedImage {
  Sizes size;                                 // padded size per dimension
  Sizes lowPad;                               // border below subscript 0
  Sizes stride;                               // padded strides
  std::vector<std::int64_t> neighborOffsets;  // linear offsets in the padded buffer
  Image buffer;
};

PaddedImage paddedLayout(const Problem& problem, const Offsets& offsets) {
  PaddedImage padded;
  const std::size_t dims = offsets.dims;
  Sizes highPad(dims, 0);
  padded.lowPad.assign(dims, 0);
  for (std::size_t n = 0; n < offsets.count; ++n) {
    for (std::size_t d = 0; d < dims; ++d) {
      const std::int64_t o = offsets.subscript[n * dims + d];
      if (o < 0) {
        padded.lowPad[d] = std::max(padded.lowPad[d], static_cast<std::uint64_t>(-o));
      } else {
        highPad[d] = std::max(highPad[d], static_cast<std::uint64_t>(o));
      }
    }
  }
  std::uint64_t stride = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    padded.size.push_back(problem.imageSize[d] + padded.lowPad[d] + highPad[d]);
    padded.stride.push_back(stride);
    stride *= padded.size.back();
  }
  for (std::size_t n = 0; n < offsets.count; ++n) {
    std::int64_t linear = 0;
    for (std::size_t d = 0; d < dims; ++d) {
      linear += offsets.subscript[n * dims + d] * static_cast<std::int64_t>(padded.stride[d]);
    }
    padded.neighborOffsets.push_back(linear);
  }
  padded.buffer.assign(stride, 0);
  return padded;
}

void walkPadded(PaddedImage& padded, const Sizes& imageSize, const std::uint8_t* in,
                std::uint8_t* out) {
  const std::size_t dims = imageSize.size();
  const std::uint64_t column = imageSize[0];
  const std::uint64_t columns = product(imageSize) / column;
  std::uint8_t* buffer = padded.buffer.data();
  std::memset(buffer, 0, padded.buffer.size());

  // Padded index of the first element of each column, by an odometer over
  // the outer subscripts.
  Sizes outer(dims, 0);
  auto columnStart = [&]() {
    std::uint64_t start = padded.lowPad[0];
    for (std::size_t d = 1; d < dims; ++d) {
      start += (outer[d] + padded.lowPad[d]) * padded.stride[d];
    }
    return start;
  };
  auto nextColumn = [&]() {
    for (std::size_t d = 1; d < dims; ++d) {
      if (++outer[d] < imageSize[d]) {
        return;
      }
      outer[d] = 0;
    }
  };

  for (std::uint64_t c = 0; c < columns; ++c) {
    std::memcpy(buffer + columnStart(), in + c * column, column);
    nextColumn();
  }
  std::fill(outer.begin(), outer.end(), 0);

  const std::int64_t* neighborOffsets = padded.neighborOffsets.data();
  const std::size_t count = padded.neighborOffsets.size();
  std::uint8_t* target = out;
  for (std::uint64_t c = 0; c < columns; ++c) {
    const std::uint8_t* center = buffer + columnStart();
    for (std::uint64_t s = 0; s < column; ++s, ++center) {
      std::uint8_t largest = 0;
      for (std::size_t n = 0; n < count; ++n) {
        largest = std::max(largest, center[neighborOffsets[n]]);
      }
      *target++ = largest;
    }
    nextColumn();
  }
}

// ---------------------------------------------------------------------------
// Benchmarks

bool g_outputMismatch = false;

void checkOnce(benchmark::State& state, const std::string& key, const Image& reference,
               const Image& output) {
  static std::set<std::string> checked;
  if (!checked.insert(key).second) {
    return;
  }
  if (output != reference) {
    g_outputMismatch = true;
    std::fprintf(stderr, "%s: output differs from the naive walk\n", key.c_str());
    state.SkipWithError("output differs from the naive walk");
  }
}

const Image& referenceOf(Problem& problem) {
  if (problem.reference.empty()) {
    problem.reference.resize(problem.elements);
    walkNaive(offsetsOf(problem), problem.imageSize, problem.input.data(),
              problem.reference.data());
  }
  return problem.reference;
}

enum class Walk { Linear, Next, Set, Naive, Padded };

const char* walkName(Walk walk) {
  switch (walk) {
    case Walk::Linear:
      return "linear";
    case Walk::Next:
      return "next";
    case Walk::Set:
      return "set";
    case Walk::Naive:
      return "naive";
    case Walk::Padded:
      return "padded";
  }
  return "?";
}

void benchmarkWalk(benchmark::State& state, Problem* problem, Walk walk) {
  const std::uint8_t* in = problem->input.data();
  const std::uint64_t elements = problem->elements;
  Image output(elements);
  const LinearTraversalNeighborhoodProcessor linearPrototype(
      problem->description(), problem->imageSize.data(), problem->imageSize.size());
  const NeighborhoodProcessor basePrototype(problem->description(), problem->imageSize.data(),
                                            problem->imageSize.size());
  const Offsets offsets = offsetsOf(*problem);
  PaddedImage padded;
  if (walk == Walk::Padded) {
    padded = paddedLayout(*problem, offsets);
  }

  auto run = [&]() {
    switch (walk) {
      case Walk::Linear:
        walkLinear(linearPrototype, in, output.data(), 0, elements);
        break;
      case Walk::Next:
        walkNext(basePrototype, in, output.data(), elements);
        break;
      case Walk::Set:
        walkSet(basePrototype, in, output.data(), elements);
        break;
      case Walk::Naive:
        walkNaive(offsets, problem->imageSize, in, output.data());
        break;
      case Walk::Padded:
        walkPadded(padded, problem->imageSize, in, output.data());
        break;
    }
  };

  run();
  checkOnce(state, problem->name + "/" + walkName(walk), referenceOf(*problem), output);
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements));
}

void splitOverThreads(const LinearTraversalNeighborhoodProcessor& prototype, const std::uint8_t* in,
                      std::uint8_t* out, std::uint64_t elements, unsigned threadCount) {
  std::vector<std::thread> workers;
  workers.reserve(threadCount);
  for (unsigned t = 0; t < threadCount; ++t) {
    const std::uint64_t first = elements * t / threadCount;
    const std::uint64_t last = elements * (t + 1) / threadCount;
    workers.emplace_back(
        [&prototype, in, out, first, last]() { walkLinear(prototype, in, out, first, last); });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}

void benchmarkThreads(benchmark::State& state, Problem* problem, unsigned threadCount) {
  Image output(problem->elements);
  // A processor that has not started walking: each thread copies it.
  const LinearTraversalNeighborhoodProcessor prototype(
      problem->description(), problem->imageSize.data(), problem->imageSize.size());
  splitOverThreads(prototype, problem->input.data(), output.data(), problem->elements, threadCount);
  checkOnce(state, problem->name + "/threads:" + std::to_string(threadCount), referenceOf(*problem),
            output);
  for (auto _ : state) {
    splitOverThreads(prototype, problem->input.data(), output.data(), problem->elements,
                     threadCount);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(problem->elements));
}

// ---------------------------------------------------------------------------
// Summary

struct Figures {
  std::vector<double> samples;  // seconds per iteration, one per repetition
  double median = -1;
  double minimum = -1;

  double typical() const { return median >= 0 ? median : middle(); }
  double best() const {
    if (minimum >= 0) {
      return minimum;
    }
    return samples.empty() ? -1 : *std::min_element(samples.begin(), samples.end());
  }
  double middle() const {
    if (samples.empty()) {
      return -1;
    }
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        continue;
      }
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      Figures& figures = results[run.run_name.function_name];
      if (run.run_type == Run::RT_Iteration) {
        figures.samples.push_back(seconds);
      } else if (run.aggregate_name == "median") {
        figures.median = seconds;
      } else if (run.aggregate_name == "min") {
        figures.minimum = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Figures* find(const std::string& name) const {
    const auto found = results.find(name);
    return found == results.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, Figures> results;
};

std::vector<std::unique_ptr<Problem>> g_cases;
std::vector<std::unique_ptr<Problem>> g_sizes;
std::vector<std::unique_ptr<Problem>> g_boxes;
std::vector<std::unique_ptr<Problem>> g_threadCases;
std::vector<unsigned> g_threadCounts;

constexpr Walk kWalks[] = {Walk::Linear, Walk::Next, Walk::Set, Walk::Naive, Walk::Padded};

double nsPerElement(double seconds, const Problem& problem) {
  return seconds * 1e9 / static_cast<double>(problem.elements);
}

void printSummary(const SummaryReporter& reporter) {
  std::printf("\nDilation: ns per element (median and minimum over the repetitions),\n");
  std::printf("ratio to padded (of the medians; of the minimums)\n\n");
  std::printf("%-12s %-8s %5s %10s %10s %10s %10s\n", "case", "walk", "nbrs", "ns/elem", "min",
              "/padded", "min/pad");
  for (const auto& problem : g_cases) {
    const Figures* padded = reporter.find("dilate/" + problem->name + "/padded");
    for (Walk walk : kWalks) {
      const Figures* figures = reporter.find("dilate/" + problem->name + "/" + walkName(walk));
      if (figures == nullptr) {
        continue;
      }
      const double typical = nsPerElement(figures->typical(), *problem);
      const double best = nsPerElement(figures->best(), *problem);
      std::printf("%-12s %-8s %5llu %10.3f %10.3f", problem->name.c_str(), walkName(walk),
                  static_cast<unsigned long long>(problem->description().getNumNeighbors()),
                  typical, best);
      if (padded != nullptr) {
        std::printf(" %10.2f %10.2f", figures->typical() / padded->typical(),
                    figures->best() / padded->best());
      }
      std::printf("\n");
    }
  }

  std::printf("\nLinear walk over image sizes (3 x 3 box): ns per element, median and min\n");
  for (const auto& problem : g_sizes) {
    const Figures* figures = reporter.find("scaling/" + problem->name);
    if (figures != nullptr) {
      std::printf("%-12s %10.3f %10.3f\n", problem->name.c_str(),
                  nsPerElement(figures->typical(), *problem),
                  nsPerElement(figures->best(), *problem));
    }
  }

  std::printf("\nLinear walk over box sizes (2048 x 2048): ns per element, per neighbor\n");
  for (const auto& problem : g_boxes) {
    const Figures* figures = reporter.find("scaling/" + problem->name);
    if (figures != nullptr) {
      const double typical = nsPerElement(figures->typical(), *problem);
      const double neighbors = static_cast<double>(problem->description().getNumNeighbors());
      std::printf("%-12s %5.0f nbrs %10.3f %10.3f per neighbor\n", problem->name.c_str(), neighbors,
                  typical, typical / neighbors);
    }
  }

  std::printf("\nLinear walk split over threads: ms per image (median), speed-up over 1 thread\n");
  for (const auto& problem : g_threadCases) {
    const Figures* single = reporter.find("threads/" + problem->name + "/1");
    for (unsigned threads : g_threadCounts) {
      const Figures* figures =
          reporter.find("threads/" + problem->name + "/" + std::to_string(threads));
      if (figures == nullptr) {
        continue;
      }
      std::printf("%-12s T=%-3u %10.3f ms", problem->name.c_str(), threads,
                  figures->typical() * 1e3);
      if (single != nullptr) {
        const double speedUp = single->typical() / figures->typical();
        std::printf("  speed-up %5.2f  (%.2f x T)", speedUp, speedUp / threads);
      }
      std::printf("\n");
    }
  }
}

double minimumOf(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* benchmark) {
  return benchmark->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.3)
      ->ComputeStatistics("min", minimumOf);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  g_cases.push_back(makeProblem("1-D line", {4194304}, boxMask(1, 5)));
  g_cases.push_back(makeProblem("2-D cross", {2048, 2048}, crossMask(2)));
  g_cases.push_back(makeProblem("2-D box", {2048, 2048}, boxMask(2, 3)));
  g_cases.push_back(makeProblem("2-D disk", {2048, 2048}, diskMask()));
  g_cases.push_back(makeProblem("3-D cross", {160, 160, 160}, crossMask(3)));
  g_cases.push_back(makeProblem("3-D box", {160, 160, 160}, boxMask(3, 3)));
  g_cases.push_back(makeProblem("4-D box", {40, 40, 40, 40}, boxMask(4, 3)));
  for (const auto& problem : g_cases) {
    for (Walk walk : kWalks) {
      const std::string name = "dilate/" + problem->name + "/" + walkName(walk);
      configure(benchmark::RegisterBenchmark(name.c_str(), benchmarkWalk, problem.get(), walk));
    }
  }

  for (std::uint64_t side : {256, 512, 1024, 2048, 4096}) {
    const std::string label = std::to_string(side) + "^2";
    g_sizes.push_back(makeProblem(label, {side, side}, boxMask(2, 3)));
  }
  for (std::uint64_t extent : {3, 5, 7, 9}) {
    const std::string label = "box " + std::to_string(extent) + "x" + std::to_string(extent);
    g_boxes.push_back(makeProblem(label, {2048, 2048}, boxMask(2, extent)));
  }
  for (auto* group : {&g_sizes, &g_boxes}) {
    for (const auto& problem : *group) {
      const std::string name = "scaling/" + problem->name;
      configure(
          benchmark::RegisterBenchmark(name.c_str(), benchmarkWalk, problem.get(), Walk::Linear));
    }
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned threads : {1u, 2u, 4u, cores}) {
    if (threads <= cores &&
        std::find(g_threadCounts.begin(), g_threadCounts.end(), threads) == g_threadCounts.end()) {
      g_threadCounts.push_back(threads);
    }
  }
  g_threadCases.push_back(makeProblem("2-D box", {2048, 2048}, boxMask(2, 3)));
  g_threadCases.push_back(makeProblem("3-D box", {160, 160, 160}, boxMask(3, 3)));
  for (const auto& problem : g_threadCases) {
    for (unsigned threads : g_threadCounts) {
      const std::string name = "threads/" + problem->name + "/" + std::to_string(threads);
      configure(
          benchmark::RegisterBenchmark(name.c_str(), benchmarkThreads, problem.get(), threads));
    }
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  benchmark::Shutdown();
  if (g_outputMismatch) {
    std::fprintf(stderr, "\nSome walk produced a different output; see above.\n");
    return 1;
  }
  return 0;
}
