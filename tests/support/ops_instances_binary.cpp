// The definitions of ops_instances_binary.hpp.
#include "ops_instances_binary.hpp"

namespace zorvane {
ZORVANE_BINARY_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
