#pragma once
// The events a recording session sends to the front end: the recorder
// toast, the stop notice, the processing events of a recording's transcript
// finalisation (each with its mirrored name), and the live-transcription
// suppression notice with its provider label.

#include <functional>
#include "core/nlohmann.hpp"
#include <optional>
#include <string>
#include <string_view>

#include "recording_core/recording_app.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::recording_core {

inline constexpr const char* kProcessingStarted = "recording-processing-started";
inline constexpr const char* kProcessingFinished = "recording-processing-finished";
inline constexpr const char* kProcessingFailed = "recording-processing-failed";
inline constexpr const char* kTranscriptFinalizationStage = "transcript-finalization";

// Emits "recorder-toast" {"description", "level", "title"}; a missing
// description is written as null. Returns the emitter's result.
Result<void> emit_recorder_toast(const RecorderApp& app, std::string_view level, std::string_view title,
                                 std::optional<std::string_view> description);

// The stop notice of a session once it is stopped for the user:
// "recording-stopped", "session-stopped", "stopped", each with the session
// id as a JSON string. Only the first emission's outcome is logged.
void emit_recording_stopped(const RecorderApp& app, std::string_view session_id);

// The outcome of a processing stage: none (started), success, or failure
// with a text.
struct ProcessingResult {
  enum class Kind { Started, Succeeded, Failed };
  Kind kind = Kind::Started;
  std::string error;

  static ProcessingResult started() { return {}; }
  static ProcessingResult succeeded() { return {Kind::Succeeded, {}}; }
  static ProcessingResult failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};

// The processing event payload {"backend", "error", "id", "ok", "stage"}.
nlohmann::json processing_event_payload(std::string_view recording_id, std::string_view backend,
                                        const ProcessingResult& result);

// The mirrored name of a processing event, or nullopt for a name without one.
std::optional<std::string_view> processing_event_mirror(std::string_view name);

// Emits the processing event `name` and, for the three processing names,
// the same payload under its mirrored name right after. Failures are dropped.
void emit_processing_event(const RecorderApp& app, std::string_view name, std::string_view recording_id,
                           std::string_view backend, const ProcessingResult& result);

// Emits "recording-processing-started" for the recording and backend, then
// starts `finalizer` as a detached task on the runtime and returns at once.
// The finaliser reports its own finished or failed event.
void spawn_recording_finalizer(const RecorderApp& app, const std::string& recording_id, const std::string& backend,
                               std::function<Task<void>()> finalizer);

// True for the providers whose live transcription is billed: exactly
// "deepgram" or "ql_transcription".
bool is_billable_provider(std::string_view provider);

// The "live-transcription-suppression" payload.
nlohmann::json live_transcription_suppression_payload(std::optional<std::string_view> recording_id,
                                                      std::string_view configured_provider,
                                                      std::optional<std::string_view> previous_stage,
                                                      std::optional<std::string_view> active_stage,
                                                      bool hosted_canonical_live, std::string_view reason);

// Logs the stage change and emits "live-transcription-suppression".
void set_live_transcription_suppression(const RecorderApp& app, std::optional<std::string_view> recording_id,
                                        std::string_view configured_provider,
                                        std::optional<std::string_view> previous_stage,
                                        std::optional<std::string_view> active_stage, bool hosted_canonical_live,
                                        std::string_view reason);

// The provider label the live transcription reports for `backend`: none for
// a billable backend when billing is not allowed; for a billable backend
// that prefers the override, the override (or none); otherwise the backend.
std::optional<std::string> pick_live_provider_label(std::string_view backend, bool prefer_override,
                                                    std::optional<std::string_view> override_label,
                                                    bool billable_allowed);

}  // namespace ql::recording_core
