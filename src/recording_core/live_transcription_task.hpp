#pragma once
// The live transcription task of a recording, as the session's set-up
// starts it: what it is handed, the audio-only body that runs when no live
// transcription is installed, and how long the recording's finaliser waits
// for it.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "recording_core/live_transcription_outcome.hpp"
#include "audio/pipeline_channels.hpp"
#include "recording_core/recording_app.hpp"
#include "audio/recording_watch.hpp"
#include "core/runtime.hpp"

namespace ql::recording_core {

// What set-up hands the live transcription task of one recording.
struct LiveTranscriptionInputs {
  RecorderApp app;
  // The "transcription_backend" setting, whole ("openai:<model>" included).
  std::string backend;
  std::string session_id;
  // The mixer's live queues, 48000 Hz mono blocks; both close when the
  // recording's audio has ended.
  Receiver<audio::AudioBlock> live_mic;
  Receiver<audio::AudioBlock> live_speaker;
  std::filesystem::path recording_dir;
  // Whether a hosted canonical transcript of the meeting is live.
  audio::WatchReceiver<bool> hosted_canonical_live;
  SharedLiveOutcome outcome;
  // True while the recording runs (false from the stop on).
  std::shared_ptr<std::atomic<bool>> is_recording;
};

// How long the recording finaliser waits for the live transcription task:
// 12 s for "deepgram", "apple_speech" and "ql_transcription", 45 s for
// "parakeet", 18 s for any other backend (whole names).
std::chrono::milliseconds recording_transcription_allowance(std::string_view backend);

// The body used while no live transcription is installed: takes every
// block off both live queues (so the mixer never finds them full) until
// both have closed. Transcribes nothing.
Task<void> run_audio_only_live_task(LiveTranscriptionInputs inputs);

}  // namespace ql::recording_core
