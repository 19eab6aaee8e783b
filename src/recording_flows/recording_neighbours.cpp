// Forwards the recording commands' calls to the parts of the program that own the work, and
// settles what an absent screen recorder means for each call.
#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::recording"
#include "recording_flows/recording_neighbours.hpp"

#include <fmt/format.h>

#include "app/process_signals.hpp"
#include "db/after_stop_update.hpp"

namespace ql::recording_flows {

bool StandInRecordingNeighbours::calendar_disconnected() { return app::calendar_disconnected().load(); }

Result<void> StandInRecordingNeighbours::start_screen_capture(const ScreenCaptureRequest& request) {
  // The strong reference lasts for the whole call, so the recorder cannot be destroyed while it is
  // starting.
  auto recorder = recorder_.lock();
  if (!recorder) return fail(kScreenRecorderUnavailable);
  return recorder->start_screen_capture(request);
}

Result<void> StandInRecordingNeighbours::stop_screen_capture() {
  auto recorder = recorder_.lock();
  // Stopping without a recorder succeeds, since there is nothing to stop; starting without one is
  // an error.
  if (!recorder) return {};
  return recorder->stop_screen_capture();
}

Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>>
StandInRecordingNeighbours::start_local_transcription_server(std::uint16_t port) {
  auto started = local_transcription_->start(app_.runtime, app_.events, app_.settings, port);
  if (!started) co_return std::unexpected(std::move(started).error());
  co_return std::shared_ptr<transcription::LocalTranscriptionServerHandle>(std::move(*started));
}

Task<void> StandInRecordingNeighbours::run_stop_background_update(std::shared_ptr<db::Database> db,
                                                                  StopBackgroundUpdate u) {
  // The stop time is converted to nanoseconds explicitly, because the tick of system_clock differs
  // between platforms.
  db::AfterStopInputs inputs{std::move(u.recording_id), std::move(u.screen_capture_file),
                             std::chrono::time_point_cast<std::chrono::nanoseconds>(u.stopped_at), u.is_screen,
                             u.keep_audio_files};
  // `db` is held by value in this coroutine's frame, which keeps the database object alive until
  // the detached update ends.
  co_await db::update_recording_after_stop(*db, app_.events, std::move(inputs));
}

}  // namespace ql::recording_flows
