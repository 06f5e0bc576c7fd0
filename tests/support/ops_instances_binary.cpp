// The definitions of ops_instances_binary.hpp.
#include "ops_instances_binary.hpp"

namespace zorvane {
ZORVANE_BINARY_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_BINARY_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
