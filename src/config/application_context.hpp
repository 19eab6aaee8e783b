#pragma once
// The program's built-in application configuration: its identity, the one
// window the shell creates at start-up ("main", the floating recording
// bar), where the front end comes from, the web view's security settings,
// the updater's settings and the window grants. Nothing of it is read from
// a file at run time; it is built once, before the shell runs, and never
// changes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets.hpp"
#include "config/capabilities.hpp"
#include "core/error.hpp"

namespace ql::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};
// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct WindowConfig {
  std::string label;
  bool create_at_start = true;
  std::string page;  // inside the embedded assets
  std::string title;
  double inner_width = 0;
  double inner_height = 0;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool accept_first_mouse = false;
  bool hidden_title = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool javascript_enabled = true;
  bool autofill_enabled = true;
  bool link_previews_enabled = true;
};

struct SecurityConfig {
  // The policy every page is served with, from the build's script hashes.
  std::string content_security_policy;
  bool asset_protocol_enabled = true;
  // The "asset" scheme serves only what AssetScope admits: recording media
  // below the roots the core allows at run time.
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // "{{arch}}" replaced by the updater
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::string windows_install_mode;    // "passive"
  // The object handed to the updater plugin: "endpoints", "pubkey",
  // "windows": {"installMode": ...}.
  nlohmann::json to_plugin_settings() const;
};

struct PackageInfo {
  std::string display_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Release: the embedded assets; development: a loopback server.
  std::string frontend_dist;
  std::string dev_url;
  SecurityConfig security;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_binaries;
  UpdaterConfig updater;
};

inline constexpr std::size_t kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;

struct ApplicationContext {
  AppConfig config;
  const EmbeddedAssets* assets = nullptr;
  std::array<std::uint8_t, kWindowIconBytes> window_icon{};  // RGBA
  PackageInfo package;
  AccessControl access;

  const WindowConfig* window(std::string_view label) const;
};

// Builds the whole context around `assets` (the embedded table unless a
// test hands in another). Straight-line construction of constants; fails
// only when a constant does not parse.
Result<ApplicationContext> build_application_context(const EmbeddedAssets& assets = embedded_assets());

}  // namespace ql::config
