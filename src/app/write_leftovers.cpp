/*
 * Deletes temporary files of interrupted writes by walking folders and testing each regular file's
 * name and then its age. The start-up task collects the folders on the blocking pool and hands
 * them to the sweep with a time limit just before the program's start, so that writes of the
 * current run are spared. An error on a folder or file ends the work on that one and the sweep
 * goes on.
 */
#include "app/write_leftovers.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::app {

namespace fs = std::filesystem;

namespace {

// File systems stamp a new file with a clock that can lag the one read at
// start by a few milliseconds.
constexpr auto kStartMargin = std::chrono::seconds(2);

// `depth` counts the levels still allowed below `folder`. Started with 3, the third level down is
// called with 0: its files are checked, its subfolders are not entered.
void sweep_folder(const fs::path& folder, fs::file_time_type before, int depth, std::size_t& removed) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    // symlink_status looks at the link itself, so a link is neither a folder to enter nor a
    // regular file to remove.
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(status)) {
      if (depth > 0) sweep_folder(it->path(), before, depth - 1, removed);
      continue;
    }
    if (!fs::is_regular_file(status) || !is_write_leftover_name(it->path().filename().string())) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec || written >= before) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
}

}  // namespace

bool is_write_leftover_name(std::string_view name) {
  if (is_atomic_write_temporary_name(name)) return true;
  // The token store's temporary file (a TempFile named after ".auth_tokens").
  constexpr std::string_view kTokenTemporaryPrefix = ".auth_tokens.";
  // The prefix has 13 characters, so a match has exactly 19, such as ".auth_tokens.a1B2c3";
  // checking the size first makes `middle` exactly six long.
  if (name.size() != kTokenTemporaryPrefix.size() + 6 || !name.starts_with(kTokenTemporaryPrefix)) return false;
  const auto middle = name.substr(kTokenTemporaryPrefix.size());
  return std::all_of(middle.begin(), middle.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::size_t remove_write_leftovers(std::span<const fs::path> folders, fs::file_time_type before) {
  std::size_t removed = 0;
  for (const auto& folder : folders) sweep_folder(folder, before, kWriteLeftoverSweepDepth, removed);
  return removed;
}

Task<void> remove_write_leftovers_at_start(Runtime& runtime, SettingsStores& settings, fs::file_time_type started) {
  // `settings` is captured by reference and read on the blocking pool, so it must outlive this
  // task.
  const std::size_t removed = co_await run_blocking(runtime, [&settings, started] {
    std::set<fs::path> folders;
    if (auto data = app_data_dir()) folders.insert(*data);
    for (const auto& root : recordings::known_recording_roots(settings)) folders.insert(root);
    // A root inside the data folder is swept with it; sweeping it again finds
    // nothing more.
    const std::vector<fs::path> list(folders.begin(), folders.end());
    return remove_write_leftovers(list, started - kStartMargin);
  });
  if (removed > 0) QL_INFO("[storage]", "Removed {} temporary files of writes that never finished", removed);
}

}  // namespace ql::app
