// The definitions of ops_instances_binary.hpp that only the fuzz families call.
#include "ops_instances_binary.hpp"

namespace zorvane {
ZORVANE_BINARY_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
