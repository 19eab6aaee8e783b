#pragma once
// A runner's process that work which must go first can hold still: while a
// hold lives the process is stopped (SIGSTOP), and one named meanwhile is
// stopped as it is named; it goes on where it stopped (SIGCONT) when the
// last hold ends. A stopped runner keeps its memory and its place in its
// answer but takes no processor, so the work that holds it runs as fast as
// it would alone, and the runner only answers later by the hold.
//
// The signals go through the process's descriptor (pidfd), opened while it
// is a child not yet waited for: a signal never reaches another process
// that took the number of one already reaped. A process that has ended is
// signalled in vain, harmlessly.
//
// Holds nest. Safe for concurrent use from any thread; create it with
// std::make_shared (a hold keeps it alive).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/counted_hold.hpp"

namespace ql::llm {

class HoldableProcess : public std::enable_shared_from_this<HoldableProcess> {
  void end_one();

 public:
  // Held from its taking until released (or destroyed).
  using Hold = CountedHold<HoldableProcess, &HoldableProcess::end_one>;

  HoldableProcess() = default;
  ~HoldableProcess();
  HoldableProcess(const HoldableProcess&) = delete;
  HoldableProcess& operator=(const HoldableProcess&) = delete;

  // Names the process the holds stop (-1: none). Call it while `pid` is a
  // child of this program not yet waited for. One named before is let go
  // first (so that a held runner that is being ended can end); the new one
  // is stopped at once while a hold lives.
  void set(pid_t pid);
  [[nodiscard]] Hold hold();
  // Whether a hold is in force.
  bool held() const;
  // How many times a process was stopped so far (a first hold, or a
  // process named while held): a run that saw this change was stopped for
  // part of it, so its own timings say nothing of the machine's pace.
  std::uint64_t stops() const;
  // The named process's id, for the log and tests.
  std::optional<pid_t> pid() const;

 private:
  void signal(int number) const;

  mutable std::mutex mutex_;
  int holds_ = 0;
  std::uint64_t stops_ = 0;
  int pidfd_ = -1;
  std::atomic<pid_t> pid_{-1};
};

}  // namespace ql::llm
