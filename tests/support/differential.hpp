// A differential check that drives the library and the brute-force model
// side by side: it takes one Case, runs the library on it and returns a
// description of the first difference, or an empty text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "model.hpp"
#include "zorvane/NeighborhoodDescription.hpp"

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

// Writes {a,b,c}; bytes print as numbers.
template <typename T>
void printList(std::ostream& out, const std::vector<T>& values) {
  out << '{';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << +values[i];
  out << '}';
}

// The case on one line, as the test and the fuzzer print it.
std::string describe(const Case& c);

// The library's operation for an edit of the model.
void applyEdit(NeighborhoodDescription& description, model::Edit edit);

// Runs the case through the library and the model: the description through
// its edits, then every location by setLocation, by nextLocation and by the
// linear traversal, each walk with copies taken part-way. Returns the first
// difference, or an empty text when they agree everywhere.
std::string compare(const Case& c);

}  // namespace differential
