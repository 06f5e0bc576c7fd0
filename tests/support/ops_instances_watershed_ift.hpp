// The specialisations of the operations of zorvane/watershed_ift.hpp that the tests
// and the fuzz families call, compiled once per build (see ops_instances.hpp).
#pragma once

#include <zorvane/watershed_ift.hpp>

#include <cstdint>
#include <vector>

#include "ops_instances.hpp"

// The template argument list of each entry, as in watershedIft<std::uint8_t, int, int>, has commas
// that no parentheses protect, so the preprocessor splits one entry into three arguments: the text
// up to std::uint8_t, then int, then the rest with the parameter list. Any macro passed as X must
// therefore be variadic and put its arguments back together with the commas. The commas between
// the function parameters cause no split, because they lie within parentheses. In each entry the
// three types are, in order, the pixels of the first, second and third ImageView.
#define ZORVANE_WATERSHED_IFT_INSTANCES(X)                                                         \
  X(void watershedIft<std::uint8_t, int, int>(ImageView<const std::uint8_t>, ImageView<const int>, \
                                              ImageView<int>, const NeighborhoodDescription&))     \
  X(void watershedIft<std::uint8_t, std::int16_t, std::int16_t>(                                   \
      ImageView<const std::uint8_t>, ImageView<const std::int16_t>, ImageView<std::int16_t>,       \
      const NeighborhoodDescription&))                                                             \
  X(void watershedIft<std::uint16_t, std::int16_t, std::int16_t>(                                  \
      ImageView<const std::uint16_t>, ImageView<const std::int16_t>, ImageView<std::int16_t>,      \
      const NeighborhoodDescription&))

// Called by the fuzz families only.
#define ZORVANE_WATERSHED_IFT_FUZZ_INSTANCES(X)                                      \
  X(void watershedIft<std::uint16_t, int, int>(ImageView<const std::uint16_t>,       \
                                               ImageView<const int>, ImageView<int>, \
                                               const NeighborhoodDescription&))

namespace zorvane {
// These declarations come after the include of zorvane/watershed_ift.hpp because an explicit
// instantiation needs its template declared first. A call with types from the list, such as
// std::uint8_t, int, int, relies on the definition in ops_instances_watershed_ift.cpp, so a test
// that calls it must link that unit. The std::uint16_t, int, int entry is declared only under
// ZORVANE_OPS_FUZZ_INSTANCES; without that macro, nothing here affects a call with those types,
// and it is instantiated from the template as usual.
ZORVANE_WATERSHED_IFT_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_WATERSHED_IFT_FUZZ_INSTANCES(ZORVANE_EXTERN_INSTANCE)
#endif
}  // namespace zorvane
