/* The pace at which WebKit's allocator hands free pages back, set the same
 * in the core (webkit_shell.cpp) and in the pages' web process
 * (pages_web_extension.c, built as C without the sanitizers).
 *
 * The allocator gives free pages back from a thread of its own, every
 * 100 ms while anything was freed lately, for pages unused for 300 ms, and
 * takes back the thread caches of every thread that did not allocate since
 * its last pass. A program at rest still works once a second (the
 * windows' status polls), so at that pace each second's work found its
 * caches taken and its pages given back, and faulted them in again: a
 * tenth of a percent of a core in each process, at rest. Once a second,
 * for pages unused for 2 s, the work of one second meets what the last
 * left; what a flow frees still goes back within seconds. The values are
 * the allocator's own settings, read at each of its passes; a WebKit
 * without them keeps its pace. */
#pragma once

#include <dlfcn.h>
#include <stdint.h>

static inline void ql_pace_engine_allocator(void) {
  double* period = (double*)dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds");
  uint64_t* unused_for = (uint64_t*)dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta");
  if (period) *period = 1000;
  if (unused_for) *unused_for = 2000000000u; /* nanoseconds */
}
