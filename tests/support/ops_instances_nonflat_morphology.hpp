// The specialisations of the operations of zorvane/nonflat_morphology.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/nonflat_morphology.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Lists the specialisations of grey dilation and erosion that take a std::vector<double> and a
// HeightArithmetic beside the neighbourhood, for expansion as declarations below and as
// definitions in ops_instances_nonflat_morphology.cpp. The plain operations write the input's
// pixel type, whereas the BeforeConversion ones write double for every input:
// greyDilation<std::uint8_t> fills an ImageView<std::uint8_t>,
// greyDilationBeforeConversion<std::uint8_t> an ImageView<double>. The vector stays double
// whatever the pixel type. General and fuzz lists together cover ten pixel types for the plain
// operations, but the BeforeConversion ones have only the five of the general list, so another
// type needs a new entry.
#define ZORVANE_NONFLAT_MORPHOLOGY_INSTANCES(X)                                                 \
  X(void greyDilation<double>(ImageView<const double>, ImageView<double>,                       \
                              const NeighborhoodDescription&, const std::vector<double>&,       \
                              const Border&, unsigned, HeightArithmetic))                       \
  X(void greyDilation<float>(ImageView<const float>, ImageView<float>,                          \
                             const NeighborhoodDescription&, const std::vector<double>&,        \
                             const Border&, unsigned, HeightArithmetic))                        \
  X(void greyDilation<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&, \
                                    const Border&, unsigned, HeightArithmetic))                 \
  X(void greyDilation<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&, \
                                    const Border&, unsigned, HeightArithmetic))                 \
  X(void greyDilation<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&, \
                                    const Border&, unsigned, HeightArithmetic))                 \
  X(void greyDilationBeforeConversion<double>(                                                  \
      ImageView<const double>, ImageView<double>, const NeighborhoodDescription&,               \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyDilationBeforeConversion<float>(                                                   \
      ImageView<const float>, ImageView<double>, const NeighborhoodDescription&,                \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyDilationBeforeConversion<std::uint8_t>(                                            \
      ImageView<const std::uint8_t>, ImageView<double>, const NeighborhoodDescription&,         \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyDilationBeforeConversion<std::int64_t>(                                            \
      ImageView<const std::int64_t>, ImageView<double>, const NeighborhoodDescription&,         \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyDilationBeforeConversion<std::int16_t>(                                            \
      ImageView<const std::int16_t>, ImageView<double>, const NeighborhoodDescription&,         \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyErosion<double>(ImageView<const double>, ImageView<double>,                        \
                             const NeighborhoodDescription&, const std::vector<double>&,        \
                             const Border&, unsigned, HeightArithmetic))                        \
  X(void greyErosion<float>(ImageView<const float>, ImageView<float>,                           \
                            const NeighborhoodDescription&, const std::vector<double>&,         \
                            const Border&, unsigned, HeightArithmetic))                         \
  X(void greyErosion<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,      \
                                   const NeighborhoodDescription&, const std::vector<double>&,  \
                                   const Border&, unsigned, HeightArithmetic))                  \
  X(void greyErosion<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,      \
                                   const NeighborhoodDescription&, const std::vector<double>&,  \
                                   const Border&, unsigned, HeightArithmetic))                  \
  X(void greyErosion<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,      \
                                   const NeighborhoodDescription&, const std::vector<double>&,  \
                                   const Border&, unsigned, HeightArithmetic))                  \
  X(void greyErosionBeforeConversion<double>(                                                   \
      ImageView<const double>, ImageView<double>, const NeighborhoodDescription&,               \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyErosionBeforeConversion<float>(                                                    \
      ImageView<const float>, ImageView<double>, const NeighborhoodDescription&,                \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyErosionBeforeConversion<std::uint8_t>(                                             \
      ImageView<const std::uint8_t>, ImageView<double>, const NeighborhoodDescription&,         \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyErosionBeforeConversion<std::int64_t>(                                             \
      ImageView<const std::int64_t>, ImageView<double>, const NeighborhoodDescription&,         \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))                   \
  X(void greyErosionBeforeConversion<std::int16_t>(                                             \
      ImageView<const std::int16_t>, ImageView<double>, const NeighborhoodDescription&,         \
      const std::vector<double>&, const Border&, unsigned, HeightArithmetic))

// Called by the fuzz families only.
#define ZORVANE_NONFLAT_MORPHOLOGY_FUZZ_INSTANCES(X)                                               \
  X(void greyDilation<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned, HeightArithmetic))                     \
  X(void greyDilation<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,   \
                           const std::vector<double>&, const Border&, unsigned, HeightArithmetic)) \
  X(void greyDilation<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                    \
                                const NeighborhoodDescription&, const std::vector<double>&,        \
                                const Border&, unsigned, HeightArithmetic))                        \
  X(void greyDilation<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,     \
                                     const NeighborhoodDescription&, const std::vector<double>&,   \
                                     const Border&, unsigned, HeightArithmetic))                   \
  X(void greyDilation<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                     const NeighborhoodDescription&, const std::vector<double>&,   \
                                     const Border&, unsigned, HeightArithmetic))                   \
  X(void greyErosion<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,            \
                                  const NeighborhoodDescription&, const std::vector<double>&,      \
                                  const Border&, unsigned, HeightArithmetic))                      \
  X(void greyErosion<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const std::vector<double>&, const Border&, unsigned, HeightArithmetic))  \
  X(void greyErosion<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const std::vector<double>&,         \
                               const Border&, unsigned, HeightArithmetic))                         \
  X(void greyErosion<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned, HeightArithmetic))                    \
  X(void greyErosion<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,      \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned, HeightArithmetic))

namespace zorvane {
// greyDilation and greyErosion share their names and template arguments with entries of
// ops_instances_morphology.hpp; the parameter list alone selects the overload, so the
// std::vector<double> and HeightArithmetic must stay in each signature. Compile the callers and
// ops_instances_nonflat_morphology.cpp with the same setting of ZORVANE_OPS_FUZZ_INSTANCES,
// because both the declarations here and the definitions there depend on it. If only a caller sets
// it, greyDilation<std::int8_t> is declared as instantiated elsewhere but that file does not
// define it, and the link can fail. A new entry goes into one list only, so that it is not defined
// twice when the macro is set.
ZORVANE_NONFLAT_MORPHOLOGY_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_NONFLAT_MORPHOLOGY_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
