#pragma once
// SimRunQueueWaits: the threads' waits for a processor as a test scripts
// them. Every process asked about answers the threads last set (none: the
// system does not tell, as before any is set); the processes asked about are
// kept in order (one asked again and again, once). Safe for concurrent use.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/run_queue_waits.hpp"

namespace ql::platform {

class SimRunQueueWaits final : public RunQueueWaits {
 public:
  void set(std::optional<std::vector<ThreadRunQueueWait>> threads);
  std::optional<std::vector<ThreadRunQueueWait>> thread_waits(pid_t pid) override;
  std::vector<pid_t> asked() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<ThreadRunQueueWait>> threads_;
  std::vector<pid_t> asked_;
};

}  // namespace ql::platform
