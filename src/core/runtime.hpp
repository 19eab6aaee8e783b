#pragma once
// The asynchronous runtime: a pool of worker threads running coroutines, a
// separate pool for blocking work (SQLite, files, engines), and the injected
// clock. Tests build a manual runtime that runs on the test's own thread and
// moves time only when told.

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/clock.hpp"
#include "core/processors.hpp"
#include "core/oneshot.hpp"
#include "core/wait_list.hpp"

namespace ql {

template <class T>
using Task = boost::asio::awaitable<T>;
using Executor = boost::asio::any_io_executor;

namespace detail {
// A callable that makes a task, held behind one type: the adapters below are
// compiled once per result type instead of once per lambda.
template <class T>
using TaskMaker = std::move_only_function<Task<T>()>;
// The task `make` returns, run with `make` kept alive until it ends.
template <class T>
Task<T> call_task(TaskMaker<T> make) {
  co_return co_await make();
}
}  // namespace detail

struct RuntimeOptions {
  // Worker threads; 0 makes a manual runtime driven by the owning thread
  // (run_until_idle, advance, block_on). At most four: the tasks wait far
  // more than they compute, and every worker of one context takes its turn
  // at the shared queue, so each timer or socket wake-up is handed from
  // thread to thread; with a worker per core (15 on a large machine) that
  // hand-over cost more of a core than the recording itself.
  unsigned workers = std::clamp(usable_processors(), 2u, 4u);
  unsigned blocking_threads = 8;
  // Defaults to a RealClock.
  std::shared_ptr<Clock> clock;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Stops the workers and joins every thread.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A manual runtime on a ManualClock, for tests.
  static std::unique_ptr<Runtime> manual(unsigned blocking_threads = 4);

  Executor executor();
  // A thread of its own for the recording's timed audio work (the mixer's
  // 20 ms ticks, the live stream's 30 ms passes). On the workers each such
  // tick crossed two or three threads (the one that took the timer from the
  // reactor woke another to watch the reactor, and every step it posted
  // woke a third), which cost more than the work itself; here a tick's
  // chain of steps runs on one thread, and never waits behind the
  // workers' other tasks. Nothing may block it. A manual runtime has no
  // such thread: this is its executor().
  Executor audio_executor();
  Clock& clock() { return *clock_; }
  std::shared_ptr<Clock> clock_ptr() { return clock_; }
  // The ManualClock, or nullptr when the clock is real.
  ManualClock* manual_clock();
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  bool is_manual() const { return workers_.empty(); }
  // Whether the calling thread is one of this runtime's workers. A worker
  // must never wait for the runtime (block_on): the task it waits for may
  // need the very worker it holds.
  bool on_worker() const;

  // Manual runtime: runs ready handlers on this thread until none is left.
  std::size_t run_until_idle();
  // Manual runtime: moves the ManualClock forward by `d`, firing each due
  // timer at its own deadline and running the runtime idle after each.
  void advance(Duration d);

  // Runs `task` to completion from a thread that is not a runtime worker and
  // returns its value (rethrowing its exception). `real_limit` bounds the
  // real time spent waiting; past it std::runtime_error is thrown. Called on
  // a worker or on a thread marked by forbid_runtime_waits_on_this_thread,
  // it is a fault: debug builds throw std::logic_error, others log it and
  // wait.
  template <class T>
  T block_on(Task<T> task, std::chrono::milliseconds real_limit = std::chrono::seconds(60));
  // Same, for a callable returning a Task; the callable lives as long as its
  // coroutine.
  template <class F>
    requires std::is_invocable_v<F>
  auto block_on(F fn, std::chrono::milliseconds real_limit = std::chrono::seconds(60)) {
    using T = typename std::invoke_result_t<F>::value_type;
    return block_on<T>(detail::call_task<T>(std::move(fn)), real_limit);
  }

  void stop();

 private:
  // The one spawn behind every block_on: runs `task` to its end, rethrowing
  // its exception. The typed forms only adapt their value to it, so a new
  // result type or call site adds a small coroutine, not another Asio chain.
  void block_on_void(Task<void> task, std::chrono::milliseconds real_limit);
  void drive_until(const std::function<bool()>& done, std::chrono::milliseconds real_limit);

  // An io_context that can be shut down ahead of its destruction: each of
  // the two contexts destroys its pending tasks while the other can still
  // take the posts those tasks make as they unwind.
  struct Context : boost::asio::io_context {
    using boost::asio::io_context::io_context;
    void shut_down();
  };

  std::shared_ptr<Clock> clock_;
  Context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::optional<Context> audio_io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> audio_guard_;
  std::thread audio_thread_;
};

// Marks the calling thread as one that others wait for (a window shell's
// thread, which runtime tasks call into and wait on): block_on on it is a
// fault, as it is on a worker.
void forbid_runtime_waits_on_this_thread();

// Runs `task` on `ex` and waits for it; a cancelled wait cancels the task
// too (it then ends at its next cancellable wait) and rethrows.
template <class T>
Task<T> run_on(Executor ex, Task<T> task);

// Sleeps until `deadline` on `clock`. Throws system_error(operation_aborted)
// when cancelled.
Task<void> sleep_until(Clock& clock, Instant deadline);
Task<void> sleep_for(Clock& clock, Duration d);

// Ticks every `period`, first at `first`. A tick that is late does not shift
// the ones after it: missed ticks complete one after another.
class Interval {
 public:
  Interval(Clock& clock, Instant first, Duration period) : clock_(clock), next_(first), period_(period) {}
  Interval(Clock& clock, Duration period) : Interval(clock, clock.now(), period) {}
  Task<Instant> tick();

 private:
  Clock& clock_;
  Instant next_;
  Duration period_;
};

// Runs `fn` on the blocking pool and resumes the caller on its own executor
// with the result (or the exception `fn` threw). `fn` goes to the pool behind
// one type-erased hand-off, so each call site costs a small adapter only.
template <class F>
auto run_blocking(Runtime& rt, F fn) -> Task<std::invoke_result_t<F>>;

namespace detail {
// The hand-off behind every run_blocking: runs `work` on the blocking pool,
// then resumes the caller, rethrowing what `work` threw. `work` stays with the
// pool until it has run, so a caller that stops waiting leaves nothing
// dangling.
Task<void> run_blocking_work(Runtime& rt, std::move_only_function<void()> work);
}  // namespace detail

// Starts `task` and forgets it; an escaping exception is logged with `name`.
// The task runs on a strand of its own over `ex` (as every task does): its
// steps never run on two workers at once.
void spawn_detached(Executor ex, Task<void> task, std::string name);
// Same, for a callable returning Task<void>. Prefer this form for lambdas
// with captures: the callable is kept alive until its coroutine ends (a
// lambda called in place would be destroyed while its coroutine still
// refers to its captures).
template <class F>
  requires std::is_invocable_r_v<Task<void>, F>
void spawn_detached(Executor ex, F fn, std::string name) {
  spawn_detached(ex, detail::call_task<void>(std::move(fn)), std::move(name));
}

// ---- joinable tasks ----

enum class JoinStatus { Completed, Cancelled, TimedOut };

template <class T>
struct JoinOutcome {
  JoinStatus status;
  // Completed: the task's value, or its exception in `error`. Cancelled: the
  // task ended by cancellation (`error` holds operation_aborted).
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
};

namespace detail {
// A strand of its own for a new task over `ex` (a strand given as `ex` is
// unwrapped first, so tasks spawned from tasks do not queue behind their
// parent).
Executor task_strand(const Executor& ex);
// True when `error` is the operation_aborted that cancellation raises.
bool is_cancellation(const std::exception_ptr& error);

// What a joinable task shares with its handle, apart from its value.
struct JoinStateBase {
  std::mutex mutex;
  WaitList list;
  bool done = false;
  bool cancel_requested = false;
  std::exception_ptr error;
  // Emitted only on `executor`, the task's strand, so it never races the
  // task's own steps (which install and clear the handler it calls).
  boost::asio::cancellation_signal signal;
  Executor executor;
};

template <class T>
struct JoinState : JoinStateBase {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
};

// The one spawn behind every joinable task: runs `body` on the strand in
// `state->executor` with `state->signal` as its cancellation slot, and marks
// `state` done (with the exception that escaped `body`, if any) when it ends.
// `body` stores the task's own value and error in `state` itself.
void start_joinable(std::shared_ptr<JoinStateBase> state, Task<void> body);
}  // namespace detail

template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> s) : state_(std::move(s)) {}

  // Asks the task to stop at its next cancellable wait. Safe from any
  // thread, at any time: before the task first runs (its first wait then
  // fails at once), while it runs, or after it ended (nothing happens).
  // The signal is delivered on the task's own strand.
  void cancel() {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->done || state_->cancel_requested) return;
      state_->cancel_requested = true;
    }
    auto s = state_;
    boost::asio::post(s->executor, [s] { s->signal.emit(boost::asio::cancellation_type::all); });
  }
  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }
  // Waits for the task; returns its value or rethrows its exception (a
  // cancelled task rethrows system_error(operation_aborted)).
  Task<T> join();
  // Waits until `deadline` on `clock`. Completed (value or error),
  // Cancelled (the task ended by a cancel()), or TimedOut when the deadline
  // passes first. Exactly one of these, whichever the task's end and the
  // deadline decide first.
  Task<JoinOutcome<T>> join_until(Clock& clock, Instant deadline);
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

// Starts `task` as a joinable task.
template <class T>
JoinHandle<T> spawn(Executor ex, Task<T> task);
// Same, for a callable returning a Task; the callable lives as long as its coroutine.
template <class F>
  requires std::is_invocable_v<F>
auto spawn(Executor ex, F fn) {
  using T = typename std::invoke_result_t<F>::value_type;
  return spawn<T>(ex, detail::call_task<T>(std::move(fn)));
}

// Waits for `handle` up to `timeout`; then cancels it and waits up to
// `grace` more. Completed: it ended in time. Cancelled: it ended during the
// grace period. TimedOut: it is still running (left detached).
template <class T>
Task<JoinOutcome<T>> join_with_timeout(Clock& clock, JoinHandle<T> handle, Duration timeout,
                                       Duration grace = std::chrono::seconds(1));
// Same, until `deadline()`, which is read again each time it passes: a
// deadline that has moved on meanwhile (a limit that leaves out the time
// the work was held back) is waited for in turn.
template <class T>
Task<JoinOutcome<T>> join_with_deadline(Clock& clock, JoinHandle<T> handle, std::function<Instant()> deadline,
                                        Duration grace);

}  // namespace ql

#include "core/runtime_impl.hpp"
