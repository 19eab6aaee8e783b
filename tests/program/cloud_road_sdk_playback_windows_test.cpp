// A video meeting recorded through the outside SDK, watched on its own
// recording page in the program's web view (WebKitGTK), against the fake
// cloud program. A start with the test bridge signs in, creates the SDK
// upload at the fake (which settles on audio only), records and stops the
// meeting window through the fake SDK agent, and the meeting's capture is
// handed to the cloud's own recording. The windowed start then opens the
// local recording's page: its cloud card waits while the fake still
// processes, and once the fake marks the cloud recording ready the page's
// own poll adopts it (the canonical transcript is written beside the
// desktop's) and the card plays the cloud media from the fake's media
// route. Each view is saved as PNG at the window's real size.
//
// The clicks land where the dashboard's layout puts its controls (a
// sidebar 230 wide under a 48-pixel drag strip).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "fake_cloud_process.hpp"
#include "local_recording.hpp"
#include "support/fake_sdk_agent.hpp"
#include "support/net/fake_cloud_sdk_recordings.hpp"
#include "support/secret_service_bus.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace sdk_playback_windows {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Window coordinates of what the steps click.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
// The local recording: the newest, the list's first row.
constexpr int kFirstRowX = 390;
constexpr int kFirstRowY = 169;
// The cloud card's player on the recording's page: "Play", and the span of
// the elapsed time and the position bar beside it.
constexpr int kPlayX = 293;
constexpr int kPlayY = 345;
constexpr int kElapsedLeft = 395;
constexpr int kElapsedRight = 820;

struct CloudRoadSdkPlaybackWindowsTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;
  ::ql::test::FakeSdkFolder sdk;
  // The SDK upload keeps its token in the credential store.
  ::ql::test::SecretServiceBus bus;
  Runtime runtime{RuntimeOptions{1, 1}};
  fs::path folder = home.root() / "recordings" / "rec-sdk";

  template <class F>
  auto with_library(F f) {
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return f(*opened);
  }
  std::optional<db::CloudRecordingLink> link() {
    return with_library([&](db::Database& database) -> std::optional<db::CloudRecordingLink> {
      auto got = runtime.block_on(db::latest_cloud_link(database, {"rec-sdk", "analytical-engines", "local"}), 30s);
      return got ? *got : std::nullopt;
    });
  }

  // The local recording that ran alongside the SDK's, as a stop leaves it.
  void make_local_recording() {
    fs::create_directories(folder);
    ASSERT_TRUE(write_file_atomically(folder / "transcript.txt", "[Me] what the desktop heard\n"));
    auto r = ::ql::test::recording_made("rec-sdk", "Weekly sync", std::chrono::minutes(3));
    r.record_end = r.created_at + std::chrono::minutes(2);
    r.duration = 120;
    r.storage_dir = folder.string();
    ::ql::test::seed_local_recording(home.app_data(), r);
  }

  // The meeting as the bridged start records it: the SDK upload created at
  // the fake, the window recorded and stopped, the link left "processing".
  void record_through_the_sdk(::ql::test::FakeCloudProcess& cloud) {
    std::optional<::ql::test::ProgramProcess> program;
    ::ql::test::BridgeAddress bridge;
    ::ql::test::start_bridged_program(program, bridge, {});
    ASSERT_TRUE(program);
    ASSERT_TRUE(::ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ::ql::test::printed_output(*program);
    const auto value = [&](const std::string& command, json args) {
      auto reply = caller.invoke(bridge, command, std::move(args));
      EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
      return reply.value("value", json());
    };
    ASSERT_EQ(cloud.send("POST", "/__fake/sdk/audio-only", R"({"audioOnly":true})").first, 200);
    auto upload = value("create_dazize_desktop_sdk_upload",
                        {{"request", {{"localRecordingId", "rec-sdk"}, {"meetingTitle", "Weekly sync"}, {"mode", "video"}}}});
    EXPECT_EQ(upload["recordingMode"], "audio_only");
    value("init_dazize_desktop_bridge", {{"options", {{"testMode", true}}}});
    value("start_dazize_desktop_recording",
          {{"request", {{"windowId", "w1"}, {"uploadToken", upload["uploadToken"]}}}, {"localRecordingId", "rec-sdk"}});
    value("stop_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}});
    program->type("quit");
    ASSERT_EQ(program->wait_exit(60s), 0) << ::ql::test::printed_output(*program);
  }
};

TEST_F(CloudRoadSdkPlaybackWindowsTest, TheRecordingsPagePlaysTheCloudsCaptureOnceTheCloudHasIt) {
  ASSERT_NO_FATAL_FAILURE(make_local_recording());
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  const auto keyring = bus.start_keyring();
  if (!keyring) GTEST_SKIP() << "no private Secret Service for this test: " << keyring.error().message;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  env.set("DAZIZE_DESKTOP_SDK_DIR", sdk.dir().string());
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  const auto log = finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()},
                                                      {"use_local_ql", true},
                                                      {"recordings_storage_root", folder.parent_path().string()}});

  ASSERT_NO_FATAL_FAILURE(record_through_the_sdk(cloud));
  auto processing = link();
  ASSERT_TRUE(processing);
  EXPECT_EQ(processing->sync_status, "processing");
  // The meeting's capture coordination hands it to the cloud's capture.
  with_library([&](db::Database& database) {
    auto handed = runtime.block_on(
        db::upsert_cloud_link_unless_released(database, {"rec-sdk", "analytical-engines", "local"},
                                              ::ql::test::FakeCloudSdkRecordings::kCanonicalId,
                                              db::kLinkSourceCanonicalCapture, "processing", std::nullopt),
        30s);
    EXPECT_TRUE(handed && *handed);
    return 0;
  });

  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.open());
  ASSERT_TRUE(dash.drawn());
  EXPECT_TRUE(dash.shows({"Design review"}, {"Connecting to Quillory"}));
  ::ql::test::ScreenImage shot = dash.settled();

  // The recording's page, from its row in Recent: the page asks the core
  // for the cloud's capture, which the fake still processes.
  const auto playback_polls = [&] {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["path"] == "/v3/rest/recorder/dazize/playback") ++n;
    return n;
  };
  const auto media_reads = [&] {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["path"] == ::ql::test::FakeCloudSdkRecordings::kCanonicalMediaPath) ++n;
    return n;
  };
  dash.click(kSidebarTextX, kRecentY);
  EXPECT_TRUE(dash.shows({"Select all", "Design review"}));
  dash.click(kFirstRowX, kFirstRowY);
  EXPECT_TRUE(poll_until(60s, [&] { return playback_polls() > 0; }))
      << "the page never asked for the cloud's capture\n"
      << read_file(log).value_or("(no log)");
  EXPECT_TRUE(dash.shows({"Cloud capture started \u00b7 Not in Quillory yet"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-sdk-playback-processing.png")));
  EXPECT_FALSE(fs::exists(folder / "transcript.canonical.txt"));
  EXPECT_EQ(media_reads(), 0u) << "processing media has nothing to play";

  // Ready at the fake: the page's next poll adopts the cloud's recording.
  ASSERT_EQ(cloud.send("POST", "/__fake/sdk/canonical-ready").first, 200);
  EXPECT_TRUE(poll_until(60s, [&] {
    auto l = link();
    return l && l->sync_status == "synced";
  })) << "the page's poll never adopted the cloud's capture\n"
      << read_file(log).value_or("(no log)");
  EXPECT_NE(read_file(folder / "transcript.canonical.txt")
                .value_or("")
                .find(::ql::test::FakeCloudSdkRecordings::kCanonicalTranscriptLine),
            std::string::npos);
  EXPECT_EQ(read_file(folder / "transcript.local.txt").value_or(""), "[Me] what the desktop heard\n");
  // The card's player reads the file's head from the fake (it shows the length).
  EXPECT_TRUE(poll_until(30s, [&] { return media_reads() > 0; })) << read_file(log).value_or("(no log)");
  EXPECT_TRUE(dash.shows({"Recorded to Quillory", "0:00\n0:20\n"}, {"Checking Quillory for the cloud audio capture"}));
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-sdk-playback-ready.png")));

  // "Play": the elapsed time and the position bar move on from 0:00.
  const auto elapsed_area = [](const ::ql::test::ScreenImage& image) {
    std::vector<::ql::test::Rgb> area;
    for (int py = kPlayY - 8; py <= kPlayY + 8; ++py)
      for (int px = kElapsedLeft; px < kElapsedRight; ++px) area.push_back(image.at(px, py));
    return area;
  };
  const auto at_start = elapsed_area(shot);
  dash.click(kPlayX, kPlayY);
  EXPECT_TRUE(poll_until(30s, [&] {
    return elapsed_area(dash.grab()) != at_start;
  })) << "the cloud media never played\n"
      << read_file(log).value_or("(no log)");
  // Played on until the elapsed time (over the length, 0:20) reads 0:02,
  // so that the position has moved visibly.
  EXPECT_TRUE(dash.shows({"\n0:20\n"}, {"0:00\n0:20", "0:01\n0:20"}));
  EXPECT_TRUE(save_png(dash.x.grab(dash.w), screenshot_path("cloud-road-sdk-playback-playing.png")));

  expect_clean_exit(dash.program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace sdk_playback_windows
}  // namespace ql::program::test
