/*
 * Checks the autostart entry of the Linux desktop: its text, where it is kept, which program it
 * starts and when it counts as switched on. The tests that touch the entry's file build a TestHome
 * first, which puts the config home in a temporary folder; the XdgAutostart made after it finds
 * that folder without being handed it. The choice of program, the reading of an entry and the
 * quoting of arguments are also tested as free functions, with tables of cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/fs_util.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "support/temp_dir.hpp"

namespace ql::platform {
namespace {

// With the executable given, the Exec line is the same on every machine, whatever program runs the
// test.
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
  // The file is named after the application identifier, not after the display name in the options.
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
  // One file after two enables: the second replaced the first and left no temporary file beside
  // it.
  EXPECT_EQ(test::count_files(home.config_home()), 1u);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable());  // removing an absent entry succeeds
}

TEST(XdgAutostart, DefaultsToThisProgramAndTheApplicationIdentifier) {
  test::TestHome home;
  // No executable, display name or installed copy to go by: the identifier serves as the name, and
  // Exec gets the absolute path of the running program.
  XdgAutostart autostart({.search_path = "", .arguments = {"--minimized"}});
  auto text = autostart.entry_text().value();
  EXPECT_NE(text.find("Name=com.quillory.recorder\n"), std::string::npos);
  EXPECT_NE(text.find(" --minimized\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=/"), std::string::npos);
}

// Sets the mode explicitly, because the umask could change the one a new file gets. A failed
// ASSERT here ends only this helper; the calling test is marked failed but runs on.
void write_program(const std::filesystem::path& path, mode_t mode) {
  ASSERT_TRUE(write_file_atomically(path, "#!/bin/sh\n"));
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A login start runs the installed program wherever the switch was turned
// on from; only without one does it run the copy that is running, and says
// that copy is not installed.
TEST(XdgAutostart, ALoginStartRunsTheInstalledProgramBeforeTheRunningCopy) {
  test::TestHome home;
  const auto bin = home.root() / "usr-bin";
  const auto other = home.root() / "opt-bin";
  const auto plain = home.root() / "plain";
  const auto folder = home.root() / "folder";
  write_program(bin / "quillory-recorder", 0755);
  write_program(other / "quillory-recorder", 0755);
  write_program(plain / "quillory-recorder", 0644);
  std::filesystem::create_directories(folder / "quillory-recorder");
  // Only handed back when nothing installed is found, so it need not exist.
  const std::filesystem::path running = "/home/dev/src/quillory/build/debug/quillory-recorder";

  struct Case {
    std::string search_path;
    std::filesystem::path program;
    bool installed;
  };
  const std::vector<Case> cases = {
      {bin.string(), bin / "quillory-recorder", true},
      // The first folder that holds it wins.
      {other.string() + ":" + bin.string(), other / "quillory-recorder", true},
      // Not a program: a file that may not run, a folder of that name.
      {plain.string() + ":" + folder.string() + ":" + bin.string(), bin / "quillory-recorder", true},
      {plain.string() + ":" + folder.string(), running, false},
      // Relative and empty folders name the start folder; never taken.
      {"usr-bin::.", running, false},
      {"", running, false},
  };
  for (const auto& c : cases) {
    // The folders are tried from left to right. For plain:folder:bin the first holds a file with
    // mode 0644 and the second a directory of that name, so the program in bin is taken.
    auto chosen = choose_launch_program("quillory-recorder", c.search_path, running);
    EXPECT_EQ(chosen.path, c.program) << c.search_path;
    EXPECT_EQ(chosen.installed, c.installed) << c.search_path;
  }

  // What the entry names follows the same rule.
  XdgAutostartOptions options{.installed_name = "quillory-recorder", .search_path = bin.string(),
                              .arguments = {"--minimized"}};
  // No executable is given, so the search path decides, and entry_text and program have to agree
  // on the result.
  XdgAutostart installed(options);
  EXPECT_NE(installed.entry_text().value().find("Exec=" + (bin / "quillory-recorder").string() + " --minimized\n"),
            std::string::npos);
  EXPECT_EQ(installed.program().value().installed, true);

  // The only file of that name in this folder may not be executed, so the search finds nothing.
  options.search_path = plain.string();
  XdgAutostart not_installed(options);
  // On Linux this link leads to the program now running, here the test itself, which the fallback
  // has to name.
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(not_installed.program().value().path, self);
  EXPECT_EQ(not_installed.program().value().installed, false);
  EXPECT_NE(not_installed.entry_text().value().find("Exec=" + self.string() + " --minimized\n"), std::string::npos);
}

TEST(XdgAutostart, SwitchedOffEntriesCountAsDisabled) {
  struct Case {
    const char* text;
    bool enabled;
  };
  // An entry is on unless its own group says otherwise, so the first case needs no key for it.
  // Hidden=true under [Other] does not count, and a text without the [Desktop Entry] group is off.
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
  // The file exists, so is_enabled has to go by what it says and not by its being there.
  ASSERT_TRUE(write_file_atomically(autostart.entry_path().value(), "[Desktop Entry]\nHidden=true\n"));
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(XdgAutostart, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
  struct Case {
    const char* argument;
    const char* expected;
  };
  // Quoted arguments are escaped twice, once for the quotes and once for the string value: $
  // becomes \$ and then \\$, and one backslash becomes two and then four. A percent sign is
  // doubled because a single one starts a field code, but it needs no quotes. An empty argument is
  // written as a pair of quotes, or it would vanish from the command line.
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
    // The constructor takes any name; it is enable that refuses.
    XdgAutostart autostart(options);
    EXPECT_FALSE(autostart.enable()) << name;
    EXPECT_FALSE(autostart.is_enabled()) << name;
  }
  // Counted from the root of the home and not from the autostart folder, so that a file written
  // one level up by "../evil" would be found.
  EXPECT_EQ(test::count_files(home.root()), 0u);
}

}  // namespace
}  // namespace ql::platform
