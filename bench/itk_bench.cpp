// ITK on the peer cases, one thread: GrayscaleDilateImageFilter with a
// FlatStructuringElement (the algorithm ITK picks for the element, and its
// basic neighborhood walk), BoxMeanImageFilter, ConnectedComponentImageFilter
// and RegionalMaximaImageFilter (FullyConnected for the 3^n box, off for the
// face connectivity; FlatIsMaxima, marks 1 on 0). ITK's outputs are compared
// with the exact ones and the verdict goes into each benchmark's label; a
// difference does not stop the timing. Pass --benchmark_out=FILE
// --benchmark_out_format=json for the peers script.

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "itkBoxMeanImageFilter.h"
#include "itkConnectedComponentImageFilter.h"
#include "itkFlatStructuringElement.h"
#include "itkGrayscaleDilateImageFilter.h"
#include "itkImage.h"
#include "itkMultiThreaderBase.h"
#include "itkRegionalMaximaImageFilter.h"
#include "peer_bench.hpp"

namespace {

using bench::Image;
using bench::PeerCase;
using bench::PeerRun;
using Algorithm = itk::MathematicalMorphologyEnums::Algorithm;

// ITK's first index runs fastest, as the benchmark's images do: the buffer is
// copied as it is.
template <unsigned Dims, typename T>
typename itk::Image<T, Dims>::Pointer itkImageOf(const bench::Sizes& sizes, const T* values) {
  auto image = itk::Image<T, Dims>::New();
  typename itk::Image<T, Dims>::SizeType size;
  for (unsigned d = 0; d < Dims; ++d) {
    size[d] = sizes[d];
  }
  image->SetRegions(size);
  image->Allocate();
  std::copy(values, values + bench::product(sizes), image->GetBufferPointer());
  return image;
}

bool isBox(const bench::Mask& mask) {
  return std::all_of(mask.bytes.begin(), mask.bytes.end(), [](std::uint8_t b) { return b != 0; });
}

template <unsigned Dims>
typename itk::Size<Dims> radiusOf(const bench::Mask& mask) {
  typename itk::Size<Dims> radius;
  for (unsigned d = 0; d < Dims; ++d) {
    radius[d] = mask.size[d] / 2;
  }
  return radius;
}

// A box as ITK's decomposable Box (which lets it pick its line-based
// algorithms); any other mask from its bytes.
template <unsigned Dims>
itk::FlatStructuringElement<Dims> structuringElementOf(const bench::Mask& mask) {
  using Element = itk::FlatStructuringElement<Dims>;
  if (isBox(mask)) {
    return Element::Box(radiusOf<Dims>(mask));
  }
  std::vector<bool> members(mask.bytes.size());
  std::transform(mask.bytes.begin(), mask.bytes.end(), members.begin(),
                 [](std::uint8_t b) { return b != 0; });
  auto image = itk::Image<bool, Dims>::New();
  typename itk::Image<bool, Dims>::SizeType size;
  for (unsigned d = 0; d < Dims; ++d) {
    size[d] = mask.size[d];
  }
  image->SetRegions(size);
  image->Allocate();
  std::copy(members.begin(), members.end(), image->GetBufferPointer());
  return Element::FromImage(image);
}

const char* algorithmName(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::BASIC:
      return "basic";
    case Algorithm::HISTO:
      return "moving histogram";
    case Algorithm::ANCHOR:
      return "anchor";
    case Algorithm::VHGW:
      return "van Herk/Gil-Werman";
  }
  return "?";
}

// Once per case: which algorithm ITK picked for it.
void reportAlgorithm(const PeerCase& peerCase, bool basic, Algorithm algorithm) {
  static std::set<std::pair<std::string, bool>> reported;
  if (reported.insert({peerCase.name, basic}).second) {
    std::fprintf(stderr, "ITK dilation, %s: %s algorithm\n", peerCase.name.c_str(),
                 algorithmName(algorithm));
  }
}

template <unsigned Dims>
PeerRun<std::uint8_t> dilationIn(const PeerCase& peerCase, const Image& input, bool basic) {
  using ImageType = itk::Image<std::uint8_t, Dims>;
  using Filter =
      itk::GrayscaleDilateImageFilter<ImageType, ImageType, itk::FlatStructuringElement<Dims>>;
  auto filter = Filter::New();
  filter->SetInput(itkImageOf<Dims>(peerCase.imageSize, input.data()));
  filter->SetKernel(structuringElementOf<Dims>(peerCase.mask));
  if (basic) {
    filter->SetAlgorithm(Algorithm::BASIC);
  }
  filter->SetNumberOfWorkUnits(1);
  reportAlgorithm(peerCase, basic, filter->GetAlgorithm());
  return [filter]() {
    filter->Modified();
    filter->Update();
    return filter->GetOutput()->GetBufferPointer();
  };
}

PeerRun<std::uint8_t> dilation(const PeerCase& peerCase, const Image& input, bool basic) {
  switch (peerCase.imageSize.size()) {
    case 2:
      return dilationIn<2>(peerCase, input, basic);
    case 3:
      return dilationIn<3>(peerCase, input, basic);
    case 4:
      return dilationIn<4>(peerCase, input, basic);
    default:
      throw std::invalid_argument("no ITK dilation for this dimension count");
  }
}

PeerRun<float> boxMean(const PeerCase& peerCase, const std::vector<float>& input) {
  using ImageType = itk::Image<float, 3>;
  auto filter = itk::BoxMeanImageFilter<ImageType, ImageType>::New();
  filter->SetInput(itkImageOf<3>(peerCase.imageSize, input.data()));
  filter->SetRadius(radiusOf<3>(peerCase.mask));
  filter->SetNumberOfWorkUnits(1);
  return [filter]() {
    filter->Modified();
    filter->Update();
    return filter->GetOutput()->GetBufferPointer();
  };
}

// The two connectivities of the labeling and regional maxima cases: ITK's
// FullyConnected is the 3^n box, its default the face neighbors.
bool fullyConnected(const PeerCase& peerCase) { return isBox(peerCase.mask); }

template <unsigned Dims>
PeerRun<std::uint32_t> labelingIn(const PeerCase& peerCase, const Image& input) {
  using Filter = itk::ConnectedComponentImageFilter<itk::Image<std::uint8_t, Dims>,
                                                    itk::Image<std::uint32_t, Dims>>;
  auto filter = Filter::New();
  filter->SetInput(itkImageOf<Dims>(peerCase.imageSize, input.data()));
  filter->SetFullyConnected(fullyConnected(peerCase));
  filter->SetNumberOfWorkUnits(1);
  return [filter]() {
    filter->Modified();
    filter->Update();
    return filter->GetOutput()->GetBufferPointer();
  };
}

PeerRun<std::uint32_t> labeling(const PeerCase& peerCase, const Image& input) {
  switch (peerCase.imageSize.size()) {
    case 2:
      return labelingIn<2>(peerCase, input);
    case 3:
      return labelingIn<3>(peerCase, input);
    default:
      throw std::invalid_argument("no ITK labeling for this dimension count");
  }
}

template <unsigned Dims>
PeerRun<std::uint8_t> regionalMaximaIn(const PeerCase& peerCase, const Image& input) {
  using ImageType = itk::Image<std::uint8_t, Dims>;
  auto filter = itk::RegionalMaximaImageFilter<ImageType, ImageType>::New();
  filter->SetInput(itkImageOf<Dims>(peerCase.imageSize, input.data()));
  filter->SetFullyConnected(fullyConnected(peerCase));
  filter->SetFlatIsMaxima(true);
  filter->SetForegroundValue(1);
  filter->SetBackgroundValue(0);
  filter->SetNumberOfWorkUnits(1);
  return [filter]() {
    filter->Modified();
    filter->Update();
    return filter->GetOutput()->GetBufferPointer();
  };
}

PeerRun<std::uint8_t> regionalMaxima(const PeerCase& peerCase, const Image& input) {
  switch (peerCase.imageSize.size()) {
    case 2:
      return regionalMaximaIn<2>(peerCase, input);
    case 3:
      return regionalMaximaIn<3>(peerCase, input);
    default:
      throw std::invalid_argument("no ITK regional maxima for this dimension count");
  }
}

}  // namespace

int main(int argc, char** argv) {
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);

  bench::PeerImplementation chosen;
  chosen.label = "itk";
  chosen.mustBeExact = false;
  chosen.dilation = [](const PeerCase& c, const Image& in) { return dilation(c, in, false); };
  chosen.mean = boxMean;
  chosen.labeling = labeling;
  chosen.regionalMaxima = regionalMaxima;
  // BoxMeanImageFilter takes boxes only, and the images of this program are 3-D.
  chosen.handles = [](const PeerCase& c) {
    return c.operation != bench::Operation::MeanFilter ||
           (isBox(c.mask) && c.imageSize.size() == 3);
  };

  bench::PeerImplementation basic;
  basic.label = "itk-basic";
  basic.mustBeExact = false;
  basic.dilation = [](const PeerCase& c, const Image& in) { return dilation(c, in, true); };

  return bench::runPeerBenchmarks(argc, argv, {chosen, basic});
}
