// Grey dilation by value type, on one thread: uint8 and float images of
// 2048² and 256³ with a 3 × 3 box and a 5 × 5 disk (acting along the first
// two dimensions of the 3-D image), on noise without NaN, and float noise
// with one element in eight NaN, whose handling costs the floating-point
// paths more than the comparison alone. Then what a border mode costs:
// uint8 dilation under reflect against ignore, 2048² (box 3 × 3, disk 5 × 5,
// a scattered 5 × 5 mask that takes the offset-by-offset path) and 256³
// (box 3³, ball of radius 2), each pair run one after the other. Run with --benchmark_repetitions=N
// for the median and the minimum.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/morphology.hpp"

namespace {

template <typename T>
std::vector<T> noise(std::uint64_t count, bool withNaN) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<T> image(static_cast<std::size_t>(count));
  for (T& element : image) {
    element = static_cast<T>(value(generator));
    if constexpr (std::numeric_limits<T>::has_quiet_NaN) {
      if (withNaN && value(generator) < 32) {
        element = std::numeric_limits<T>::quiet_NaN();
      }
    }
  }
  return image;
}

template <typename T>
void dilation(benchmark::State& state, zorvane::Sizes sizes, const NeighborhoodDescription& mask,
              bool withNaN, zorvane::Border border) {
  std::uint64_t count = 1;
  for (const std::uint64_t size : sizes) {
    count *= size;
  }
  const std::vector<T> input = noise<T>(count, withNaN);
  std::vector<T> output(input.size());
  for (auto _ : state) {
    zorvane::greyDilation(zorvane::ImageView<const T>(input.data(), sizes),
                          zorvane::ImageView<T>(output.data(), sizes), mask, border, 1);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

template <typename T>
void registerCases(const char* type, bool withNaN) {
  const NeighborhoodDescription box = zorvane::box({3, 3});
  const NeighborhoodDescription disk = zorvane::ball(2, 2.0);
  const std::string suffix = withNaN ? " NaN" : "";
  for (const auto& [label, sizes] :
       {std::pair<const char*, zorvane::Sizes>{"2048^2", {2048, 2048}},
        std::pair<const char*, zorvane::Sizes>{"256^3", {256, 256, 256}}}) {
    const std::string prefix = std::string(type) + suffix + " " + label;
    benchmark::RegisterBenchmark((prefix + " box 3x3").c_str(), dilation<T>, sizes, box, withNaN,
                                 zorvane::Border{})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + " disk 5x5").c_str(), dilation<T>, sizes, disk, withNaN,
                                 zorvane::Border{})
        ->Unit(benchmark::kMillisecond);
  }
}

void registerModeCases() {
  const zorvane::Border reflect{zorvane::BorderMode::reflect};
  const struct {
    const char* label;
    zorvane::Sizes sizes;
    NeighborhoodDescription mask;
  } cases[] = {
      {"2048^2 box 3x3", {2048, 2048}, zorvane::box({3, 3})},
      {"2048^2 disk 5x5", {2048, 2048}, zorvane::ball(2, 2.0)},
      {"256^3 box 3^3", {256, 256, 256}, zorvane::box({3, 3, 3})},
      {"256^3 ball r2", {256, 256, 256}, zorvane::ball(3, 2.0)},
      // Rows of no common pattern: offset by offset, the border walked
      // whole.
      {"2048^2 scattered 5x5",
       {2048, 2048},
       zorvane::fromBytes(
           {1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1}, {5, 5})},
  };
  for (const auto& c : cases) {
    for (const bool reflected : {false, true}) {
      const std::string name =
          std::string("uint8 ") + c.label + (reflected ? " reflect" : " ignore");
      benchmark::RegisterBenchmark(name.c_str(), dilation<std::uint8_t>, c.sizes, c.mask, false,
                                   reflected ? reflect : zorvane::Border{})
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerCases<std::uint8_t>("uint8", false);
  registerCases<float>("float", false);
  registerCases<float>("float", true);
  registerModeCases();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
