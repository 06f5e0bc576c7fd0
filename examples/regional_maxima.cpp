// Regional maxima of a small height map in 2-D (8-connected) and of a 3-D
// volume (26-connected), by the operations layer: the peaks and the flat
// tops that nothing adjacent exceeds.

#include <zorvane/masks.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "example_images.hpp"

namespace {

// Two smooth hills of heights 200 and 150, rounded to whole levels so that
// their tops form small plateaus.
std::uint8_t hills(double x, double y, double z) {
  const double first = 200 * std::exp(-((x - 3) * (x - 3) + (y - 2) * (y - 2) + z * z) / 6);
  const double second = 150 * std::exp(-((x - 9) * (x - 9) + (y - 4) * (y - 4) + z * z) / 4);
  return static_cast<std::uint8_t>(std::lround((first + second) / 10) * 10);
}

}  // namespace

int main() {
  examples::Image map{{12, 7}, {}};
  for (std::uint64_t y = 0; y < map.size[1]; ++y) {
    for (std::uint64_t x = 0; x < map.size[0]; ++x) map.pixels.push_back(hills(x, y, 0));
  }
  const examples::Regions maxima = examples::regionalMaxima(map, zorvane::connectivity(2, 2));

  std::printf("height map, maxima in brackets (%u regional maxima, 8-connected)\n", maxima.count);
  for (std::uint64_t y = 0; y < map.size[1]; ++y) {
    for (std::uint64_t x = 0; x < map.size[0]; ++x) {
      const std::uint64_t i = x + map.size[0] * y;
      std::printf(maxima.labels[i] != 0 ? "[%3d]" : " %3d ", map.pixels[i]);
    }
    std::printf("\n");
  }

  // The same hills as a 12 x 7 x 5 volume, centred on its middle slice.
  examples::Image volume{{12, 7, 5}, {}};
  for (std::uint64_t z = 0; z < 5; ++z) {
    for (std::uint64_t y = 0; y < 7; ++y) {
      for (std::uint64_t x = 0; x < 12; ++x) volume.pixels.push_back(hills(x, y, z - 2.0));
    }
  }
  const examples::Regions peaks = examples::regionalMaxima(volume, zorvane::connectivity(3, 3));
  std::printf("\n12 x 7 x 5 volume: %u regional maxima, 26-connected\n", peaks.count);
  return 0;
}
