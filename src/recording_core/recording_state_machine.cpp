// Drives one recording session at a time by turning events into state changes. handle() sends
// events that arrive in idle to handle_idle, where Start alone has an effect, and dispatches the
// rest by type while a session runs. Set-up and tear-down are awaited on the injected lifecycle,
// and the state changes after they finish. Pause, mute and transcript reports reach the running
// tasks through the optional senders in the context, which may be absent.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::fsm"
#include "recording_core/recording_state_machine.hpp"

#include <exception>

#include "core/logger.hpp"

namespace ql::recording_core {

namespace ev = recording_event;

namespace {
// Merges several lambdas into one visitor with an overload per event type. There is no catch-all
// lambda in the visit below, so a new RecordingEvent alternative without a name there fails to
// compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string_view recording_state_name(RecordingState state) {
  switch (state) {
    case RecordingState::Idle:
      return "idle";
    case RecordingState::RunningActive:
      return "running_active";
    case RecordingState::RunningPaused:
      return "running_paused";
  }
  // Reached just for a value outside the enumerators; the switch has no default, so compilers can
  // warn about a missing case.
  return "idle";
}

std::string_view recording_event_log_name(const RecordingEvent& event) {
  return std::visit(Overloaded{
                        [](const ev::Start&) { return std::string_view("start"); },
                        [](const ev::Stop&) { return std::string_view("stop"); },
                        [](const ev::Pause&) { return std::string_view("pause"); },
                        [](const ev::Resume&) { return std::string_view("resume"); },
                        [](const ev::SetMicMuted&) { return std::string_view("set-mic-muted"); },
                        [](const ev::SetSpeakerMuted&) { return std::string_view("set-speaker-muted"); },
                        [](const ev::SetHostedCanonicalLiveTranscript&) {
                          return std::string_view("set-hosted-canonical-live-transcript");
                        },
                    },
                    event);
}

RecordingStateMachine::RecordingStateMachine(RecorderApp app, std::shared_ptr<SessionLifecycle> lifecycle)
    : app_(app), lifecycle_(std::move(lifecycle)), ctx_(new_recording_fsm(app)) {}

std::optional<std::uint64_t> RecordingStateMachine::active_recording_seconds() const {
  // The qualified name is needed: inside the class the unqualified one finds this member, which
  // takes no arguments.
  return recording_core::active_recording_seconds(ctx_, app_.clock().now());
}

// The event is taken by value so that it lives in this coroutine's frame while handle_idle, which
// holds a reference to it, is suspended in set-up.
Task<void> RecordingStateMachine::handle(RecordingEvent event) {
  if (state_ == RecordingState::Idle) {
    co_await handle_idle(event);
    co_return;
  }
  // running_active or running_paused; Start is ignored in both.
  if (std::holds_alternative<ev::Stop>(event)) {
    co_await stop_session();
  } else if (std::holds_alternative<ev::Pause>(event)) {
    // Pausing twice would overwrite paused_at and lose the pause time gathered so far, so a
    // repeated Pause is ignored.
    if (state_ == RecordingState::RunningActive) pause();
  } else if (std::holds_alternative<ev::Resume>(event)) {
    if (state_ == RecordingState::RunningPaused) resume();
  } else if (auto* mic = std::get_if<ev::SetMicMuted>(&event)) {
    set_muted(ctx_.mic_muted_tx, "mic-muted-changed", mic->muted);
  } else if (auto* speaker = std::get_if<ev::SetSpeakerMuted>(&event)) {
    set_muted(ctx_.speaker_muted_tx, "speaker-muted-changed", speaker->muted);
  } else if (auto* hosted = std::get_if<ev::SetHostedCanonicalLiveTranscript>(&event)) {
    apply_hosted_canonical_live_transcript(*hosted);
  }
}

Task<void> RecordingStateMachine::handle_idle(RecordingEvent& event) {
  QL_INFO("[FSM]", "idle state received event: {}", recording_event_log_name(event));
  auto* start = std::get_if<ev::Start>(&event);
  // Stop, Pause, Resume, the mute switches and transcript reports are logged and then dropped in
  // idle.
  if (!start) co_return;

  QL_INFO("[FSM]", "Processing Start event");
  // Cleared before set-up so that an error left from an earlier attempt is not taken for this
  // one's.
  ctx_.last_start_error->clear();
  // Placeholder that is replaced by the set-up's result or, if it throws, by the exception's text.
  Result<void> setup = fail("setup did not run");
  try {
    setup = co_await lifecycle_->setup_resources(start->params, ctx_);
  } catch (const std::exception& e) {
    // A set-up that throws failed like one that returned its error.
    setup = fail(e.what());
  }
  if (!setup) {
    // The state stays idle after a failure, so a later Start can try again.
    ctx_.last_start_error->put(setup.error().message);
    QL_ERROR("[FSM]", "Failed to setup resources: {}", setup.error().message);
    co_return;
  }
  QL_INFO("[FSM]", "Resources setup successfully, transitioning to running_active");
  // Set after the await, so is_running() stays false while set-up is in progress.
  state_ = RecordingState::RunningActive;
}

Task<void> RecordingStateMachine::stop_session() {
  QL_INFO("[FSM]", "{} -> Stop event received, transitioning to idle", recording_state_name(state_));
  try {
    co_await lifecycle_->teardown_resources(ctx_);
  } catch (const std::exception& e) {
    // Tear-down has no failure the machine could act on: the session is over.
    QL_ERROR("[FSM]", "teardown_resources failed: {}", e.what());
  }
  // Reached after a caught tear-down error too; otherwise the machine would stay running and
  // ignore the next Start.
  state_ = RecordingState::Idle;
}

void RecordingStateMachine::pause() {
  // Marks where the pause begins; resume() turns it into a length.
  ctx_.paused_at = app_.clock().now();
  if (ctx_.paused_tx) ctx_.paused_tx->send(true);
  emit("recording-paused", nullptr);
  emit("paused", nullptr);
  state_ = RecordingState::RunningPaused;
}

void RecordingStateMachine::resume() {
  if (ctx_.paused_at) {
    const Instant now = app_.clock().now();
    // Adds this pause to the session's total: paused at 100 s and resumed at 130 s adds 30 s. The
    // comparison keeps a clock reading that is not later from adding a zero or negative span.
    if (now > *ctx_.paused_at) ctx_.paused_total += now - *ctx_.paused_at;
    ctx_.paused_at.reset();
  }
  if (ctx_.paused_tx) ctx_.paused_tx->send(false);
  emit("recording-resumed", nullptr);
  emit("resumed", nullptr);
  state_ = RecordingState::RunningActive;
}

void RecordingStateMachine::set_muted(std::optional<audio::WatchSender<bool>>& sender, const char* event_name, bool muted) {
  // Without a sender the switch reaches no capture, but the front end is still told the new value.
  if (sender) sender->send(muted);
  emit(event_name, nlohmann::json{{"muted", muted}});
}

void RecordingStateMachine::apply_hosted_canonical_live_transcript(const ev::SetHostedCanonicalLiveTranscript& report) {
  // A report can arrive after its session was replaced, so it must name the active one. An empty
  // id is refused even if the session's own id were empty.
  if (!ctx_.session_id || report.recording_id.empty() || report.recording_id != *ctx_.session_id) {
    QL_WARN("[TranscriptionBilling]",
            "ignored hosted canonical transcript report source={} live={} recordingId={} (active session={}): "
            "different meeting",
            report.source, report.live, report.recording_id, ctx_.session_id.value_or("none"));
    return;
  }
  if (!ctx_.hosted_canonical_live_tx) {
    QL_DEBUG("[TranscriptionBilling]",
             "hosted canonical transcript report source={} live={} recordingId={} arrived with no live "
             "transcription task",
             report.source, report.live, report.recording_id);
    return;
  }
  // Repeats of the current value end here, so they are neither logged nor sent on to the watchers
  // again.
  if (ctx_.hosted_canonical_live_tx->current() == report.live) return;
  QL_INFO("[TranscriptionBilling]", "hosted canonical transcript source={} live={} recordingId={}", report.source,
          report.live, report.recording_id);
  // Sticky within this function: a later report with live=false changes the watched value but
  // leaves this flag set. It is stored before the send, so a task woken by the new value can
  // already see it.
  if (report.live && ctx_.transcription_outcome) ctx_.transcription_outcome->hosted_transcript_seen.store(true);
  ctx_.hosted_canonical_live_tx->send(report.live);
}

void RecordingStateMachine::emit(std::string_view name, const nlohmann::json& payload) {
  // A front-end event that cannot be delivered is dropped; the transition
  // still happens.
  (void)app_.events.emit(name, payload);
}

}  // namespace ql::recording_core
