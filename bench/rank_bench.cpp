// The median on 2048² noise, one thread, with 3 × 3, 5 × 5 and 15 × 15
// boxes: zorvane's medianFilter (nearest, as OpenCV's border, and ignore)
// against OpenCV's medianBlur (border replicated; 16-bit and float at 3
// and 5 only, the sizes it has) and ITK's MedianImageFilter when they are
// found, and a percentile of its own. Every peer's interior is checked equal to
// zorvane's first; a difference is reported in the label. Run with
// --benchmark_repetitions=N for medians and minimums.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "zorvane/image.hpp"
#include "zorvane/masks.hpp"
#include "zorvane/rank.hpp"

#if defined(ZORVANE_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if defined(ZORVANE_BENCH_ITK)
#include "itkImage.h"
#include "itkMedianImageFilter.h"
#include "itkMultiThreaderBase.h"
#endif

namespace {

// Length of both sides; the image has 2048 * 2048 = 4194304 pixels.
constexpr std::uint64_t side = 2048;

// Built on the first call for a pixel type and shared from then on, so zorvane and its peers
// filter the same pixels.
template <typename T>
const std::vector<T>& noise() {
  static const std::vector<T> image = [] {
    // The fixed seed repeats the image from run to run of one build; another standard library may
    // map the generator's numbers to other values.
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<T> pixels(side * side);
    for (T& p : pixels) {
      // Bytes take the value modulo 256, so 300 becomes 44. uint16 and float take the full
      // 0..65535, all of which float holds exactly.
      p = static_cast<T>(sizeof(T) == 1 ? value(generator) % 256 : value(generator));
    }
    return pixels;
  }();
  return image;
}

/// Whether a and b agree where a width × width window lies inside.
template <typename T>
bool interiorsAgree(const std::vector<T>& a, const T* b, std::uint64_t width) {
  // Leaves out r pixels on every side, where the result depends on the border rule. With width 5,
  // r is 2 and both loops run from 2 to 2045. b must be contiguous, with no padding between rows.
  const std::uint64_t r = width / 2;
  for (std::uint64_t y = r; y + r < side; ++y) {
    for (std::uint64_t x = r; x + r < side; ++x) {
      if (a[y * side + x] != b[y * side + x]) {
        return false;
      }
    }
  }
  return true;
}

// The reference that the peers are checked against, computed outside their timed loops. Only
// interiors are compared, so the border mode does not affect that verdict.
template <typename T>
std::vector<T> zorvaneMedian(std::uint64_t width, zorvane::BorderMode mode) {
  const auto box = zorvane::box({width, width}, CenterMiddleHigh);
  return zorvane::medianFilter(zorvane::ImageView<const T>(noise<T>().data(), {side, side}), box,
                               zorvane::Border{mode, 0});
}

// Times the median as the percentile 50 and, with another percent, any other rank. The output is
// allocated before the loop, so an iteration holds the filter alone.
template <typename T>
void zorvaneRank(benchmark::State& state, std::uint64_t width, zorvane::BorderMode mode,
                 double percent) {
  const auto box = zorvane::box({width, width}, CenterMiddleHigh);
  const std::vector<T>& input = noise<T>();
  std::vector<T> output(input.size());
  for (auto _ : state) {
    zorvane::percentileFilter(zorvane::ImageView<const T>(input.data(), {side, side}),
                              zorvane::ImageView<T>(output.data(), {side, side}), box, percent,
                              zorvane::Border{mode, 0}, 1);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

#if defined(ZORVANE_BENCH_OPENCV)
// Any type other than the first two is taken as 32-bit float, so a new pixel type needs a branch
// of its own.
template <typename T>
int openCvType() {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    return CV_8UC1;
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return CV_16UC1;
  } else {
    return CV_32FC1;
  }
}

template <typename T>
void openCvMedian(benchmark::State& state, int width) {
  // Applies to the whole process, not just to this benchmark.
  cv::setNumThreads(1);
  // A copy, because cv::Mat takes a non-const pointer. The Mat wraps this memory without owning
  // it, so input must outlive source.
  std::vector<T> input = noise<T>();
  const cv::Mat source(side, side, openCvType<T>(), input.data());
  cv::Mat result;
  // This untimed call gives the image to check and allocates result; the calls in the loop find it
  // with the right size and type and reuse it.
  cv::medianBlur(source, result, width);
  const bool same = interiorsAgree(
      zorvaneMedian<T>(static_cast<std::uint64_t>(width), zorvane::BorderMode::nearest),
      result.ptr<T>(), static_cast<std::uint64_t>(width));
  // A difference changes the label alone; the timing still goes ahead.
  state.SetLabel(same ? "interior equal" : "INTERIOR DIFFERS");
  for (auto _ : state) {
    cv::medianBlur(source, result, width);
    benchmark::DoNotOptimize(result.data);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
#endif

#if defined(ZORVANE_BENCH_ITK)
void itkMedian(benchmark::State& state, unsigned width) {
  using Image = itk::Image<std::uint8_t, 2>;
  // Sets the global default; the filter's own work units are limited to one further down as well.
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
  auto image = Image::New();
  Image::SizeType size;
  size[0] = side;
  size[1] = side;
  image->SetRegions(size);
  image->Allocate();
  const auto& input = noise<std::uint8_t>();
  // ITK stores the pixels contiguously with the first index fastest, the same layout as the noise,
  // so a flat copy is enough.
  std::copy(input.begin(), input.end(), image->GetBufferPointer());
  using Filter = itk::MedianImageFilter<Image, Image>;
  auto filter = Filter::New();
  filter->SetInput(image);
  Filter::InputSizeType radius;
  // ITK wants a radius, not a width: 15 becomes 7, and the window is 2 * 7 + 1 = 15 again. This
  // holds for odd widths only.
  radius.Fill(width / 2);
  filter->SetRadius(radius);
  filter->SetNumberOfWorkUnits(1);
  filter->Update();
  const bool same = interiorsAgree(zorvaneMedian<std::uint8_t>(width, zorvane::BorderMode::nearest),
                                   filter->GetOutput()->GetBufferPointer(), width);
  state.SetLabel(same ? "interior equal" : "INTERIOR DIFFERS");
  for (auto _ : state) {
    // ITK skips a filter whose output is up to date. Marking it modified makes each Update()
    // compute again; without this the loop would time almost nothing.
    filter->Modified();
    filter->Update();
    benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
#endif

/// The median of one pixel type at one box width: zorvane, then OpenCV
/// where it has the pair.
template <typename T>
void registerMedian(const std::string& type, std::uint64_t width) {
  const std::string box = std::to_string(width) + "x" + std::to_string(width);
  // The name is a temporary string, which is enough because Google Benchmark keeps its own copy.
  benchmark::RegisterBenchmark(("median " + type + " " + box + " zorvane nearest").c_str(),
                               zorvaneRank<T>, width, zorvane::BorderMode::nearest, 50.0);
#if defined(ZORVANE_BENCH_OPENCV)
  // So uint8 is compared at all three widths, and uint16 and float at 3 and 5 but not at 15.
  if (std::is_same_v<T, std::uint8_t> || width <= 5) {
    benchmark::RegisterBenchmark(("median " + type + " " + box + " OpenCV medianBlur").c_str(),
                                 openCvMedian<T>, static_cast<int>(width));
  }
#endif
}

void registerAll() {
  using zorvane::BorderMode;
  // The widths must be odd, so that a box has a center pixel and width / 2 is its radius.
  for (const std::uint64_t width : {3, 5, 15}) {
    const std::string box = std::to_string(width) + "x" + std::to_string(width);
    registerMedian<std::uint8_t>("uint8", width);
    // The ignore border, the ITK filter and the percentile 30 are measured on uint8 alone; uint16
    // and float get just the median pair.
    benchmark::RegisterBenchmark(("median uint8 " + box + " zorvane ignore").c_str(),
                                 zorvaneRank<std::uint8_t>, width, BorderMode::ignore, 50.0);
#if defined(ZORVANE_BENCH_ITK)
    benchmark::RegisterBenchmark(("median uint8 " + box + " ITK MedianImageFilter").c_str(),
                                 itkMedian, static_cast<unsigned>(width));
#endif
    benchmark::RegisterBenchmark(("percentile 30 uint8 " + box + " zorvane reflect").c_str(),
                                 zorvaneRank<std::uint8_t>, width, BorderMode::reflect, 30.0);
    registerMedian<std::uint16_t>("uint16", width);
    registerMedian<float>("float", width);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before RunSpecifiedBenchmarks(), which runs only what has been registered by then.
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
