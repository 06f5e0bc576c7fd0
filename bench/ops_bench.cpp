// The operations layer on the peer cases, on one thread and on min(4, cores),
// timed after a check against the exact outputs. Pass --benchmark_out=FILE
// --benchmark_out_format=json for the peers script.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer_bench.hpp"
#include "zorvane/extrema.hpp"
#include "zorvane/image.hpp"
#include "zorvane/labeling.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"
#if __has_include("zorvane/filters.hpp")
#include "zorvane/filters.hpp"
// Defined only when the header is there, so the mean code below, its entry in onThreads() and the
// notice in main() all follow the same test.
#define ZORVANE_BENCH_HAVE_FILTERS 1
#endif

namespace {

using bench::Image;
using bench::PeerCase;
using bench::PeerRun;

NeighborhoodDescription maskOf(const PeerCase& peerCase) {
  return zorvane::fromBytes(peerCase.mask.bytes, peerCase.mask.size);
}

// Allocates the output once and returns a closure that recomputes into it, so the allocation stays
// out of the timed calls. The input is captured as a bare pointer: the caller must keep the image
// alive and unresized for as long as the run exists.
PeerRun<std::uint8_t> dilation(const PeerCase& peerCase, const Image& input, unsigned threads) {
  // Shared because std::function copies its callable: all copies of the run write to one buffer,
  // which lives until the last copy is gone.
  auto output = std::make_shared<Image>(input.size());
  const NeighborhoodDescription mask = maskOf(peerCase);
  const zorvane::Sizes sizes = peerCase.imageSize;
  const std::uint8_t* in = input.data();
  return [output, mask, sizes, in, threads]() {
    zorvane::greyDilation(zorvane::ImageView<const std::uint8_t>(in, sizes),
                          zorvane::ImageView<std::uint8_t>(output->data(), sizes), mask, threads);
    return output->data();
  };
}

// Built like dilation(), but the output holds a 32-bit label for each input byte, and the case's
// mask is passed as the connectivity.
PeerRun<std::uint32_t> labeling(const PeerCase& peerCase, const Image& input, unsigned threads) {
  auto output = std::make_shared<std::vector<std::uint32_t>>(input.size());
  const NeighborhoodDescription connectivity = maskOf(peerCase);
  const zorvane::Sizes sizes = peerCase.imageSize;
  const std::uint8_t* in = input.data();
  return [output, connectivity, sizes, in, threads]() {
    zorvane::labelComponents(zorvane::ImageView<const std::uint8_t>(in, sizes),
                             zorvane::ImageView<std::uint32_t>(output->data(), sizes), connectivity,
                             zorvane::Components::nonzero, threads);
    return output->data();
  };
}

// The output is uint8 again, so the driver checks it byte by byte on the same path as a dilation.
PeerRun<std::uint8_t> regionalMaxima(const PeerCase& peerCase, const Image& input,
                                     unsigned threads) {
  auto output = std::make_shared<Image>(input.size());
  const NeighborhoodDescription connectivity = maskOf(peerCase);
  const zorvane::Sizes sizes = peerCase.imageSize;
  const std::uint8_t* in = input.data();
  return [output, connectivity, sizes, in, threads]() {
    zorvane::regionalMaxima(zorvane::ImageView<const std::uint8_t>(in, sizes),
                            zorvane::ImageView<std::uint8_t>(output->data(), sizes), connectivity,
                            threads);
    return output->data();
  };
}

#ifdef ZORVANE_BENCH_HAVE_FILTERS
// The one run with float input and output; the driver accepts it within a tolerance, not bit for
// bit.
PeerRun<float> mean(const PeerCase& peerCase, const std::vector<float>& input, unsigned threads) {
  auto output = std::make_shared<std::vector<float>>(input.size());
  const NeighborhoodDescription mask = maskOf(peerCase);
  const zorvane::Sizes sizes = peerCase.imageSize;
  const float* in = input.data();
  return [output, mask, sizes, in, threads]() {
    zorvane::meanFilter(zorvane::ImageView<const float>(in, sizes),
                        zorvane::ImageView<float>(output->data(), sizes), mask, threads);
    return output->data();
  };
}
#endif

// "zorvane" on one thread, "zorvane N threads" on more.
bench::PeerImplementation onThreads(unsigned threads) {
  // mustBeExact keeps its default of true, so a wrong output here fails the whole run; handles
  // stays empty, so no case is left out.
  bench::PeerImplementation implementation;
  implementation.label = "zorvane";
  if (threads > 1) {
    implementation.label += " " + std::to_string(threads) + " threads";
  }
  // threads is captured by value, since these lambdas outlive this call inside the returned
  // object.
  implementation.dilation = [threads](const PeerCase& c, const Image& in) {
    return dilation(c, in, threads);
  };
  implementation.labeling = [threads](const PeerCase& c, const Image& in) {
    return labeling(c, in, threads);
  };
  implementation.regionalMaxima = [threads](const PeerCase& c, const Image& in) {
    return regionalMaxima(c, in, threads);
  };
#ifdef ZORVANE_BENCH_HAVE_FILTERS
  // Without the header this member stays empty, and the driver then registers no mean cases.
  implementation.mean = [threads](const PeerCase& c, const std::vector<float>& in) {
    return mean(c, in, threads);
  };
#endif
  return implementation;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef ZORVANE_BENCH_HAVE_FILTERS
  std::fprintf(stderr, "No zorvane/filters.hpp: the mean is not measured\n");
#endif
  std::vector<bench::PeerImplementation> implementations{onThreads(1)};
  // Gives 2 on two cores and 4 on sixteen. hardware_concurrency() may return 0 when the count is
  // unknown; the minimum is then 0, and the test below leaves just the one-thread entry. With a
  // count of 1, a second entry would repeat the first under the same label.
  const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
  if (threads > 1) {
    implementations.push_back(onThreads(threads));
  }
  return bench::runPeerBenchmarks(argc, argv, implementations);
}
