// The specialisations of the operations of zorvane/filters.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/filters.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Of 8- and 16-bit and boolean input pixels.
#define ZORVANE_FILTERS_NARROW_INSTANCES(X)                                                        \
  X(void correlate<const std::uint8_t, double>(                                                    \
      ImageView<const std::uint8_t>, ImageView<double>, const NeighborhoodDescription&,            \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const std::int16_t, double>(                                                    \
      ImageView<const std::int16_t>, ImageView<double>, const NeighborhoodDescription&,            \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(std::vector<std::uint8_t> correlate<const std::uint8_t>(                                       \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, const std::vector<double>&,   \
      Normalize, const Border&, unsigned, Rounding))                                               \
  X(void correlate<const std::uint8_t, double>(ImageView<const std::uint8_t>, ImageView<double>,   \
                                               const NeighborhoodDescription&,                     \
                                               const std::vector<double>&, Normalize, unsigned))   \
  X(void correlate<const std::uint8_t, std::uint8_t>(                                              \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(std::vector<std::int16_t> correlate<const std::int16_t>(                                       \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, const std::vector<double>&,   \
      Normalize, const Border&, unsigned, Rounding))                                               \
  X(void correlate<const std::int16_t, double>(ImageView<const std::int16_t>, ImageView<double>,   \
                                               const NeighborhoodDescription&,                     \
                                               const std::vector<double>&, Normalize, unsigned))   \
  X(void correlate<const std::int16_t, std::int16_t>(                                              \
      ImageView<const std::int16_t>, ImageView<std::int16_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(std::vector<std::uint16_t> correlate<const std::uint16_t>(                                     \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, const std::vector<double>&,  \
      Normalize, const Border&, unsigned, Rounding))                                               \
  X(void correlate<const std::uint16_t, std::uint16_t>(                                            \
      ImageView<const std::uint16_t>, ImageView<std::uint16_t>, const NeighborhoodDescription&,    \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate1d<const std::uint8_t, double>(ImageView<const std::uint8_t>, ImageView<double>, \
                                                 const std::vector<double>&, std::uint64_t,        \
                                                 std::int64_t, const Border&, unsigned, Rounding)) \
  X(void correlate1d<const std::int16_t, double>(ImageView<const std::int16_t>, ImageView<double>, \
                                                 const std::vector<double>&, std::uint64_t,        \
                                                 std::int64_t, const Border&, unsigned, Rounding)) \
  X(void gaussianFilter<const std::uint8_t, double>(ImageView<const std::uint8_t>,                 \
                                                    ImageView<double>, const Gaussian&, unsigned,  \
                                                    Rounding, Intermediates))                      \
  X(void gaussianFilter<const std::uint8_t, std::uint8_t>(                                         \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const Gaussian&, unsigned, Rounding, \
      Intermediates))                                                                              \
  X(void gaussianFilter<const std::int16_t, double>(ImageView<const std::int16_t>,                 \
                                                    ImageView<double>, const Gaussian&, unsigned,  \
                                                    Rounding, Intermediates))                      \
  X(void meanFilter<const std::uint8_t, double>(ImageView<const std::uint8_t>, ImageView<double>,  \
                                                const NeighborhoodDescription&, const Border&,     \
                                                unsigned, Rounding))                               \
  X(void meanFilter<const std::int16_t, double>(ImageView<const std::int16_t>, ImageView<double>,  \
                                                const NeighborhoodDescription&, const Border&,     \
                                                unsigned, Rounding))                               \
  X(std::vector<std::uint8_t> meanFilter<const std::uint8_t>(ImageView<const std::uint8_t>,        \
                                                             const NeighborhoodDescription&,       \
                                                             const Border&, unsigned, Rounding))   \
  X(std::vector<std::uint8_t> meanFilter<const std::uint8_t>(                                      \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, unsigned))                    \
  X(std::vector<std::int16_t> meanFilter<const std::int16_t>(ImageView<const std::int16_t>,        \
                                                             const NeighborhoodDescription&,       \
                                                             const Border&, unsigned, Rounding))   \
  X(std::vector<std::int16_t> meanFilter<const std::int16_t>(                                      \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, unsigned))                    \
  X(std::vector<std::uint16_t> meanFilter<const std::uint16_t>(ImageView<const std::uint16_t>,     \
                                                               const NeighborhoodDescription&,     \
                                                               const Border&, unsigned, Rounding)) \
  X(std::vector<std::uint16_t> meanFilter<const std::uint16_t>(                                    \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, unsigned))                   \
  X(void separablePasses<const std::uint8_t, double>(                                              \
      ImageView<const std::uint8_t>, ImageView<double>, const std::vector<OneDimensionalPass>&,    \
      unsigned, Rounding, Intermediates))                                                          \
  X(void separablePasses<const std::uint8_t, std::uint8_t>(                                        \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>,                                      \
      const std::vector<OneDimensionalPass>&, unsigned, Rounding, Intermediates))                  \
  X(void separablePasses<const std::uint8_t, int>(ImageView<const std::uint8_t>, ImageView<int>,   \
                                                  const std::vector<OneDimensionalPass>&,          \
                                                  unsigned, Rounding, Intermediates))              \
  X(void separablePasses<const std::int16_t, double>(                                              \
      ImageView<const std::int16_t>, ImageView<double>, const std::vector<OneDimensionalPass>&,    \
      unsigned, Rounding, Intermediates))

// Of 8- and 16-bit and boolean input pixels, called by the fuzz families only.
#define ZORVANE_FILTERS_NARROW_FUZZ_INSTANCES(X)                                                \
  X(std::vector<std::int8_t> correlate<const std::int8_t>(                                      \
      ImageView<const std::int8_t>, const NeighborhoodDescription&, const std::vector<double>&, \
      Normalize, const Border&, unsigned, Rounding))                                            \
  X(void correlate<const std::int8_t, std::int8_t>(                                             \
      ImageView<const std::int8_t>, ImageView<std::int8_t>, const NeighborhoodDescription&,     \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                \
  X(std::vector<std::int8_t> meanFilter<const std::int8_t>(ImageView<const std::int8_t>,        \
                                                           const NeighborhoodDescription&,      \
                                                           const Border&, unsigned, Rounding))  \
  X(void meanFilter<const std::int8_t, std::int8_t>(                                            \
      ImageView<const std::int8_t>, ImageView<std::int8_t>, const NeighborhoodDescription&,     \
      const Border&, unsigned, Rounding))                                                       \
  X(void meanFilter<const std::uint8_t, std::uint8_t>(                                          \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const NeighborhoodDescription&,   \
      const Border&, unsigned, Rounding))                                                       \
  X(void meanFilter<const std::int16_t, std::int16_t>(                                          \
      ImageView<const std::int16_t>, ImageView<std::int16_t>, const NeighborhoodDescription&,   \
      const Border&, unsigned, Rounding))                                                       \
  X(void meanFilter<const std::uint16_t, std::uint16_t>(                                        \
      ImageView<const std::uint16_t>, ImageView<std::uint16_t>, const NeighborhoodDescription&, \
      const Border&, unsigned, Rounding))

// Of 32- and 64-bit and floating-point input pixels.
#define ZORVANE_FILTERS_WIDE_INSTANCES(X)                                                          \
  X(void correlate<const float, float>(ImageView<const float>, ImageView<float>,                   \
                                       const NeighborhoodDescription&, const std::vector<double>&, \
                                       Normalize, const Border&, unsigned, Rounding))              \
  X(void correlate<const float, float>(ImageView<const float>, ImageView<float>,                   \
                                       const NeighborhoodDescription&, const std::vector<double>&, \
                                       Normalize, unsigned))                                       \
  X(void correlate<const double, double>(                                                          \
      ImageView<const double>, ImageView<double>, const NeighborhoodDescription&,                  \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const float, double>(                                                           \
      ImageView<const float>, ImageView<double>, const NeighborhoodDescription&,                   \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(std::vector<double> correlate<const double>(                                                   \
      ImageView<const double>, const NeighborhoodDescription&, const std::vector<double>&,         \
      Normalize, const Border&, unsigned, Rounding))                                               \
  X(std::vector<double> correlate<const double>(ImageView<const double>,                           \
                                                const NeighborhoodDescription&,                    \
                                                const std::vector<double>&, Normalize, unsigned))  \
  X(void correlate<const double, double>(ImageView<const double>, ImageView<double>,               \
                                         const NeighborhoodDescription&,                           \
                                         const std::vector<double>&, Normalize, unsigned))         \
  X(void correlate<const double, std::uint8_t>(                                                    \
      ImageView<const double>, ImageView<std::uint8_t>, const NeighborhoodDescription&,            \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const double, std::uint8_t>(ImageView<const double>, ImageView<std::uint8_t>,   \
                                               const NeighborhoodDescription&,                     \
                                               const std::vector<double>&, Normalize, unsigned))   \
  X(void correlate<const double, std::int64_t>(                                                    \
      ImageView<const double>, ImageView<std::int64_t>, const NeighborhoodDescription&,            \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const double, std::int64_t>(ImageView<const double>, ImageView<std::int64_t>,   \
                                               const NeighborhoodDescription&,                     \
                                               const std::vector<double>&, Normalize, unsigned))   \
  X(void correlate<const double, std::uint64_t>(                                                   \
      ImageView<const double>, ImageView<std::uint64_t>, const NeighborhoodDescription&,           \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const double, std::uint64_t>(ImageView<const double>, ImageView<std::uint64_t>, \
                                                const NeighborhoodDescription&,                    \
                                                const std::vector<double>&, Normalize, unsigned))  \
  X(void correlate<const double, std::int16_t>(                                                    \
      ImageView<const double>, ImageView<std::int16_t>, const NeighborhoodDescription&,            \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const double, std::int16_t>(ImageView<const double>, ImageView<std::int16_t>,   \
                                               const NeighborhoodDescription&,                     \
                                               const std::vector<double>&, Normalize, unsigned))   \
  X(std::vector<float> correlate<const float>(                                                     \
      ImageView<const float>, const NeighborhoodDescription&, const std::vector<double>&,          \
      Normalize, const Border&, unsigned, Rounding))                                               \
  X(std::vector<float> correlate<const float>(ImageView<const float>,                              \
                                              const NeighborhoodDescription&,                      \
                                              const std::vector<double>&, Normalize, unsigned))    \
  X(void correlate<const float, double>(ImageView<const float>, ImageView<double>,                 \
                                        const NeighborhoodDescription&,                            \
                                        const std::vector<double>&, Normalize, unsigned))          \
  X(std::vector<int> correlate<const int>(ImageView<const int>, const NeighborhoodDescription&,    \
                                          const std::vector<double>&, Normalize, const Border&,    \
                                          unsigned, Rounding))                                     \
  X(void correlate<const int, double>(ImageView<const int>, ImageView<double>,                     \
                                      const NeighborhoodDescription&, const std::vector<double>&,  \
                                      Normalize, const Border&, unsigned, Rounding))               \
  X(void correlate<const int, double>(ImageView<const int>, ImageView<double>,                     \
                                      const NeighborhoodDescription&, const std::vector<double>&,  \
                                      Normalize, unsigned))                                        \
  X(void correlate<const int, int>(ImageView<const int>, ImageView<int>,                           \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   Normalize, const Border&, unsigned, Rounding))                  \
  X(std::vector<std::uint64_t> correlate<const std::uint64_t>(                                     \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, const std::vector<double>&,  \
      Normalize, const Border&, unsigned, Rounding))                                               \
  X(void correlate<const std::uint64_t, double>(                                                   \
      ImageView<const std::uint64_t>, ImageView<double>, const NeighborhoodDescription&,           \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate<const std::uint64_t, double>(ImageView<const std::uint64_t>, ImageView<double>, \
                                                const NeighborhoodDescription&,                    \
                                                const std::vector<double>&, Normalize, unsigned))  \
  X(void correlate<const std::uint64_t, std::uint64_t>(                                            \
      ImageView<const std::uint64_t>, ImageView<std::uint64_t>, const NeighborhoodDescription&,    \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                   \
  X(void correlate1d<const double, std::int8_t>(ImageView<const double>, ImageView<std::int8_t>,   \
                                                const std::vector<double>&, std::uint64_t,         \
                                                std::int64_t, const Border&, unsigned, Rounding))  \
  X(void correlate1d<const double, double>(ImageView<const double>, ImageView<double>,             \
                                           const std::vector<double>&, std::uint64_t,              \
                                           std::int64_t, const Border&, unsigned, Rounding))       \
  X(void correlate1d<const double, std::uint8_t>(ImageView<const double>, ImageView<std::uint8_t>, \
                                                 const std::vector<double>&, std::uint64_t,        \
                                                 std::int64_t, const Border&, unsigned, Rounding)) \
  X(void correlate1d<const double, int>(ImageView<const double>, ImageView<int>,                   \
                                        const std::vector<double>&, std::uint64_t, std::int64_t,   \
                                        const Border&, unsigned, Rounding))                        \
  X(void correlate1d<const double, unsigned>(ImageView<const double>, ImageView<unsigned>,         \
                                             const std::vector<double>&, std::uint64_t,            \
                                             std::int64_t, const Border&, unsigned, Rounding))     \
  X(void correlate1d<const double, std::int64_t>(ImageView<const double>, ImageView<std::int64_t>, \
                                                 const std::vector<double>&, std::uint64_t,        \
                                                 std::int64_t, const Border&, unsigned, Rounding)) \
  X(void correlate1d<const double, std::uint64_t>(                                                 \
      ImageView<const double>, ImageView<std::uint64_t>, const std::vector<double>&,               \
      std::uint64_t, std::int64_t, const Border&, unsigned, Rounding))                             \
  X(void correlate1d<const double, std::uint16_t>(                                                 \
      ImageView<const double>, ImageView<std::uint16_t>, const std::vector<double>&,               \
      std::uint64_t, std::int64_t, const Border&, unsigned, Rounding))                             \
  X(void correlate1d<const float, double>(ImageView<const float>, ImageView<double>,               \
                                          const std::vector<double>&, std::uint64_t, std::int64_t, \
                                          const Border&, unsigned, Rounding))                      \
  X(void gaussianFilter<const float, float>(ImageView<const float>, ImageView<float>,              \
                                            const Gaussian&, unsigned, Rounding, Intermediates))   \
  X(void gaussianFilter<const float, float>(ImageView<const float>, ImageView<float>, double,      \
                                            double, unsigned))                                     \
  X(void gaussianFilter<const float, std::uint16_t>(ImageView<const float>,                        \
                                                    ImageView<std::uint16_t>, const Gaussian&,     \
                                                    unsigned, Rounding, Intermediates))            \
  X(void gaussianFilter<const float, std::uint16_t>(                                               \
      ImageView<const float>, ImageView<std::uint16_t>, double, double, unsigned))                 \
  X(void gaussianFilter<const double, double>(ImageView<const double>, ImageView<double>,          \
                                              const Gaussian&, unsigned, Rounding, Intermediates)) \
  X(void gaussianFilter<const float, double>(ImageView<const float>, ImageView<double>,            \
                                             const Gaussian&, unsigned, Rounding, Intermediates))  \
  X(std::vector<double> gaussianFilter<const double>(ImageView<const double>, double, double,      \
                                                     unsigned))                                    \
  X(void gaussianFilter<const double, double>(ImageView<const double>, ImageView<double>, double,  \
                                              double, unsigned))                                   \
  X(std::vector<float> gaussianFilter<const float>(ImageView<const float>, double, double,         \
                                                   unsigned))                                      \
  X(void meanFilter<const float, float>(ImageView<const float>, ImageView<float>,                  \
                                        const NeighborhoodDescription&, const Border&, unsigned,   \
                                        Rounding))                                                 \
  X(void meanFilter<const float, float>(ImageView<const float>, ImageView<float>,                  \
                                        const NeighborhoodDescription&, unsigned))                 \
  X(void meanFilter<const double, double>(ImageView<const double>, ImageView<double>,              \
                                          const NeighborhoodDescription&, const Border&, unsigned, \
                                          Rounding))                                               \
  X(void meanFilter<const float, double>(ImageView<const float>, ImageView<double>,                \
                                         const NeighborhoodDescription&, const Border&, unsigned,  \
                                         Rounding))                                                \
  X(std::vector<double> meanFilter<const double>(                                                  \
      ImageView<const double>, const NeighborhoodDescription&, const Border&, unsigned, Rounding)) \
  X(std::vector<double> meanFilter<const double>(ImageView<const double>,                          \
                                                 const NeighborhoodDescription&, unsigned))        \
  X(std::vector<float> meanFilter<const float>(                                                    \
      ImageView<const float>, const NeighborhoodDescription&, const Border&, unsigned, Rounding))  \
  X(std::vector<float> meanFilter<const float>(ImageView<const float>,                             \
                                               const NeighborhoodDescription&, unsigned))          \
  X(std::vector<int> meanFilter<const int>(ImageView<const int>, const NeighborhoodDescription&,   \
                                           const Border&, unsigned, Rounding))                     \
  X(std::vector<int> meanFilter<const int>(ImageView<const int>, const NeighborhoodDescription&,   \
                                           unsigned))                                              \
  X(std::vector<std::uint64_t> meanFilter<const std::uint64_t>(ImageView<const std::uint64_t>,     \
                                                               const NeighborhoodDescription&,     \
                                                               const Border&, unsigned, Rounding)) \
  X(std::vector<std::uint64_t> meanFilter<const std::uint64_t>(                                    \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, unsigned))                   \
  X(void separablePasses<const double, double>(ImageView<const double>, ImageView<double>,         \
                                               const std::vector<OneDimensionalPass>&, unsigned,   \
                                               Rounding, Intermediates))                           \
  X(void separablePasses<const float, double>(ImageView<const float>, ImageView<double>,           \
                                              const std::vector<OneDimensionalPass>&, unsigned,    \
                                              Rounding, Intermediates))

// Of 32- and 64-bit and floating-point input pixels, called by the fuzz families only.
#define ZORVANE_FILTERS_WIDE_FUZZ_INSTANCES(X)                                                   \
  X(std::vector<unsigned> correlate<const unsigned>(                                             \
      ImageView<const unsigned>, const NeighborhoodDescription&, const std::vector<double>&,     \
      Normalize, const Border&, unsigned, Rounding))                                             \
  X(void correlate<const unsigned, unsigned>(                                                    \
      ImageView<const unsigned>, ImageView<unsigned>, const NeighborhoodDescription&,            \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                 \
  X(std::vector<std::int64_t> correlate<const std::int64_t>(                                     \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, const std::vector<double>&, \
      Normalize, const Border&, unsigned, Rounding))                                             \
  X(void correlate<const std::int64_t, std::int64_t>(                                            \
      ImageView<const std::int64_t>, ImageView<std::int64_t>, const NeighborhoodDescription&,    \
      const std::vector<double>&, Normalize, const Border&, unsigned, Rounding))                 \
  X(void meanFilter<const int, int>(ImageView<const int>, ImageView<int>,                        \
                                    const NeighborhoodDescription&, const Border&, unsigned,     \
                                    Rounding))                                                   \
  X(std::vector<unsigned> meanFilter<const unsigned>(ImageView<const unsigned>,                  \
                                                     const NeighborhoodDescription&,             \
                                                     const Border&, unsigned, Rounding))         \
  X(void meanFilter<const unsigned, unsigned>(ImageView<const unsigned>, ImageView<unsigned>,    \
                                              const NeighborhoodDescription&, const Border&,     \
                                              unsigned, Rounding))                               \
  X(std::vector<std::int64_t> meanFilter<const std::int64_t>(ImageView<const std::int64_t>,      \
                                                             const NeighborhoodDescription&,     \
                                                             const Border&, unsigned, Rounding)) \
  X(void meanFilter<const std::int64_t, std::int64_t>(                                           \
      ImageView<const std::int64_t>, ImageView<std::int64_t>, const NeighborhoodDescription&,    \
      const Border&, unsigned, Rounding))                                                        \
  X(void meanFilter<const std::uint64_t, std::uint64_t>(                                         \
      ImageView<const std::uint64_t>, ImageView<std::uint64_t>, const NeighborhoodDescription&,  \
      const Border&, unsigned, Rounding))

namespace zorvane {
// Each list hands its signatures one by one to the macro passed as X, so the declarations here and
// the definitions in the narrow and wide sources expand from the same text and cannot drift apart;
// a new specialisation is added to a list once. The signatures name ImageView, Border and the rest
// unqualified, so the expansion has to sit inside namespace zorvane. X must accept a variable
// number of arguments, because angle brackets do not shield commas from the preprocessor: the
// first entry arrives as two, split after "correlate<const std::uint8_t".
// ZORVANE_OPS_FUZZ_INSTANCES must be set alike for this header's users and for those sources.
ZORVANE_FILTERS_NARROW_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_FILTERS_WIDE_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_FILTERS_NARROW_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_FILTERS_WIDE_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
