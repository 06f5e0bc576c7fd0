// The definitions of ops_instances_rank.hpp of wide input.
#include "ops_instances_rank.hpp"

namespace zorvane {
ZORVANE_RANK_WIDE_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
