#include "dazize_desktop/agent_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace ql::dazize_desktop {
namespace {

std::string system_text(int code) { return std::system_category().message(code); }

}  // namespace

Result<std::unique_ptr<AgentProcess>> AgentProcess::start(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return fail("no agent program to start");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return fail(system_text(rc));
  int rc = 0;
  for (int fd : {0, 1, 2}) {
    if (rc == 0) rc = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = 0;
  if (rc == 0) rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(system_text(rc));
  return std::unique_ptr<AgentProcess>(new AgentProcess(pid));
}

AgentProcess::~AgentProcess() {
  if (reaped_) return;
  (void)kill();
  (void)wait();
}

bool AgentProcess::kill() {
  if (reaped_) return false;
  return ::kill(pid_, SIGKILL) == 0;
}

Result<int> AgentProcess::wait() {
  if (reaped_) return status_;
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, 0) == pid_) break;
    if (errno == EINTR) continue;
    return fail(system_text(errno));
  }
  reaped_ = true;
  status_ = status;
  return status_;
}

}  // namespace ql::dazize_desktop
