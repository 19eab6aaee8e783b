#pragma once
// The SDK agent's child process: started from an argument vector (no
// shell), ended with a kill and reaped. Kept to what the bridge needs of a
// child until the program's shared process runner takes its place.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::dazize_desktop {

// One owner at a time: not safe for concurrent use.
class AgentProcess {
 public:
  // Starts argv[0] (looked up in PATH when it holds no "/") with `argv`.
  // Standard input, output and error are /dev/null, so the child holds none
  // of this process's pipes. Fails with the system's text.
  static Result<std::unique_ptr<AgentProcess>> start(const std::vector<std::string>& argv);

  // A child still running is killed and reaped (a kill is never refused by
  // a child, so the wait is short).
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the process has been reaped.
  bool running() const { return !reaped_; }

  // Asks the system to end the process (SIGKILL). False when the request
  // failed or the process was already reaped.
  bool kill();
  // Blocks until the process has exited and returns its wait status; after
  // that, returns the same status at once. Blocks the calling thread: run
  // it on the blocking pool.
  Result<int> wait();

 private:
  explicit AgentProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace ql::dazize_desktop
