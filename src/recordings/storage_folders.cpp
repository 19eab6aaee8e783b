/*
 * Measures the space recordings take, finds folder names that do not collide, and moves a
 * recording's directory between folders. Functions given the settings stores look up the root in
 * effect first, creating it when needed, while the move works with the list of roots its caller
 * passes. A move goes from path checks to a plain rename, and only across file systems to copying,
 * comparing and removing the source. File-system failures come back as error texts, except in the
 * measuring walk, which leaves out what it cannot read.
 */
#include "recordings/storage_folders.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "recordings/path_safety.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/recording_moves.hpp"
#include "recordings/storage_preferences.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::recordings::RecordingFolder);
QL_JSON_INSTANTIATE_RECORD(ql::recordings::RecordingsStorageInfo);

namespace ql::recordings {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Compares without regard to ASCII case, so "a.WAV" counts. A file named just ".mp3" does not:
// std::filesystem sees a leading dot as part of the name, not as an extension.
bool is_audio_extension(const fs::path& path) {
  auto ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == "wav" || ext == "mp3" || ext == "m4a" || ext == "aac";
}

// Ids are compared too because save_storage_preferences gives a project without an id its folder
// name as the id; a slug equal to another folder's id could then produce two projects with one id.
bool slug_taken(const std::vector<RecordingProject>& folders, const std::string& candidate) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const RecordingProject& f) { return f.folder_name == candidate || f.id == candidate; });
}

// Works on the spelling of the paths alone and does not resolve links. Normalizing first folds
// "..": "/data/rec/a/../../x" becomes "/data/x", which is not below "/data/rec". A root itself
// does not count as below itself.
bool lies_below_a_root(const fs::path& path, std::span<const fs::path> roots) {
  const fs::path absolute = path.lexically_normal();
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    const fs::path r = root.lexically_normal();
    return path_within(absolute, r) && !same_path(absolute, r);
  });
}

// Every file of `source` must be at the same place in `target` with the same
// size, and every folder must be there too, before the source may go.
Result<void> verify_copy(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // The iterator does not descend into linked folders by default, which matches the way
  // copy_dir_recursive walks the tree.
  fs::recursive_directory_iterator it(source, ec);
  if (ec) return fail(fmt::format("Failed to verify copied recording directory: {}", ec.message()));
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(fmt::format("Failed to verify copied recording directory: {}", ec.message()));
    const fs::path copy = target / it->path().lexically_relative(source);
    std::error_code stat_ec;
    const auto status = it->symlink_status(stat_ec);
    if (stat_ec) return fail(fmt::format("Failed to verify copied recording directory: {}", stat_ec.message()));
    if (fs::is_directory(status)) {
      if (!fs::is_directory(copy, stat_ec))
        return fail(fmt::format("Failed to verify copied recording directory: {} is missing", quoted_path(copy)));
      continue;
    }
    // file_size follows links, so a linked file is compared by the size of what it points to,
    // which is also what the copy holds. Contents are not compared.
    const auto want = fs::file_size(it->path(), stat_ec);
    if (stat_ec) continue;  // nothing readable to compare (a dangling link)
    const auto got = fs::file_size(copy, stat_ec);
    if (stat_ec || got != want)
      return fail(fmt::format("Failed to verify copied recording directory: {} differs from its source",
                              quoted_path(copy)));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if the
  // folder were exhausted. Without this check a listing cut short would pass as a full match, and
  // the source would be removed.
  if (ec) return fail(fmt::format("Failed to verify copied recording directory: {}", ec.message()));
  return {};
}

}  // namespace

// The unit is chosen from the byte count before rounding, so a value just under a step keeps the
// smaller unit: 1048575 bytes prints as "1024 KB", not "1.0 MB".
std::string format_storage_size(std::uint64_t bytes) {
  if (bytes < kKiB) return fmt::format("{} B", bytes);
  if (bytes < kMiB) return fmt::format("{:.0f} KB", double(bytes) / double(kKiB));
  if (bytes < kGiB) return fmt::format("{:.1f} MB", double(bytes) / double(kMiB));
  return fmt::format("{:.2f} GB", double(bytes) / double(kGiB));
}

bool is_recording_dir_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  const auto rest = name.substr(prefix.size());
  // 15 is 8 digits, the underscore at index 8 and 6 digits. Checking the length first keeps the
  // indexing below in range.
  if (rest.size() != 15) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    if (i == 8) {
      if (rest[i] != '_') return false;
    } else if (!is_ascii_digit(rest[i])) {
      return false;
    }
  }
  return true;
}

bool is_edit_recording_dir_name(std::string_view name) {
  for (std::string_view prefix : {"merged_", "split_before_", "split_after_"}) {
    if (!name.starts_with(prefix)) continue;
    const auto rest = name.substr(prefix.size());
    // None of the prefixes is the start of another, so at most one can match and its verdict is
    // final. 24 is 8 digits, the underscore and 15 digits.
    if (rest.size() != 24) return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (i == 8 ? rest[i] != '_' : !is_ascii_digit(rest[i])) return false;
    return true;
  }
  return false;
}

StorageUsage measure_storage_dir(const fs::path& dir) {
  StorageUsage usage;
  // The folder passed in is judged by its own name as well, so measuring a single recording folder
  // gives a count of 1 even when it is empty. The recursion relies on this: nested folders count
  // themselves.
  if (auto name = last_name(dir); name && (is_recording_dir_name(*name, "recording_") ||
                                           is_recording_dir_name(*name, "snippet_")))
    usage.count = 1;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return usage;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_directory(status)) {
      const auto inner = measure_storage_dir(it->path());
      usage.total += inner.total;
      usage.audio += inner.audio;
      usage.count += inner.count;
    } else if (fs::is_regular_file(status)) {
      const auto size = fs::file_size(it->path(), entry_ec);
      if (entry_ec) continue;
      usage.total += size;
      // Audio bytes are already in the total, so `audio` is a share of `total` and the two must
      // not be added up.
      if (is_audio_extension(it->path())) usage.audio += size;
    }
  }
  return usage;
}

Result<RecordingsStorageInfo> recordings_storage_info(SettingsStores& stores) {
  const fs::path root = QL_TRY(ensure_recordings_root(stores));
  RecordingsStorageInfo info;
  if (!metadata_readable(root)) {
    // The texts have to be set by hand here: their defaults are empty strings, whereas the numbers
    // already start at zero.
    info.total_formatted = info.audio_formatted = format_storage_size(0);
    return info;
  }
  auto usage = measure_storage_dir(root);
  const auto add = [&usage](const StorageUsage& more) {
    usage.total += more.total;
    usage.audio += more.audio;
    usage.count += more.count;
  };
  // A change of the recordings folder leaves the recordings made before it
  // where they are, and the library still holds them: their folders count
  // too. Of the other roots only the recordings' own folders are measured
  // (directly below, or in a project's folder), never the rest of what the
  // user keeps there, nor a folder inside the root already measured.
  const auto roots = known_recording_roots(stores);
  for (const auto& other : roots) {
    if (path_within(other, root)) continue;
    // The lambda receives itself as `self` because it cannot name itself inside its own
    // initializer. A depth of 1 means the entries of `other` and those one level further down,
    // which reaches the recordings in a project's folder and goes no deeper.
    const auto measure_own = [&](const fs::path& folder, auto& self, int depth) -> void {
      std::error_code ec;
      fs::directory_iterator it(folder, ec);
      if (ec) return;
      for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code entry_ec;
        // The last test skips a folder that holds the root in effect. With "/data" as the other
        // root and "/data/new/rec" in effect, measuring "/data/new" could add the bytes of
        // "/data/new/rec" a second time. An entry whose status cannot be read is not a directory
        // and is skipped as well.
        if (!fs::is_directory(it->symlink_status(entry_ec)) || path_within(it->path(), root) ||
            path_within(root, it->path()))
          continue;
        const auto name = last_name(it->path());
        // A recording's folder is measured whole and not searched further, so its subfolders are
        // not added again.
        if (name && is_own_recording_folder(it->path(), *name, roots)) {
          add(measure_storage_dir(it->path()));
        } else if (depth > 0) {
          self(it->path(), self, depth - 1);
        }
      }
    };
    measure_own(other, measure_own, 1);
  }
  info.total_bytes = usage.total;
  info.total_formatted = format_storage_size(usage.total);
  info.audio_bytes = usage.audio;
  info.audio_formatted = format_storage_size(usage.audio);
  info.recording_count = usage.count;
  return info;
}

std::vector<RecordingFolder> folders_from_preferences(const StoragePreferences& preferences) {
  std::vector<RecordingFolder> out;
  out.reserve(preferences.projects.size());
  for (const auto& project : preferences.projects) {
    // The values follow the member order of RecordingFolder. Without a default project id no
    // folder is marked as default.
    out.push_back({project.id, project.name, project.description, project.folder_name,
                   preferences.default_project_id && *preferences.default_project_id == project.id});
  }
  return out;
}

std::string unique_folder_slug(const std::vector<RecordingProject>& folders, std::string_view text) {
  const std::string base = slugify_folder_name(text);
  // An empty slug is returned as it is, so callers can tell that nothing usable was left; it never
  // becomes "-2".
  if (base.empty() || !slug_taken(folders, base)) return base;
  // With "calls" and "calls-2" taken, "calls" gives "calls-3". The loop ends because a finite list
  // can block only finitely many candidates.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!slug_taken(folders, candidate)) return candidate;
  }
}

Result<std::string> validate_folder_location(const std::vector<RecordingProject>& folders,
                                             std::string_view folder_id, std::string_view requested) {
  std::string slug = slugify_folder_name(requested);
  if (slug.empty()) return fail("Folder location cannot be empty");
  // The folder being edited is skipped by id, so it may keep its present location. Unlike
  // unique_folder_slug, this does not compare the slug with other folders' ids, and a clash is an
  // error instead of a new suffix.
  for (const auto& f : folders)
    if (f.id != folder_id && f.folder_name == slug) return fail("Another folder already uses that location");
  return slug;
}

Result<void> create_folder_directory(SettingsStores& stores, std::string_view folder_name) {
  const fs::path root = QL_TRY(ensure_recordings_root(stores));
  const fs::path folder = QL_TRY(project_folder_under_root(root, folder_name));
  std::error_code ec;
  // A folder that already exists is no error here, so the call can be repeated.
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create folder directory: {}", ec.message()));
  return {};
}

Result<fs::path> folder_recording_dir(SettingsStores& stores, std::string_view folder_name,
                                      std::string_view recording_id) {
  const fs::path root = QL_TRY(ensure_recordings_root(stores));
  const fs::path folder = QL_TRY(project_folder_under_root(root, folder_name));
  // The id becomes the last component of the path, so it is checked before it is joined. The
  // function creates the root at most; the path it returns need not exist.
  QL_TRY(check_folder_name(recording_id, "recording id"));
  return folder / fs::path(std::string(recording_id));
}

Result<std::vector<fs::path>> recording_roots(SettingsStores& stores) {
  const fs::path root = QL_TRY(ensure_recordings_root(stores));
  auto roots = known_recording_roots(stores);
  // Adds the root in effect only when the known list lacks it, at the front, where
  // known_recording_roots places it too.
  if (std::none_of(roots.begin(), roots.end(), [&](const fs::path& r) { return same_path(r, root); }))
    roots.insert(roots.begin(), root);
  return roots;
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(fmt::format("Failed to create directory: {}", ec.message()));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(fmt::format("Failed to read source: {}", ec.message()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
    // A link to a folder is not a directory by this status, so it goes to copy_file, which accepts
    // only regular files after following the link; the copy then ends with an error. What was
    // copied up to an error stays in `target` for the caller to remove.
    const auto status = it->symlink_status(ec);
    if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
    const fs::path into = target / it->path().filename();
    if (fs::is_directory(status)) {
      QL_TRY(copy_dir_recursive(it->path(), into));
      continue;
    }
    fs::copy_file(it->path(), into, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(fmt::format("Failed to copy file: {}", ec.message()));
  }
  if (ec) return fail(fmt::format("Failed to read directory entry: {}", ec.message()));
  return {};
}

// The checks run before anything is written, so a refused move leaves the disk as it was. Both
// ends have to lie below one of `roots`, which need not be the same one.
Result<void> move_recording_dir(const fs::path& source, const fs::path& target, std::span<const fs::path> roots,
                                const Renamer& rename) {
  if (same_path(source, target)) return {};
  // Only a per-recording folder below a root moves, and never into itself:
  // a stored path pointing at the root or at a folder of recordings would
  // otherwise carry (or, after a copy, delete) the whole library.
  const auto source_name = last_name(source);
  // Comparing the last names means a move can change the parent folder but never rename the
  // recording.
  if (!source_name || source_name != last_name(target) || !lies_below_a_root(source, roots))
    return fail(fmt::format("Refusing to move {}: it is not a recording's own folder", quoted_path(source)));
  // Where the files land is judged as playback judges it, links resolved:
  // a target reached through a link to another disk is outside.
  if (!resolves_below_any(target, roots))
    return fail(fmt::format("Refusing to move a recording to {} outside the recordings storage root",
                            quoted_path(target)));
  if (path_within(target.lexically_normal(), source.lexically_normal()))
    return fail(fmt::format("Refusing to move {} into itself", quoted_path(source)));

  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(fmt::format("Failed to create destination parent: {}", ec.message()));
  }
  if (rename) {
    // A given `rename` replaces only this first attempt and has to report failure through `ec`;
    // leaving it clear counts as a finished move. The rename out of staging below uses
    // std::filesystem directly.
    rename(source, target, ec);
  } else {
    fs::rename(source, target, ec);
  }
  if (!ec) return {};
  if (ec != std::errc::cross_device_link) return fail(fmt::format("Failed to move recording directory: {}", ec.message()));

  // The copy is made under a staging name and renamed into place once it
  // is verified: a folder at the target is always whole, whenever the
  // program is killed.
  const fs::path staging = staging_dir_for(target);
  // A staging folder left by an interrupted move has to go first. The copy would be merged into
  // it, and verify_copy looks only for what the source has, so stale extra files would slip into
  // the finished recording.
  if (metadata_readable(staging)) {
    if (auto cleared = remove_tree_under_roots(staging, roots); !cleared)
      return fail(fmt::format("Failed to remove the unfinished copy {}: {}", quoted_path(staging),
                              cleared.error().message));
  }
  auto copied = copy_dir_recursive(source, staging);
  if (copied) copied = verify_copy(source, staging);
  if (copied) {
    // Staging and target are on the same file system, so this rename needs no copying. If a folder
    // with contents is already at the target, it fails instead of mixing the two.
    fs::rename(staging, target, ec);
    if (ec) copied = fail(fmt::format("Failed to move recording directory: {}", ec.message()));
  }
  if (!copied) {
    (void)remove_tree_under_roots(staging, roots);
    return copied;
  }
  // The source goes last, once a compared copy stands at the target. An error from this step
  // therefore does not mean that the target is missing.
  auto removed = remove_tree_under_roots(source, roots);
  if (!removed) return fail(fmt::format("Failed to remove old recording directory: {}", removed.error().message));
  return {};
}

std::string rollback_after_metadata_failure(bool moved, const fs::path& source, const fs::path& target,
                                            const std::string& database_error, std::span<const fs::path> roots,
                                            const Renamer& rename) {
  if (!moved) return database_error;
  // Source and target are swapped, and the move back passes the same checks as the move out, so
  // `roots` has to cover the original location too.
  auto back = move_recording_dir(target, source, roots, rename);
  if (back) return database_error;
  return fmt::format(
      "Failed to update recording metadata after moving files: {}. Failed to roll files back to the original "
      "location: {}",
      database_error, back.error().message);
}

}  // namespace ql::recordings
