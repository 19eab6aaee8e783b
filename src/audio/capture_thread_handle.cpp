/*
 * Runs a body on its own thread and publishes how it ended through a State that thread and handle
 * share. The thread keeps its own reference, so either side may go first, and waiting relies on
 * the State instead of a join.
 */
#include "audio/capture_thread_handle.hpp"

#include <exception>

namespace ql::audio {

CaptureThreadHandle CaptureThreadHandle::start(std::function<void()> body) {
  auto state = std::make_shared<State>();
  std::thread thread([state, body = std::move(body)] {
    CaptureThreadExit exit;
    try {
      body();
    } catch (const std::exception& e) {
      exit = {true, e.what()};
    } catch (...) {
      exit = {true, "unknown panic"};
    }
    // Published after the body has ended, but before the body's captures are destroyed with the
    // thread function.
    std::lock_guard lock(state->mutex);
    state->exit = std::move(exit);
    state->list.notify_all();
  });
  return CaptureThreadHandle(std::move(state), std::move(thread));
}

CaptureThreadHandle& CaptureThreadHandle::operator=(CaptureThreadHandle&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would terminate the process.
    if (thread_.joinable()) thread_.detach();
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

CaptureThreadHandle::~CaptureThreadHandle() {
  if (thread_.joinable()) thread_.detach();
}

bool CaptureThreadHandle::is_finished() const {
  // A moved-from handle has no state and counts as finished.
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->exit.has_value();
}

boost::asio::awaitable<std::optional<CaptureThreadExit>> CaptureThreadHandle::wait_finished(Clock& clock,
                                                                                            Instant deadline) {
  // The copy keeps the record alive if the handle goes away during the wait.
  auto state = state_;
  std::optional<CaptureThreadExit> out;
  co_await wait_until(
      state->mutex, state->list,
      [&] {
        out = state->exit;
        return out.has_value();
      },
      &clock, deadline);
  co_return out;
}

// state_ is kept, so the thread's end can still be observed afterwards.
void CaptureThreadHandle::detach() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace ql::audio
