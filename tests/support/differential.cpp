/*
 * Runs one case through the library and through a separate model in step, and returns the first
 * disagreement as text, or an empty string when they agree. The edits come first, because they
 * change the library's description and the model's neighborhood together and the walks start from
 * the result. The walks then visit the image by setLocation, by nextLocation and by linear
 * traversal, comparing lists at each stop. All stages write to one Report, and a stage runs only
 * when the earlier ones found nothing.
 */
#include "differential.hpp"

#include <algorithm>
#include <optional>
#include <sstream>

#include "fixtures.hpp"
#include "zorvane/LinearTraversalNeighborhoodProcessor.hpp"
#include "zorvane/NeighborhoodProcessor.hpp"

namespace differential {

std::string describe(const Case& c) {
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

// There is no default case, so a compiler that checks switches over enums can point here when an
// Edit is added. An unhandled value would leave the library's description unchanged while the
// model may change.
void applyEdit(NeighborhoodDescription& description, model::Edit edit) {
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

namespace {

using support::listOf;
using support::numbersOf;
using U64 = std::vector<std::uint64_t>;

// Collects the first difference; later ones are ignored.
struct Report {
  // Empty means no difference so far; a recorded message is never empty, because it contains fixed
  // text.
  std::string text;
  bool failed() const { return !text.empty(); }

  // The result says whether the whole report is still clean, not whether these two lists are
  // equal. After a first failure even equal lists give false, so calls can be chained with || or
  // && and stop at once.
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

std::string at(const std::string& walk, std::uint64_t location) {
  return "in " + walk + " at location " + std::to_string(location);
}

// The counts are compared before the offsets, because the loop indexes the model's neighbors by
// the length of the library's list. The stage ends up in the message, as in "offsets of neighbor 2
// after construction".
bool sameDescription(Report& r, const NeighborhoodDescription& library,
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

bool sameListing(Report& r, NeighborhoodProcessor& p, const model::Listing& expected,
                 const std::string& where) {
  return r.same(listOf(p), expected.indices, "linear indices", where) &&
         r.same(numbersOf(p), expected.numbers, "neighbor numbers", where);
}

// Walker 0 is the source, 1 its copy, 2 the processor assigned from it.
std::string walkerName(const char* walk, std::size_t w) {
  // Holds three suffixes, so w must stay below 3. The walks keep to this by adding the copy and
  // the assigned processor once, in that order.
  static const char* const suffix[] = {"", " (copy)", " (assigned)"};
  return walk + std::string(suffix[w]);
}

// A processor of another shape, which assignment must replace entirely.
NeighborhoodDescription unrelatedDescription() {
  const std::uint8_t mask[] = {1, 1};
  const std::uint64_t size[] = {2};
  return NeighborhoodDescription(mask, 1, size, CenterLast);
}

// The description from its construction through every edit, with the finders
// before each edit and the extents after the last.
bool compareEdits(Report& r, const Case& c, NeighborhoodDescription& description,
                  model::Neighborhood& expected) {
  if (!sameDescription(r, description, expected, "after construction")) return false;
  for (const model::Edit edit : c.edits) {
    const std::string stage = std::string("after ") + model::editName(edit);
    if (!r.same(description.findLeadingNeighbors(), model::leading(expected), "leading") ||
        !r.same(description.findTrailingNeighbors(), model::trailing(expected), "trailing"))
      return false;
    // The same edit goes to both sides and is checked at once, so a difference is reported at the
    // edit that caused it and the next finders start from equal states.
    applyEdit(description, edit);
    model::apply(expected, edit);
    if (!sameDescription(r, description, expected, stage)) return false;
  }
  return r.same(description.getMaxSubscriptOffsets(), model::extent(expected, 1), "largest") &&
         r.same(description.getMinSubscriptOffsets(), model::extent(expected, -1), "smallest");
}

// The processor's geometry, its list right after construction (location 0),
// then every location through setLocation; on an empty image a few arbitrary
// ones.
bool compareSetLocationWalk(Report& r, const NeighborhoodDescription& description,
                            const model::Placement& placement, const U64& size) {
  NeighborhoodProcessor processor(description, size.data(), size.size());
  if (!r.same(processor.getNumNeighbors(), placement.neighbors.size(), "processor neighbors") ||
      !r.same(processor.getNumDims(), placement.size.size(), "processor dimensions"))
    return false;
  // The bare pointer carries no length, so the neighbor count has to be checked before that many
  // offsets are read.
  const std::int64_t* offsets = processor.getLinearOffsetsFromCenter();
  if (!r.same(std::vector<std::int64_t>(offsets, offsets + processor.getNumNeighbors()),
              model::linearOffsets(placement), "linear offsets"))
    return false;
  if (!sameListing(r, processor, model::inBounds(placement, 0), "after construction")) return false;

  // With no elements, any location must give an empty listing. There is no early return, since the
  // loop below runs zero times in this case.
  if (placement.elements == 0) {
    for (std::uint64_t location : {0, 1, 7}) {
      processor.setLocation(location);
      if (!sameListing(r, processor, model::Listing(), at("setLocation", location))) return false;
    }
  }
  for (std::uint64_t location = 0; location < placement.elements; ++location) {
    processor.setLocation(location);
    if (!sameListing(r, processor, model::inBounds(placement, location),
                     at("setLocation", location)))
      return false;
  }
  return true;
}

// Every location with nextLocation. At copyAt a copy is made of the walker,
// and a processor of another shape is assigned from it; both walk on beside
// it.
bool compareBaseWalk(Report& r, const Case& c, const NeighborhoodDescription& description,
                     const model::Placement& placement) {
  const std::uint64_t elements = placement.elements;
  // Brings copyAt into range: with 12 elements, 29 becomes 5. The test for 0 avoids a remainder by
  // zero, and the loop then does not run.
  const std::uint64_t copyAt = elements == 0 ? 0 : c.copyAt % elements;
  const U64& size = c.imageSize;
  NeighborhoodProcessor source(description, size.data(), size.size());
  NeighborhoodProcessor assigned(unrelatedDescription(), nullptr, 0);
  std::optional<NeighborhoodProcessor> copy;
  std::vector<NeighborhoodProcessor*> walkers{&source};
  for (std::uint64_t location = 0; location < elements; ++location) {
    if (location == copyAt) {
      copy.emplace(source);
      assigned = source;
      NeighborhoodProcessor& alias = assigned;
      assigned = alias;  // assigning a processor to itself changes nothing
      walkers.push_back(&*copy);
      walkers.push_back(&assigned);
    }
    // Each walker is compared and then stepped before the next one is looked at. If a copy shared
    // state with the source, the source's step would already have moved it and its own comparison
    // would fail.
    for (std::size_t w = 0; w < walkers.size(); ++w) {
      if (!sameListing(r, *walkers[w], model::inBounds(placement, location),
                       at(walkerName("nextLocation walk", w), location)))
        return false;
      if (location + 1 < elements) walkers[w]->nextLocation();
    }
  }
  return true;
}

// The nextLocation calls that the linear walk makes after its update number
// `update` at `location`: the case's pattern, cut short at the last element.
std::uint64_t stepsAfter(const Case& c, std::uint64_t update, std::uint64_t location,
                         std::uint64_t elements) {
  // The pattern repeats, and an empty one means single steps. With steps {3, 2} and 6 elements,
  // update 0 at location 0 gives min(3, 5) = 3 and update 1 at location 3 gives min(2, 2) = 2,
  // ending on 5. location must be below elements, or the subtraction wraps.
  const std::uint64_t pattern = c.steps.empty() ? 1 : c.steps[update % c.steps.size()];
  return std::min<std::uint64_t>(pattern, elements - 1 - location);
}

// Linear traversal in the calling order: the numbers before the update, the
// list and numbers after it, then 1 to 4 steps through the base class. The
// copies are taken before an update, while the subscripts may lag behind.
bool compareLinearWalk(Report& r, const Case& c, const NeighborhoodDescription& description,
                       const model::Placement& placement) {
  const std::uint64_t elements = placement.elements;
  if (elements == 0) return true;
  // The number of updates the walk makes, to place the copies inside it.
  std::uint64_t updates = 0;
  // A dry run with the same step rule as the walk below, counting its moves. The example of 3 and
  // 2 steps over 6 elements gives 2, but the walk also updates at its last stop, hence the + 1:
  // copyAt 4 becomes 4 % 3 = 1, and the copies are made at location 3. At least one step in the
  // pattern must be positive for this to end.
  for (std::uint64_t location = 0; location + 1 != elements; ++updates)
    location += stepsAfter(c, updates, location, elements);
  const std::uint64_t copyStep = c.copyAt % (updates + 1);

  const U64& size = c.imageSize;
  LinearTraversalNeighborhoodProcessor source(description, size.data(), size.size());
  LinearTraversalNeighborhoodProcessor assigned(unrelatedDescription(), nullptr, 0);
  std::optional<LinearTraversalNeighborhoodProcessor> copy;
  std::vector<LinearTraversalNeighborhoodProcessor*> walkers{&source};
  std::uint64_t location = 0;
  for (std::uint64_t step = 0;; ++step) {
    const model::Listing listing = model::inBounds(placement, location);
    if (step == copyStep) {
      copy.emplace(source);
      assigned = source;
      walkers.push_back(&*copy);
      walkers.push_back(&assigned);
    }
    for (std::size_t w = 0; w < walkers.size(); ++w) {
      const std::string where = at(walkerName("linear walk", w), location);
      // The neighbor numbers must already fit the new location here, while the linear indices are
      // compared only after updateNeighborhood.
      if (!r.same(numbersOf(*walkers[w]), listing.numbers, "neighbor numbers before the update",
                  where))
        return false;
      walkers[w]->updateNeighborhood();
      if (!sameListing(r, *walkers[w], listing, where)) return false;
    }
    if (location + 1 == elements) break;
    const std::uint64_t calls = stepsAfter(c, step, location, elements);
    // With more than one call, locations are passed over without an update, so the next
    // updateNeighborhood has to make up for several steps at once.
    for (NeighborhoodProcessor* walker : walkers)
      for (std::uint64_t k = 0; k < calls; ++k) walker->nextLocation();
    location += calls;
  }
  return true;
}

}  // namespace

std::string compare(const Case& c) {
  Report r;
  NeighborhoodDescription description(c.mask.data(), c.maskSize.size(), c.maskSize.data(),
                                      static_cast<CenterType>(c.center));
  model::Neighborhood expected = model::fromMask(c.mask, c.maskSize, c.center);
  if (!compareEdits(r, c, description, expected)) return r.text;
  const model::Placement placement = model::place(expected, c.imageSize);
  // The results of the walks only decide whether to go on; what went wrong is in r.text, so the
  // last one can be ignored.
  if (compareSetLocationWalk(r, description, placement, c.imageSize) &&
      compareBaseWalk(r, c, description, placement))
    compareLinearWalk(r, c, description, placement);
  return r.text;
}

}  // namespace differential
