/*
 * Defines the list of benchmark cases, derives their inputs from one noise pattern and computes
 * their exact outputs. byteInput() and meanInput() build an input from the case's sizes and input
 * kind; the exact functions turn the mask into offsets for that image size and hand them to the
 * naive walks. writePeerData() sends every case through the same functions and writes the results
 * to disk. The code here keeps no state between calls, so an input is rebuilt whenever it is asked
 * for.
 */
#include "peer_cases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "baselines.hpp"

namespace bench {

// The strings go into both the benchmark names and the manifest, so a changed spelling changes
// both.
const char* operationName(Operation operation) {
  switch (operation) {
    case Operation::GreyDilation:
      return "greyDilation";
    case Operation::MeanFilter:
      return "meanFilter";
    case Operation::LabelComponents:
      return "labelComponents";
    case Operation::RegionalMaxima:
      return "regionalMaxima";
  }
  return "?";
}

namespace {

// The case on 2048^2 and on 256^3, each with the face and the full
// connectivity.
void addConnectivityCases(std::vector<PeerCase>& cases, Operation operation, Input input,
                          const std::string& inputName) {
  for (const Sizes& size : {Sizes{2048, 2048}, Sizes{256, 256, 256}}) {
    const std::size_t dims = size.size();
    // Gives names such as "2-D random, face" and "3-D blobs, full".
    const std::string name = std::to_string(dims) + "-D " + inputName;
    cases.push_back({operation, name + ", face", size, crossMask(dims), input});
    cases.push_back({operation, name + ", full", size, boxMask(dims, 3), input});
  }
}

// The in-bounds mean over a (2 radius + 1)^n box, rounded: one pass of
// prefix sums per dimension, each line divided by its own in-bounds count,
// whose product is the box's.
Image blurred(const Image& noise, const Sizes& sizes, std::uint64_t radius) {
  // Values stay in double from pass to pass and are rounded once, at the end; rounding after each
  // dimension would add up errors.
  std::vector<double> values(noise.begin(), noise.end());
  std::vector<double> prefix;
  // Distance between neighbors along the current dimension: for {256, 256, 256} it is 1, 256, then
  // 65536.
  std::uint64_t stride = 1;
  for (const std::uint64_t length : sizes) {
    prefix.resize(length + 1);
    for (std::uint64_t first = 0; first < values.size(); ++first) {
      // Dividing by stride drops the faster dimensions, and the remainder is the subscript in this
      // one. With sizes {4, 3} and stride 4, indices 0 to 3 start lines, while 4 gives 1 and is
      // skipped.
      if ((first / stride) % length != 0) {
        continue;  // not the start of a line along this dimension
      }
      for (std::uint64_t i = 0; i < length; ++i) {
        // prefix[0] stays 0, since resize() fills with zeros and nothing writes that entry;
        // prefix[k] is then the sum of the line's first k values.
        prefix[i + 1] = prefix[i] + values[first + i * stride];
      }
      // A separate loop, because it overwrites the line in place and the sums must be complete by
      // then.
      for (std::uint64_t i = 0; i < length; ++i) {
        // The window [low, high) is clipped to the line. With length 10 and radius 2, i = 0 gives
        // [0, 3) and divides by 3, while i = 5 gives [3, 8) and divides by 5. The comparison comes
        // first because i - radius would wrap around below zero.
        const std::uint64_t low = i < radius ? 0 : i - radius;
        const std::uint64_t high = std::min(length, i + radius + 1);
        values[first + i * stride] = (prefix[high] - prefix[low]) / static_cast<double>(high - low);
      }
    }
    stride *= length;
  }
  Image image(values.size());
  // A mean of bytes stays within 0 to 255, so the rounded value fits the cast.
  std::transform(values.begin(), values.end(), image.begin(),
                 [](double v) { return static_cast<std::uint8_t>(std::lround(v)); });
  return image;
}

Image blurredNoise(const Sizes& sizes) {
  return blurred(patternImage(product(sizes)), sizes, sizes.size() == 2 ? 4 : 2);
}

// 1 where the value is at least 128, else 0.
Image upperHalf(Image image) {
  // Changes its own copy, which it returns; both callers pass a temporary, so no pixels are
  // copied.
  for (std::uint8_t& value : image) {
    value = value >= 128 ? 1 : 0;
  }
  return image;
}

}  // namespace

std::vector<PeerCase> peerCases() {
  const Operation dilation = Operation::GreyDilation;
  const Operation mean = Operation::MeanFilter;
  // The order counts: writePeerData() names files by position, so a case inserted here renumbers
  // the ones after it. Cases listed without an input kind get Input::Noise.
  std::vector<PeerCase> cases{
      {dilation, "2-D box 3x3", {2048, 2048}, boxMask(2, 3)},
      {dilation, "2-D cross 3x3", {2048, 2048}, crossMask(2)},
      {dilation, "2-D disk 5x5", {2048, 2048}, diskMask()},
      {dilation, "3-D box 3^3", {160, 160, 160}, boxMask(3, 3)},
      {dilation, "4-D box 3^4", {40, 40, 40, 40}, boxMask(4, 3)},
      {mean, "3-D box 5^3", {128, 128, 128}, boxMask(3, 5)},
      {mean, "3-D ball r=2", {128, 128, 128}, ballMask(3, 2)},
  };
  // Each of these calls adds four cases, two sizes by two connectivities, which makes 7 + 16 = 23
  // in all.
  addConnectivityCases(cases, Operation::LabelComponents, Input::RandomBinary, "random");
  addConnectivityCases(cases, Operation::LabelComponents, Input::Blobs, "blobs");
  addConnectivityCases(cases, Operation::RegionalMaxima, Input::Steps, "8-level noise");
  addConnectivityCases(cases, Operation::RegionalMaxima, Input::Blurred, "blurred");
  return cases;
}

Image byteInput(const PeerCase& peerCase) {
  const Sizes& sizes = peerCase.imageSize;
  switch (peerCase.input) {
    // Leaves the switch for the return at the end, which hands out the noise unchanged.
    case Input::Noise:
      break;
    case Input::RandomBinary:
      return upperHalf(patternImage(product(sizes)));
    case Input::Blobs:
      return upperHalf(blurredNoise(sizes));
    case Input::Steps: {
      Image image = patternImage(product(sizes));
      for (std::uint8_t& value : image) {
        // Maps 0..255 to 0..7: 31 becomes 0, 32 becomes 1 and 255 becomes 7.
        value = static_cast<std::uint8_t>(value / 32);
      }
      return image;
    }
    case Input::Blurred:
      return blurredNoise(sizes);
  }
  return patternImage(product(sizes));
}

std::vector<float> meanInput(const PeerCase& peerCase) {
  const Image bytes = patternImage(product(peerCase.imageSize));
  return std::vector<float>(bytes.begin(), bytes.end());
}

Image exactDilation(const PeerCase& peerCase, const Image& input) {
  Image output(input.size());
  walkNaive(offsetsOf(describe(peerCase.mask), peerCase.imageSize), peerCase.imageSize,
            input.data(), output.data());
  return output;
}

std::vector<float> exactMean(const PeerCase& peerCase, const std::vector<float>& input) {
  std::vector<float> output(input.size());
  // The overload that takes offsets, sizes and pointers, so this is no recursion; the labels and
  // regional maxima below work the same way.
  exactMean(offsetsOf(describe(peerCase.mask), peerCase.imageSize), peerCase.imageSize,
            input.data(), output.data());
  return output;
}

std::vector<std::uint32_t> exactLabels(const PeerCase& peerCase, const Image& input) {
  std::vector<std::uint32_t> output(input.size());
  exactLabels(offsetsOf(describe(peerCase.mask), peerCase.imageSize), peerCase.imageSize,
              input.data(), output.data());
  return output;
}

Image exactRegionalMaxima(const PeerCase& peerCase, const Image& input) {
  Image output(input.size());
  exactRegionalMaxima(offsetsOf(describe(peerCase.mask), peerCase.imageSize), peerCase.imageSize,
                      input.data(), output.data());
  return output;
}

// Runs over the length of output, so reference must be at least as long. Empty input gives 0.
double largestDifference(const std::vector<float>& output, const std::vector<float>& reference) {
  double largest = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Once a NaN has made largest infinite, it stays so, because the maximum with any later
    // difference is still infinite.
    const double difference = std::fabs(static_cast<double>(output[i]) - reference[i]);
    // A NaN is as far off as anything can be.
    largest = difference == difference ? std::max(largest, difference) : INFINITY;
  }
  return largest;
}

namespace {

template <typename T>
bool writeRaw(const std::string& path, const std::vector<T>& values) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(values.data()),
             static_cast<std::streamsize>(values.size() * sizeof(T)));
  // close() flushes what is buffered, so a full disk may show only now. Stream errors persist, so
  // the test after it covers the opening and the write too.
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::string joined(const Sizes& sizes) {
  std::string text;
  for (std::uint64_t size : sizes) {
    text += (text.empty() ? "" : ",") + std::to_string(size);
  }
  return text;
}

struct WrittenCase {
  bool written;
  const char* inputType;
  const char* exactType;
};

// Writes <path>.input and <path>.exact.
WrittenCase writeInputAndExact(const PeerCase& peerCase, const std::string& path) {
  // The mean is the only operation with float data and must leave before byteInput(). If its input
  // cannot be written, && skips computing the exact output.
  if (peerCase.operation == Operation::MeanFilter) {
    const std::vector<float> input = meanInput(peerCase);
    return {
        writeRaw(path + ".input", input) && writeRaw(path + ".exact", exactMean(peerCase, input)),
        "float32", "float32"};
  }
  const Image input = byteInput(peerCase);
  if (!writeRaw(path + ".input", input)) {
    return {false, "uint8", "uint8"};
  }
  switch (peerCase.operation) {
    case Operation::LabelComponents:
      return {writeRaw(path + ".exact", exactLabels(peerCase, input)), "uint8", "uint32"};
    case Operation::RegionalMaxima:
      return {writeRaw(path + ".exact", exactRegionalMaxima(peerCase, input)), "uint8", "uint8"};
    // Only the dilation gets here, since the mean has returned above.
    default:
      return {writeRaw(path + ".exact", exactDilation(peerCase, input)), "uint8", "uint8"};
  }
}

}  // namespace

bool writePeerData(const std::string& directory) {
  std::ofstream manifest(directory + "/manifest.tsv");
  const std::vector<PeerCase> cases = peerCases();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const PeerCase& peerCase = cases[n];
    // The manifest lists files by this stem, without the directory, so the whole directory can be
    // moved.
    const std::string stem = std::to_string(n);
    std::string path = directory;
    path += '/';
    path += stem;
    if (!writeRaw(path + ".mask", peerCase.mask.bytes)) {
      return false;
    }
    const WrittenCase written = writeInputAndExact(peerCase, path);
    if (!written.written) {
      return false;
    }
    // A case is listed only after its three files are written.
    manifest << operationName(peerCase.operation) << '\t' << peerCase.name << '\t'
             << written.inputType << '\t' << joined(peerCase.imageSize) << '\t'
             << joined(peerCase.mask.size) << '\t' << stem << ".input\t" << stem << ".mask\t"
             << stem << ".exact\t" << written.exactType << "\n";
  }
  manifest.close();
  if (!manifest) {
    std::fprintf(stderr, "cannot write %s/manifest.tsv\n", directory.c_str());
    return false;
  }
  return true;
}

}  // namespace bench
