/*
 * Answers any process with the one scripted list of threads and logs who was asked, both under one
 * mutex.
 */
#include "platform/sim/sim_run_queue_waits.hpp"

namespace ql::platform {

void SimRunQueueWaits::set(std::optional<std::vector<ThreadRunQueueWait>> threads) {
  std::lock_guard lock(mutex_);
  threads_ = std::move(threads);
}

std::optional<std::vector<ThreadRunQueueWait>> SimRunQueueWaits::thread_waits(pid_t pid) {
  std::lock_guard lock(mutex_);
  // Just neighbouring repeats merge: asking 5, 5, 7, 5 leaves 5, 7, 5.
  if (asked_.empty() || asked_.back() != pid) asked_.push_back(pid);
  return threads_;
}

std::vector<pid_t> SimRunQueueWaits::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace ql::platform
