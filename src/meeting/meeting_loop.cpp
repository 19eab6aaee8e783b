// Runs meeting detection one tick at a time: it copies the settings and recording ids into s_,
// runs the pass, lets SDK observations override its answer, reduces that to flags and takes at
// most one road for the meeting. The steps share their results through s_, so their order inside
// tick matters. meeting_active holds the previous tick's outcome until the commit near the end,
// and the roads are chosen by comparing it with computed_active. Each way out of tick that returns
// true has already waited, so run needs no delay of its own.
#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/meeting_loop.hpp"

#include <atomic>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "app/process_signals.hpp"
#include "core/logger.hpp"
#include "dazize_desktop/bridge.hpp"
#include "dazize_desktop/meeting_identity.hpp"
#include "meeting/detection_rules.hpp"
#include "meeting/warm_mic_armed.hpp"
#include "net/headers.hpp"

namespace ql::meeting {
namespace {

using namespace std::chrono_literals;

// Set by the first detection error of the process; later ones log less.
std::atomic<bool>& first_detection_error_logged() {
  static std::atomic<bool> flag{false};
  return flag;
}

// An absent method matches no name. An active record without a method therefore passes the
// weak-method test in evaluate_signal, and gets no exemption in restart_cooldown_active.
bool is_one_of(const std::optional<std::string>& method, std::initializer_list<std::string_view> names) {
  if (!method) return false;
  for (auto name : names)
    if (*method == name) return true;
  return false;
}

// Both addresses must be present, since they are dereferenced unchecked. Two addresses without a
// recognisable identity count as the same meeting; if just one has an identity, they count as
// different.
bool same_meeting(const std::optional<std::string>& a_url, const std::optional<std::string>& b_url) {
  const auto a = dazize_desktop::meeting_identity_from_url(*a_url);
  const auto b = dazize_desktop::meeting_identity_from_url(*b_url);
  if (!a && !b) return true;
  return a && b && *a == *b;
}

// Clamped at zero before the cast, because a negative count would become a huge unsigned number.
// Fractions are cut off: 1.9 ms gives 1.
std::uint64_t whole_millis(Duration d) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

}  // namespace

Duration idle_tick_interval(const WorkspaceSnapshot& snapshot, bool calendar_only, std::uint8_t idle_ticks) {
  const std::uint8_t n = idle_ticks;
  if (!snapshot.frontmost) {
    if (calendar_only) return 15s;
    return n == 0 ? Duration(5s) : n == 1 ? Duration(15s) : Duration(30s);
  }
  if (!snapshot.frontmost->is_meeting_app) return 15s;
  return n == 0 ? Duration(3s) : n == 1 ? Duration(5s) : Duration(10s);
}

// The later members read h_, not the moved-from parameter. This relies on h_ being declared first
// in the class, because members are initialised in declaration order.
MeetingLoop::MeetingLoop(MeetingLoopHandles handles)
    : h_(std::move(handles)),
      clock_(h_.services.clock()),
      pass_(meeting_detector_of(h_.services).pass),
      sdk_(sdk_meeting_presence_of(h_.services)),
      workspace_(workspace_observer_of(h_.services)) {}

Task<void> MeetingLoop::run() {
  while (co_await tick()) {
  }
}

Task<bool> MeetingLoop::tick() {
  // 1. Loop head.
  if (!h_.running->load()) {
    workspace_->refresh_workspace_snapshot();
    QL_INFO("[MeetingDetect]", "Detection loop stopped");
    co_return false;
  }
  ++s_.tick;
  // Counted at the loop head, so skipped and paused ticks use up the cooldown too. The test for
  // zero keeps the unsigned counter from wrapping to 255.
  if (s_.auto_start_cooldown > 0) --s_.auto_start_cooldown;
  // The exchange comes first in the condition so that a request is consumed even when no latch is
  // set; otherwise it would linger and clear a latch set later.
  if (app::recorded_meeting_latch_clear_requested().exchange(false) && s_.recorded_meeting_latch) {
    s_.recorded_meeting_latch = false;
    QL_INFO("[MeetingDetect]",
            "recorded-meeting latch cleared: recording retired to a canonical bot; auto-record may re-offer for this "
            "signal");
  }
  s_.debug = log::debug_logging_enabled();

  // 2-3. Settings, then the recording in progress.
  co_await read_settings();
  if (!co_await read_recording_state()) {
    // A skipped tick bypasses finish_tick, so the meeting context and an open end window stay as
    // they were.
    co_await sleep_for(clock_, kSkippedTickWait);
    co_return true;
  }

  // 4-5.
  co_await check_distinct_sdk_meeting();
  co_await upkeep_recording_meeting_url();

  // 6. A dictation is not a meeting.
  if ((warm_mic_armed() && !s_.recording_active) || s_.snippet) {
    // An armed warm mic pauses detection only while no recording is active or starting. A snippet
    // pauses it even though its id also sets recording_active.
    pause_for_dictation();
    co_await sleep_for(clock_, kPausedTickInterval);
    co_return true;
  }

  // 7. The pass.
  s_.committed = false;
  // Cleared before the pass because a failed pass goes straight to finish_tick, where a leftover
  // true would make the tick count as busy.
  s_.computed_active = false;
  s_.pass_start = clock_.now();
  Result<MeetingInfo> result = fail("detection pass gave no answer");
  try {
    result = co_await pass_(h_.services, s_.settings.mode, s_.recording_active);
  } catch (const boost::system::system_error& e) {
    // Cancellation must leave the coroutine; caught as an ordinary error, it would be logged and
    // the loop would carry on.
    if (e.code() == boost::asio::error::operation_aborted) throw;
    result = fail(e.what());
  } catch (const std::exception& e) {
    result = fail(e.what());
  }
  s_.detection_ms = whole_millis(clock_.now() - s_.pass_start);
  if (!result) {
    const std::string& error = result.error().message;
    if (s_.debug)
      QL_WARN("[MeetingDetect][DBG]", "detect_meeting_with_mode error (tick={}, mode={}): {}", s_.tick,
              detection_mode_log_name(s_.settings.mode), error);
    QL_ERROR("[MeetingDetect]", "Detection error: {}", error);
    if (!first_detection_error_logged().exchange(true))
      QL_ERROR("[MeetingDetect]", "First detection error - check permissions: {}", error);
    // A failed pass says nothing about the meeting, so meeting_active and any end window keep
    // their values.
    co_await finish_tick();
    co_return true;
  }
  s_.info = std::move(*result);

  // 8. An SDK-reported meeting window outranks the pass.
  if (auto window = sdk_->fresh_sdk_meeting_window(s_.recording_active))
    s_.info = sdk_detection_info(std::move(window->meeting), window->process_id);
  // 9. The SDK saw this meeting close.
  if (!s_.meeting_active && s_.info.meeting_url &&
      sdk_->sdk_presence_for_meeting(*s_.info.meeting_url).presence.is_absent())
    s_.info.is_active = false;

  // 10-12.
  complete_recording_identity();
  evaluate_signal();
  track_meeting_host();
  gather_evidence();
  // Must follow evaluate_signal, which sets the supports_continue, meets_detection and
  // ambient_continues values of this tick that are read here.
  compute_active();
  if (s_.meeting_active) log_evidence();

  // 13.
  if (s_.computed_active) co_await register_host_and_refresh_prompt();

  // 14.
  if (s_.recording_active && (s_.computed_active || s_.meeting_active)) s_.recorded_meeting_latch = true;
  if (auto bridge = h_.services.sdk_bridge->get())
    watchdog_.check(h_.services.runtime, h_.services.events, bridge,
                    SdkWatchdogTick{s_.computed_active, s_.meeting_active, s_.recording_active});
  // A deferral is pointless once the meeting was recorded, a recording runs or auto-record is off.
  // Clearing it before the roads means a deferral set by a road would last until the commit.
  if (s_.recorded_meeting_latch || s_.recording_active || !s_.settings.auto_record) s_.deferred_auto_start = false;

  // 15.
  s_.previous_meeting_active = s_.meeting_active;
  log_decision();
  // Set before the road runs, so a road that clears it prevents the commit: meeting_active and the
  // threshold memory then keep their old values for the next tick.
  s_.committed = true;

  // 16. Exactly one road.
  if (s_.computed_active && !s_.meeting_active) {
    co_await start_meeting();
  } else if (s_.computed_active && s_.meets_auto_record_signal) {
    // The first tick above the threshold takes the upgrade road and later ones the re-offer road.
    // While a deferral is pending the commit stores false, so the upgrade road is taken again.
    if (!s_.previous_above_auto_threshold)
      co_await upgrade_confidence();
    else
      co_await reoffer_auto_start();
  } else if (s_.computed_active) {
    close_confirmation_window();
  } else if (s_.meeting_active) {
    co_await confirm_meeting_end();
  }

  // 17.
  if (s_.committed) {
    // Committed after the roads: any earlier, meeting_active would already equal computed_active
    // and neither the start nor the end road could be chosen.
    s_.meeting_active = s_.computed_active;
    s_.previous_above_auto_threshold = s_.meets_auto_record_signal && !s_.deferred_auto_start;
  }
  co_await finish_tick();
  co_return true;
}

// The steps work on these copies, so a setting changed in the middle of a tick counts from the
// next one.
Task<void> MeetingLoop::read_settings() {
  auto& st = s_.settings;
  st.mode = co_await h_.detection_mode->get();
  st.sensitivity = co_await h_.detection_sensitivity->get();
  st.auto_record_threshold = co_await h_.auto_record_threshold->get();
  st.prompt_enabled = co_await h_.meeting_note_prompt_enabled->get();
  st.auto_stop = co_await h_.auto_stop_enabled->get();
  st.end_behavior = co_await h_.meeting_end_behavior->get();
  st.end_grace = co_await h_.meeting_end_grace_period->get();
  st.fallback_grace = co_await h_.auto_meeting_end_fallback_grace_period->get();
  st.auto_record = co_await h_.auto_record_on_meeting->get();
}

Task<bool> MeetingLoop::read_recording_state() {
  auto shared = h_.shared_state.lock();
  if (!shared) co_return false;
  app::SharedCell<std::optional<std::string>> id_cell;
  app::SharedCell<std::optional<std::string>> starting_cell;
  {
    // Only the cell handles are taken under the AppState lock. The cells are read after it is
    // released, which keeps the loop from holding two locks at once. Nothing in s_ has changed if
    // the lock times out.
    auto locked = co_await shared->try_lock_for(clock_, kAppStateLockDeadline);
    if (!locked) co_return false;
    id_cell = (*locked)->current_recording_id;
    starting_cell = (*locked)->starting_recording_id;
  }
  s_.recording_id = co_await id_cell->get();
  s_.starting_capture_mode = co_await starting_cell->get();
  s_.recording_present = s_.recording_id.has_value();
  s_.recording_active = s_.recording_present || s_.starting_capture_mode.has_value();
  s_.snippet = s_.recording_id && s_.recording_id->starts_with("snippet_");
  co_return true;
}

// previous_evidence goes back to unknown so that the next meeting is not compared with this one.
// The recorded-meeting latch and the cooldowns are not part of the context and stay.
void MeetingLoop::forget_meeting_context() {
  s_.meeting_host_pid.reset();
  s_.recording_meeting_identity.reset();
  s_.meeting_start.reset();
  s_.huddle = false;
  s_.huddle_seen_present = false;
  s_.previous_evidence = MeetingPresence::unknown();
}

void MeetingLoop::pause_for_dictation() {
  // The shared flag stays: the meeting is set aside for the dictation, not
  // ended, so nothing is announced.
  s_.confirmation_start.reset();
  // recorded_meeting_latch survives the pause, so it still blocks an automatic start afterwards.
  // With meeting_active false, a meeting found again goes through the start road.
  forget_meeting_context();
  s_.meeting_active = false;
  s_.deferred_auto_start = false;
}

// Judges the signal by two standards. During a recording it must sustain a meeting and, where both
// are known, its application must fit the recording's address; otherwise it needs only to be
// active and not come from one of the weak methods listed.
void MeetingLoop::evaluate_signal() {
  const MeetingInfo& info = s_.info;
  const float conf = info.confidence;
  s_.supports_auto_record = is_strong_detection_method(info);
  if (s_.recording_active) {
    bool supports = signal_sustains_meeting(info);
    if (supports && s_.recording_meeting_identity && info.app_name) {
      if (!match_meeting_url(*info.app_name, *s_.recording_meeting_identity)) {
        supports = false;
        if (!s_.app_mismatch_logged) {
          // The address may carry the meeting's passcode: only its host and
          // path are written.
          QL_INFO("[MeetingDetect]",
                  "active signal from {} is not this recording's meeting ({}); it will not hold the recording open",
                  *info.app_name, net::url_for_log(*s_.recording_meeting_identity));
          s_.app_mismatch_logged = true;
        }
      } else {
        s_.app_mismatch_logged = false;
      }
    }
    s_.supports_continue = supports;
  } else {
    s_.supports_continue = info.is_active && !is_one_of(info.detection_method,
                                                        {"network_only", "calendar_only", "frontmost_only",
                                                         "background_only", "mic_or_camera_only"});
  }
  s_.meets_detection = meets_detection_level(conf, s_.settings.sensitivity);
  s_.meets_auto_record = meets_detection_level(conf, s_.settings.auto_record_threshold);
  // Confidence alone is not enough: the method must also be strong enough to start a recording.
  s_.meets_auto_record_signal = s_.meets_auto_record && s_.supports_auto_record;
  // With the level at 0.3, a confidence of 0.29 meets the end and 0.3 does not; ambient_continues
  // uses the opposite comparison, so the two never overlap.
  s_.meets_end = conf < kMeetingEndConfidence;
  // A missing identity or address gets the benefit of the doubt. These tests also guarantee that
  // same_meeting receives two present values.
  const bool this_recordings_meeting = !s_.recording_meeting_identity || !info.meeting_url ||
                                       same_meeting(s_.recording_meeting_identity, info.meeting_url);
  s_.ambient_continues =
      s_.supports_continue && conf >= kMeetingEndConfidence && info.is_active && this_recordings_meeting;
  // The process id is kept only when the method identifies an application; otherwise it could
  // point at an unrelated process.
  s_.signal_process_id = method_identifies_app(info) ? info.probe_candidate_pid : std::nullopt;
  s_.calendar_only = info.detection_method == "calendar_only";
}

void MeetingLoop::compute_active() {
  if (!s_.meeting_active) {
    // Without a recording, a meeting opens only on a signal that could also
    // hold it: one that cannot (a meeting service's port with no meeting
    // application, a browser in front) would be announced and suggested,
    // enter its grace window at the next tick, and be announced again once
    // that ran out.
    s_.computed_active =
        s_.info.is_active && s_.meets_detection && (s_.recording_active || s_.supports_continue);
    return;
  }
  // Evidence of an end is tested first, so a terminated host ends the hold even if other evidence
  // says present.
  if (s_.exact_host_terminated || s_.evidence.is_absent()) {
    s_.computed_active = false;
  } else if (s_.evidence.is_present()) {
    s_.computed_active = true;
  } else if (s_.settings.end_behavior == MeetingEndBehavior::Auto && has_evidence_source()) {
    // Something can still say the meeting closed: wait for it.
    s_.computed_active = true;
  } else {
    // Reached with unknown evidence when the behaviour is fixed or no source can report the end.
    // The signal then decides alone: a confidence of 0.2 gives false and leads to the end road.
    s_.computed_active = s_.ambient_continues;
  }
}

// False when nothing was stopped automatically yet. After a stop, 119 seconds still block and 120
// do not; the three methods listed are exempt at any time.
bool MeetingLoop::restart_cooldown_active() const {
  if (!s_.last_auto_stop || clock_.now() - *s_.last_auto_stop >= kRestartCooldown) return false;
  return !is_one_of(s_.info.detection_method, {"dazize_sdk", "browser_url", "calendar_event"});
}

// Reports the first reason that applies, in this order: with auto-record off, a low confidence is
// not mentioned. The tick cooldown is what remains when no earlier test matched.
std::string MeetingLoop::why_no_auto_start() const {
  const float conf = s_.info.confidence;
  if (!s_.settings.auto_record) return fmt::format("Auto-record is off (confidence {:.2f})", conf);
  if (!s_.meets_auto_record)
    return fmt::format("Confidence ({:.2f}) below auto-record threshold ({})", conf,
                       detection_level_log_name(s_.settings.auto_record_threshold));
  if (!s_.supports_auto_record)
    return fmt::format("Signal {} cannot start a recording by itself (confidence {:.2f})",
                       debug_optional_text(s_.info.detection_method), conf);
  if (s_.recorded_meeting_latch) return fmt::format("This meeting was already recorded (confidence {:.2f})", conf);
  if (s_.deferred_auto_start) return fmt::format("Auto-start waits for the restart cooldown (confidence {:.2f})", conf);
  return fmt::format("Auto-start is cooling down for {} more ticks (confidence {:.2f})", s_.auto_start_cooldown, conf);
}

// Does not cover the time-based restart cooldown, which restart_cooldown_active answers
// separately.
bool MeetingLoop::auto_start_condition() const {
  return s_.settings.auto_record && s_.meets_auto_record_signal && !s_.recording_active &&
         !s_.recorded_meeting_latch && s_.auto_start_cooldown == 0;
}

Task<void> MeetingLoop::finish_tick() {
  // An open end window keeps the context alive even when the meeting is not active, since the
  // identity and host are still needed to judge it.
  if (!s_.meeting_active && !s_.confirmation_start) {
    forget_meeting_context();
    workspace_->refresh_workspace_snapshot();
  }
  co_await wait_for_next_tick();
}

Task<void> MeetingLoop::wait_for_next_tick() {
  const bool busy = s_.recording_active || s_.meeting_active || s_.confirmation_start || s_.computed_active;
  if (busy) {
    // Any busy tick resets the count, so idling begins again at the shortest wait.
    s_.idle_ticks = 0;
    co_await sleep_for(clock_, kBusyTickInterval);
    co_return;
  }
  const Duration interval = idle_tick_interval(workspace_->workspace_event_snapshot(), s_.calendar_only, s_.idle_ticks);
  // Increased after the interval was chosen, so a first idle tick with a meeting application in
  // front waits 3 s, then 5 s, then 10 s. It stops at 255, because wrapping to 0 would bring the
  // short waits back.
  if (s_.idle_ticks < 255) ++s_.idle_ticks;
  switch (co_await workspace_->wait_tick_or_workspace_change(clock_, interval)) {
    case WorkspaceWake::Interval: break;
    case WorkspaceWake::Changed:
      co_await sleep_for(clock_, kWorkspaceWakeSettle);
      // Undoes the increase above, so the wait after a workspace change starts from the short end
      // again.
      s_.idle_ticks = 0;
      if (s_.debug)
        QL_DEBUG("[MeetingDetect][DBG]", "Native workspace event woke detector before {}s",
                 std::chrono::duration_cast<std::chrono::seconds>(interval).count());
      break;
    // With no observer to wait on, the interval is slept here; going on at once would make the
    // loop spin.
    case WorkspaceWake::ObserverGone: co_await sleep_for(clock_, interval); break;
  }
}

}  // namespace ql::meeting
