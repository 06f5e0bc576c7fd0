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
// setLocation at the start of its slab), with the copies made either inside
// each thread or on the calling thread into a std::vector.
//
// After the run a summary prints ns per element (median and minimum over the
// repetitions), each walk's ratio to padded, and the scaling and thread
// figures. Pass --benchmark_repetitions=N for medians worth reading.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "baselines.hpp"
#include "suite.hpp"
#include "summary.hpp"
#include "walks.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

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

void benchmarkWalk(benchmark::State& state, Problem* problem, Walk walk) {
  const std::uint8_t* in = problem->input.data();
  const std::uint64_t elements = problem->elements;
  Image output(elements);
  const LinearTraversalNeighborhoodProcessor linearPrototype(
      problem->description(), problem->imageSize.data(), problem->imageSize.size());
  const NeighborhoodProcessor basePrototype(problem->description(), problem->imageSize.data(),
                                            problem->imageSize.size());
  const Offsets offsets = offsetsOf(problem->description(), problem->imageSize);
  PaddedImage padded;
  if (walk == Walk::Padded) {
    padded = paddedLayout(problem->imageSize, offsets);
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

void benchmarkThreads(benchmark::State& state, Problem* problem, ThreadCopies copies,
                      unsigned threadCount) {
  Image output(problem->elements);
  // A processor that has not started walking: every thread's copy is made from it.
  const LinearTraversalNeighborhoodProcessor prototype(
      problem->description(), problem->imageSize.data(), problem->imageSize.size());
  auto run = [&]() {
    splitOverThreads(prototype, problem->input.data(), output.data(), problem->elements,
                     threadCount, copies);
  };
  run();
  checkOnce(state, threadBenchmarkName(*problem, copies, threadCount), referenceOf(*problem),
            output);
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(problem->elements));
}

Suite makeSuite() {
  Suite suite;
  suite.cases.push_back(makeProblem("1-D line", {4194304}, boxMask(1, 5)));
  suite.cases.push_back(makeProblem("2-D cross", {2048, 2048}, crossMask(2)));
  suite.cases.push_back(makeProblem("2-D box", {2048, 2048}, boxMask(2, 3)));
  suite.cases.push_back(makeProblem("2-D disk", {2048, 2048}, diskMask()));
  suite.cases.push_back(makeProblem("3-D cross", {160, 160, 160}, crossMask(3)));
  suite.cases.push_back(makeProblem("3-D box", {160, 160, 160}, boxMask(3, 3)));
  suite.cases.push_back(makeProblem("4-D box", {40, 40, 40, 40}, boxMask(4, 3)));

  for (std::uint64_t side : {256, 512, 1024, 2048, 4096}) {
    const std::string label = std::to_string(side) + "^2";
    suite.sizes.push_back(makeProblem(label, {side, side}, boxMask(2, 3)));
  }
  for (std::uint64_t extent : {3, 5, 7, 9}) {
    const std::string label = "box " + std::to_string(extent) + "x" + std::to_string(extent);
    suite.boxes.push_back(makeProblem(label, {2048, 2048}, boxMask(2, extent)));
  }

  suite.cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned threads : {1u, 2u, 4u, suite.cores}) {
    const auto& counts = suite.threadCounts;
    if (threads <= suite.cores &&
        std::find(counts.begin(), counts.end(), threads) == counts.end()) {
      suite.threadCounts.push_back(threads);
    }
  }
  suite.threadCases.push_back(makeProblem("2-D box", {2048, 2048}, boxMask(2, 3)));
  suite.threadCases.push_back(makeProblem("3-D box", {160, 160, 160}, boxMask(3, 3)));
  return suite;
}

void registerBenchmarks(const Suite& suite) {
  for (const auto& problem : suite.cases) {
    for (Walk walk : kWalks) {
      configureTiming(benchmark::RegisterBenchmark(walkBenchmarkName(*problem, walk).c_str(),
                                                   benchmarkWalk, problem.get(), walk));
    }
  }
  for (const auto* group : {&suite.sizes, &suite.boxes}) {
    for (const auto& problem : *group) {
      configureTiming(benchmark::RegisterBenchmark(scalingBenchmarkName(*problem).c_str(),
                                                   benchmarkWalk, problem.get(), Walk::Linear));
    }
  }
  for (const auto& problem : suite.threadCases) {
    for (ThreadCopies copies : kThreadCopies) {
      for (unsigned threads : suite.threadCounts) {
        configureTiming(
            benchmark::RegisterBenchmark(threadBenchmarkName(*problem, copies, threads).c_str(),
                                         benchmarkThreads, problem.get(), copies, threads));
      }
    }
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  const bench::Suite suite = bench::makeSuite();
  bench::registerBenchmarks(suite);

  bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::printSummary(suite, reporter);
  benchmark::Shutdown();
  if (bench::g_outputMismatch) {
    std::fprintf(stderr, "\nSome walk produced a different output; see above.\n");
    return 1;
  }
  return 0;
}
