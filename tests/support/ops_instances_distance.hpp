// The specialisations of the operations of zorvane/distance.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/distance.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Holds the list once and leaves the use to X, which receives a whole function signature per
// entry. Commas in a parameter list are shielded by its parentheses, but those between template
// arguments are not: euclideanDistanceTransform<std::uint8_t, double, std::int64_t>(...) reaches X
// as three macro arguments, so X has to be variadic and join them again. ImageView, DistanceMetric
// and NeighborhoodDescription are unqualified, so the list must be expanded inside namespace
// zorvane. Each line but the last needs its backslash, and a line comment between entries would
// swallow the rest of the list.
#define ZORVANE_DISTANCE_INSTANCES(X)                                                              \
  X(void bruteForceDistanceTransform<std::uint8_t>(                                                \
      const ImageView<const std::uint8_t>&, DistanceMetric, const ImageView<double>*,              \
      const ImageView<std::int64_t>*, const std::vector<double>&, unsigned))                       \
  X(void chamferDistanceTransform<std::uint8_t>(                                                   \
      const ImageView<const std::uint8_t>&, const ImageView<int>&, const NeighborhoodDescription&, \
      const ImageView<std::int64_t>*))                                                             \
  X(void euclideanDistanceTransform<std::uint8_t, double, std::int64_t>(                           \
      const ImageView<const std::uint8_t>&, const ImageView<double>&, const std::vector<double>&,  \
      unsigned, const ImageView<std::int64_t>*))                                                   \
  X(void euclideanDistanceTransform<std::uint8_t, float, std::int64_t>(                            \
      const ImageView<const std::uint8_t>&, const ImageView<float>&, const std::vector<double>&,   \
      unsigned, const ImageView<std::int64_t>*))                                                   \
  X(void euclideanFeatureTransform<std::uint8_t, std::int64_t>(                                    \
      const ImageView<const std::uint8_t>&, const ImageView<std::int64_t>&,                        \
      const std::vector<double>&, unsigned))                                                       \
  X(void featureSubscripts<std::int64_t, int>(const ImageView<const std::int64_t>&,                \
                                              const std::vector<ImageView<int>>&, int, unsigned))  \
  X(void labelDistanceTransform<std::uint8_t>(const ImageView<const std::uint8_t>&,                \
                                              const ImageView<double>&,                            \
                                              const std::vector<double>&, unsigned))               \
  X(void labelDistanceTransform<unsigned>(const ImageView<const unsigned>&,                        \
                                          const ImageView<double>&, const std::vector<double>&,    \
                                          unsigned))

namespace zorvane {
// Expands the same list that ops_instances_distance.cpp expands with ZORVANE_DEFINE_INSTANCE, so
// an entry added or changed above reaches both sides together and the two cannot drift apart. It
// has to follow the include of zorvane/distance.hpp, since the signatures name templates and types
// that must already be declared.
ZORVANE_DISTANCE_INSTANCES(ZORVANE_EXTERN_INSTANCE)
}  // namespace zorvane
