// The definitions of ops_instances_filters.hpp that only the fuzz families call.
#include "ops_instances_filters.hpp"

namespace zorvane {
ZORVANE_FILTERS_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
