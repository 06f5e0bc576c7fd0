// A brute-force model of neighborhoods and their in-bounds neighbors, and a
// differential check that drives the library and the model side by side.
//
// The model (namespace model) uses none of the library: it builds offsets by
// walking the mask with an odometer, classifies a neighbor by the sign of its
// highest nonzero offset, and decides "in bounds" by plain subscripts, the
// missing dimensions padded with size 1 and offset 0. It keeps every value
// small, so nothing in it wraps.
//
// The check (namespace differential) takes one Case, runs the library on it
// and returns a description of the first difference, or an empty text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace model {

using Offsets = std::vector<std::int64_t>;

enum class Edit : std::uint8_t { RemoveLeading, RemoveTrailing, RemoveOrigin, Reflect };

inline const char* editName(Edit edit) {
  switch (edit) {
    case Edit::RemoveLeading:
      return "removeLeading";
    case Edit::RemoveTrailing:
      return "removeTrailing";
    case Edit::RemoveOrigin:
      return "removeOrigin";
    case Edit::Reflect:
      return "reflect";
  }
  return "?";
}

struct Neighborhood {
  std::uint64_t numDims = 0;
  std::vector<Offsets> neighbors;
};

// Mask subscript of the center in a dimension of size s >= 1. Any rule other
// than the four known ones places the center at the first element.
inline std::int64_t centerSubscript(std::int32_t rule, std::int64_t s) {
  switch (rule) {
    case 0:  // middle, low side for even sizes
      return (s - 1) / 2;
    case 1:  // middle, high side for even sizes
      return s / 2;
    case 3:  // last
      return s - 1;
    default:  // 2 (first) and every unknown value
      return 0;
  }
}

inline Neighborhood fromMask(const std::vector<std::uint8_t>& mask,
                             const std::vector<std::uint64_t>& maskSize, std::int32_t rule) {
  Neighborhood result;
  result.numDims = maskSize.size();
  std::uint64_t count = 1;
  for (std::uint64_t s : maskSize) count *= s;
  // Column-major order: an odometer whose first wheel is dimension 0.
  std::vector<std::int64_t> subscript(maskSize.size(), 0);
  for (std::uint64_t k = 0; k < count; ++k) {
    if (mask[k] != 0) {
      Offsets offsets(maskSize.size());
      for (std::size_t d = 0; d < maskSize.size(); ++d)
        offsets[d] = subscript[d] - centerSubscript(rule, static_cast<std::int64_t>(maskSize[d]));
      result.neighbors.push_back(offsets);
    }
    for (std::size_t d = 0; d < maskSize.size(); ++d) {
      if (++subscript[d] < static_cast<std::int64_t>(maskSize[d])) break;
      subscript[d] = 0;
    }
  }
  return result;
}

// +1 when the neighbor comes after the center in column-major order, -1 when
// before, 0 for the center itself: the sign of the highest nonzero offset.
inline int order(const Offsets& offsets) {
  for (std::size_t d = offsets.size(); d-- > 0;) {
    if (offsets[d] > 0) return 1;
    if (offsets[d] < 0) return -1;
  }
  return 0;
}

inline std::vector<std::uint64_t> select(const Neighborhood& n, int wanted) {
  std::vector<std::uint64_t> result;
  for (std::size_t i = 0; i < n.neighbors.size(); ++i)
    if (order(n.neighbors[i]) == wanted) result.push_back(i);
  return result;
}

inline std::vector<std::uint64_t> leading(const Neighborhood& n) { return select(n, 1); }
inline std::vector<std::uint64_t> trailing(const Neighborhood& n) { return select(n, -1); }

inline void apply(Neighborhood& n, Edit edit) {
  if (edit == Edit::Reflect) {
    for (auto& offsets : n.neighbors)
      for (auto& o : offsets) o = -o;
    return;
  }
  const int dropped = edit == Edit::RemoveLeading ? 1 : edit == Edit::RemoveTrailing ? -1 : 0;
  std::vector<Offsets> kept;
  for (const auto& offsets : n.neighbors)
    if (order(offsets) != dropped) kept.push_back(offsets);
  n.neighbors = kept;
}

// Largest (sign +1) or smallest (sign -1) offset per dimension; zeros when
// there is no neighbor.
inline Offsets extent(const Neighborhood& n, int sign) {
  Offsets result(n.numDims, 0);
  for (std::size_t d = 0; d < n.numDims; ++d) {
    for (std::size_t i = 0; i < n.neighbors.size(); ++i) {
      const std::int64_t o = n.neighbors[i][d];
      if (i == 0 || (sign > 0 ? o > result[d] : o < result[d])) result[d] = o;
    }
  }
  return result;
}

// The neighborhood placed on an image: both padded to a common number of
// dimensions.
struct Placement {
  std::vector<std::int64_t> size;    // image size per dimension, 1 where missing
  std::vector<std::int64_t> stride;  // column-major strides of that size
  std::vector<Offsets> neighbors;    // offsets per dimension, 0 where missing
  std::uint64_t elements = 1;        // number of image elements
};

inline Placement place(const Neighborhood& n, const std::vector<std::uint64_t>& imageSize) {
  const std::size_t dims = std::max<std::size_t>(n.numDims, imageSize.size());
  Placement p;
  p.size.assign(dims, 1);
  for (std::size_t d = 0; d < imageSize.size(); ++d)
    p.size[d] = static_cast<std::int64_t>(imageSize[d]);
  std::int64_t stride = 1;
  for (std::size_t d = 0; d < dims; ++d) {
    p.stride.push_back(stride);
    stride *= p.size[d];
  }
  p.elements = static_cast<std::uint64_t>(stride);
  for (const auto& offsets : n.neighbors) {
    Offsets padded(dims, 0);
    std::copy(offsets.begin(), offsets.end(), padded.begin());
    p.neighbors.push_back(padded);
  }
  return p;
}

inline std::vector<std::int64_t> linearOffsets(const Placement& p) {
  std::vector<std::int64_t> result;
  for (const auto& offsets : p.neighbors) {
    std::int64_t sum = 0;
    for (std::size_t d = 0; d < offsets.size(); ++d) sum += offsets[d] * p.stride[d];
    result.push_back(sum);
  }
  return result;
}

struct Listing {
  std::vector<std::uint64_t> numbers;  // neighbor numbers, ascending
  std::vector<std::uint64_t> indices;  // their linear indices in the image
};

// The in-bounds neighbors of one location; nothing on an empty image.
inline Listing inBounds(const Placement& p, std::uint64_t location) {
  Listing listing;
  if (p.elements == 0) return listing;
  std::vector<std::int64_t> subscript(p.size.size());
  std::int64_t rest = static_cast<std::int64_t>(location);
  for (std::size_t d = 0; d < p.size.size(); ++d) {
    subscript[d] = rest % p.size[d];
    rest /= p.size[d];
  }
  for (std::size_t n = 0; n < p.neighbors.size(); ++n) {
    bool inside = true;
    std::int64_t index = 0;
    for (std::size_t d = 0; d < p.size.size() && inside; ++d) {
      const std::int64_t position = subscript[d] + p.neighbors[n][d];
      inside = position >= 0 && position < p.size[d];
      index += position * p.stride[d];
    }
    if (inside) {
      listing.numbers.push_back(n);
      listing.indices.push_back(static_cast<std::uint64_t>(index));
    }
  }
  return listing;
}

}  // namespace model

namespace differential {

struct Case {
  std::vector<std::uint64_t> maskSize;   // 1 or more description dimensions
  std::vector<std::uint8_t> mask;        // product of maskSize bytes
  std::int32_t center = 0;               // CenterType value, possibly out of range
  std::vector<model::Edit> edits;        // applied in order
  std::vector<std::uint64_t> imageSize;  // 0 or more image dimensions
  std::vector<std::uint8_t> steps;       // nextLocation calls between updates, 1..4, cycled
  std::uint64_t copyAt = 0;              // walk step at which copies are taken
};

template <typename T>
void printList(std::ostream& out, const std::vector<T>& values) {
  out << '{';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << +values[i];
  out << '}';
}

inline std::string describe(const Case& c) {
  std::ostringstream out;
  out << "maskSize=";
  printList(out, c.maskSize);
  out << " mask=";
  printList(out, c.mask);
  out << " center=" << c.center << " edits={";
  for (std::size_t i = 0; i < c.edits.size(); ++i)
    out << (i ? "," : "") << model::editName(c.edits[i]);
  out << "} imageSize=";
  printList(out, c.imageSize);
  out << " steps=";
  printList(out, c.steps);
  out << " copyAt=" << c.copyAt;
  return out.str();
}

// The library's operation for an edit of the model.
inline void applyEdit(NeighborhoodDescription& description, model::Edit edit) {
  switch (edit) {
    case model::Edit::RemoveLeading:
      description.removeLeadingNeighbors();
      break;
    case model::Edit::RemoveTrailing:
      description.removeTrailingNeighbors();
      break;
    case model::Edit::RemoveOrigin:
      description.removeNeighborAtOrigin();
      break;
    case model::Edit::Reflect:
      description.reflect();
      break;
  }
}

namespace detail {

using U64 = std::vector<std::uint64_t>;

inline U64 listOf(NeighborhoodProcessor& p) { return U64(p.begin(), p.end()); }

inline U64 numbersOf(NeighborhoodProcessor& p) {
  U64 numbers;
  p.getInboundsNeighborIndices(numbers);
  return numbers;
}

// Collects the first difference; later ones are ignored.
struct Report {
  std::string text;
  bool failed() const { return !text.empty(); }

  template <typename T>
  bool same(const std::vector<T>& library, const std::vector<T>& expected, const char* what,
            const std::string& where = std::string()) {
    if (failed() || library == expected) return !failed();
    std::ostringstream out;
    out << what;
    if (!where.empty()) out << " " << where;
    out << ": library ";
    printList(out, library);
    out << ", model ";
    printList(out, expected);
    text = out.str();
    return false;
  }

  bool same(std::uint64_t library, std::uint64_t expected, const char* what) {
    if (failed() || library == expected) return !failed();
    std::ostringstream out;
    out << what << ": library " << library << ", model " << expected;
    text = out.str();
    return false;
  }
};

inline std::string at(const std::string& walk, std::uint64_t location) {
  return "in " + walk + " at location " + std::to_string(location);
}

inline bool sameDescription(Report& r, const NeighborhoodDescription& library,
                            const model::Neighborhood& expected, const std::string& stage) {
  if (!r.same(library.getNumDims(), expected.numDims, "description dimensions") ||
      !r.same(library.getNumNeighbors(), expected.neighbors.size(), "number of neighbors"))
    return false;
  const auto& offsets = library.getNeighborhoodSubscriptOffsets();
  if (!r.same(offsets.size(), expected.neighbors.size(), "length of the offset list")) return false;
  for (std::size_t i = 0; i < offsets.size(); ++i)
    if (!r.same(offsets[i], expected.neighbors[i], "offsets of neighbor",
                std::to_string(i) + " " + stage))
      return false;
  return true;
}

inline bool sameListing(Report& r, NeighborhoodProcessor& p, const model::Listing& expected,
                        const std::string& where) {
  return r.same(listOf(p), expected.indices, "linear indices", where) &&
         r.same(numbersOf(p), expected.numbers, "neighbor numbers", where);
}

inline std::string walkerName(const char* walk, std::size_t w) {
  static const char* const suffix[] = {"", " (copy)", " (assigned)"};
  return walk + std::string(suffix[w]);
}

// A processor of another shape, which assignment must replace entirely.
inline NeighborhoodDescription unrelatedDescription() {
  const std::uint8_t mask[] = {1, 1};
  const std::uint64_t size[] = {2};
  return NeighborhoodDescription(mask, 1, size, CenterLast);
}

}  // namespace detail

// Runs the case through the library and the model; returns the first
// difference, or an empty text when they agree everywhere.
inline std::string compare(const Case& c) {
  using detail::at;
  using detail::U64;
  detail::Report r;

  // Description: construction, then every edit.
  NeighborhoodDescription description(c.mask.data(), c.maskSize.size(), c.maskSize.data(),
                                      static_cast<CenterType>(c.center));
  model::Neighborhood expected = model::fromMask(c.mask, c.maskSize, c.center);
  if (!detail::sameDescription(r, description, expected, "after construction")) return r.text;
  for (std::size_t i = 0; i < c.edits.size(); ++i) {
    const std::string stage = std::string("after ") + model::editName(c.edits[i]);
    if (!r.same(description.findLeadingNeighbors(), model::leading(expected), "leading") ||
        !r.same(description.findTrailingNeighbors(), model::trailing(expected), "trailing"))
      return r.text;
    applyEdit(description, c.edits[i]);
    model::apply(expected, c.edits[i]);
    if (!detail::sameDescription(r, description, expected, stage)) return r.text;
  }
  if (!r.same(description.getMaxSubscriptOffsets(), model::extent(expected, 1), "largest") ||
      !r.same(description.getMinSubscriptOffsets(), model::extent(expected, -1), "smallest"))
    return r.text;

  // Geometry.
  const model::Placement placement = model::place(expected, c.imageSize);
  const std::uint64_t elements = placement.elements;
  const U64& size = c.imageSize;
  NeighborhoodProcessor processor(description, size.data(), size.size());
  if (!r.same(processor.getNumNeighbors(), expected.neighbors.size(), "processor neighbors") ||
      !r.same(processor.getNumDims(), placement.size.size(), "processor dimensions"))
    return r.text;
  const std::int64_t* offsets = processor.getLinearOffsetsFromCenter();
  if (!r.same(std::vector<std::int64_t>(offsets, offsets + processor.getNumNeighbors()),
              model::linearOffsets(placement), "linear offsets"))
    return r.text;

  // A new processor stands at location 0 with its list made.
  if (!detail::sameListing(r, processor, model::inBounds(placement, 0), "after construction"))
    return r.text;

  // Every location through setLocation; on an empty image a few arbitrary ones.
  if (elements == 0) {
    for (std::uint64_t location : {0, 1, 7}) {
      processor.setLocation(location);
      if (!detail::sameListing(r, processor, model::Listing(), at("setLocation", location)))
        return r.text;
    }
  }
  for (std::uint64_t location = 0; location < elements; ++location) {
    processor.setLocation(location);
    if (!detail::sameListing(r, processor, model::inBounds(placement, location),
                             at("setLocation", location)))
      return r.text;
  }

  const std::uint64_t copyAt = elements == 0 ? 0 : c.copyAt % elements;

  // Base walk with nextLocation. At copyAt a copy is made of the walker, and
  // a processor of another shape is assigned from it; both walk on beside it.
  {
    NeighborhoodProcessor source(description, size.data(), size.size());
    NeighborhoodProcessor assigned(detail::unrelatedDescription(), nullptr, 0);
    std::unique_ptr<NeighborhoodProcessor> copy;
    std::vector<NeighborhoodProcessor*> walkers{&source};
    for (std::uint64_t location = 0; location < elements; ++location) {
      if (location == copyAt) {
        copy = std::make_unique<NeighborhoodProcessor>(source);
        assigned = source;
        NeighborhoodProcessor& alias = assigned;
        assigned = alias;  // assigning a processor to itself changes nothing
        walkers.push_back(copy.get());
        walkers.push_back(&assigned);
      }
      for (std::size_t w = 0; w < walkers.size(); ++w) {
        if (!detail::sameListing(r, *walkers[w], model::inBounds(placement, location),
                                 at(detail::walkerName("nextLocation walk", w), location)))
          return r.text;
        if (location + 1 < elements) walkers[w]->nextLocation();
      }
    }
  }

  // Linear traversal in the calling order: the numbers before the update, the
  // list and numbers after it, then 1 to 4 steps through the base class. The
  // copies are taken before an update, while the subscripts may lag behind.
  if (elements != 0) {
    // The number of updates the walk makes, to place the copies inside it.
    std::uint64_t updates = 0;
    for (std::uint64_t location = 0;; ++updates) {
      if (location + 1 == elements) break;
      const std::uint64_t pattern = c.steps.empty() ? 1 : c.steps[updates % c.steps.size()];
      location += std::min<std::uint64_t>(pattern, elements - 1 - location);
    }
    const std::uint64_t copyStep = c.copyAt % (updates + 1);

    LinearTraversalNeighborhoodProcessor source(description, size.data(), size.size());
    LinearTraversalNeighborhoodProcessor assigned(detail::unrelatedDescription(), nullptr, 0);
    std::unique_ptr<LinearTraversalNeighborhoodProcessor> copy;
    std::vector<LinearTraversalNeighborhoodProcessor*> walkers{&source};
    std::uint64_t location = 0;
    for (std::uint64_t step = 0;; ++step) {
      const model::Listing listing = model::inBounds(placement, location);
      if (step == copyStep) {
        copy = std::make_unique<LinearTraversalNeighborhoodProcessor>(source);
        assigned = source;
        walkers.push_back(copy.get());
        walkers.push_back(&assigned);
      }
      for (std::size_t w = 0; w < walkers.size(); ++w) {
        const std::string where = at(detail::walkerName("linear walk", w), location);
        if (!r.same(detail::numbersOf(*walkers[w]), listing.numbers,
                    "neighbor numbers before the update", where))
          return r.text;
        walkers[w]->updateNeighborhood();
        if (!detail::sameListing(r, *walkers[w], listing, where)) return r.text;
      }
      if (location + 1 == elements) break;
      const std::uint64_t pattern = c.steps.empty() ? 1 : c.steps[step % c.steps.size()];
      const std::uint64_t calls = std::min<std::uint64_t>(pattern, elements - 1 - location);
      for (NeighborhoodProcessor* walker : walkers)
        for (std::uint64_t k = 0; k < calls; ++k) walker->nextLocation();
      location += calls;
    }
  }
  return r.text;
}

}  // namespace differential
