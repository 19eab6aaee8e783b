#pragma once
// The threads' waits for a processor on Linux, from procfs: the second of
// the three numbers of each /proc/PID/task/TID/schedstat (nanoseconds on a
// processor, nanoseconds runnable on a run queue, time slices). A kernel
// built without scheduler statistics has no such file.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/run_queue_waits.hpp"

namespace ql::platform {

class ProcfsRunQueueWaits final : public RunQueueWaits {
 public:
  // `proc_root` is where procfs is mounted; tests give a folder laid out
  // the same way.
  explicit ProcfsRunQueueWaits(std::filesystem::path proc_root = "/proc") : root_(std::move(proc_root)) {}

  // The threads whose schedstat reads; a thread that ends between the
  // listing and its reading is left out. None when the task folder cannot
  // be listed or no thread's file reads.
  std::optional<std::vector<ThreadRunQueueWait>> thread_waits(pid_t pid) override;

 private:
  std::filesystem::path root_;
};

// The run-queue wait of a schedstat text ("1029090 106309 2\n": 106309 ns);
// none for a text that is not three whole numbers.
std::optional<Duration> run_queue_wait_from_schedstat(std::string_view text);

}  // namespace ql::platform
