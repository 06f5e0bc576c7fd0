/*
 * Turns a problem, walk, copy mode or thread count into a slash-separated benchmark name. The
 * summary finds results by exact match on these strings, so registration and lookup must both
 * build them here.
 */
#include "suite.hpp"

namespace bench {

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

std::string walkBenchmarkName(const Problem& problem, Walk walk) {
  return "dilate/" + problem.name + "/" + walkName(walk);
}

std::string scalingBenchmarkName(const Problem& problem) { return "scaling/" + problem.name; }

std::string threadBenchmarkName(const Problem& problem, ThreadCopies copies, unsigned threads) {
  return "threads/" + problem.name + "/" + threadCopiesName(copies) + "/" + std::to_string(threads);
}

}  // namespace bench
