// The cases that the operations benchmark and its peers time on the same data:
// a grey dilation of uint8 images, a border-exact mean of a float image, and
// the labeling and regional maxima of uint8 images. Every program builds the
// inputs and the exact outputs from this one list; writePeerData() lays them
// down for the peers script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workloads.hpp"

namespace bench {

enum class Operation { GreyDilation, MeanFilter, LabelComponents, RegionalMaxima };

const char* operationName(Operation operation);

// The uint8 inputs, all made from patternImage()'s noise.
enum class Input {
  Noise,         // the noise itself
  RandomBinary,  // 1 where the noise is 128 or more: half the elements, small components
  Blobs,         // 1 where the blurred noise is 128 or more: half the elements, large components
  Steps,         // noise / 32: 8 levels, small plateaus
  Blurred,       // the noise's in-bounds mean over a box (9^2 in 2-D, 5^3 beyond), rounded
};

struct PeerCase {
  Operation operation;
  std::string name;  // without "/": the benchmark names are split at it
  Sizes imageSize;
  // Symmetric: the dilation's reflection changes nothing. Labeling and
  // regional maxima take it as the connectivity: a cross (face) or a 3^n box.
  Mask mask;
  Input input = Input::Noise;  // of the uint8 cases
};

std::vector<PeerCase> peerCases();

// The input of the cases on uint8 images (all but the mean).
Image byteInput(const PeerCase& peerCase);
// The mean's input: patternImage()'s bytes as floats 0..255.
std::vector<float> meanInput(const PeerCase& peerCase);

// The definitions, from the naive walks: largest in-bounds value (0 where
// none is), sum of the in-bounds values over their count, the components
// numbered by their first element, and the plateaus no in-bounds neighbor
// exceeds.
Image exactDilation(const PeerCase& peerCase, const Image& input);
std::vector<float> exactMean(const PeerCase& peerCase, const std::vector<float>& input);
std::vector<std::uint32_t> exactLabels(const PeerCase& peerCase, const Image& input);
Image exactRegionalMaxima(const PeerCase& peerCase, const Image& input);

// Largest |output - reference| over the image. A mean is accepted within
// kMeanTolerance (values up to 255: about 100 float steps, far below what one
// neighbor too many or too few at a border changes).
double largestDifference(const std::vector<float>& output, const std::vector<float>& reference);
inline constexpr double kMeanTolerance = 1e-3;

// Writes, for every case, <n>.input, <n>.mask and <n>.exact (raw, column-major,
// native byte order) and one line of manifest.tsv:
//   operation  case  type  image sizes  mask sizes  input  mask  exact  exact type
// with sizes as comma-separated numbers, first dimension first, and the types
// of the input and of the exact output (uint32 labels, else the input's). Returns false
// (after printing why) when a file cannot be written.
bool writePeerData(const std::string& directory);

}  // namespace bench
