// Dilation and erosion of a small binary picture, and the opening (erosion,
// then dilation) that removes specks smaller than the mask while keeping
// larger shapes. Both come from the operations layer (zorvane::ops), which
// handles the borders exactly: only the neighbors inside the image count.

#include <zorvane/morphology.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "example_images.hpp"

namespace {

// The operations read the caller's pixels through a view.
zorvane::ImageView<const std::uint8_t> view(const examples::Image& image) {
  return {image.pixels.data(), image.size};
}

examples::Image dilate(const examples::Image& image, const examples::Mask& mask) {
  return {image.size, zorvane::greyDilation(view(image), mask.description())};
}

examples::Image erode(const examples::Image& image, const examples::Mask& mask) {
  return {image.size, zorvane::greyErosion(view(image), mask.description())};
}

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
  print("dilated by box3", dilate(picture, box));
  const examples::Image eroded = erode(picture, box);
  print("eroded by box3", eroded);
  print("opened (eroded, then dilated): the single specks are gone", dilate(eroded, box));
  return 0;
}
