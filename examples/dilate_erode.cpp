// Dilation and erosion of a small binary picture, and the opening (erosion,
// then dilation) that removes specks smaller than the mask while keeping
// larger shapes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_ops.hpp"

namespace {

// One string per row; '#' is 255, anything else 0.
examples::Image fromRows(const std::vector<std::string>& rows) {
  examples::Image image{{rows.front().size(), rows.size()}, {}};
  for (const std::string& row : rows) {
    for (char c : row) image.pixels.push_back(c == '#' ? 255 : 0);
  }
  return image;
}

void print(const char* title, const examples::Image& image) {
  std::printf("%s\n", title);
  for (std::uint64_t y = 0; y < image.size[1]; ++y) {
    for (std::uint64_t x = 0; x < image.size[0]; ++x) {
      std::putchar(image.pixels[x + image.size[0] * y] != 0 ? '#' : '.');
    }
    std::putchar('\n');
  }
  std::putchar('\n');
}

}  // namespace

int main() {
  const examples::Image picture = fromRows({
      "................",
      "..####.......#..",
      "..####..........",
      "..####....###...",
      "..........###...",
      ".#........###...",
      "................",
  });
  examples::Mask box;
  examples::builtInMask("box3", box);

  print("input", picture);
  print("dilated by box3", examples::dilate(picture, box.description()));
  const examples::Image eroded = examples::erode(picture, box.description());
  print("eroded by box3", eroded);
  print("opened (eroded, then dilated): the single specks are gone",
        examples::dilate(eroded, box.description()));
  return 0;
}
