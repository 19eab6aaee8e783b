// Turns recording state into JSON payloads and sends them through `app.events.emit` under fixed
// event names. The payload builders and the name and label pickers are pure functions of their
// arguments, so their output can be checked without an emitter; the emitting functions wrap them
// and add logging or a second name. A processing event is built once and goes out twice, first
// under its own name and then under its mirror. Delivery is best effort: apart from the toast,
// whose result goes back to the caller, a failed emission is logged or dropped and the recording
// carries on.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_core::events"
#include "recording_core/recording_events.hpp"

#include "core/logger.hpp"

namespace ql::recording_core {

namespace {
constexpr const char* kAudioOnly = "audio-only";

// A missing text becomes JSON null instead of leaving the key out, so the payload's shape stays
// the same; an empty text stays "" and can be told apart from a missing one.
nlohmann::json optional_text(std::optional<std::string_view> text) {
  return text ? nlohmann::json(std::string(*text)) : nlohmann::json(nullptr);
}
}  // namespace

Result<void> emit_recorder_toast(const RecorderApp& app, std::string_view level, std::string_view title,
                                 std::optional<std::string_view> description) {
  nlohmann::json payload = {
      {"level", std::string(level)},
      {"title", std::string(title)},
      {"description", optional_text(description)},
  };
  return app.events.emit("recorder-toast", payload);
}

void emit_recording_stopped(const RecorderApp& app, std::string_view session_id) {
  QL_INFO("[FSM]", "Emitting recording-stopped event for visually stopped session: {}", session_id);
  const nlohmann::json id = std::string(session_id);
  // A failure here does not return early: the two later names still go out, so a listener on one
  // of them does not depend on the first emission.
  if (auto sent = app.events.emit("recording-stopped", id)) {
    QL_INFO("[FSM]", "Successfully emitted recording-stopped event.");
  } else {
    QL_ERROR("[FSM]", "Failed to emit recording-stopped event: {}", sent.error().message);
  }
  (void)app.events.emit("session-stopped", id);
  (void)app.events.emit("stopped", id);
}

nlohmann::json processing_event_payload(std::string_view recording_id, std::string_view backend,
                                        const ProcessingResult& result) {
  // `ok` has three states: null while the stage runs, true on success, false on failure. For
  // example, `failed("disk full")` gives ok=false and error="disk full", while `started()` leaves
  // both null.
  nlohmann::json ok = nullptr;
  nlohmann::json error = nullptr;
  switch (result.kind) {
    case ProcessingResult::Kind::Started:
      break;
    case ProcessingResult::Kind::Succeeded:
      ok = true;
      break;
    case ProcessingResult::Kind::Failed:
      ok = false;
      // The text is copied for a failure alone; an error string left in a Started or Succeeded
      // result does not reach the payload.
      error = result.error;
      break;
  }
  return nlohmann::json{
      {"id", std::string(recording_id)},
      {"backend", std::string(backend)},
      {"stage", kTranscriptFinalizationStage},
      {"ok", ok},
      {"error", error},
  };
}

// The comparison is by content, not by pointer, and the views returned point at string literals,
// so they stay valid after the call.
std::optional<std::string_view> processing_event_mirror(std::string_view name) {
  if (name == kProcessingStarted) return "recording-finalizing";
  if (name == kProcessingFinished) return "recording-finalized";
  if (name == kProcessingFailed) return "recording-finalization-failed";
  return std::nullopt;
}

void emit_processing_event(const RecorderApp& app, std::string_view name, std::string_view recording_id,
                           std::string_view backend, const ProcessingResult& result) {
  // The payload follows `result`, not `name`: the finaliser sends kProcessingFinished with a
  // failed result too, and listeners then see ok=false under the finished name.
  const auto payload = processing_event_payload(recording_id, backend, result);
  (void)app.events.emit(name, payload);
  if (auto mirror = processing_event_mirror(name)) (void)app.events.emit(*mirror, payload);
}

void spawn_recording_finalizer(const RecorderApp& app, const std::string& recording_id, const std::string& backend,
                               std::function<Task<void>()> finalizer) {
  // Emitted before the task is spawned, so the started event precedes whatever the finaliser
  // reports, even if the executor runs it at once.
  emit_processing_event(app, kProcessingStarted, recording_id, backend, ProcessingResult::started());
  // Calling an empty std::function would throw inside the detached task, so none is spawned; the
  // started event has gone out by then.
  if (!finalizer) return;
  spawn_detached(app.runtime.executor(), std::move(finalizer), "recording finalizer " + recording_id);
}

// The match is exact and case-sensitive: "Deepgram" or an on-device name such as "whisper" counts
// as not billable.
bool is_billable_provider(std::string_view provider) {
  return provider == "deepgram" || provider == "ql_transcription";
}

nlohmann::json live_transcription_suppression_payload(std::optional<std::string_view> recording_id,
                                                      std::string_view configured_provider,
                                                      std::optional<std::string_view> previous_stage,
                                                      std::optional<std::string_view> active_stage,
                                                      bool hosted_canonical_live, std::string_view reason) {
  // Live transcription counts as running when the active stage is the configured provider itself.
  // With "deepgram" configured, an active stage of "deepgram" gives false, while "whisper" or no
  // stage at all gives true.
  const bool suppressed = !(active_stage && *active_stage == configured_provider);
  return nlohmann::json{
      {"recordingId", optional_text(recording_id)},
      {"configuredProvider", std::string(configured_provider)},
      {"configuredProviderBillable", is_billable_provider(configured_provider)},
      {"hostedCanonicalLive", hosted_canonical_live},
      {"previousStage", std::string(previous_stage.value_or(kAudioOnly))},
      {"activeStage", std::string(active_stage.value_or(kAudioOnly))},
      {"suppressed", suppressed},
      {"reason", std::string(reason)},
  };
}

void set_live_transcription_suppression(const RecorderApp& app, std::optional<std::string_view> recording_id,
                                        std::string_view configured_provider,
                                        std::optional<std::string_view> previous_stage,
                                        std::optional<std::string_view> active_stage, bool hosted_canonical_live,
                                        std::string_view reason) {
  // Missing values are written differently here and in the payload: a missing recording id is
  // logged as "unknown" but sent as null, whereas a missing stage is "audio-only" in both.
  QL_WARN("[TranscriptionBilling]",
          "{} recordingId={} configuredProvider={} billable={} from={} to={} hostedCanonicalLive={} reason={}",
          hosted_canonical_live ? "suppressed" : "resumed", recording_id.value_or("unknown"), configured_provider,
          is_billable_provider(configured_provider), previous_stage.value_or(kAudioOnly),
          active_stage.value_or(kAudioOnly), hosted_canonical_live, reason);
  (void)app.events.emit("live-transcription-suppression",
                        live_transcription_suppression_payload(recording_id, configured_provider, previous_stage,
                                                               active_stage, hosted_canonical_live, reason));
}

std::optional<std::string> pick_live_provider_label(std::string_view backend, bool prefer_override,
                                                    std::optional<std::string_view> override_label,
                                                    bool billable_allowed) {
  const bool billable = is_billable_provider(backend);
  // Tested before the override, so a billable backend without permission yields no label even when
  // an override label was supplied.
  if (billable && !billable_allowed) return std::nullopt;
  // The override matters for billable backends alone. With billing allowed and the override
  // preferred, "deepgram" with override "whisper" gives "whisper", and without an override gives
  // none; "parakeet" stays "parakeet" whatever the flags say.
  if (billable && prefer_override) {
    if (override_label) return std::string(*override_label);
    return std::nullopt;
  }
  return std::string(backend);
}

}  // namespace ql::recording_core
