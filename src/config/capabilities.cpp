#include "config/capabilities.hpp"

#include "core/fs_util.hpp"
#include "core/secret_names.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

namespace ql::config {
namespace {

namespace fs = std::filesystem;

using FunctionList = std::initializer_list<std::string_view>;
using LabelList = std::initializer_list<std::string_view>;

struct FacilityGrant {
  FunctionList functions;
  LabelList windows;  // empty: every one of the ten labels
};

// Grants by shell facility. Two facilities of the shell are deliberately
// granted to no window: reading files and file handles through the
// file-system plugin (the front end gets file contents through the
// program's own commands, which check their paths), and everything that
// writes files, restyles, resizes or focuses windows, or runs programs.
const FacilityGrant kCapabilityFacilityGrants[] = {
    // application information
    {{"app:bundle-type", "app:identifier", "app:name", "app:version", "app:shell-version",
      "app:supports-multiple-windows", "app:register-listener", "app:remove-listener"},
     {}},
    // events
    {{"event:emit", "event:emit-to", "event:listen", "event:unlisten"}, {}},
    // images
    {{"image:new", "image:from-bytes", "image:from-path", "image:rgba", "image:size"}, {}},
    // menus
    {{"menu:new", "menu:append", "menu:prepend", "menu:insert", "menu:remove", "menu:remove-at", "menu:items",
      "menu:get", "menu:popup", "menu:create-default", "menu:set-as-app-menu", "menu:set-as-window-menu",
      "menu:text", "menu:set-text", "menu:is-enabled", "menu:set-enabled", "menu:set-accelerator",
      "menu:is-checked", "menu:set-checked", "menu:set-icon"},
     {}},
    // paths
    {{"path:basename", "path:dirname", "path:extname", "path:is-absolute", "path:join", "path:normalize",
      "path:resolve", "path:resolve-directory"},
     {}},
    // resources
    {{"resources:close"}, {}},
    // tray
    {{"tray:new", "tray:get-by-id", "tray:remove-by-id", "tray:set-icon", "tray:set-menu", "tray:set-tooltip",
      "tray:set-title", "tray:set-visible", "tray:set-temp-dir-path", "tray:set-icon-as-template",
      "tray:set-show-menu-on-left-click"},
     {}},
    // web view queries
    {{"webview:get-all-webviews", "webview:webview-position", "webview:webview-size",
      "webview:internal-toggle-devtools"},
     {}},
    // window queries
    {{"window:get-all-windows", "window:scale-factor", "window:inner-position", "window:outer-position",
      "window:inner-size", "window:outer-size", "window:is-fullscreen", "window:is-minimized",
      "window:is-maximized", "window:is-focused", "window:is-decorated", "window:is-resizable",
      "window:is-maximizable", "window:is-minimizable", "window:is-closable", "window:is-visible",
      "window:is-enabled", "window:title", "window:current-monitor", "window:primary-monitor",
      "window:monitor-from-point", "window:available-monitors", "window:cursor-position", "window:theme",
      "window:internal-toggle-maximize"},
     {}},
    // window dragging
    {{"window:start-dragging"}, {"main", "dashboard", "setup", "screen-recording"}},
    // window show and hide
    {{"window:show", "window:hide", "window:close"}, {"setup", "screen-recording", "camera-preview"}},
    // the dashboard's page says it has drawn the view it was opened for
    {{"window:show"}, {"dashboard"}},
    // window destruction
    {{"window:destroy"}, {"setup", "screen-recording"}},
    // window placement
    {{"window:set-position"}, {"main", "camera-preview"}},
    // notifications
    {{"notification:is-permission-granted", "notification:request-permission", "notification:notify",
      "notification:register-action-types", "notification:register-listener", "notification:cancel",
      "notification:get-pending", "notification:remove-active", "notification:get-active",
      "notification:check-permissions", "notification:show", "notification:batch",
      "notification:list-channels", "notification:delete-channel", "notification:create-channel",
      "notification:permission-state"},
     {"main", "dashboard"}},
    // opener
    {{"opener:open-url", "opener:reveal-item-in-dir"}, {"main", "dashboard"}},
    // updater
    {{"updater:check", "updater:download", "updater:install", "updater:download-and-install"},
     {"main", "dashboard", "settings"}},
    // launch at login
    {{"autostart:enable", "autostart:disable", "autostart:is-enabled"},
     {"dashboard", "transcript", "setup", "settings"}},
    // file dialog
    {{"dialog:open"}, {"dashboard"}},
    // process
    {{"process:exit", "process:restart"}, {"dashboard", "setup"}},
};

constexpr std::string_view kCapabilityUrlPatterns[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Files the asset scope never serves, whatever folder they are in.
constexpr std::string_view kAssetRefusedExtensions[] = {".db",  ".db-wal", ".db-shm", ".sqlite", ".json",
                                                        ".key", ".pem",    ".token",  ".env",    ".conf",
                                                        ".ini", ".toml",   ".yaml",   ".yml",    ".log"};

constexpr std::string_view kAssetMediaExtensions[] = {".wav", ".m4a", ".mp3", ".mp4", ".webm", ".ogg",
                                                      ".opus", ".aac", ".flac", ".mov", ".mkv", ".png",
                                                      ".jpg", ".jpeg", ".webp", ".gif"};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool glob_match_at(std::string_view p, std::string_view t, char sep) {
  while (!p.empty()) {
    if (p.substr(0, 2) == "**" && sep != '\0') {
      p.remove_prefix(2);
      for (std::size_t i = 0; i <= t.size(); ++i)
        if (glob_match_at(p, t.substr(i), sep)) return true;
      return false;
    }
    if (p[0] == '*') {
      p.remove_prefix(1);
      for (std::size_t i = 0; i <= t.size(); ++i) {
        if (glob_match_at(p, t.substr(i), sep)) return true;
        if (i < t.size() && sep != '\0' && t[i] == sep) return false;
      }
      return false;
    }
    if (t.empty()) return false;
    if (p[0] == '?') {
      if (sep != '\0' && t[0] == sep) return false;
    } else if (p[0] != t[0]) {
      return false;
    }
    p.remove_prefix(1);
    t.remove_prefix(1);
  }
  return t.empty();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, char separator) {
  return glob_match_at(pattern, text, separator);
}

AccessControl AccessControl::built_in() {
  AccessControl control;
  for (const auto& facility : kCapabilityFacilityGrants) {
    for (auto function : facility.functions) {
      if (std::empty(facility.windows)) {
        for (auto label : kWindowLabels) control.grants_.push_back({function, label});
      } else {
        for (auto label : facility.windows) control.grants_.push_back({function, label});
      }
    }
  }
  std::sort(control.grants_.begin(), control.grants_.end(), [](const Grant& a, const Grant& b) {
    return std::tie(a.function, a.window_label) < std::tie(b.function, b.window_label);
  });
  control.url_patterns_.assign(std::begin(kCapabilityUrlPatterns), std::end(kCapabilityUrlPatterns));
  return control;
}

Result<void> AccessControl::check(std::string_view window_label, std::string_view function,
                                  bool local_origin) const {
  if (!local_origin)
    return fail(fmt::format("{} not allowed on window \"{}\": the page is not served by this program", function,
                            window_label));
  auto first = std::lower_bound(grants_.begin(), grants_.end(), function,
                                [](const Grant& g, std::string_view f) { return g.function < f; });
  if (first == grants_.end() || first->function != function)
    return fail(fmt::format("{} not allowed. Command not found", function));
  for (auto it = first; it != grants_.end() && it->function == function; ++it)
    if (it->window_label == window_label) return {};
  return fail(fmt::format("{} not allowed on window \"{}\"", function, window_label));
}

Result<void> AccessControl::check_open_url(std::string_view url) const {
  // Control characters and white space never belong in a link the opener
  // hands to another program.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return fail("Not allowed to open url: invalid characters");
  std::string normalized(url);
  if (auto colon = normalized.find(':'); colon != std::string::npos)
    std::transform(normalized.begin(), normalized.begin() + static_cast<std::ptrdiff_t>(colon), normalized.begin(),
                   [](unsigned char c) { return std::tolower(c); });
  for (auto pattern : url_patterns_)
    if (glob_match(pattern, normalized, '\0')) return {};
  return fail(fmt::format("Not allowed to open url {}", url));
}

std::vector<std::string_view> AccessControl::granted_functions() const {
  std::vector<std::string_view> out;
  for (const auto& g : grants_)
    if (out.empty() || out.back() != g.function) out.push_back(g.function);
  return out;
}

std::span<const std::string_view> AssetScope::media_extensions() { return kAssetMediaExtensions; }

void AssetScope::allow_root(const fs::path& root) {
  auto resolved = resolved_path(root);
  std::lock_guard lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), resolved) == roots_.end()) roots_.push_back(std::move(resolved));
}

void AssetScope::set_roots(std::span<const fs::path> roots) {
  std::vector<fs::path> resolved;
  for (const auto& root : roots) {
    auto r = resolved_path(root);
    if (std::find(resolved.begin(), resolved.end(), r) == resolved.end()) resolved.push_back(std::move(r));
  }
  std::lock_guard lock(mutex_);
  roots_ = std::move(resolved);
}

std::vector<fs::path> AssetScope::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

Result<void> AssetScope::check(const fs::path& path) const {
  const auto refuse = [&](std::string_view why) {
    return fail(fmt::format("asset protocol not configured to allow the path {}: {}", path.string(), why));
  };
  if (!path.is_absolute()) return refuse("not an absolute path");
  for (const auto& part : path)
    if (part == "..") return refuse("parent folder references are not served");
  const std::string name = lower_ascii(path.filename().string());
  const std::string ext = lower_ascii(path.extension().string());
  for (auto refused : kAssetRefusedExtensions)
    if (ext == refused) return refuse("configuration, database and key files are never served");
  if (names_a_secret(name)) return refuse("configuration, database and key files are never served");
  if (std::find(std::begin(kAssetMediaExtensions), std::end(kAssetMediaExtensions), ext) ==
      std::end(kAssetMediaExtensions))
    return refuse("only recording media is served");
  const auto resolved = resolved_path(path);
  std::lock_guard lock(mutex_);
  for (const auto& root : roots_)
    if (path_strictly_below(resolved, root)) return {};
  return refuse("outside the recordings storage");
}

}  // namespace ql::config
