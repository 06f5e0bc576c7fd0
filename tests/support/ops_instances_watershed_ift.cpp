// The definitions of ops_instances_watershed_ift.hpp.
#include "ops_instances_watershed_ift.hpp"

namespace zorvane {
ZORVANE_WATERSHED_IFT_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_WATERSHED_IFT_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
