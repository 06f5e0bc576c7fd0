// The definitions of ops_instances_morphology.hpp of 8- and 16-bit and boolean input pixels.
#include "ops_instances_morphology.hpp"

namespace zorvane {
ZORVANE_MORPHOLOGY_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_MORPHOLOGY_NARROW_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
