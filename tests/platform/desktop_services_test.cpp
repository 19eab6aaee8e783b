/*
 * Checks how the system describes itself, how a package-managed installation answers an update,
 * and how the simulated dialogs and notifications behave. The os-release text is first parsed from
 * a string, then read through LinuxOsInformation from a list of candidate paths in a temporary
 * folder, so the machine's own file plays no part. The simulated services work from prepared
 * answers and keep a record, which the tests compare with the calls they made.
 */
#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "platform/os_information.hpp"
#include "platform/sim/sim_desktop_services.hpp"
#include "platform/updater.hpp"
#include "support/temp_dir.hpp"

namespace ql::platform {
namespace {

TEST(OsRelease, ValuesAreReadAsTheShellWouldAssignThem) {
  const std::string text =
      "NAME=\"Debian GNU/Linux\"\n"
      "PRETTY_NAME_EXTRA=wrong\n"
      "PRETTY_NAME=\"Debian GNU/Linux 12 \\\"bookworm\\\"\"\r\n"
      "ID=debian\n"
      "EMPTY=\"\"\n";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  // PRETTY_NAME_EXTRA stands before PRETTY_NAME in the text, so a match on the key's beginning
  // would return "wrong". The expected value has also lost its outer quotes, its backslashes and
  // the carriage return. An empty value counts the same as a missing key.
  for (const Case& c : {Case{"PRETTY_NAME", "Debian GNU/Linux 12 \"bookworm\""}, Case{"ID", "debian"},
                        Case{"NAME", "Debian GNU/Linux"}, Case{"EMPTY", std::nullopt},
                        Case{"MISSING", std::nullopt}}) {
    EXPECT_EQ(os_release_value(text, c.key), c.value) << c.key;
  }
}

TEST(OsInformation, VersionComesFromTheFirstOsReleaseThatExistsAndSummaryFallsBackToOsAndArch) {
  test::TempDir dir;
  const auto present = dir.path() / "os-release";
  ASSERT_TRUE(write_file_atomically(present, "NAME=Plain\n"));

  // The absent first path is passed over. The file has no PRETTY_NAME, so NAME supplies the
  // version, and summary() prefers that to the system and architecture.
  const auto named = LinuxOsInformation({dir.path() / "absent", present}).read();
  EXPECT_EQ(named.os, "linux");
  EXPECT_EQ(named.arch, "x86_64");
  EXPECT_FALSE(named.kernel.empty());
  EXPECT_EQ(named.version, "Plain");
  EXPECT_EQ(named.summary(), "Plain");

  const auto unknown = LinuxOsInformation({dir.path() / "absent"}).read();
  EXPECT_EQ(unknown.version, std::nullopt);
  EXPECT_EQ(unknown.summary(), "linux x86_64");
}

TEST(UpdateInstaller, APackageManagedInstallationRefusesEveryPackage) {
  PackageManagedInstaller installer;
  auto installed = installer.install("/tmp/update.pkg", "9.9.9");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, kPackageManagedUpdateText);
}

TEST(SimDesktopServices, DialogsAnswerFromTheScriptInOrderAndNotificationsAreRecorded) {
  SimDialogs dialogs;
  dialogs.script(true);
  dialogs.script(std::vector<std::filesystem::path>{"/a.wav", "/b.wav"});
  dialogs.script(Error("no display"));
  EXPECT_EQ(dialogs.ask("Delete?", "", MessageKind::Warning), true);
  // Two paths were scripted, but this request does not ask for several files, so only the first
  // comes back.
  EXPECT_EQ(dialogs.pick_files({.title = "Import"}).value(), std::vector<std::filesystem::path>{"/a.wav"});
  EXPECT_EQ(dialogs.pick_folder({.title = "Where"}).error().message, "no display");
  EXPECT_EQ(dialogs.ask("Again?", "", MessageKind::Info), false);  // nothing scripted: declined
  // The unscripted question is recorded as well, in call order with the others.
  EXPECT_EQ(dialogs.asked(), (std::vector<std::string>{"ask: Delete?", "files: Import", "folder: Where", "ask: Again?"}));

  SimNotifications notifications;
  // The failure is used up by one show(). That refused notification is not recorded, which leaves
  // one entry after two calls.
  notifications.fail_next("no notification service");
  EXPECT_FALSE(notifications.show({"Recording saved", "Weekly sync"}));
  EXPECT_TRUE(notifications.show({"Recording saved", "Weekly sync"}));
  ASSERT_EQ(notifications.shown().size(), 1u);
  EXPECT_EQ(notifications.shown()[0].title, "Recording saved");
}

}  // namespace
}  // namespace ql::platform
