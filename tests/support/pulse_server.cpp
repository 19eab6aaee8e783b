#include "support/pulse_server.hpp"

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

extern char** environ;

namespace ql::test {
namespace {

pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = output ? output->string() : std::string("/dev/null");
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

std::string PulseServer::address() const { return "unix:" + (dir_.path() / "run" / "native").string(); }

std::vector<std::string> PulseServer::child_environment() const {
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
  const std::vector<std::string> argv = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--use-pid-file=no",
      "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
      "--load=module-native-protocol-unix socket=" + (dir_.path() / "run" / "native").string() + " auth-anonymous=1",
      "--load=module-null-sink sink_name=ql_null sink_properties=device.description=QlNull rate=48000",
  };
  pid_ = spawn_with(argv, child_environment(), &log);
  if (pid_ < 0) return fail("the PulseAudio daemon could not be started: is the pulseaudio package installed?");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return fail(fmt::format("the PulseAudio daemon exited at start:\n{}", read_text(log)));
    }
    if (run_tool("pactl", {"info"}) == 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail(fmt::format("the PulseAudio daemon did not answer within 10 s:\n{}", read_text(log)));
}

int PulseServer::run_tool(const std::string& tool, const std::vector<std::string>& args) const {
  return wait_exit(spawn_tool(tool, args));
}

pid_t PulseServer::spawn_tool(const std::string& tool, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {tool, "--server=" + address()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_with(argv, child_environment(), nullptr);
}

int PulseServer::run_program(const std::vector<std::string>& argv) { return wait_exit(spawn_with(argv, {}, nullptr)); }

}  // namespace ql::test
