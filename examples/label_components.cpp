// Connected-component labeling of a small binary picture, once with the
// 4-connected cross and once with the 8-connected box: shapes that touch only
// at a corner are one component under the box and two under the cross.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image_ops.hpp"

namespace {

examples::Image fromRows(const std::vector<std::string>& rows) {
  examples::Image image{{rows.front().size(), rows.size()}, {}};
  for (const std::string& row : rows) {
    for (char c : row) image.pixels.push_back(c == '#' ? 255 : 0);
  }
  return image;
}

void printLabels(const char* maskName, const examples::Image& image) {
  examples::Mask mask;
  examples::builtInMask(maskName, mask);
  const examples::Regions regions = examples::labelComponents(image, mask.description(), 128);
  std::printf("%s: %u components\n", maskName, regions.count);
  for (std::uint64_t y = 0; y < image.size[1]; ++y) {
    for (std::uint64_t x = 0; x < image.size[0]; ++x) {
      const std::uint32_t label = regions.labels[x + image.size[0] * y];
      std::putchar(label == 0 ? '.' : static_cast<char>('A' + (label - 1) % 26));
    }
    std::putchar('\n');
  }
  std::putchar('\n');
}

}  // namespace

int main() {
  const examples::Image picture = fromRows({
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
