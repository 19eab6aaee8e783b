#pragma once
// Programs the integration tests start: from an argument vector (no
// shell), standard input from /dev/null, standard output and error
// appended to a file (or discarded), and ended politely, then firmly.

#include <sys/types.h>

#include <filesystem>
#include <string>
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

}  // namespace ql::test
