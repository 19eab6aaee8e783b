/*
 * Starts, awaits and ends child processes for tests, and reads /proc to tell what state processes
 * are in and whose children they are. A process id from spawn_program has to go to wait_program or
 * end_program, which reap it; thread_stacks does both steps itself for the gdb it runs.
 * PinnedProcessors works through inheritance, so it must exist before the program is spawned.
 */
#include "support/child_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

extern char** environ;

namespace ql::test {

pid_t spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path* output) {
  // These arrays only borrow the strings' characters, so argv and env must stay unchanged until
  // the spawn returns. argv needs at least one element.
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
  // Sharing one open file keeps standard output and error in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // The result is an error number, not -1 with errno. PATH is searched as this process has it,
  // even when env is given.
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_program(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void end_program(pid_t pid) {
  // A failed spawn's -1 must stop here: kill would take it as every process it may signal, and 0
  // as this process's own group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // 0 means still running; the child's id (now reaped) or -1 (no such child) ends the loop.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string thread_stacks(pid_t pid) {
  const auto out = std::filesystem::temp_directory_path() / ("ql-stacks-" + std::to_string(pid) + ".txt");
  const pid_t gdb = spawn_program({"gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex", "thread apply all bt"},
                                  {}, &out);
  if (gdb < 0) return "(no stacks: gdb is not installed)";
  // The file is complete only once gdb has ended.
  wait_program(gdb);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  return text.empty() ? "(no stacks: gdb printed nothing)" : text;
}

namespace {
// A process's /proc/PID/stat: "pid (comm) state ppid ...".
struct ProcStat {
  std::string comm;
  char state = 0;
  pid_t parent = 0;
};
std::optional<ProcStat> read_proc_stat(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // A command name may itself hold spaces and parentheses, so the last ")" closes it. "42 (a) b) S
  // 7" gives the name "a) b", state S and parent 7. A process that is gone reads as empty text and
  // gives nullopt.
  const auto open = all.find('('), close = all.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 >= all.size()) return std::nullopt;
  return ProcStat{all.substr(open + 1, close - open - 1), all[close + 2], std::atoi(all.c_str() + close + 4)};
}
}  // namespace

char process_state_letter(pid_t pid) {
  const auto stat = read_proc_stat(std::to_string(pid));
  return stat ? stat->state : 0;
}

std::vector<pid_t> children_named(pid_t parent, std::string_view name) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    // Entries that are not process ids, such as "self", convert to 0.
    if (pid <= 0) continue;
    const auto stat = read_proc_stat(e->d_name);
    if (stat && stat->parent == parent && stat->comm == name && stat->state != 'Z') out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

PinnedProcessors::PinnedProcessors(int count) {
  if (::sched_getaffinity(0, sizeof had_, &had_) != 0) return;
  cpu_set_t some;
  CPU_ZERO(&some);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &had_)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  // With processors 2, 3 and 6 allowed and a count of 2, the mask is 2 and 3. A count of 0 leaves
  // it empty, which the system refuses, so pinned_ stays false and nothing is restored later.
  pinned_ = ::sched_setaffinity(0, sizeof some, &some) == 0;
}

PinnedProcessors::~PinnedProcessors() {
  // 0 means the calling thread, so the object must be destroyed on the thread that made it.
  if (pinned_) ::sched_setaffinity(0, sizeof had_, &had_);
}

}  // namespace ql::test
