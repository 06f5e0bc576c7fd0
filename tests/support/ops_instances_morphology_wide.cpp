// The definitions of ops_instances_morphology.hpp of wide input.
#include "ops_instances_morphology.hpp"

namespace zorvane {
ZORVANE_MORPHOLOGY_WIDE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
