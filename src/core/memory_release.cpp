/*
 * Returns free heap memory through glibc's malloc_trim, keeping no top padding.
 */
#include "core/memory_release.hpp"

#include <malloc.h>

namespace ql {

void release_free_memory() { ::malloc_trim(0); }

}  // namespace ql
