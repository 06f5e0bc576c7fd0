// The definitions of ops_instances_filters.hpp of 32- and 64-bit and floating-point input pixels.
#include "ops_instances_filters.hpp"

namespace zorvane {
ZORVANE_FILTERS_WIDE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_FILTERS_WIDE_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
