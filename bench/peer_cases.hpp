// The cases that the operations benchmark and its peers time on the same data:
// a grey dilation of uint8 images and a border-exact mean of a float image.
// Every program builds the inputs and the exact outputs from this one list;
// writePeerData() lays them down for the peers script.
#pragma once

#include <string>
#include <vector>

#include "workloads.hpp"

namespace bench {

enum class Operation { GreyDilation, MeanFilter };

const char* operationName(Operation operation);

struct PeerCase {
  Operation operation;
  std::string name;
  Sizes imageSize;
  Mask mask;  // symmetric: the dilation's reflection changes nothing
};

std::vector<PeerCase> peerCases();

// The dilation's input: patternImage().
Image dilationInput(const PeerCase& peerCase);
// The mean's input: patternImage()'s bytes as floats 0..255.
std::vector<float> meanInput(const PeerCase& peerCase);

// The definitions, from the naive walks: largest in-bounds value (0 where
// none is), and sum of the in-bounds values over their count.
Image exactDilation(const PeerCase& peerCase, const Image& input);
std::vector<float> exactMean(const PeerCase& peerCase, const std::vector<float>& input);

// Largest |output - reference| over the image. A mean is accepted within
// kMeanTolerance (values up to 255: about 100 float steps, far below what one
// neighbor too many or too few at a border changes).
double largestDifference(const std::vector<float>& output, const std::vector<float>& reference);
inline constexpr double kMeanTolerance = 1e-3;

// Writes, for every case, <n>.input, <n>.mask and <n>.exact (raw, column-major,
// native byte order) and one line of manifest.tsv:
//   operation  case  type  image sizes  mask sizes  input  mask  exact
// with sizes as comma-separated numbers, first dimension first. Returns false
// (after printing why) when a file cannot be written.
bool writePeerData(const std::string& directory);

}  // namespace bench
