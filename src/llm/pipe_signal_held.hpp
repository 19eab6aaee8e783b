#pragma once
// Writing a prompt to a runner's standard input: a runner that has ended
// makes the write fail with EPIPE. While one of these lives, SIGPIPE is
// held back on its thread, and any that came is dropped when it ends,
// instead of ending the program.

#include <pthread.h>

#include <csignal>
#include <ctime>

namespace ql::llm {

class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &before_);
  }
  ~PipeSignalHeld() {
    timespec zero{0, 0};
    while (::sigtimedwait(&pipe_only_, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_only_{};
  sigset_t before_{};
};

}  // namespace ql::llm
