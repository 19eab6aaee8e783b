#pragma once
// Child programs: started from an argument vector (never through a shell),
// found on PATH, each in a process group of its own so that ending it ends
// whatever it started too, with standard input, output and error each
// inherited, discarded or piped. Every child is reaped: by wait_until, by
// kill, or at the latest by the destructor, which kills a child still
// running. A child never outlives this process, however it ends (kill -9
// included): the kernel kills it (SIGKILL) when the process dies. What the
// child starts in turn is its own to end. Users: the CTranslate2 fetch (python3), the local language-model
// runner, the meeting detector's probes and the recording SDK's agent.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ql {

// How a child ended.
struct ExitStatus {
  // The exit code, when the child exited.
  std::optional<int> code;
  // The signal that ended it, when one did.
  std::optional<int> signal;

  bool success() const { return code == 0; }
  // "exit code: 1" (an exit code whose highest bit is set in hexadecimal,
  // "exit code: 0x80000000"); "signal: 9 (SIGKILL)" for a signal.
  std::string text() const;
  bool operator==(const ExitStatus&) const = default;
};

enum class ChildStream {
  Inherit,  // this process's own descriptor
  Null,     // /dev/null
  Pipe,     // a pipe this process holds the other end of
};

struct ChildSpec {
  // argv[0] is the program: a name without "/" is searched for on PATH (the
  // PATH in `env_set` when it sets one, else this process's), empty PATH
  // entries are skipped, never the current folder; a name with "/" is used
  // as it is.
  std::vector<std::string> argv;
  // Working folder; this process's own when unset.
  std::optional<std::filesystem::path> working_dir;
  // This process's environment with these set (or replaced) and removed.
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_unset;
  ChildStream in = ChildStream::Null;
  ChildStream out = ChildStream::Inherit;
  ChildStream err = ChildStream::Inherit;
};

// A started child. Move-only. Not safe for concurrent use: one owner drives
// it (the descriptors may be handed to other threads for reading).
class ChildProcess {
 public:
  // Starts the child. Fails with the system's reason ("No such file or
  // directory (os error 2)" for a program that cannot be found or started).
  static Result<ChildProcess> start(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child still running (kill with no grace).
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The pipes' ends, -1 where the stream is not a pipe (or was closed).
  // Owned by this object; reading and writing them is the caller's.
  int stdin_fd() const { return in_fd_; }
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  void close_stdin();

  // Waits until the child exits or `deadline` passes; its status, or
  // nullopt at the deadline (the child keeps running). Once reaped, every
  // later call answers the same status at once.
  std::optional<ExitStatus> wait_until(std::chrono::steady_clock::time_point deadline);
  // The status when the child has already exited (reaping it), else nullopt.
  std::optional<ExitStatus> try_wait();
  // Asks the whole process group to end (SIGTERM), waits up to `grace`,
  // then kills the group (SIGKILL) and reaps the child. Answers its status.
  ExitStatus kill(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

 private:
  ChildProcess() = default;
  void close_fds();

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<ExitStatus> status_;
};

struct RunLimits {
  // After this the child's group is ended and the run reports a time-out.
  std::chrono::steady_clock::duration timeout = std::chrono::minutes(5);
  // How long SIGTERM has before SIGKILL once the time-out passed.
  std::chrono::milliseconds grace{500};
  // Each of standard output and error keeps at most this many bytes; the
  // rest is read and dropped so the child never blocks on a full pipe.
  std::size_t max_output_bytes = 1 << 20;
  // Written to a piped standard input, which is then closed.
  std::string input;
};

struct ChildOutput {
  ExitStatus status;
  bool timed_out = false;
  std::string out;  // when standard output was a pipe
  std::string err;  // when standard error was a pipe
  bool truncated = false;
};

// Starts `spec` and runs it to its end or the time-out, feeding and
// collecting the piped streams. Blocking: call it from a blocking thread
// (run_blocking). Fails only when the child cannot be started.
Result<ChildOutput> run_child(const ChildSpec& spec, const RunLimits& limits = {});

// The path `program` resolves to on `path_value` (a PATH text), as
// ChildProcess::start finds it; nullopt when not found.
std::optional<std::filesystem::path> find_program_on_path(const std::string& program, const std::string& path_value);

}  // namespace ql
