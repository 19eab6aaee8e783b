// Finds a folder that holds the SDK's agent program and describes how to start that agent as a
// child process. Candidate folders are listed in order of preference, and each is inspected for
// the agent, for who could have altered it, and for its native payload. The chosen candidate is
// the input of agent_launch_spec, which only fills in a description and starts nothing itself. No
// state is kept between calls: results come from the locator, the file system and the environment.
#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop"
#include "dazize_desktop/sdk_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"

namespace ql::dazize_desktop {
namespace fs = std::filesystem;

namespace {

constexpr const char* kGstDazizeDebug =
    "2,transcriber:4,rtewebsocketsink:4,rtewebhooksink:4,audiomixer:4,galleryview:4,dsdks3sink:5";
// In GStreamer's syntax the leading bare number is the level for categories not listed, so 3
// applies except where an entry raises it (fallbackswitch to 6) or lowers it (webrtcbin to 2).
constexpr const char* kGstDebug =
    "3,GST_CAPS:5,GST_SCHEDULING:5,GST_PADS:5,video-scaler:1,transcriber:4,filebuffereds3sink:4,seekables3sink:4,"
    "rtpsession:1,audioresample:1,videodecoder:2,basesink:2,webrtcbin:2,websocketsink:4,audiomixer:4,galleryview:4,"
    "removeonsinkeosbin:4,fallbackswitch:6,sendmessageonsinkeosbin:4,dsdks3sink:5";
constexpr const char* kGstDumpFolder = "ql-recall-gst-dumps";

// Looks at the entry itself without following a link, so a dangling link counts as present. For
// the agent, canonical then fails on such a link and the folder is dropped.
bool something_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// For a folder X: X/node_modules/<scope>/<package> and
// X/apps/desktop/node_modules/<scope>/<package>.
void add_package_folders(const SdkLocator& locator, fs::path dir, std::vector<fs::path>& out) {
  // Nearest folder first: from /a/b this adds two entries each for /a/b, /a and /, six in all. The
  // root is its own parent, which is what ends the loop there.
  for (;;) {
    out.push_back(dir / "node_modules" / locator.package_scope / locator.package_name);
    out.push_back(dir / "apps" / "desktop" / "node_modules" / locator.package_scope / locator.package_name);
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
}

// Why `path` (already resolved) is not this user's alone, or none. A
// folder with the sticky bit may be writable by all when `sticky_allowed`.
std::optional<std::string> foreign_entry(const fs::path& path, bool sticky_allowed) {
  // lstat does not follow links, hence the need for a resolved path: a link would be judged by its
  // own owner and mode, not its target's. Entries owned by root are accepted beside the user's
  // own.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fmt::format("{} cannot be examined", path.string());
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return fmt::format("{} belongs to another account", path.string());
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool sticky_folder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  // Mode 0755 passes and 0775 is refused for its group write bit. A folder with 01777, as /tmp
  // commonly has, passes only when sticky_allowed is set.
  if (others_write && !(sticky_allowed && sticky_folder))
    return fmt::format("{} is writable by other accounts", path.string());
  return std::nullopt;
}

// Why `folder` or one above it is not safe to take a program from. The
// folder itself takes no sticky exception: anyone could add files there
// (the plug-ins the agent loads among them).
std::optional<std::string> foreign_folder_chain(const fs::path& folder) {
  if (auto r = foreign_entry(folder, false)) return r;
  // Ancestors matter because whoever can write to one could rename the checked folder and put
  // another in its place. A sticky ancestor is tolerated since other accounts cannot rename or
  // remove entries there that they do not own.
  for (fs::path at = folder; at.has_parent_path() && at.parent_path() != at;) {
    at = at.parent_path();
    if (auto r = foreign_entry(at, true)) return r;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> untrusted_agent_reason(const fs::path& dir, const fs::path& agent) {
  std::error_code ec;
  // Both paths are resolved first, so the checks apply to the real file and folders behind any
  // links.
  const fs::path real_dir = fs::canonical(dir, ec);
  if (ec) return fmt::format("{} cannot be examined", dir.string());
  const fs::path real_agent = fs::canonical(agent, ec);
  if (ec) return fmt::format("{} cannot be examined", agent.string());
  if (auto r = foreign_entry(real_agent, false)) return r;
  if (auto r = foreign_folder_chain(real_agent.parent_path())) return r;
  // They differ when the agent is a link into another folder. The SDK folder then needs its own
  // check, as plug-ins and the working folder are still taken from it.
  if (real_dir != real_agent.parent_path())
    if (auto r = foreign_folder_chain(real_dir)) return r;
  return std::nullopt;
}

std::optional<std::string> SdkLocator::variable(std::string_view name) const {
  // A supplied env replaces the process environment entirely: when it has no value, getenv is not
  // asked.
  if (env) return env(name);
  if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
  return std::nullopt;
}

// The order is the preference order: the explicit folder, the bundled one, then the package
// folders above the working directory and above the executable. Shared ancestors may appear twice,
// which only repeats an inspection.
std::vector<fs::path> sdk_search_folders(const SdkLocator& locator) {
  std::vector<fs::path> folders;
  if (auto explicit_dir = locator.variable(kSdkDirVariable); explicit_dir && !text::trim_white_space(*explicit_dir).empty())
    folders.emplace_back(*explicit_dir);
  if (locator.resource_dir) folders.push_back(*locator.resource_dir / kBundledSdkFolder);
  if (locator.search_ancestors) {
    std::error_code ec;
    if (auto cwd = fs::current_path(ec); !ec) add_package_folders(locator, cwd, folders);
    if (locator.executable && locator.executable->has_parent_path())
      add_package_folders(locator, locator.executable->parent_path(), folders);
  }
  return folders;
}

std::optional<std::string> sdk_package_version(const fs::path& dir) {
  std::ifstream in(dir / "package.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions switched off, malformed text yields a discarded value, so a broken
  // package.json merely means no version.
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto it = parsed.find("version");
  if (it == parsed.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<DazizeDesktopSdkCandidate> inspect_sdk_folder(const SdkLocator& locator, const fs::path& dir) {
  DazizeDesktopSdkCandidate c;
  c.sdk_dir = dir;
  c.agent_path = dir / locator.agent_file_name;
  if (!something_at(c.agent_path)) return std::nullopt;
  if (auto reason = untrusted_agent_reason(dir, c.agent_path)) {
    QL_WARN("[DazizeDesktopSDK]", "not taking the agent in {}: {}", dir.string(), *reason);
    return std::nullopt;
  }
  // A missing payload does not reject the folder; the flag lets resolve_sdk_candidate prefer a
  // complete one.
  c.native_payload_ready = something_at(dir / kGstPluginFolder) && something_at(dir / locator.native_library_file_name);
  c.package_version = sdk_package_version(dir);
  return c;
}

std::optional<DazizeDesktopSdkCandidate> resolve_sdk_candidate(const SdkLocator& locator) {
  std::optional<DazizeDesktopSdkCandidate> first;
  for (const auto& dir : sdk_search_folders(locator)) {
    auto c = inspect_sdk_folder(locator, dir);
    if (!c) continue;
    // The first complete folder wins at once, even over an earlier incomplete one. If A has only
    // the agent and B has everything, B is returned; with A alone, A is.
    if (c->native_payload_ready) return c;
    if (!first) first = std::move(c);
  }
  return first;
}

ChildSpec agent_launch_spec(const SdkLocator& locator, const DazizeDesktopSdkCandidate& candidate,
                            std::string_view application_id) {
  ChildSpec spec;
  // Absolute, as the child is started from inside the folder.
  std::error_code ec;
  spec.argv = {fs::absolute(candidate.agent_path, ec).string()};
  spec.working_dir = fs::absolute(candidate.sdk_dir, ec);
  spec.in = spec.out = spec.err = ChildStream::Pipe;
  spec.env_set.emplace_back("EXE_NAME", std::string(application_id));
  // The agent's run-time library prints a back-trace of a crash with this.
  spec.env_set.emplace_back("RUST_BACKTRACE", "1");
  // An unset variable compares unequal to "1", so debugging stays off by default, and other values
  // such as "true" leave it off too.
  if (locator.variable(kSdkDebugVariable) == "1") {
    spec.env_set.emplace_back("GST_DAZIZE_DEBUG", kGstDazizeDebug);
    spec.env_set.emplace_back("GST_DEBUG", kGstDebug);
    const fs::path dumps = fs::temp_directory_path(ec) / kGstDumpFolder;
    // The dumps are a debugging aid: a folder that cannot be made is fine.
    if (!ec) fs::create_directories(dumps, ec);
    spec.env_set.emplace_back("GST_DEBUG_DUMP_DOT_DIR", text::utf8_lossy(dumps.string()));
  }
  if (candidate.package_version) spec.env_set.emplace_back("SDK_VERSION", *candidate.package_version);
  // Here unset means the candidate's own plug-in folder is used; only the exact value "1" leaves
  // GST_PLUGIN_PATH out of the spec.
  if (locator.variable(kGlobalGstVariable) != "1")
    spec.env_set.emplace_back("GST_PLUGIN_PATH", text::utf8_lossy((candidate.sdk_dir / kGstPluginFolder).string()));
  return spec;
}

}  // namespace ql::dazize_desktop
