/*
 * Resolves a recording's folder in two steps, where a closed database and a lookup that finds
 * nothing both fall through to a path built from the id.
 */
#include "summaries/recording_folder.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "db/database.hpp"
#include "db/recording_media_rows.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_dir_lookup.hpp"

namespace ql::summaries {

Task<Result<std::filesystem::path>> recording_dir_or_fallback(const SummariesServices& services,
                                                              std::string recording_id) {
  if (auto database = services.database->get()) {
    const auto load = db::recording_folder_loader(database);
    if (auto folder = co_await recordings::recording_dir_for_id(load, recording_id)) co_return *folder;
  }
  // Must stay ahead of the join below, which uses the id as a path component.
  QL_CO_TRY(recordings::check_folder_name(recording_id, "recording id"));
  auto base = app_data_dir();
  if (!base) co_return fail(fmt::format("Failed to get app data dir: {}", kNoDataFolderReason));
  // Only composed: nothing here checks that the folder exists.
  co_return *base / "recordings" / recording_id;
}

}  // namespace ql::summaries
