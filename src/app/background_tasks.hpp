#pragma once
// The tasks and threads that run for the program's life: the database's
// checkpoint and automatic deletion, the mark-healthy timer, the smoke
// check's thread. The program's shut-down stops and joins them all before
// the state they reach and the runtime they run on go away.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "core/runtime.hpp"

namespace ql::app {

// Safe for concurrent use.
class BackgroundTasks {
 public:
  void add(JoinHandle<void> task);
  // A thread of its own beside the runtime; `stop_and_join` asks it to end
  // and returns once it has. Called once, by stop_all.
  void add_thread(std::function<void()> stop_and_join);

  // Asks every task to stop at its next wait; the runtime must still run
  // for them to unwind.
  void cancel_all();

  // Shut-down: cancels every task and waits up to `limit` (real time) for
  // all of them to end, then stops and joins the threads. The runtime must
  // still run; call from a thread that is not one of its workers. Returns
  // how many tasks were still running at the limit (they are left to the
  // runtime's own shut-down).
  std::size_t stop_all(Runtime& rt, std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::vector<JoinHandle<void>> tasks_;
  std::vector<std::function<void()>> threads_;
};

}  // namespace ql::app
