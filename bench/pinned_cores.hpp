#pragma once
// Keeps a benchmark (and the runners it starts) to `cores` of the
// processors it was given: the first ones of its affinity, so a run under
// `taskset -c 6,7` stays on 6 and 7 instead of moving to 0 and 1, which
// other work on a shared machine may be using.

#include <sched.h>

#include <cstdio>

namespace ql::bench {

inline void keep_to_cores(int cores) {
  cpu_set_t given;
  CPU_ZERO(&given);
  if (sched_getaffinity(0, sizeof given, &given) != 0) {
    std::perror("sched_getaffinity");
    return;
  }
  cpu_set_t kept;
  CPU_ZERO(&kept);
  int count = 0;
  for (int c = 0; c < CPU_SETSIZE && count < cores; ++c)
    if (CPU_ISSET(c, &given)) {
      CPU_SET(c, &kept);
      ++count;
    }
  if (count < cores) std::fprintf(stderr, "only %d of the %d cores asked for are available\n", count, cores);
  if (sched_setaffinity(0, sizeof kept, &kept) != 0) std::perror("sched_setaffinity");
}

}  // namespace ql::bench
