// The definitions of ops_instances_measurements.hpp that only the fuzz families call.
#include "ops_instances_measurements.hpp"

namespace zorvane {
ZORVANE_MEASUREMENTS_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
