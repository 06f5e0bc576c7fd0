// The definitions of ops_instances_compound.hpp of wide input.
#include "ops_instances_compound.hpp"

namespace zorvane {
ZORVANE_COMPOUND_WIDE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
