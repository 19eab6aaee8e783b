#pragma once
// Where recordings live on disk: the recordings root, the user's recording
// projects (named sub-folders of the root, one of which may receive new
// recordings) and the local-audio compression switch. Kept in
// "settings.json" under four keys; nothing is cached, every reader loads
// them afresh from the settings store.
//
// All operations are synchronous, do their file-system work in the calling
// thread, hold no lock of their own and keep no state between calls. Safe
// for concurrent use by multiple threads (two saves write the same keys one
// after the other; the later one wins key by key).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"

namespace ql::recordings {

inline constexpr const char* kRecordingsStorageRootKey = "recordings_storage_root";
inline constexpr const char* kRecordingProjectsKey = "recording_projects";
inline constexpr const char* kDefaultRecordingProjectIdKey = "default_recording_project_id";
inline constexpr const char* kCompressLocalAudioKey = "compress_local_audio";
// The recordings roots used before the root in effect, newest first: the
// recordings made there keep their folders there, and the program still
// finds, moves and deletes them. Kept by save_storage_preferences.
inline constexpr const char* kPreviousRecordingsRootsKey = "previous_recordings_storage_roots";
inline constexpr std::size_t kPreviousRecordingsRootsLimit = 32;

struct RecordingProject {
  std::string id;
  std::string name;
  std::string description;
  std::string folder_name;  // "folderName": the project's sub-folder of the root

  bool operator==(const RecordingProject&) const = default;
};

inline auto json_declaration(std::type_identity<RecordingProject>) {
  using namespace ql::json::decl;
  return record<RecordingProject>("RecordingProject", field("id", &RecordingProject::id),
                                  field("name", &RecordingProject::name),
                                  field("description", &RecordingProject::description, defaulted),
                                  field("folderName", &RecordingProject::folder_name));
}

struct StoragePreferences {
  std::string storage_root;  // the root in effect
  std::string default_root;  // informative; ignored on saving
  std::vector<RecordingProject> projects;
  std::optional<std::string> default_project_id;
  bool compress_local_audio = false;

  bool operator==(const StoragePreferences&) const = default;
};

// "defaultProjectId" may be null, or absent in the object form.
inline auto json_declaration(std::type_identity<StoragePreferences>) {
  using namespace ql::json::decl;
  return record<StoragePreferences>("StoragePreferences", field("storageRoot", &StoragePreferences::storage_root),
                                    field("defaultRoot", &StoragePreferences::default_root),
                                    field("projects", &StoragePreferences::projects),
                                    field("defaultProjectId", &StoragePreferences::default_project_id),
                                    field("compressLocalAudio", &StoragePreferences::compress_local_audio));
}

// The application data folder joined with "recordings". Error:
// "Failed to get app data dir: ..." when no data folder can be determined.
Result<std::filesystem::path> default_recordings_root();

// The roots the program has kept recordings under, each once: the root in
// effect, the default root, then the earlier roots (newest first). Roots
// that cannot be determined are left out; never fails.
std::vector<std::filesystem::path> known_recording_roots(SettingsStores& stores);

// Trims `requested`; empty gives the default root; otherwise the text must
// be an absolute path ("Storage path must be absolute") and is returned as
// is, without touching the file system.
Result<std::filesystem::path> resolve_storage_root(std::string_view requested);

// The root in effect, created with its parents when missing ("Failed to
// create recordings root: ..."); a root that exists but is not a folder is
// "Recordings root is not a folder: <root>". Preference errors pass through.
Result<std::filesystem::path> ensure_recordings_root(SettingsStores& stores);

// Reads the four keys with silent fall-backs: an unusable root (not
// absolute, or one save_storage_preferences refuses as too broad) gives the
// default root, one undecodable project empties the list, a default id
// naming no loaded project gives none, a non-boolean gives false. Fails only
// when the store cannot be opened or the default root is unknown.
Result<StoragePreferences> load_storage_preferences(SettingsStores& stores);

// Resolves and creates the root (a root that exists but is not a folder is
// refused: "Storage path is not a folder: <root>"; so are the file system's
// root, "Storage path cannot be the root of the file system", and the home
// folder or a folder holding it, "Storage path cannot be your home folder or
// a folder that holds it; choose a folder inside it"), normalises the projects (trimmed name and
// description, slug folder name, id defaulting to the slug), keeps the
// default id only when it names a normalised project, writes the four keys
// and saves the store. When the root in effect changes, the one it replaces
// joins the earlier roots (kPreviousRecordingsRootsKey). A validation
// failure changes no key (the root folder may already have been created). When the store cannot be written the four
// keys are put back to their previous values in memory too, so the store
// keeps matching the file, and the store's error is returned.
Result<void> save_storage_preferences(SettingsStores& stores, const StoragePreferences& preferences);

// The folders whose media the front end may load: the root in effect and
// the default root.
std::vector<std::filesystem::path> media_roots(const StoragePreferences& preferences);

// The roots a recording's media is read from, the same on every road that
// reads it (the player, its bytes, re-transcription, split, merge, upload):
// media_roots of the stored preferences, as the web view's scope serves
// them; the default root alone when the preferences cannot be read. An
// earlier root is not among them: a folder the user once chose and left may
// hold anything of theirs, and no road reads from it until it is chosen
// again (its recordings are still found, moved and deleted there).
std::vector<std::filesystem::path> recording_media_roots(SettingsStores& stores);

// The folder-name slug: trim, map every character outside ASCII letters,
// digits, blank, "-" and "_" to "-", join blank-separated pieces with "-",
// strip "-" from both ends, lower-case. May be empty.
std::string slugify_folder_name(std::string_view text);

// The reply JSON text: keys in field order, "defaultProjectId" null when
// there is no default.
std::string serialize_storage_preferences(const StoragePreferences& preferences);

// Readers of the two records from a JSON object (by key) or array (by
// position), as declared above. Errors carry the reader's message
// ("missing field `id`", "invalid type: null, expected a string", ...).
Result<RecordingProject> decode_recording_project(const nlohmann::json& value);
Result<StoragePreferences> parse_storage_preferences_arg(const nlohmann::json& value);

}  // namespace ql::recordings
