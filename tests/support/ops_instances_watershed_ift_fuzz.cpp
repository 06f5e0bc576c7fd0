// The definitions of ops_instances_watershed_ift.hpp that only the fuzz families call.
#include "ops_instances_watershed_ift.hpp"

namespace zorvane {
ZORVANE_WATERSHED_IFT_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
