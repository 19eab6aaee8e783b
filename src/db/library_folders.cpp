/*
 * Turns the stored storage preferences into the layout the database layer uses, and matches a
 * recording's stored paths against the folders of such a layout. Paths are compared component by
 * component as text, without touching the disk, so links and ".." are not resolved.
 */
#include "db/library_folders.hpp"

#include "core/text.hpp"
#include "db/text.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::db {

LibraryLayoutLoader storage_library_layout_loader(SettingsStores& stores) {
  return [&stores]() -> Result<LibraryLayout> {
    const auto preferences = QL_TRY(recordings::load_storage_preferences(stores));
    LibraryLayout layout;
    layout.storage_root = preferences.storage_root;
    layout.projects.reserve(preferences.projects.size());
    for (const auto& p : preferences.projects) {
      layout.projects.push_back(LibraryFolder{p.id, p.name, p.description, p.folder_name});
    }
    return layout;
  };
}

// "/a//b/./c/" gives "/", "a", "b", "c": the trailing separator yields an empty part, which is
// skipped. A leading "." stays.
std::vector<std::string> path_components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    std::string s = part.string();
    if (s.empty()) continue;
    if (s == "." && !out.empty()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::string> infer_recording_folder_id(std::string_view recording_id,
                                                     const std::optional<std::string>& storage_dir,
                                                     const std::optional<std::string>& audio_path,
                                                     const std::filesystem::path& storage_root,
                                                     const std::vector<LibraryFolder>& folders) {
  std::vector<std::string> candidate;
  // A non-blank storage_dir decides alone: when it does not match, audio_path is not tried.
  if (storage_dir && !ql::text::trim_white_space(*storage_dir).empty()) {
    candidate = path_components(std::filesystem::path(*storage_dir));
  } else if (audio_path && !ql::text::trim_white_space(*audio_path).empty()) {
    candidate = path_components(std::filesystem::path(*audio_path));
    if (candidate.empty()) return std::nullopt;
    candidate.pop_back();  // the audio file's folder
  } else {
    return std::nullopt;
  }
  if (candidate.empty()) return std::nullopt;
  const std::string& last = candidate.back();
  if (last == "/" || !text::is_valid_utf8(last) || last != recording_id) return std::nullopt;
  candidate.pop_back();

  // With root "/lib", folder name "work" and id "r1", the path "/lib/work/r1" has become
  // "/lib/work" here and matches; "/lib/work/old/r1" does not.
  for (const auto& folder : folders) {
    if (path_components(storage_root / folder.folder_name) == candidate) return folder.id;
  }
  return std::nullopt;
}

}  // namespace ql::db
