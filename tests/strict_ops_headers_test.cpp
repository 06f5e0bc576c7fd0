// Compiled, never run: the operations layer's headers under the strict
// warnings that a host may build with, turned into errors (tests/CMakeLists.txt
// lists them). Templates warn only where they are instantiated, so the
// function below instantiates every operation for a few pixel types.
#include "zorvane/ops.hpp"

#include <cstdint>
#include <vector>

namespace {

// Each grey operation is compiled in two forms, one writing into a view that the caller owns and
// one returning a new vector. The overloads are told apart by what follows the input: an output
// view, or the mask straight away.
template <typename T>
std::uint64_t useMorphology(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                            const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  // The view is built from a bare pointer and the sizes, so the vector must hold one element per
  // image element and keep its storage while the view is in use. The other helpers set up their
  // outputs the same way.
  std::vector<T> out(pixels.size());
  const zorvane::ImageView<T> output(out.data(), sizes);
  zorvane::greyDilation(input, output, mask, threads);
  zorvane::greyErosion(input, output, mask, threads);
  const std::vector<T> dilated = zorvane::greyDilation(input, mask, threads);
  const std::vector<T> eroded = zorvane::greyErosion(input, mask, threads);
  return static_cast<std::uint64_t>(dilated.size() + eroded.size());
}

template <typename T>
std::uint64_t useBinary(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                        const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<T> out(pixels.size());
  const zorvane::ImageView<T> output(out.data(), sizes);
  zorvane::binaryDilation(input, output, mask, threads);
  zorvane::binaryErosion(input, output, mask, threads);
  return static_cast<std::uint64_t>(zorvane::binaryDilation(input, mask, threads).size());
}

// Input and output types are separate so that conversions from the filters' results to the output
// type get compiled too. The calls below pair uint8_t with itself, int32_t with float, float with
// itself and double with int16_t. U appears in no parameter, so callers have to name it.
template <typename T, typename U>
std::uint64_t useFilters(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                         const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<U> out(pixels.size());
  const zorvane::ImageView<U> output(out.data(), sizes);
  // One weight per neighbor of the mask. The count is 64 bits wide, and the cast keeps the change
  // to size_t explicit on platforms where size_t is narrower.
  const std::vector<double> weights(static_cast<std::size_t>(mask.getNumNeighbors()), 0.5);
  zorvane::correlate(input, output, mask, weights, zorvane::Normalize::yes, threads);
  zorvane::meanFilter(input, output, mask, threads);
  zorvane::gaussianFilter(input, output, 1.5, 4.0, threads);
  // gaussianFilter gets only two arguments here because a default argument of a template is
  // instantiated only by a call that leaves it out. The longer call above would not reach those
  // defaults.
  return static_cast<std::uint64_t>(zorvane::meanFilter(input, mask, threads).size() +
                                    zorvane::gaussianFilter(input, 2.0).size());
}

template <typename T>
std::uint64_t useRank(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                      const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<T> out(pixels.size());
  const zorvane::ImageView<T> output(out.data(), sizes);
  // Three ways of giving a border get compiled: a named object, the result of constantBorder, and
  // empty braces, which initialize the parameter in place. The object does not depend on T, so it
  // is the same for each pixel type.
  const zorvane::Border reflect{zorvane::BorderMode::reflect, 0};
  zorvane::rankFilter(input, output, mask, 1, reflect, threads);
  zorvane::medianFilter(input, output, mask, zorvane::constantBorder(3), threads);
  zorvane::percentileFilter(input, output, mask, 25.0, {}, threads);
  return static_cast<std::uint64_t>(zorvane::medianFilter(input, mask).size() +
                                    zorvane::rankFilter(input, mask, 0).size() +
                                    zorvane::percentileFilter(input, mask, 90.0).size());
}

// Label cannot be deduced from the arguments, so callers spell out both types. They vary the label
// width along with the pixels: uint8_t with 32 bits, float with 64 and int16_t with 16.
template <typename T, typename Label>
std::uint64_t useAnalysis(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                          const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<Label> labels(pixels.size());
  const zorvane::ImageView<Label> output(labels.data(), sizes);
  std::uint64_t sum =
      zorvane::labelComponents(input, output, mask, zorvane::Components::flatZones, threads);
  sum += zorvane::labelComponents<Label>(input, mask).count;
  sum += zorvane::labelBlock(input, output, mask, zorvane::Components::nonzero, threads).count;
  std::vector<std::uint8_t> marks(pixels.size());
  const zorvane::ImageView<std::uint8_t> marked(marks.data(), sizes);
  zorvane::regionalMaxima(input, marked, mask, threads);
  zorvane::regionalMinima(input, marked, mask, threads);
  zorvane::strictLocalMaxima(input, marked, mask, threads);
  sum += zorvane::strictLocalMinima(input, mask, threads).size();
  // Input and output lie over the same labels vector, so this is the in-place use. The const view
  // is built by hand because template argument deduction considers no conversion from a view of
  // Label to a view of const Label.
  sum += zorvane::removeSmallLabels(zorvane::ImageView<const Label>(labels.data(), sizes), output,
                                    2, threads);
  // Each operand is cast before the subtraction, so the weight is computed in double for every
  // pixel type: 3 and 5 give -2.0 from uint8_t and from float alike. The casts also avoid an
  // implicit float to double promotion, which a strict build may report.
  const auto graph = zorvane::weightedPixelGraph<std::uint32_t>(
      input, input, mask, [](T a, T b) { return static_cast<double>(a) - static_cast<double>(b); },
      threads);
  sum += zorvane::edgeList(graph).sources.size();
  sum += zorvane::pixelGraph(sizes, mask, threads).columns.size();
  sum += zorvane::peakCandidates(input, mask, T{}, threads).size();
  sum += zorvane::spacedPeaks(std::vector<std::uint64_t>{0}, sizes, 1.0, 2.0, 5).size();
  zorvane::findBoundaries(input, marked, mask, zorvane::BoundaryMode::outer, T{}, T{}, threads);
  // clearBorder takes one writable view in place of an input and an output, and pixels is const,
  // so it works on a copy.
  std::vector<T> cleared(pixels);
  zorvane::clearBorder(zorvane::ImageView<T>(cleared.data(), sizes), zorvane::BorderLayers{1}, T{},
                       threads);
  return sum;
}

template <typename T>
std::uint64_t useCompound(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                          const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<T> out(pixels.size());
  const zorvane::ImageView<T> output(out.data(), sizes);
  // One height per neighbor, in double whatever T is. The six calls that follow alternate between
  // the overload without heights and the one with them, so both styles are compiled, though not
  // for each operation.
  const std::vector<double> heights(static_cast<std::size_t>(mask.getNumNeighbors()), 1.0);
  const zorvane::Border border{zorvane::BorderMode::reflect, 0};
  zorvane::greyOpening(input, output, mask, border, threads);
  zorvane::greyClosing(input, output, mask, heights, border, threads);
  zorvane::whiteTopHat(input, output, mask, border, threads);
  zorvane::blackTopHat(input, output, mask, heights, border, threads);
  zorvane::morphologicalGradient(input, output, mask, border, threads);
  zorvane::morphologicalLaplace(input, output, mask, heights, border, threads);
  std::vector<double> wide(pixels.size());
  zorvane::greyDilationBeforeConversion<T>(input, zorvane::ImageView<double>(wide.data(), sizes),
                                           mask, heights, border, threads,
                                           zorvane::HeightArithmetic::likeScipy);
  return static_cast<std::uint64_t>(out.size());
}

std::uint64_t useBinaryCompound(const std::vector<std::uint8_t>& pixels,
                                const zorvane::Sizes& sizes, const NeighborhoodDescription& mask,
                                unsigned threads) {
  const zorvane::ImageView<const std::uint8_t> input(pixels.data(), sizes);
  std::vector<std::uint8_t> out(pixels.size());
  const zorvane::ImageView<std::uint8_t> output(out.data(), sizes);
  zorvane::binaryOpening(input, output, mask, zorvane::Border{}, threads);
  zorvane::binaryClosing(input, output, mask, zorvane::Border{}, threads);
  zorvane::binaryWhiteTopHat(input, output, mask, zorvane::Border{}, threads);
  zorvane::binaryBlackTopHat(input, output, mask, zorvane::Border{}, threads);
  zorvane::binaryGradient(input, output, mask, zorvane::Border{}, threads);
  const std::vector<std::int32_t> markers(pixels.size());
  std::vector<std::int16_t> labels(pixels.size());
  zorvane::watershedIft(input, zorvane::ImageView<const std::int32_t>(markers.data(), sizes),
                        zorvane::ImageView<std::int16_t>(labels.data(), sizes), mask);
  // The options start from their defaults and only the thread count is changed. The same object
  // then serves both watershed and watershedFromMinima; watershedIft above takes neither options
  // nor a thread count.
  zorvane::WatershedOptions flooding;
  flooding.threads = threads;
  zorvane::watershed(input, zorvane::ImageView<const std::int32_t>(markers.data(), sizes),
                     zorvane::ImageView<std::int16_t>(labels.data(), sizes), mask, flooding);
  // Mind the argument order: the int32_t view comes after the mask here, while the two calls above
  // take it right after the input.
  zorvane::watershedFromMinima(input, zorvane::ImageView<std::int16_t>(labels.data(), sizes), mask,
                               zorvane::ImageView<const std::int32_t>(markers.data(), sizes),
                               flooding);
  return static_cast<std::uint64_t>(out.size() + labels.size());
}

// D and F set the element types of the distance and feature outputs. The callers use double with
// int64_t and float with int32_t, so a wide and a narrow pair are compiled.
template <typename T, typename D, typename F>
std::uint64_t useDistance(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                          const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<D> distances(pixels.size());
  std::vector<F> features(pixels.size());
  const zorvane::ImageView<D> distanceView(distances.data(), sizes);
  const zorvane::ImageView<F> featureView(features.data(), sizes);
  const std::vector<double> sampling(sizes.size(), 1.5);
  zorvane::euclideanDistanceTransform(input, distanceView, sampling, threads, &featureView);
  zorvane::euclideanFeatureTransform(input, featureView, {}, threads);
  // One block of pixels.size() subscripts per dimension, laid end to end in one vector. With 8
  // pixels and 2 dimensions, along has 16 entries and the blocks start at 0 and 8. The views point
  // into along, so it must keep its size until featureSubscripts is done.
  std::vector<std::int32_t> along(pixels.size() * sizes.size());
  std::vector<zorvane::ImageView<std::int32_t>> blocks;
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    blocks.emplace_back(along.data() + d * pixels.size(), sizes);
  }
  zorvane::featureSubscripts(zorvane::ImageView<const F>(features.data(), sizes), blocks,
                             std::int32_t(-1), threads);
  std::vector<std::int32_t> steps(pixels.size());
  std::vector<std::int64_t> wide(pixels.size());
  const zorvane::ImageView<std::int64_t> wideView(wide.data(), sizes);
  zorvane::chamferDistanceTransform(input, zorvane::ImageView<std::int32_t>(steps.data(), sizes),
                                    zorvane::connectivity(sizes.size(), 1), &wideView);
  std::vector<double> brute(pixels.size());
  const zorvane::ImageView<double> bruteView(brute.data(), sizes);
  zorvane::bruteForceDistanceTransform(input, zorvane::DistanceMetric::chessboard, &bruteView,
                                       &wideView, sampling, threads);
  // The body has no other use for mask, and an unused parameter can be an error under strict
  // warnings. Keeping it gives this helper the same parameter list as most of the others.
  static_cast<void>(mask);
  return static_cast<std::uint64_t>(along.size() + steps.size());
}

template <typename L>
std::uint64_t useLabelDistance(const std::vector<L>& labels, const zorvane::Sizes& sizes,
                               unsigned threads) {
  std::vector<double> distances(labels.size());
  zorvane::labelDistanceTransform(zorvane::ImageView<const L>(labels.data(), sizes),
                                  zorvane::ImageView<double>(distances.data(), sizes), {}, threads);
  return distances.size();
}

// Three of the four operations are compiled with an output view; diameterClosing is compiled in
// its returning form only.
template <typename T>
std::uint64_t useAttributeOpenings(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                                   const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<T> out(pixels.size());
  const zorvane::ImageView<T> output(out.data(), sizes);
  zorvane::areaOpening(input, output, mask, 4, threads);
  zorvane::areaClosing(input, output, mask, 4, threads);
  zorvane::diameterOpening(input, output, mask, 3, threads);
  return static_cast<std::uint64_t>(zorvane::diameterClosing(input, mask, 3, threads).size());
}

template <typename T>
std::uint64_t useReconstruction(const std::vector<T>& pixels, const zorvane::Sizes& sizes,
                                const NeighborhoodDescription& mask, unsigned threads) {
  const zorvane::ImageView<const T> input(pixels.data(), sizes);
  std::vector<T> out(pixels.size());
  const zorvane::ImageView<T> output(out.data(), sizes);
  zorvane::reconstruct(input, input, output, mask, zorvane::Reconstruction::byErosion, threads);
  std::vector<std::uint8_t> marks(pixels.size());
  const zorvane::ImageView<std::uint8_t> marked(marks.data(), sizes);
  // The marks are bytes for every T, whereas reconstruct and fillHoles write pixels of type T.
  zorvane::hMaxima(input, 1, marked, mask, threads);
  zorvane::hMinima(input, 2, marked, mask, threads);
  zorvane::fillHoles(input, output, mask, threads);
  zorvane::removeSmallObjects(input, marked, 3, mask, threads);
  zorvane::removeSmallHoles(input, marked, 3, mask, threads);
  return static_cast<std::uint64_t>(zorvane::reconstruct(input, input, mask).size());
}

}  // namespace

// A function with external linkage and no earlier declaration can draw a warning under strict
// settings, so it is declared right before its definition. The external linkage matters too: it
// keeps this function, and through its calls the helpers in the unnamed namespace, from being
// reported as unused.
std::uint64_t strictOpsHeadersUseEveryOperation(const zorvane::Sizes& sizes, unsigned threads);

// The pixel vectors hold 8 elements whatever sizes says, and ball(2, 1.5) and connectivity(2, 1)
// name 2 dimensions. A real call would therefore need two-dimensional sizes whose product is at
// most 8, such as 4 by 2.
std::uint64_t strictOpsHeadersUseEveryOperation(const zorvane::Sizes& sizes, unsigned threads) {
  const std::size_t count =
      static_cast<std::size_t>(zorvane::ImageView<const int>(nullptr, {0}).elementCount());
  // With an even side no element lies in the exact middle, so a box is lopsided about its center;
  // the closure adds the mirrored offsets.
  const NeighborhoodDescription mask =
      zorvane::symmetricClosure(zorvane::box(sizes, CenterMiddleHigh));
  std::uint64_t sum = count;
  // T is deduced from the vector. The types differ in width and kind because each brings its own
  // conversions: int64_t holds integers beyond 2^53 that a double cannot represent exactly, so
  // code that is quiet for uint8_t can draw warnings there.
  sum += useMorphology(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useMorphology(std::vector<std::int16_t>(8), sizes, mask, threads);
  sum += useMorphology(std::vector<std::int64_t>(8), sizes, zorvane::ball(2, 1.5), threads);
  sum += useMorphology(std::vector<float>(8), sizes, zorvane::connectivity(2, 1), threads);
  sum += useMorphology(std::vector<double>(8), sizes, mask, threads);
  sum += useBinary(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useCompound(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useCompound(std::vector<std::int64_t>(8), sizes, mask, threads);
  sum += useCompound(std::vector<float>(8), sizes, mask, threads);
  sum += useBinaryCompound(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useFilters<std::uint8_t, std::uint8_t>(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useFilters<std::int32_t, float>(std::vector<std::int32_t>(8), sizes, mask, threads);
  sum += useFilters<float, float>(std::vector<float>(8), sizes, mask, threads);
  sum += useFilters<double, std::int16_t>(std::vector<double>(8), sizes, mask, threads);
  sum += useRank(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useRank(std::vector<std::int16_t>(8), sizes, mask, threads);
  sum += useRank(std::vector<std::int64_t>(8), sizes, mask, threads);
  sum += useRank(std::vector<float>(8), sizes, zorvane::ball(2, 1.5), threads);
  sum += useRank(std::vector<long double>(8), sizes, mask, threads);
  sum +=
      useAnalysis<std::uint8_t, std::uint32_t>(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useAnalysis<float, std::uint64_t>(std::vector<float>(8), sizes, mask, threads);
  sum +=
      useAnalysis<std::int16_t, std::uint16_t>(std::vector<std::int16_t>(8), sizes, mask, threads);
  sum += useDistance<std::uint8_t, double, std::int64_t>(std::vector<std::uint8_t>(8), sizes, mask,
                                                         threads);
  sum += useDistance<float, float, std::int32_t>(std::vector<float>(8), sizes, mask, threads);
  sum += useLabelDistance(std::vector<std::uint32_t>(8), sizes, threads);
  sum += useLabelDistance(std::vector<std::uint8_t>(8), sizes, threads);
  sum += useAttributeOpenings(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useAttributeOpenings(std::vector<std::int32_t>(8), sizes, mask, threads);
  sum += useAttributeOpenings(std::vector<float>(8), sizes, mask, threads);
  sum += useReconstruction(std::vector<std::uint8_t>(8), sizes, mask, threads);
  sum += useReconstruction(std::vector<std::int64_t>(8), sizes, mask, threads);
  sum += useReconstruction(std::vector<float>(8), sizes, mask, threads);
  const std::vector<std::uint8_t> bytes = {1, 0, 1, 1};
  sum += zorvane::fromBytes(bytes, {2, 2}).getNumNeighbors();
  zorvane::forEachNeighborhood(
      mask, sizes,
      [&sum](std::uint64_t location, zorvane::Span<const std::uint64_t> indices) {
        sum += location + indices.size();
      },
      threads);
  // Needs two callbacks of different shapes. The first takes a start, a length and signed offsets,
  // the second a location and unsigned indices like the callback of forEachNeighborhood above.
  zorvane::forEachRun(
      mask, sizes,
      [&sum](std::uint64_t start, std::uint64_t length, zorvane::Span<const std::int64_t> offsets) {
        sum += start + length + offsets.size();
      },
      [&sum](std::uint64_t location, zorvane::Span<const std::uint64_t> indices) {
        sum += location + indices.size();
      },
      1);
  return sum;
}
