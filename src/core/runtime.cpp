#include "core/runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>

#include "core/logger.hpp"
#include "core/thread_name.hpp"

namespace ql {

namespace asio = boost::asio;

namespace {
// The runtime whose worker this thread is, if any.
thread_local const Runtime* t_worker_of = nullptr;
// Whether runtime tasks wait for this thread.
thread_local bool t_waited_for = false;
}  // namespace

void forbid_runtime_waits_on_this_thread() { t_waited_for = true; }

Runtime::Runtime(RuntimeOptions options)
    : clock_(options.clock ? options.clock : std::make_shared<RealClock>()),
      io_(options.workers == 0 ? 1 : static_cast<int>(options.workers)),
      blocking_(options.blocking_threads == 0 ? 1 : options.blocking_threads) {
  guard_.emplace(io_.get_executor());
  for (unsigned i = 0; i < options.workers; ++i) {
    workers_.emplace_back([this, i] {
      set_current_thread_name("ql-runtime-" + std::to_string(i));
      t_worker_of = this;
      io_.run();
    });
  }
  if (options.workers > 0) {
    audio_io_.emplace(1);
    audio_guard_.emplace(audio_io_->get_executor());
    audio_thread_ = std::thread([this] {
      set_current_thread_name("ql-audio");
      t_worker_of = this;
      audio_io_->run();
    });
  }
  // The pool makes its threads itself: one naming job per thread, each held
  // until all have started, so that every thread takes exactly one.
  const unsigned pool = options.blocking_threads == 0 ? 1 : options.blocking_threads;
  auto started = std::make_shared<std::latch>(pool);
  for (unsigned i = 0; i < pool; ++i)
    asio::post(blocking_, [started] {
      set_current_thread_name("ql-blocking");
      started->arrive_and_wait();
    });
}

// The waits end first, before any of the context's services: a thread
// that outlives the runtime (the HTTP driver, a capture thread) may still
// be waking them, and does so through the context's strands and timers,
// which the services' own shutdown frees in whatever order they were made.
void Runtime::Context::shut_down() {
  end_waits(*this);
  shutdown();
}

Runtime::~Runtime() {
  stop();
  if (audio_io_) audio_io_->shut_down();
  io_.shut_down();
  // A manual clock is shared with the test that drives it and outlives the
  // contexts: the timers still waiting on them hold their strands, which
  // must go before the contexts' services do.
  if (auto* manual = manual_clock()) {
    manual->drop_timers_of(io_);
    if (audio_io_) manual->drop_timers_of(*audio_io_);
  }
}

std::unique_ptr<Runtime> Runtime::manual(unsigned blocking_threads) {
  RuntimeOptions o;
  o.workers = 0;
  o.blocking_threads = blocking_threads;
  o.clock = std::make_shared<ManualClock>();
  return std::make_unique<Runtime>(std::move(o));
}

void Runtime::stop() {
  if (auto* manual = manual_clock(); manual && is_manual() && !io_.stopped()) {
    // Let tasks still sleeping at shutdown unwind instead of leaking.
    manual->cancel_all();
    run_until_idle();
  }
  guard_.reset();
  io_.stop();
  audio_guard_.reset();
  if (audio_io_) audio_io_->stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  if (audio_thread_.joinable()) audio_thread_.join();
  blocking_.join();
}

Executor Runtime::executor() { return io_.get_executor(); }

Executor Runtime::audio_executor() { return audio_io_ ? Executor(audio_io_->get_executor()) : executor(); }

bool Runtime::on_worker() const { return t_worker_of == this; }

ManualClock* Runtime::manual_clock() { return dynamic_cast<ManualClock*>(clock_.get()); }

std::size_t Runtime::run_until_idle() {
  std::size_t total = 0;
  for (;;) {
    std::size_t n = io_.poll();
    total += n;
    if (n == 0) break;
  }
  return total;
}

void Runtime::advance(Duration d) {
  auto* clock = manual_clock();
  if (!clock) throw std::logic_error("advance needs a manual clock");
  const Instant target = clock->now() + d;
  for (;;) {
    run_until_idle();
    auto next = clock->next_deadline();
    if (!next || *next > target) break;
    clock->set_now(*next);
    clock->fire_due();
  }
  clock->set_now(target);
  clock->fire_due();
  run_until_idle();
}

void Runtime::block_on_void(Task<void> task, std::chrono::milliseconds real_limit) {
  // On a worker: with every worker waiting like this one, nothing would run
  // the task. On a thread that tasks wait for: the task may be one of them.
  if (on_worker() || t_waited_for) {
    const char* fault = on_worker() ? "block_on called on one of the runtime's own workers"
                                    : "block_on called on a thread that runtime tasks wait for";
#ifndef NDEBUG
    throw std::logic_error(fault);
#else
    QL_ERROR("", "{}", fault);
#endif
  }
  // What the caller waits on: set by the task's completion, on a worker.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  asio::co_spawn(detail::task_strand(executor()), std::move(task), [outcome](std::exception_ptr e) {
    std::lock_guard lock(outcome->mutex);
    outcome->error = e;
    outcome->done = true;
    outcome->finished.notify_all();
  });
  auto is_done = [&outcome] {
    std::lock_guard lock(outcome->mutex);
    return outcome->done;
  };
  if (is_manual()) {
    drive_until(is_done, real_limit);
  } else {
    // The workers run the task: sleep until it ends instead of polling.
    std::unique_lock lock(outcome->mutex);
    if (!outcome->finished.wait_for(lock, real_limit, [&] { return outcome->done; }))
      throw std::runtime_error("block_on: task did not finish in time");
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
}

// Manual runtime only: this thread runs the handlers until `done`.
void Runtime::drive_until(const std::function<bool()>& done, std::chrono::milliseconds real_limit) {
  const auto give_up = std::chrono::steady_clock::now() + real_limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) throw std::runtime_error("block_on: task did not finish in time");
    io_.run_one_for(std::chrono::milliseconds(5));
  }
  run_until_idle();
}

Task<void> sleep_until(Clock& clock, Instant deadline) {
  auto executor = co_await asio::this_coro::executor;
  auto [tx, rx] = make_oneshot<bool>();
  // Only the timer holds the sender: a timer dropped unfired (the runtime
  // shutting down) then wakes this frame with Disconnected, and the frame
  // and its waiter are freed instead of keeping each other alive.
  auto sender = std::make_shared<OneShotSender<bool>>(std::move(tx));
  const auto id =
      clock.schedule(deadline, executor, [sender = std::move(sender)](bool fired) { sender->send(fired); });
  // Cancelling the awaiting coroutine unwinds through here: drop the timer too.
  struct TimerGuard {
    Clock& clock;
    Clock::TimerId id;
    bool armed = true;
    ~TimerGuard() {
      if (armed) clock.cancel(id);
    }
  } guard{clock, id};
  auto fired = co_await rx.recv();
  guard.armed = false;
  if (!fired || !*fired) throw boost::system::system_error(asio::error::operation_aborted);
}

Task<void> sleep_for(Clock& clock, Duration d) { return sleep_until(clock, clock.now() + d); }

Task<Instant> Interval::tick() {
  Instant due = next_;
  if (clock_.now() < due) co_await sleep_until(clock_, due);
  next_ = due + period_;
  co_return due;
}

namespace detail {

Executor task_strand(const Executor& ex) {
  using IoExecutor = asio::io_context::executor_type;
  using IoStrand = asio::strand<IoExecutor>;
  using AnyStrand = asio::strand<Executor>;
  Executor base = ex;
  for (;;) {
    if (const auto* s = base.target<AnyStrand>()) {
      base = s->get_inner_executor();
    } else if (const auto* s = base.target<IoStrand>()) {
      base = s->get_inner_executor();
    } else {
      break;
    }
  }
  // A strand over the io_context's own executor fits inside the type-erased
  // executor without a shared, reference-counted copy.
  if (const auto* io = base.target<IoExecutor>()) return asio::make_strand(*io);
  return asio::make_strand(base);
}

bool is_cancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

Task<void> run_blocking_work(Runtime& rt, std::move_only_function<void()> work) {
  auto [tx, rx] = make_oneshot<std::exception_ptr>();
  asio::post(rt.blocking_pool(), [work = std::move(work), tx = std::move(tx)]() mutable {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    tx.send(std::move(error));
  });
  auto got = co_await rx.recv();
  if (!got) throw std::runtime_error("blocking work was abandoned");
  if (*got) std::rethrow_exception(*got);
}

void start_joinable(std::shared_ptr<JoinStateBase> state, Task<void> body) {
  auto ex = state->executor;
  auto& signal = state->signal;
  asio::co_spawn(ex, std::move(body),
                 asio::bind_cancellation_slot(signal.slot(), [state = std::move(state)](std::exception_ptr e) {
                   std::lock_guard lock(state->mutex);
                   if (e) state->error = e;
                   state->done = true;
                   state->list.notify_all();
                 }));
}

}  // namespace detail

void spawn_detached(Executor ex, Task<void> task, std::string name) {
  asio::co_spawn(detail::task_strand(ex), std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const boost::system::system_error& se) {
      if (se.code() == asio::error::operation_aborted) return;  // cancelled: not a failure
      QL_ERROR("[Task]", "task {} failed: {}", name, se.what());
    } catch (const std::exception& ex) {
      QL_ERROR("[Task]", "task {} failed: {}", name, ex.what());
    } catch (...) {
      QL_ERROR("[Task]", "task {} failed with an unknown exception", name);
    }
  });
}

}  // namespace ql
