// Stops the current recording and announces it to the front end in one command. The id is read
// under the state lock, the lock is let go, and the stop flow then works on that id. After a short
// pause the folder is looked up in the database and checked on disk before the two events go out.
// Errors up to the folder check end the command; failures to send an event do not.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::recordings"
#include "commands/bodies/stop_and_open.hpp"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "commands/services.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "recording_flows/recording_services.hpp"
#include "recording_flows/stop_recording.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::commands::bodies {

Task<Result<std::string>> stop_and_open_latest(Call& call) {
  auto& app = call.app();
  auto shared = app.state.get<app::SharedAppState>("state", call.command());
  if (!shared) co_return std::unexpected(shared.error());
  auto database = state_for_command<db::Database>(app.state, "db", call.command());
  if (!database) co_return std::unexpected(database.error());

  QL_INFO("[STOP_AND_OPEN]", "Stop and open latest command called");
  std::optional<std::string> current;
  {
    // The lock lives only in this block, so it is released before the shared state is handed to
    // the stop flow. The id is copied out and outlives it.
    auto locked = co_await (*shared)->try_lock_for(app.runtime.clock(), recording_flows::kStopLockWait);
    if (!locked) co_return fail(recording_flows::kStopLockTimeout);
    current = co_await (*locked)->current_recording_id->get();
  }
  if (!current) co_return fail("No active recording to stop");
  const std::string id = *current;
  QL_INFO("[STOP_AND_OPEN]", "Current recording ID: {}", id);

  recording_flows::StopRecordingRequest request{"stop-and-open-latest", std::nullopt, id};
  auto recording = services<recording_flows::RecordingServices>(call);
  auto stopped = co_await recording_flows::stop_recording(*recording, *shared, *database, std::move(request));
  if (!stopped) co_return std::unexpected(stopped.error());

  // The recording is stopped from here on, so an error returned below means it could not be
  // announced, not that it still runs.
  co_await sleep_for(app.runtime.clock(), kStopAndOpenSettle);
  auto folder = co_await recordings::recording_dir_for_id(db::recording_folder_loader(*database), id);
  if (!folder) co_return std::unexpected(folder.error());
  const std::string folder_text = recordings::path_text(*folder);
  if (!recordings::metadata_readable(*folder)) {
    QL_ERROR("[STOP_AND_OPEN]", "Recording directory not found: {}", folder_text);
    co_return fail(fmt::format("Recording {} not found", id));
  }
  // Waits once and does not look again: the events go out even if the file is still missing. The
  // two pauses together are 200 + 500 = 700 ms at most.
  if (!recordings::metadata_readable(*folder / "audio.wav")) {
    QL_WARN("[STOP_AND_OPEN]", "Audio file not yet saved, waiting...");
    co_await sleep_for(app.runtime.clock(), kStopAndOpenAudioWait);
  }

  nlohmann::ordered_json finished{{"id", id}, {"path", folder_text}};
  // A failed send is only logged. The stop itself succeeded, so the caller still gets the id.
  if (auto sent = app.events.emit("recording-finished", finished); !sent) {
    QL_ERROR("[STOP_AND_OPEN]", "Failed to emit recording-finished event: {}", sent.error().message);
  } else {
    QL_INFO("[STOP_AND_OPEN]", "Successfully emitted recording-finished event with ID: {}", id);
  }
  (void)app.events.emit("open-recording", nlohmann::ordered_json(id));
  co_return id;
}

}  // namespace ql::commands::bodies
