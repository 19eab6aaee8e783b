/*
 * Adapts the recordings table to the callables that the media and folder lookups take. Reads go
 * through get_recording, which decodes the whole row and its tags, and hand on a few fields; the
 * single write is an UPDATE of video_path.
 */
#include "db/recording_media_rows.hpp"

#include <optional>
#include <utility>

#include "db/recording_queries.hpp"

namespace ql::db {

Task<Result<void>> set_recording_video_path(const Database& db, std::string id, std::string video_path) {
  auto work = [id = std::move(id), path = std::move(video_path)](Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare("UPDATE recordings SET video_path = ?2 WHERE id = ?1"));
    st.bind_all(id, path);
    QL_TRY(st.execute());
    return {};
  };
  co_return co_await db.run(std::move(work));
}

// Each callable holds its own shared_ptr. A lambda coroutine reads its captures from the closure,
// not from its frame, so the returned MediaRows must stay alive until a task it started has
// finished.
recordings::MediaRows media_rows(std::shared_ptr<const Database> db) {
  recordings::MediaRows rows;
  rows.load = [db](std::string id) -> Task<Result<std::optional<recordings::MediaRow>>> {
    auto loaded = co_await get_recording(*db, std::move(id));
    if (!loaded) co_return std::unexpected(loaded.error());
    // The id has no row: an empty optional, kept apart from a failed read.
    if (!*loaded) co_return std::optional<recordings::MediaRow>();
    Recording& r = **loaded;
    co_return recordings::MediaRow{std::move(r.id), std::move(r.storage_dir), std::move(r.audio_path),
                                   std::move(r.video_path), std::move(r.capture_mode)};
  };
  rows.store_video_path = [db](std::string id, std::string path) -> Task<Result<void>> {
    co_return co_await set_recording_video_path(*db, std::move(id), std::move(path));
  };
  return rows;
}

recordings::RecordingFolderLoader recording_folder_loader(std::shared_ptr<const Database> db) {
  return [db](std::string id) -> Task<Result<std::optional<recordings::RecordingFolderFields>>> {
    auto loaded = co_await get_recording(*db, std::move(id));
    if (!loaded) co_return std::unexpected(loaded.error());
    if (!*loaded) co_return std::optional<recordings::RecordingFolderFields>();
    Recording& r = **loaded;
    co_return recordings::RecordingFolderFields{std::move(r.id), std::move(r.storage_dir), std::move(r.audio_path)};
  };
}

}  // namespace ql::db
