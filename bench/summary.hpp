// The timing settings of every benchmark and the summary printed after the
// run: ns per element, ratios to the padded walk, scaling and thread speed-ups.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "suite.hpp"

namespace bench {

// Milliseconds of real time, at least 0.3 s per repetition, and a "min"
// aggregate beside Google Benchmark's median.
benchmark::internal::Benchmark* configureTiming(benchmark::internal::Benchmark* benchmark);

// Seconds per iteration of one benchmark: the aggregates when the run
// repeated it, else its single samples.
struct Figures {
  std::vector<double> samples;  // one per repetition
  double median = -1;
  double minimum = -1;

  double typical() const;
  double best() const;
};

// The console table as usual, keeping every run's figures for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  const Figures* find(const std::string& name) const;

 private:
  std::map<std::string, Figures> results;
};

void printSummary(const Suite& suite, const SummaryReporter& reporter);

}  // namespace bench
