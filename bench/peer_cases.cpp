#include "peer_cases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "baselines.hpp"

namespace bench {

const char* operationName(Operation operation) {
  switch (operation) {
    case Operation::GreyDilation:
      return "greyDilation";
    case Operation::MeanFilter:
      return "meanFilter";
  }
  return "?";
}

std::vector<PeerCase> peerCases() {
  const Operation dilation = Operation::GreyDilation;
  const Operation mean = Operation::MeanFilter;
  return {
      {dilation, "2-D box 3x3", {2048, 2048}, boxMask(2, 3)},
      {dilation, "2-D cross 3x3", {2048, 2048}, crossMask(2)},
      {dilation, "2-D disk 5x5", {2048, 2048}, diskMask()},
      {dilation, "3-D box 3^3", {160, 160, 160}, boxMask(3, 3)},
      {dilation, "4-D box 3^4", {40, 40, 40, 40}, boxMask(4, 3)},
      {mean, "3-D box 5^3", {128, 128, 128}, boxMask(3, 5)},
      {mean, "3-D ball r=2", {128, 128, 128}, ballMask(3, 2)},
  };
}

Image dilationInput(const PeerCase& peerCase) { return patternImage(product(peerCase.imageSize)); }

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
  exactMean(offsetsOf(describe(peerCase.mask), peerCase.imageSize), peerCase.imageSize,
            input.data(), output.data());
  return output;
}

double largestDifference(const std::vector<float>& output, const std::vector<float>& reference) {
  double largest = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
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

}  // namespace

bool writePeerData(const std::string& directory) {
  std::ofstream manifest(directory + "/manifest.tsv");
  const std::vector<PeerCase> cases = peerCases();
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const PeerCase& peerCase = cases[n];
    const std::string stem = std::to_string(n);
    std::string path = directory;
    path += '/';
    path += stem;
    bool written = writeRaw(path + ".mask", peerCase.mask.bytes);
    const char* type = "uint8";
    if (peerCase.operation == Operation::GreyDilation) {
      const Image input = dilationInput(peerCase);
      written = written && writeRaw(path + ".input", input) &&
                writeRaw(path + ".exact", exactDilation(peerCase, input));
    } else {
      type = "float32";
      const std::vector<float> input = meanInput(peerCase);
      written = written && writeRaw(path + ".input", input) &&
                writeRaw(path + ".exact", exactMean(peerCase, input));
    }
    if (!written) {
      return false;
    }
    manifest << operationName(peerCase.operation) << '\t' << peerCase.name << '\t' << type << '\t'
             << joined(peerCase.imageSize) << '\t' << joined(peerCase.mask.size) << '\t' << stem
             << ".input\t" << stem << ".mask\t" << stem << ".exact\n";
  }
  manifest.close();
  if (!manifest) {
    std::fprintf(stderr, "cannot write %s/manifest.tsv\n", directory.c_str());
    return false;
  }
  return true;
}

}  // namespace bench
