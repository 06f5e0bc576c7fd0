// The seeded watershed against ITK's MorphologicalWatershedFromMarkersImageFilter
// on the cases of watershed_bench.py: 4096² smoothed noise (float64) and the
// negated distance map of a 256³ volume with sparse background, each with
// 500 single-element markers at elements of distinct values. zorvane on 1
// and 4 threads, ITK on one work unit; both with face connectivity (ITK's
// FullyConnected off) and no watershed line (MarkWatershedLine off), where
// the definitions agree but for ties: each floods a plateau from its own
// order of seeds and neighbors. The label says how many elements differ.
// Run with --benchmark_repetitions=N for medians and minimums.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "itkImage.h"
#include "itkMorphologicalWatershedFromMarkersImageFilter.h"
#include "itkMultiThreaderBase.h"
#include "zorvane/distance.hpp"
#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/watershed.hpp"

namespace {

// relief and markers hold one value per element of sizes, in the same storage order. A marker of 0
// means no marker; the labels count up from 1.
struct Case {
  zorvane::Sizes sizes;
  std::vector<double> relief;
  std::vector<std::int32_t> markers;
};

std::uint64_t countOf(const zorvane::Sizes& sizes) {
  std::uint64_t count = 1;
  for (const auto s : sizes) count *= s;
  return count;
}

/// Up to count single-element markers at elements of distinct values.
std::vector<std::int32_t> markersOf(const std::vector<double>& relief, std::mt19937_64& random,
                                    int count) {
  std::vector<std::int32_t> markers(relief.size(), 0);
  std::unordered_set<double> used;
  std::uniform_int_distribution<std::size_t> place(0, relief.size() - 1);
  for (int label = 1; label <= count;) {
    const std::size_t at = place(random);
    // insert() reports false in second when the value already carries a marker, so that draw is
    // dropped. The label advances only on success, which keeps the labels consecutive.
    if (markers[at] == 0 && used.insert(relief[at]).second) markers[at] = label++;
  }
  return markers;
}

/// One pass of a Gaussian of sigma 2 (radius 8) along a dimension of the
/// square image, the border repeated.
void gaussianAlong(std::vector<double>& image, std::uint64_t side, bool rows) {
  std::vector<double> weights;
  double sum = 0;
  for (int k = -8; k <= 8; ++k) {
    // This is exp(-k^2 / (2 x sigma^2)) with sigma 2. Dividing by 8.0 rather than 8 avoids integer
    // division. At k = 8 the weight is exp(-8), about 0.0003 of the center's.
    weights.push_back(std::exp(-k * k / 8.0));
    sum += weights.back();
  }
  // Scaled to sum to 1, so that a constant image keeps its value.
  for (double& w : weights) w /= sum;
  // The pass overwrites image while later elements still need the old values of their neighbors,
  // so it reads from a copy.
  const std::vector<double> source = image;
  for (std::uint64_t y = 0; y < side; ++y) {
    for (std::uint64_t x = 0; x < side; ++x) {
      double value = 0;
      for (int k = -8; k <= 8; ++k) {
        // Signed, because the position may fall before the border: x = 3 with k = -8 gives -5,
        // which is clamped to 0. In unsigned arithmetic it would wrap to a huge index.
        const auto at = static_cast<std::int64_t>(rows ? x : y) + k;
        const auto clamped = static_cast<std::uint64_t>(
            std::min<std::int64_t>(std::max<std::int64_t>(at, 0), side - 1));
        // With rows set the window moves along x within row y, otherwise along y within column x.
        value += weights[static_cast<std::size_t>(k + 8)] *
                 source[rows ? y * side + clamped : clamped * side + x];
      }
      image[y * side + x] = value;
    }
  }
}

// The image is built on the first call and kept until the program ends, so every benchmark of this
// case shares the same data and may hold a reference to it.
const Case& plane() {
  static const Case c = [] {
    Case made;
    const std::uint64_t side = 4096;
    made.sizes = {side, side};
    // The fixed seed repeats the same image in every run. The markers draw from the same generator
    // after the noise, so changing the number of draws before them moves them too.
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> unit(0, 1);
    made.relief.resize(side * side);
    for (double& v : made.relief) v = unit(random);
    // A two-dimensional Gaussian is the product of two one-dimensional ones, so a pass along each
    // dimension smooths the square with 17 + 17 weights per element instead of 17 x 17.
    gaussianAlong(made.relief, side, true);
    gaussianAlong(made.relief, side, false);
    made.markers = markersOf(made.relief, random, 500);
    return made;
  }();
  return c;
}

const Case& volume() {
  static const Case c = [] {
    Case made;
    made.sizes = {256, 256, 256};
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::uint8_t> solid(countOf(made.sizes));
    // About 0.05 % of the elements become background: of 256^3 = 16,777,216 that is roughly 8,400
    // zeros.
    for (auto& s : solid) s = unit(random) > 0.0005 ? 1 : 0;
    made.relief.resize(solid.size());
    zorvane::euclideanDistanceTransform(
        zorvane::ImageView<const std::uint8_t>(solid.data(), made.sizes),
        zorvane::ImageView<double>(made.relief.data(), made.sizes), std::vector<double>(3, 1.0), 4);
    // Negated, the elements farthest from the background become the lowest points, where the
    // flooding starts its basins.
    for (double& v : made.relief) v = -v;
    made.markers = markersOf(made.relief, random, 500);
    return made;
  }();
  return c;
}

// Allocates a fresh label image on each call, so the time measured in zorvaneWatershed() includes
// that allocation.
std::vector<std::int32_t> zorvaneLabels(const Case& c, unsigned threads) {
  std::vector<std::int32_t> labels(c.relief.size());
  zorvane::WatershedOptions options;
  options.threads = threads;
  zorvane::watershed(zorvane::ImageView<const double>(c.relief.data(), c.sizes),
                     zorvane::ImageView<const std::int32_t>(c.markers.data(), c.sizes),
                     zorvane::ImageView<std::int32_t>(labels.data(), c.sizes),
                     zorvane::connectivity(c.sizes.size(), 1), options);
  return labels;
}

// Takes the case as a function, so that the image is built when the benchmark runs and not at
// registration. The call stands before the timed loop, which keeps the building out of the
// figures.
void zorvaneWatershed(benchmark::State& state, const Case& (*which)(), unsigned threads) {
  const Case& c = which();
  for (auto _ : state) {
    benchmark::DoNotOptimize(zorvaneLabels(c, threads).data());
  }
  // The total of elements over all iterations lets Google Benchmark report elements per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.relief.size()));
}

template <unsigned Dims, typename T>
typename itk::Image<T, Dims>::Pointer itkImageOf(const zorvane::Sizes& sizes, const T* values) {
  auto image = itk::Image<T, Dims>::New();
  typename itk::Image<T, Dims>::SizeType size;
  for (unsigned d = 0; d < Dims; ++d) size[d] = sizes[d];
  image->SetRegions(size);
  image->Allocate();
  // Copies in storage order, so element i of values is element i of ITK's buffer; the comparison
  // in itkWatershed() relies on this.
  std::copy(values, values + countOf(sizes), image->GetBufferPointer());
  return image;
}

template <unsigned Dims>
void itkWatershed(benchmark::State& state, const Case& (*which)()) {
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
  const Case& c = which();
  using Filter = itk::MorphologicalWatershedFromMarkersImageFilter<itk::Image<double, Dims>,
                                                                   itk::Image<std::int32_t, Dims>>;
  auto filter = Filter::New();
  filter->SetInput(itkImageOf<Dims>(c.sizes, c.relief.data()));
  filter->SetMarkerImage(itkImageOf<Dims>(c.sizes, c.markers.data()));
  filter->SetFullyConnected(false);
  filter->SetMarkWatershedLine(false);
  filter->SetNumberOfWorkUnits(1);
  // This first run is not timed. It yields the labels that are compared below, before the loop
  // runs the filter again.
  filter->Update();
  const std::vector<std::int32_t> ours = zorvaneLabels(c, 1);
  const std::int32_t* theirs = filter->GetOutput()->GetBufferPointer();
  std::uint64_t differ = 0;
  // Each comparison adds 0 or 1, so differ counts the elements with unequal labels.
  for (std::size_t i = 0; i < ours.size(); ++i) differ += ours[i] != theirs[i];
  state.SetLabel(std::to_string(differ) + " of " + std::to_string(ours.size()) +
                 " elements differ from zorvane's");
  for (auto _ : state) {
    // Marks the filter as changed. Without this ITK would find the output up to date, and Update()
    // would return without flooding again.
    filter->Modified();
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.relief.size()));
}

void registerAll() {
  const struct {
    const char* name;
    const Case& (*which)();
  } cases[] = {{"watershed 4096^2 smoothed float64 500 markers", plane},
               {"watershed 256^3 distance map 500 markers", volume}};
  for (const auto& c : cases) {
    for (const unsigned threads : {1U, 4U}) {
      benchmark::RegisterBenchmark(
          (std::string(c.name) + " zorvane threads " + std::to_string(threads)).c_str(),
          zorvaneWatershed, c.which, threads)
          ->Unit(benchmark::kMillisecond);
    }
    // The dimension is a template argument and must be chosen here at registration. Every case
    // other than plane gets the three-dimensional filter, so a further two-dimensional case needs
    // its own branch.
    benchmark::RegisterBenchmark((std::string(c.name) + " ITK").c_str(),
                                 c.which == plane ? itkWatershed<2> : itkWatershed<3>, c.which)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

// The benchmarks are registered before RunSpecifiedBenchmarks(), which picks from the registered
// ones by the filter that Initialize() read from the command line.
int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
