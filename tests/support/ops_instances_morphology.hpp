// The specialisations of the operations of zorvane/morphology.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/morphology.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Of 8- and 16-bit and boolean input pixels.
#define ZORVANE_MORPHOLOGY_NARROW_INSTANCES(X)                                                  \
  X(std::vector<bool> binaryDilation<const bool>(                                               \
      ImageView<const bool>, const NeighborhoodDescription&, const Border&, unsigned))          \
  X(std::vector<bool> binaryDilation<const bool>(ImageView<const bool>,                         \
                                                 const NeighborhoodDescription&, unsigned))     \
  X(std::vector<std::uint8_t> binaryDilation<const std::uint8_t>(                               \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::uint8_t> binaryDilation<const std::uint8_t>(                               \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, unsigned))                 \
  X(void binaryDilation<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,   \
                                      const NeighborhoodDescription&, const Border&, unsigned)) \
  X(void binaryDilation<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,   \
                                      const NeighborhoodDescription&, unsigned))                \
  X(void binaryDilation<bool>(ImageView<const bool>, ImageView<bool>,                           \
                              const NeighborhoodDescription&, const Border&, unsigned))         \
  X(std::vector<std::uint8_t> binaryErosion<const std::uint8_t>(                                \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::uint8_t> binaryErosion<const std::uint8_t>(                                \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, unsigned))                 \
  X(void binaryErosion<bool>(ImageView<const bool>, ImageView<bool>,                            \
                             const NeighborhoodDescription&, const Border&, unsigned))          \
  X(void binaryErosion<bool>(ImageView<const bool>, ImageView<bool>,                            \
                             const NeighborhoodDescription&, unsigned))                         \
  X(void binaryErosion<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,    \
                                     const NeighborhoodDescription&, const Border&, unsigned))  \
  X(void binaryErosion<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,    \
                                     const NeighborhoodDescription&, unsigned))                 \
  X(std::vector<std::int8_t> greyDilation<const std::int8_t>(                                   \
      ImageView<const std::int8_t>, const NeighborhoodDescription&, const Border&, unsigned))   \
  X(std::vector<std::int8_t> greyDilation<const std::int8_t>(                                   \
      ImageView<const std::int8_t>, const NeighborhoodDescription&, unsigned))                  \
  X(std::vector<std::uint8_t> greyDilation<const std::uint8_t>(                                 \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::uint8_t> greyDilation<const std::uint8_t>(                                 \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, unsigned))                 \
  X(std::vector<std::int16_t> greyDilation<const std::int16_t>(                                 \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::int16_t> greyDilation<const std::int16_t>(                                 \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, unsigned))                 \
  X(std::vector<std::uint16_t> greyDilation<const std::uint16_t>(                               \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, const Border&, unsigned)) \
  X(std::vector<std::uint16_t> greyDilation<const std::uint16_t>(                               \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, unsigned))                \
  X(void greyDilation<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,     \
                                    const NeighborhoodDescription&, const Border&, unsigned))   \
  X(void greyDilation<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,     \
                                    const NeighborhoodDescription&, unsigned))                  \
  X(void greyDilation<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,     \
                                    const NeighborhoodDescription&, const Border&, unsigned))   \
  X(std::vector<std::uint8_t> greyErosion<const std::uint8_t>(                                  \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::uint8_t> greyErosion<const std::uint8_t>(                                  \
      ImageView<const std::uint8_t>, const NeighborhoodDescription&, unsigned))                 \
  X(std::vector<std::int16_t> greyErosion<const std::int16_t>(                                  \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::int16_t> greyErosion<const std::int16_t>(                                  \
      ImageView<const std::int16_t>, const NeighborhoodDescription&, unsigned))                 \
  X(void greyErosion<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,         \
                                  const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void greyErosion<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,         \
                                  const NeighborhoodDescription&, unsigned))                    \
  X(void greyErosion<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,      \
                                   const NeighborhoodDescription&, const Border&, unsigned))    \
  X(void greyErosion<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,      \
                                   const NeighborhoodDescription&, unsigned))                   \
  X(void greyErosion<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,      \
                                   const NeighborhoodDescription&, const Border&, unsigned))    \
  X(void greyErosion<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,      \
                                   const NeighborhoodDescription&, unsigned))                   \
  X(void greyErosion<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,   \
                                    const NeighborhoodDescription&, const Border&, unsigned))   \
  X(void greyErosion<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,   \
                                    const NeighborhoodDescription&, unsigned))

// Of 8- and 16-bit and boolean input pixels, called by the fuzz families only.
#define ZORVANE_MORPHOLOGY_NARROW_FUZZ_INSTANCES(X)                                            \
  X(std::vector<bool> binaryErosion<const bool>(                                               \
      ImageView<const bool>, const NeighborhoodDescription&, const Border&, unsigned))         \
  X(void greyDilation<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,       \
                                   const NeighborhoodDescription&, const Border&, unsigned))   \
  X(void greyDilation<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>, \
                                     const NeighborhoodDescription&, const Border&, unsigned)) \
  X(std::vector<std::int8_t> greyErosion<const std::int8_t>(                                   \
      ImageView<const std::int8_t>, const NeighborhoodDescription&, const Border&, unsigned))  \
  X(std::vector<std::uint16_t> greyErosion<const std::uint16_t>(                               \
      ImageView<const std::uint16_t>, const NeighborhoodDescription&, const Border&, unsigned))

// Of 32- and 64-bit and floating-point input pixels.
#define ZORVANE_MORPHOLOGY_WIDE_INSTANCES(X)                                                       \
  X(std::vector<double> greyDilation<const double>(                                                \
      ImageView<const double>, const NeighborhoodDescription&, const Border&, unsigned))           \
  X(std::vector<double> greyDilation<const double>(ImageView<const double>,                        \
                                                   const NeighborhoodDescription&, unsigned))      \
  X(std::vector<float> greyDilation<const float>(                                                  \
      ImageView<const float>, const NeighborhoodDescription&, const Border&, unsigned))            \
  X(std::vector<float> greyDilation<const float>(ImageView<const float>,                           \
                                                 const NeighborhoodDescription&, unsigned))        \
  X(std::vector<int> greyDilation<const int>(ImageView<const int>, const NeighborhoodDescription&, \
                                             const Border&, unsigned))                             \
  X(std::vector<int> greyDilation<const int>(ImageView<const int>, const NeighborhoodDescription&, \
                                             unsigned))                                            \
  X(std::vector<unsigned> greyDilation<const unsigned>(                                            \
      ImageView<const unsigned>, const NeighborhoodDescription&, const Border&, unsigned))         \
  X(std::vector<unsigned> greyDilation<const unsigned>(ImageView<const unsigned>,                  \
                                                       const NeighborhoodDescription&, unsigned))  \
  X(std::vector<std::int64_t> greyDilation<const std::int64_t>(                                    \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, const Border&, unsigned))     \
  X(std::vector<std::int64_t> greyDilation<const std::int64_t>(                                    \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, unsigned))                    \
  X(std::vector<std::uint64_t> greyDilation<const std::uint64_t>(                                  \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, const Border&, unsigned))    \
  X(std::vector<std::uint64_t> greyDilation<const std::uint64_t>(                                  \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, unsigned))                   \
  X(void greyDilation<float>(ImageView<const float>, ImageView<float>,                             \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void greyDilation<float>(ImageView<const float>, ImageView<float>,                             \
                             const NeighborhoodDescription&, unsigned))                            \
  X(void greyDilation<double>(ImageView<const double>, ImageView<double>,                          \
                              const NeighborhoodDescription&, const Border&, unsigned))            \
  X(void greyDilation<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,        \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(std::vector<double> greyErosion<const double>(                                                 \
      ImageView<const double>, const NeighborhoodDescription&, const Border&, unsigned))           \
  X(std::vector<double> greyErosion<const double>(ImageView<const double>,                         \
                                                  const NeighborhoodDescription&, unsigned))       \
  X(std::vector<float> greyErosion<const float>(                                                   \
      ImageView<const float>, const NeighborhoodDescription&, const Border&, unsigned))            \
  X(std::vector<float> greyErosion<const float>(ImageView<const float>,                            \
                                                const NeighborhoodDescription&, unsigned))         \
  X(void greyErosion<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void greyErosion<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, unsigned))                            \
  X(void greyErosion<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const Border&, unsigned))              \
  X(void greyErosion<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, unsigned))                             \
  X(void greyErosion<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const Border&, unsigned))                                                \
  X(void greyErosion<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          unsigned))                                                               \
  X(void greyErosion<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const Border&, unsigned))           \
  X(void greyErosion<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, unsigned))                          \
  X(void greyErosion<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyErosion<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, unsigned))                      \
  X(void greyErosion<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void greyErosion<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, unsigned))                     \
  X(std::vector<std::int64_t> greyErosion<const std::int64_t>(                                     \
      ImageView<const std::int64_t>, const NeighborhoodDescription&, const Border&, unsigned))     \
  X(std::vector<std::uint64_t> greyErosion<const std::uint64_t>(                                   \
      ImageView<const std::uint64_t>, const NeighborhoodDescription&, const Border&, unsigned))

// Of 32- and 64-bit and floating-point input pixels, called by the fuzz families only.
#define ZORVANE_MORPHOLOGY_WIDE_FUZZ_INSTANCES(X)                                                 \
  X(void greyDilation<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,  \
                           const Border&, unsigned))                                              \
  X(void greyDilation<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                   \
                                const NeighborhoodDescription&, const Border&, unsigned))         \
  X(void greyDilation<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,    \
                                     const NeighborhoodDescription&, const Border&, unsigned))    \
  X(std::vector<int> greyErosion<const int>(ImageView<const int>, const NeighborhoodDescription&, \
                                            const Border&, unsigned))                             \
  X(std::vector<unsigned> greyErosion<const unsigned>(                                            \
      ImageView<const unsigned>, const NeighborhoodDescription&, const Border&, unsigned))

namespace zorvane {
// Both widths are declared here, but each is defined in its own .cpp file, so an entry moved
// between the narrow and wide lists also moves the file that compiles it. The template argument
// tells the two forms apart: binaryDilation<const bool> returns a std::vector<bool>, while
// binaryDilation<bool> writes to an ImageView<bool>. An overload with a Border and one without
// need separate entries. Without ZORVANE_OPS_FUZZ_INSTANCES the fuzz entries are not declared: a
// call of greyErosion<const int>, which returns a vector, is then instantiated in the calling
// file, although the void greyErosion<int> is still declared.
ZORVANE_MORPHOLOGY_NARROW_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_MORPHOLOGY_WIDE_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_MORPHOLOGY_NARROW_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_MORPHOLOGY_WIDE_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
