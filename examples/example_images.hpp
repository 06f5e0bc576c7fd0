// What the example programs and zorvane-demo share: 8-bit images, the
// built-in masks and the text form of a mask, the examples' two region
// operations written on the operations layer (zorvane/labeling.hpp and
// zorvane/extrema.hpp), and small helpers for pictures. Images are stored
// column-major (dimension 0 fastest), as the library expects: a PNG's rows,
// read in order, are a 2-D image of size {width, height}.
#pragma once

#include <zorvane/NeighborhoodDescription.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace examples {

// An 8-bit image: size[d] elements along dimension d, pixels column-major.
struct Image {
  std::vector<std::uint64_t> size;
  std::vector<std::uint8_t> pixels;
};

// Number of elements of an image of this size (1 for no dimension).
std::uint64_t elementCount(const std::vector<std::uint64_t>& size);

// A neighborhood mask: size[d] bytes along dimension d, column-major, nonzero
// meaning member. Its center is the middle element (CenterMiddleLow: for a
// size s, position (s - 1) / 2).
struct Mask {
  std::vector<std::uint64_t> size;
  std::vector<std::uint8_t> bytes;

  NeighborhoodDescription description() const;
  std::uint64_t memberCount() const;
};

// The built-in masks by name: "box3" (3 x 3, 8-connected), "cross3" (3 x 3
// cross, 4-connected) and "disk5" (the 21 elements of a 5 x 5 square within
// distance sqrt(5) of the center). False when the name is none of these.
bool builtInMask(const std::string& name, Mask& mask);

// Parses the text form of a 2-D mask: one line per mask row (dimension 1),
// one digit per column (dimension 0), '1' for a member and '0' for none;
// spaces and tabs between the digits are ignored ("1 0 1" is "101"). Every
// row has the same number of digits, at most 255 rows and columns, and at
// least one '1'. Lines whose first character other than a blank is '#', and
// blank lines, are skipped; a trailing '\r' is ignored. Throws
// std::runtime_error naming the line at fault (and the column of a character
// that has no place in a mask).
Mask parseMaskText(const std::string& text);

// Regions of an image: label[i] is 0 outside every region and 1..count
// inside, numbered in the order in which each region's first element appears
// in linear order.
struct Regions {
  std::vector<std::uint32_t> labels;
  std::uint32_t count = 0;
};

// Connectivity. Two elements x and y are adjacent when y - x or x - y is a
// nonzero offset of the neighborhood (the layer's symmetric closure), so any
// mask, even an asymmetric or even-sized one, gives a symmetric adjacency;
// for the built-in masks it is their usual connectivity. The result is the
// same for every number of threads.

// Connected components of the elements whose value is at least threshold.
Regions labelComponents(const Image& image, const NeighborhoodDescription& connectivity,
                        std::uint8_t threshold, unsigned threads = 1);

// Regional maxima: plateaus (connected sets of equal value) none of whose
// elements has an adjacent element of greater value, each one a region. A
// constant image is one regional maximum.
Regions regionalMaxima(const Image& image, const NeighborhoodDescription& connectivity,
                       unsigned threads = 1);

// Regions as a binary image: 255 inside a region, 0 elsewhere.
Image regionsToMarks(const Regions& regions, const std::vector<std::uint64_t>& size);

// A 2-D binary picture from text, for small built-in examples: one string per
// row (dimension 1), '#' for 255 and any other character for 0.
Image pictureFromRows(const std::vector<std::string>& rows);

// Prints a 2-D image of this size row by row, glyph(linear index) for each
// element, followed by an empty line.
template <typename Glyph>
void printPicture(const std::vector<std::uint64_t>& size, Glyph glyph) {
  for (std::uint64_t y = 0; y < size[1]; ++y) {
    for (std::uint64_t x = 0; x < size[0]; ++x) std::putchar(glyph(x + size[0] * y));
    std::putchar('\n');
  }
  std::putchar('\n');
}

}  // namespace examples
