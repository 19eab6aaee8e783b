/*
 * Runs a PulseAudio daemon and its command-line tools as child processes that meet at one unix
 * socket under the temporary folder. start() spawns the daemon and polls it with `pactl info`; the
 * tool calls then pass the same --server address and environment and report through exit statuses.
 * pid_ ties the lifetime together: it is positive while there is a daemon to end and reap, and
 * every path that has reaped it sets -1.
 */
#include "support/pulse_server.hpp"

#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>


namespace ql::test {
namespace {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

PulseServer::~PulseServer() {
  if (pid_ > 0) end_program(pid_);
}

void PulseServer::kill() {
  // Also keeps -1 away from ::kill(), which would take it as every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait_program(pid_);
  pid_ = -1;
}

Result<int> PulseServer::load_module(const std::vector<std::string>& module_and_args) const {
  const auto out = dir_.path() / "pactl-load.out";
  // Removed first, so the text read below cannot be left over from an earlier load.
  std::filesystem::remove(out);
  std::vector<std::string> argv = {"pactl", "--server=" + address(), "load-module"};
  argv.insert(argv.end(), module_and_args.begin(), module_and_args.end());
  const int status = wait_program(spawn_program(argv, child_environment(), &out));
  const std::string text = read_text(out);
  if (status != 0) return fail(fmt::format("pactl load-module failed ({}): {}", status, text));
  try {
    // std::stoi stops at the first character that is no digit, so "23\n" gives 23; empty text
    // throws and becomes the error below.
    return std::stoi(text);
  } catch (const std::exception&) {
    return fail(fmt::format("pactl load-module printed no index: {}", text));
  }
}

bool PulseServer::unload_module(int index) const {
  return run_tool("pactl", {"unload-module", std::to_string(index)}) == 0;
}

std::string PulseServer::address() const { return "unix:" + (dir_.path() / "run" / "native").string(); }

std::vector<std::string> PulseServer::child_environment() const {
  // getenv gives null for an unset PATH, and a std::string cannot be built from null.
  const char* path = std::getenv("PATH");
  return {
      std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
      "HOME=" + (dir_.path() / "home").string(),
      "XDG_RUNTIME_DIR=" + (dir_.path() / "run").string(),
      "XDG_CONFIG_HOME=" + (dir_.path() / "home" / ".config").string(),
      "PULSE_SERVER=" + address(),
  };
}

Result<void> PulseServer::start() {
  std::filesystem::create_directories(dir_.path() / "home");
  std::filesystem::create_directories(dir_.path() / "run");
  const auto log = dir_.path() / "daemon.log";
  // With -n the daemon skips its default script and loads just the two modules named here.
  // --daemonize=no keeps pid_ the daemon's own id, and the idle time of -1 keeps it running with
  // no client connected.
  const std::vector<std::string> argv = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--use-pid-file=no",
      "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
      "--load=module-native-protocol-unix socket=" + (dir_.path() / "run" / "native").string() + " auth-anonymous=1",
      "--load=module-null-sink sink_name=ql_null sink_properties=device.description=QlNull rate=48000",
  };
  pid_ = spawn_program(argv, child_environment(), &log);
  if (pid_ < 0) return fail("the PulseAudio daemon could not be started: is the pulseaudio package installed?");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the daemon runs. Its own id means it has ended and is now reaped, so
    // pid_ must be cleared before the destructor sees it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return fail(fmt::format("the PulseAudio daemon exited at start:\n{}", read_text(log)));
    }
    // Failures are expected here until the daemon listens on its socket.
    if (run_tool("pactl", {"info"}) == 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // pid_ stays set, so kill() or the destructor still ends the silent daemon.
  return fail(fmt::format("the PulseAudio daemon did not answer within 10 s:\n{}", read_text(log)));
}

int PulseServer::run_tool(const std::string& tool, const std::vector<std::string>& args) const {
  return wait_program(spawn_tool(tool, args));
}

// The caller must wait for the returned id; this class keeps no record of it.
pid_t PulseServer::spawn_tool(const std::string& tool, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {tool, "--server=" + address()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_program(argv, child_environment(), nullptr);
}

int PulseServer::run_program(const std::vector<std::string>& argv) { return wait_program(spawn_program(argv, {}, nullptr)); }

}  // namespace ql::test
