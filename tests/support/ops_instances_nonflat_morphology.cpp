// The definitions of ops_instances_nonflat_morphology.hpp.
#include "ops_instances_nonflat_morphology.hpp"

namespace zorvane {
ZORVANE_NONFLAT_MORPHOLOGY_INSTANCES(ZORVANE_DEFINE_INSTANCE)
}  // namespace zorvane
