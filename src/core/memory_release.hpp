#pragma once
// Giving memory back to the system after a large job. The C library keeps
// what a job freed in its per-thread arenas for later allocations, so a
// process that once transcribed a long recording would go on holding the
// job's peak long after it ended.

namespace ql {

// Returns the free memory the allocator holds, in every arena, to the
// system. Costs a walk of the heap: call it after a large job ends, on a
// blocking thread, not in a loop. Safe from any thread.
void release_free_memory();

}  // namespace ql
