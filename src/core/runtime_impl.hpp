#pragma once
// Template bodies of runtime.hpp.

#include <future>
#include <stdexcept>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>

namespace ql {

template <class T>
T Runtime::block_on(Task<T> task, std::chrono::milliseconds real_limit) {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  auto result = std::make_shared<std::optional<Value>>();
  auto error = std::make_shared<std::exception_ptr>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  boost::asio::co_spawn(
      detail::task_strand(executor()),
      [t = std::move(task), result]() mutable -> Task<void> {
        if constexpr (std::is_void_v<T>) {
          co_await std::move(t);
          result->emplace();
        } else {
          result->emplace(co_await std::move(t));
        }
      },
      [error, done](std::exception_ptr e) {
        *error = e;
        done->store(true);
      });
  drive_until([done] { return done->load(); }, real_limit);
  if (*error) std::rethrow_exception(*error);
  if constexpr (!std::is_void_v<T>) return std::move(**result);
}

template <class F>
auto run_blocking(Runtime& rt, F fn) -> Task<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto ex = co_await boost::asio::this_coro::executor;
  auto [tx, rx] = make_oneshot<std::pair<std::optional<Value>, std::exception_ptr>>();
  boost::asio::post(rt.blocking_pool(), [fn = std::move(fn), tx = std::move(tx)]() mutable {
    std::pair<std::optional<Value>, std::exception_ptr> out;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        out.first.emplace();
      } else {
        out.first.emplace(fn());
      }
    } catch (...) {
      out.second = std::current_exception();
    }
    tx.send(std::move(out));
  });
  auto got = co_await rx.recv();
  (void)ex;
  if (!got) throw std::runtime_error("blocking work was abandoned");
  if (got->second) std::rethrow_exception(got->second);
  if constexpr (!std::is_void_v<R>) co_return std::move(*got->first);
}

template <class T>
JoinHandle<T> spawn(Executor ex, Task<T> task) {
  using State = detail::JoinState<T>;
  using Result = typename State::Result;
  auto state = std::make_shared<State>();
  state->executor = detail::task_strand(ex);
  // Parameters live in the coroutine frame; a lambda's captures would not.
  auto body = [](Task<T> t) -> Task<Result> {
    Result out;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        out.value.emplace();
      } else {
        out.value.emplace(co_await std::move(t));
      }
    } catch (...) {
      out.error = std::current_exception();
    }
    // Asio's spawn entry point awaits once more, outside its own try, when
    // the body never suspended; a cancellation that arrived before the
    // body's first wait would throw from there and end the process. The
    // body is over, so the request has done its work: clear it.
    co_await boost::asio::this_coro::reset_cancellation_state();
    co_return out;
  };
  boost::asio::co_spawn(state->executor, body(std::move(task)),
                        boost::asio::bind_cancellation_slot(
                            state->signal.slot(), [state](std::exception_ptr e, Result r) {
                              std::lock_guard lock(state->mutex);
                              state->error = e ? e : r.error;
                              state->value = std::move(r.value);
                              state->done = true;
                              state->list.notify_all();
                            }));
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
Task<JoinOutcome<T>> join_with_timeout(Clock& clock, JoinHandle<T> handle, Duration timeout, Duration grace) {
  auto first = co_await handle.join_until(clock, clock.now() + timeout);
  if (first.status != JoinStatus::TimedOut) co_return first;
  handle.cancel();
  auto second = co_await handle.join_until(clock, clock.now() + grace);
  if (second.status == JoinStatus::TimedOut) co_return second;
  second.status = JoinStatus::Cancelled;
  co_return second;
}

}  // namespace ql
