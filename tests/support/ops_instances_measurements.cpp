// The definitions of ops_instances_measurements.hpp.
#include "ops_instances_measurements.hpp"

namespace zorvane {
ZORVANE_MEASUREMENTS_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
