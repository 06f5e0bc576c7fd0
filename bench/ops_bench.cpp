// The operations layer on the peer cases, one thread, timed after a check
// against the exact outputs. Pass --benchmark_out=FILE
// --benchmark_out_format=json for the peers script.

#include <cstdio>
#include <memory>

#include "peer_bench.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"
#if __has_include("zorvane/filters.hpp")
#include "zorvane/filters.hpp"
#define ZORVANE_BENCH_HAVE_FILTERS 1
#endif

namespace {

using bench::Image;
using bench::PeerCase;
using bench::PeerRun;

NeighborhoodDescription maskOf(const PeerCase& peerCase) {
  return zorvane::fromBytes(peerCase.mask.bytes, peerCase.mask.size);
}

PeerRun<std::uint8_t> dilation(const PeerCase& peerCase, const Image& input) {
  auto output = std::make_shared<Image>(input.size());
  const NeighborhoodDescription mask = maskOf(peerCase);
  const zorvane::Sizes sizes = peerCase.imageSize;
  const std::uint8_t* in = input.data();
  return [output, mask, sizes, in]() {
    zorvane::greyDilation(zorvane::ImageView<const std::uint8_t>(in, sizes),
                          zorvane::ImageView<std::uint8_t>(output->data(), sizes), mask);
    return output->data();
  };
}

#ifdef ZORVANE_BENCH_HAVE_FILTERS
PeerRun<float> mean(const PeerCase& peerCase, const std::vector<float>& input) {
  auto output = std::make_shared<std::vector<float>>(input.size());
  const NeighborhoodDescription mask = maskOf(peerCase);
  const zorvane::Sizes sizes = peerCase.imageSize;
  const float* in = input.data();
  return [output, mask, sizes, in]() {
    zorvane::meanFilter(zorvane::ImageView<const float>(in, sizes),
                        zorvane::ImageView<float>(output->data(), sizes), mask);
    return output->data();
  };
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bench::PeerImplementation zorvane;
  zorvane.label = "zorvane";
  zorvane.dilation = dilation;
#ifdef ZORVANE_BENCH_HAVE_FILTERS
  zorvane.mean = mean;
#else
  std::fprintf(stderr, "zorvane/filters.hpp not there yet: no mean benchmark\n");
#endif
  return bench::runPeerBenchmarks(argc, argv, {zorvane});
}
