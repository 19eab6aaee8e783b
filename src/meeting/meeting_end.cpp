// The steps of a tick that decide when an active meeting is over: which
// meeting a running recording belongs to, whether the meeting's host
// application still runs, what the SDK and the capture coordination say
// about the meeting (the evidence), the grace window during which a lost
// signal may come back, and the ending sequence with the automatic stop.
#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "dazize_desktop/meeting_identity.hpp"
#include "db/database.hpp"
#include "meeting/debug_events.hpp"
#include "meeting/detection_rules.hpp"
#include "meeting/meeting_loop.hpp"
#include "meeting/prompt_window.hpp"

namespace ql::meeting {
namespace {

// The origin the front end records for a recording it started because
// "auto-start-recording" asked.
constexpr std::string_view kAutoMeetingOrigin = "auto-meeting";

// One text column of a recording's row: none when there is no database,
// the query fails or there is no such row; an empty inner value when the
// column is NULL. The column is one of these fixed names, never outside
// input.
enum class RecordingColumn { MeetingUrl, Origin };

Task<std::optional<std::optional<std::string>>> stored_recording_text(const std::weak_ptr<db::Database>& database,
                                                                      std::string id, RecordingColumn column) {
  using Stored = std::optional<std::optional<std::string>>;
  auto db = database.lock();
  if (!db) co_return std::nullopt;
  const char* sql = column == RecordingColumn::MeetingUrl ? "SELECT meeting_url AS value FROM recordings WHERE id = ?1"
                                                          : "SELECT recording_origin AS value FROM recordings WHERE id = ?1";
  auto value = co_await db->run([id = std::move(id), sql](db::Connection& c) -> Result<Stored> {
    auto st = QL_TRY(c.prepare(sql));
    st.bind(1, id);
    if (!QL_TRY(st.step())) return Stored();
    return Stored(st.row().text("value"));
  });
  if (!value) co_return std::nullopt;
  co_return std::move(*value);
}

// The recording's stored meeting address; none when it cannot be read or
// is blank.
Task<std::optional<std::string>> stored_meeting_url(const std::weak_ptr<db::Database>& database, std::string id) {
  auto url = co_await stored_recording_text(database, std::move(id), RecordingColumn::MeetingUrl);
  if (!url || !*url || text::is_blank(**url)) co_return std::nullopt;
  co_return std::move(**url);
}

bool same_identity(const std::string& a_url, const std::string& b_url) {
  const auto a = dazize_desktop::meeting_identity_from_url(a_url);
  const auto b = dazize_desktop::meeting_identity_from_url(b_url);
  return (!a && !b) || (a && b && *a == *b);
}

}  // namespace

Task<void> MeetingLoop::upkeep_recording_meeting_url() {
  if (!s_.recording_id) {
    s_.url_cache.reset();
    s_.recording_meeting_url.reset();
    s_.app_mismatch_logged = false;
    co_return;
  }
  const std::string id = *s_.recording_id;
  // A found address is kept for the recording; a missing one is asked for
  // again every tick (the front end may store it a little later).
  if (!(s_.url_cache && s_.url_cache->recording_id == id && s_.url_cache->url))
    s_.url_cache = RecordingUrlCache{id, co_await stored_meeting_url(h_.database, id)};
  s_.recording_meeting_url = s_.url_cache->url;

  if (s_.identity_compared_for == id) co_return;
  s_.identity_compared_for = id;
  if (!s_.recording_meeting_identity || !s_.recording_meeting_url) co_return;
  if (same_identity(*s_.recording_meeting_identity, *s_.recording_meeting_url)) co_return;
  // The recording says which meeting it is: that outranks what the signal
  // suggested before it started.
  s_.recording_meeting_identity = s_.recording_meeting_url;
  s_.meeting_host_pid.reset();
  s_.confirmation_start.reset();
  s_.previous_evidence = MeetingPresence::unknown();
  s_.huddle = false;
  s_.huddle_seen_present = false;
}

void MeetingLoop::complete_recording_identity() {
  if (s_.recording_meeting_identity) return;
  if (s_.recording_meeting_url) {
    s_.recording_meeting_identity = s_.recording_meeting_url;
    return;
  }
  const MeetingInfo& info = s_.info;
  if (meets_detection_level(info.confidence, s_.settings.sensitivity) && !s_.huddle &&
      is_strong_detection_method(info) && info.meeting_url) {
    s_.recording_meeting_identity = info.meeting_url;
    return;
  }
  if (s_.huddle || !s_.meeting_active || !s_.recording_active || !s_.meeting_start) return;
  if (auto meeting = sdk_->sdk_meeting_for_process(s_.meeting_host_pid, *s_.meeting_start)) {
    s_.recording_meeting_identity = std::move(*meeting);
    QL_WARN("[MeetingLifecycle]", "acquired late SDK identity recording={}", debug_optional_text(s_.recording_id));
  }
}

void MeetingLoop::track_meeting_host() {
  s_.exact_host_terminated = false;
  if (!s_.meeting_host_pid) {
    if (s_.ambient_continues) s_.meeting_host_pid = s_.signal_process_id;
    return;
  }
  const auto snapshot = workspace_->workspace_event_snapshot();
  for (const auto& application : snapshot.applications)
    if (application.process_id == *s_.meeting_host_pid) return;
  if (s_.ambient_continues) {
    // The meeting moved to another process of the application.
    if (s_.signal_process_id) s_.meeting_host_pid = s_.signal_process_id;
  } else {
    s_.exact_host_terminated = true;
  }
}

bool MeetingLoop::has_evidence_source() const {
  return s_.meeting_host_pid.has_value() || s_.huddle || s_.huddle_seen_present;
}

void MeetingLoop::gather_evidence() {
  s_.evidence = MeetingPresence::unknown();
  s_.sdk_presence = MeetingPresence::unknown();
  s_.tab_presence = MeetingPresence::unknown();
  s_.sdk_reason = "no-meeting-identity";
  if (s_.meeting_active) {
    if (s_.recording_meeting_identity) {
      auto answer = sdk_->sdk_presence_for_meeting(*s_.recording_meeting_identity);
      if (answer.presence.is_present()) {
        s_.sdk_presence = s_.evidence = MeetingPresence::present();
        s_.huddle_seen_present = true;
        s_.sdk_reason = std::move(answer.reason);
      } else if (answer.presence.is_absent() && s_.huddle_seen_present) {
        s_.sdk_presence = s_.evidence = answer.presence;
        s_.sdk_reason = std::move(answer.reason);
      } else if (answer.presence.is_absent()) {
        // A closure of an earlier join of this meeting says nothing about
        // the current one.
        s_.sdk_reason = "sdk-closure-before-current-join";
      } else {
        s_.sdk_reason = std::move(answer.reason);
      }
    } else {
      if (s_.info.is_active && s_.info.detection_method == "dazize_sdk_slack_huddle") {
        s_.huddle = true;
        s_.huddle_seen_present = true;
      }
      if (s_.huddle) {
        MeetingPresence huddle = sdk_->slack_huddle_closure_evidence();
        if (huddle.is_absent() && !s_.huddle_seen_present) huddle = MeetingPresence::unknown();
        if (huddle.is_present()) s_.huddle_seen_present = true;
        s_.evidence = huddle;
        s_.sdk_reason = "sdk-slack-huddle";
      }
    }
    if (s_.exact_host_terminated) s_.evidence = MeetingPresence::absent("host-terminated");
    if (s_.recording_id && meeting_capture_recently_completed(*s_.recording_id, clock_))
      s_.evidence = MeetingPresence::absent("hosted-bot-completed");
  }
  nlohmann::json context = nlohmann::json::object();
  context["decision"] = presence_debug_text(s_.evidence);
  context["endBehavior"] = meeting_end_behavior_name(s_.settings.end_behavior);
  context["exactHostTerminated"] = s_.exact_host_terminated;
  context["hasMeetingIdentity"] = s_.recording_meeting_identity.has_value();
  context["sdkPresence"] = presence_debug_text(s_.sdk_presence);
  context["sdkReason"] = s_.sdk_reason;
  context["tabPresence"] = presence_debug_text(s_.tab_presence);
  s_.evidence_context = std::move(context);
}

Task<void> MeetingLoop::confirm_meeting_end() {
  if (s_.settings.end_behavior == MeetingEndBehavior::Fixed)
    s_.grace_seconds = s_.settings.end_grace;
  else
    s_.grace_seconds = s_.exact_host_terminated ? kHostTerminatedGraceSeconds : s_.settings.fallback_grace;
  const Instant now = clock_.now();
  if (!s_.confirmation_start) {
    s_.confirmation_start = now;
    QL_WARN("[MeetingLifecycle]", "confirming-end recording={} evidence={} grace={}s",
            debug_optional_text(s_.recording_id), presence_debug_text(s_.evidence), s_.grace_seconds);
  }
  s_.elapsed_seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(now - *s_.confirmation_start).count());
  if (s_.elapsed_seconds >= s_.grace_seconds) {
    QL_INFO("[MeetingDetect]", "Meeting ended after {}s grace period (confidence: {:.2f})", s_.elapsed_seconds,
            s_.info.confidence);
    co_await end_meeting();
    co_return;
  }
  if (s_.debug) {
    QL_INFO("[MeetingDetect][DBG]", "Grace period tick: {}/{}s (confidence: {:.2f}, signal_active={}, method={})",
            s_.elapsed_seconds, s_.grace_seconds, s_.info.confidence, s_.info.is_active,
            debug_optional_text(s_.info.detection_method));
  } else {
    QL_DEBUG("[MeetingDetect]", "Grace period: {}s / {}s (confidence: {:.2f})", s_.elapsed_seconds, s_.grace_seconds,
             s_.info.confidence);
  }
  // The meeting stays active until its window has passed.
  s_.committed = false;
}

std::string MeetingLoop::auto_stop_reason() const {
  if (s_.exact_host_terminated)
    return fmt::format(
        "Auto-stop fired because the exact native meeting host terminated and the signal stayed gone through the {}s "
        "confirmation window.",
        s_.grace_seconds);
  return fmt::format("Auto-stop fired on {} after {}s of the {}s grace window (confidence {:.2f}, method {}).",
                     s_.evidence.is_absent() ? s_.evidence.reason : std::string("unconfirmed-meeting-fallback"),
                     s_.elapsed_seconds, s_.grace_seconds, s_.info.confidence,
                     s_.info.detection_method ? *s_.info.detection_method : std::string("unknown detector"));
}

Task<void> MeetingLoop::end_meeting() {
  co_await h_.meeting_active->set(false);
  (void)h_.services.events.emit("meeting-ended", nullptr);
  s_.confirmation_start.reset();
  forget_meeting_context();
  s_.recorded_meeting_latch = false;
  s_.deferred_auto_start = false;
  s_.last_reoffer.reset();
  auto closed = co_await close_meeting_prompt_window(h_.services, h_.active_meeting_note_prompt);
  if (!closed) QL_WARN("[MeetingDetect]", "Failed to clear take-notes prompt: {}", closed.error().message);

  // Only a recording the detector started ends with its meeting: the front
  // end never stops one the user started (an accepted "Record <app>?"
  // offer included), so the stop is neither announced nor asked for. When
  // the row's origin cannot be read, the front end decides.
  std::optional<std::optional<std::string>> origin;
  if (s_.settings.auto_stop && s_.recording_present && s_.recording_id)
    origin = co_await stored_recording_text(h_.database, *s_.recording_id, RecordingColumn::Origin);
  if (!s_.settings.auto_stop || !s_.recording_present) {
    QL_INFO("[MeetingDetect]", "Auto-stop disabled, recording will continue");
  } else if (origin && *origin != kAutoMeetingOrigin) {
    QL_INFO("[MeetingDetect]", "Auto-stop skipped: recording {} was started by the user (origin {}), recording will "
            "continue", *s_.recording_id, debug_optional_text(*origin));
  } else {
    QL_INFO("[MeetingDetect]", "Auto-stopping recording (auto-stop enabled)");
    app::MeetingDebugEvent event = debug_event("auto-stop", "meeting-ended");
    auto payload = app::serialize_meeting_debug_event(event);
    co_await record_meeting_debug_event(h_.services.events, h_.meeting_debug_events, std::move(event));
    if (s_.debug)
      QL_INFO("[MeetingDetect][DBG]", "Emitting auto-stop-recording (tick={}, recording_id_before={})", s_.tick,
              debug_optional_text(s_.recording_id));
    QL_WARN("[MeetingLifecycle]", "auto-stop recording={} evidence={} elapsed={}s grace={}s",
            debug_optional_text(s_.recording_id), presence_debug_text(s_.evidence), s_.elapsed_seconds,
            s_.grace_seconds);
    if (payload) (void)h_.services.events.emit("auto-stop-recording", *payload);
    s_.last_auto_stop = clock_.now();
  }
  (void)h_.services.events.emit("meeting-auto-hide", nullptr);
}

}  // namespace ql::meeting
