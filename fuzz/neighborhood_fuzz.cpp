// libFuzzer target: decodes its input into a neighborhood, a list of edits, an
// image size and a walk pattern, and runs the library beside the brute-force
// model of the tests (tests/support/model.hpp). A difference is printed and aborts.
//
// Input layout, read front to back; bytes past the end read as 0, bytes left
// over are ignored:
//
//   1 byte      mask dimension count, 1 + b % 5
//   1 byte each mask size, b % 8; the largest is shrunk until the mask has at
//               most kMaxMaskBytes elements
//   1 byte each mask bytes, nonzero meaning member
//   1 byte      center rule: b % 4 when b < 0x80; otherwise the next 4 bytes,
//               little-endian, are the raw 32-bit value (any value at all)
//   1 byte      edit count, b % 8, then one byte each, b % 6:
//               0 removeLeadingNeighbors, 1 removeTrailingNeighbors,
//               2 removeNeighborAtOrigin, 3 reflect, 4 getMaxSubscriptOffsets,
//               5 getMinSubscriptOffsets (the extents are checked where they
//               stand in the list)
//   1 byte      image dimension count, b % 6, then one byte each, the sizes
//               (0 allowed); the largest is shrunk until the image has at most
//               kWalkBudget / (mask members + 8) elements
//   1 byte      walk pattern count, 1 + b % 4, then one byte each: the number
//               of nextLocation calls between two updates, 1 + b % 4
//   2 bytes     little-endian, the walk step at which copies are taken
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "differential.hpp"
#include "model.hpp"
#include "sizes.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

namespace {

// The comparison costs about one model listing per location and walker, so
// the image shrinks as the neighborhood grows: an input then runs in a few
// milliseconds at most, even under the sanitizers.
constexpr std::uint64_t kMaxMaskBytes = 64;
constexpr std::uint64_t kWalkBudget = 4096;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  std::uint8_t byte() { return position < size ? data[position++] : 0; }

  std::uint32_t littleEndian(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return value;
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

// An extent query placed among the edits: checked after the first `after`
// edits of the case.
struct ExtentQuery {
  std::size_t after;
  int sign;  // +1 largest, -1 smallest
};

struct Input {
  differential::Case c;
  std::vector<ExtentQuery> extents;
};

Input decode(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  Input input;
  differential::Case& c = input.c;

  c.maskSize.resize(1 + in.byte() % 5);
  for (auto& s : c.maskSize) s = in.byte() % 8;
  support::shrinkLargestUntil(c.maskSize, kMaxMaskBytes);
  c.mask.resize(support::elementCount(c.maskSize));
  for (auto& b : c.mask) b = in.byte();

  const std::uint8_t rule = in.byte();
  c.center = rule < 0x80 ? rule % 4 : static_cast<std::int32_t>(in.littleEndian(4));

  const std::uint8_t edits = in.byte() % 8;
  for (std::uint8_t e = 0; e < edits; ++e) {
    const std::uint8_t code = in.byte() % 6;
    if (code < 4)
      c.edits.push_back(static_cast<model::Edit>(code));
    else
      input.extents.push_back({c.edits.size(), code == 4 ? 1 : -1});
  }

  c.imageSize.resize(in.byte() % 6);
  for (auto& s : c.imageSize) s = in.byte();
  const auto members = static_cast<std::uint64_t>(
      std::count_if(c.mask.begin(), c.mask.end(), [](std::uint8_t b) { return b != 0; }));
  support::shrinkLargestUntil(c.imageSize, kWalkBudget / (members + 8));

  c.steps.resize(1 + in.byte() % 4);
  for (auto& s : c.steps) s = static_cast<std::uint8_t>(1 + in.byte() % 4);
  c.copyAt = in.littleEndian(2);
  return input;
}

// The extents of the description part-way through its edits, against the
// model's; differential::compare checks them only after the last edit.
std::string compareExtents(const Input& input) {
  const differential::Case& c = input.c;
  NeighborhoodDescription description(c.mask.data(), c.maskSize.size(), c.maskSize.data(),
                                      static_cast<CenterType>(c.center));
  model::Neighborhood expected = model::fromMask(c.mask, c.maskSize, c.center);
  std::size_t applied = 0;
  for (const ExtentQuery& query : input.extents) {
    for (; applied < query.after; ++applied) {
      differential::applyEdit(description, c.edits[applied]);
      model::apply(expected, c.edits[applied]);
    }
    const model::Offsets library = query.sign > 0 ? description.getMaxSubscriptOffsets()
                                                  : description.getMinSubscriptOffsets();
    const model::Offsets wanted = model::extent(expected, query.sign);
    if (library != wanted) {
      std::ostringstream out;
      out << (query.sign > 0 ? "largest" : "smallest") << " offsets after " << query.after
          << " edits: library ";
      differential::printList(out, library);
      out << ", model ";
      differential::printList(out, wanted);
      return out.str();
    }
  }
  return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = decode(data, size);
  std::string difference = differential::compare(input.c);
  if (difference.empty()) difference = compareExtents(input);
  if (!difference.empty()) {
    std::fprintf(stderr, "library and model differ\n  case: %s\n  %s\n",
                 differential::describe(input.c).c_str(), difference.c_str());
    __builtin_trap();
  }
  return 0;
}
