// The definitions of ops_instances_compound.hpp of narrow input.
#include "ops_instances_compound.hpp"

namespace zorvane {
ZORVANE_COMPOUND_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
