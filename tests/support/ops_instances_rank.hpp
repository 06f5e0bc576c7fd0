// The specialisations of the operations of zorvane/rank.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/rank.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Of 8- and 16-bit and boolean input pixels.
#define ZORVANE_RANK_NARROW_INSTANCES(X)                                                           \
  X(std::vector<std::uint8_t> medianFilter<const std::uint8_t>(                                    \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void medianFilter<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void medianFilter<bool>(ImageView<const bool>, ImageView<bool>,                                \
                            const NeighborhoodDescription&, const Border&, unsigned))              \
  X(void medianFilter<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,        \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void medianFilter<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,        \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void medianFilter<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                     const NeighborhoodDescription&, const Border&, unsigned))     \
  X(std::vector<std::uint8_t> percentileFilter<const std::uint8_t>(                                \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, double, const Border&,        \
      unsigned))                                                                                   \
  X(void percentileFilter<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,       \
                                       const NeighborhoodDescription&, double, const Border&,      \
                                       unsigned))                                                  \
  X(void percentileFilter<bool>(ImageView<const bool>, ImageView<bool>,                            \
                                const NeighborhoodDescription&, double, const Border&, unsigned))  \
  X(void percentileFilter<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,    \
                                        const NeighborhoodDescription&, double, const Border&,     \
                                        unsigned))                                                 \
  X(void percentileFilter<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,    \
                                        const NeighborhoodDescription&, double, const Border&,     \
                                        unsigned))                                                 \
  X(void percentileFilter<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>, \
                                         const NeighborhoodDescription&, double, const Border&,    \
                                         unsigned))                                                \
  X(std::vector<std::uint8_t> rankFilter<const std::uint8_t>(                                      \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, std::uint64_t, const Border&, \
      unsigned))                                                                                   \
  X(void rankFilter<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,             \
                                 const NeighborhoodDescription&, std::uint64_t, const Border&,     \
                                 unsigned))                                                        \
  X(void rankFilter<bool>(ImageView<const bool>, ImageView<bool>, const NeighborhoodDescription&,  \
                          std::uint64_t, const Border&, unsigned))                                 \
  X(void rankFilter<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,          \
                                  const NeighborhoodDescription&, std::uint64_t, const Border&,    \
                                  unsigned))                                                       \
  X(void rankFilter<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,          \
                                  const NeighborhoodDescription&, std::uint64_t, const Border&,    \
                                  unsigned))                                                       \
  X(void rankFilter<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,       \
                                   const NeighborhoodDescription&, std::uint64_t, const Border&,   \
                                   unsigned))

// Of 8- and 16-bit and boolean input pixels, called by the fuzz families only.
#define ZORVANE_RANK_NARROW_FUZZ_INSTANCES(X)                                                      \
  X(std::vector<std::int8_t> medianFilter<const std::int8_t>(                                      \
      ImageView<const std::int8_t>, const NeighborhoodDescription&, const Border&, unsigned))      \
  X(std::vector<std::int16_t> medianFilter<const std::int16_t>(                                    \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, const Border&, unsigned))     \
  X(std::vector<std::uint16_t> medianFilter<const std::uint16_t>(                                  \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, const Border&, unsigned))    \
  X(std::vector<std::int8_t> percentileFilter<const std::int8_t>(ImageView<const std::int8_t>,     \
                                                                 const NeighborhoodDescription&,   \
                                                                 double, const Border&, unsigned)) \
  X(std::vector<std::int16_t> percentileFilter<const std::int16_t>(                                \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, double, const Border&,        \
      unsigned))                                                                                   \
  X(std::vector<std::uint16_t> percentileFilter<const std::uint16_t>(                              \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, double, const Border&,       \
      unsigned))                                                                                   \
  X(std::vector<std::int8_t> rankFilter<const std::int8_t>(                                        \
      ImageView<const std::int8_t>, const NeighborhoodDescription&, std::uint64_t, const Border&,  \
      unsigned))                                                                                   \
  X(std::vector<std::int16_t> rankFilter<const std::int16_t>(                                      \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, std::uint64_t, const Border&, \
      unsigned))                                                                                   \
  X(std::vector<std::uint16_t> rankFilter<const std::uint16_t>(                                    \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, std::uint64_t,               \
      const Border&, unsigned))

// Of 32- and 64-bit and floating-point input pixels.
#define ZORVANE_RANK_WIDE_INSTANCES(X)                                                             \
  X(std::vector<double> medianFilter<const double>(                                                \
      ImageView<const double>, const NeighborhoodDescription&, const Border&, unsigned))           \
  X(std::vector<float> medianFilter<const float>(                                                  \
      ImageView<const float>, const NeighborhoodDescription&, const Border&, unsigned))            \
  X(void medianFilter<double>(ImageView<const double>, ImageView<double>,                          \
                              const NeighborhoodDescription&, const Border&, unsigned))            \
  X(void medianFilter<long double>(ImageView<long const double>, ImageView<long double>,           \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void medianFilter<float>(ImageView<const float>, ImageView<float>,                             \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void medianFilter<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,   \
                           const Border&, unsigned))                                               \
  X(void medianFilter<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                    \
                                const NeighborhoodDescription&, const Border&, unsigned))          \
  X(void medianFilter<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,        \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void percentileFilter<double>(ImageView<const double>, ImageView<double>,                      \
                                  const NeighborhoodDescription&, double, const Border&,           \
                                  unsigned))                                                       \
  X(void percentileFilter<long double>(ImageView<long const double>, ImageView<long double>,       \
                                       const NeighborhoodDescription&, double, const Border&,      \
                                       unsigned))                                                  \
  X(void percentileFilter<float>(ImageView<const float>, ImageView<float>,                         \
                                 const NeighborhoodDescription&, double, const Border&, unsigned)) \
  X(void percentileFilter<int>(ImageView<const int>, ImageView<int>,                               \
                               const NeighborhoodDescription&, double, const Border&, unsigned))   \
  X(void percentileFilter<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                \
                                    const NeighborhoodDescription&, double, const Border&,         \
                                    unsigned))                                                     \
  X(void percentileFilter<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,    \
                                        const NeighborhoodDescription&, double, const Border&,     \
                                        unsigned))                                                 \
  X(std::vector<std::int64_t> rankFilter<const std::int64_t>(                                      \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, std::uint64_t, const Border&, \
      unsigned))                                                                                   \
  X(std::vector<std::uint64_t> rankFilter<const std::uint64_t>(                                    \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, std::uint64_t,               \
      const Border&, unsigned))                                                                    \
  X(void rankFilter<double>(ImageView<const double>, ImageView<double>,                            \
                            const NeighborhoodDescription&, std::uint64_t, const Border&,          \
                            unsigned))                                                             \
  X(void rankFilter<long double>(ImageView<long const double>, ImageView<long double>,             \
                                 const NeighborhoodDescription&, std::uint64_t, const Border&,     \
                                 unsigned))                                                        \
  X(void rankFilter<float>(ImageView<const float>, ImageView<float>,                               \
                           const NeighborhoodDescription&, std::uint64_t, const Border&,           \
                           unsigned))                                                              \
  X(void rankFilter<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,     \
                         std::uint64_t, const Border&, unsigned))                                  \
  X(void rankFilter<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                      \
                              const NeighborhoodDescription&, std::uint64_t, const Border&,        \
                              unsigned))                                                           \
  X(void rankFilter<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,          \
                                  const NeighborhoodDescription&, std::uint64_t, const Border&,    \
                                  unsigned))

// Of 32- and 64-bit and floating-point input pixels, called by the fuzz families only.
#define ZORVANE_RANK_WIDE_FUZZ_INSTANCES(X)                                                        \
  X(std::vector<int> medianFilter<const int>(ImageView<const int>, const NeighborhoodDescription&, \
                                             const Border&, unsigned))                             \
  X(std::vector<unsigned> medianFilter<const unsigned>(                                            \
      ImageView<const unsigned>, const NeighborhoodDescription&, const Border&, unsigned))         \
  X(std::vector<std::int64_t> medianFilter<const std::int64_t>(                                    \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, const Border&, unsigned))     \
  X(std::vector<std::uint64_t> medianFilter<const std::uint64_t>(                                  \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, const Border&, unsigned))    \
  X(void medianFilter<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,     \
                                     const NeighborhoodDescription&, const Border&, unsigned))     \
  X(std::vector<double> percentileFilter<const double>(                                            \
      ImageView<const double>, const NeighborhoodDescription&, double, const Border&, unsigned))   \
  X(std::vector<float> percentileFilter<const float>(                                              \
      ImageView<const float>, const NeighborhoodDescription&, double, const Border&, unsigned))    \
  X(std::vector<int> percentileFilter<const int>(                                                  \
      ImageView<const int>, const NeighborhoodDescription&, double, const Border&, unsigned))      \
  X(std::vector<unsigned> percentileFilter<const unsigned>(                                        \
      ImageView<const unsigned>, const NeighborhoodDescription&, double, const Border&, unsigned)) \
  X(std::vector<std::int64_t> percentileFilter<const std::int64_t>(                                \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, double, const Border&,        \
      unsigned))                                                                                   \
  X(std::vector<std::uint64_t> percentileFilter<const std::uint64_t>(                              \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, double, const Border&,       \
      unsigned))                                                                                   \
  X(void percentileFilter<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>, \
                                         const NeighborhoodDescription&, double, const Border&,    \
                                         unsigned))                                                \
  X(std::vector<double> rankFilter<const double>(ImageView<const double>,                          \
                                                 const NeighborhoodDescription&, std::uint64_t,    \
                                                 const Border&, unsigned))                         \
  X(std::vector<float> rankFilter<const float>(ImageView<const float>,                             \
                                               const NeighborhoodDescription&, std::uint64_t,      \
                                               const Border&, unsigned))                           \
  X(std::vector<int> rankFilter<const int>(ImageView<const int>, const NeighborhoodDescription&,   \
                                           std::uint64_t, const Border&, unsigned))                \
  X(std::vector<unsigned> rankFilter<const unsigned>(ImageView<const unsigned>,                    \
                                                     const NeighborhoodDescription&,               \
                                                     std::uint64_t, const Border&, unsigned))      \
  X(void rankFilter<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,       \
                                   const NeighborhoodDescription&, std::uint64_t, const Border&,   \
                                   unsigned))

namespace zorvane {
// Each list entry is a whole signature, so the same list can be expanded here as declarations and
// in ops_instances_rank_narrow.cpp or ops_instances_rank_wide.cpp as definitions, and the two
// cannot drift apart. The expansion has to sit inside namespace zorvane because the entries name
// ImageView, Border and the filters unqualified. An entry must match its template exactly: the
// vector-returning form takes a const pixel type, as in medianFilter<const std::uint8_t>, while
// the void form takes the plain type and an extra output ImageView. Keep a signature in one list
// only, since the fuzz lists are expanded in addition to these two, not in their place.
ZORVANE_RANK_NARROW_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_RANK_WIDE_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_RANK_NARROW_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_RANK_WIDE_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
