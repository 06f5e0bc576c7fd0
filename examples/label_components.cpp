// Connected-component labeling of a small binary picture by the operations
// layer, once with the 4-connected cross and once with the 8-connected box:
// shapes that touch only at a corner are one component under the box and two
// under the cross.

#include <cstdint>
#include <cstdio>

#include "example_images.hpp"

namespace {

void printLabels(const char* maskName, const examples::Image& image) {
  examples::Mask mask;
  examples::builtInMask(maskName, mask);
  const examples::Regions regions = examples::labelComponents(image, mask.description(), 128);
  std::printf("%s: %u components\n", maskName, regions.count);
  examples::printPicture(image.size, [&](std::uint64_t i) {
    const std::uint32_t label = regions.labels[i];
    return label == 0 ? '.' : static_cast<char>('A' + (label - 1) % 26);
  });
}

}  // namespace

int main() {
  const examples::Image picture = examples::pictureFromRows({
      "##......##..",
      "##.....#....",
      "..#...#...#.",
      "...###...##.",
      "........##..",
      ".##.........",
  });
  printLabels("cross3", picture);
  printLabels("box3", picture);
  return 0;
}
