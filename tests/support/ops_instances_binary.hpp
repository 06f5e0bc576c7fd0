// The specialisations of the operations of zorvane/binary.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/binary.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// Takes the name of a macro and applies it to each declaration, so one list yields both the extern
// declarations and the definitions. Entries carry no semicolon, because the applied macro appends
// it. Input and output share one pixel type in each entry, and an entry must repeat the template's
// parameter list exactly, or the instantiation matches no template. The lines are joined before
// comments are removed, so a // comment inside the list would swallow the entries after it.
// binaryHitOrMiss takes two descriptions and is listed here for std::uint8_t; its bool form is in
// the list below.
#define ZORVANE_BINARY_INSTANCES(X)                                                            \
  X(void binaryDilation<bool>(ImageView<const bool>, ImageView<bool>,                          \
                              const NeighborhoodDescription&, const BinaryPasses&, unsigned))  \
  X(void binaryDilation<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,  \
                                      const NeighborhoodDescription&, const BinaryPasses&,     \
                                      unsigned))                                               \
  X(void binaryErosion<bool>(ImageView<const bool>, ImageView<bool>,                           \
                             const NeighborhoodDescription&, const BinaryPasses&, unsigned))   \
  X(void binaryErosion<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>,   \
                                     const NeighborhoodDescription&, const BinaryPasses&,      \
                                     unsigned))                                                \
  X(void binaryFillHoles<bool>(ImageView<const bool>, ImageView<bool>,                         \
                               const NeighborhoodDescription&, unsigned))                      \
  X(void binaryFillHoles<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>, \
                                       const NeighborhoodDescription&, unsigned))              \
  X(void binaryHitOrMiss<std::uint8_t>(ImageView<const std::uint8_t>, ImageView<std::uint8_t>, \
                                       const NeighborhoodDescription&,                         \
                                       const NeighborhoodDescription&, unsigned))

// Called by the fuzz families only.
#define ZORVANE_BINARY_FUZZ_INSTANCES(X)                                                       \
  X(void binaryHitOrMiss<bool>(ImageView<const bool>, ImageView<bool>,                         \
                               const NeighborhoodDescription&, const NeighborhoodDescription&, \
                               unsigned))

namespace zorvane {
// Expanded inside the namespace because the entries use unqualified names such as ImageView and
// the templates belong to it. It must follow the include of zorvane/binary.hpp, which declares
// them. From here on a caller does not instantiate the listed functions implicitly and depends on
// a definition at link time. A source that defines them may include this header too, since a
// definition is allowed after an extern declaration. The macro tested next has to be set alike for
// the callers and for the sources that define the fuzz entries, or a caller may refer to a
// function that was not built.
ZORVANE_BINARY_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_BINARY_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
