// The update commands against a loopback download host: the channel and
// its manifest, the check, the download with its signature check before the
// simulated installer, the refusals, the release notes, and a restart
// refused during a recording.

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/offline_mode.hpp"
#include "app/settings_loader.hpp"
#include "platform/app_settings.hpp"
#include "platform/sim/sim_update_installer.hpp"
#include "support/minisign_keys.hpp"
#include "support/net/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"
#include "updater/update_service.hpp"

namespace ql::commands::test {
namespace {

using json = nlohmann::json;
using ql::test::FakeReply;

// Each channel has its own manifest path on the loopback host, so counting requests per path shows
// which channel a command really asked.
constexpr std::string_view kStable = "/latest-linux-x86_64.json";
constexpr std::string_view kBeta = "/latest-beta-linux-x86_64.json";

// Wires a real UpdateService to a loopback download host and a simulated installer, both kept as
// members so a test can script the replies and then inspect what was requested and installed.
// Replies registered later for the same path replace earlier ones, which lets one test walk
// through several downloads in turn.
class UpdateCommandsTest : public SurfaceTest {
 protected:
  UpdateCommandsTest() {
    keys = ql::test::MinisignKeys::generate();
    updater::UpdateOptions options;
    options.base_url = "http://127.0.0.1:" + std::to_string(host.port());
    // Without generated keys the service gets an empty public key. The tests that need no valid
    // signature still run; the one that signs packages skips itself.
    options.public_key = keys ? keys->public_key() : "";
    // The version that manifests are measured against: 0.4.0 and 0.4.1 offer nothing, 0.5.0 is an
    // update.
    options.current_version = "0.4.1";
    options.download_folder = downloads.path() / "updates";
    // 65,536 bytes, small enough that a test can exceed it with a short body, and the number
    // quoted in the refusal text.
    options.max_package_bytes = 64 * 1024;
    // Kept short so that the stalled download ends within the test run.
    options.stall_timeout = std::chrono::milliseconds(300);
    options.embedded_changelog = "# Changelog\n\n## [0.4.1] - 2026-12-18\n- built in\n";
    state.manage(std::make_shared<updater::UpdateService>(std::move(options)));
    // Registered under the interface type, which is how the commands look it up, while the fixture
    // keeps the same object under its simulated type to read installs() and set failures.
    state.manage<platform::UpdateInstaller>(installer);
  }

  // Writes the stored setting directly, past the check in set_update_channel, so a test can plant
  // values that the command would refuse.
  void set_channel(json value) {
    (*platform::open_app_settings_file(app, "settings.json"))->set("update_channel", std::move(value));
  }
  // A manifest of `version` whose package is served at "/pkg" with `signature`.
  std::string manifest(std::string version, std::string signature) {
    // The package signature travels in the manifest and not with the package, so a test can change
    // one and leave the other. The Windows entry points at an address nothing here serves;
    // choosing it on Linux would fail the download.
    return json{{"version", version},
                {"notes", "Notes of " + version},
                {"pub_date", "2026-10-02T18:04:05Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", host.url("/pkg")}, {"signature", signature}}},
                  {"windows-x86_64", {{"url", "http://127.0.0.1:1/never"}, {"signature", "x"}}}}}}
        .dump();
  }
  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : host.requests()) n += r.path == path;
    return n;
  }

  ql::test::FakeServer host;
  ql::test::TempDir downloads;
  std::optional<ql::test::MinisignKeys> keys;
  // Shared with the application state, so the record of installs is the one the service wrote to.
  std::shared_ptr<platform::SimUpdateInstaller> installer = std::make_shared<platform::SimUpdateInstaller>();
};

TEST_F(UpdateCommandsTest, TheChannelChoosesTheManifestAndTheVersionDecides) {
  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.4.1", "s")));
  host.on("GET", std::string(kBeta), FakeReply::json(200, manifest("v0.5.0", "s")));

  EXPECT_EQ(answer("get_update_channel"), "stable");
  EXPECT_EQ(answer("check_for_update"), json::parse(R"({"available":false,"version":null,"notes":null,"date":null})"));
  EXPECT_EQ(requests_to(kStable), 1u);

  // Channel names must match exactly: neither case nor surrounding space is forgiven, and a
  // refused value leaves the old channel in place.
  for (const char* refused : {"Beta", " beta", ""})
    EXPECT_EQ(refusal("set_update_channel", {{"channel", refused}}), "Invalid channel. Must be 'stable' or 'beta'");
  EXPECT_EQ(answer("get_update_channel"), "stable");

  EXPECT_EQ(answer("set_update_channel", {{"channel", "beta"}}), nullptr);
  // The leading "v" is dropped from the version but the notes pass through unchanged, so they
  // still read v0.5.0. The date is rewritten from the manifest's form into one with a fraction and
  // a full offset.
  EXPECT_EQ(answer("check_for_update"),
            (json{{"available", true}, {"version", "0.5.0"}, {"notes", "Notes of v0.5.0"},
                  {"date", "2026-10-02 18:04:05.0 +00:00:00"}}));
  EXPECT_EQ(requests_to(kBeta), 1u);

  // An unknown stored name is reported as it stands, yet the check falls back to the stable
  // manifest: its count goes from 1 to 2. A value that is not a string, such as 7, is reported as
  // "stable".
  set_channel("Beta");
  EXPECT_EQ(answer("get_update_channel"), "Beta");
  EXPECT_FALSE(answer("check_for_update")["available"]);
  EXPECT_EQ(requests_to(kStable), 2u);
  set_channel(7);
  EXPECT_EQ(answer("get_update_channel"), "stable");
}

// Where the system's package manager updates the program, a check says so
// and asks the download host nothing.
TEST_F(UpdateCommandsTest, APackageManagedInstallationChecksNothingOnTheNetwork) {
  // The host offers a real update, so the empty request list below shows that the refusal comes
  // before the manifest is fetched and not from finding nothing new.
  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.5.0", "s")));
  installer->set_unavailable_reason(platform::kPackageManagedUpdateText);
  EXPECT_EQ(refusal("check_for_update"), platform::kPackageManagedUpdateText);
  EXPECT_EQ(refusal("download_and_install_update"), platform::kPackageManagedUpdateText);
  EXPECT_TRUE(host.requests().empty());
}

TEST_F(UpdateCommandsTest, OnlyASignedPackageReachesTheInstaller) {
  if (!keys) GTEST_SKIP() << "the minisign tool is not installed (scripts/setup.sh installs it)";
  const std::string package(20'000, 'z');
  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.5.0", keys->sign(package))));
  host.on("GET", "/pkg", FakeReply::text(200, package));
  EXPECT_EQ(answer("get_update_install_location_status")["canUpdate"], true);
  EXPECT_EQ(answer("download_and_install_update"), "0.5.0");
  ASSERT_EQ(installer->installs().size(), 1u);
  EXPECT_EQ(installer->installs()[0].version, "0.5.0");
  EXPECT_EQ(installer->installs()[0].bytes, package);
  // The package is fetched after the manifest, so the last request is the download.
  EXPECT_EQ(host.requests().back().headers.get("accept"), std::optional<std::string_view>("application/octet-stream"));
  // Nothing is left in the download folder.
  EXPECT_TRUE(std::filesystem::is_empty(downloads.path() / "updates"));

  auto changed = package;
  // One byte differs and the length stays at 20,000, so nothing but the signature check can notice
  // the change.
  changed[123] = 'y';
  host.on("GET", "/pkg", FakeReply::text(200, changed));
  EXPECT_EQ(refusal("download_and_install_update"),
            "Failed to download and install update 0.5.0: The update's signature does not match");
  EXPECT_EQ(installer->installs().size(), 1u);

  host.on("GET", "/pkg", FakeReply::text(404, "gone"));
  EXPECT_EQ(refusal("download_and_install_update"),
            "Failed to download and install update 0.5.0: Download request failed with status: 404 Not Found");

  // 71,680 bytes, over the limit by 6,144.
  host.on("GET", "/pkg", FakeReply::text(200, std::string(70 * 1024, 'z')));
  EXPECT_EQ(refusal("download_and_install_update"),
            "Failed to download and install update 0.5.0: The update package is larger than the limit of 65536 bytes");

  // Without a length the cap is met as the body grows.
  FakeReply chunked;
  // Five chunks of 20,480 bytes. Three make 61,440 and still fit; the fourth brings the body to
  // 81,920 and passes the limit of 65,536.
  chunked.chunks.assign(5, std::string(20 * 1024, 'z'));
  host.on("GET", "/pkg", chunked);
  EXPECT_EQ(refusal("download_and_install_update"),
            "Failed to download and install update 0.5.0: The update package is larger than the limit of 65536 bytes");
  EXPECT_EQ(installer->installs().size(), 1u);

  // A package signed for an older release, offered under a newer number.
  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.5.0", keys->sign(package, false, "0.4.1"))));
  host.on("GET", "/pkg", FakeReply::text(200, package));
  EXPECT_EQ(refusal("download_and_install_update"),
            "Failed to download and install update 0.5.0: The update's signature is not for version 0.5.0");
  EXPECT_EQ(installer->installs().size(), 1u);

  // A fitting signature is restored first, since the failure to be tested lies in the installer
  // and the package must get that far. The installer's raw message is then replaced by an
  // explanation.
  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.5.0", keys->sign(package))));
  installer->fail_with("failed to unpack `._metadata`");
  host.on("GET", "/pkg", FakeReply::text(200, package));
  EXPECT_TRUE(refusal("download_and_install_update").starts_with("Failed to install update 0.5.0 because the update "
                                                                  "archive contains macOS metadata files"));
  // The downloaded package is removed after a failed install too, not just after a successful one.
  EXPECT_TRUE(std::filesystem::is_empty(downloads.path() / "updates"));
}

TEST_F(UpdateCommandsTest, AStalledDownloadEndsAndNoReleaseMeansNoDownload) {
  // Older than the running 0.4.1, so the command stops at the manifest and the package is not
  // requested.
  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.4.0", "s")));
  EXPECT_EQ(refusal("download_and_install_update"), "No update available");
  EXPECT_EQ(requests_to("/pkg"), 0u);

  host.on("GET", std::string(kStable), FakeReply::json(200, manifest("0.5.0", "s")));
  FakeReply stalled = FakeReply::text(200, "");
  // The head arrives and the body does not. The stall timeout set in the fixture bounds the wait,
  // and the command answers with an error instead of hanging.
  stalled.hang_after_head = true;
  host.on("GET", "/pkg", stalled);
  EXPECT_TRUE(refusal("download_and_install_update").starts_with("Failed to download and install update 0.5.0: "));
  EXPECT_TRUE(installer->installs().empty());
}

TEST_F(UpdateCommandsTest, ReleaseNotesNeverComeFromAnotherVersion) {
  // Offline mode starts on and would keep the release notes from the network. The checks and
  // downloads tested above reach the host without this step.
  app::offline_mode(state)->set(false);
  host.on("GET", std::string(kStable), FakeReply::json(200, R"({"version":"0.4.0","notes":"stable notes"})"));
  host.on("GET", std::string(kBeta), FakeReply::json(200, R"({"version":"v0.5.0-beta.1","notes":"beta notes"})"));
  // A leading "v" is ignored on either side: the manifest has it here, the request has it in the
  // next line. A version in neither manifest gives null, not the notes of the nearest one.
  EXPECT_EQ(answer("fetch_release_notes", {{"version", "0.5.0-beta.1"}}), "beta notes");
  EXPECT_EQ(answer("fetch_release_notes", {{"version", "v0.4.0"}}), "stable notes");
  EXPECT_EQ(answer("fetch_release_notes", {{"version", "0.9.0"}}), nullptr);

  // Every leading lowercase "v" is stripped, so "vv0.4.1" finds the section, while a capital "V"
  // stays and matches nothing. The answer is the section's body without its heading.
  EXPECT_EQ(answer("get_version_notes", {{"version", "vv0.4.1"}}), "- built in");
  EXPECT_EQ(answer("get_version_notes", {{"version", "V0.4.1"}}), nullptr);

  EXPECT_EQ(answer("get_changelog"), "# Changelog\n\n## [0.4.1] - 2026-12-18\n- built in\n");
  // The published changelog counts just when it has a section for the running version. 0.4.10
  // begins with the same characters as 0.4.1 but is another version, so the built-in text is kept.
  host.on("GET", "/CHANGELOG.md", FakeReply::text(200, "# Changelog\n## [0.4.10] - x\n"));
  EXPECT_EQ(answer("get_changelog"), "# Changelog\n\n## [0.4.1] - 2026-12-18\n- built in\n");
  // Windows line endings do not hide the heading, and the published text is returned with them
  // intact.
  host.on("GET", "/CHANGELOG.md", FakeReply::text(200, "# Changelog\r\n## [0.4.1] - x\r\n- published\r\n"));
  EXPECT_EQ(answer("get_changelog"), "# Changelog\r\n## [0.4.1] - x\r\n- published\r\n");
}

// Offline mode, on at every start, keeps the changelog and the release
// notes on this machine: the built-in changelog, and no notes for a version
// it does not hold. Turned off, both ask the download host again.
TEST_F(UpdateCommandsTest, OfflineModeKeepsTheReleaseNotesOnThisMachine) {
  host.on("GET", "/CHANGELOG.md", FakeReply::text(200, "# Changelog\n## [0.4.1] - x\n- published\n"));
  host.on("GET", std::string(kStable), FakeReply::json(200, R"({"version":"0.5.0","notes":"stable notes"})"));
  host.on("GET", std::string(kBeta), FakeReply::json(200, R"({"version":"0.5.0","notes":"beta notes"})"));
  ASSERT_EQ(answer("get_offline_mode"), true);
  EXPECT_EQ(answer("get_changelog"), "# Changelog\n\n## [0.4.1] - 2026-12-18\n- built in\n");
  EXPECT_EQ(answer("fetch_release_notes", {{"version", "0.5.0"}}), nullptr);
  EXPECT_EQ(answer("get_version_notes", {{"version", "0.4.1"}}), "- built in");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(host.requests().empty()) << host.requests().front().path;

  app::offline_mode(state)->set(false);
  EXPECT_EQ(answer("get_changelog"), "# Changelog\n## [0.4.1] - x\n- published\n");
  // Both manifests hold 0.5.0 here, and the stable one wins.
  EXPECT_EQ(answer("fetch_release_notes", {{"version", "0.5.0"}}), "stable notes");
  // One request each, all from after offline mode was turned off.
  EXPECT_EQ(requests_to("/CHANGELOG.md"), 1u);
  EXPECT_EQ(requests_to(kStable), 1u);
}

// Loads the application state that restart_app consults. The destructor stops the runtime before
// the members of SurfaceTest are destroyed, so work still running cannot outlast them.
struct RestartTest : SurfaceTest {
  RestartTest() { app::manage_app_state(state, app::load_app_state(app)); }
  ~RestartTest() override { runtime->stop(); }
};

TEST_F(RestartTest, RefusedWhileARecordingIsCurrent) {
  // The object returned by lock_blocking is a temporary that ends with this statement, so it is
  // not held while restart_app runs.
  state.try_get<app::SharedAppState>()->lock_blocking()->current_recording_id->set_blocking("recording_1");
  EXPECT_EQ(refusal("restart_app"), "A recording is in progress; stop it before restarting");
  EXPECT_EQ(shell.restart_count(), 0);
  // Clearing the id is enough to permit the restart. The count goes from 0 to 1, so the refused
  // call was not kept and carried out later.
  state.try_get<app::SharedAppState>()->lock_blocking()->current_recording_id->set_blocking(std::nullopt);
  EXPECT_EQ(call("restart_app"), ok("null"));
  EXPECT_EQ(shell.restart_count(), 1);
}

}  // namespace
}  // namespace ql::commands::test
