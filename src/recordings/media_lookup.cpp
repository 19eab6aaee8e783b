#define QL_LOG_TARGET "quillory_recorder_lib::recordings::db"
#include "recordings/media_lookup.hpp"

#include "core/logger.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::recordings {

namespace {

using MaybePath = std::optional<std::string>;

// What tells the two lookups apart.
struct MediaKind {
  const char* tag;  // "[AUDIO_PATH]", "[VIDEO_PATH]"
  const char* what;  // "audio", "video"
  std::optional<std::string> MediaRow::*stored;
  std::optional<fs::path> (*find)(const fs::path& folder);
  bool quiet_misses;   // the missing-file lines at debug level instead of warning
  bool stores_found;   // writes a searched-for path back to the row
};

constexpr MediaKind kAudioMedia{"[AUDIO_PATH]", "audio", &MediaRow::audio_path, &find_recording_audio_file, false,
                                false};
constexpr MediaKind kVideoMedia{"[VIDEO_PATH]", "video", &MediaRow::video_path, &find_screen_capture_file, true, true};

Task<Result<MaybePath>> lookup_media(const MediaAccess& access, const MediaKind& kind, std::string id) {
  QL_INFO(kind.tag, "Looking for {} for recording: {}", kind.what, id);
  const auto none = [&]() -> Result<MaybePath> {
    if (kind.quiet_misses) {
      QL_DEBUG(kind.tag, "No {} file found for recording: {}", kind.what, id);
    } else {
      QL_WARN(kind.tag, "No {} file found for recording: {}", kind.what, id);
    }
    return MaybePath();
  };

  // The database's text is dropped: to the front end an unreadable row is
  // a recording without media.
  auto loaded = co_await access.rows.load(id);
  if (!loaded || !*loaded) co_return none();
  const MediaRow& row = **loaded;

  if (const auto& stored = row.*kind.stored) {
    if (metadata_readable(*stored)) {
      QL_INFO(kind.tag, "Found in database: {}", *stored);
      auto granted = allow_media_playback(access.scope.get(), access.roots, *stored);
      if (!granted) co_return std::unexpected(granted.error());
      co_return MaybePath(std::move(*granted));
    }
    if (kind.quiet_misses) {
      QL_DEBUG(kind.tag, "DB path doesn't exist yet: {}", *stored);
    } else {
      QL_WARN(kind.tag, "DB path doesn't exist: {}", *stored);
    }
  }

  auto folder = resolve_recording_dir({row.id, row.storage_dir, row.audio_path});
  if (!folder) co_return none();
  QL_INFO(kind.tag, "Checking base_dir: {}", path_text(*folder));
  auto found = kind.find(*folder);
  if (!found) co_return none();
  auto granted = allow_media_playback(access.scope.get(), access.roots, *found);
  if (!granted) co_return std::unexpected(granted.error());
  QL_INFO(kind.tag, "Found {} file: {}", kind.what, *granted);

  if (kind.stores_found && row.*kind.stored != *granted && access.rows.store_video_path) {
    // Best effort: the next lookup searches again when this write fails.
    (void)co_await access.rows.store_video_path(row.id, *granted);
  }
  co_return MaybePath(std::move(*granted));
}

}  // namespace

Task<Result<MaybePath>> lookup_recording_audio_path(const MediaAccess& access, std::string id) {
  co_return co_await lookup_media(access, kAudioMedia, std::move(id));
}

Task<Result<MaybePath>> lookup_recording_video_path(const MediaAccess& access, std::string id) {
  co_return co_await lookup_media(access, kVideoMedia, std::move(id));
}

Task<Result<MaybePath>> lookup_recording_camera_video_path(const MediaAccess& access, std::string id) {
  auto loaded = co_await access.rows.load(id);
  if (!loaded || !*loaded) co_return MaybePath();
  const MediaRow& row = **loaded;
  auto folder = resolve_recording_dir({row.id, row.storage_dir, row.audio_path});
  if (!folder) co_return MaybePath();
  auto found = find_camera_capture_file(*folder);
  if (!found) co_return MaybePath();
  auto granted = allow_media_playback(access.scope.get(), access.roots, *found);
  if (!granted) co_return std::unexpected(granted.error());
  co_return MaybePath(std::move(*granted));
}

Task<Result<MaybePath>> lookup_recording_primary_media_path(const MediaAccess& access, Clock& clock, std::string id) {
  auto loaded = co_await access.rows.load(id);
  const bool read_failed = !loaded;
  const std::string capture_mode = (loaded && *loaded) ? (*loaded)->capture_mode : std::string("audio");

  if (capture_mode == "screen") {
    // The screen recorder writes its file after the stop: wait for it, but
    // never play the audio of a screen recording in its place.
    const Instant start = clock.now();
    for (;;) {
      auto video = co_await lookup_recording_video_path(access, id);
      if (!video || *video) co_return video;
      if (clock.now() - start >= kScreenMediaWait) co_return MaybePath();
      co_await sleep_for(clock, kScreenMediaRetry);
    }
  }
  if (read_failed) {
    auto video = co_await lookup_recording_video_path(access, id);
    if (!video || *video) co_return video;
  }
  co_return co_await lookup_recording_audio_path(access, std::move(id));
}

}  // namespace ql::recordings
