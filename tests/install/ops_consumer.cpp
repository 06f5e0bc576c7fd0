// A program built against an installed zorvane through its operations layer
// (zorvane::ops or zorvane-ops.pc): a dilation on two threads, checked
// against values worked out by hand.

#include <zorvane/ops.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  // A single bright pixel in a 5 x 4 image spreads over its 3 x 3 box; the
  // box is clipped at the image's edge.
  std::vector<std::uint8_t> pixels(20, 0);
  pixels[1 + 5 * 2] = 9;
  const zorvane::ImageView<const std::uint8_t> image(pixels.data(), {5, 4});
  const std::vector<std::uint8_t> dilated = zorvane::greyDilation(image, zorvane::box({3, 3}), 2);
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0,  //
                                              9, 9, 9, 0, 0,  //
                                              9, 9, 9, 0, 0,  //
                                              9, 9, 9, 0, 0};
  if (dilated != expected) {
    std::fprintf(stderr, "wrong dilation\n");
    return 1;
  }
  std::printf("ops: ok\n");
  return 0;
}
