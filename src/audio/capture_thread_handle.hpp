#pragma once
// The handle of a recording's capture thread. The thread reports its own
// end (normal or by an escaping exception) before it returns, so the session
// can wait for it with a deadline on the injected clock and, when the
// deadline passes, give the thread up instead of blocking on it.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/wait_list.hpp"

namespace ql::audio {

// How a capture thread ended.
struct CaptureThreadExit {
  bool panicked = false;
  // What the escaping exception said, when it panicked.
  std::string panic_message;
};

class CaptureThreadHandle {
 public:
  // Starts `body` on a new thread. An exception escaping `body` ends the
  // thread as panicked instead of terminating the process.
  static CaptureThreadHandle start(std::function<void()> body);

  CaptureThreadHandle(CaptureThreadHandle&&) noexcept = default;
  CaptureThreadHandle& operator=(CaptureThreadHandle&&) noexcept;
  // A handle dropped without join gives its thread up (detaches it).
  ~CaptureThreadHandle();

  // True once the body has returned or thrown. Safe from any thread.
  bool is_finished() const;
  // Waits on `clock` until the body has ended or `deadline` passes; the
  // exit record, or nullopt at the deadline.
  boost::asio::awaitable<std::optional<CaptureThreadExit>> wait_finished(Clock& clock, Instant deadline);
  // Hands the thread over, leaving the handle empty; used to reap a thread
  // that has ended.
  std::thread release_thread() { return std::move(thread_); }
  // Gives the thread up: it keeps running on its own.
  void detach();

 private:
  struct State {
    std::mutex mutex;
    WaitList list;
    std::optional<CaptureThreadExit> exit;
  };
  CaptureThreadHandle(std::shared_ptr<State> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace ql::audio
