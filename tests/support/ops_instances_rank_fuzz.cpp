// The definitions of ops_instances_rank.hpp that only the fuzz families call.
#include "ops_instances_rank.hpp"

namespace zorvane {
ZORVANE_RANK_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
