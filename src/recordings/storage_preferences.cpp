// Loads, checks and saves the recordings settings and works out from them which folders hold
// recordings. Loading is lenient: a stored value that does not fit gives way to a default or is
// left out. Saving is strict: it checks and cleans the whole input before it changes the store,
// and puts the old values back if writing the file fails. A save that changes the root also
// records the one it replaces, and known_recording_roots later returns it along with the current
// and default roots, so older recordings can still be found.
#define QL_LOG_TARGET "quillory_recorder_lib::recordings::storage_paths"
#include "recordings/storage_preferences.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include "core/nlohmann.hpp"

#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "recordings/path_safety.hpp"

namespace ql::recordings {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoDataFolder = kNoDataFolderReason;

Result<std::shared_ptr<SettingsStore>> open_settings(SettingsStores& stores) {
  auto file = settings_file_path();
  if (!file) return fail(fmt::format("Failed to get app data dir: {}", kNoDataFolder));
  return stores.open(*file);
}

// The stored list is all or nothing: one entry that does not decode empties it.
std::vector<RecordingProject> stored_projects(const std::optional<json>& value) {
  if (!value) return {};
  auto projects = ql::json::from_value<std::vector<RecordingProject>>(*value);
  return projects ? std::move(*projects) : std::vector<RecordingProject>{};
}

// A recordings root is served to the front end as a whole (its media files
// can be played), and recordings are deleted below it: the file system's
// root, the home folder or a folder holding it would put every media file
// of the user's in reach. The text says why; none for a usable root.
std::optional<std::string> too_broad_for_recordings(const fs::path& root) {
  // Links are resolved first, so a link that leads to the home folder is judged as the home
  // folder. With the home at "/home/u", both "/home/u" and "/home" are refused and "/home/u/rec"
  // passes. If the home folder is unknown, only the file system's root is refused.
  const fs::path real = resolved_path(root);
  if (real == real.root_path()) return "Storage path cannot be the root of the file system";
  if (auto home = home_dir()) {
    const fs::path real_home = resolved_path(*home);
    if (real == real_home || path_strictly_below(real_home, real))
      return "Storage path cannot be your home folder or a folder that holds it; choose a folder inside it";
  }
  return std::nullopt;
}

// Follows links, so a link to a folder is accepted. A path that cannot be examined counts as no
// folder.
bool storage_root_is_folder(const fs::path& root) {
  std::error_code ec;
  return fs::is_directory(root, ec);
}

// The earlier roots as stored: absolute paths only, each once.
std::vector<fs::path> stored_previous_roots(const std::optional<json>& value) {
  std::vector<fs::path> out;
  if (!value || !value->is_array()) return out;
  for (const auto& item : *value) {
    // Unlike the project list, a bad entry costs only itself; the other roots are kept.
    if (!item.is_string()) continue;
    fs::path root(item.get<std::string>());
    if (!root.is_absolute()) continue;
    if (std::none_of(out.begin(), out.end(), [&](const fs::path& r) { return same_path(r, root); }))
      out.push_back(std::move(root));
  }
  return out;
}

// The earlier roots once `replaced` gives way to `root`: it goes first, the
// new root leaves the list, and the oldest fall off past the limit.
json previous_roots_after(const std::optional<json>& stored, const fs::path& replaced, const fs::path& root) {
  json out = json::array();
  out.push_back(path_text(replaced));
  for (const auto& earlier : stored_previous_roots(stored)) {
    if (out.size() >= kPreviousRecordingsRootsLimit) break;
    // With [B, C] stored, a change from A to B gives [A, C]: B is in effect again and would be
    // listed twice by its readers if it stayed. The limit above includes the replaced root, which
    // is always kept.
    if (same_path(earlier, replaced) || same_path(earlier, root)) continue;
    out.push_back(path_text(earlier));
  }
  return out;
}

}  // namespace

// The order is the root in effect, the default root, then the earlier ones from newest to oldest,
// each path once. A source that cannot be read is passed over, so the list may be shorter than
// expected or even empty, and no error tells the caller.
std::vector<fs::path> known_recording_roots(SettingsStores& stores) {
  std::vector<fs::path> roots;
  auto add = [&roots](fs::path root) {
    if (std::none_of(roots.begin(), roots.end(), [&](const fs::path& r) { return same_path(r, root); }))
      roots.push_back(std::move(root));
  };
  if (auto preferences = load_storage_preferences(stores)) {
    if (auto root = resolve_storage_root(preferences->storage_root)) add(std::move(*root));
  }
  if (auto fallback = default_recordings_root()) add(std::move(*fallback));
  if (auto store = open_settings(stores)) {
    for (auto& earlier : stored_previous_roots((*store)->get(kPreviousRecordingsRootsKey))) add(std::move(earlier));
  }
  return roots;
}

Result<fs::path> default_recordings_root() {
  auto dir = app_data_dir();
  if (!dir) return fail(fmt::format("Failed to get app data dir: {}", kNoDataFolder));
  return *dir / "recordings";
}

Result<fs::path> resolve_storage_root(std::string_view requested) {
  const auto trimmed = ql::text::trim_white_space(requested);
  // Blank text means the default root, so clearing the setting returns to it. A relative path is
  // refused because its meaning would change with the working directory. Nothing here looks at the
  // disk.
  if (trimmed.empty()) return default_recordings_root();
  fs::path root(trimmed);
  if (!root.is_absolute()) return fail("Storage path must be absolute");
  return root;
}

Result<fs::path> ensure_recordings_root(SettingsStores& stores) {
  const auto preferences = QL_TRY(load_storage_preferences(stores));
  fs::path root = QL_TRY(resolve_storage_root(preferences.storage_root));
  if (!metadata_readable(root)) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(fmt::format("Failed to create recordings root: {}", ec.message()));
  }
  // Needed even when the creation above was skipped: a plain file at this path has readable
  // metadata too.
  if (!storage_root_is_folder(root)) return fail(fmt::format("Recordings root is not a folder: {}", path_text(root)));
  return root;
}

Result<StoragePreferences> load_storage_preferences(SettingsStores& stores) {
  auto store = QL_TRY(open_settings(stores));
  const fs::path default_root = QL_TRY(default_recordings_root());

  StoragePreferences out;
  out.default_root = path_text(default_root);
  // The default stands unless the stored text passes the tests below. A stored root that is
  // relative or too broad is ignored for this load, not erased from the settings.
  out.storage_root = out.default_root;
  if (auto stored = store->get(kRecordingsStorageRootKey); stored && stored->is_string()) {
    const auto& text = stored->get_ref<const std::string&>();
    if (fs::path(text).is_absolute() && !too_broad_for_recordings(text)) out.storage_root = text;
  }
  out.projects = stored_projects(store->get(kRecordingProjectsKey));
  if (auto stored = store->get(kDefaultRecordingProjectIdKey); stored && stored->is_string()) {
    const auto& id = stored->get_ref<const std::string&>();
    // The default id is kept only if a loaded project has it. When the project list does not
    // decode, there is no default either.
    for (const auto& project : out.projects) {
      if (project.id == id) {
        out.default_project_id = id;
        break;
      }
    }
  }
  if (auto stored = store->get(kCompressLocalAudioKey); stored && stored->is_boolean()) {
    out.compress_local_audio = stored->get<bool>();
  }
  return out;
}

// Each refusal comes before the first change to the store, so a rejected save leaves the settings
// as they were, although the root folder may already have been created.
Result<void> save_storage_preferences(SettingsStores& stores, const StoragePreferences& preferences) {
  auto store = QL_TRY(open_settings(stores));
  const fs::path root = QL_TRY(resolve_storage_root(preferences.storage_root));
  if (auto why = too_broad_for_recordings(root)) return fail(*why);
  if (!metadata_readable(root)) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(fmt::format("Failed to create storage directory: {}", ec.message()));
  }
  // A file in place of the folder would only fail later, when a recording
  // starts; refuse it while the user is still choosing.
  if (!storage_root_is_folder(root)) return fail(fmt::format("Storage path is not a folder: {}", path_text(root)));

  std::vector<RecordingProject> projects;
  projects.reserve(preferences.projects.size());
  for (const auto& given : preferences.projects) {
    RecordingProject project;
    project.name = std::string(ql::text::trim_white_space(given.name));
    // A folder name of "Team Calls" is stored as "team-calls", and a blank id then becomes
    // "team-calls" as well. The id is filled in after the folder name because it depends on the
    // cleaned form.
    project.folder_name = slugify_folder_name(given.folder_name);
    if (project.name.empty()) return fail("Project name cannot be empty");
    if (project.folder_name.empty()) return fail("Project folder name cannot be empty");
    project.id = std::string(ql::text::trim_white_space(given.id));
    if (project.id.empty()) project.id = project.folder_name;
    project.description = std::string(ql::text::trim_white_space(given.description));
    projects.push_back(std::move(project));
  }

  std::optional<std::string> default_id;
  if (preferences.default_project_id) {
    // The wanted id is looked up among the cleaned projects. One that matches none is dropped
    // without an error, and its key is removed below.
    for (const auto& project : projects) {
      if (project.id == *preferences.default_project_id) {
        default_id = project.id;
        break;
      }
    }
  }

  // The positions matter: previous[0] is read below as the old root and previous[4] as the list of
  // earlier roots. A key that is written here but missing from this array would not be restored
  // after a failed save.
  const std::array<const char*, 5> keys = {kRecordingsStorageRootKey, kRecordingProjectsKey,
                                           kDefaultRecordingProjectIdKey, kCompressLocalAudioKey,
                                           kPreviousRecordingsRootsKey};
  std::array<std::optional<json>, 5> previous;
  // Has to run before the first set, since it supplies both the replaced root and the values to
  // restore.
  for (std::size_t i = 0; i < keys.size(); ++i) previous[i] = store->get(keys[i]);

  // The root in effect until now, as load_storage_preferences reads it.
  fs::path replaced = QL_TRY(default_recordings_root());
  if (previous[0] && previous[0]->is_string() && fs::path(previous[0]->get<std::string>()).is_absolute())
    replaced = previous[0]->get<std::string>();
  // Saving with an unchanged root leaves the list alone; otherwise each save would put the current
  // root among the earlier ones.
  if (!same_path(replaced, root)) store->set(kPreviousRecordingsRootsKey, previous_roots_after(previous[4], replaced, root));

  json stored_projects = json::array();
  for (const auto& project : projects) {
    stored_projects.push_back(json{{"id", project.id},
                                   {"name", project.name},
                                   {"description", project.description},
                                   {"folderName", project.folder_name}});
  }
  store->set(kRecordingsStorageRootKey, path_text(root));
  store->set(kRecordingProjectsKey, std::move(stored_projects));
  if (default_id) {
    store->set(kDefaultRecordingProjectIdKey, *default_id);
  } else {
    store->remove(kDefaultRecordingProjectIdKey);
  }
  store->set(kCompressLocalAudioKey, preferences.compress_local_audio);

  if (auto saved = store->save(); !saved) {
    // The file still holds the old values; keep memory in step with it so a
    // later save of an unrelated key does not write these half-accepted ones.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // An empty entry means the key was not there before, so it is removed, not set to a null
      // value.
      if (previous[i]) {
        store->set(keys[i], *previous[i]);
      } else {
        store->remove(keys[i]);
      }
    }
    return saved;
  }
  return {};
}

// Duplicates are not filtered: with the default root in use, both entries are the same path.
std::vector<fs::path> media_roots(const StoragePreferences& preferences) {
  std::vector<fs::path> roots;
  for (const auto& root : {preferences.storage_root, preferences.default_root})
    if (!root.empty()) roots.emplace_back(root);
  return roots;
}

std::vector<fs::path> recording_media_roots(SettingsStores& stores) {
  // When the preferences cannot be loaded, the default root alone is used; without that the list
  // is empty.
  if (auto preferences = load_storage_preferences(stores)) return media_roots(*preferences);
  if (auto fallback = default_recordings_root()) return {std::move(*fallback)};
  return {};
}

// Works in four steps: replace other characters with "-", join the words with "-", strip hyphens
// at both ends, lower the case. "Team: Q1  Notes" becomes "Team- Q1  Notes", then
// "Team--Q1-Notes", then "team--q1-notes". Runs of blanks collapse, but runs of hyphens inside the
// text stay.
std::string slugify_folder_name(std::string_view text) {
  const auto trimmed = ql::text::trim_white_space(text);
  std::string mapped;
  mapped.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    // Decoding advances `pos` by a whole character, so a letter of several bytes gives one hyphen:
    // "Café" becomes "Caf-" and ends as "caf".
    const char32_t c = ql::text::decode_utf8(trimmed, pos);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '-' || c == '_';
    mapped += keep ? static_cast<char>(c) : '-';
  }
  std::string joined;
  std::size_t pos = 0;
  while (pos < mapped.size()) {
    while (pos < mapped.size() && mapped[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < mapped.size() && mapped[pos] != ' ') ++pos;
    if (pos > start) {
      if (!joined.empty()) joined += '-';
      joined.append(mapped, start, pos - start);
    }
  }
  const auto first = joined.find_first_not_of('-');
  if (first == std::string::npos) return {};
  const auto last = joined.find_last_not_of('-');
  std::string slug = joined.substr(first, last - first + 1);
  for (char& c : slug) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return slug;
}

std::string serialize_storage_preferences(const StoragePreferences& preferences) {
  return ql::json::write(preferences);
}

Result<RecordingProject> decode_recording_project(const json& value) {
  return ql::json::from_value<RecordingProject>(value);
}

// Only decodes the argument. The rules on blank names, folder names and the root are applied by
// save_storage_preferences.
Result<StoragePreferences> parse_storage_preferences_arg(const json& value) {
  return ql::json::from_value<StoragePreferences>(value);
}

}  // namespace ql::recordings
