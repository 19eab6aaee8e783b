// Implements the shared capture state as small lookups and updates, each under the mutex of the
// structure it touches. Forced captures are consulted before a suppression is added, so a
// recording forced earlier isn't suppressed. Composite operations call the public readers one
// after another and hold no lock of their own, since std::mutex cannot be locked twice by one
// thread. Some methods trim the id and others compare it as given, so callers of the untrimmed
// ones must pass the same bytes each time.
#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::capture_state"
#include "capture_coordination/capture_state.hpp"

#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::capture_coordination {
namespace {

bool blank(std::string_view id) { return text::trim_white_space(id).empty(); }

}  // namespace

void CaptureState::post_bot_sent(NotifyQuilloryBotSentRequest notice) {
  std::lock_guard lock(mailbox_mutex_);
  mailbox_ = std::move(notice);
}

std::optional<NotifyQuilloryBotSentRequest> CaptureState::take_pending_bot_sent() {
  std::lock_guard lock(mailbox_mutex_);
  // Moving from an optional leaves it engaged with a moved-from value, so the reset is what
  // empties the mailbox. Without it the next take would return a hollow notice instead of none.
  auto pending = std::move(mailbox_);
  mailbox_.reset();
  return pending;
}

void CaptureState::set_meeting_capture_coverage(std::string_view local_recording_id, bool covered) {
  const std::string id(text::trim_white_space(local_recording_id));
  if (id.empty()) return;
  bool reported = false;
  bool cleared = false;
  {
    std::lock_guard lock(coverage_mutex_);
    // With "a" held, a second covered report for "a" matches neither branch and keeps its instant,
    // while one for "b" replaces it. A late "a not covered" then does nothing, because "b" is held
    // by that time.
    const bool holds_this = coverage_ && coverage_->local_recording_id == id;
    if (covered && !holds_this) {
      HostedBotCoverage next{id, clock_.now()};
      coverage_ = std::move(next);
      reported = true;
    } else if (!covered && holds_this) {
      coverage_.reset();
      cleared = true;
    }
  }
  // Logged after the lock is let go: nothing waits on the log while held.
  if (reported)
    QL_INFO("[CaptureCoordination]",
            "Hosted bot coverage reported for recording {}; coverage does not determine participant meeting end", id);
  if (cleared) QL_INFO("[CaptureCoordination]", "Hosted bot coverage cleared for recording {}", id);
}

std::optional<HostedBotCoverage> CaptureState::hosted_bot_coverage() const {
  std::lock_guard lock(coverage_mutex_);
  // The copy is made before the guard is destroyed, so the caller gets a consistent id and
  // instant.
  return coverage_;
}

bool CaptureState::is_local_capture_forced(std::string_view local_recording_id) const {
  std::lock_guard lock(forced_mutex_);
  return forced_.contains(local_recording_id);
}

bool CaptureState::local_capture_upload_released(std::string_view local_recording_id) const {
  std::lock_guard lock(forced_mutex_);
  auto entry = forced_.find(local_recording_id);
  // The mapped value is the release flag: an entry holding false is forced but not released, and a
  // missing entry also answers false.
  return entry != forced_.end() && entry->second;
}

void CaptureState::mark_local_capture_forced(std::string_view local_recording_id) {
  if (blank(local_recording_id)) return;
  std::lock_guard lock(forced_mutex_);
  // try_emplace leaves an existing entry alone, so marking a recording after
  // force_local_capture_for keeps true. Assigning here would take a release back.
  forced_.try_emplace(std::string(local_recording_id), false);
}

void CaptureState::force_local_capture_for(std::string_view local_recording_id) {
  if (blank(local_recording_id)) return;
  std::lock_guard lock(forced_mutex_);
  // Unlike the marking above, this must overwrite: an entry first marked with false becomes true.
  forced_.insert_or_assign(std::string(local_recording_id), true);
}

void CaptureState::suppress_capture_upload(std::string_view local_recording_id) {
  // The forced check takes and drops its own lock before the suppression lock is taken, so the two
  // are not held together.
  if (blank(local_recording_id) || is_local_capture_forced(local_recording_id)) return;
  std::lock_guard lock(suppressions_mutex_);
  suppressions_.emplace(local_recording_id);
}

bool CaptureState::is_capture_suppressed(std::string_view local_recording_id) const {
  std::lock_guard lock(suppressions_mutex_);
  return suppressions_.contains(local_recording_id);
}

void CaptureState::clear_capture_suppression(std::string_view local_recording_id) {
  if (blank(local_recording_id)) return;
  std::lock_guard lock(suppressions_mutex_);
  // Finding by view and erasing by iterator avoids building a std::string just for the key; an id
  // that is not held changes nothing.
  if (auto entry = suppressions_.find(local_recording_id); entry != suppressions_.end()) suppressions_.erase(entry);
}

Result<void> CaptureState::add_desktop_capture_request(std::string local_recording_id) {
  std::lock_guard lock(desktop_mutex_);
  desktop_requests_.insert(std::move(local_recording_id));
  return {};
}

Result<void> CaptureState::clear_desktop_capture_request(std::string_view local_recording_id) {
  const auto id = text::trim_white_space(local_recording_id);
  std::lock_guard lock(desktop_mutex_);
  if (auto entry = desktop_requests_.find(id); entry != desktop_requests_.end()) desktop_requests_.erase(entry);
  return {};
}

bool CaptureState::has_desktop_capture_request(std::string_view local_recording_id) const {
  std::lock_guard lock(desktop_mutex_);
  return desktop_requests_.contains(local_recording_id);
}

LocalCaptureOverride CaptureState::local_capture_override(std::string_view local_recording_id) const {
  const auto id = text::trim_white_space(local_recording_id);
  LocalCaptureOverride reply;
  // The three answers are not one snapshot: a recording forced between the first two reads can
  // come back as not forced yet released.
  reply.forced = is_local_capture_forced(id);
  reply.upload_released = local_capture_upload_released(id);
  reply.desktop = has_desktop_capture_request(id);
  return reply;
}

}  // namespace ql::capture_coordination

QL_JSON_INSTANTIATE_RECORD(ql::capture_coordination::LocalCaptureOverride);
