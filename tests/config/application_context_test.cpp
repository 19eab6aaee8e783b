// The built-in configuration: identity, the "main" window, the updater's
// settings, and the window grants with their scopes.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config/application_context.hpp"
#include "support/temp_dir.hpp"

namespace ql::config {
namespace {

namespace fs = std::filesystem;

// Builds the context on the first call and hands the same const object to every test here, so no
// test can change it for another. A failed build surfaces at value() in whichever test runs first.
const ApplicationContext& context() {
  static const ApplicationContext c = build_application_context().value();
  return c;
}

TEST(ApplicationContext, HoldsTheIdentityAndPackage) {
  const auto& c = context();
  EXPECT_EQ(c.config.product_name, "Quillory Dozovoza");
  EXPECT_EQ(c.config.version, "0.4.1");
  EXPECT_EQ(c.config.identifier, "com.quillory.recorder");
  // The package holds the version as three numbers, the configuration as text; both have to change
  // together.
  EXPECT_EQ(c.package.version, (SemanticVersion{0, 4, 1}));
  EXPECT_EQ(c.package.display_name, "Quillory Dozovoza");
  EXPECT_EQ(c.package.authors, "Quillory");
  EXPECT_EQ(c.package.description, "Quillory Dozovoza with proper audio architecture");
  EXPECT_EQ(c.package.package_name, "quillory-recorder");
  EXPECT_EQ(c.window_icon.size(), 4096u);
  // Compares addresses: the context must point at the embedded assets themselves, not at a copy
  // with equal contents.
  EXPECT_EQ(c.assets, &embedded_assets());
  EXPECT_EQ(c.config.dev_url, "http://127.0.0.1:1422/");
  EXPECT_EQ(c.config.external_binaries, std::vector<std::string>{"binaries/llama-run"});
  EXPECT_EQ(c.config.bundle_icons.size(), 5u);
}

// Pins the one window the configuration declares. The two assertions come first because the checks
// after them read through the pointer.
TEST(ApplicationContext, MainIsTheFloatingBar) {
  const auto& c = context();
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowConfig* main = c.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Dozovoza");
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(main->inner_width, 350);
  EXPECT_EQ(main->inner_height, 64);
  EXPECT_FALSE(main->resizable);
  EXPECT_FALSE(main->decorations);
  EXPECT_TRUE(main->transparent);
  EXPECT_FALSE(main->shadow);
  EXPECT_TRUE(main->always_on_top);
  EXPECT_TRUE(main->visible_on_all_workspaces);
  EXPECT_TRUE(main->content_protected);
  EXPECT_TRUE(main->skip_taskbar);
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->focus);
  EXPECT_TRUE(main->accept_first_mouse);
  EXPECT_FALSE(main->zoom_hotkeys_enabled);
  EXPECT_FALSE(main->use_https_scheme);
  // The dashboard has grants in the access table but no entry among the configured windows, so the
  // lookup gives null.
  EXPECT_EQ(c.window("dashboard"), nullptr);
}

TEST(ApplicationContext, UpdaterSettingsCarryTheEndpointAndAMinisignKey) {
  const auto settings = context().config.updater.to_plugin_settings();
  ASSERT_EQ(settings["endpoints"].size(), 1u);
  const auto endpoint = settings["endpoints"][0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://"));
  // The {{arch}} placeholder is still unexpanded in the settings.
  EXPECT_TRUE(endpoint.ends_with("/latest-windows-{{arch}}.json"));
  EXPECT_EQ(settings["windows"]["installMode"], "passive");
  const auto pubkey = settings["pubkey"].get<std::string>();
  // An assertion, not an expectation, because the decode below reads exactly 152 characters
  // whatever the size of the string.
  ASSERT_EQ(pubkey.size(), 152u);
  // Base64 turns 152 characters into 152 / 4 * 3 = 114 bytes, which fits in 160. The rest stays
  // zero and ends the text when it is read as a C string.
  unsigned char decoded[160] = {};
  // EVP_DecodeBlock counts padding as zero bytes, so n can be larger than the real length; it
  // serves only to show that the decoding worked.
  const int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(pubkey.data()), 152);
  ASSERT_GT(n, 0);
  const std::string text(reinterpret_cast<char*>(decoded));
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key ")) << text;
  const auto line2 = text.substr(text.find('\n') + 1);
  EXPECT_TRUE(line2.starts_with("RW")) << line2;  // base64 of "Ed" + key id + key
  // The key is 2 + 8 + 32 = 42 bytes, which is 56 base64 characters, and the closing newline makes
  // 57.
  EXPECT_EQ(line2.size(), 57u);
}

// A lone 0 and a part of several digits are fine. Refused are a leading zero as in 01, an empty
// part, a sign, a fourth part and a trailing space.
TEST(SemanticVersionParse, AcceptsOnlyThreeDecimalParts) {
  EXPECT_EQ(parse_semantic_version("10.0.7").value(), (SemanticVersion{10, 0, 7}));
  for (std::string_view bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1..3", "1.2.3.4", "-1.2.3", "1.2.3 "})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// The pairs set one window against another for the same function, so a grant given to the wrong
// label shows up.
TEST(WindowGrants, EdgeCasesOfTheTable) {
  const auto& access = context().access;
  EXPECT_FALSE(access.allows("dictation", "process:exit"));
  EXPECT_TRUE(access.allows("dashboard", "process:exit"));
  EXPECT_FALSE(access.allows("main", "dialog:open"));
  EXPECT_TRUE(access.allows("dashboard", "dialog:open"));
  // A label outside the list gets no shell function, not even the common set.
  EXPECT_FALSE(access.allows("late-window", "event:listen"));
  // meeting-debug has none of the extra grants probed in ByWindow, yet it is a listed label and so
  // gets the common set.
  EXPECT_TRUE(access.allows("meeting-debug", "event:listen"));
  // Only pages the program serves itself are granted anything.
  EXPECT_FALSE(access.allows("dashboard", "event:listen", /*local_origin=*/false));
  // A function the table does not know is refused, even for a window with many grants.
  EXPECT_FALSE(access.allows("dashboard", "no-such:function"));
}

// Two passes: named functions are tried for each label, then the whole list of granted functions
// is searched.
TEST(WindowGrants, NoWindowReadsOrWritesFilesOrRunsPrograms) {
  const auto& access = context().access;
  for (auto label : kWindowLabels) {
    for (std::string_view f : {"fs:read-file", "fs:read-text-file", "fs:exists", "fs:open", "fs:write-file",
                               "fs:remove", "shell:execute", "window:set-size", "window:set-focus",
                               "window:minimize"})
      EXPECT_FALSE(access.allows(label, f)) << label << " " << f;
  }
  // Catches an fs: grant that is missing from the names tried above, so a newly added file
  // function fails here as well.
  for (auto f : access.granted_functions()) EXPECT_FALSE(f.starts_with("fs:")) << f;
}

// The grants beyond the common set, window by window.
TEST(WindowGrants, ByWindow) {
  const auto& access = context().access;
  // Each probe is tried on each window below, ten by ten, which makes 100 checks. A function added
  // here is expected to be refused everywhere until a window's set names it.
  const std::vector<std::string_view> probes = {"window:start-dragging", "window:show",   "window:destroy",
                                                "window:set-position",   "notification:notify",
                                                "opener:open-url",       "updater:check", "autostart:enable",
                                                "dialog:open",           "process:restart"};
  // An exact table, not a minimum: a probe left out of a window's set must be refused there. The
  // empty sets are therefore real checks, that dictation and the two meeting windows get none of
  // the probes.
  const std::map<std::string_view, std::set<std::string_view>> expected = {
      {"main", {"window:start-dragging", "window:set-position", "notification:notify", "opener:open-url",
                "updater:check"}},
      {"dashboard", {"window:start-dragging", "window:show", "notification:notify", "opener:open-url", "updater:check",
                     "autostart:enable", "dialog:open", "process:restart"}},
      {"transcript", {"autostart:enable"}},
      {"setup", {"window:start-dragging", "window:show", "window:destroy", "autostart:enable", "process:restart"}},
      {"screen-recording", {"window:start-dragging", "window:show", "window:destroy"}},
      {"camera-preview", {"window:show", "window:set-position"}},
      {"settings", {"updater:check", "autostart:enable"}},
      {"dictation", {}},
      {"meeting-prompt", {}},
      {"meeting-debug", {}},
  };
  for (const auto& [label, allowed] : expected)
    for (auto f : probes) EXPECT_EQ(access.allows(label, f), allowed.contains(f)) << label << " " << f;
}

TEST(OpenerScope, AdmitsMailTelephoneAndWebLinksOnly) {
  const auto& access = context().access;
  for (std::string_view ok : {"mailto:support@quillory.com", "tel:+15551234", "https://quillory.com/a?b=c",
                              "http://127.0.0.1:8080/", "HTTPS://quillory.com"})
    EXPECT_TRUE(access.check_open_url(ok)) << ok;
  for (std::string_view bad : {"file:///etc/passwd", "file:C:/x", "javascript:alert(1)", "quillory://callback",
                               "ftp://x", "https:// spaced", "https://x\n", "", "smb://host/share"})
    EXPECT_FALSE(access.check_open_url(bad)) << bad;
}

TEST(GlobMatch, SegmentsAndWildcards) {
  struct Case {
    std::string_view pattern, text;
    char sep;
    bool match;
  };
  const Case cases[] = {
      {"$APPDATA/*", "$APPDATA/a.json", '/', true},   {"$APPDATA/*", "$APPDATA/a/b.json", '/', false},
      {"$APPDATA/**", "$APPDATA/a/b/c", '/', true},   {"$APPDATA/**", "$APPDATAX/a", '/', false},
      {"a?c", "abc", '/', true},                      {"a?c", "a/c", '/', false},
      {"https://*", "https://x/y/z", '\0', true},     {"mailto:*", "mailto:", '\0', true},
      {"tel:*", "telx:1", '\0', false},               {"", "", '/', true},
      {"**/x.wav", "a/b/x.wav", '/', true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text, c.sep), c.match) << c.pattern << " " << c.text;
}

// An admitted path has to pass several tests at once: a root allowed beforehand, a media file, and
// a real location inside that root. Each refusal below breaks one of these.
TEST(AssetScope, ServesRecordingMediaUnderAllowedRootsOnly) {
  test::TempDir dir;
  const fs::path root = dir / "Recordings";
  fs::create_directories(root / "rec-1");
  fs::create_directories(dir / "Documents");
  // The files are really created, so a refusal further down cannot be put down to a missing file.
  for (auto name : {"audio.wav", "screen.mp4", "settings.json", "recordings.db", "recordings.db-wal",
                    "auth_tokens.bin", "api_key.txt", "notes.md"})
    std::ofstream(root / "rec-1" / name) << "x";
  std::ofstream(dir / "Documents/private.wav") << "x";
  // The link lies inside the root and ends in .wav like an admitted file; only its target is
  // outside, so its refusal shows that links are followed before the root is compared.
  fs::create_symlink(dir / "Documents/private.wav", root / "rec-1/link.wav");

  AssetScope scope;
  EXPECT_FALSE(scope.admits(root / "rec-1/audio.wav"));  // no root allowed yet
  scope.allow_root(root);
  // Allowing the same root twice must leave one entry.
  scope.allow_root(root);
  EXPECT_EQ(scope.roots().size(), 1u);
  EXPECT_TRUE(scope.admits(root / "rec-1/audio.wav"));
  EXPECT_TRUE(scope.admits(root / "rec-1/screen.mp4"));
  for (auto name : {"settings.json", "recordings.db", "recordings.db-wal", "auth_tokens.bin", "api_key.txt",
                    "notes.md", "link.wav"})
    EXPECT_FALSE(scope.admits(root / "rec-1" / name)) << name;
  EXPECT_FALSE(scope.admits(dir / "Documents/private.wav"));
  // As text this path begins with the allowed root, but the two ".." steps lead to Documents, so
  // comparing prefixes alone would admit it.
  EXPECT_FALSE(scope.admits(root / "rec-1/../../Documents/private.wav"));
  // A relative path is refused even though its names match the tree under the allowed root.
  EXPECT_FALSE(scope.admits("Recordings/rec-1/audio.wav"));
  // The root is a directory, not a media file, so allowing it does not make the root itself
  // admissible.
  EXPECT_FALSE(scope.admits(root));
}

}  // namespace
}  // namespace ql::config
