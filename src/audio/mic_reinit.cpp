// Keeps one process-wide microphone rebuild request as two atomics: a flag that is consumed and a
// time that outlives it. The public call also raises the speaker's separate flag.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/mic_reinit.hpp"

#include "audio/loopback_capture.hpp"
#include "core/logger.hpp"

namespace ql::audio {

void MicReinitRequest::request(std::string_view reason, Instant now) {
  // Stored before the flag, so a thread that sees the flag set also sees this time or a later one.
  last_request_ns_.store(now.time_since_epoch().count(), std::memory_order_release);
  requested_.store(true, std::memory_order_release);
  QL_INFO("[AUDIO]", "Mic reinit requested: {}", reason);
}

bool MicReinitRequest::recent(Instant now) const {
  if (pending()) return true;
  const std::int64_t last = last_request_ns_.load(std::memory_order_acquire);
  // Subtracting the sentinel would overflow. Otherwise a request made at 10 s and already taken
  // counts as recent until just before 18 s.
  if (last == kNever) return false;
  return now.time_since_epoch().count() - last < std::chrono::nanoseconds(kMicReinitQuietPeriod).count();
}

MicReinitRequest& mic_reinit_request() {
  static MicReinitRequest request;
  return request;
}

void request_audio_reinit(Clock& clock) {
  constexpr std::string_view reason = "public request_audio_reinit API";
  mic_reinit_request().request(reason, clock.now());
  speaker_reinit_requested().store(true, std::memory_order_release);
  QL_INFO("[AUDIO]", "Speaker reinit requested: {}", reason);
}

void request_mic_reinit_for_selection(Clock& clock) {
  mic_reinit_request().request("user changed microphone selection", clock.now());
}

}  // namespace ql::audio
