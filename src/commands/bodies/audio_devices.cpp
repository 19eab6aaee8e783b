/*
 * Carries out the front end's microphone, sample-rate and media-file commands by unpacking the
 * call's arguments and passing the work on. Commands that need the devices fetch the shared
 * AudioDevices first and return a failed lookup unchanged; the sample-rate ones need only the
 * settings. The device listing and the file manager request go through run_blocking. The longest
 * path is audio_open, which goes from database row to folder to file to file manager and stops at
 * the first step that fails.
 */
#include "commands/bodies/audio_devices.hpp"

#include <fmt/format.h>

#include "audio/audio_devices.hpp"
#include "audio/audio_settings_commands.hpp"
#include "audio/mic_reinit.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "platform/opener.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::commands::bodies {
namespace {

// Returns a shared pointer, so a command keeps the devices alive for as long as it holds the
// result, across suspensions too. The command name goes along with the lookup.
Result<std::shared_ptr<audio::AudioDevices>> audio_devices_of(Call& call) {
  return call.app().state.get<audio::AudioDevices>("devices", call.command());
}

// The media file to show: a screen recording's capture first, anything
// else's audio first, each falling back to the other.
std::optional<std::filesystem::path> media_file_to_reveal(const std::filesystem::path& folder, const std::string& capture_mode) {
  // An exact comparison: any other mode, an empty one included, takes the audio-first order below.
  if (capture_mode == "screen") {
    if (auto video = recordings::find_screen_capture_file(folder)) return video;
    return recordings::find_recording_audio_file(folder);
  }
  if (auto audio = recordings::find_recording_audio_file(folder)) return audio;
  return recordings::find_screen_capture_file(folder);
}

}  // namespace

Result<audio::MicrophoneState> get_microphone_state(Call& call) {
  auto devices = QL_TRY(audio_devices_of(call));
  return devices->microphone().microphone_state(call.app().settings, call.get_optional<std::string>("legacyDevice"));
}

Result<audio::MicrophoneState> set_microphone_device(Call& call) {
  auto devices = QL_TRY(audio_devices_of(call));
  // A missing "device" is passed on as none and is not refused here.
  return devices->microphone().select_microphone_device(call.app().settings, call.app().events,
                                                        call.get_optional<std::string>("device"));
}

// Needs only the clock, so there is no device lookup that could fail and no result to return.
void request_audio_reinit(Call& call) { audio::request_audio_reinit(call.app().runtime.clock()); }

Task<Result<std::vector<audio::AudioDevice>>> list_audio_devices(Call& call) {
  // Checked by hand, because a coroutine has to leave through co_return and not through a plain
  // return.
  auto devices = audio_devices_of(call);
  if (!devices) co_return std::unexpected(devices.error());
  // Asking the sound server blocks: keep it off the runtime's workers.
  auto list = [d = *devices] { return audio::list_audio_devices(*d); };
  // The closure above holds its own shared pointer, so the devices outlast the blocking call
  // whatever happens to the application state meanwhile.
  co_return co_await run_blocking(call.app().runtime, std::move(list));
}

Task<Result<std::uint32_t>> get_sample_rate(Call& call) { co_return audio::get_sample_rate(call.app().settings); }

Task<Result<void>> set_sample_rate(Call& call) {
  co_return audio::set_sample_rate(call.app().settings, call.get<std::uint32_t>("rate"));
}

Task<Result<bool>> check_microphone_access(Call& call) {
  auto devices = audio_devices_of(call);
  if (!devices) co_return std::unexpected(devices.error());
  // The first star opens the Result, the second the shared pointer. The callee gets a bare
  // reference, which stays valid because the local shared pointer lives in this coroutine until
  // the await ends.
  co_return co_await audio::check_microphone_access(call.app().runtime, **devices);
}

Task<Result<void>> request_microphone_access(Call& call) {
  auto devices = audio_devices_of(call);
  if (!devices) co_return std::unexpected(devices.error());
  co_return co_await audio::request_microphone_access(call.app().runtime, **devices);
}

Task<Result<void>> audio_open(Call& call) {
  auto& app = call.app();
  const std::string id = call.get<std::string>("sessionId");
  // The opener and the database are both looked up before the query, so a missing service is
  // reported without any database work.
  auto opener = app.state.get<platform::Opener>("opener", call.command());
  if (!opener) co_return std::unexpected(opener.error());
  auto database = state_for_command<db::Database>(app.state, "db", call.command());
  if (!database) co_return std::unexpected(database.error());

  auto row = co_await db::get_recording(**database, id);
  // Two levels are checked: a failed Result means the query itself went wrong, while an empty
  // optional inside a good Result means there is no such recording.
  if (!row) co_return fail(fmt::format("Failed to load recording: {}", row.error().message));
  if (!*row) co_return fail(fmt::format("Recording {} not found", id));
  // Refers into row, which therefore has to stay untouched until the end of the function.
  const db::Recording& recording = **row;

  // The row is already loaded: the folder lookup reads its fields from it.
  const recordings::RecordingFolderLoader loaded =
      [&recording](std::string) -> Task<Result<std::optional<recordings::RecordingFolderFields>>> {
    // The id argument is ignored, since this loader can only answer for the one row. It captures
    // that row by reference, which is fine only while the loader is used inside this function.
    co_return recordings::RecordingFolderFields{recording.id, recording.storage_dir, recording.audio_path};
  };
  auto folder = co_await recordings::recording_dir_for_id(loaded, id);
  if (!folder) co_return std::unexpected(folder.error());

  // The capture mode comes from the row, but the choice rests on which files the folder holds: a
  // screen recording without a capture file still shows its audio.
  auto file = media_file_to_reveal(*folder, recording.capture_mode);
  if (!file) co_return fail("Recording file not found");
  // The file manager's answer can take a moment: keep it off the workers.
  auto reveal = [o = *opener, f = *file] { return o->reveal_file(f); };
  auto revealed = co_await run_blocking(app.runtime, std::move(reveal));
  if (!revealed) co_return fail(fmt::format("Failed to open recording file location: {}", revealed.error().message));
  co_return Result<void>{};
}

}  // namespace ql::commands::bodies
