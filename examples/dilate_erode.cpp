// Dilation and erosion of a small binary picture, and the opening (erosion,
// then dilation) that removes specks smaller than the mask while keeping
// larger shapes.

#include <cstdint>
#include <cstdio>

#include "image_ops.hpp"

namespace {

void print(const char* title, const examples::Image& image) {
  std::printf("%s\n", title);
  examples::printPicture(image.size,
                         [&](std::uint64_t i) { return image.pixels[i] != 0 ? '#' : '.'; });
}

}  // namespace

int main() {
  const examples::Image picture = examples::pictureFromRows({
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
