#pragma once
// What a finished dictation snippet needs: the classification of its
// result into an outcome with the sentence shown to the user, the
// finalisation notice with the settle timings used, per-backend timings,
// the transcript cleaner, and the final-pass setting of ordinary recordings.

#include <chrono>
#include <cstdint>
#include "core/nlohmann.hpp"
#include <optional>
#include <string>
#include <string_view>

#include "recording_core/recording_app.hpp"

namespace ql::recording_core {

struct DictationOutcome {
  // "succeeded", "succeeded_with_warning", "failed" or "empty".
  std::string outcome_class;
  // "transcription", "fallback", "storage", "capture", or the caller's word.
  std::string stage;
  // Machine-readable reason; absent for a plain success.
  std::optional<std::string> code;
  std::string message;
  bool operator==(const DictationOutcome&) const = default;
};

struct DictationOutcomeInput {
  bool has_transcript = false;
  bool transcript_saved = false;
  bool used_fallback = false;
  bool had_speech = false;
  std::optional<std::string> stage_override;
  std::optional<std::string> code_override;
  std::optional<std::string> message_override;
};

DictationOutcome classify_dictation_outcome(const DictationOutcomeInput& input);

// The first backend's failure when another backend produced the text.
struct PrimaryDictationFailure {
  std::string backend;
  // e.g. "stream_finalize_failed"
  std::string code;
  // The user-facing failure sentence.
  std::string message;
};

struct DictationSettleTiming {
  std::uint64_t min_wait_ms = 0;
  std::uint64_t quiet_window_ms = 0;
  std::uint64_t max_wait_ms = 0;
  bool operator==(const DictationSettleTiming&) const = default;
};

DictationSettleTiming dictation_settle_timing(std::string_view backend);
// How long the snippet finaliser waits for `backend` to deliver.
std::chrono::milliseconds finalizer_wait_for_backend(std::string_view backend);

// The payload of "dictation-session-finalized".
struct DictationSessionFinalizedPayload {
  std::string id;
  std::string backend;
  std::string transcript;
  std::optional<std::string> source_app;
  std::optional<std::string> dictation_tone;
  std::uint64_t settle_min_wait_ms = 0;
  std::uint64_t settle_quiet_window_ms = 0;
  std::uint64_t settle_max_wait_ms = 0;
  std::int64_t emitted_at_ms = 0;
  bool had_speech = true;
  bool save_failed = false;
  std::optional<std::string> failure_stage;
  std::optional<std::string> failure_code;
  std::optional<std::string> failure_message;
};

// In field order; the three failure keys are left out when absent.
nlohmann::ordered_json to_ordered_json(const DictationSessionFinalizedPayload& payload);

struct DictationSessionInput {
  std::string snippet_id;
  std::string backend;
  std::string transcript;
  std::optional<std::string> source_app;
  std::optional<std::string> dictation_tone;
  std::optional<PrimaryDictationFailure> primary_failure;
};

// Emits "dictation-session-finalized" (stamped with the clock's wall time)
// and returns the snippet's outcome.
DictationOutcome finalize_dictation_session(const RecorderApp& app, const DictationSessionInput& input);

// Its words (split at Unicode white space) joined by single blanks, no
// white space at the ends.
std::string normalize_whitespace(std::string_view text);

// A dictation snippet whose audio could not be saved, so no whole-clip pass
// can run over it.
inline constexpr const char* kAudioSaveFailedCode = "audio_save_failed";
inline constexpr const char* kAudioSaveFailedStage = "audio";
inline constexpr const char* kAudioSaveFailedMessage = "Dozovoza could not finish saving the captured audio.";

// Its "dictation-session-finalized" payload: `transcript` as given,
// "sourceApp" and "dictationTone" null, the settle timings of `backend`,
// emitted now (the clock's wall time), "hadSpeech" and "saveFailed" true,
// and the three failure keys ("audio", "audio_save_failed", the message).
DictationSessionFinalizedPayload audio_save_failure_payload(const RecorderApp& app, std::string snippet_id,
                                                            std::string backend, std::string transcript);

// The outcome stored on its row: "succeeded_with_warning" with the
// recovered-text message when `transcript` holds words, else "failed".
DictationOutcome audio_save_failure_outcome(std::string_view transcript);

// Cleans raw transcript text into one line: each line cleaned, empty ones
// dropped, the rest joined with single spaces.
std::string clean_transcript_text(std::string_view text);
// One trimmed line without its leading "[...]" label; nothing for an empty
// line or the server-connected notice.
std::optional<std::string> clean_transcript_line(std::string_view line);
// True for "transcription server connected" (trimmed, ASCII case ignored).
bool is_server_connected_notice(std::string_view text);

// The settings value `final_transcript_pass_enabled`; false when missing,
// not a bool, or the settings store cannot be opened.
bool load_final_transcript_pass_enabled(const RecorderApp& app);

}  // namespace ql::recording_core
