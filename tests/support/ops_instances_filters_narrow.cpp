// The definitions of ops_instances_filters.hpp of 8- and 16-bit and boolean input pixels.
#include "ops_instances_filters.hpp"

namespace zorvane {
ZORVANE_FILTERS_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_FILTERS_NARROW_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
