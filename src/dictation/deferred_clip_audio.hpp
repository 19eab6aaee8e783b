#pragma once
// The audio of a dictation whose text came from the stream or the fast
// in-memory attempt: the front end already has the text, so the clip's WAV
// files are written afterwards, on the blocking pool, and then attached to
// the snippet's row.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::dictation {

inline constexpr const char* kSnippetsUpdatedEvent = "snippets-updated";
inline constexpr const char* kAudioSaveFailedWarning =
    "Dictation was transcribed, but Dozovoza could not save its audio for playback or retry.";
inline constexpr const char* kAudioPathSaveFailedWarning =
    "Dictation was transcribed, but Dozovoza could not attach the saved audio for playback or retry.";

struct DeferredClipAudio {
  std::shared_ptr<db::Database> database;
  std::string snippet_id;
  std::filesystem::path folder;
  std::filesystem::path audio_path;  // folder / "mixed_audio.wav"
  std::vector<float> samples;        // mono, at sample_rate
  std::uint32_t sample_rate = 0;
  std::string backend;  // the label the text was reported under
  bool row_created = false;
};

// Creates the folder, writes both clip files at 48000 Hz (resampled when
// the capture rate differs) and, when the row exists, records the audio
// path, stores a warning outcome ("audio_save_failed" or
// "audio_path_save_failed") when that went wrong, and emits
// "snippets-updated" {"recordingId"}. Without a row every failure is only
// logged and no event follows. Never fails; written files stay.
Task<void> save_deferred_clip_audio(RecorderApp app, DeferredClipAudio clip);

}  // namespace ql::dictation
