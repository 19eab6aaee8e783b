#pragma once
// What the meeting-detection loop learns besides its own signals: whether
// the cloud's hosted capture of the current recording completed (the front
// end reports it), the latch that tells when the SDK now reports a
// different meeting than before, and the detection record the loop uses
// for an SDK-reported meeting. The SDK's window history itself is
// dazize_desktop/sdk_presence.hpp.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "meeting/meeting_info.hpp"

namespace ql::meeting {

// How long a completion mark counts: fewer than this many whole seconds.
inline constexpr std::chrono::seconds kCaptureCompletionFreshness{45};

struct CaptureCompletion {
  std::string local_recording_id;
  Instant marked_at;
  bool operator==(const CaptureCompletion&) const = default;
};

// The mark's rule: an empty id changes nothing; `completed` true marks `id`
// at `now` (replacing any mark); false clears the mark only when it names
// exactly `id`.
void mark_meeting_capture_completion(std::optional<CaptureCompletion>& mark, std::string_view id, bool completed,
                                     Instant now);

// At most one recording's completion, behind a mutex held only for the
// update or the comparison. Safe for concurrent use.
class CaptureCompletionMark {
 public:
  // set_meeting_capture_completion: `local_recording_id` trimmed of Unicode
  // white space at both ends, then the rule above.
  void set(std::string_view local_recording_id, bool completed, Instant now);
  // True only when the mark names exactly `id` (no trimming) and fewer than
  // 45 whole seconds have passed since it was made.
  bool recently_completed(std::string_view id, Instant now) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<CaptureCompletion> mark_;
};

// The process's mark, empty at start.
CaptureCompletionMark& meeting_capture_completion_mark();

// The process mark's recently_completed at the clock's now: the loop asks
// it with the id of the recording in progress and takes true as an end
// signal ("hosted-bot-completed").
bool meeting_capture_recently_completed(std::string_view local_recording_id, const Clock& clock);

// Tells the detection loop when the SDK reports a different meeting than
// before. One per run of the loop, owned by it; not shared.
class DistinctMeetingLatch {
 public:
  // Fed every tick with the identity of the meeting the SDK reported last
  // (or none) and whether the loop holds announcements (a recording is
  // active). True when a distinct meeting is to be announced now. The
  // first identity after the start is only remembered; a change to a
  // different one is announced once, at once or, while held, as soon as
  // `hold` is false.
  bool observe(const std::optional<std::string>& identity, bool hold);
  // The loop's name for the same step.
  bool update_sdk_meeting_tracker(const std::optional<std::string>& identity, bool recording_active) {
    return observe(identity, recording_active);
  }

  const std::optional<std::string>& last_identity() const { return last_identity_; }
  bool pending() const { return pending_; }

 private:
  std::optional<std::string> last_identity_;
  bool pending_ = false;
};

// The record of a meeting the SDK reported: active, "Zoom", confidence 1.0,
// the meeting's address, "dazize_sdk" and the reported process id.
MeetingInfo sdk_meeting_detection_info(std::string meeting_url, std::optional<std::uint32_t> process_id);
inline MeetingInfo sdk_detection_info(std::string meeting_url, std::optional<std::uint32_t> process_id) {
  return sdk_meeting_detection_info(std::move(meeting_url), process_id);
}

}  // namespace ql::meeting
