#pragma once
// The process-wide request to rebuild the recording's microphone stream.
// Writers (the stream's error callback, the mixer's stall detector, the
// default-microphone watcher, a new selection) record a request; the capture
// run consumes it with an exchange and rebuilds. The mixer stays quiet
// about a silent microphone while a request is pending or recent.
//
// Safe for concurrent use by multiple threads.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/clock.hpp"

namespace ql::audio {

// How long after a request the mixer's stall detector holds back.
inline constexpr Duration kMicReinitQuietPeriod = std::chrono::milliseconds(8000);

class MicReinitRequest {
 public:
  // Records a request made at `now` and logs "[AUDIO] Mic reinit requested: {}".
  void request(std::string_view reason, Instant now);
  // Whether a request is pending, clearing it.
  bool take() { return requested_.exchange(false, std::memory_order_acq_rel); }
  // Drops a pending request (a new capture run consumes what came before).
  void clear() { requested_.store(false, std::memory_order_release); }
  bool pending() const { return requested_.load(std::memory_order_acquire); }
  // Forgets every request, as at process start.
  void reset() {
    requested_.store(false, std::memory_order_release);
    last_request_ns_.store(kNever, std::memory_order_release);
  }
  // True while a request is pending or less than kMicReinitQuietPeriod
  // passed since the last one.
  bool recent(Instant now) const;

 private:
  std::atomic<bool> requested_{false};
  // Nanoseconds of the last request's instant since the clock's epoch; a
  // sentinel until the first request.
  std::atomic<std::int64_t> last_request_ns_{kNever};
  static constexpr std::int64_t kNever = INT64_MIN;
};

// The process's request.
MicReinitRequest& mic_reinit_request();

// Records a microphone rebuild and a system-audio reopen, both with the
// reason "public request_audio_reinit API".
void request_audio_reinit(Clock& clock);

// Records a microphone rebuild with the reason "user changed microphone
// selection".
void request_mic_reinit_for_selection(Clock& clock);

}  // namespace ql::audio
