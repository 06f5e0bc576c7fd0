// The short filters of the operations layer on 1, 2, 4 and 8 threads, each
// next to its bound: a streaming copy of the same bytes (the input read, the
// output written) split into one slab per thread on as many threads. The
// outputs are allocated and written once before they are timed, so the
// table holds the kernels alone, no page faults. Every thread count's
// output is compared with one thread's before it is timed, and the runs
// are timed in turns, so that the load of a shared machine weighs on each.
//
//   cmake --preset bench && cmake --build build/bench --target zorvane_threads_bench
//   build/bench/bench/zorvane_threads_bench [repeats] [only the cases whose name holds this]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zorvane/detail/parallel.hpp"
#include "zorvane/filters.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"
#include "zorvane/rank.hpp"

namespace {

constexpr unsigned threadCounts[] = {1, 2, 4, 8};
const zorvane::Border reflect{zorvane::BorderMode::reflect, 0.0};

struct Timing {
  double median;
  double minimum;
};

/// Milliseconds of one call of run.
double millisecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count();
}

/// Median and minimum milliseconds of every run, over `repeats` rounds that
/// call each run once in turn (after one round not timed): a shared
/// machine's load then weighs on every run alike.
std::vector<Timing> timedInTurns(const std::vector<std::function<void()>>& runs, int repeats) {
  std::vector<std::vector<double>> times(runs.size());
  for (int round = -1; round < repeats; ++round) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const double spent = millisecondsOf(runs[i]);
      if (round >= 0) {
        times[i].push_back(spent);
      }
    }
  }
  std::vector<Timing> timings;
  for (std::vector<double>& each : times) {
    std::sort(each.begin(), each.end());
    timings.push_back(Timing{each[each.size() / 2], each.front()});
  }
  return timings;
}

/// An image of uniform pseudo-random values in [0, 256).
template <typename T>
std::vector<T> noise(std::uint64_t count) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<T> image(static_cast<std::size_t>(count));
  for (T& v : image) {
    v = static_cast<T>(value(generator));
  }
  return image;
}

/// One filter of T into T, on the given threads.
template <typename T>
using Filter = std::function<void(zorvane::ImageView<const T>, zorvane::ImageView<T>, unsigned)>;

template <typename T>
std::vector<std::pair<std::string, Filter<T>>> filters(std::size_t numDims) {
  using In = zorvane::ImageView<const T>;
  using Out = zorvane::ImageView<T>;
  const zorvane::Sizes five(numDims, 5);
  const zorvane::Sizes three(numDims, 3);
  const zorvane::Rounding rounding =
      std::is_integral_v<T> ? zorvane::Rounding::truncate : zorvane::Rounding::nearest;
  std::vector<zorvane::OneDimensionalPass> sobel;
  for (std::size_t d = numDims; d-- > 0;) {
    const std::vector<double> weights =
        d == numDims - 1 ? std::vector<double>{-1, 0, 1} : std::vector<double>{1, 2, 1};
    sobel.push_back(zorvane::OneDimensionalPass{d, weights, -1, reflect});
  }
  zorvane::Gaussian gaussian{{2.0}};
  gaussian.borders = {reflect};
  const auto uniform = [box = zorvane::box(five), rounding](In in, Out out, unsigned threads) {
    zorvane::meanFilter(in, out, box, reflect, threads, rounding);
  };
  const auto sobelOf = [sobel, rounding](In in, Out out, unsigned threads) {
    zorvane::separablePasses(in, out, sobel, threads, rounding, zorvane::Intermediates::output);
  };
  const auto gaussianOf = [gaussian, rounding](In in, Out out, unsigned threads) {
    zorvane::gaussianFilter(in, out, gaussian, threads, rounding, zorvane::Intermediates::output);
  };
  const auto minimum = [box = zorvane::box(five)](In in, Out out, unsigned threads) {
    zorvane::greyErosion<T>(in, out, box, reflect, threads);
  };
  const auto median = [box = zorvane::box(three)](In in, Out out, unsigned threads) {
    zorvane::medianFilter<T>(in, out, box, reflect, threads);
  };
  return {{"uniform 5", uniform},
          {"sobel", sobelOf},
          {"gaussian sigma 2", gaussianOf},
          {"minimum 5", minimum},
          {"median 3", median}};
}

/// out = in, in the slabs of an image of these sizes on the given threads.
template <typename T>
void slabCopy(const T* in, T* out, const zorvane::Sizes& sizes, unsigned threads) {
  zorvane::detail::runOnSlabs(
      zorvane::detail::splitIntoSlabs(sizes, threads), [&](const zorvane::detail::Slab& slab) {
        std::memcpy(out + slab.begin, in + slab.begin, (slab.end - slab.begin) * sizeof(T));
      });
}

template <typename T>
void runImage(const char* imageName, const zorvane::Sizes& sizes, int repeats,
              const std::string& only) {
  const std::uint64_t count = zorvane::detail::checkedElementCount(sizes, "sizes");
  const std::vector<T> image = noise<T>(count);
  std::vector<T> expected(image.size());
  std::vector<T> output(image.size());
  const zorvane::ImageView<const T> in(image.data(), sizes);
  for (const auto& [filterName, filter] : filters<T>(sizes.size())) {
    const std::string name = filterName + ", " + imageName;
    if (name.find(only) == std::string::npos) {
      continue;
    }
    filter(in, zorvane::ImageView<T>(expected.data(), sizes), 1);
    const zorvane::ImageView<T> out(output.data(), sizes);
    std::vector<std::function<void()>> runs;
    for (const unsigned threads : threadCounts) {
      std::fill(output.begin(), output.end(), T(0));
      filter(in, out, threads);
      if (std::memcmp(output.data(), expected.data(), output.size() * sizeof(T)) != 0) {
        std::fprintf(stderr, "%s: %u threads give another result\n", name.c_str(), threads);
        std::exit(1);
      }
      runs.emplace_back([&filter, in, out, threads] { filter(in, out, threads); });
      runs.emplace_back([&image, &output, &sizes, threads] {
        slabCopy(image.data(), output.data(), sizes, threads);
      });
    }
    const std::vector<Timing> timings = timedInTurns(runs, repeats);
    for (std::size_t i = 0; i < std::size(threadCounts); ++i) {
      const Timing& kernel = timings[2 * i];
      const Timing& copy = timings[2 * i + 1];
      std::printf("| %s | %u | %.2f / %.2f | %.2f | %.2f / %.2f | %.2f | %.1f |\n", name.c_str(),
                  threadCounts[i], kernel.median, kernel.minimum, timings[0].median / kernel.median,
                  copy.median, copy.minimum, timings[1].median / copy.median,
                  kernel.median / copy.median);
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string only = argc > 2 ? argv[2] : "";
  std::printf(
      "| case | T | kernel ms (median / min) | speed-up | copy ms (median / min) | copy "
      "speed-up | kernel / copy |\n|---|---|---|---|---|---|---|\n");
  runImage<float>("4096^2 float32", {4096, 4096}, repeats, only);
  runImage<std::uint8_t>("4096^2 uint8", {4096, 4096}, repeats, only);
  runImage<float>("256^3 float32", {256, 256, 256}, repeats, only);
  return 0;
}
