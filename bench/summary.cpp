/*
 * Collects the timings of each finished run and prints them as tables. ReportRuns() converts every
 * run to seconds and files it by benchmark name; printSummary() then rebuilds those names from the
 * suite and looks them up with find(). It has to be called after the benchmarks have run, since
 * the tables hold only what the reporter has stored. A benchmark without stored figures, for
 * instance one that was filtered out, gets no row.
 */
#include "summary.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Needs at least one value: on an empty range min_element returns end(), which must not be
// dereferenced.
double minimumOf(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// Takes its own copy, so that sorting leaves the caller's samples in their order. An even count
// averages the two middle values: 1, 2, 4, 10 gives 3.
double middleOf(std::vector<double> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// For example, 0.002 s over 4,000,000 elements is 0.5 ns per element.
double nsPerElement(double seconds, const Problem& problem) {
  return seconds * 1e9 / static_cast<double>(problem.elements);
}

unsigned long long neighborCount(const Problem& problem) {
  return static_cast<unsigned long long>(problem.description().getNumNeighbors());
}

void printWalks(const Suite& suite, const SummaryReporter& reporter) {
  std::printf("\nDilation: ns per element (median and minimum over the repetitions),\n");
  std::printf("ratio to padded (of the medians; of the minimums)\n\n");
  std::printf("%-12s %-8s %5s %10s %10s %10s %10s\n", "case", "walk", "nbrs", "ns/elem", "min",
              "/padded", "min/pad");
  for (const auto& problem : suite.cases) {
    // Null when the padded walk has no figures; the rows of the case are then printed without the
    // two ratio columns.
    const Figures* padded = reporter.find(walkBenchmarkName(*problem, Walk::Padded));
    for (Walk walk : kWalks) {
      const Figures* figures = reporter.find(walkBenchmarkName(*problem, walk));
      if (figures == nullptr) {
        continue;
      }
      std::printf("%-12s %-8s %5llu %10.3f %10.3f", problem->name.c_str(), walkName(walk),
                  neighborCount(*problem), nsPerElement(figures->typical(), *problem),
                  nsPerElement(figures->best(), *problem));
      if (padded != nullptr) {
        // Below 1 the walk is faster than the padded one, whose own row shows 1.00.
        std::printf(" %10.2f %10.2f", figures->typical() / padded->typical(),
                    figures->best() / padded->best());
      }
      std::printf("\n");
    }
  }
}

void printScaling(const Suite& suite, const SummaryReporter& reporter) {
  std::printf("\nLinear walk over image sizes (3 x 3 box): ns per element, median and min\n");
  for (const auto& problem : suite.sizes) {
    const Figures* figures = reporter.find(scalingBenchmarkName(*problem));
    if (figures != nullptr) {
      std::printf("%-12s %10.3f %10.3f\n", problem->name.c_str(),
                  nsPerElement(figures->typical(), *problem),
                  nsPerElement(figures->best(), *problem));
    }
  }

  std::printf("\nLinear walk over box sizes (2048 x 2048): ns per element, per neighbor\n");
  for (const auto& problem : suite.boxes) {
    const Figures* figures = reporter.find(scalingBenchmarkName(*problem));
    if (figures != nullptr) {
      const double typical = nsPerElement(figures->typical(), *problem);
      const double neighbors = static_cast<double>(neighborCount(*problem));
      std::printf("%-12s %5.0f nbrs %10.3f %10.3f per neighbor\n", problem->name.c_str(), neighbors,
                  typical, typical / neighbors);
    }
  }
}

// Speed-up over one thread of the same variant, from the medians and from the
// minimums; the target is 0.7 x T at T = min(4, cores).
void printThreads(const Suite& suite, const SummaryReporter& reporter) {
  // With 8 cores the target is 0.7 x 4 = 2.80, with 2 cores 1.40.
  const unsigned targetThreads = std::min(4u, suite.cores);
  const double target = 0.7 * targetThreads;
  std::printf("\nLinear walk split over threads: ms per image (median, min), speed-up over\n");
  std::printf("1 thread of the same variant (of the medians; of the minimums);\n");
  std::printf("target at T = %u: speed-up >= 0.7 x T = %.2f\n\n", targetThreads, target);
  std::printf("%-8s %-15s %4s %9s %9s %8s %8s\n", "case", "copies", "T", "ms", "min ms", "speed-up",
              "min");
  for (const auto& problem : suite.threadCases) {
    for (ThreadCopies copies : kThreadCopies) {
      // The baseline is looked up per copy variant, so each is measured against its own single
      // thread. Without it the row keeps its times and drops the speed-up.
      const Figures* single = reporter.find(threadBenchmarkName(*problem, copies, 1));
      for (unsigned threads : suite.threadCounts) {
        const Figures* figures = reporter.find(threadBenchmarkName(*problem, copies, threads));
        if (figures == nullptr) {
          continue;
        }
        std::printf("%-8s %-15s %4u %9.3f %9.3f", problem->name.c_str(), threadCopiesName(copies),
                    threads, figures->typical() * 1e3, figures->best() * 1e3);
        if (single != nullptr) {
          const double speedUp = single->typical() / figures->typical();
          const double bestSpeedUp = single->best() / figures->best();
          std::printf(" %8.2f %8.2f", speedUp, bestSpeedUp);
          // Only the medians decide the verdict. A target of one thread is left out, as its
          // speed-up over itself is 1 and would meet 0.7 every time.
          if (threads == targetThreads && threads > 1) {
            std::printf("  target %.2f: %s", target, speedUp >= target ? "met" : "missed");
          }
        }
        std::printf("\n");
      }
    }
  }
}

}  // namespace

// Real time is needed for the threaded walks: the work runs on other threads, which the CPU time
// of the calling thread does not include.
benchmark::internal::Benchmark* configureTiming(benchmark::internal::Benchmark* benchmark) {
  return benchmark->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.3)
      ->ComputeStatistics("min", minimumOf);
}

// A negative value marks an aggregate that was not reported, since a measured time cannot be below
// 0. With no samples either, the result is -1.
double Figures::typical() const { return median >= 0 ? median : middleOf(samples); }

double Figures::best() const {
  if (minimum >= 0) {
    return minimum;
  }
  return samples.empty() ? -1 : minimumOf(samples);
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) {
      continue;
    }
    // The adjusted time is per iteration in the run's own unit, and the multiplier is units per
    // second: 12.5 ms / 1000 = 0.0125 s.
    const double seconds =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    // function_name is the registered name without the suffixes Google Benchmark appends for
    // settings such as the minimum time or real time. With the full name the lookups in the
    // summary would find nothing.
    Figures& figures = results[run.run_name.function_name];
    if (run.run_type == Run::RT_Iteration) {
      figures.samples.push_back(seconds);
    } else if (run.aggregate_name == "median") {
      // Other aggregates, such as the mean and the standard deviation, match neither name and are
      // not kept.
      figures.median = seconds;
    } else if (run.aggregate_name == "min") {
      figures.minimum = seconds;
    }
  }
  // Hands all runs on, failed ones included, so that the console table stays complete.
  ConsoleReporter::ReportRuns(runs);
}

const Figures* SummaryReporter::find(const std::string& name) const {
  const auto found = results.find(name);
  return found == results.end() ? nullptr : &found->second;
}

void printSummary(const Suite& suite, const SummaryReporter& reporter) {
  printWalks(suite, reporter);
  printScaling(suite, reporter);
  printThreads(suite, reporter);
}

}  // namespace bench
