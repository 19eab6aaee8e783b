#pragma once
// The services of other subsystems that the recording commands call: the
// dictation's warm microphone, the meeting detector's calendar flag, the
// screen recorder, the local transcription server and the stop's background
// row update. The commands reach them through the recording record;
// StandInRecordingNeighbours serves until each owning subsystem replaces
// its part, and tests put recording fakes in the record.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/warm_mic.hpp"
#include "core/error.hpp"
#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "transcription/local_transcription_server.hpp"
#include "transcription/local_transcription_service.hpp"

namespace ql::recording_flows {

using screen_recording::ScreenCaptureRequest;

// What the stop hands to the background row update once the session has
// stopped; the stop does not wait for it.
struct StopBackgroundUpdate {
  std::string recording_id;
  // The screen recording's video file, when the screen recorder's stop did
  // not fail outright.
  std::optional<std::filesystem::path> screen_capture_file;
  bool is_screen = false;
  std::chrono::system_clock::time_point stopped_at{};
  bool keep_audio_files = true;
};

class RecordingNeighbours {
 public:
  virtual ~RecordingNeighbours() = default;

  // Frees the dictation's warm microphone before a recording opens the
  // input device (kept while a dictation is armed). Never blocks long.
  virtual void release_warm_mic() = 0;
  // The meeting detector's process-wide flag: the user disconnected the calendar.
  virtual bool calendar_disconnected() = 0;

  // Screen recorder. Blocking: the commands call them on the blocking pool.
  virtual Result<void> start_screen_capture(const ScreenCaptureRequest& request) = 0;
  virtual Result<void> stop_screen_capture() = 0;

  // Starts the local transcription server on 127.0.0.1:`port`; the handle
  // keeps it running. An error when the address cannot be bound.
  virtual Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>>
  start_local_transcription_server(std::uint16_t port) = 0;

  // The stop's background update of the recording's row (end time,
  // duration, media paths, "recording-video-ready"). Runs detached.
  virtual Task<void> run_stop_background_update(std::shared_ptr<db::Database> db, StopBackgroundUpdate update) = 0;
};

// Until the owning subsystems land: the warm microphone is the program's
// (nothing to release without one), the calendar flag counts as connected,
// the screen recorder is the program's (not available without one), the
// local transcription server is `local_transcription`'s, and the
// background update writes the row's end time, duration and media paths.
// Safe for concurrent use.
class StandInRecordingNeighbours : public RecordingNeighbours {
 public:
  // `local_transcription` is never null. The screen recorder and the warm
  // microphone are held weakly: their owner (the state registry) ends them
  // at shut-down, and a gone one counts as none.
  StandInRecordingNeighbours(RecorderApp app,
                             std::shared_ptr<transcription::LocalTranscriptionService> local_transcription,
                             std::shared_ptr<screen_recording::ScreenRecorder> recorder = nullptr,
                             std::shared_ptr<audio::WarmMic> warm_mic = nullptr)
      : app_(app),
        local_transcription_(std::move(local_transcription)),
        recorder_(std::move(recorder)),
        warm_mic_(std::move(warm_mic)) {}
  void release_warm_mic() override {
    if (auto mic = warm_mic_.lock()) mic->release_warm_mic();
  }
  bool calendar_disconnected() override;
  Result<void> start_screen_capture(const ScreenCaptureRequest& request) override;
  Result<void> stop_screen_capture() override;
  Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>> start_local_transcription_server(
      std::uint16_t port) override;
  Task<void> run_stop_background_update(std::shared_ptr<db::Database> db, StopBackgroundUpdate update) override;

 private:
  RecorderApp app_;
  std::shared_ptr<transcription::LocalTranscriptionService> local_transcription_;
  std::weak_ptr<screen_recording::ScreenRecorder> recorder_;
  std::weak_ptr<audio::WarmMic> warm_mic_;
};

inline constexpr const char* kScreenRecorderUnavailable = "Screen recording is not available in this build";

}  // namespace ql::recording_flows
