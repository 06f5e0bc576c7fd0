// The driver that every implementation of the peer cases (the operations
// layer, ITK) runs through: the same inputs, a check against the exact
// outputs before timing, and benchmark names <implementation>/<operation>/<case>
// that the peers script reads from Google Benchmark's JSON output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "peer_cases.hpp"

namespace bench {

// One computation of a case over the input it was made for; returns the
// output (one value per element), which stays valid until the next call.
template <typename T>
using PeerRun = std::function<const T*()>;

struct PeerImplementation {
  std::string label;  // first part of the benchmark names
  // Whether an output that differs from the definition fails the run (else
  // the difference is only reported, in the benchmark's label).
  bool mustBeExact = true;
  // Set up the computation of a case; left empty, the operation is not
  // measured. The input outlives the returned run. A labeling is judged as a
  // partition: "exact" when it numbers the components by their first element
  // too, "same components" when it numbers them otherwise.
  std::function<PeerRun<std::uint8_t>(const PeerCase&, const Image& input)> dilation;
  std::function<PeerRun<float>(const PeerCase&, const std::vector<float>& input)> mean;
  std::function<PeerRun<std::uint32_t>(const PeerCase&, const Image& input)> labeling;
  std::function<PeerRun<std::uint8_t>(const PeerCase&, const Image& input)> regionalMaxima;
  // Which cases of a measured operation it handles; left empty, all of them.
  std::function<bool(const PeerCase&)> handles;
};

// Registers every case of every implementation, runs them (Google Benchmark's
// command line applies) and returns the process exit code: 1 when an
// implementation that must be exact was not.
int runPeerBenchmarks(int argc, char** argv,
                      const std::vector<PeerImplementation>& implementations);

}  // namespace bench
