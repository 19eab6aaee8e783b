#pragma once
// Where the outside recording SDK's agent is on disk and how it is started:
// the folders searched in order, what makes a folder a candidate, and the
// child's command line, working folder and environment. The names of the
// SDK's files are this platform's (SdkLocator); the lookup reads the disk
// afresh on every call and caches nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"

namespace ql::dazize_desktop {

// The environment variable that names the SDK folder explicitly.
inline constexpr const char* kSdkDirVariable = "DAZIZE_DESKTOP_SDK_DIR";
inline constexpr const char* kSdkDebugVariable = "QL_DAZIZE_SDK_DEBUG";
inline constexpr const char* kGlobalGstVariable = "GLOBAL_GST_DAZIZE";
// The resource folder's sub-folder that ships the SDK.
inline constexpr const char* kBundledSdkFolder = "dazize-desktop-sdk";
inline constexpr const char* kGstPluginFolder = "gstreamer-1.0";
inline constexpr const char* kSdkNotFoundText =
    "Dazize Desktop SDK native payload not found. Install @dazize-ai/desktop-sdk or set DAZIZE_DESKTOP_SDK_DIR.";

// What the lookup reads of the platform and the process. A copy refers to
// the same environment reader.
struct SdkLocator {
  // The agent's executable and the native library beside it.
  std::string agent_file_name = "kestrun";
  std::string native_library_file_name = "libdazize_desktop_sdk.so";
  // The package folder below "node_modules": scope, then package.
  std::string package_scope = "@dazize-ai";
  std::string package_name = "desktop-sdk";
  // The application's resource folder, when the shell knows one.
  std::optional<std::filesystem::path> resource_dir;
  // Development builds also search the ancestors of the working folder and
  // of the program's folder for a package install; a release build trusts
  // only the resource folder and the explicit variable, so that a folder
  // the user happens to run it from cannot supply the agent.
  bool search_ancestors = false;
  // The program's own executable, for the ancestor search.
  std::optional<std::filesystem::path> executable;
  // Reads one variable of this process's environment (getenv by default).
  std::function<std::optional<std::string>(std::string_view)> env;

  std::optional<std::string> variable(std::string_view name) const;
};

struct DazizeDesktopSdkCandidate {
  std::filesystem::path sdk_dir;
  std::filesystem::path agent_path;
  std::optional<std::string> package_version;
  bool native_payload_ready = false;
  bool operator==(const DazizeDesktopSdkCandidate&) const = default;
};

// Why the agent at `agent` in `dir` may not be run, or none when it may: the
// agent (its link resolved), its folder and the SDK folder must each be
// owned by this user (or by root) and writable by nobody else, and so must
// every folder above them, except that a folder with the sticky bit (such
// as /tmp) may be writable by all, since nobody else can replace what this
// user made in it. Otherwise another account could put its own program
// where this one would start it.
std::optional<std::string> untrusted_agent_reason(const std::filesystem::path& dir, const std::filesystem::path& agent);

// The folders in the order they are tried (existing or not).
std::vector<std::filesystem::path> sdk_search_folders(const SdkLocator& locator);
// The folder as a candidate; none when the agent is not in it or may not
// be run from there (untrusted_agent_reason, logged at warn).
std::optional<DazizeDesktopSdkCandidate> inspect_sdk_folder(const SdkLocator& locator, const std::filesystem::path& dir);
// The first candidate whose payload is ready, else the first candidate.
std::optional<DazizeDesktopSdkCandidate> resolve_sdk_candidate(const SdkLocator& locator);
// The "version" string of the folder's "package.json"; none when the file
// cannot be read, is not JSON or has no string version.
std::optional<std::string> sdk_package_version(const std::filesystem::path& dir);

// The agent's start: the program itself with no arguments, in the SDK
// folder, all three streams piped, with the environment the agent expects.
ChildSpec agent_launch_spec(const SdkLocator& locator, const DazizeDesktopSdkCandidate& candidate,
                            std::string_view application_id);

}  // namespace ql::dazize_desktop
