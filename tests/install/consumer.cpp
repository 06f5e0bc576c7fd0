// A program built against an installed zorvane, as a user's project would be.
// It walks a small image, checks the neighbor lists against values worked out
// by hand, and reports which module file the loader opened.

#include <zorvane/LinearTraversalNeighborhoodProcessor.hpp>
#include <zorvane/NeighborhoodDescription.hpp>
#include <zorvane/zorvane.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <link.h>
#endif

namespace {

#if defined(__linux__)
// The path under which the dynamic loader opened the module.
int findModule(dl_phdr_info* info, std::size_t, void* found) {
  if (std::strstr(info->dlpi_name, "zorvane") != nullptr) {
    *static_cast<const char**>(found) = info->dlpi_name;
  }
  return 0;
}
#endif

}  // namespace

int main() {
  // A 3 x 3 box over a 5 x 4 image.
  const std::uint8_t mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::uint64_t maskSize[2] = {3, 3};
  const std::uint64_t imageSize[2] = {5, 4};
  NeighborhoodDescription box(mask, 2, maskSize, CenterMiddleLow);
  LinearTraversalNeighborhoodProcessor walker(box, imageSize, 2);

  std::vector<std::uint64_t> first;
  std::uint64_t listed = 0;
  for (std::uint64_t location = 0; location < 20; ++location) {
    walker.updateNeighborhood();
    for (std::uint64_t index : walker) {
      if (location == 0) first.push_back(index);
      ++listed;
    }
    walker.nextLocation();
  }
  // Per dimension, (size * 3 - 2) center/offset pairs stay inside: 13 * 10.
  const std::vector<std::uint64_t> expectedFirst = {0, 1, 5, 6};
  if (first != expectedFirst || listed != 130) {
    std::fprintf(stderr, "wrong neighbor lists: %llu listed\n",
                 static_cast<unsigned long long>(listed));
    return 1;
  }

  std::printf("version: %s\n", zorvane_version);
  std::printf("relative: %s\n", zorvane_relative_path);
#if defined(__linux__)
  const char* loaded = nullptr;
  dl_iterate_phdr(findModule, &loaded);
  std::printf("loaded: %s\n", loaded != nullptr ? loaded : "");
#endif
  return 0;
}
