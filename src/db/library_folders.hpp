#pragma once
// The database layer's view of the storage preferences: the recordings
// storage root and the library folders ("projects"). The storage subsystem
// owns the preferences file; the database takes what it needs through a
// loader handed in by the code that opens it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::db {

// The fields of one library folder that the database reads.
struct LibraryFolder {
  std::string id;
  std::string name;
  std::string description;
  // The folder's directory name under the storage root.
  std::string folder_name;
};

struct LibraryLayout {
  std::filesystem::path storage_root;
  std::vector<LibraryFolder> projects;
};

// Loads the storage preferences. An error means "could not load": the
// caller then does nothing that depends on them.
using LibraryLayoutLoader = std::function<Result<LibraryLayout>()>;

// The loader the program opens its database with: the storage
// preferences of "settings.json" in `stores` (root and folders, in stored
// order). Fails when they cannot be loaded (no settings store, no data
// folder). `stores` must outlive the loader.
LibraryLayoutLoader storage_library_layout_loader(SettingsStores& stores);

// Which library folder a recording belongs to, judged by its stored paths
// alone: its folder (storage_dir, or the parent of audio_path) must be
// named after the recording id and lie directly in storage_root/folder_name.
// The first matching folder in list order wins. Touches no file.
std::optional<std::string> infer_recording_folder_id(std::string_view recording_id,
                                                     const std::optional<std::string>& storage_dir,
                                                     const std::optional<std::string>& audio_path,
                                                     const std::filesystem::path& storage_root,
                                                     const std::vector<LibraryFolder>& folders);

// Path components as compared for equality: separators collapsed, "."
// components after the first dropped, a trailing separator ignored.
std::vector<std::string> path_components(const std::filesystem::path& p);

}  // namespace ql::db
