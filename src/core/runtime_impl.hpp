#pragma once
// Template bodies of runtime.hpp.

#include <stdexcept>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>

namespace ql {

namespace detail {
// Runs `task` and keeps its value in `out`, which outlives a block_on that
// gave up waiting.
template <class T>
Task<void> store_value(Task<T> task, std::shared_ptr<std::optional<T>> out) {
  out->emplace(co_await std::move(task));
}

template <class R>
Task<R> take_blocking_value(Runtime& rt, std::move_only_function<void()> work, std::shared_ptr<std::optional<R>> out) {
  co_await run_blocking_work(rt, std::move(work));
  co_return std::move(**out);
}

// The task's body as its handle sees it: it never throws, so nothing but a
// cancellation raised by Asio itself can escape the spawn entry point.
template <class T>
Task<void> joinable_body(Task<T> task, std::shared_ptr<JoinState<T>> state) {
  std::optional<typename JoinState<T>::Value> value;
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      value.emplace();
    } else {
      value.emplace(co_await std::move(task));
    }
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(state->mutex);
    state->value = std::move(value);
    state->error = error;
  }
  // Asio's spawn entry point awaits once more, outside its own try, when
  // the body never suspended; a cancellation that arrived before the
  // body's first wait would throw from there and end the process. The
  // body is over, so the request has done its work: clear it.
  co_await boost::asio::this_coro::reset_cancellation_state();
}
}  // namespace detail

template <class T>
T Runtime::block_on(Task<T> task, std::chrono::milliseconds real_limit) {
  if constexpr (std::is_void_v<T>) {
    block_on_void(std::move(task), real_limit);
  } else {
    auto out = std::make_shared<std::optional<T>>();
    block_on_void(detail::store_value<T>(std::move(task), out), real_limit);
    return std::move(**out);
  }
}

template <class F>
auto run_blocking(Runtime& rt, F fn) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    return detail::run_blocking_work(rt, std::move(fn));
  } else {
    auto out = std::make_shared<std::optional<R>>();
    std::move_only_function<void()> work = [fn = std::move(fn), out]() mutable { out->emplace(fn()); };
    return detail::take_blocking_value<R>(rt, std::move(work), std::move(out));
  }
}

template <class T>
JoinHandle<T> spawn(Executor ex, Task<T> task) {
  auto state = std::make_shared<detail::JoinState<T>>();
  state->executor = detail::task_strand(ex);
  detail::start_joinable(state, detail::joinable_body<T>(std::move(task), state));
  return JoinHandle<T>(state);
}

template <class T>
Task<T> JoinHandle<T>::join() {
  auto s = state_;
  co_await wait_until(s->mutex, s->list, [&] { return s->done; });
  if (s->error) std::rethrow_exception(s->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*s->value);
}

template <class T>
Task<JoinOutcome<T>> JoinHandle<T>::join_until(Clock& clock, Instant deadline) {
  auto s = state_;
  bool done = co_await wait_until(s->mutex, s->list, [&] { return s->done; }, &clock, deadline);
  if (!done) co_return JoinOutcome<T>{JoinStatus::TimedOut, std::nullopt, nullptr};
  std::lock_guard lock(s->mutex);
  const bool cancelled = s->cancel_requested && detail::is_cancellation(s->error);
  co_return JoinOutcome<T>{cancelled ? JoinStatus::Cancelled : JoinStatus::Completed, std::move(s->value),
                           s->error};
}

template <class T>
Task<T> run_on(Executor ex, Task<T> task) {
  auto handle = spawn(std::move(ex), std::move(task));
  try {
    co_return co_await handle.join();
  } catch (...) {
    // Only the wait itself can end while the task still runs: a cancel.
    if (!handle.is_finished()) handle.cancel();
    throw;
  }
}

template <class T>
Task<JoinOutcome<T>> join_with_timeout(Clock& clock, JoinHandle<T> handle, Duration timeout, Duration grace) {
  co_return co_await join_with_deadline(clock, std::move(handle), [deadline = clock.now() + timeout] { return deadline; },
                                        grace);
}

template <class T>
Task<JoinOutcome<T>> join_with_deadline(Clock& clock, JoinHandle<T> handle, std::function<Instant()> deadline,
                                        Duration grace) {
  auto first = co_await handle.join_until(clock, deadline());
  while (first.status == JoinStatus::TimedOut && deadline() > clock.now())
    first = co_await handle.join_until(clock, deadline());
  if (first.status != JoinStatus::TimedOut) co_return first;
  handle.cancel();
  auto second = co_await handle.join_until(clock, clock.now() + grace);
  if (second.status == JoinStatus::TimedOut) co_return second;
  second.status = JoinStatus::Cancelled;
  co_return second;
}

}  // namespace ql
