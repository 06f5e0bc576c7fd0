// The definitions of ops_instances_compound.hpp of 8- and 16-bit and boolean input pixels.
#include "ops_instances_compound.hpp"

namespace zorvane {
ZORVANE_COMPOUND_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_COMPOUND_NARROW_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
