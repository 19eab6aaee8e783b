/*
 * Stops a child process with SIGSTOP while at least one hold lives and lets it go on with SIGCONT
 * when the last one ends. One mutex guards the hold count, the stop count and the process
 * descriptor, so naming a process and taking a hold cannot interleave.
 */
#include "llm/holdable_process.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ql::llm {

HoldableProcess::~HoldableProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

// Call with mutex_ held; without an open descriptor it does nothing.
void HoldableProcess::signal(int number) const {
  if (pidfd_ >= 0) (void)::syscall(SYS_pidfd_send_signal, pidfd_, number, nullptr, 0u);
}

void HoldableProcess::set(pid_t pid) {
  std::lock_guard lock(mutex_);
  // Must come before the close, while the old descriptor still reaches the old process.
  if (holds_ > 0) signal(SIGCONT);
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_.store(pid);
  if (pid > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
  if (holds_ > 0 && pid > 0) {
    signal(SIGSTOP);
    ++stops_;
  }
}

HoldableProcess::Hold HoldableProcess::hold() {
  std::lock_guard lock(mutex_);
  if (holds_++ == 0) {
    signal(SIGSTOP);
    ++stops_;
  }
  return Hold(shared_from_this());
}

void HoldableProcess::end_one() {
  std::lock_guard lock(mutex_);
  if (holds_ > 0 && --holds_ == 0) signal(SIGCONT);
}

bool HoldableProcess::held() const {
  std::lock_guard lock(mutex_);
  return holds_ > 0;
}

std::uint64_t HoldableProcess::stops() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

std::optional<pid_t> HoldableProcess::pid() const {
  const pid_t pid = pid_.load();
  if (pid < 0) return std::nullopt;
  return pid;
}

}  // namespace ql::llm
