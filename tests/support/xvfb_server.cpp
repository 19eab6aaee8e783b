#include "support/xvfb_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace ql::test {
namespace {

pid_t xvfb_spawn(const std::vector<std::string>& argv, char** envp, int keep_fd, const std::string& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  (void)keep_fd;  // inherited: created without close-on-exec
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::string xvfb_read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

XvfbServer::~XvfbServer() {
  if (pid_ > 0) stop(pid_);
}

void XvfbServer::stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<void> XvfbServer::start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return fail(fmt::format("pipe: {}", std::strerror(errno)));
  const auto log = (dir_.path() / "xvfb.log").string();
  pid_ = xvfb_spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     fmt::format("{}x{}x24", width, height), "-nolisten", "tcp", "-noreset"},
                    environ, fds[1], log);
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return fail("Xvfb could not be started (scripts/setup.sh installs the xvfb package)");
  }
  // Xvfb writes its display number and a newline once it accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    stop(pid_);
    pid_ = -1;
    return fail("Xvfb did not start within 10 s: " + xvfb_read_text(log));
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return {};
}

pid_t XvfbServer::spawn(const std::vector<std::string>& argv) const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return xvfb_spawn(argv, envp.data(), -1, (dir_.path() / "clients.log").string());
}

}  // namespace ql::test
