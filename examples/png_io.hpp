// Reading and writing 8-bit grayscale PNG files with libpng, for zorvane-demo.
#pragma once

#include <cstdint>
#include <string>

#include "image_ops.hpp"

namespace examples {

// Reads any PNG that libpng decodes and converts it to 8-bit gray, giving a
// 2-D image of size {width, height}:
// - palette images are expanded to their colors, gray images of 1, 2 or 4
//   bits are scaled to 8 bits, 16-bit samples are scaled to 8 bits (rounded);
// - color is converted to gray with libpng's default weights
//   (about 0.2126 red + 0.7152 green + 0.0722 blue);
// - an alpha channel (or a tRNS transparency) is dropped, the color values
//   are kept as they are.
// Images of more than maxElements pixels are refused. Throws
// std::runtime_error with a one-line message when the file cannot be opened,
// is not a PNG or is damaged.
Image readGrayPng(const std::string& path, std::uint64_t maxElements);

// Writes a 2-D image as an 8-bit gray PNG. The data go to a new temporary
// file in the folder of path, which is renamed to path once complete, so path
// is either left as it was or replaced by a whole file. Throws
// std::runtime_error with a one-line message on failure, after removing the
// temporary file.
void writeGrayPng(const std::string& path, const Image& image);

}  // namespace examples
