// The definitions of ops_instances_filters.hpp of narrow input.
#include "ops_instances_filters.hpp"

namespace zorvane {
ZORVANE_FILTERS_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
