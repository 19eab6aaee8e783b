#pragma once
// The program's own updater: the release channel kept in "settings.json",
// the channel's manifest on the download host, the check for a newer
// release, the download of its package (streamed to a file, with a stall
// time-out and a size cap), the package's minisign signature check and the
// hand-off of a verified package to the platform's installer; and the
// release notes, from the built-in changelog, the published one, or the
// manifests.
//
// Manifests follow the release format of the window shell's updater:
// {"version" (or "name"), "notes", "pub_date", "platforms": {<key>: {"url",
// "signature"}}} or a top-level "url" and "signature". This program's
// platform key is "linux-x86_64", and its manifests are
// "latest-linux-x86_64.json" (stable) and "latest-beta-linux-x86_64.json".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "net/http_client.hpp"
#include "platform/updater.hpp"

namespace ql::updater {

// The maker's download host: scheme and host, no path, no trailing "/".
inline constexpr std::string_view kUpdateBaseUrl = "https://downloads.quillory.com";
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
inline constexpr std::string_view kInvalidChannelText = "Invalid channel. Must be 'stable' or 'beta'";
inline constexpr std::string_view kNoUpdateText = "No update available";

// The stored text of "update_channel" exactly as stored; "stable" when the
// key is missing or not a text.
std::string read_update_channel(const SettingsStore& settings);
// base + "/latest" + ("-beta" for exactly "beta") + "-linux-x86_64.json".
std::string manifest_url_for_channel(std::string_view base_url, std::string_view channel);
// An RFC 3339 date-time as "2026-10-02 18:04:05.0 +00:00:00"; nullopt when it
// does not parse.
std::optional<std::string> format_release_date(std::string_view rfc3339);

struct UpdateOptions {
  std::string base_url = std::string(kUpdateBaseUrl);
  // Base64 of the minisign public-key file the packages are signed for.
  std::string public_key;
  std::string current_version;
  std::string platform = std::string(kUpdatePlatform);
  // Where a package is written while it downloads (removed afterwards).
  std::filesystem::path download_folder;
  // A package larger than this is refused (by its Content-Length up front,
  // else as soon as it grows past it).
  std::uint64_t max_package_bytes = 1ull << 30;
  // A download on which no byte arrives for this long fails.
  std::chrono::milliseconds stall_timeout{60'000};
  // The built-in changelog (Markdown).
  std::string embedded_changelog;
  net::HttpClientOptions http{};
};

struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // formatted
  std::string url;
  std::string signature;
};

// Managed in the state registry; safe for concurrent use.
class UpdateService {
 public:
  explicit UpdateService(UpdateOptions options);

  const UpdateOptions& options() const { return options_; }

  // The newer release on the manifest at `manifest_url`, nullopt when the
  // manifest's version is not above the running one.
  Task<Result<std::optional<UpdateRelease>>> check(std::string manifest_url);
  // Downloads `release`'s package, checks its signature and hands it to
  // `installer`. Progress is logged.
  Task<Result<void>> download_and_install(const UpdateRelease& release, platform::UpdateInstaller& installer);

  // The published changelog when it names the running version, else the
  // built-in one. Never fails.
  Task<std::string> changelog();
  // The notes of `version` from the stable manifest, else the beta one;
  // nullopt when neither names that version with notes.
  Task<std::optional<std::string>> fetch_release_notes(std::string version);

 private:
  Task<Result<std::string>> get_text(std::string url);

  UpdateOptions options_;
  net::HttpClient http_;
};

// The update commands' reply: whether a release is offered, and its
// version, notes and date (null when none is offered or it gives none).
struct UpdateInfo {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};
inline auto json_declaration(std::type_identity<UpdateInfo>) {
  using namespace ql::json::decl;
  return record<UpdateInfo>("UpdateInfo", field("available", &UpdateInfo::available),
                            field("version", &UpdateInfo::version), field("notes", &UpdateInfo::notes),
                            field("date", &UpdateInfo::date));
}
UpdateInfo update_info_reply(const std::optional<UpdateRelease>& release);

// The notes under "## [<version>]" (leading lower-case "v"s of `version`
// dropped) up to the next release heading, trimmed; nullopt when the heading
// is missing or nothing follows it.
std::optional<std::string> changelog_section_for_version(std::string_view changelog, std::string_view version);
// Whether a release heading names exactly `version`.
bool changelog_has_version(std::string_view changelog, std::string_view version);

// The settings store "settings.json" among `settings`.
Result<std::shared_ptr<SettingsStore>> open_update_settings(SettingsStores& settings);

}  // namespace ql::updater
