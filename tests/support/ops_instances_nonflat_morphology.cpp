// The definitions of ops_instances_nonflat_morphology.hpp.
#include "ops_instances_nonflat_morphology.hpp"

namespace zorvane {
ZORVANE_NONFLAT_MORPHOLOGY_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#ifdef ZORVANE_OPS_FUZZ_INSTANCES
ZORVANE_NONFLAT_MORPHOLOGY_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
#endif
}  // namespace zorvane
