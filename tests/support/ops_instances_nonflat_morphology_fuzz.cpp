// The definitions of ops_instances_nonflat_morphology.hpp that only the fuzz families call.
#include "ops_instances_nonflat_morphology.hpp"

namespace zorvane {
ZORVANE_NONFLAT_MORPHOLOGY_FUZZ_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
