// The definitions of ops_instances_morphology.hpp of narrow input.
#include "ops_instances_morphology.hpp"

namespace zorvane {
ZORVANE_MORPHOLOGY_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
