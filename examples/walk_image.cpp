// The smallest complete walk: the mean of every element's in-bounds 3 x 3
// neighbors in a 5 x 4 image. The README shows this program.

#include <zorvane/LinearTraversalNeighborhoodProcessor.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  // A 3 x 3 box, centred on its middle element.
  const std::uint8_t mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::uint64_t maskSize[2] = {3, 3};
  const NeighborhoodDescription box(mask, 2, maskSize, CenterMiddleLow);

  // A 5 x 4 image, column-major: element (x, y) is at x + 5 * y.
  const std::uint64_t imageSize[2] = {5, 4};
  std::vector<double> image(20);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = double(i % 5) * double(i / 5);

  // Visit every element in order; the walker lists its in-bounds neighbors.
  std::vector<double> mean(image.size());
  LinearTraversalNeighborhoodProcessor walker(box, imageSize, 2);
  for (std::uint64_t location = 0; location < image.size(); ++location) {
    walker.updateNeighborhood();
    double sum = 0;
    int count = 0;
    for (std::uint64_t index : walker) {
      sum += image[index];
      ++count;
    }
    mean[location] = sum / count;
    walker.nextLocation();
  }

  for (std::uint64_t y = 0; y < imageSize[1]; ++y) {
    for (std::uint64_t x = 0; x < imageSize[0]; ++x) std::printf(" %5.2f", mean[x + 5 * y]);
    std::printf("\n");
  }
  return 0;
}
