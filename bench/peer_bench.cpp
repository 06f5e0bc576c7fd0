/*
 * Checks and then times every implementation on the peer cases through Google Benchmark.
 * runPeerBenchmarks() makes one CaseData for each case, shared by the implementations, and
 * registers a benchmark wherever an implementation provides the operation and handles the case. A
 * benchmark first prepares the case's data, calls the run once and compares the output with the
 * exact one; the timed loop comes after that. A mismatch where exactness is required skips the
 * timing and sets a flag that becomes the exit code. The registered benchmarks hold plain pointers
 * to the CaseData objects, which must therefore outlive the run.
 */
#include "peer_bench.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "baselines.hpp"
#include "summary.hpp"

namespace bench {

namespace {

// A benchmark function returns nothing, so a failed check reaches the exit code through this flag.
bool g_inexact = false;

// A case's input and exact output, made on first use.
struct CaseData {
  explicit CaseData(PeerCase c) : peerCase(std::move(c)) {}

  PeerCase peerCase;
  // Google Benchmark may call one function several times while it looks for an iteration count,
  // and implementations share the case; the flag keeps the input and the slow exact output from
  // being made again.
  bool prepared = false;
  Image byteInput, byteExact;  // the uint8 outputs: dilation and regional maxima
  std::vector<float> meanInput, meanExact;
  std::vector<std::uint32_t> labelsExact;

  void prepare() {
    if (prepared) {
      return;
    }
    // Fills just the vectors that this operation's check reads; the others stay empty.
    switch (peerCase.operation) {
      case Operation::GreyDilation:
        // Qualified, because the member byteInput hides the function of the same name.
        byteInput = bench::byteInput(peerCase);
        byteExact = exactDilation(peerCase, byteInput);
        break;
      case Operation::MeanFilter:
        meanInput = bench::meanInput(peerCase);
        meanExact = exactMean(peerCase, meanInput);
        break;
      case Operation::LabelComponents:
        byteInput = bench::byteInput(peerCase);
        labelsExact = exactLabels(peerCase, byteInput);
        break;
      case Operation::RegionalMaxima:
        byteInput = bench::byteInput(peerCase);
        byteExact = exactRegionalMaxima(peerCase, byteInput);
        break;
    }
    prepared = true;
  }
};

// Whether the whole mask lies inside the image at the location.
class InteriorTest {
 public:
  InteriorTest(const PeerCase& peerCase)
      : offsets(offsetsOf(describe(peerCase.mask), peerCase.imageSize)),
        sizes(peerCase.imageSize) {}

  // Splits the linear index into subscripts, first dimension fastest: with sizes {4, 3}, location
  // 6 gives 6 % 4 = 2, then 1 % 3 = 1. One mask offset that leaves the image in one dimension is
  // enough to make the element a border element.
  bool operator()(std::uint64_t location) const {
    Sizes subscripts(sizes.size());
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      subscripts[d] = location % sizes[d];
      location /= sizes[d];
    }
    for (std::size_t n = 0; n < offsets.count; ++n) {
      for (std::size_t d = 0; d < sizes.size(); ++d) {
        // The subscript is made signed so that an offset of -1 at subscript 0 gives -1, not a huge
        // unsigned number.
        const auto s =
            static_cast<std::int64_t>(subscripts[d]) + offsets.subscript[n * sizes.size() + d];
        if (s < 0 || s >= static_cast<std::int64_t>(sizes[d])) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  Offsets offsets;
  Sizes sizes;
};

// "exact", or where and by how many elements the output differs from the
// definition.
std::string compareBytes(const PeerCase& peerCase, const std::uint8_t* output, const Image& exact) {
  const InteriorTest interior(peerCase);
  std::uint64_t atBorder = 0, inside = 0;
  for (std::uint64_t i = 0; i < exact.size(); ++i) {
    if (output[i] != exact[i]) {
      // The interior test walks the whole mask, so it is run just for elements that differ; an
      // exact output costs a plain comparison.
      ++(interior(i) ? inside : atBorder);
    }
  }
  if (atBorder + inside == 0) {
    return "exact";
  }
  return "differs at " + std::to_string(atBorder) + " border and " + std::to_string(inside) +
         " interior elements";
}

std::string compareMean(const PeerCase& peerCase, const float* output,
                        const std::vector<float>& exact) {
  const InteriorTest interior(peerCase);
  // Both images are split by the same test in the same order, so element k of a part still faces
  // its own exact value. Either part may be empty, which counts as a difference of 0.
  std::vector<float> border, borderExact, inside, insideExact;
  for (std::uint64_t i = 0; i < exact.size(); ++i) {
    (interior(i) ? inside : border).push_back(output[i]);
    (interior(i) ? insideExact : borderExact).push_back(exact[i]);
  }
  const double borderDifference = largestDifference(border, borderExact);
  const double insideDifference = largestDifference(inside, insideExact);
  char text[160];
  // The first word matters: benchmarkPeer() looks for a verdict that begins with "exact", so the
  // figures may follow it. A NaN in the output makes the difference infinite and gives "differs".
  std::snprintf(text, sizeof text, "%s (largest difference %.2g at the border, %.2g inside)",
                borderDifference <= kMeanTolerance && insideDifference <= kMeanTolerance
                    ? "exact"
                    : "differs",
                borderDifference, insideDifference);
  return text;
}

// The labels renumbered 1, 2, ... in the order of each one's first element,
// 0 kept: equal to the exact labeling exactly when the partition is the same.
std::vector<std::uint32_t> renumberedByFirstElement(const std::uint32_t* labels,
                                                    std::size_t count) {
  // Indexed by the old label. 0 means not met yet, except in entry 0, which maps the background to
  // itself. The labels 7 7 0 3 7 become 1 1 0 2 1.
  std::vector<std::uint32_t> renumbering{0};
  std::vector<std::uint32_t> renumbered(count);
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Labels need not be consecutive, so the table grows to the largest one met: label 7 makes it
    // 8 entries long. The new entries are 0, that is, not met yet.
    if (labels[i] >= renumbering.size()) {
      renumbering.resize(labels[i] + std::size_t{1}, 0);
    }
    if (labels[i] != 0 && renumbering[labels[i]] == 0) {
      renumbering[labels[i]] = ++next;
    }
    renumbered[i] = renumbering[labels[i]];
  }
  return renumbered;
}

std::string compareLabels(const std::uint32_t* output, const std::vector<std::uint32_t>& exact) {
  // An output already numbered by first element ends here and needs no renumbering.
  if (std::equal(exact.begin(), exact.end(), output)) {
    return "exact";
  }
  const std::vector<std::uint32_t> renumbered = renumberedByFirstElement(output, exact.size());
  std::uint64_t differing = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    differing += renumbered[i] != exact[i] ? 1 : 0;
  }
  // This text does not begin with "exact", so an implementation that must be exact fails on it
  // even though the partition is right.
  if (differing == 0) {
    return "same components, numbered in another order";
  }
  return "other components: differs at " + std::to_string(differing) +
         " elements once numbered by first element";
}

template <typename In, typename Out>
using Factory = std::function<PeerRun<Out>(const PeerCase&, const std::vector<In>&)>;

// Picks the case's input by element type: float for the mean, uint8 for the other operations.
template <typename In>
const std::vector<In>& inputOf(const CaseData& data);
template <>
const Image& inputOf<std::uint8_t>(const CaseData& data) {
  return data.byteInput;
}
template <>
const std::vector<float>& inputOf<float>(const CaseData& data) {
  return data.meanInput;
}

// These overloads are chosen by the output's element type, which lets benchmarkPeer() stay a
// single template: uint8 covers dilation and regional maxima, float the mean, uint32 the labels.
std::string compare(const CaseData& data, const std::uint8_t* output) {
  return compareBytes(data.peerCase, output, data.byteExact);
}
std::string compare(const CaseData& data, const float* output) {
  return compareMean(data.peerCase, output, data.meanExact);
}
std::string compare(const CaseData& data, const std::uint32_t* output) {
  return compareLabels(output, data.labelsExact);
}

template <typename In, typename Out>
void benchmarkPeer(benchmark::State& state, const std::string& name, CaseData* data,
                   Factory<In, Out> factory, bool mustBeExact) {
  data->prepare();
  PeerRun<Out> run;
  std::string verdict;
  try {
    run = factory(data->peerCase, inputOf<In>(*data));
    // This first call lies outside the timed loop; it yields the output to check and absorbs
    // first-use costs. An exception from it or from the setup skips this benchmark with its
    // message, and the others still run.
    verdict = compare(*data, run());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  // rfind at position 0 is a prefix test, so "exact (largest difference ...)" passes as well as
  // plain "exact".
  const bool exact = verdict.rfind("exact", 0) == 0;
  if (!exact && mustBeExact) {
    g_inexact = true;
    std::fprintf(stderr, "%s: %s\n", name.c_str(), verdict.c_str());
    state.SkipWithError(verdict.c_str());
    return;
  }
  for (auto _ : state) {
    // Together these two make the returned pointer and the memory behind it count as used, so the
    // compiler cannot drop the computation.
    benchmark::DoNotOptimize(run());
    benchmark::ClobberMemory();
  }
  // Items are image elements, so rates compare across image sizes: a 2048 x 2048 case counts
  // 4194304 for each iteration.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(product(data->peerCase.imageSize)));
  state.SetLabel(verdict);
}

// Registers the case under name when the implementation measures its
// operation (factory not empty).
template <typename In, typename Out>
void registerPeer(const std::string& name, CaseData* data, const Factory<In, Out>& factory,
                  bool mustBeExact) {
  if (factory) {
    configureTiming(benchmark::RegisterBenchmark(name.c_str(), benchmarkPeer<In, Out>, name, data,
                                                 factory, mustBeExact));
  }
}

void registerCase(const PeerImplementation& implementation, CaseData* data) {
  const PeerCase& peerCase = data->peerCase;
  const std::string name =
      implementation.label + "/" + operationName(peerCase.operation) + "/" + peerCase.name;
  const bool mustBeExact = implementation.mustBeExact;
  switch (peerCase.operation) {
    case Operation::GreyDilation:
      // Only the input type is spelled out; the output type is deduced from the factory.
      return registerPeer<std::uint8_t>(name, data, implementation.dilation, mustBeExact);
    case Operation::MeanFilter:
      return registerPeer<float>(name, data, implementation.mean, mustBeExact);
    case Operation::LabelComponents:
      return registerPeer<std::uint8_t>(name, data, implementation.labeling, mustBeExact);
    case Operation::RegionalMaxima:
      return registerPeer<std::uint8_t>(name, data, implementation.regionalMaxima, mustBeExact);
  }
}

}  // namespace

int runPeerBenchmarks(int argc, char** argv,
                      const std::vector<PeerImplementation>& implementations) {
  // Initialize() removes the flags it knows from argv, so anything left is a mistake on the
  // command line. That returns 2, apart from the 1 of a failed check.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  // Lives until this function returns, after the run, and keeps each object at a fixed heap
  // address for the registered pointers.
  std::vector<std::unique_ptr<CaseData>> cases;
  // The loop keeps the temporary list alive, so its cases can be moved out.
  for (PeerCase& peerCase : peerCases()) {
    cases.push_back(std::make_unique<CaseData>(std::move(peerCase)));
  }
  // Registering builds no images; prepare() does that when a benchmark runs, so cases filtered out
  // on the command line cost next to nothing.
  for (const PeerImplementation& implementation : implementations) {
    for (const auto& data : cases) {
      if (!implementation.handles || implementation.handles(data->peerCase)) {
        registerCase(implementation, data.get());
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_inexact ? 1 : 0;
}

}  // namespace bench
