// The helpers of example_images.hpp. The region operations run on the
// operations layer; they only turn an 8-bit image into what the layer takes
// and its output into Regions.

#include "example_images.hpp"

#include <zorvane/extrema.hpp>
#include <zorvane/image.hpp>
#include <zorvane/labeling.hpp>
#include <zorvane/masks.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace examples {

std::uint64_t elementCount(const std::vector<std::uint64_t>& size) {
  std::uint64_t count = 1;
  for (std::uint64_t extent : size) count *= extent;
  return count;
}

NeighborhoodDescription Mask::description() const { return zorvane::fromBytes(bytes, size); }

std::uint64_t Mask::memberCount() const {
  return static_cast<std::uint64_t>(
      std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte != 0; }));
}

bool builtInMask(const std::string& name, Mask& mask) {
  if (name == "box3") {
    mask = {{3, 3}, std::vector<std::uint8_t>(9, 1)};
  } else if (name == "cross3") {
    mask = {{3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}};
  } else if (name == "disk5") {
    mask = parseMaskText(
        "01110\n"
        "11111\n"
        "11111\n"
        "11111\n"
        "01110\n");
  } else {
    return false;
  }
  return true;
}

namespace {

constexpr const char* kBlanks = " \t";

// A character of a mask file as a message shows it: control characters and
// bytes beyond ASCII by their code.
std::string quoted(char character) {
  const auto code = static_cast<unsigned char>(character);
  if (code < 0x20 || code >= 0x7f) {
    constexpr const char* kHex = "0123456789abcdef";
    return std::string("byte 0x") + kHex[code >> 4] + kHex[code & 0xf];
  }
  return std::string("'") + character + "'";
}

// The digits of a mask row, the blanks between them dropped; throws, naming
// the column, at any other character.
std::string rowDigits(const std::string& line, const std::string& where) {
  const std::size_t wrong = line.find_first_not_of("01 \t");
  if (wrong != std::string::npos) {
    throw std::runtime_error(where + "only the characters 0 and 1 may form a mask row, " +
                             "with spaces or tabs between them; column " +
                             std::to_string(wrong + 1) + " holds " + quoted(line[wrong]));
  }
  std::string digits;
  for (char character : line) {
    if (character == '0' || character == '1') digits += character;
  }
  return digits;
}

}  // namespace

Mask parseMaskText(const std::string& text) {
  constexpr std::size_t kMaxExtent = 255;
  std::vector<std::string> rows;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') continue;

    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    line = rowDigits(line, where);
    if (!rows.empty() && line.size() != rows.front().size()) {
      throw std::runtime_error(where + "row of " + std::to_string(line.size()) +
                               " columns, the first row has " +
                               std::to_string(rows.front().size()));
    }
    if (line.size() > kMaxExtent || rows.size() == kMaxExtent) {
      throw std::runtime_error(where + "a mask has at most 255 rows and 255 columns");
    }
    rows.push_back(std::move(line));
  }
  if (rows.empty()) throw std::runtime_error("no mask rows");

  Mask mask;
  mask.size = {rows.front().size(), rows.size()};
  for (const std::string& row : rows) {
    for (char member : row) mask.bytes.push_back(member == '1' ? 1 : 0);
  }
  if (mask.memberCount() == 0) throw std::runtime_error("the mask has no member (no 1)");
  return mask;
}

namespace {

zorvane::ImageView<const std::uint8_t> view(const std::vector<std::uint8_t>& pixels,
                                            const std::vector<std::uint64_t>& size) {
  return {pixels.data(), size};
}

// The layer's labels and count as Regions; the count of an image small
// enough for 32-bit labels fits in 32 bits.
Regions toRegions(zorvane::Labeling<std::uint32_t> labeling) {
  return {std::move(labeling.labels), static_cast<std::uint32_t>(labeling.count)};
}

}  // namespace

Regions labelComponents(const Image& image, const NeighborhoodDescription& connectivity,
                        std::uint8_t threshold, unsigned threads) {
  std::vector<std::uint8_t> foreground(image.pixels.size());
  std::transform(image.pixels.begin(), image.pixels.end(), foreground.begin(),
                 [threshold](std::uint8_t value) { return value >= threshold ? 1 : 0; });
  return toRegions(zorvane::labelComponents(view(foreground, image.size), connectivity,
                                            zorvane::Components::nonzero, threads));
}

Regions regionalMaxima(const Image& image, const NeighborhoodDescription& connectivity,
                       unsigned threads) {
  const std::vector<std::uint8_t> marks =
      zorvane::regionalMaxima(view(image.pixels, image.size), connectivity, threads);
  // Two adjacent marked elements lie on one plateau: had they different
  // values, the lower would have a greater neighbor. So the components of
  // the marks, under the same adjacency, are the maxima.
  return toRegions(zorvane::labelComponents(view(marks, image.size), connectivity,
                                            zorvane::Components::nonzero, threads));
}

Image regionsToMarks(const Regions& regions, const std::vector<std::uint64_t>& size) {
  Image out{size, std::vector<std::uint8_t>(regions.labels.size())};
  std::transform(regions.labels.begin(), regions.labels.end(), out.pixels.begin(),
                 [](std::uint32_t label) { return label != 0 ? 255 : 0; });
  return out;
}

Image pictureFromRows(const std::vector<std::string>& rows) {
  Image image{{rows.front().size(), rows.size()}, {}};
  for (const std::string& row : rows) {
    for (char c : row) image.pixels.push_back(c == '#' ? 255 : 0);
  }
  return image;
}

}  // namespace examples
