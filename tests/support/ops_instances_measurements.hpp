// The specialisations of the operations of zorvane/measurements.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/measurements.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Lists the specialisations of the region, label box and histogram operations as function
// signatures, each wrapped in X, so one list yields both the declarations below and the
// definitions in the .cpp files. Entries have no separators, so X must end each one itself. X must
// also be variadic: the comma in regionMedians<const std::int16_t, const double> is outside
// parentheses and splits that entry into two macro arguments, while measureRegions<const int>
// arrives as one. A signature has to match a template of zorvane/measurements.hpp exactly, or its
// instantiation does not compile. Put no // comment inside the list, since the joined lines after
// it would vanish.
#define ZORVANE_MEASUREMENTS_INSTANCES(X)                                                          \
  X(RegionMedians<double> regionMedians<const std::int16_t, const double>(                         \
      ImageView<const std::int16_t>, ImageView<const double>,                                      \
      const RegionSelection<std::int16_t>&, unsigned))                                             \
  X(RegionStatistics<std::uint8_t> measureRegions<const int>(                                      \
      ImageView<const int>, const RegionSelection<int>&, unsigned, unsigned))                      \
  X(RegionStatistics<double> measureRegions<const int, const double>(                              \
      ImageView<const int>, ImageView<const double>, const RegionSelection<int>&, unsigned,        \
      unsigned))                                                                                   \
  X(RegionStatistics<std::uint8_t> measureRegions<const std::int16_t>(                             \
      ImageView<const std::int16_t>, const RegionSelection<std::int16_t>&, unsigned, unsigned))    \
  X(RegionStatistics<double> measureRegions<const std::int16_t, const double>(                     \
      ImageView<const std::int16_t>, ImageView<const double>,                                      \
      const RegionSelection<std::int16_t>&, unsigned, unsigned))                                   \
  X(RegionStatistics<unsigned> measureRegions<const std::int16_t, const unsigned>(                 \
      ImageView<const std::int16_t>, ImageView<const unsigned>,                                    \
      const RegionSelection<std::int16_t>&, unsigned, unsigned))                                   \
  X(std::vector<std::uint64_t> imageHistogram<const float>(ImageView<const float>,                 \
                                                           const std::vector<double>&, unsigned))  \
  X(LabelBoxes labelBoxes<const int>(ImageView<const int>, std::uint64_t, unsigned))               \
  X(LabelBoxes labelBoxes<const std::int16_t>(ImageView<const std::int16_t>, std::uint64_t,        \
                                              unsigned))                                           \
  X(RegionElements regionElements<const std::int16_t>(                                             \
      ImageView<const std::int16_t>, const RegionSelection<std::int16_t>&, unsigned))              \
  X(std::vector<std::uint64_t> regionHistograms<const std::uint8_t, const float>(                  \
      ImageView<const std::uint8_t>, ImageView<const float>, const RegionSelection<std::uint8_t>&, \
      const std::vector<double>&, unsigned))

// Called by the fuzz families only.
#define ZORVANE_MEASUREMENTS_FUZZ_INSTANCES(X)                                                     \
  X(RegionMedians<std::int8_t> regionMedians<const int, const std::int8_t>(                        \
      ImageView<const int>, ImageView<const std::int8_t>, const RegionSelection<int>&, unsigned))  \
  X(RegionMedians<double> regionMedians<const int, const double>(                                  \
      ImageView<const int>, ImageView<const double>, const RegionSelection<int>&, unsigned))       \
  X(RegionMedians<float> regionMedians<const int, const float>(                                    \
      ImageView<const int>, ImageView<const float>, const RegionSelection<int>&, unsigned))        \
  X(RegionMedians<std::uint8_t> regionMedians<const int, const std::uint8_t>(                      \
      ImageView<const int>, ImageView<const std::uint8_t>, const RegionSelection<int>&, unsigned)) \
  X(RegionMedians<unsigned> regionMedians<const int, const unsigned>(                              \
      ImageView<const int>, ImageView<const unsigned>, const RegionSelection<int>&, unsigned))     \
  X(RegionMedians<std::int64_t> regionMedians<const int, const std::int64_t>(                      \
      ImageView<const int>, ImageView<const std::int64_t>, const RegionSelection<int>&, unsigned)) \
  X(RegionMedians<std::uint64_t> regionMedians<const int, const std::uint64_t>(                    \
      ImageView<const int>, ImageView<const std::uint64_t>, const RegionSelection<int>&,           \
      unsigned))                                                                                   \
  X(RegionMedians<std::int16_t> regionMedians<const int, const std::int16_t>(                      \
      ImageView<const int>, ImageView<const std::int16_t>, const RegionSelection<int>&, unsigned)) \
  X(RegionMedians<std::uint16_t> regionMedians<const int, const std::uint16_t>(                    \
      ImageView<const int>, ImageView<const std::uint16_t>, const RegionSelection<int>&,           \
      unsigned))                                                                                   \
  X(RegionMedians<int> regionMedians<const int, const int>(                                        \
      ImageView<const int>, ImageView<const int>, const RegionSelection<int>&, unsigned))          \
  X(RegionStatistics<std::int8_t> measureRegions<const int, const std::int8_t>(                    \
      ImageView<const int>, ImageView<const std::int8_t>, const RegionSelection<int>&, unsigned,   \
      unsigned))                                                                                   \
  X(RegionStatistics<float> measureRegions<const int, const float>(                                \
      ImageView<const int>, ImageView<const float>, const RegionSelection<int>&, unsigned,         \
      unsigned))                                                                                   \
  X(RegionStatistics<std::uint8_t> measureRegions<const int, const std::uint8_t>(                  \
      ImageView<const int>, ImageView<const std::uint8_t>, const RegionSelection<int>&, unsigned,  \
      unsigned))                                                                                   \
  X(RegionStatistics<unsigned> measureRegions<const int, const unsigned>(                          \
      ImageView<const int>, ImageView<const unsigned>, const RegionSelection<int>&, unsigned,      \
      unsigned))                                                                                   \
  X(RegionStatistics<std::int64_t> measureRegions<const int, const std::int64_t>(                  \
      ImageView<const int>, ImageView<const std::int64_t>, const RegionSelection<int>&, unsigned,  \
      unsigned))                                                                                   \
  X(RegionStatistics<std::uint64_t> measureRegions<const int, const std::uint64_t>(                \
      ImageView<const int>, ImageView<const std::uint64_t>, const RegionSelection<int>&, unsigned, \
      unsigned))                                                                                   \
  X(RegionStatistics<std::int16_t> measureRegions<const int, const std::int16_t>(                  \
      ImageView<const int>, ImageView<const std::int16_t>, const RegionSelection<int>&, unsigned,  \
      unsigned))                                                                                   \
  X(RegionStatistics<std::uint16_t> measureRegions<const int, const std::uint16_t>(                \
      ImageView<const int>, ImageView<const std::uint16_t>, const RegionSelection<int>&, unsigned, \
      unsigned))                                                                                   \
  X(RegionStatistics<int> measureRegions<const int, const int>(                                    \
      ImageView<const int>, ImageView<const int>, const RegionSelection<int>&, unsigned,           \
      unsigned))                                                                                   \
  X(RegionElements regionElements<const int>(ImageView<const int>, const RegionSelection<int>&,    \
                                             unsigned))                                            \
  X(std::vector<std::uint64_t> regionHistograms<const int, const std::int8_t>(                     \
      ImageView<const int>, ImageView<const std::int8_t>, const RegionSelection<int>&,             \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const double>(                          \
      ImageView<const int>, ImageView<const double>, const RegionSelection<int>&,                  \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const float>(                           \
      ImageView<const int>, ImageView<const float>, const RegionSelection<int>&,                   \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const std::uint8_t>(                    \
      ImageView<const int>, ImageView<const std::uint8_t>, const RegionSelection<int>&,            \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const unsigned>(                        \
      ImageView<const int>, ImageView<const unsigned>, const RegionSelection<int>&,                \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const std::int64_t>(                    \
      ImageView<const int>, ImageView<const std::int64_t>, const RegionSelection<int>&,            \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const std::uint64_t>(                   \
      ImageView<const int>, ImageView<const std::uint64_t>, const RegionSelection<int>&,           \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const std::int16_t>(                    \
      ImageView<const int>, ImageView<const std::int16_t>, const RegionSelection<int>&,            \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const std::uint16_t>(                   \
      ImageView<const int>, ImageView<const std::uint16_t>, const RegionSelection<int>&,           \
      const std::vector<double>&, unsigned))                                                       \
  X(std::vector<std::uint64_t> regionHistograms<const int, const int>(                             \
      ImageView<const int>, ImageView<const int>, const RegionSelection<int>&,                     \
      const std::vector<double>&, unsigned))

namespace zorvane {
// The lists name ImageView, RegionSelection and the operations unqualified, so they are expanded
// inside zorvane. The .cpp files include this header first, which puts each declaration before its
// definition, as C++ requires. Keep the two lists disjoint: measureRegions<const int, const
// double> is in the general list, so the fuzz list, which otherwise runs through the same value
// types as for regionMedians, leaves it out. ops_instances_measurements.cpp defines the fuzz list
// under ZORVANE_OPS_FUZZ_INSTANCES and ops_instances_measurements_fuzz.cpp does so without testing
// it; a program may hold one explicit instantiation definition of a specialisation.
ZORVANE_MEASUREMENTS_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_MEASUREMENTS_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
