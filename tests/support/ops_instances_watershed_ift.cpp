// The definitions of ops_instances_watershed_ift.hpp.
#include "ops_instances_watershed_ift.hpp"

namespace zorvane {
ZORVANE_WATERSHED_IFT_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
