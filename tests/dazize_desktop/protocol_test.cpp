// The agent's lines as the readers handle them, without an agent: protocol
// failures become the last error, events change the bridge's state and the
// presence stores and reach the front end, plain lines are only logged.

#include "bridge_fixture.hpp"
#include "json/outside.hpp"
#include "support/log_capture.hpp"

namespace ql::dazize_desktop::test {
namespace {

class LineTest : public BridgeTest {
 protected:
  void line(std::string_view text, std::string_view stream = "stdout") {
    runtime->block_on(handle_agent_line(*bridge, stream, text, budget));
  }
  void event(const std::string& type, const json& payload) {
    line("dazize_ai_command|" + json{{"type", "event"}, {"event", json{{"type", type}, {"payload", payload}}.dump()}}.dump());
  }
  static json window(const std::string& id, const std::string& platform = "zoom", const std::string& url = "") {
    json w{{"id", id}, {"platform", platform}};
    if (!url.empty()) w["url"] = url;
    return json{{"window", w}};
  }
  AgentEventBudget budget{runtime->clock()};
};

TEST_F(LineTest, ProtocolFailuresBecomeTheLastErrorAndTheReaderGoesOn) {
  struct Case {
    const char* line;
    const char* error_start;
  };
  for (const auto& c : {
           Case{"dazize_ai_command|", "Failed to parse Dazize Desktop SDK protocol message: "},
           Case{"dazize_ai_command|{not json", "Failed to parse Dazize Desktop SDK protocol message: "},
           Case{R"(dazize_ai_command|{"type":"other"})", R"(Unknown Dazize Desktop SDK protocol message type: Some("other"))"},
           Case{R"(dazize_ai_command|{"type":7})", "Unknown Dazize Desktop SDK protocol message type: None"},
           Case{R"(dazize_ai_command|{})", "Unknown Dazize Desktop SDK protocol message type: None"},
           Case{R"(dazize_ai_command|{"type":"event"})", "Dazize Desktop SDK event missing event payload."},
           Case{R"(dazize_ai_command|{"type":"event","event":{}})", "Dazize Desktop SDK event missing event payload."},
           Case{R"(dazize_ai_command|{"type":"event","event":"{}"})", "Failed to parse Dazize Desktop SDK event: "},
           Case{R"(dazize_ai_command|{"type":"event","event":"[1"})", "Failed to parse Dazize Desktop SDK event: "},
           Case{R"(dazize_ai_command|{"type":"response"})", "Dazize Desktop SDK response missing commandId."},
       }) {
    bridge->state.lock_blocking()->last_error.reset();
    line(c.line, "stderr");
    const auto error = last_error();
    ASSERT_TRUE(error) << c.line;
    EXPECT_TRUE(error->starts_with(c.error_start)) << c.line << " gave " << *error;
  }
  EXPECT_TRUE(recorder.names().empty());
}

// An array nested `depth` deep, as text.
std::string nested_array(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(LineTest, LinesNestedPastTheBoundAreRefusedWithoutEverBecomingATree) {
  constexpr std::size_t kDeep = 300'000;
  const std::string deep = nested_array(kDeep);
  const std::string event_text = R"({"type":"participant-rects","payload":)" + deep + "}";
  struct Case {
    std::string line;
    const char* error;
  };
  const std::string outer_too_deep = "Failed to parse Dazize Desktop SDK protocol message: nesting deeper than 127 levels";
  for (const auto& c : {
           Case{"dazize_ai_command|" + json{{"type", "event"}, {"event", event_text}}.dump(),
                "Failed to parse Dazize Desktop SDK event: nesting deeper than 127 levels"},
           Case{R"(dazize_ai_command|{"type":"event","event":"x","extra":)" + deep + "}", outer_too_deep.c_str()},
           Case{"dazize_ai_command|" + deep, outer_too_deep.c_str()},
           // A response for a command nobody waits for.
           Case{R"(dazize_ai_command|{"type":"response","commandId":"gone","status":"error","result":)" + deep + "}",
                outer_too_deep.c_str()},
       }) {
    bridge->state.lock_blocking()->last_error.reset();
    line(c.line);
    EXPECT_EQ(last_error(), c.error) << c.line.substr(0, 80);
  }
  EXPECT_TRUE(recorder.names().empty()) << "nothing of a refused line reaches the front end";

  // At the bound itself the event is read and forwarded whole.
  event("participant-rects", json::parse(nested_array(ql::json::kMaxNesting - 1)));
  EXPECT_EQ(recorder.count("dazize-desktop-sdk-participant-rects"), 1u);
}

TEST_F(LineTest, AnErrorReplyTooDeepToReadFailsItsWaitingCommandAtOnce) {
  auto [sender, receiver] = make_oneshot<AgentReply>();
  bridge->state.lock_blocking()->pending.emplace("c-1", std::move(sender));
  line(R"(dazize_ai_command|{"type":"response","commandId":"c-1","status":"error","result":{"why":)" +
       nested_array(300'000) + "}}");
  auto reply = receiver.try_recv();
  ASSERT_TRUE(reply) << "the command was answered";
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().message, "Failed to parse Dazize Desktop SDK protocol message: nesting deeper than 127 levels");
  EXPECT_EQ(pending(), 0u);
}

TEST_F(LineTest, AFloodOfEventsIsForwardedAndLoggedWithinItsBudgetButChangesTheStateWhole) {
  ::ql::test::LogCapture log;
  const auto flood = [&](int n, const std::string& id) {
    for (int i = 0; i < n; ++i) event("participant-rects", {{"n", i}});
    event("recording-started", window(id));
  };
  flood(1000, "w1");
  EXPECT_EQ(recorder.count("dazize-desktop-sdk-event"), kEventForwardBurst);
  EXPECT_EQ(log.lines_with("event=").size(), kEventLogBurst);
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, "w1")
      << "an event past the budget still has its effect";
  EXPECT_EQ(budget.total_unforwarded(), 1001u - kEventForwardBurst);

  // A second later the budget has refilled by its rate, and the first line
  // logged says how much went unsaid before it.
  runtime->advance(std::chrono::seconds(1));
  recorder.clear();
  flood(1000, "w2");
  EXPECT_EQ(recorder.count("dazize-desktop-sdk-event"), static_cast<std::size_t>(kEventForwardsPerSecond));
  EXPECT_EQ(log.lines_with("event=").size(), kEventLogBurst + static_cast<std::size_t>(kEventLogLinesPerSecond));
  const auto summary = log.lines_with("not passed to the windows");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].find(std::to_string(1001u - kEventForwardBurst) + " not passed to the windows, " +
                            std::to_string(1001u - kEventLogBurst) + " not logged"),
            std::string::npos)
      << summary[0];
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, "w2");
}

TEST_F(LineTest, PlainLinesAreLoggedAtWarnOnlyWhenTheyMentionTrouble) {
  ::ql::test::LogCapture log;
  line("Screen PERMISSION missing", "stderr");
  line("all quiet");
  line("dazize_ai_command");  // the prefix without its bar is a plain line
  EXPECT_EQ(log.lines_with("[DazizeDesktopSDK][stderr] Screen PERMISSION missing").size(), 1u);
  EXPECT_TRUE(log.lines_with("WARN").size() >= 1u);
  for (const auto& l : log.lines_with("all quiet")) EXPECT_EQ(l.find("WARN"), std::string::npos) << l;
  EXPECT_EQ(last_error(), std::nullopt);
}

TEST_F(LineTest, EventsKeepTheActiveWindowAndTheBrowserGrantAndReachTheFrontEnd) {
  event("recording-started", window("w1"));
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, "w1");
  event("recording-ended", window("w2"));
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, "w1") << "another window ended";
  event("recording-ended", json::object());
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, std::nullopt);

  event("permission-status", {{"permission", "microphone"}, {"granted", true}});
  EXPECT_EQ(bridge->state.lock_blocking()->browser_automation_granted, std::nullopt);
  event("permission-status", {{"permission", "browser-automation"}, {"granted", false}});
  EXPECT_EQ(bridge->state.lock_blocking()->browser_automation_granted, false);

  bridge->state.lock_blocking()->initialized = true;
  event("shutdown", json::object());
  EXPECT_FALSE(bridge->state.lock_blocking()->initialized);
  EXPECT_EQ(bridge->state.lock_blocking()->browser_automation_granted, std::nullopt);

  EXPECT_EQ(recorder.count("dazize-desktop-sdk-event"), 6u);
  EXPECT_EQ(recorder.payload_texts_of("dazize-desktop-sdk-recording-started"),
            std::vector<std::string>{R"({"window":{"id":"w1","platform":"zoom"}})"});
  EXPECT_GT(bridge->events.last_event_ms() + 1, 0u);
  EXPECT_TRUE(bridge->events.event_since_init());
}

TEST_F(LineTest, AnEventNameThatCannotBeAnEventIsForwardedOnlyAsTheWholeEvent) {
  for (const char* type : {"bad name", "a/b", "x:y", "", "ünicode"}) event(type, json{{"n", 1}});
  EXPECT_EQ(recorder.count("dazize-desktop-sdk-event"), 5u);
  EXPECT_EQ(recorder.names(), std::vector<std::string>(5, "dazize-desktop-sdk-event"));
  event("upload-progress", json{{"n", 2}});
  EXPECT_EQ(recorder.payload_texts_of("dazize-desktop-sdk-upload-progress"), std::vector<std::string>{R"({"n":2})"});
}

TEST_F(LineTest, MeetingEventsFeedThePresenceStores) {
  event("meeting-detected", window("z1", "zoom", "https://us02web.zoom.us/j/1234567?pwd=x"));
  event("meeting-detected", window("s1", "Slack", "https://app.slack.com/huddle/T1/C2"));
  presence->read([](const SdkPresence& p) {
    EXPECT_EQ(p.window_history.at("z1").meeting_identity, "zoom:1234567");
    EXPECT_EQ(p.last_meeting_identity, "app.slack.com/huddle/T1/C2");
    EXPECT_EQ(p.huddle_window, "s1");
    ASSERT_TRUE(p.zoom_entry);
    EXPECT_EQ(p.zoom_entry->meeting_url, "https://us02web.zoom.us/j/1234567?pwd=x");
  });
  event("meeting-closed", window("s1"));
  EXPECT_EQ(presence->read([](const SdkPresence& p) { return slack_huddle_state(p); }), SdkPresenceState::Closed);
  EXPECT_EQ(presence->read([](const SdkPresence& p) { return sdk_meeting_observation_reason(p, "app.slack.com/huddle/T1/C2"); }),
            "sdk-meeting-closed");

  // A window the agent reports under another platform is no huddle any
  // more, without being closed.
  event("meeting-detected", window("s2", "slack"));
  event("meeting-updated", window("s2", "teams"));
  EXPECT_EQ(presence->read([](const SdkPresence& p) { return slack_huddle_state(p); }), SdkPresenceState::Unknown);

  event("meeting-detected", {{"window", {{"id", 7}}}});  // no string id: nothing
  presence->write([](SdkPresence& p) { reset_sdk_presence(p); });
  presence->read([](const SdkPresence& p) {
    EXPECT_TRUE(p.window_history.empty());
    EXPECT_EQ(p.zoom_entry, std::nullopt);
    EXPECT_EQ(p.last_meeting_identity, "app.slack.com/huddle/T1/C2") << "the reset keeps the last identity";
    EXPECT_EQ(sdk_meeting_observation_reason(p, "zoom:1234567"), "sdk-bridge-reset");
  });
}

}  // namespace
}  // namespace ql::dazize_desktop::test
