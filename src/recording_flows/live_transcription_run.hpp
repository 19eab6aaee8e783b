#pragma once
// A recording's live transcription run: for as long as the recording feeds
// audio it decides which live provider is active (the configured backend,
// an on-device fallback while a hosted transcript of the meeting is live,
// or none: "audio-only") and runs one transcription session at a time for
// it. A session logs the backend, walks the Quillory cloud's sign-in and
// credits ladder, and runs one of the three live loops: the local
// transcription server's stream, Deepgram, or the Quillory cloud.
//
// Billable backends ("deepgram", "ql_transcription") run only while
// somebody views the live transcript and no hosted canonical transcript is
// live; a change of either flag ends the running session or wait and the
// run decides again. Around the run, run_live_transcription_task reports a
// failed run, or one that ended while its recording still ran.
//
// Everything runs inside the recording's live transcription task; the
// races below abandon their losing branch by cancelling it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "recording_core/live_transcription_task.hpp"
#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "transcription/cloud_live_stream.hpp"
#include "transcription/deepgram_stream.hpp"

namespace ql::recording_flows {

struct RecordingServices;  // recording_services.hpp

inline constexpr std::chrono::seconds kCreditsPreflightLimit{5};
inline constexpr const char* kSuppressionEvent = "live-transcription-suppression";
inline constexpr const char* kReasonSessionStart = "session start";
inline constexpr const char* kReasonHostedLive = "hosted canonical transcript confirmed live";
inline constexpr const char* kReasonHostedStopped = "hosted canonical transcript stopped";
inline constexpr const char* kReasonFallbackFailed = "on-device fallback failed";

// "deepgram" and "ql_transcription", exactly.
bool is_billable_backend(std::string_view backend);

// None when the backend is billable and nobody views; the fallback (or
// none) while a hosted transcript is live for a billable backend; else the
// configured backend.
std::optional<std::string> pick_live_provider_label(std::string_view configured, bool hosted,
                                                    const std::optional<std::string>& fallback, bool viewer_present);

// "Whisper", "Parakeet", "Apple Speech", else "on-device transcription".
std::string_view fallback_display_name(std::string_view label);

// Logs the stage change and emits "live-transcription-suppression".
void set_live_transcription_suppression(EventBus& events, const std::optional<std::string>& recording_id,
                                        std::string_view configured, const std::optional<std::string>& previous,
                                        const std::optional<std::string>& active, bool hosted, std::string_view reason);

enum class CreditsPreflightStatus : std::uint8_t { Ready, NotSignedIn, NoTranscriptionCredits, CreditCheckUnavailable };
std::string_view credits_preflight_status_name(CreditsPreflightStatus status);
// The status of a failed credits request.
CreditsPreflightStatus credits_status_of(const cloud::CloudError& error);

// What the sign-in and credits check found; `message` says why the credits
// are unavailable or could not be verified.
struct CreditsPreflight {
  CreditsPreflightStatus status = CreditsPreflightStatus::Ready;
  std::optional<std::string> message;
};

// What a run reaches outside itself; the program's defaults come from
// live_run_services(). Tests replace the loops or the engine lookup.
struct LiveRunServices {
  std::function<Task<Result<void>>(transcription::DeepgramStreamInputs)> run_deepgram;
  std::function<Task<Result<void>>(transcription::CloudStreamInputs)> run_cloud;
  // The sign-in and credits check of a "ql_transcription" session.
  std::function<Task<CreditsPreflight>()> preflight_credits;
  // The local server's stream with `engine`; always ends without error.
  std::function<Task<void>(std::string engine, Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker,
                           std::filesystem::path recording_dir)>
      run_asr;
  std::function<Task<std::optional<std::string>>()> load_on_device_transcriber;
  // The recording's viewer-demand receiver.
  std::function<audio::WatchReceiver<bool>(const std::string& recording_id)> viewer_demand;
};

// The recording record's services for one run: the neighbours' loops
// (which store their final lines in the record's database, for the
// recording its application state names), the credits check and the model
// folder's engine, the local server's stream over the record's database
// and server, the record's viewer registry.
// `inputs` supplies the session id the local server's stream stores lines
// with.
LiveRunServices live_run_services(const RecordingServices& recording,
                                  const recording_core::LiveTranscriptionInputs& inputs);

// The backend one session of "ql_transcription" runs after the sign-in and
// credits ladder: "ql_transcription", or the on-device fallback.
Task<std::string> run_credits_ladder(RecorderApp app, LiveRunServices& services);

struct LiveRunInputs {
  std::string backend;
  std::optional<std::string> recording_id;
  Receiver<audio::AudioBlock> mic;
  Receiver<audio::AudioBlock> speaker;
  std::filesystem::path recording_dir;
  recording_core::SharedLiveOutcome outcome;
  audio::WatchReceiver<bool> hosted_canonical_live;
};

// The run, to the end of the recording's audio (or a session's result).
Task<Result<void>> run_live_transcription(RecorderApp app, LiveRunServices services, LiveRunInputs inputs);

// The recording's live transcription task: runs the run and reports its
// failure ("transcription-error" "Transcription error: {}") or its end
// while the recording still runs ("Transcription stream ended
// unexpectedly"), setting the outcome's task_failed (and
// live_transcript_incomplete for "ql_transcription"). Events go out on
// the inputs' recorder.
Task<void> run_live_transcription_task(LiveRunServices services, recording_core::LiveTranscriptionInputs inputs);

}  // namespace ql::recording_flows
