// The definitions of ops_instances_compound.hpp that only the fuzz families call.
#include "ops_instances_compound.hpp"

namespace zorvane {
ZORVANE_COMPOUND_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
