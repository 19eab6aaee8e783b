#pragma once
// Recordings a crash interrupted. A recording whose program was killed
// keeps its audio files (their headers announce what was written up to
// about the last second), but no stop ever ran for it: its row has no end
// time, no duration and no audio path, so the library shows a recording
// without audio for good. The next normal start finishes such rows as
// their stop would have, from the files.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_services.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::app {

// What the audio files of an interrupted recording hold, once their headers
// are complete.
struct RecoveredAudio {
  std::filesystem::path audio_file;
  std::uint64_t samples = 0;
  std::uint32_t sample_rate = 0;
  // Samples whose 16-bit value is not 0 (as the save task counts them).
  std::uint64_t nonzero_samples = 0;
};

// Completes the headers of the recording's "mixed_audio.wav" and
// "mixed_audio_f32.wav" in `folder` (each that exists). The audio is the
// 16-bit file's, else the float one's; none when neither could be read.
// Once the headers are complete the files are final, so the capture status
// "capture_audio.json" is rewritten as the save task would have left it:
// complete, with the samples and the non-silent samples the audio holds (a
// failed write is logged). Blocking.
std::optional<RecoveredAudio> recover_interrupted_audio(const std::filesystem::path& folder);

// The "recordingEnd" record of a recording that ended without a stop:
// {"eventType": "stop", "triggerStage": "recovered-at-start", "recordedAt",
// "recordingId", "origin": "interrupted", "reason", "meetingDetected":
// false, "autoStopEnabled": false, "detector": null, "captureComplete":
// false}.
nlohmann::json interrupted_recording_end_record(const std::string& recording_id, const std::string& recorded_at);

// Finishes every row without an end time whose recording started before
// `started` (the recordings of this run are left alone) and that is not the
// current recording: completes its WAV headers and sets `audio_path`,
// `duration` and `record_end` from them, with an end record marked
// incomplete, and a missing `video_path` from the screen capture the
// folder holds. A row without audio files keeps its end open (only a
// missing video path is filled in). The current recording is the record's
// AppState's (none while its slot is empty). Logs what it did; never fails.
Task<void> finish_interrupted_recordings(AppServices app, std::shared_ptr<db::Database> database,
                                         std::chrono::system_clock::time_point started);

}  // namespace ql::app
