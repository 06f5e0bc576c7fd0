// The fuzz target's attribute filters: the area and diameter openings and
// closings against the union, level by level, of the connected threshold
// sets whose area (bounding-box side) reaches the threshold. The pixel
// bytes give the image (levelPixelFromByte()), the pixel type byte picks
// uint8, int16 or float (b % 3: a counting sort, one with negative values,
// a comparison sort with NaN), the rank form byte the threshold: b % 12,
// or more elements than any image has for b % 16 == 15.
#include <cstdint>
#include <vector>

#include "component_model.hpp"
#include "ops_fuzz_analysis.hpp"
#include "zorvane/attribute_openings.hpp"

namespace ops_fuzz {
namespace {

using AttributeTypes = TypeList<std::uint8_t, std::int16_t, float>;
using support::Attribute;

struct Filter {
  const char* name;
  Attribute attribute;
  bool opening;
};

constexpr Filter kFilters[] = {{"areaOpening", Attribute::area, true},
                               {"areaClosing", Attribute::area, false},
                               {"diameterOpening", Attribute::diameter, true},
                               {"diameterClosing", Attribute::diameter, false}};

// The filter into an output, and (below) into a new vector.
template <typename T>
void apply(const Filter& filter, std::uint64_t threshold, const ImageView<const T>& image,
           ImageView<T> output, const NeighborhoodDescription& mask, unsigned threads) {
  if (filter.attribute == Attribute::area)
    filter.opening ? zorvane::areaOpening(image, output, mask, threshold, threads)
                   : zorvane::areaClosing(image, output, mask, threshold, threads);
  else
    filter.opening ? zorvane::diameterOpening(image, output, mask, threshold, threads)
                   : zorvane::diameterClosing(image, output, mask, threshold, threads);
}

template <typename T>
std::vector<T> apply(const Filter& filter, std::uint64_t threshold, const ImageView<const T>& image,
                     const NeighborhoodDescription& mask, unsigned threads) {
  if (filter.attribute == Attribute::area)
    return filter.opening ? zorvane::areaOpening(image, mask, threshold, threads)
                          : zorvane::areaClosing(image, mask, threshold, threads);
  return filter.opening ? zorvane::diameterOpening(image, mask, threshold, threads)
                        : zorvane::diameterClosing(image, mask, threshold, threads);
}

template <typename T>
void checkAttributeFiltersAt(const Input& input, const NeighborLists& closure) {
  const std::uint64_t threshold = input.rankForm % 16 == 15 ? 5000 : input.rankForm % 12;
  const bool valid = faultsOf(input, false).empty();
  for (const Filter& filter : kFilters) {
    check(
        input, filter.name,
        [&](const ImageView<const T>& image, auto&&... rest) {
          return apply(filter, threshold, image, rest...);
        },
        definition(levelPixelFromByte<T>, false,
                   [&](const std::vector<T>& result, const std::vector<T>& in, const Input&) {
                     if (!valid) return false;
                     const auto expected = support::attributeFilteredByDefinition(
                         in, input.imageSizes, closure, threshold, filter.attribute,
                         filter.opening);
                     if (!sameValues(result, expected)) return false;
                     // Sequential work: any other thread count gives the same.
                     const ImageView<const T> image(in.data(), input.imageSizes);
                     return sameValues(apply(filter, threshold, image, maskOf(input),
                                             input.threads == 1 ? 3u : 1u),
                                       expected);
                   }));
  }
}

}  // namespace

void checkAttributeFilters(const Input& input, const NeighborLists& closure) {
  visitTypeAt(input.pixelType % 3, AttributeTypes(), [&](auto type) {
    checkAttributeFiltersAt<typename decltype(type)::type>(input, closure);
  });
}

}  // namespace ops_fuzz
