// The definitions of ops_instances_morphology.hpp of 32- and 64-bit and floating-point input
// pixels.
#include "ops_instances_morphology.hpp"

namespace zorvane {
ZORVANE_MORPHOLOGY_WIDE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_MORPHOLOGY_WIDE_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
