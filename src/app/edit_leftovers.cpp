#define QL_LOG_TARGET "quillory_recorder_lib::app::recovery"
#include "app/edit_leftovers.hpp"

#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "recordings/media_purge.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/storage_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::app {

namespace fs = std::filesystem;

namespace {

// The folders named like an edit's, made before `started`, under `dir` and
// its sub-folders (links are not followed). A folder's change time is only
// the stand-in where its file system keeps no making time: the start's own
// sweep of write temporaries, running beside this one, moves it when it
// takes a temporary out of a folder an edit had just made.
void collect_edit_folders(const fs::path& dir, fs::file_time_type started, int depth, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    if (!fs::is_directory(it->symlink_status(entry_ec)) || entry_ec) continue;
    if (recordings::is_edit_recording_dir_name(it->path().filename().string())) {
      const auto made = made_time(it->path());
      const auto since = made ? *made : fs::last_write_time(it->path(), entry_ec);
      if (!entry_ec && since < started) out.push_back(it->path());
    } else if (depth > 0) {
      collect_edit_folders(it->path(), started, depth - 1, out);
    }
  }
}

}  // namespace

Task<void> remove_unfinished_edit_folders(Runtime& runtime, SettingsStores& stores,
                                          std::shared_ptr<db::Database> database, fs::file_time_type started) {
  if (!database) co_return;
  SettingsStores* settings = &stores;
  auto candidates = co_await run_blocking(runtime, [settings, started] {
    std::vector<fs::path> out;
    for (const auto& root : recordings::known_recording_roots(*settings)) collect_edit_folders(root, started, 1, out);
    return out;
  });
  std::vector<fs::path> unlisted;
  for (const auto& folder : candidates) {
    auto row = co_await db::get_recording(*database, folder.filename().string());
    if (row && !*row) unlisted.push_back(folder);
  }
  if (unlisted.empty()) co_return;
  auto removed = co_await run_blocking(runtime, [settings, unlisted] {
    const auto roots = recordings::deletable_storage_roots(*settings);
    std::size_t n = 0;
    for (const auto& folder : unlisted) {
      if (auto gone = recordings::remove_tree_under_roots(folder, roots)) {
        ++n;
      } else {
        QL_WARN("[Recovery]", "Cannot remove {} of an unfinished merge or split: {}", recordings::quoted_path(folder),
                gone.error().message);
      }
    }
    return n;
  });
  if (removed > 0) QL_INFO("[Recovery]", "Removed {} folders of merges and splits that never finished", removed);
}

}  // namespace ql::app
