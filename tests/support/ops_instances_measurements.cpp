// The definitions of ops_instances_measurements.hpp.
#include "ops_instances_measurements.hpp"

namespace zorvane {
ZORVANE_MEASUREMENTS_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_MEASUREMENTS_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
