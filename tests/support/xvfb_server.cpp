#include "support/xvfb_server.hpp"

#include "support/child_process.hpp"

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

void XvfbServer::stop(pid_t pid) { end_program(pid); }

Result<void> XvfbServer::start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return fail(fmt::format("pipe: {}", std::strerror(errno)));
  const auto log = dir_.path() / "xvfb.log";
  // The pipe's writing end is inherited (it has no close-on-exec).
  pid_ = spawn_program({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                        fmt::format("{}x{}x24", width, height), "-nolisten", "tcp", "-noreset"},
                       {}, &log);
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
  const auto log = dir_.path() / "clients.log";
  return spawn_program(argv, env, &log);
}

}  // namespace ql::test
