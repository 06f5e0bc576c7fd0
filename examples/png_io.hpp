// Reading and writing 8-bit PNG files with libpng, for zorvane-demo. The
// writers use POSIX calls (lstat, fchmod, pathconf).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "example_images.hpp"

namespace examples {

// Reads any PNG that libpng decodes and converts it to 8-bit gray, giving a
// 2-D image of size {width, height}. The stored sample values are used as
// they are: gamma and color-space chunks (gAMA, sRGB, cHRM, ...) are ignored.
// - Color (RGB, or a palette's colors) becomes gray with libpng's default
//   weights, (6968 R + 23434 G + 2366 B) / 32768 (0.2126, 0.7152 and 0.0722
//   of red, green and blue), rounded down for 8-bit samples; 16-bit samples
//   are weighted at 16 bits, rounded, and then scaled to 8 bits as below.
// - Gray of 1, 2 or 4 bits is scaled to 0..255; 16-bit samples are scaled
//   to 8 bits, rounded (v / 257).
// - An alpha channel (or a tRNS transparency) is dropped; the color values
//   are kept as they are.
// Images of more than maxElements pixels are refused. Throws
// std::runtime_error with a one-line message when the file cannot be opened,
// is not a PNG or is damaged.
Image readGrayPng(const std::string& path, std::uint64_t maxElements);

// An 8-bit color image: width x height pixels, row after row, each pixel
// three samples (red, green, blue).
struct RgbImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> samples;
};

// Write a 2-D gray image, or a color image, as an 8-bit PNG.
//
// The destination is path, or, when path is a symbolic link, the file that
// the chain of links leads to (the links stay). It must be absent or a
// regular file: anything else (a folder, FIFO, device or socket) is refused
// and left alone. The data go to a new temporary file beside the
// destination, which is renamed over it once complete, so the destination
// is either left as it was or replaced by a whole file. A replaced file
// keeps its permission bits; a new one gets 0666 less the umask.
//
// Throws std::runtime_error with a one-line message on failure, after
// removing the temporary file.
void writeGrayPng(const std::string& path, const Image& image);
void writeRgbPng(const std::string& path, const RgbImage& image);

// The same PNG written to an open stream (standard output, say) and flushed;
// the stream stays open. name is the stream's name in messages. Nothing is
// replaced or removed: a failed write may leave part of the PNG written.
// Throws std::runtime_error, "cannot write to <name>: ...", on failure.
void writeGrayPng(std::FILE* stream, const std::string& name, const Image& image);
void writeRgbPng(std::FILE* stream, const std::string& name, const RgbImage& image);

}  // namespace examples
