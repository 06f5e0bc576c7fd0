/// \file
/// The argument checks every operation makes before it writes anything.
#pragma once

#include <cstdint>    // std::uintptr_t
#include <stdexcept>  // std::invalid_argument
#include <string>     // std::string, std::to_string

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {

/// "mask: ..." when the mask has no member or more dimensions than an image
/// of imageDims dimensions; "threads: ..." for 0.
inline void checkMaskAndThreads(const NeighborhoodDescription& mask, std::size_t imageDims,
                                unsigned threads) {
  if (mask.getNumNeighbors() == 0) {
    throw std::invalid_argument("mask: has no member");
  }
  if (mask.getNumDims() > imageDims) {
    throw std::invalid_argument("mask: has " + std::to_string(mask.getNumDims()) +
                                " dimensions, more than the image's " + std::to_string(imageDims));
  }
  checkThreads(threads);
}

inline std::string sizesText(const Sizes& sizes) {
  std::string text = "{";
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    text += (d == 0 ? "" : ", ") + std::to_string(sizes[d]);
  }
  return text + "}";
}

/// "output: ..." when the output's sizes differ from the input's or its
/// elements overlap the input's.
template <typename T, typename U>
void checkOutput(const ImageView<const T>& input, const ImageView<U>& output) {
  if (output.sizes() != input.sizes()) {
    throw std::invalid_argument("output: sizes " + sizesText(output.sizes()) +
                                " differ from the input's " + sizesText(input.sizes()));
  }
  if (input.elementCount() != 0) {
    const auto inBegin = reinterpret_cast<std::uintptr_t>(input.data());
    const auto outBegin = reinterpret_cast<std::uintptr_t>(output.data());
    const auto inEnd = inBegin + input.elementCount() * sizeof(T);
    const auto outEnd = outBegin + output.elementCount() * sizeof(U);
    if (inBegin < outEnd && outBegin < inEnd) {
      throw std::invalid_argument(
          "output: overlaps the input; the operations do not work in place");
    }
  }
}

/// checkOutput, then checkMaskAndThreads.
template <typename T, typename U>
void checkFilterArguments(const ImageView<const T>& input, const ImageView<U>& output,
                          const NeighborhoodDescription& mask, unsigned threads) {
  checkOutput(input, output);
  checkMaskAndThreads(mask, input.numDims(), threads);
}

}  // namespace detail
}  // namespace zorvane
