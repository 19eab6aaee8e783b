#pragma once
// A thread of its own for one kind of blocking probe, with a deadline on
// every answer. The probes of a detection pass ask the system (procfs, the
// display server) and could, on a sick machine, block for a long time; on
// their own thread a stuck probe costs one idle thread, never a runtime
// worker or a slot of the shared blocking pool, and the pass counts it as
// an absent signal and goes on.
//
// One job at a time: while a job runs (or has not been picked up), a new
// one is refused at once, so a stuck probe never piles up more work.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace ql::meeting {

class ProbeThread {
 public:
  // `name` names the thread (at most 15 bytes are kept). The thread starts
  // with the first job.
  explicit ProbeThread(std::string name);
  // Asks the thread to end and waits up to kJoinBound for it; a thread
  // still inside a stuck job is left to end by itself (it keeps its own
  // share of the state and of its job).
  ~ProbeThread();
  ProbeThread(const ProbeThread&) = delete;
  ProbeThread& operator=(const ProbeThread&) = delete;

  // Runs `job` on the thread. The job's value when it answers within
  // `limit` of `clock`; none when it does not (its late answer is dropped),
  // when it threw, or when an earlier job is still running. Cancelling the
  // awaiting task stops the wait, not the job.
  template <class R>
  Task<std::optional<R>> run(Clock& clock, Duration limit, std::function<R()> job) {
    auto out = std::make_shared<std::optional<R>>();
    const bool answered =
        co_await run_erased(clock, limit, [job = std::move(job), out] { out->emplace(job()); });
    if (!answered) co_return std::nullopt;
    co_return std::move(*out);
  }

  // True while a job is queued or running.
  bool busy() const;

  static constexpr std::chrono::milliseconds kJoinBound{1000};

 private:
  struct State;
  // True once `job` has returned normally within the limit.
  Task<bool> run_erased(Clock& clock, Duration limit, std::move_only_function<void()> job);
  void start_locked();
  static void thread_main(std::shared_ptr<State> s, std::string name);

  std::string name_;
  std::shared_ptr<State> state_;
  std::optional<std::thread> thread_;
};

}  // namespace ql::meeting
