#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "support/temp_dir.hpp"

namespace ql::platform {
namespace {

XdgAutostartOptions recorder_options() {
  XdgAutostartOptions options;
  options.display_name = "Quillory";
  options.executable = "/opt/quillory/quillory-recorder";
  options.arguments = {"--minimized"};
  return options;
}

TEST(XdgAutostart, EntryIsWrittenReadBackAndRemovedInTheConfigHome) {
  test::TestHome home;
  XdgAutostart autostart(recorder_options());
  const auto entry = home.config_home() / "autostart" / "com.quillory.recorder.desktop";
  EXPECT_EQ(autostart.entry_path(), entry);
  EXPECT_EQ(autostart.is_enabled(), false);

  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(read_file(entry).value(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quillory\n"
            "Exec=/opt/quillory/quillory-recorder --minimized\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart.is_enabled(), true);
  ASSERT_TRUE(autostart.enable());  // idempotent
  EXPECT_EQ(test::count_files(home.config_home()), 1u);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable());  // removing an absent entry succeeds
}

TEST(XdgAutostart, DefaultsToThisProgramAndTheApplicationIdentifier) {
  test::TestHome home;
  XdgAutostart autostart({.arguments = {"--minimized"}});
  auto text = autostart.entry_text().value();
  EXPECT_NE(text.find("Name=com.quillory.recorder\n"), std::string::npos);
  EXPECT_NE(text.find(" --minimized\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=/"), std::string::npos);
}

TEST(XdgAutostart, SwitchedOffEntriesCountAsDisabled) {
  struct Case {
    const char* text;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\nExec=x\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n", true},
      {"# no group\nExec=x\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_entry_is_enabled(c.text), c.enabled) << c.text;

  test::TestHome home;
  XdgAutostart autostart(recorder_options());
  ASSERT_TRUE(write_file_atomically(autostart.entry_path().value(), "[Desktop Entry]\nHidden=true\n"));
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(XdgAutostart, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
  struct Case {
    const char* argument;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/quillory", "/usr/bin/quillory"},
      {"/home/a b/quillory", "\"/home/a b/quillory\""},
      {"/tmp/$HOME/q", "\"/tmp/\\\\$HOME/q\""},
      {"/tmp/100%/q", "/tmp/100%%/q"},
      {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.argument), c.expected) << c.argument;
}

TEST(XdgAutostart, EntryNameMustBeAPlainFileName) {
  test::TestHome home;
  for (const char* name : {"../evil", "a/b", ".."}) {
    XdgAutostartOptions options = recorder_options();
    options.name = name;
    XdgAutostart autostart(options);
    EXPECT_FALSE(autostart.enable()) << name;
    EXPECT_FALSE(autostart.is_enabled()) << name;
  }
  EXPECT_EQ(test::count_files(home.root()), 0u);
}

}  // namespace
}  // namespace ql::platform
