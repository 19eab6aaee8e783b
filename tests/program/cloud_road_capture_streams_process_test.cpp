// The capture client's streams in the real program against the fake cloud
// program, signed in, for the claim this desktop's resolve was granted:
// transcript lines pushed as the recording page pushes them reach the fake
// as batched POSTs, a started and a stopped recording event reach its
// report endpoint, a dashboard subscription turns the fake's scripted revisions
// into printed events, and a bot stream for a local recording leaves the
// final text in the recording's "transcript.canonical.txt" and its stored
// transcript.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/fs_util.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// cloud road checks, whose helpers have the same names.
namespace capture_streams_road {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct CloudRoadCaptureStreamsTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;
  Runtime runtime{RuntimeOptions{1, 1}};

  CloudRoadCaptureStreamsTest() { env.set("QL_RECORDER_LOG_LEVEL", "info"); }

  json invoke(const std::string& command, json args) { return caller.invoke(bridge, command, std::move(args)); }

  // The requests the fake took on `path`.
  static std::vector<json> taken(ql::test::FakeCloudProcess& cloud, const std::string& path) {
    std::vector<json> out;
    for (const auto& request : cloud.requests())
      if (request["path"] == path) out.push_back(request);
    return out;
  }
  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // A recording of the library, in its own folder, with a one-line
  // transcript of its own.
  void add_recording(const std::string& id, const fs::path& folder) {
    fs::create_directories(folder);
    db::Recording r;
    r.id = id;
    r.title = "Standup";
    r.created_at = r.visited_at =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    r.storage_dir = folder.string();
    r.transcript = "[Me] an early line\n";
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    ASSERT_TRUE(opened) << opened.error().message;
    auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
    ASSERT_TRUE(inserted) << inserted.error().message;
  }
  std::optional<std::string> stored_transcript(const std::string& id) {
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return std::nullopt;
    auto loaded = runtime.block_on(db::get_recording(*opened, id), 30s);
    return loaded && *loaded ? (*loaded)->transcript : std::nullopt;
  }
};

TEST_F(CloudRoadCaptureStreamsTest, RelayReportsAndTheCanonicalTranscriptGoThroughTheFake) {
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  const fs::path folder = home.app_data() / "recordings" / "local-1";
  add_recording("local-1", folder);
  if (HasFatalFailure()) return;
  std::filesystem::create_directories(home.app_data());
  ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                    json{{"local_api_base", cloud.address()}, {"use_local_ql", true}}.dump()));
  ql::test::start_bridged_program(program, bridge, {});
  ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud));

  // The claim the relay and the reports go under is the one this
  // desktop's resolve was granted.
  auto resolved = invoke("resolve_quillory_capture",
                         {{"request", {{"requestId", "req-1"},
                                       {"localRecordingId", "local-1"},
                                       {"meetingUrl", "https://meet.google.com/abc-defg-hij"},
                                       {"captureMode", "audio_only"}}}});
  ASSERT_EQ(resolved.value("ok", false), true) << resolved.dump() << ql::test::printed_output(*program);
  ASSERT_EQ(resolved["value"]["role"], "owner");
  ASSERT_EQ(resolved["value"]["transcriptRelayEnabled"], true);
  const auto claim_id = resolved["value"]["claimId"].get<std::string>();
  const auto claim_token = resolved["value"]["claimToken"].get<std::string>();

  // The owner's lines, one per push as the recording page sends them.
  for (int i = 1; i <= 3; ++i) {
    auto pushed = invoke("push_quillory_capture_transcript",
                         {{"request", {{"claimId", claim_id}, {"claimToken", claim_token},
                                       {"events", json::array({{{"utteranceKey", "u" + std::to_string(i)},
                                                                {"revision", 1},
                                                                {"text", "line " + std::to_string(i)},
                                                                {"isFinal", true}}})}}}});
    ASSERT_EQ(pushed, (json{{"ok", true}, {"value", nullptr}}));
  }
  const std::string relay = "/v3/rest/recorder/captures/" + claim_id + "/live-transcript";
  ASSERT_TRUE(wait_for([&] {
    std::size_t lines = 0;
    for (const auto& post : taken(cloud, relay)) lines += json::parse(post["body"].get<std::string>())["events"].size();
    return lines == 3;
  })) << cloud.requests().dump();
  const auto posts = taken(cloud, relay);
  EXPECT_LE(posts.size(), 2u) << "the lines go in batches, not one request each";
  const auto first = json::parse(posts.at(0)["body"].get<std::string>());
  EXPECT_EQ(first["claimToken"], claim_token);
  EXPECT_EQ(first["installationId"].get<std::string>().size(), 36u);
  EXPECT_EQ(invoke("stop_quillory_capture_transcript_relay", json::object()), (json{{"ok", true}, {"value", nullptr}}));

  // The recording's start and stop.
  for (const char* event : {"started", "stopped"}) {
    auto reported = invoke("report_capture_recording_event",
                           {{"request", {{"claimId", claim_id}, {"claimToken", claim_token}, {"event", event},
                                         {"windowId", "meet-window"}, {"clientTimestampMs", 1700000000000}}}});
    ASSERT_EQ(reported, (json{{"ok", true}, {"value", nullptr}}));
  }
  const std::string reports = "/v3/rest/recorder/captures/" + claim_id + "/recording-events";
  ASSERT_TRUE(wait_for([&] { return taken(cloud, reports).size() == 2; })) << cloud.requests().dump();
  std::set<std::string> kinds;
  for (const auto& post : taken(cloud, reports)) kinds.insert(json::parse(post["body"].get<std::string>())["event"].get<std::string>());
  EXPECT_EQ(kinds, (std::set<std::string>{"started", "stopped"}));

  // The hosted bot's canonical transcript, as the fake scripts it.
  const json revisions = {
      {"events", json::array({
                     {{"id", "1"}, {"data", {{"recordingId", "rec-pub"}, {"utteranceKey", "a"}, {"revision", 1},
                                             {"text", "Hello"}, {"isFinal", false}, {"speakerName", "Ada"}}}},
                     {{"id", "2"}, {"data", {{"recordingId", "rec-pub"}, {"utteranceKey", "a"}, {"revision", 2},
                                             {"text", "Hello everyone"}, {"isFinal", true}, {"speakerName", "Ada"}}}},
                     {{"id", "3"}, {"data", {{"recordingId", "rec-pub"}, {"utteranceKey", "b"}, {"revision", 1},
                                             {"text", "Morning"}, {"isFinal", true}, {"speakerName", "Bo"}}}},
                 })}};
  ASSERT_EQ(cloud.send("POST", "/__fake/capture-streams/revisions", revisions.dump()).first, 200);
  auto subscribed = invoke("stream_quillory_cloud_transcript", {{"recordingPublicId", "rec-pub"}, {"subscriptionId", "view-1"}});
  ASSERT_EQ(subscribed, (json{{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(program->wait_for_line(
      R"([event] cloud-live-transcript {"text":"Hello everyone","speaker_name":"Ada","is_final":true)", 20s))
      << ql::test::printed_output(*program);
  EXPECT_EQ(invoke("stop_quillory_cloud_transcript", {{"subscriptionId", "view-1"}}),
            (json{{"ok", true}, {"value", nullptr}}));

  // A bot stream for the local recording, stopped once its lines came.
  std::optional<json> streamed;
  std::thread bot([&, address = bridge] {
    ql::test::BridgeCaller own;
    streamed = own.invoke(address, "stream_quillory_bot_transcript",
                          {{"request", {{"recordingPublicId", "rec-pub"}, {"localRecordingId", "local-1"}}}});
  });
  const bool came = program->wait_for_line(R"([event] transcript {"text":"Morning")", 20s);
  // The body has ended by now: the connection's end writes the file.
  const bool written = wait_for([&] { return fs::exists(folder / "transcript.canonical.txt"); });
  EXPECT_EQ(invoke("stop_quillory_bot_transcript", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  bot.join();
  ASSERT_TRUE(came) << ql::test::printed_output(*program);
  ASSERT_TRUE(written);
  EXPECT_EQ(streamed, (json{{"ok", true}, {"value", nullptr}}));
  std::ifstream in(folder / "transcript.canonical.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "[Ada] Hello everyone\n[Bo] Morning\n");
  EXPECT_EQ(stored_transcript("local-1"), text);

  // The hosted bot's recording control answers from the fake.
  auto control = invoke("control_quillory_hosted_recording",
                        {{"request", {{"recordingPublicId", "rec-pub"}, {"requestId", "req-1"}, {"state", "paused"}}}});
  ASSERT_EQ(control.value("ok", false), true) << control.dump();
  EXPECT_EQ(control["value"]["desiredState"], "paused");
  EXPECT_EQ(control["value"]["state"], "pausing");
  EXPECT_EQ(invoke("set_hosted_live_transcript_active",
                   {{"request", {{"recordingId", " local-1 "}, {"live", true}, {"source", "quillory_bot"}}}}),
            (json{{"ok", true}, {"value", nullptr}}));
}

}  // namespace capture_streams_road
}  // namespace ql::program::test
