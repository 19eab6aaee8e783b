#pragma once
// Where the program keeps its files. The Windows known folders map to the
// XDG base directories: both the local and the roaming application-data
// folders are the XDG data home.

#include <filesystem>
#include <optional>

#include "core/error.hpp"

namespace ql {

inline constexpr const char* kAppIdentifier = "com.quillory.recorder";
// The program's file name where it is installed (a folder on PATH).
inline constexpr const char* kInstalledProgramName = "quillory-recorder";

// Why app_data_dir() has no answer, for error texts.
inline constexpr const char* kNoDataFolderReason = "neither XDG_DATA_HOME nor HOME names a folder";

// $HOME when it is an absolute path; nullopt otherwise.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME, else $HOME/.local/share; nullopt when neither is usable.
std::optional<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else $HOME/.config.
std::optional<std::filesystem::path> config_home();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::optional<std::filesystem::path> cache_home();

// The application data folder: data_home()/"com.quillory.recorder".
std::optional<std::filesystem::path> app_data_dir();
// app_data_dir()/"logs".
std::optional<std::filesystem::path> app_log_dir();
// app_data_dir()/"settings.json".
std::optional<std::filesystem::path> settings_file_path();

// The running program's own file (/proc/self/exe resolved). Fails with the
// system's reason when it cannot be read.
Result<std::filesystem::path> running_program_path();

}  // namespace ql
