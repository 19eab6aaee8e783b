#pragma once
// Where the recording commands and the capture run meet.
//
// The commands own the recording (its id, folder, row and the stop flow);
// the capture run owns the session's resources (capture threads, mixer,
// save task, live transcription). The state machine calls the capture run
// through SessionLifecycle (recording_state_machine.hpp): set-up on Start,
// tear-down on Stop. The capture run calls back into the commands only
// through SessionHooks: when its audio pipeline ends on its own, and to
// record on the recording's row what the session transcribes with.
//
// The program builds the state machine from a SessionLifecycleFactory; the
// capture run supplies the real factory, tests supply fakes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recording_core/live_transcription_task.hpp"
#include "audio/pipeline_channels.hpp"
#include "recording_core/recording_app.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "core/settings_store.hpp"

namespace ql::recording_core {

// What a session transcribes with, as the recording's row records it.
struct TranscriptionMetadata {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> diarization_mode;
  bool operator==(const TranscriptionMetadata&) const = default;
};

// The metadata of a transcription backend setting: "groq:<model>" and
// "openai:<model>" name the provider and a model (trimmed; none when
// blank), any other text is the provider alone. The provider gives the
// diarization mode: "deepgram" for "deepgram", "quillory" for
// "ql_transcription", "none" for "openai", "channel" for any other.
TranscriptionMetadata transcription_metadata_for_backend(std::string_view backend);

// The "transcription_backend" text of "settings.json"; "whisper" when the
// store cannot be opened or holds no text there. Never fails.
std::string read_transcription_backend(SettingsStores& settings);

// What the recording finaliser learns from reading a recording's row.
struct LiveTranscriptRead {
  enum class Kind { Failed, NoRow, Row };
  Kind kind = Kind::NoRow;
  // The read's error text (Failed).
  std::string error;
  // The row's `transcript` column (Row).
  std::optional<std::string> transcript;
};

// What a running session may ask of the recording commands and of the
// subsystems around them. The first three return at once (each starts a
// detached task) and are safe to call from any thread (capture threads
// included), any number of times. An empty function does nothing, or
// answers as its comment says.
struct SessionHooks {
  // The mixer's inputs disconnected ("channels-disconnected"): stops
  // whatever recording is active and tells the front end
  // "audio-source-ended" {"reason": source}.
  std::function<void(std::string source)> source_ended;
  // Capture of `recording_id` failed for good (recovery gave up): stops that
  // recording with the origin "audio-capture-failed"; a newer recording
  // started in the meantime keeps running.
  std::function<void(std::string recording_id)> capture_failed;
  // The session starts with live transcription: record on the recording's
  // row what it transcribes with (a failure is only logged).
  std::function<void(std::string recording_id, TranscriptionMetadata metadata)> stamp_transcription_metadata;
  // The session's channels lost saved audio (blocks of the microphone,
  // speaker or mixed output): record it on the recording's end record.
  // Awaited by the recording's finaliser, once the files are finished.
  std::function<Task<void>(std::string recording_id, audio::AudioPipelineDrops lost)> audio_lost;
  // The save task could not write all of the recording's audio (a full
  // disk): the row's duration becomes `seconds`, the length of the audio
  // the files hold, instead of the time the recording ran. Awaited by the
  // finaliser once the files are finished.
  std::function<Task<void>(std::string recording_id, std::int64_t seconds)> saved_audio_length;

  // The memory checkpoint of set-up, tear-down and the finaliser
  // ("recording-start", "recording-stop-begin", "recording-stop-complete").
  std::function<void(std::string_view label)> log_memory_usage;
  // The body of the session's live transcription task, spawned by set-up
  // when the session transcribes live. Absent: an audio-only task that
  // drains the live queues until the recording's audio ends.
  std::function<Task<void>(LiveTranscriptionInputs inputs)> run_live_transcription_task;
  // Empties the process's cache of loaded speech models (a model still in
  // use elsewhere stays loaded until its user lets it go).
  std::function<void()> clear_whisper_model_cache;

  // What the recording finaliser asks of the library (finalizer_services.hpp).
  // Reads the recording's stored live transcript.
  std::function<Task<LiveTranscriptRead>(std::string recording_id)> read_live_transcript;
  // Whether the library's database is open (the file pass needs it).
  std::function<bool()> database_available;
  // Transcribes the recording's saved audio with `backend` and stores the
  // transcript; an error text on failure.
  std::function<Task<Result<void>>(std::string recording_id, std::string backend)> run_retranscription;
  // The label of the on-device engine ("whisper") when a local model is
  // available, else none.
  std::function<Task<std::optional<std::string>>()> load_on_device_transcriber;
  // Starts the recording's post-processing (detached); `backend` only when
  // the recording was not transcribed live and its audio was saved.
  std::function<void(std::string recording_id, std::optional<std::string> backend)> start_post_processing;

  // What the snippet finaliser asks of the library and of dictation.
  // The snippet's folder (its row read and resolved); none when the row or
  // the folder cannot be had.
  std::function<Task<std::optional<std::filesystem::path>>(std::string snippet_id)> snippet_folder;
  // The whole-clip dictation pass over the snippet's saved audio.
  std::function<Task<void>(std::string snippet_id, std::string backend)> run_dictation_transcription;
  // Closes a snippet whose audio could not be saved (stored transcript,
  // "audio_save_failed" outcome, "dictation-session-finalized").
  std::function<Task<void>(std::optional<std::string> streamed_transcript, std::string snippet_id,
                           std::string backend)>
      persist_dictation_outcome;
};

// Builds the session set-up and tear-down the state machine drives. Called
// once, while the application is built; `hooks` stay valid for the
// program's life. The factory holds the services the set-up works with.
using SessionLifecycleFactory = std::function<std::shared_ptr<SessionLifecycle>(SessionHooks hooks)>;

// The text of a start refused because no capture is installed.
inline constexpr const char* kCaptureUnavailable = "Audio capture is not available in this build";

// The set-up used while no capture run is installed: every Start fails with
// kCaptureUnavailable (so the start undoes its row and folder and says so),
// and tear-down has nothing to release.
SessionLifecycleFactory unavailable_session_lifecycle_factory();

}  // namespace ql::recording_core
