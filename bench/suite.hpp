// What the dilation benchmark runs and the names it registers, shared by the
// registration in main() and the summary that looks the results up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "walks.hpp"
#include "workloads.hpp"

namespace bench {

enum class Walk { Linear, Next, Set, Naive, Padded };

inline constexpr Walk kWalks[] = {Walk::Linear, Walk::Next, Walk::Set, Walk::Naive, Walk::Padded};
inline constexpr ThreadCopies kThreadCopies[] = {ThreadCopies::InsideEachThread,
                                                 ThreadCopies::OnCallingThread};

const char* walkName(Walk walk);

struct Suite {
  std::vector<std::unique_ptr<Problem>> cases;        // every walk on each
  std::vector<std::unique_ptr<Problem>> sizes;        // linear walk, 3 x 3 box, growing images
  std::vector<std::unique_ptr<Problem>> boxes;        // linear walk, 2048^2, growing boxes
  std::vector<std::unique_ptr<Problem>> threadCases;  // linear walk split over threads
  std::vector<unsigned> threadCounts;                 // 1, 2, 4 and the core count, at most cores
  unsigned cores = 1;
};

std::string walkBenchmarkName(const Problem& problem, Walk walk);
std::string scalingBenchmarkName(const Problem& problem);
std::string threadBenchmarkName(const Problem& problem, ThreadCopies copies, unsigned threads);

}  // namespace bench
