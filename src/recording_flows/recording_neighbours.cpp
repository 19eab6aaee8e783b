#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::recording"
#include "recording_flows/recording_neighbours.hpp"

#include <fmt/format.h>

#include "db/after_stop_update.hpp"
#include "transcription/local_transcription_service.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::recording_flows {

Result<void> StandInRecordingNeighbours::start_screen_capture(const ScreenCaptureRequest& request) {
  if (!recorder_) return fail(kScreenRecorderUnavailable);
  return recorder_->start_screen_capture(request);
}

Result<void> StandInRecordingNeighbours::stop_screen_capture() {
  if (!recorder_) return {};
  return recorder_->stop_screen_capture();
}

Task<Result<std::shared_ptr<transcription::LocalTranscriptionServerHandle>>>
StandInRecordingNeighbours::start_local_transcription_server(platform::AppHandle app, std::uint16_t port) {
  auto speech = app.state.try_get<transcription::TranscriptionServices>();
  if (!speech) co_return fail("the local transcription server is unavailable: no transcription services");
  auto started = speech->local->start(app.runtime, app.events, app.settings, port);
  if (!started) co_return std::unexpected(std::move(started).error());
  co_return std::shared_ptr<transcription::LocalTranscriptionServerHandle>(std::move(*started));
}

Task<void> StandInRecordingNeighbours::run_stop_background_update(platform::AppHandle app,
                                                                  std::shared_ptr<db::Database> db,
                                                                  StopBackgroundUpdate u) {
  db::AfterStopInputs inputs{std::move(u.recording_id), std::move(u.screen_capture_file),
                             std::chrono::time_point_cast<std::chrono::nanoseconds>(u.stopped_at), u.is_screen,
                             u.keep_audio_files};
  co_await db::update_recording_after_stop(*db, app.events, std::move(inputs));
}

std::shared_ptr<RecordingNeighbours> recording_neighbours(const platform::AppHandle& app) {
  if (auto registered = app.state.try_get<RecordingNeighbours>()) return registered;
  return std::make_shared<StandInRecordingNeighbours>(app.state.try_get<screen_recording::ScreenRecorder>(),
                                                      app.state.try_get<audio::WarmMic>());
}

}  // namespace ql::recording_flows
