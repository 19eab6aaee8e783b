// A video meeting recorded through the outside SDK, end to end: the real
// program, signed in to the fake cloud program and driving the fake SDK
// agent, creates the SDK upload at the fake (which settles on audio only),
// records and stops the meeting window, leaving the recording's
// "processing" link; once the cloud's own capture of the meeting is handed
// over and the fake marks it ready, the playback adopts it: the canonical
// transcript is written, the desktop's transcript kept as
// "transcript.local.txt", and the link becomes "synced".

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/fs_util.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/fake_sdk_agent.hpp"
#include "support/net/fake_cloud_sdk_recordings.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture for one program run against the fakes. Members are destroyed in reverse order of
// declaration, so `program` goes before the bus and the SDK folder that its environment points to;
// keep it declared after them.
struct CloudRoadSdkRecordingTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::FakeSdkFolder sdk;
  ql::test::BridgeCaller caller;
  ql::test::SecretServiceBus bus;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  Runtime runtime{RuntimeOptions{1, 1}};

  // Runs before the test body, so both variables are in place by the time the program is started.
  // The bus address is set here even though its keyring is started only in the test.
  CloudRoadSdkRecordingTest() {
    env.set("DAZIZE_DESKTOP_SDK_DIR", sdk.dir().string());
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  }

  // Opens the program's own library afresh for each call and hands it to `f`. The plain `auto`
  // return type gives the result by value, so it outlives `opened`, which ends with the call.
  template <class F>
  auto with_library(F f) {
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message);
    return f(*opened);
  }
  // Reads the link under the same three-part key that the handover below writes. A failed query
  // fails the test; a recording that simply has no link gives an empty optional without complaint,
  // which the caller has to check.
  std::optional<db::CloudRecordingLink> link(const std::string& id) {
    return with_library([&](db::Database& database) -> std::optional<db::CloudRecordingLink> {
      auto got = runtime.block_on(db::latest_cloud_link(database, {id, "analytical-engines", "local"}), 30s);
      EXPECT_TRUE(got);
      return got ? *got : std::nullopt;
    });
  }
  // A reply without "ok" counts as a failure, since the default is false. The check does not stop
  // the test: a reply without "value" yields a null json, and the caller's own comparison then
  // fails on it.
  json value(std::string_view command, json args) {
    auto reply = caller.invoke(bridge, std::string(command), std::move(args));
    EXPECT_EQ(reply.value("ok", false), true) << command << ": " << reply.dump();
    return reply.value("value", json());
  }
};

TEST_F(CloudRoadSdkRecordingTest, AnSdkRecordingIsUploadedThenTheCloudsCaptureIsAdopted) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty());

  // The local recording that runs alongside the SDK's, as a stop leaves it.
  const fs::path folder = home.root() / "recordings" / "rec-sdk";
  fs::create_directories(folder);
  // The exact text matters: the end of the test compares "transcript.local.txt" with it byte for
  // byte.
  ASSERT_TRUE(write_file_atomically(folder / "transcript.txt", "[Me] what the desktop heard\n"));
  // Inserted before the program starts, under the id that the upload, link and playback steps all
  // name.
  with_library([&](db::Database& database) {
    db::Recording r;
    r.id = "rec-sdk";
    r.title = "New Recording";
    r.created_at = r.visited_at =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    r.record_end = r.created_at;
    r.storage_dir = folder.string();
    auto inserted = runtime.block_on(db::insert_recording(database, r), 30s);
    EXPECT_TRUE(inserted) << (inserted ? "" : inserted.error().message);
    return 0;
  });
  // Written after the fake is up, because its address is known only then, and before the program
  // starts.
  ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                    json{{"local_api_base", cloud.address()}, {"use_local_ql", true}}.dump()));
  ql::test::start_bridged_program(program, bridge, {});
  ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud));

  EXPECT_EQ(value("get_dazize_desktop_recording_status", json::object())["message"],
            "Video meeting recording is ready.");
  // Must come before the upload is created: the request below asks for "video", and the reply
  // still says "audio_only" because the fake was told so here.
  ASSERT_EQ(cloud.send("POST", "/__fake/sdk/audio-only", R"({"audioOnly":true})").first, 200);
  auto upload = value("create_dazize_desktop_sdk_upload",
                      {{"request", {{"localRecordingId", "rec-sdk"}, {"meetingTitle", "Weekly sync"}, {"mode", "video"}}}});
  EXPECT_EQ(upload["recordingMode"], "audio_only");
  auto [status, uploads] = cloud.send("GET", "/__fake/sdk/uploads");
  // Compared as parsed json, so spacing and key order do not matter, but a second upload would
  // fail it. "meetingUrl" is null because the request gave none.
  EXPECT_EQ(json::parse(uploads), json::parse(R"([{"localRecordingId":"rec-sdk","meetingUrl":null,)"
                                              R"("meetingTitle":"Weekly sync","mode":"video"}])"));

  value("init_dazize_desktop_bridge", {{"options", {{"testMode", true}}}});
  // The token from the upload's reply ties this recording to that upload, and the stop below names
  // the same window, "w1".
  value("start_dazize_desktop_recording",
        {{"request", {{"windowId", "w1"}, {"uploadToken", upload["uploadToken"]}}}, {"localRecordingId", "rec-sdk"}});
  value("stop_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}});
  // Read from the database with no polling: the link has to be there by the time the stop command
  // has answered.
  auto processing = link("rec-sdk");
  ASSERT_TRUE(processing);
  EXPECT_EQ(processing->source, "dazize");
  EXPECT_EQ(processing->sync_status, "processing");
  with_library([&](db::Database& database) {
    auto row = runtime.block_on(db::get_recording(database, "rec-sdk"), 30s);
    // Checked in order: the query succeeded, the row exists, and it holds the mode the upload
    // settled on, not the "video" that was asked for.
    EXPECT_TRUE(row && *row && (*row)->cloud_capture_mode == "audio_only");
    // The meeting's capture coordination hands it to the cloud's capture.
    auto handed = runtime.block_on(
        db::upsert_cloud_link_unless_released(database, {"rec-sdk", "analytical-engines", "local"},
                                              ql::test::FakeCloudSdkRecordings::kCanonicalId,
                                              db::kLinkSourceCanonicalCapture, "processing", std::nullopt),
        30s);
    // Two separate results: the query ran without error, and the value it returned is true.
    EXPECT_TRUE(handed && *handed);
    return 0;
  });

  // Not ready yet: nothing adopted.
  EXPECT_EQ(value("get_dazize_desktop_playback", {{"localRecordingId", "rec-sdk"}})["status"], "processing");
  EXPECT_FALSE(fs::exists(folder / "transcript.canonical.txt"));

  ASSERT_EQ(cloud.send("POST", "/__fake/sdk/canonical-ready").first, 200);
  // This one call does the adopting, so the files and the link are checked straight after it
  // without waiting.
  auto ready = value("get_dazize_desktop_playback", {{"localRecordingId", "rec-sdk"}});
  EXPECT_EQ(ready["status"], "ready");
  EXPECT_EQ(ready["interviewId"], ql::test::FakeCloudSdkRecordings::kCanonicalId);
  // Only the end of the URL is compared, leaving the part before the media path open.
  EXPECT_TRUE(ready["assetUrl"].get<std::string>().ends_with(ql::test::FakeCloudSdkRecordings::kCanonicalMediaPath)) << ready.dump();
  // A missing file reads as empty text, so it fails the search instead of ending the test.
  EXPECT_NE(read_file(folder / "transcript.canonical.txt").value_or("").find(
                ql::test::FakeCloudSdkRecordings::kCanonicalTranscriptLine),
            std::string::npos);
  EXPECT_EQ(read_file(folder / "transcript.local.txt").value_or(""), "[Me] what the desktop heard\n");
  EXPECT_EQ(link("rec-sdk")->sync_status, "synced");
  // Events arrive as lines the program prints, so each gets up to 10 seconds, unlike the state
  // checked above.
  EXPECT_TRUE(program->wait_for_line(R"([event] recording-processing-finished)", 10s));
  EXPECT_TRUE(program->wait_for_line(R"([event] quillory-recording-synced)", 10s));
}

}  // namespace
}  // namespace ql::program::test
