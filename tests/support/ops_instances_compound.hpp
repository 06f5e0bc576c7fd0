// The specialisations of the operations of zorvane/compound.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/compound.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"
#include "ops_instances_morphology.hpp"
#include "ops_instances_nonflat_morphology.hpp"

// Of 8- and 16-bit and boolean input pixels.
#define ZORVANE_COMPOUND_NARROW_INSTANCES(X)                                                       \
  X(void binaryBlackTopHat<bool>(ImageView<const bool>, ImageView<bool>,                           \
                                 const NeighborhoodDescription&, const Border&, unsigned))         \
  X(void binaryBlackTopHat<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,   \
                                         const NeighborhoodDescription&, const Border&, unsigned)) \
  X(void binaryClosing<bool>(ImageView<const bool>, ImageView<bool>,                               \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void binaryClosing<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,       \
                                     const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void binaryGradient<bool>(ImageView<const bool>, ImageView<bool>,                              \
                              const NeighborhoodDescription&, const Border&, unsigned))            \
  X(void binaryGradient<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,      \
                                      const NeighborhoodDescription&, const Border&, unsigned))    \
  X(void binaryOpening<bool>(ImageView<const bool>, ImageView<bool>,                               \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void binaryOpening<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,       \
                                     const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void binaryWhiteTopHat<bool>(ImageView<const bool>, ImageView<bool>,                           \
                                 const NeighborhoodDescription&, const Border&, unsigned))         \
  X(void binaryWhiteTopHat<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,   \
                                         const NeighborhoodDescription&, const Border&, unsigned)) \
  X(void blackTopHat<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void blackTopHat<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void blackTopHat<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void blackTopHat<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void greyClosing<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyClosing<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void greyClosing<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyClosing<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void greyOpening<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyOpening<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void greyOpening<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyOpening<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void morphologicalGradient<std::uint8_t>(                                                      \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const NeighborhoodDescription&,      \
      const Border&, unsigned))                                                                    \
  X(void morphologicalGradient<std::uint8_t>(                                                      \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void morphologicalGradient<std::int16_t>(                                                      \
      ImageView<const std::int16_t>, ImageView<std::int16_t>, const NeighborhoodDescription&,      \
      const Border&, unsigned))                                                                    \
  X(void morphologicalGradient<std::int16_t>(                                                      \
      ImageView<const std::int16_t>, ImageView<std::int16_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void morphologicalLaplace<std::uint8_t>(                                                       \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const NeighborhoodDescription&,      \
      const Border&, unsigned))                                                                    \
  X(void morphologicalLaplace<std::uint8_t>(                                                       \
      ImageView<const std::uint8_t>, ImageView<std::uint8_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void morphologicalLaplace<std::int16_t>(                                                       \
      ImageView<const std::int16_t>, ImageView<std::int16_t>, const NeighborhoodDescription&,      \
      const Border&, unsigned))                                                                    \
  X(void morphologicalLaplace<std::int16_t>(                                                       \
      ImageView<const std::int16_t>, ImageView<std::int16_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void whiteTopHat<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void whiteTopHat<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void whiteTopHat<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void whiteTopHat<std::int16_t>(ImageView<const std::int16_t>, ImageView<std::int16_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))

// Of 8- and 16-bit and boolean input pixels, called by the fuzz families only.
#define ZORVANE_COMPOUND_NARROW_FUZZ_INSTANCES(X)                                                 \
  X(void blackTopHat<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void blackTopHat<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const std::vector<double>&,     \
                                  const Border&, unsigned))                                       \
  X(void blackTopHat<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void blackTopHat<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&,   \
                                    const Border&, unsigned))                                     \
  X(void greyClosing<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyClosing<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const std::vector<double>&,     \
                                  const Border&, unsigned))                                       \
  X(void greyClosing<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void greyClosing<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&,   \
                                    const Border&, unsigned))                                     \
  X(void greyOpening<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyOpening<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const std::vector<double>&,     \
                                  const Border&, unsigned))                                       \
  X(void greyOpening<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void greyOpening<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&,   \
                                    const Border&, unsigned))                                     \
  X(void morphologicalGradient<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>, \
                                            const NeighborhoodDescription&, const Border&,        \
                                            unsigned))                                            \
  X(void morphologicalGradient<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>, \
                                            const NeighborhoodDescription&,                       \
                                            const std::vector<double>&, const Border&, unsigned)) \
  X(void morphologicalGradient<std::uint16_t>(                                                    \
      ImageView<const std::uint16_t>, ImageView<std::uint16_t>, const NeighborhoodDescription&,   \
      const Border&, unsigned))                                                                   \
  X(void morphologicalGradient<std::uint16_t>(                                                    \
      ImageView<const std::uint16_t>, ImageView<std::uint16_t>, const NeighborhoodDescription&,   \
      const std::vector<double>&, const Border&, unsigned))                                       \
  X(void morphologicalLaplace<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,  \
                                           const NeighborhoodDescription&, const Border&,         \
                                           unsigned))                                             \
  X(void morphologicalLaplace<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,  \
                                           const NeighborhoodDescription&,                        \
                                           const std::vector<double>&, const Border&, unsigned))  \
  X(void morphologicalLaplace<std::uint16_t>(                                                     \
      ImageView<const std::uint16_t>, ImageView<std::uint16_t>, const NeighborhoodDescription&,   \
      const Border&, unsigned))                                                                   \
  X(void morphologicalLaplace<std::uint16_t>(                                                     \
      ImageView<const std::uint16_t>, ImageView<std::uint16_t>, const NeighborhoodDescription&,   \
      const std::vector<double>&, const Border&, unsigned))                                       \
  X(void whiteTopHat<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void whiteTopHat<std::int8_t>(ImageView<const std::int8_t>, ImageView<std::int8_t>,           \
                                  const NeighborhoodDescription&, const std::vector<double>&,     \
                                  const Border&, unsigned))                                       \
  X(void whiteTopHat<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void whiteTopHat<std::uint16_t>(ImageView<const std::uint16_t>, ImageView<std::uint16_t>,     \
                                    const NeighborhoodDescription&, const std::vector<double>&,   \
                                    const Border&, unsigned))

// Of 32- and 64-bit and floating-point input pixels.
#define ZORVANE_COMPOUND_WIDE_INSTANCES(X)                                                         \
  X(void blackTopHat<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void blackTopHat<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const std::vector<double>&,           \
                             const Border&, unsigned))                                             \
  X(void blackTopHat<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const Border&, unsigned))              \
  X(void blackTopHat<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const std::vector<double>&,            \
                            const Border&, unsigned))                                              \
  X(void blackTopHat<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void blackTopHat<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void greyClosing<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void greyClosing<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const std::vector<double>&,           \
                             const Border&, unsigned))                                             \
  X(void greyClosing<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const Border&, unsigned))              \
  X(void greyClosing<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const std::vector<double>&,            \
                            const Border&, unsigned))                                              \
  X(void greyClosing<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyClosing<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void greyOpening<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void greyOpening<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const std::vector<double>&,           \
                             const Border&, unsigned))                                             \
  X(void greyOpening<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const Border&, unsigned))              \
  X(void greyOpening<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const std::vector<double>&,            \
                            const Border&, unsigned))                                              \
  X(void greyOpening<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void greyOpening<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void morphologicalGradient<double>(ImageView<const double>, ImageView<double>,                 \
                                       const NeighborhoodDescription&, const Border&, unsigned))   \
  X(void morphologicalGradient<double>(ImageView<const double>, ImageView<double>,                 \
                                       const NeighborhoodDescription&, const std::vector<double>&, \
                                       const Border&, unsigned))                                   \
  X(void morphologicalGradient<float>(ImageView<const float>, ImageView<float>,                    \
                                      const NeighborhoodDescription&, const Border&, unsigned))    \
  X(void morphologicalGradient<float>(ImageView<const float>, ImageView<float>,                    \
                                      const NeighborhoodDescription&, const std::vector<double>&,  \
                                      const Border&, unsigned))                                    \
  X(void morphologicalGradient<std::int64_t>(                                                      \
      ImageView<const std::int64_t>, ImageView<std::int64_t>, const NeighborhoodDescription&,      \
      const Border&, unsigned))                                                                    \
  X(void morphologicalGradient<std::int64_t>(                                                      \
      ImageView<const std::int64_t>, ImageView<std::int64_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void morphologicalLaplace<double>(ImageView<const double>, ImageView<double>,                  \
                                      const NeighborhoodDescription&, const Border&, unsigned))    \
  X(void morphologicalLaplace<double>(ImageView<const double>, ImageView<double>,                  \
                                      const NeighborhoodDescription&, const std::vector<double>&,  \
                                      const Border&, unsigned))                                    \
  X(void morphologicalLaplace<float>(ImageView<const float>, ImageView<float>,                     \
                                     const NeighborhoodDescription&, const Border&, unsigned))     \
  X(void morphologicalLaplace<float>(ImageView<const float>, ImageView<float>,                     \
                                     const NeighborhoodDescription&, const std::vector<double>&,   \
                                     const Border&, unsigned))                                     \
  X(void morphologicalLaplace<std::int64_t>(                                                       \
      ImageView<const std::int64_t>, ImageView<std::int64_t>, const NeighborhoodDescription&,      \
      const Border&, unsigned))                                                                    \
  X(void morphologicalLaplace<std::int64_t>(                                                       \
      ImageView<const std::int64_t>, ImageView<std::int64_t>, const NeighborhoodDescription&,      \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void whiteTopHat<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const Border&, unsigned))             \
  X(void whiteTopHat<double>(ImageView<const double>, ImageView<double>,                           \
                             const NeighborhoodDescription&, const std::vector<double>&,           \
                             const Border&, unsigned))                                             \
  X(void whiteTopHat<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const Border&, unsigned))              \
  X(void whiteTopHat<float>(ImageView<const float>, ImageView<float>,                              \
                            const NeighborhoodDescription&, const std::vector<double>&,            \
                            const Border&, unsigned))                                              \
  X(void whiteTopHat<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void whiteTopHat<std::int64_t>(ImageView<const std::int64_t>, ImageView<std::int64_t>,         \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))

// Of 32- and 64-bit and floating-point input pixels, called by the fuzz families only.
#define ZORVANE_COMPOUND_WIDE_FUZZ_INSTANCES(X)                                                    \
  X(void blackTopHat<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const Border&, unsigned))                                                \
  X(void blackTopHat<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const std::vector<double>&, const Border&, unsigned))                    \
  X(void blackTopHat<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const Border&, unsigned))           \
  X(void blackTopHat<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const std::vector<double>&,         \
                               const Border&, unsigned))                                           \
  X(void blackTopHat<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void blackTopHat<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned))                                      \
  X(void greyClosing<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const Border&, unsigned))                                                \
  X(void greyClosing<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const std::vector<double>&, const Border&, unsigned))                    \
  X(void greyClosing<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const Border&, unsigned))           \
  X(void greyClosing<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const std::vector<double>&,         \
                               const Border&, unsigned))                                           \
  X(void greyClosing<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void greyClosing<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned))                                      \
  X(void greyOpening<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const Border&, unsigned))                                                \
  X(void greyOpening<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const std::vector<double>&, const Border&, unsigned))                    \
  X(void greyOpening<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const Border&, unsigned))           \
  X(void greyOpening<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const std::vector<double>&,         \
                               const Border&, unsigned))                                           \
  X(void greyOpening<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void greyOpening<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned))                                      \
  X(void morphologicalGradient<int>(ImageView<const int>, ImageView<int>,                          \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void morphologicalGradient<int>(ImageView<const int>, ImageView<int>,                          \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned))                                      \
  X(void morphologicalGradient<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,           \
                                         const NeighborhoodDescription&, const Border&, unsigned)) \
  X(void morphologicalGradient<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,           \
                                         const NeighborhoodDescription&,                           \
                                         const std::vector<double>&, const Border&, unsigned))     \
  X(void morphologicalGradient<std::uint64_t>(                                                     \
      ImageView<const std::uint64_t>, ImageView<std::uint64_t>, const NeighborhoodDescription&,    \
      const Border&, unsigned))                                                                    \
  X(void morphologicalGradient<std::uint64_t>(                                                     \
      ImageView<const std::uint64_t>, ImageView<std::uint64_t>, const NeighborhoodDescription&,    \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void morphologicalLaplace<int>(ImageView<const int>, ImageView<int>,                           \
                                   const NeighborhoodDescription&, const Border&, unsigned))       \
  X(void morphologicalLaplace<int>(ImageView<const int>, ImageView<int>,                           \
                                   const NeighborhoodDescription&, const std::vector<double>&,     \
                                   const Border&, unsigned))                                       \
  X(void morphologicalLaplace<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,            \
                                        const NeighborhoodDescription&, const Border&, unsigned))  \
  X(void morphologicalLaplace<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,            \
                                        const NeighborhoodDescription&,                            \
                                        const std::vector<double>&, const Border&, unsigned))      \
  X(void morphologicalLaplace<std::uint64_t>(                                                      \
      ImageView<const std::uint64_t>, ImageView<std::uint64_t>, const NeighborhoodDescription&,    \
      const Border&, unsigned))                                                                    \
  X(void morphologicalLaplace<std::uint64_t>(                                                      \
      ImageView<const std::uint64_t>, ImageView<std::uint64_t>, const NeighborhoodDescription&,    \
      const std::vector<double>&, const Border&, unsigned))                                        \
  X(void whiteTopHat<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const Border&, unsigned))                                                \
  X(void whiteTopHat<int>(ImageView<const int>, ImageView<int>, const NeighborhoodDescription&,    \
                          const std::vector<double>&, const Border&, unsigned))                    \
  X(void whiteTopHat<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const Border&, unsigned))           \
  X(void whiteTopHat<unsigned>(ImageView<const unsigned>, ImageView<unsigned>,                     \
                               const NeighborhoodDescription&, const std::vector<double>&,         \
                               const Border&, unsigned))                                           \
  X(void whiteTopHat<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const Border&, unsigned))      \
  X(void whiteTopHat<std::uint64_t>(ImageView<const std::uint64_t>, ImageView<std::uint64_t>,      \
                                    const NeighborhoodDescription&, const std::vector<double>&,    \
                                    const Border&, unsigned))

namespace zorvane {
// Declares the entries for the narrow and then the wide pixel types; the fuzz lists follow the
// same split. The binary operations occur in the narrow list alone, for bool and std::uint8_t. The
// others have two entries per pixel type, which differ by the std::vector<double> parameter: these
// are separate overloads, so a new pixel type needs both, and one left out is instantiated
// wherever it is called. A caller that includes this header must link the definitions of the
// listed functions it uses, including the fuzz entries when ZORVANE_OPS_FUZZ_INSTANCES is defined
// for it.
ZORVANE_COMPOUND_NARROW_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_COMPOUND_WIDE_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_COMPOUND_NARROW_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
ZORVANE_COMPOUND_WIDE_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
