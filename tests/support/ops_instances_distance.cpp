// The definitions of ops_instances_distance.hpp.
#include "ops_instances_distance.hpp"

namespace zorvane {
ZORVANE_DISTANCE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
