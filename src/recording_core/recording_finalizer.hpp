#pragma once
// The recording finaliser: the detached task that takes over a stopped
// recording's mixer, save and live transcription tasks from the tear-down,
// waits for them and for the live transcript lines still being stored,
// decides whether the live transcript stands or a transcription pass over
// the saved audio must run, runs that pass, reports the outcome with the
// processing events, hands the recording to post-processing and releases
// the speech models.
//
// Everything it needs of the library, of re-transcription and of
// post-processing comes through SessionHooks, so the decisions here run on
// the manual runtime in tests.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recording_core/live_transcription_outcome.hpp"
#include "audio/audio_save.hpp"
#include "audio/pipeline_channels.hpp"
#include "recording_core/recording_app.hpp"
#include "recording_core/session_finalizers.hpp"
#include "recording_core/session_setup.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/transcription_activity.hpp"

namespace ql::recording_core {

// How long the finaliser waits for the mixer and for the save task.
inline constexpr Duration kFinalizerAudioJoinLimit = std::chrono::seconds(600);
// How long it waits for live lines still being stored, polling every 20 ms.
inline constexpr Duration kPersistenceWaitLimit = std::chrono::seconds(2);
inline constexpr Duration kPersistencePollPeriod = std::chrono::milliseconds(20);
// Once the live transcript is closed, how long a line write already under
// way is given to end before a file pass rewrites the transcript.
inline constexpr Duration kLineWriteSettleLimit = std::chrono::seconds(5);
// The pause after releasing the speech models, so the local server's
// connection can let its own model go.
inline constexpr Duration kWhisperReleaseWait = std::chrono::milliseconds(500);

// The hosted cloud backend, whose live transcript may be forced through a
// file pass.
inline constexpr std::string_view kHostedCloudBackend = "ql_transcription";

inline constexpr const char* kAudioTimedOutBeforePass = "Audio finalization timed out before the final transcript pass";
inline constexpr const char* kAudioTimedOut = "Audio finalization timed out";
// A save that failed to write is no time-out; it is said as what it is.
inline constexpr const char* kAudioNotSavedBeforePass =
    "The recording's audio could not be saved before the final transcript pass";
inline constexpr const char* kAudioNotSaved = "The recording's audio could not be saved";

// Why a pass over the saved audio is forced for the hosted cloud backend.
enum class ForcingReason : std::uint8_t {
  TaskFailed = 0,          // "the live transcription task failed before saving a final"
  EmptyTranscript = 1,     // "the saved live transcript is empty"
  NoFinalSegments = 2,     // "the live stream saved no final transcript segments"
};
std::string_view forcing_reason_text(ForcingReason reason);

// Why the recording's audio does not count as saved.
enum class AudioLoss { None, TimedOut, NotSaved };

enum class FinalPass { None, Final, Recovery, Forced };

// What the finaliser does once its inputs are known.
struct FinalPassDecision {
  FinalPass pass = FinalPass::None;
  // The processing failure to report (no pass runs then).
  std::optional<std::string> failure;
  bool operator==(const FinalPassDecision&) const = default;
};

// The pass table: with the final pass enabled a lost audio file fails the
// processing, an incomplete cloud transcript gets the recovery pass and
// anything else the final pass; with it disabled an incomplete cloud
// transcript still gets the recovery pass, a forcing reason the forced pass
// (or, without audio, the failure), and otherwise the live transcript
// stands. `loss` chooses the failure text (time-out or not saved).
FinalPassDecision choose_final_pass(bool final_pass_enabled, AudioLoss loss, bool cloud_incomplete,
                                    std::optional<ForcingReason> reason);

// The live transcript as the finaliser sees it.
enum class LiveTranscriptCheck { HasText, Empty, Undetermined };

// The forcing reason of the hosted cloud backend: none unless the backend
// is "ql_transcription" and the live outcome exists; none when a final
// segment was saved, a hosted transcript was seen, or the audio was not
// saved or the cloud stream never started; else TaskFailed, EmptyTranscript
// or NoFinalSegments in that order.
std::optional<ForcingReason> forcing_reason(std::string_view backend, const LiveTranscriptionOutcome* outcome,
                                            bool audio_saved, LiveTranscriptCheck check);

struct RecordingFinalizerInputs {
  RecorderApp app;
  std::string recording_id;
  // The session's backend, or the setting when the session had none.
  std::string backend;
  // recording_transcription_allowance(backend).
  Duration transcription_join_limit{std::chrono::seconds(18)};
  std::optional<JoinHandle<void>> mixer_task;
  std::optional<JoinHandle<void>> save_task;
  std::shared_ptr<std::atomic<bool>> save_failed;
  std::optional<JoinHandle<void>> live_transcription_task;
  SharedLiveOutcome outcome;
  bool transcription_enabled = true;
  // The blocks the recording's channels lost, final once the mixer ended.
  std::shared_ptr<const audio::AudioPipelineDrops> lost;
  // What the save task could not write (a full disk), final once it ended.
  std::shared_ptr<const audio::AudioSaveReport> save_report;
  // Released once the mixer and the save task are done with.
  std::shared_ptr<SessionFinalizers::AudioPending> audio_pending;
  // Taken at the stop, before the live transcription ends, so that no
  // local model run slips in ahead of the pass: released once no pass will
  // run on this machine, or when the pass has ended.
  TranscriptionActivity::Hold transcribing;
};

// Whether a pass over the saved audio with `backend` runs on this machine
// (the local engine's "whisper", "apple_speech", "parakeet"), not on a
// service.
bool file_pass_runs_on_device(std::string_view backend);

// The finaliser. Never fails: every problem becomes a log line, an event or
// the processing failure. Whenever audio was lost (not saved at all, lost
// by the save task or by the channels) the processing ends failed with the
// cause, even when the live transcript stands or a pass ran.
Task<void> finalize_recording(RecordingFinalizerInputs inputs, std::shared_ptr<const SessionHooks> hooks);

// The one routine of every pass over the saved audio: runs the
// re-transcription with `backend`; on failure logs, shows a warning toast
// ("No transcript returned" when the service returned nothing, "No
// transcript saved" when the recording's live transcript is empty too,
// else "Final transcription incomplete") and returns the error text.
Task<Result<void>> run_final_file_pass(RecorderApp app, std::shared_ptr<const SessionHooks> hooks,
                                       std::string recording_id, std::string backend);

}  // namespace ql::recording_core
