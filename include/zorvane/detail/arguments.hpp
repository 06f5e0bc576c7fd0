/// \file
/// The argument checks of the labeling, extrema and graph operations, made
/// before anything is written.
#pragma once

#include <cstddef>    // std::size_t
#include <cstdint>    // std::uintptr_t
#include <stdexcept>  // std::invalid_argument
#include <string>     // std::string, std::to_string

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/detail/parallel.hpp"
#include "zorvane/image.hpp"

namespace zorvane {
namespace detail {
namespace analysis {

inline std::string sizesText(const Sizes& sizes) {
  std::string text = "{";
  for (std::size_t d = 0; d < sizes.size(); ++d) {
    text += (d == 0 ? "" : ", ") + std::to_string(sizes[d]);
  }
  return text + "}";
}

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

/// "<name>: ..." when the view's sizes differ from the reference sizes.
inline void checkSameSizes(const Sizes& sizes, const Sizes& reference, const char* name) {
  if (sizes != reference) {
    throw std::invalid_argument(std::string(name) + ": sizes " + sizesText(sizes) +
                                " differ from the input's " + sizesText(reference));
  }
}

/// "output: ..." when the two views share elements.
template <typename T, typename U>
void checkNoOverlap(const ImageView<T>& input, const ImageView<U>& output) {
  if (input.elementCount() == 0) {
    return;
  }
  const auto inBegin = reinterpret_cast<std::uintptr_t>(input.data());
  const auto outBegin = reinterpret_cast<std::uintptr_t>(output.data());
  const auto inEnd = inBegin + input.elementCount() * sizeof(T);
  const auto outEnd = outBegin + output.elementCount() * sizeof(U);
  if (inBegin < outEnd && outBegin < inEnd) {
    throw std::invalid_argument(
        "output: overlaps the input; this operation does not work in place");
  }
}

}  // namespace analysis
}  // namespace detail
}  // namespace zorvane
