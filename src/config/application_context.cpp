#include "config/application_context.hpp"

#include <charconv>

#include <fmt/format.h>

namespace ql::config {
namespace {

// The release signing key's public half, as the two-line minisign file in
// Base64. The private half stays with the release process.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODcyOTQyNjAyODE1NEY4MgpSV1NDVHhVb1lFSXBoLzR0MGJQcU9LU1Ay"
    "TFdYSWRRYVNwV0tlYllqenllK2ZYazdEaTF4bHZxZQo=";
constexpr std::string_view kUpdaterEndpoint = "https://downloads.quillory.com/desktop/latest-windows-{{arch}}.json";

WindowConfig main_window_config() {
  WindowConfig w;
  w.label = "main";
  w.create_at_start = true;
  w.page = "index.html";
  w.title = "Dozovoza";
  w.inner_width = 350;
  w.inner_height = 64;
  w.centered = false;
  w.resizable = false;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.decorations = false;
  w.transparent = true;
  w.shadow = false;
  w.always_on_top = true;
  w.always_on_bottom = false;
  w.visible_on_all_workspaces = true;
  w.content_protected = true;
  w.skip_taskbar = true;
  w.visible = true;
  w.focus = false;
  w.focusable = true;
  w.fullscreen = false;
  w.maximized = false;
  w.accept_first_mouse = true;
  w.hidden_title = false;
  w.drag_drop_enabled = true;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.incognito = false;
  w.use_https_scheme = false;
  w.javascript_enabled = true;
  w.autofill_enabled = true;
  w.link_previews_enabled = true;
  return w;
}

// The default window icon: a filled disc in the product's colour on a
// transparent square.
std::array<std::uint8_t, kWindowIconBytes> default_window_icon() {
  std::array<std::uint8_t, kWindowIconBytes> icon{};
  constexpr double kCentre = (kWindowIconSide - 1) / 2.0;
  constexpr double kRadius = kWindowIconSide / 2.0 - 1;
  for (std::size_t y = 0; y < kWindowIconSide; ++y) {
    for (std::size_t x = 0; x < kWindowIconSide; ++x) {
      const double dx = x - kCentre, dy = y - kCentre;
      if (dx * dx + dy * dy > kRadius * kRadius) continue;
      auto* px = &icon[(y * kWindowIconSide + x) * 4];
      px[0] = 0x6d;
      px[1] = 0x28;
      px[2] = 0xd9;
      px[3] = 0xff;
    }
  }
  return icon;
}

Result<std::uint64_t> parse_version_number(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    return fail(fmt::format("invalid semantic version {}", whole));
  return value;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return fail(fmt::format("invalid semantic version {}", text));
  SemanticVersion v;
  v.major = QL_TRY(parse_version_number(text.substr(0, first), text));
  v.minor = QL_TRY(parse_version_number(text.substr(first + 1, second - first - 1), text));
  v.patch = QL_TRY(parse_version_number(text.substr(second + 1), text));
  return v;
}

nlohmann::json UpdaterConfig::to_plugin_settings() const {
  return {{"endpoints", endpoints}, {"pubkey", pubkey}, {"windows", {{"installMode", windows_install_mode}}}};
}

const WindowConfig* ApplicationContext::window(std::string_view label) const {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

Result<ApplicationContext> build_application_context(const EmbeddedAssets& assets) {
  ApplicationContext context;
  AppConfig& c = context.config;
  c.product_name = "Quillory Dozovoza";
  c.version = "0.4.1";
  c.identifier = "com.quillory.recorder";
  c.windows.push_back(main_window_config());
  c.frontend_dist = "../dist";
  c.dev_url = "http://127.0.0.1:1422/";
  c.security.content_security_policy = content_security_policy(assets);
  c.security.asset_protocol_enabled = true;
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.external_binaries = {"binaries/llama-run"};
  c.updater.endpoints = {std::string(kUpdaterEndpoint)};
  c.updater.pubkey = std::string(kUpdaterPublicKey);
  c.updater.windows_install_mode = "passive";

  context.assets = &assets;
  context.window_icon = default_window_icon();
  context.package.display_name = "Quillory Dozovoza";
  context.package.version = QL_TRY(parse_semantic_version(c.version));
  context.package.authors = "Quillory";
  context.package.description = "Quillory Dozovoza with proper audio architecture";
  context.package.package_name = "quillory-recorder";
  context.access = AccessControl::built_in();
  return context;
}

}  // namespace ql::config
