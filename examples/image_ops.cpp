// The image operations of image_ops.hpp. Each one walks the image once in
// linear order with a LinearTraversalNeighborhoodProcessor, in the calling
// order the processor asks for: updateNeighborhood(), read the listed
// indices from begin() to end(), nextLocation().

#include "image_ops.hpp"

#include <zorvane/LinearTraversalNeighborhoodProcessor.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace examples {

std::uint64_t elementCount(const std::vector<std::uint64_t>& size) {
  std::uint64_t count = 1;
  for (std::uint64_t extent : size) count *= extent;
  return count;
}

NeighborhoodDescription Mask::description() const {
  return NeighborhoodDescription(bytes.data(), size.size(), size.data(), CenterMiddleLow);
}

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
    if (line.empty() || line[0] == '#') continue;

    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (line.find_first_not_of("01") != std::string::npos) {
      throw std::runtime_error(where + "only the characters 0 and 1 may form a mask row");
    }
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

NeighborhoodDescription fullConnectivity(std::uint64_t numDims) {
  const std::vector<std::uint64_t> size(numDims, 3);
  const std::vector<std::uint8_t> mask(elementCount(size), 1);
  NeighborhoodDescription box(mask.data(), numDims, size.data(), CenterMiddleLow);
  box.removeNeighborAtOrigin();
  return box;
}

NeighborhoodDescription symmetricClosure(const NeighborhoodDescription& neighborhood) {
  const std::uint64_t numDims = neighborhood.getNumDims();
  const std::vector<std::vector<std::int64_t>>& neighbors =
      neighborhood.getNeighborhoodSubscriptOffsets();
  std::vector<std::uint64_t> reach(numDims, 0);
  for (const std::vector<std::int64_t>& offsets : neighbors) {
    for (std::uint64_t d = 0; d < numDims; ++d) {
      const auto distance = static_cast<std::uint64_t>(offsets[d] < 0 ? -offsets[d] : offsets[d]);
      reach[d] = std::max(reach[d], distance);
    }
  }
  // With an odd size 2r + 1, CenterMiddleLow puts the center at r.
  std::vector<std::uint64_t> size(numDims);
  for (std::uint64_t d = 0; d < numDims; ++d) size[d] = 2 * reach[d] + 1;
  std::vector<std::uint8_t> mask(elementCount(size), 0);
  const auto mark = [&](const std::vector<std::int64_t>& offsets, std::int64_t sign) {
    std::uint64_t index = 0;
    std::uint64_t stride = 1;
    for (std::uint64_t d = 0; d < numDims; ++d) {
      index += (reach[d] + static_cast<std::uint64_t>(sign * offsets[d])) * stride;
      stride *= size[d];
    }
    mask[index] = 1;
  };
  for (const std::vector<std::int64_t>& offsets : neighbors) {
    mark(offsets, 1);
    mark(offsets, -1);
  }
  return NeighborhoodDescription(mask.data(), numDims, size.data(), CenterMiddleLow);
}

namespace {

// Union-find over element numbers. The root of a set is always its smallest
// element, so a set's root is the first of its elements in linear order.
class DisjointSets {
 public:
  explicit DisjointSets(std::uint64_t count) : parent(count) {}

  void add(std::uint32_t element) { parent[element] = element; }

  std::uint32_t find(std::uint32_t element) {
    while (parent[element] != element) {
      parent[element] = parent[parent[element]];  // path halving
      element = parent[element];
    }
    return element;
  }

  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a < b) {
      parent[b] = a;
    } else if (b < a) {
      parent[a] = b;
    }
  }

 private:
  std::vector<std::uint32_t> parent;
};

// One raster pass over the trailing half of the neighborhood, then one
// relabeling pass. Each element for which inRegion() holds starts a set;
// link(element, neighbor) is called for every trailing neighbor inside the
// image that is in a region too, and joins the two when it returns true.
template <typename InRegion, typename Link>
Regions trailingPass(const Image& image, NeighborhoodDescription connectivity, InRegion inRegion,
                     Link link) {
  const std::uint64_t count = elementCount(image.size);
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("image too large for 32-bit labels");
  }
  // The trailing neighbors come before the center in linear order: the pass
  // has visited them already. Each adjacent pair is then seen exactly once,
  // from its later element.
  connectivity = symmetricClosure(connectivity);
  connectivity.removeLeadingNeighbors();
  connectivity.removeNeighborAtOrigin();

  DisjointSets sets(count);
  LinearTraversalNeighborhoodProcessor walker(std::move(connectivity), image.size.data(),
                                              image.size.size());
  for (std::uint32_t location = 0; location < count; ++location) {
    walker.updateNeighborhood();
    if (inRegion(location)) {
      sets.add(location);
      for (std::uint64_t index : walker) {
        const auto neighbor = static_cast<std::uint32_t>(index);
        if (inRegion(neighbor) && link(location, neighbor)) sets.unite(location, neighbor);
      }
    }
    walker.nextLocation();
  }

  // A set's first element is its root, so labels follow first appearance.
  Regions regions;
  regions.labels.assign(count, 0);
  for (std::uint32_t location = 0; location < count; ++location) {
    if (!inRegion(location)) continue;
    const std::uint32_t root = sets.find(location);
    regions.labels[location] = root == location ? ++regions.count : regions.labels[root];
  }
  return regions;
}

}  // namespace

Regions labelComponents(const Image& image, NeighborhoodDescription connectivity,
                        std::uint8_t threshold) {
  const std::vector<std::uint8_t>& pixels = image.pixels;
  return trailingPass(
      image, std::move(connectivity),
      [&](std::uint32_t element) { return pixels[element] >= threshold; },
      [](std::uint32_t, std::uint32_t) { return true; });
}

Regions regionalMaxima(const Image& image, NeighborhoodDescription connectivity) {
  const std::vector<std::uint8_t>& pixels = image.pixels;
  // Each adjacent pair is seen once, from its later element: note which of
  // the two has a greater neighbor, and join the pair when the values agree.
  std::vector<std::uint8_t> hasGreaterNeighbor(pixels.size(), 0);
  Regions plateaus = trailingPass(
      image, std::move(connectivity), [](std::uint32_t) { return true; },
      [&](std::uint32_t element, std::uint32_t neighbor) {
        if (pixels[neighbor] > pixels[element]) hasGreaterNeighbor[element] = 1;
        if (pixels[element] > pixels[neighbor]) hasGreaterNeighbor[neighbor] = 1;
        return pixels[element] == pixels[neighbor];
      });

  // A plateau is a maximum when none of its elements has a greater neighbor.
  std::vector<std::uint8_t> isMaximum(plateaus.count + std::size_t{1}, 1);
  isMaximum[0] = 0;
  for (std::size_t element = 0; element < pixels.size(); ++element) {
    if (hasGreaterNeighbor[element] != 0) isMaximum[plateaus.labels[element]] = 0;
  }

  // Renumber the maxima 1..count, keeping their order of first appearance.
  std::vector<std::uint32_t> renumbered(isMaximum.size(), 0);
  Regions maxima;
  for (std::size_t label = 1; label < isMaximum.size(); ++label) {
    if (isMaximum[label] != 0) renumbered[label] = ++maxima.count;
  }
  maxima.labels.resize(pixels.size());
  for (std::size_t element = 0; element < pixels.size(); ++element) {
    maxima.labels[element] = renumbered[plateaus.labels[element]];
  }
  return maxima;
}

std::uint8_t labelGray(std::uint32_t label) {
  if (label == 0) return 0;
  return static_cast<std::uint8_t>(255 - (static_cast<std::uint64_t>(label - 1) * 73) % 192);
}

Image labelsToGray(const Regions& regions, const std::vector<std::uint64_t>& size) {
  Image out{size, std::vector<std::uint8_t>(regions.labels.size())};
  std::transform(regions.labels.begin(), regions.labels.end(), out.pixels.begin(), labelGray);
  return out;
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
