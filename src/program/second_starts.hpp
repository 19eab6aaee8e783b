#pragma once
// The program's single instance: a start claims it before any toolkit
// starts, and a later start of the program hands its command line to the
// running copy instead of running beside it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/unix_single_instance.hpp"

namespace ql::program {

// Another copy holds the single instance and does not take the hand-over.
inline constexpr int kUnansweredExitCode = 4;

// Later starts of the program, as the running copy hears them. The instance
// is claimed before anything else starts, so a later start can arrive
// before there is a window to show: the newest one waits here and is
// delivered once the handler is attached. Safe for concurrent use.
class SecondStarts {
 public:
  using Handler = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

  // Runs on the single-instance listener's thread.
  void deliver(std::vector<std::string> args, std::string cwd);
  void attach(Handler handler);
  // Waits for a delivery in progress; none reaches the handler afterwards.
  void detach();

 private:
  std::mutex mutex_;
  Handler handler_;
  std::optional<std::pair<std::vector<std::string>, std::string>> pending_;
};

// Claims the per-user instance before any toolkit starts; later starts go to
// `second_starts`, and `claimed` holds the instance while this process runs.
// Returns the exit code when another copy runs: handed over (0), or that
// copy does not answer (kUnansweredExitCode: two copies on one database
// would spoil it). nullopt: this process is the program (also when the
// check itself fails, which is logged).
std::optional<int> claim_single_instance(const std::vector<std::string>& args, SecondStarts& second_starts,
                                         std::unique_ptr<platform::UnixSocketSingleInstance>& claimed);

}  // namespace ql::program
