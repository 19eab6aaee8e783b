#pragma once
// How long the threads of a process have waited for a processor while they
// could run: the time each spent runnable on a run queue while other work
// had the processors. A program on a busy machine works no slower in the
// time it runs, it runs less of the time: this tells the time it was kept
// waiting apart from the time it worked, slept or was blocked (neither of
// which is a wait for a processor), and from the time it was stopped
// (SIGSTOP: not runnable either). Linux reads it from procfs
// (linux/procfs_run_queue_waits.hpp); tests script it
// (sim/sim_run_queue_waits.hpp).
//
// Every call reads afresh (a few microseconds a thread), blocks while it
// reads, and is safe for concurrent use by multiple threads.

#include <sys/types.h>

#include <optional>
#include <vector>

#include "core/clock.hpp"

namespace ql::platform {

struct ThreadRunQueueWait {
  pid_t thread = 0;
  // Since the thread began; only grows while the thread lives.
  Duration waited{};
  bool operator==(const ThreadRunQueueWait&) const = default;
};

class RunQueueWaits {
 public:
  virtual ~RunQueueWaits() = default;

  // Each live thread of process `pid` with its wait so far, in no
  // particular order (a thread that has ended is no longer there); none
  // when the system does not tell (a kernel without scheduler statistics)
  // or the process is gone.
  virtual std::optional<std::vector<ThreadRunQueueWait>> thread_waits(pid_t pid) = 0;
};

}  // namespace ql::platform
