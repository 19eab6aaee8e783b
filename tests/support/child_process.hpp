#pragma once
// Programs the integration tests start: from an argument vector (no
// shell), standard input from /dev/null, standard output and error
// appended to a file (or discarded), and ended politely, then firmly.

#include <sched.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ql::test {

// Starts argv[0] from PATH. `env` empty: this process's environment. The
// child inherits open descriptors made without close-on-exec. Returns the
// process id, or -1.
pid_t spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path* output);

// Waits for a child and returns its exit status (128 + signal when killed),
// -1 when there is none.
int wait_program(pid_t pid);

// Sends SIGTERM, waits up to 5 s, then SIGKILL; reaps the child.
void end_program(pid_t pid);

// Every thread's stack in a running process, from gdb in batch mode, for the
// message of a test that found the process stuck; a short note when gdb is
// missing or cannot attach.
std::string thread_stacks(pid_t pid);

// A process's state letter in /proc ('T': stopped by a signal, 'Z': ended
// and not yet waited for); 0 once it is gone.
char process_state_letter(pid_t pid);

// The processes whose parent is `parent` and whose command name is `name`
// (the first 15 bytes of the program's file name), ended ones aside.
std::vector<pid_t> children_named(pid_t parent, std::string_view name);

// While it lives, what the calling thread starts runs on the first `count`
// processors of those it may use (fewer when it may use fewer): a program
// started meanwhile, and the children it starts, which count their
// processors from it and behave as on a machine of that size. The
// thread's own processors come back at the end.
class PinnedProcessors {
 public:
  explicit PinnedProcessors(int count);
  ~PinnedProcessors();
  PinnedProcessors(const PinnedProcessors&) = delete;
  PinnedProcessors& operator=(const PinnedProcessors&) = delete;

 private:
  cpu_set_t had_{};
  bool pinned_ = false;
};

}  // namespace ql::test
