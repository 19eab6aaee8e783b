#include "commands/bodies/recording_media.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "auth/oauth.hpp"
#include "core/memory_release.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "db/recording_queries.hpp"
#include "platform/media_codec.hpp"
#include "recordings/media_lookup.hpp"
#include "recordings/media_playback.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::bodies {
namespace {

// The recordings list's still, twice the size of its box for sharp
// screens.
constexpr std::uint32_t kVideoStillWidth = 96;
constexpr std::uint32_t kVideoStillHeight = 80;

std::shared_ptr<db::Database> media_db(Call& call) { return call.state<db::Database>("db"); }

// The rows, the web view's scope and the roots a granted file must lie in,
// read afresh for each call: the storage root may have changed since.
recordings::MediaAccess media_access_of(Call& call) {
  recordings::MediaAccess access;
  access.rows = db::media_rows(media_db(call));
  access.scope = call.app().state.try_get<recordings::MediaPlaybackScope>();
  access.roots = recordings::recording_media_roots(call.app().settings);
  return access;
}

Task<Result<std::filesystem::path>> media_recording_dir(Call& call, const std::string& id) {
  co_return co_await recordings::recording_dir_for_id(db::recording_folder_loader(media_db(call)), id);
}

// Whether the recording's folder holds an audio file; the folder lookup's
// error otherwise.
Task<Result<bool>> media_folder_has_audio(Call& call, const std::string& id) {
  auto folder = co_await media_recording_dir(call, id);
  if (!folder) co_return std::unexpected(folder.error());
  co_return recordings::find_recording_audio_file(*folder).has_value();
}

}  // namespace

Task<Result<bool>> check_recording_ready(Call& call) {
  co_return co_await media_folder_has_audio(call, call.get<std::string>("recordingId"));
}

Task<Result<bool>> audio_exist(Call& call) {
  co_return co_await media_folder_has_audio(call, call.get<std::string>("sessionId"));
}

Task<Result<std::string>> get_recording_path(Call& call) {
  const std::string id = call.get<std::string>("recordingId");
  auto folder = co_await media_recording_dir(call, id);
  if (!folder) co_return std::unexpected(folder.error());
  if (!recordings::metadata_readable(*folder)) co_return fail(fmt::format("Recording {} not found", id));
  co_return recordings::path_text(*folder);
}

Task<Result<JsonText>> get_recording_audio_bytes(Call& call) {
  const auto access = media_access_of(call);
  auto path = co_await recordings::lookup_recording_audio_path(access, call.get<std::string>("recordingId"));
  if (!path) co_return std::unexpected(path.error());
  if (!*path) co_return JsonText{"null"};
  // The bytes come from the file judged as it was opened, not from the
  // granted name opened again.
  auto read = [file = std::filesystem::path(**path), roots = access.roots]() -> Result<std::string> {
    auto bytes = QL_TRY(recordings::read_recording_media_file(roots, file, recordings::kAudioBytesReplyLimit));
    return recordings::byte_array_json(bytes);
  };
  auto text = co_await run_blocking(call.app().runtime, std::move(read));
  if (!text) co_return std::unexpected(text.error());
  co_return JsonText{std::move(*text)};
}

Task<std::optional<std::string>> get_recording_transcript(Call& call) {
  auto row = co_await db::get_recording(*media_db(call), call.get<std::string>("recordingId"));
  if (!row || !*row) co_return std::nullopt;
  co_return std::move((*row)->transcript);
}

Task<Result<std::optional<std::string>>> get_recording_audio_path(Call& call) {
  const auto access = media_access_of(call);
  co_return co_await recordings::lookup_recording_audio_path(access, call.get<std::string>("recordingId"));
}

Task<Result<std::optional<std::string>>> get_recording_video_path(Call& call) {
  const auto access = media_access_of(call);
  co_return co_await recordings::lookup_recording_video_path(access, call.get<std::string>("recordingId"));
}

Task<Result<std::optional<std::string>>> get_recording_video_still(Call& call) {
  const auto access = media_access_of(call);
  const std::string id = call.get<std::string>("recordingId");
  auto path = co_await recordings::lookup_recording_video_path(access, id);
  if (!path) co_return std::unexpected(path.error());
  if (!*path) co_return std::nullopt;
  // The still is made of the video judged as it was opened, not of the
  // granted name opened again.
  auto make = [file = std::filesystem::path(**path), roots = access.roots]() -> Result<std::string> {
    const auto video = QL_TRY(recordings::open_recording_media_file(roots, file));
    auto jpeg =
        platform::make_ffmpeg_media_codecs()->video_still_jpeg(video->path(), kVideoStillWidth, kVideoStillHeight);
    // The decoder's pictures (megabytes each for a large screen) were freed
    // into the allocator's heaps: the list is visited often, the still
    // made once.
    release_free_memory();
    if (!jpeg) return fail(fmt::format("No still picture could be made of the video: {}", jpeg.error().message));
    return "data:image/jpeg;base64," + auth::base64_padded(*jpeg);
  };
  auto still = co_await run_blocking(call.app().runtime, std::move(make));
  if (!still) co_return std::unexpected(still.error());
  co_return std::move(*still);
}

Task<Result<std::optional<std::string>>> get_recording_camera_video_path(Call& call) {
  const auto access = media_access_of(call);
  co_return co_await recordings::lookup_recording_camera_video_path(access, call.get<std::string>("recordingId"));
}

Task<Result<std::optional<std::string>>> get_recording_primary_media_path(Call& call) {
  const auto access = media_access_of(call);
  co_return co_await recordings::lookup_recording_primary_media_path(
      access, call.app().runtime.clock(), call.get<std::string>("recordingId"));
}

}  // namespace ql::commands::bodies
