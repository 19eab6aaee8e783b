#include "commands/bodies/library_rows.hpp"

#include <memory>
#include <string>

#include "db/database.hpp"
#include "db/library_lists.hpp"
#include "db/recording_args.hpp"
#include "db/recording_edits.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::commands::bodies {
namespace {

db::Database& rows_db(Call& call) { return *call.state<db::Database>("db"); }

// The range bounds in the stored created_at form, start read first.
Result<db::CreatedAtRange> rows_created_range(Call& call) {
  const auto start = QL_TRY(db::parse_rfc3339(call.get<std::string>("start")));
  const auto end = QL_TRY(db::parse_rfc3339(call.get<std::string>("end")));
  return db::CreatedAtRange{db::format_rfc3339_offset(start), db::format_rfc3339_offset(end)};
}

}  // namespace

Task<Result<void>> create_recording(Call& call) {
  // The table has read the argument whole; reading it again cannot fail.
  auto recording = db::recording_from_value(*call.json("recording"));
  if (!recording) co_return std::unexpected(recording.error());
  // A row names its folder, and deleting the row deletes that folder when
  // it is the recording's own: a row from outside must not claim another.
  auto claimed = co_await run_blocking(call.app().runtime, [&settings = call.app().settings, &r = *recording] {
    return recordings::check_claimed_recording_folder(settings, {r.id, r.storage_dir, r.audio_path});
  });
  if (!claimed) co_return claimed;
  co_return co_await db::insert_recording(rows_db(call), std::move(*recording));
}

Task<Result<std::optional<db::Recording>>> get_recording(Call& call) {
  co_return co_await db::get_recording(rows_db(call), call.get<std::string>("id"));
}

Task<Result<std::optional<db::Recording>>> get_recording_by_event(Call& call) {
  co_return co_await db::get_recording_by_event(rows_db(call), call.get<std::string>("eventId"));
}

Task<Result<std::vector<db::Recording>>> list_recordings(Call& call) {
  co_return co_await db::list_recordings(rows_db(call), call.get<std::int64_t>("limit"),
                                         call.get<std::int64_t>("offset"));
}

Task<Result<std::vector<db::Recording>>> list_recordings_by_date_range(Call& call) {
  auto range = rows_created_range(call);
  if (!range) co_return std::unexpected(range.error());
  co_return co_await db::list_recordings_created_in(rows_db(call), std::move(*range),
                                                    call.get<std::int64_t>("limit"));
}

Task<Result<std::vector<db::Recording>>> list_snippets_by_date_range(Call& call) {
  auto range = rows_created_range(call);
  if (!range) co_return std::unexpected(range.error());
  co_return co_await db::list_snippets_created_in(rows_db(call), std::move(*range), call.get<std::int64_t>("limit"));
}

Task<Result<void>> update_recording(Call& call) {
  auto update = db::recording_update_from_value(*call.json("recording"));
  if (!update) co_return std::unexpected(update.error());
  db::Database& database = rows_db(call);
  auto stored = co_await db::get_recording(database, update->record.id);
  if (!stored) co_return std::unexpected(stored.error());
  // The file commands read and write in the folder a row leads to, so an
  // update may move it only where create_recording could have put it. The
  // page sends the whole row back on every edit: a folder it leaves as
  // stored is not checked again.
  const recordings::RecordingFolderFields moved{update->record.id, update->record.storage_dir,
                                                update->record.audio_path};
  if (!*stored || recordings::claimed_folder_text(moved) !=
                      recordings::claimed_folder_text({(*stored)->id, (*stored)->storage_dir, (*stored)->audio_path})) {
    auto claimed = co_await run_blocking(call.app().runtime, [&settings = call.app().settings, &moved] {
      return recordings::check_claimed_recording_folder(settings, moved);
    });
    if (!claimed) co_return claimed;
  }
  // A rename touches the title alone: a concurrent change of any other
  // column (the stop flow filling in the audio path, say) stays.
  if (*stored && db::changes_only_title(**stored, update->record, update->keeps)) {
    auto renamed = co_await db::rename_recording(database, update->record.id, update->record.title);
    if (!renamed) co_return std::unexpected(renamed.error());
    co_return Result<void>{};
  }
  co_return co_await db::update_recording(database, std::move(update->record), update->keeps);
}

Task<Result<void>> update_recording_notes(Call& call) {
  co_return co_await db::set_recording_notes(rows_db(call), call.get<std::string>("recordingId"),
                                             call.get<std::string>("notes"));
}

Task<Result<std::vector<db::Recording>>> get_favorite_recordings(Call& call) {
  co_return co_await db::list_favorite_recordings(rows_db(call));
}

Task<Result<std::vector<db::Recording>>> get_recent_recordings(Call& call) {
  co_return co_await db::list_recent_recordings(rows_db(call), call.get<std::int64_t>("limit"));
}

Task<Result<void>> toggle_favorite(Call& call) {
  co_return co_await db::toggle_favorite(rows_db(call), call.get<std::string>("id"));
}

}  // namespace ql::commands::bodies
