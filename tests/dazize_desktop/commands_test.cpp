// The bridge's commands through the command surface, as the front end calls
// them, over the fake agent: every one answers, a start with a local
// recording writes its part-0 "processing" link, and the guards of the
// browser-automation request hold.

#include "bridge_fixture.hpp"
#include "commands/dispatch.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/db_fixture.hpp"
#include "support/program_services.hpp"
#include "support/signed_in.hpp"

namespace ql::dazize_desktop::test {
namespace {

class BridgeCommandsTest : public BridgeTest {
 protected:
  BridgeCommandsTest()
      : BridgeTest(json{{"results", {{"prepareDesktopAudioRecording", "audio-window-1"}}},
                        {"errors", {{"resumeRecording", "window w9 is not recording"}}}}) {
    shell.add_window("main");
    auto services = ::ql::test::manage_program_services(app);
    services.meeting->sdk_bridge->fill(bridge);
    const auto folder = home.root() / "library";
    db::test::seed_library(folder);
    auto opened = runtime->block_on(db::open_database_in(*runtime, folder));
    EXPECT_TRUE(opened) << opened.error().message;
    database = std::make_shared<db::Database>(std::move(*opened));
    app.state.manage(database);
    commands::install_command_surface(app);
  }

  platform::Reply call(const std::string& command, json payload = json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    std::optional<platform::Reply> reply;
    run_until([&] {
      if (auto r = rx.try_recv()) reply = *r;
      return reply.has_value();
    });
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }
  json answer(const std::string& command, json payload = json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_TRUE(reply.success) << command << ": " << reply.body;
    return reply.success ? json::parse(reply.body) : json();
  }
  std::string refusal(const std::string& command, json payload = json::object()) {
    auto reply = call(command, std::move(payload));
    EXPECT_FALSE(reply.success) << command << ": " << reply.body;
    return reply.success ? "" : json::parse(reply.body).get<std::string>();
  }
  std::optional<db::CloudRecordingLink> link(const std::string& recording) {
    auto got = runtime->block_on(db::latest_cloud_link(*database, db::LinkKey{recording, "ws-1", "production"}));
    EXPECT_TRUE(got);
    return got ? *got : std::nullopt;
  }
  void sql(std::string script) {
    auto done = runtime->block_on(database->run([script](db::Connection& c) { return c.execute_script(script); }));
    ASSERT_TRUE(done) << done.error().message;
  }
  static json start_request(const std::string& window, std::optional<std::string> local = std::nullopt) {
    json payload{{"request", {{"windowId", window}, {"uploadToken", "tok-secret"}}}};
    if (local) payload["localRecordingId"] = *local;
    return payload;
  }

  std::shared_ptr<db::Database> database;
};

TEST_F(BridgeCommandsTest, TheCommandsAnswerOverTheAgent) {
  EXPECT_EQ(refusal("pause_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}}), kSdkNotRunningText);
  EXPECT_EQ(answer("shutdown_dazize_desktop_bridge"), nullptr) << "no agent: nothing to do";

  EXPECT_EQ(answer("init_dazize_desktop_bridge", {{"options", {{"testMode", true}, {"other", 1}}}}), nullptr);
  auto status = answer("get_dazize_desktop_bridge_status");
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["initialized"], true);
  EXPECT_EQ(status["packageVersion"], "1.2.3");

  EXPECT_EQ(answer("start_dazize_desktop_recording", start_request("w1")), nullptr);
  EXPECT_EQ(answer("get_dazize_desktop_bridge_status")["activeRecordingWindowId"], "w1");
  EXPECT_EQ(answer("pause_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}}), nullptr);
  EXPECT_EQ(refusal("resume_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}}),
            "window w9 is not recording") << "the agent's own error, unchanged";
  EXPECT_EQ(refusal("request_dazize_desktop_permission", {{"permission", "browser-automation"}}),
            "Finish the current recording before setting up Google Meet.");
  EXPECT_EQ(answer("request_dazize_desktop_permission", {{"permission", "microphone"}}), nullptr)
      << "another permission goes through while recording";
  EXPECT_EQ(answer("stop_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}}), nullptr);
  EXPECT_EQ(answer("get_dazize_desktop_bridge_status")["activeRecordingWindowId"], nullptr);
  EXPECT_EQ(answer("request_dazize_desktop_permission", {{"permission", "browser-automation"}}), nullptr);
  EXPECT_EQ(answer("prepare_dazize_desktop_audio_recording"), "audio-window-1");

  const auto lines = sdk.received();
  std::vector<std::string> names;
  for (const auto& l : lines) names.push_back(l["command"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"init", "startRecording", "pauseRecording", "resumeRecording",
                                             "requestPermission", "stopRecording", "requestPermission",
                                             "prepareDesktopAudioRecording"}));
  EXPECT_EQ(lines[1]["params"], json({{"config", R"({"uploadToken":"tok-secret","windowId":"w1"})"}}));
  EXPECT_EQ(lines[4]["params"], json({{"permission", "microphone"}}));
  EXPECT_EQ(lines.back()["params"], json::object());
  EXPECT_TRUE(json::parse(lines[0]["params"]["config"].get<std::string>())["testMode"]);

  const pid_t pid = sdk.agent_pid();
  EXPECT_EQ(answer("shutdown_dazize_desktop_bridge"), nullptr);
  EXPECT_TRUE(::ql::test::process_gone(pid));
  status = answer("get_dazize_desktop_bridge_status");
  EXPECT_EQ(status["running"], false);
  EXPECT_EQ(status["initialized"], false);
}

TEST_F(BridgeCommandsTest, AStartWithALocalRecordingWritesItsProcessingLinkUnlessTheUserReleasedIt) {
  ::ql::test::select_workspace(app, "ws-1");
  EXPECT_EQ(answer("init_dazize_desktop_bridge"), nullptr);

  EXPECT_EQ(answer("start_dazize_desktop_recording", start_request("w1", "rec-1")), nullptr);
  auto written = link("rec-1");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->part_number, 0);
  EXPECT_EQ(written->source, db::kLinkSourceDazize);
  EXPECT_EQ(written->sync_status, "processing");
  EXPECT_EQ(written->cloud_recording_id, std::nullopt);
  EXPECT_EQ(written->last_error, std::nullopt);

  sql("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, source, "
      "sync_status, user_released_at, updated_at) VALUES ('rec-2', 'ws-1', 'production', 0, 'upload', 'failed', "
      "'2024-01-01 00:00:00', '2000-01-01 00:00:00')");
  EXPECT_EQ(answer("start_dazize_desktop_recording", start_request("w2", "rec-2")), nullptr);
  EXPECT_EQ(link("rec-2")->source, "upload") << "the released link keeps its values";
  EXPECT_EQ(link("rec-2")->sync_status, "failed");

  EXPECT_EQ(answer("start_dazize_desktop_recording", start_request("w3")), nullptr);
  EXPECT_EQ(answer("get_dazize_desktop_bridge_status")["activeRecordingWindowId"], "w3");
}

class RefusingStartTest : public BridgeCommandsTest {
 protected:
  RefusingStartTest() { sdk.behave(json{{"errors", {{"startRecording", "no such window"}}}}); }
};

TEST_F(RefusingStartTest, AStartTheAgentRefusesWritesNoLinkAndRecordsNoWindow) {
  ::ql::test::select_workspace(app, "ws-1");
  EXPECT_EQ(answer("init_dazize_desktop_bridge", {{"options", nullptr}}), nullptr);
  EXPECT_EQ(refusal("start_dazize_desktop_recording", start_request("w1", "rec-1")), "no such window");
  EXPECT_EQ(link("rec-1"), std::nullopt);
  EXPECT_EQ(answer("get_dazize_desktop_bridge_status")["activeRecordingWindowId"], nullptr);
}

}  // namespace
}  // namespace ql::dazize_desktop::test
