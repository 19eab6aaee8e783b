#include "meeting/sdk_observations.hpp"

#include "core/text.hpp"

namespace ql::meeting {

void mark_meeting_capture_completion(std::optional<CaptureCompletion>& mark, std::string_view id, bool completed,
                                     Instant now) {
  if (id.empty()) return;
  if (completed) {
    mark = CaptureCompletion{std::string(id), now};
  } else if (mark && mark->local_recording_id == id) {
    mark.reset();
  }
}

void CaptureCompletionMark::set(std::string_view local_recording_id, bool completed, Instant now) {
  std::lock_guard lock(mutex_);
  mark_meeting_capture_completion(mark_, text::trim_white_space(local_recording_id), completed, now);
}

bool CaptureCompletionMark::recently_completed(std::string_view id, Instant now) const {
  std::lock_guard lock(mutex_);
  if (!mark_ || mark_->local_recording_id != id) return false;
  // A mark "from the future" (it cannot happen on a monotonic clock) counts
  // as just made.
  const auto elapsed = now > mark_->marked_at ? now - mark_->marked_at : Duration::zero();
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed) < kCaptureCompletionFreshness;
}

void CaptureCompletionMark::clear() {
  std::lock_guard lock(mutex_);
  mark_.reset();
}

CaptureCompletionMark& meeting_capture_completion_mark() {
  static CaptureCompletionMark mark;
  return mark;
}

bool meeting_capture_recently_completed(std::string_view local_recording_id, const Clock& clock) {
  return meeting_capture_completion_mark().recently_completed(local_recording_id, clock.now());
}

bool DistinctMeetingLatch::observe(const std::optional<std::string>& identity, bool hold) {
  if (last_identity_ && identity && *last_identity_ != *identity) {
    last_identity_ = identity;
    pending_ = hold;
    return !hold;
  }
  if (identity) last_identity_ = identity;
  if (!hold && pending_) {
    pending_ = false;
    return true;
  }
  return false;
}

MeetingInfo sdk_meeting_detection_info(std::string meeting_url, std::optional<std::uint32_t> process_id) {
  MeetingInfo info;
  info.is_active = true;
  info.app_name = "Zoom";
  info.confidence = 1.0f;
  info.meeting_url = std::move(meeting_url);
  info.detection_method = "dazize_sdk";
  info.probe_candidate_pid = process_id;
  return info;
}

}  // namespace ql::meeting
