// The definitions of ops_instances_rank.hpp of narrow input.
#include "ops_instances_rank.hpp"

namespace zorvane {
ZORVANE_RANK_NARROW_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
