#include "peer_bench.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "baselines.hpp"
#include "summary.hpp"

namespace bench {

namespace {

bool g_inexact = false;

// A case's input and exact output, made on first use.
struct CaseData {
  explicit CaseData(PeerCase c) : peerCase(std::move(c)) {}

  PeerCase peerCase;
  bool prepared = false;
  Image dilationInput, dilationExact;
  std::vector<float> meanInput, meanExact;

  void prepare() {
    if (prepared) {
      return;
    }
    if (peerCase.operation == Operation::GreyDilation) {
      dilationInput = bench::dilationInput(peerCase);
      dilationExact = exactDilation(peerCase, dilationInput);
    } else {
      meanInput = bench::meanInput(peerCase);
      meanExact = bench::exactMean(peerCase, meanInput);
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

  bool operator()(std::uint64_t location) const {
    Sizes subscripts(sizes.size());
    for (std::size_t d = 0; d < sizes.size(); ++d) {
      subscripts[d] = location % sizes[d];
      location /= sizes[d];
    }
    for (std::size_t n = 0; n < offsets.count; ++n) {
      for (std::size_t d = 0; d < sizes.size(); ++d) {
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

// "exact", or where and by how much the output differs from the definition.
std::string compareDilation(const PeerCase& peerCase, const std::uint8_t* output,
                            const Image& exact) {
  const InteriorTest interior(peerCase);
  std::uint64_t atBorder = 0, inside = 0;
  for (std::uint64_t i = 0; i < exact.size(); ++i) {
    if (output[i] != exact[i]) {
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
  std::vector<float> border, borderExact, inside, insideExact;
  for (std::uint64_t i = 0; i < exact.size(); ++i) {
    (interior(i) ? inside : border).push_back(output[i]);
    (interior(i) ? insideExact : borderExact).push_back(exact[i]);
  }
  const double borderDifference = largestDifference(border, borderExact);
  const double insideDifference = largestDifference(inside, insideExact);
  char text[160];
  std::snprintf(text, sizeof text, "%s (largest difference %.2g at the border, %.2g inside)",
                borderDifference <= kMeanTolerance && insideDifference <= kMeanTolerance
                    ? "exact"
                    : "differs",
                borderDifference, insideDifference);
  return text;
}

template <typename T>
using Factory = std::function<PeerRun<T>(const PeerCase&, const std::vector<T>&)>;

template <typename T>
const std::vector<T>& inputOf(const CaseData& data);
template <>
const Image& inputOf<std::uint8_t>(const CaseData& data) {
  return data.dilationInput;
}
template <>
const std::vector<float>& inputOf<float>(const CaseData& data) {
  return data.meanInput;
}

std::string compare(const CaseData& data, const std::uint8_t* output) {
  return compareDilation(data.peerCase, output, data.dilationExact);
}
std::string compare(const CaseData& data, const float* output) {
  return compareMean(data.peerCase, output, data.meanExact);
}

template <typename T>
void benchmarkPeer(benchmark::State& state, const std::string& name, CaseData* data,
                   Factory<T> factory, bool mustBeExact) {
  data->prepare();
  PeerRun<T> run;
  std::string verdict;
  try {
    run = factory(data->peerCase, inputOf<T>(*data));
    verdict = compare(*data, run());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  const bool exact = verdict.rfind("exact", 0) == 0;
  if (!exact && mustBeExact) {
    g_inexact = true;
    std::fprintf(stderr, "%s: %s\n", name.c_str(), verdict.c_str());
    state.SkipWithError(verdict.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(run());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(product(data->peerCase.imageSize)));
  state.SetLabel(verdict);
}

}  // namespace

int runPeerBenchmarks(int argc, char** argv,
                      const std::vector<PeerImplementation>& implementations) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  std::vector<std::unique_ptr<CaseData>> cases;
  for (PeerCase& peerCase : peerCases()) {
    cases.push_back(std::make_unique<CaseData>(std::move(peerCase)));
  }
  for (const PeerImplementation& implementation : implementations) {
    for (const auto& data : cases) {
      const PeerCase& peerCase = data->peerCase;
      if (implementation.handles && !implementation.handles(peerCase)) {
        continue;
      }
      const std::string name =
          implementation.label + "/" + operationName(peerCase.operation) + "/" + peerCase.name;
      benchmark::internal::Benchmark* registered = nullptr;
      if (peerCase.operation == Operation::GreyDilation && implementation.dilation) {
        registered = benchmark::RegisterBenchmark(name.c_str(), benchmarkPeer<std::uint8_t>, name,
                                                  data.get(), implementation.dilation,
                                                  implementation.mustBeExact);
      } else if (peerCase.operation == Operation::MeanFilter && implementation.mean) {
        registered =
            benchmark::RegisterBenchmark(name.c_str(), benchmarkPeer<float>, name, data.get(),
                                         implementation.mean, implementation.mustBeExact);
      }
      if (registered != nullptr) {
        configureTiming(registered);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_inexact ? 1 : 0;
}

}  // namespace bench
