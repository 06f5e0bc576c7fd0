// The definitions of ops_instances_filters.hpp of wide input.
#include "ops_instances_filters.hpp"

namespace zorvane {
ZORVANE_FILTERS_WIDE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
