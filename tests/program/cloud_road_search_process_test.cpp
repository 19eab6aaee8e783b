// The workspace search, calendar, meeting bot and chat end to end: the real
// program, signed in to the fake cloud program, searches the workspace,
// has a question's answer streamed to it as events, sends the bot and
// switches it for an event, and keeps an offline catalogue that still
// answers once the fake cloud is gone.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "bridge_caller.hpp"
#include "bridged_home.hpp"
#include "core/temp_file.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct CloudRoadSearchTest : ql::test::BridgedHomeTest {
  const json context{{"workspaceId", "analytical-engines"}, {"useLocal", true}};
};

TEST_F(CloudRoadSearchTest, TheWorkspaceIsSearchedAskedAndKeptOfflineAndTheBotIsSent) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(start_signed_in(cloud));

  // The workspace search finds a recording by what was said in it.
  auto found = value("search_quillory_workspace", {{"context", context}, {"query", "debugger"}});
  ASSERT_EQ(found["results"].size(), 1u) << found.dump();
  EXPECT_EQ(found["results"][0]["type"], "recording");
  EXPECT_EQ(found["results"][0]["id"], "303");
  EXPECT_EQ(found["indexFreshness"]["status"], "fresh");

  // The answer arrives as events cut anywhere by the network, then whole.
  auto answer = value("ask_quillory_workspace", {{"context", context},
                                                 {"requestId", "road-1"},
                                                 {"query", "What was agreed?"},
                                                 {"scope", {{"recordingIds", {"301"}}}}});
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["chatGeneratedId"], "fake-chat-1");
  EXPECT_EQ(answer["finishReason"], "stop");
  const auto text = answer.value("text", std::string());
  EXPECT_EQ(text, "Looking at \u201cDesign review\u201d: the answer to \u201cWhat was agreed?\u201d is in there.");
  EXPECT_TRUE(program->wait_for_line("[event] quillory-workspace-chat-token:road-1 ", 10s));
  program->read_for(200ms);
  std::string streamed;
  for (const auto& line : program->lines()) {
    const std::string prefix = "[event] quillory-workspace-chat-token:road-1 ";
    if (line.starts_with(prefix)) streamed += json::parse(line.substr(prefix.size())).get<std::string>();
  }
  EXPECT_EQ(streamed, text) << ql::test::printed_output(*program);

  // The bot: the cloud makes a recording for it, read back as a card.
  auto bot = value("send_quillory_bot", {{"context", context}, {"joinUrl", " https://meet.example/standup "}});
  ASSERT_EQ(bot["success"], true) << bot.dump();
  EXPECT_EQ(bot["recordingId"], "306");
  ASSERT_TRUE(bot["recording"].is_object()) << bot.dump();
  EXPECT_EQ(bot["recording"]["title"], "Meeting bot recording");
  EXPECT_EQ(bot["recording"]["meetingUrl"], "https://meet.example/standup");

  // The upcoming events, and the bot switched off for one of them.
  auto events = value("list_quillory_upcoming_events", {{"context", context}});
  ASSERT_EQ(events["events"].size(), 2u) << events.dump();
  EXPECT_EQ(events["events"][0]["title"], "Engine design review");
  EXPECT_EQ(events["events"][0]["recordingEnabled"], true);
  EXPECT_EQ(events["events"][0]["permission"], "team");
  auto toggled = value("toggle_quillory_event_bot", {{"context", context}, {"eventId", " 4201 "}});
  EXPECT_EQ(toggled["success"], true) << toggled.dump();
  EXPECT_EQ(toggled["recordingEnabled"], false) << toggled.dump();
  events = value("list_quillory_upcoming_events", {{"context", context}});
  EXPECT_EQ(events["events"][0]["recordingDisabled"], true) << events.dump();

  // The tray agenda reads the selected workspace's week from the same
  // calendar: its query reaches the fake, and no fallback is logged.
  EXPECT_EQ(caller.invoke(bridge, "set_selected_workspace", {{"workspaceId", "analytical-engines"}}),
            (json{{"ok", true}, {"value", nullptr}}));
  const auto tray_query = [&]() -> json {
    for (const auto& request : cloud.requests()) {
      if (request["path"] != "/v1/graphql") continue;
      auto batch = json::parse(request["body"].get<std::string>(), nullptr, false);
      for (const auto& op : batch.is_array() ? batch : json::array({batch}))
        if (op.value("operationName", "") == "QuilloryRecorder_UpcomingEvents" && op["variables"]["limit"] == 50)
          return op["variables"];
    }
    return nullptr;
  };
  json week;
  for (int i = 0; i < 100 && week.is_null(); ++i) {
    week = tray_query();
    if (week.is_null()) program->read_for(100ms);
  }
  ASSERT_FALSE(week.is_null()) << "the tray agenda never asked the cloud calendar\n" << ql::test::printed_output(*program);
  EXPECT_EQ(week["offset"], 0);
  EXPECT_LT(week["start"].get<std::string>(), events["events"][0]["startTime"].get<std::string>());
  EXPECT_GT(week["end"].get<std::string>(), events["events"][1]["startTime"].get<std::string>());
  const auto logs = caller.recent_logs(bridge);
  EXPECT_FALSE(ql::test::any_line_contains(logs, "[TrayAgenda]")) << ql::test::printed_output(*program);

  // The offline catalogue: synced, then searched with the fake cloud gone.
  auto synced = value("sync_quillory_search_catalog", {{"context", context}, {"userId", "user-1"}});
  ASSERT_EQ(synced["authenticated"], true) << synced.dump();
  EXPECT_GT(synced["indexedCount"].get<int>(), 6) << synced.dump();
  EXPECT_EQ(cloud.stop(), 0) << ql::test::printed_output(cloud.process());
  auto offline = caller.invoke(
      bridge, "search_cloud_search_catalog",
      {{"request", {{"context", context}, {"userId", "user-1"}, {"query", "design review"}, {"limit", 10}}}});
  ASSERT_EQ(offline.value("ok", false), true) << offline.dump();
  bool design_review = false;
  for (const auto& entry : offline["value"])
    design_review = design_review || entry.dump().find("\"301\"") != std::string::npos;
  EXPECT_TRUE(design_review) << offline.dump();

  program->type("quit");
  EXPECT_EQ(program->wait_exit(60s), 0) << ql::test::printed_output(*program);
}

}  // namespace
}  // namespace ql::program::test
