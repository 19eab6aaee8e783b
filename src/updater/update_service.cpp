// Finds a newer release in a channel's manifest, fetches its package for installation, and looks
// up release notes. A release travels from check, which reads and judges the manifest, to
// download_and_install, which streams the package into a temporary file, then through the
// signature and version checks to the installer. Notes take a separate path: changelog and
// fetch_release_notes move on to the next source when one fails. The service's calls share only
// its options and HTTP client, so none relies on state left by an earlier one.
#define QL_LOG_TARGET "quillory_recorder_lib::updater"
#include "updater/update_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "net/failure_words.hpp"
#include "net/reason_phrase.hpp"
#include "platform/app_settings.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"

namespace ql::updater {
namespace {

// An empty text is not a number, so an empty header value is refused. The test is a plain ASCII
// range and does not depend on the locale.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Drops every leading "v", so "vv1.2.3" also becomes "1.2.3". The result is a view into the
// caller's text and must not outlive it.
std::string_view without_leading_v(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

// A parent that is no object, a missing key and a value of another type all give nullopt, so
// callers need a single test. An empty string still counts as present.
std::optional<std::string> text_at(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Splits at LF, dropping one CR before it.
std::vector<std::string_view> changelog_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The bound is inclusive so that a text ending in LF yields a last, empty line: "a" plus LF
  // gives "a" and "". An empty text gives one empty line. The views point into `text`, which must
  // stay alive while they are used.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The text between "## [" and the next "]" of a release heading.
std::optional<std::string_view> heading_version(std::string_view line) {
  if (line.size() < 4 || !line.starts_with("## [")) return std::nullopt;
  // The search starts behind the opening bracket: "## [1.4.0] - Fixes" gives "1.4.0". Without a
  // closing bracket the heading names no version.
  auto close = line.find(']', 4);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(4, close - 4);
}

std::string random_name() {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded once, so concurrent downloads share no generator state. The
  // name alone does not guarantee uniqueness; the O_EXCL open in download_and_install refuses one
  // that already exists.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string out = "update-";
  for (int i = 0; i < 12; ++i) out += kChars[pick(generator)];
  return out + ".download";
}

// A file removed when the download ends, whatever happens.
struct DownloadFile {
  std::filesystem::path path;
  int fd = -1;
  // An fd of -1 and an empty path mark what this object does not own. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  ~DownloadFile() {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

}  // namespace

std::string read_update_channel(const SettingsStore& settings) {
  auto value = settings.get("update_channel");
  if (value && value->is_string()) return value->get<std::string>();
  return "stable";
}

std::string manifest_url_for_channel(std::string_view base_url, std::string_view channel) {
  // Anything but exactly "beta" selects the stable manifest, including an unknown channel that
  // read_update_channel passes on as stored.
  return fmt::format("{}/latest{}-{}.json", base_url, channel == "beta" ? "-beta" : "", kUpdatePlatform);
}

std::optional<std::string> format_release_date(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':')
    return std::nullopt;
  // These are the positions that must hold digits; the separators were tested above. The minimum
  // length of 20 also guarantees that index 19, read next, exists.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  std::size_t at = 19;
  std::string fraction;
  if (text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') fraction += text[at++];
    if (fraction.empty()) return std::nullopt;
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // Trailing zeros go but one digit stays: ".250" becomes "25", while ".000" and a missing
  // fraction both become "0".
  if (fraction.empty()) fraction = "0";
  std::string offset;
  const auto zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset = "+00:00:00";
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' && digits(zone.substr(1, 2)) &&
             digits(zone.substr(4, 2))) {
    offset = fmt::format("{}{}:{}:00", zone[0], zone.substr(1, 2), zone.substr(4, 2));
  } else {
    return std::nullopt;
  }
  // Going through an int drops the hour's leading zero, while minutes and seconds are copied as
  // they stand: a time of "08:04:05.250+02:00" comes out as "8:04:05.25 +02:00:00".
  const int hour = (text[11] - '0') * 10 + (text[12] - '0');
  return fmt::format("{} {}:{}.{} {}", text.substr(0, 10), hour, text.substr(14, 5), fraction, offset);
}

// options_ is declared before http_ and so is initialized first. That is why http_ reads
// options_.http and not the parameter, which has been moved from by then; swapping the two members
// would break this.
UpdateService::UpdateService(UpdateOptions options) : options_(std::move(options)), http_(options_.http) {}

Task<Result<std::string>> UpdateService::get_text(std::string url) {
  auto response = co_await http_.send({.method = "GET", .url = std::move(url)});
  if (!response) co_return fail(response.error().message);
  auto text = co_await response->text();
  if (!text) co_return fail(text.error().message);
  if (response->status() < 200 || response->status() > 299)
    co_return fail(fmt::format("status {}", net::status_text(response->status())));
  co_return std::move(*text);
}

Task<Result<std::optional<UpdateRelease>>> UpdateService::check(std::string manifest_url) {
  // The client's own words go to the log; the user is told what happened
  // and what to do.
  const auto unreachable = [&manifest_url](const net::NetError& error) {
    QL_WARN("", "Could not fetch a valid release JSON from the remote: {}", error.message);
    return fail(net::reach_failure_words("The update check", manifest_url, error));
  };
  auto response = co_await http_.send({.method = "GET", .url = manifest_url});
  if (!response) co_return unreachable(response.error());
  auto text = co_await response->text();
  if (!text) co_return unreachable(text.error());
  if (response->status() < 200 || response->status() > 299) {
    QL_WARN("", "Could not fetch a valid release JSON from the remote: status {}", net::status_text(response->status()));
    co_return fail(net::http_status_words("The update check", manifest_url, response->status()));
  }
  auto manifest = json::parse(*text);
  if (!manifest || !manifest->is_object())
    co_return fail(fmt::format("The release manifest is not a JSON object: {}",
                               manifest ? std::string("another JSON value") : manifest.error().message));
  auto version_text = text_at(*manifest, "version");
  if (!version_text) version_text = text_at(*manifest, "name");
  if (!version_text) co_return fail("The release manifest names no version");
  auto version = parse_version(*version_text);
  if (!version) co_return std::unexpected(version.error());
  auto current = parse_version(options_.current_version);
  if (!current) co_return std::unexpected(current.error());
  // An equal or lower version ends here with an empty optional, which is a success. With 1.2.3
  // running, "1.2.3-beta.2" and "1.2.3+build" offer nothing, while "1.2.4-beta.1" is offered. As
  // this comes before the package fields are read, a manifest lacking this platform does not fail
  // the check of a program that is up to date.
  if (!(*version > *current)) co_return std::optional<UpdateRelease>{};

  UpdateRelease release;
  release.version = version_text->starts_with('v') ? version_text->substr(1) : *version_text;
  release.notes = text_at(*manifest, "notes");
  // A date that cannot be read leaves the field empty; the release is still offered.
  if (auto date = text_at(*manifest, "pub_date")) release.date = format_release_date(*date);
  // The package fields come from the top level unless "platforms" exists. Once it does, it must be
  // an object holding this platform's key; a top-level url is then no fallback.
  const nlohmann::json* entry = &*manifest;
  if (auto platforms = manifest->find("platforms"); platforms != manifest->end()) {
    auto it = platforms->is_object() ? platforms->find(options_.platform) : platforms->end();
    if (!platforms->is_object() || it == platforms->end())
      co_return fail(fmt::format("the platform `{}` was not found in the response `platforms` object", options_.platform));
    entry = &*it;
  }
  auto url = text_at(*entry, "url");
  auto signature = text_at(*entry, "signature");
  if (!url || !signature) co_return fail("The release manifest gives no package url and signature");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  co_return release;
}

// `release` and `installer` are references held across suspensions, so the caller must keep both
// alive until the task ends. Each early return destroys `file`, which removes a partial package.
Task<Result<void>> UpdateService::download_and_install(const UpdateRelease& release,
                                                       platform::UpdateInstaller& installer) {
  net::HttpRequest request{.method = "GET", .url = release.url};
  request.headers.add("Accept", "application/octet-stream");
  request.idle_read_timeout = options_.stall_timeout;
  const auto unreachable = [&release](const net::NetError& error) {
    QL_WARN("", "The update package's download failed: {}", error.message);
    return fail(net::reach_failure_words("The update's download", release.url, error));
  };
  auto response = co_await http_.send(std::move(request));
  if (!response) co_return unreachable(response.error());
  if (response->status() < 200 || response->status() > 299)
    co_return fail(fmt::format("Download request failed with status: {}", net::status_text(response->status())));
  // `total` stays empty when the header is missing, not purely digits, or too large for 64 bits,
  // as "18446744073709551616" is. The download then goes ahead, and only the running count below
  // enforces the limit.
  std::optional<std::uint64_t> total;
  if (auto length = response->headers().get("content-length"); length && digits(*length)) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec == std::errc() && end == length->data() + length->size()) total = n;
  }
  if (total && *total > options_.max_package_bytes)
    co_return fail(fmt::format("The update package is larger than the limit of {} bytes", options_.max_package_bytes));

  std::error_code ec;
  std::filesystem::create_directories(options_.download_folder, ec);
  if (ec) co_return fail(fmt::format("Failed to create the update download folder: {}", ec.message()));
  DownloadFile file;
  file.path = options_.download_folder / random_name();
  file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file.fd < 0) {
    // errno is saved before other calls can change it. The path is cleared because O_EXCL may have
    // failed on a file that belongs to someone else, which the destructor would otherwise delete.
    const int error = errno;
    file.path.clear();
    co_return fail(fmt::format("Failed to create the update download file: {}", os_error_text(error)));
  }
  std::uint64_t received = 0;
  const auto total_text = total ? fmt::format("Some({})", *total) : std::string("None");
  for (;;) {
    auto chunk = co_await response->chunk();
    if (!chunk) co_return unreachable(chunk.error());
    if (!*chunk) break;
    // Counted before writing, so a chunk that crosses the limit never reaches the disk. A package
    // of exactly max_package_bytes is accepted.
    received += (*chunk)->size();
    if (received > options_.max_package_bytes)
      co_return fail(fmt::format("The update package is larger than the limit of {} bytes", options_.max_package_bytes));
    // write may take only part of the chunk, so the loop resumes at the first unwritten byte.
    // EINTR means nothing was written, and the same range is tried again.
    for (std::size_t written = 0; written < (*chunk)->size();) {
      const auto n = ::write(file.fd, (*chunk)->data() + written, (*chunk)->size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) co_return fail(fmt::format("Failed to write the update package: {}", os_error_text(errno)));
      written += static_cast<std::size_t>(n);
    }
    QL_DEBUG("[Updater]", "Download progress: chunk={}, total={}", (*chunk)->size(), total_text);
  }
  if (::fsync(file.fd) != 0 || ::close(file.fd) != 0) {
    file.fd = -1;
    co_return fail(fmt::format("Failed to write the update package: {}", os_error_text(errno)));
  }
  // The descriptor is already closed. Without this the destructor would close the number again, by
  // which time it could belong to another open file.
  file.fd = -1;
  QL_INFO("[Updater]", "Download finished, starting installation...");
  // Nothing that failed its signature check ever reaches the installer.
  const auto trusted_comment = QL_CO_TRY(verify_minisign(options_.public_key, release.signature, file.path));
  QL_CO_TRY(check_signed_version(trusted_comment, release.version));
  // The file is removed when this coroutine ends, so the installer must be done with the path by
  // the time install returns.
  QL_CO_TRY(installer.install(file.path, release.version));
  co_return Result<void>{};
}

// A failed request, a status outside 2xx, an unreadable body and a changelog without the running
// version all fall through to the embedded text. The version test keeps a published file that lags
// behind this build from replacing the built-in notes.
Task<std::string> UpdateService::changelog() {
  const auto url = options_.base_url + "/CHANGELOG.md";
  QL_INFO("[Updater]", "Fetching changelog from: {}", url);
  auto response = co_await http_.send({.method = "GET", .url = url});
  if (!response) {
    QL_WARN("[Updater]", "Failed to fetch changelog from R2: {}", response.error().message);
  } else if (response->status() < 200 || response->status() > 299) {
    QL_WARN("[Updater]", "Failed to fetch changelog from R2: status {}", net::status_text(response->status()));
  } else if (auto body = co_await response->text()) {
    if (changelog_has_version(*body, options_.current_version)) {
      QL_INFO("[Updater]", "Fetched changelog from R2 ({} bytes)", body->size());
      co_return std::move(*body);
    }
    QL_INFO("[Updater]", "Published changelog does not include version {}; using embedded notes",
            options_.current_version);
  }
  QL_INFO("[Updater]", "Using embedded changelog for version {}", options_.current_version);
  co_return options_.embedded_changelog;
}

Task<std::optional<std::string>> UpdateService::fetch_release_notes(std::string version) {
  QL_INFO("[Updater]", "Fetching release notes for version: {}", version);
  // A view into `version`, which the coroutine owns by value, so it stays valid across the awaits
  // below.
  const auto wanted = without_leading_v(version);
  for (const auto& url : {manifest_url_for_channel(options_.base_url, "stable"),
                          manifest_url_for_channel(options_.base_url, "beta")}) {
    auto response = co_await http_.send({.method = "GET", .url = url});
    if (!response) {
      QL_WARN("[Updater]", "Failed to fetch from {}: {}", url, response.error().message);
      continue;
    }
    auto body = co_await response->text();
    if (!body) continue;
    auto manifest = json::parse(*body);
    if (!manifest) continue;
    const auto found = text_at(*manifest, "version");
    const auto notes = text_at(*manifest, "notes");
    // Both sides lose their leading "v"s, so "v1.2.3" matches "1.2.3". A stable manifest that
    // names the version but has no notes does not end the search; the beta manifest is still
    // tried.
    if (found && without_leading_v(*found) == wanted && notes) {
      QL_INFO("[Updater]", "Found release notes for {}", version);
      co_return notes;
    }
  }
  // Another release's notes are never passed off as the requested ones.
  QL_WARN("[Updater]", "No release notes found for version {}", version);
  co_return std::nullopt;
}

// The package url and signature are left out of the reply. The braces fill UpdateInfo in
// declaration order, so reordering its fields would mix up version, notes and date.
UpdateInfo update_info_reply(const std::optional<UpdateRelease>& release) {
  if (!release) return {};
  return {true, release->version, release->notes, release->date};
}

std::optional<std::string> changelog_section_for_version(std::string_view changelog, std::string_view version) {
  const auto wanted = without_leading_v(version);
  bool inside = false;
  std::string buffer;
  for (auto line : changelog_lines(changelog)) {
    if (line.size() >= 4 && line.starts_with("## [")) {
      // Any line starting with "## [" closes the open section, even one without a closing bracket.
      // Deeper headings such as "### Fixed" do not match the prefix and stay part of the notes.
      if (inside) break;
      inside = heading_version(line) == std::optional<std::string_view>(wanted);
      continue;
    }
    if (inside) {
      buffer += line;
      buffer += '\n';
    }
  }
  if (buffer.empty()) return std::nullopt;
  return std::string(text::trim_white_space(buffer));
}

// The version is compared as given: "v1.2.3" does not match "## [1.2.3]", unlike in
// changelog_section_for_version, which drops the "v" first.
bool changelog_has_version(std::string_view changelog, std::string_view version) {
  for (auto line : changelog_lines(changelog))
    if (heading_version(line) == std::optional<std::string_view>(version)) return true;
  return false;
}

Result<std::shared_ptr<SettingsStore>> open_update_settings(SettingsStores& settings) {
  return platform::open_app_settings_file(settings, "settings.json");
}

}  // namespace ql::updater
