#pragma once
// A private PulseAudio daemon for integration tests: its own runtime folder
// and home under a temporary folder, a null sink "ql_null" as the default
// output, anonymous access on one unix socket, no D-Bus, no autospawn. It
// works as root (the daemon is told to run as a user-mode server). The
// process environment is not touched: clients connect by address().

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace ql::test {

class PulseServer {
 public:
  PulseServer() = default;
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the daemon and waits (at most 10 s) until it answers. The error
  // says why it could not start, with the daemon's own output. After kill()
  // it starts a new daemon at the same address.
  Result<void> start();
  // Ends the daemon at once (SIGKILL), as a crashed sound server ends, and
  // reaps it; clients see their connection fail.
  void kill();
  // "unix:<folder>/native".
  std::string address() const;
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Runs a PulseAudio tool ("pactl", "paplay", ...) against this server
  // with an argument vector (no shell); returns its exit status.
  int run_tool(const std::string& tool, const std::vector<std::string>& args) const;
  // Starts a tool and returns its process id without waiting.
  pid_t spawn_tool(const std::string& tool, const std::vector<std::string>& args) const;
  // Loads a module ("module-null-sink", then its arguments); the module's
  // index, or an error with pactl's output.
  Result<int> load_module(const std::vector<std::string>& module_and_args) const;
  // Unloads the module with this index; false when pactl fails.
  bool unload_module(int index) const;
  // Runs any program from PATH with an argument vector; its exit status.
  static int run_program(const std::vector<std::string>& argv);

 private:
  std::vector<std::string> child_environment() const;

  TempDir dir_;
  pid_t pid_ = -1;
};

}  // namespace ql::test
