// The SDK bridge over the fake agent: the initialisation and its one "init"
// line, the command exchange's failures (silence, error answers, a killed
// agent), the shut-down of an agent that will not go, and the readers'
// handling of what an agent may print.

#include <regex>

#include "bridge_fixture.hpp"
#include "support/cloud_services.hpp"
#include "support/log_capture.hpp"

namespace ql::dazize_desktop::test {
namespace {

// Beyond the shape, this fixes the two marks of a random UUID: the third group starts with 4, and
// the fourth with 8, 9, a or b.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(BridgeTest, InitSendsOneInitLineAndTheAgentShowsRunningAndInitialized) {
  // Asking for the status before any initialisation looks up the folder but starts no agent, so
  // the agent is available yet not running.
  const auto before = status();
  EXPECT_TRUE(before.agent_available);
  EXPECT_TRUE(before.native_payload_ready);
  EXPECT_FALSE(before.running);
  EXPECT_FALSE(before.initialized);
  EXPECT_EQ(before.sdk_dir, sdk.dir().string()) << "from the lookup alone";
  EXPECT_EQ(before.browser_automation_granted, std::nullopt);

  ASSERT_TRUE(init());
  const auto lines = sdk.received();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["command"], "init");
  EXPECT_TRUE(std::regex_match(lines[0]["commandId"].get<std::string>(), kUuidV4)) << lines[0];
  EXPECT_EQ(lines[0]["writeSequence"], 1);
  // The configuration travels as JSON text inside a string, not as a nested object, so its key
  // order and spacing are part of what is compared.
  EXPECT_EQ(lines[0]["params"],
            json({{"config", R"({"api_url":"https://us-west-2.api.dazize.ai","restartOnError":false,"sdkVersion":"1.2.3"})"}}));

  const auto after = status();
  EXPECT_TRUE(after.running);
  EXPECT_TRUE(after.initialized);
  EXPECT_EQ(after.package_version, "1.2.3");
  EXPECT_EQ(after.agent_path, (sdk.dir() / "kestrun").string());
  EXPECT_EQ(after.last_error, std::nullopt);
  const std::string dir = sdk.dir().string();
  // The whole text is compared to pin the field names, their order, and that unset values are
  // written as null and not left out.
  EXPECT_EQ(::ql::json::write(after),
            R"({"platformSupported":true,"agentAvailable":true,"nativePayloadReady":true,"running":true,)"
            R"("initialized":true,"reinitializing":false,"sdkDir":")" + dir + R"(","agentPath":")" + dir +
                R"(/kestrun","packageVersion":"1.2.3","lastError":null,"activeRecordingWindowId":null,)"
                R"("browserAutomationGranted":null})");

  // The agent's event after "init" reached the front end under both names.
  run_until([&] { return recorder.count("dazize-desktop-sdk-sdk-state-change") == 1; });
  // One agent event is emitted twice: under a general name with its type inside, and under a name
  // that ends in the type. The wait above is for the second.
  EXPECT_EQ(recorder.payload_texts_of("dazize-desktop-sdk-event"),
            std::vector<std::string>{R"({"type":"sdk-state-change","payload":{"state":"ready"}})"});

  ::ql::test::LogCapture log;
  // A repeated initialisation succeeds without doing anything, which the log line and the
  // unchanged count of received lines show together.
  ASSERT_TRUE(init());
  EXPECT_TRUE(log.contains("[DazizeDesktopSDK] init skipped: agent already initialized"));
  EXPECT_EQ(sdk.received().size(), 1u) << "no second launch, no second init";
}

TEST_F(BridgeTest, TheInitConfigurationCarriesTheGivenOptionsInKeyOrder) {
  BridgeInitOptions options;
  options.api_url = "https://agent.example.invalid";
  options.acquire_permissions_on_startup = std::vector<std::string>{"microphone", "screen-capture"};
  options.test_mode = true;
  ASSERT_TRUE(init(options));
  // The two options that the default configuration leaves out appear here once they are set. Keys
  // are sorted by their bytes, so "acquirePermissionsOnStartup" comes before "api_url".
  EXPECT_EQ(sdk.received().at(0)["params"]["config"],
            R"({"acquirePermissionsOnStartup":["microphone","screen-capture"],"api_url":"https://agent.example.invalid",)"
            R"("restartOnError":false,"sdkVersion":"1.2.3","testMode":true})");
  // The bridge also keeps the options themselves, and they must equal what the caller passed.
  EXPECT_EQ(*bridge->last_init_options.lock_blocking(), options);
}

// The agent takes these two commands but never answers them, while "init" is still answered, so a
// test can start normally and then wait in vain.
class SilentAgentTest : public BridgeTest {
 protected:
  SilentAgentTest() : BridgeTest(json{{"silent", {"pauseRecording", "stopRecording"}}}) {}
};

TEST_F(SilentAgentTest, ACommandWithoutAnAnswerTimesOutAndLeavesNoPendingEntry) {
  ASSERT_TRUE(init());
  auto reply = start(bridge->send_command("pauseRecording", json{{"windowId", "w1"}}));
  // The command must be waiting before the clock moves; time advanced earlier would not count
  // towards its limit.
  run_until([&] { return pending() == 1; });
  // Stops one millisecond short: at 29.999 s the command still waits, and the next millisecond
  // completes the 30 s and ends it. This pins the limit from both sides.
  runtime->advance(30s - 1ms);
  EXPECT_FALSE(reply->has_value());
  runtime->advance(1ms);
  run_until([&] { return reply->has_value(); });
  ASSERT_FALSE(**reply);
  // The number in brackets is the command's place in the numbering: "init" was 1, so this one is
  // 2.
  EXPECT_EQ((*reply)->error().message, "Timed out waiting for Dazize Desktop SDK command pauseRecording [2].");
  EXPECT_EQ(pending(), 0u);
  EXPECT_TRUE(status().running) << "a time-out does not reset the agent";
}

TEST_F(SilentAgentTest, KillingTheAgentFailsEveryWaitingCommandAtOnceAndLeavesNoZombie) {
  ASSERT_TRUE(init());
  // The process id is read while the agent is alive, since the kill and the final check both need
  // it.
  const pid_t pid = sdk.agent_pid();
  std::vector<std::shared_ptr<std::optional<AgentReply>>> replies;
  for (const char* window : {"w1", "w2", "w3"})
    replies.push_back(start(bridge->send_command("stopRecording", json{{"windowId", window}})));
  // All three commands must be waiting before the kill; one sent later would fail with the text
  // for an agent that is not running.
  run_until([&] { return pending() == 3; });
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  run_until([&] {
    return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r->has_value(); });
  });
  // Both streams end when the process dies and either reader may notice first, so the text can
  // name either one.
  const std::set<std::string> eof_texts{"Dazize Desktop SDK stdout stream reached EOF.",
                                        "Dazize Desktop SDK stderr stream reached EOF."};
  for (const auto& r : replies) {
    ASSERT_FALSE(**r);
    EXPECT_TRUE(eof_texts.contains((*r)->error().message)) << (*r)->error().message;
  }
  // Whichever reader came first resets the bridge once and fails everything that waits with its
  // own text. Two different texts would mean that the commands were failed separately.
  EXPECT_EQ((*replies[0])->error().message, (*replies[2])->error().message) << "one reset failed all three";
  EXPECT_TRUE(::ql::test::process_gone(pid)) << "the agent was reaped";
  const auto after = status();
  EXPECT_FALSE(after.running);
  EXPECT_FALSE(after.initialized);
  EXPECT_EQ(after.last_error, (*replies[0])->error().message);
  // After the reset a command is refused without being sent, so block_on() returns here without an
  // agent to answer.
  EXPECT_EQ(runtime->block_on(bridge->send_command("pauseRecording", json::object())).error().message,
            kSdkNotRunningText);
}

// Scripts an error of each shape, a string, an object and a null, and one successful result next
// to them.
class ErrorAgentTest : public BridgeTest {
 protected:
  ErrorAgentTest()
      : BridgeTest(json{{"errors", {{"pauseRecording", "no such window"}, {"resumeRecording", {{"code", 7}}},
                                    {"stopRecording", nullptr}}},
                        {"results", {{"prepareDesktopAudioRecording", "audio-window-1"}}}}) {}
};

TEST_F(ErrorAgentTest, AnErrorAnswerIsTheResultAsText) {
  ASSERT_TRUE(init());
  struct Case {
    const char* command;
    const char* text;
  };
  // A string error is passed on as it is, without quotes, while other values are written as JSON:
  // the object becomes {"code":7}. A null error still makes the command fail, with the text
  // "null".
  for (const auto& c : {Case{"pauseRecording", "no such window"}, Case{"resumeRecording", R"({"code":7})"},
                        Case{"stopRecording", "null"}}) {
    auto reply = finish(bridge->send_command(c.command, json{{"windowId", "w"}}));
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error().message, c.text) << c.command;
  }
  EXPECT_EQ(finish(prepare_audio_recording(*bridge)), "audio-window-1");
  // Error answers must clear their waiting entries just as good ones do.
  EXPECT_EQ(pending(), 0u);
}

// The agent reads the shutdown command and goes on running, so the bridge has to end it by force.
class StubbornAgentTest : public BridgeTest {
 protected:
  StubbornAgentTest() : BridgeTest(json{{"ignore_shutdown", true}}) {}
};

TEST_F(StubbornAgentTest, AnAgentThatIgnoresShutdownIsKilledAfterBothLimits) {
  ASSERT_TRUE(init());
  const pid_t pid = sdk.agent_pid();
  auto outcome = start(shutdown_bridge(*bridge));
  // As with other commands, the shutdown must be waiting before its limit can be run down.
  run_until([&] { return pending() == 1; });
  runtime->advance(30s);
  // Once the 30 s are over the bridge gives up its hold on the process, although the process is
  // still alive; that is why the next two checks look at the outcome and the process separately.
  run_until([&] { return !holds_process(); });
  EXPECT_FALSE(outcome->has_value()) << "the process gets its five seconds";
  EXPECT_FALSE(::ql::test::process_gone(pid));
  // The second limit follows the first, so the kill comes 35 s after the start.
  runtime->advance(5s);
  run_until([&] { return outcome->has_value(); });
  // The forced end doesn't count as success: the caller gets the time-out of the shutdown command
  // even though the agent is gone.
  ASSERT_FALSE(**outcome);
  EXPECT_EQ((*outcome)->error().message, "Timed out waiting for Dazize Desktop SDK command shutdown [2].");
  EXPECT_TRUE(::ql::test::process_gone(pid)) << "killed and reaped";
  const auto after = status();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.sdk_dir, sdk.dir().string()) << "the folder of the last launch stays";
}

TEST_F(BridgeTest, AShutdownTheAgentObeysEndsItAndANewInitStartsAnother) {
  // Without an agent, shutting down is a success and must not launch one just to stop it.
  EXPECT_TRUE(finish(shutdown_bridge(*bridge))) << "nothing to shut down";
  EXPECT_TRUE(sdk.received().empty());

  ASSERT_TRUE(init());
  const pid_t first = sdk.agent_pid();
  ASSERT_TRUE(finish(shutdown_bridge(*bridge)));
  EXPECT_TRUE(::ql::test::process_gone(first));
  EXPECT_EQ(sdk.received_commands(), (std::vector<std::string>{"init", "shutdown"}));
  EXPECT_FALSE(status().initialized);

  ASSERT_TRUE(init());
  EXPECT_NE(sdk.agent_pid(), first);
  // "init" was 1 and "shutdown" 2, so the new agent's first line carries 3. A count that began
  // again would repeat numbers already used.
  EXPECT_EQ(sdk.received().back()["writeSequence"], 3) << "the numbering goes on across agents";
  EXPECT_TRUE(status().initialized);
}

TEST_F(BridgeTest, TheEndOfAnOldAgentsStreamsLeavesANewerAgentAlone) {
  ASSERT_TRUE(init());
  // Owns the old agent once it is out of the bridge, so the test can decide when its streams end.
  std::optional<ChildProcess> old;
  {
    // As a re-initialisation does: the old agent is taken out, a new one
    // started before the old one's streams end.
    auto s = bridge->state.lock_blocking();
    // The three changes are made under one lock, which is released at the end of this block
    // because the initialisation below needs the same state. The flag has to be cleared, or that
    // call would be skipped as already done.
    old = std::exchange(s->process, std::nullopt);
    s->input.reset();
    s->initialized = false;
  }
  ::ql::test::LogCapture log;
  ASSERT_TRUE(init());
  const pid_t old_pid = old->pid();
  old->kill();
  EXPECT_TRUE(::ql::test::process_gone(old_pid));
  // The old agent's readers reach the end of their streams; its silent
  // standard error says so last.
  run_until([&] { return log.contains("[DazizeDesktopSDK][stderr] no output captured before stream ended"); });
  // The readers of the old agent have finished by now. Had they reset the bridge without checking
  // whose streams they read, the new agent would be shown as stopped, with an end-of-stream error.
  const auto after = status();
  EXPECT_TRUE(after.running);
  EXPECT_TRUE(after.initialized);
  EXPECT_EQ(after.last_error, std::nullopt);
}

// The agent prints bytes that are not UTF-8 after "init" and can still answer one command, so a
// reader that stopped at them would be noticed.
class StrayByteAgentTest : public BridgeTest {
 protected:
  StrayByteAgentTest() : BridgeTest(json{{"non_utf8_after_init", true}, {"results", {{"prepareDesktopAudioRecording", "a1"}}}}) {}
};

TEST_F(StrayByteAgentTest, ALineThatIsNotUtf8IsReadLossilyAndTheAgentKeepsRunning) {
  ::ql::test::LogCapture log;
  ASSERT_TRUE(init());
  EXPECT_EQ(finish(prepare_audio_recording(*bridge)), "a1") << "the stream is still read after the stray byte";
  EXPECT_TRUE(status().running);
  // The stray bytes are not an error of the agent, so none is stored.
  EXPECT_EQ(last_error(), std::nullopt);
}

class ExitingAgentTest : public BridgeTest {
 protected:
  ExitingAgentTest() : BridgeTest(json{{"exit_at_once", true}}) {}
};

TEST_F(ExitingAgentTest, AnAgentThatExitsAtOnceFailsInitWithTheEndOfItsStream) {
  ::ql::test::LogCapture log;
  auto outcome = init();
  ASSERT_FALSE(outcome);
  // The agent's exit races with the sending of "init". The readers may see the end first, the
  // command may find no agent, or the write itself may fail, so each of these outcomes is
  // accepted.
  EXPECT_TRUE(outcome.error().message == "Dazize Desktop SDK stdout stream reached EOF." ||
              outcome.error().message == "Dazize Desktop SDK stderr stream reached EOF." ||
              outcome.error().message == kSdkNotRunningText ||
              outcome.error().message.starts_with("Failed writing Dazize Desktop SDK command: "))
      << outcome.error().message;
  // Two lines, one from each reader: both streams ended without printing anything. Waiting for
  // both makes sure that the checks below see the final state.
  run_until([&] { return log.lines_with("no output captured before stream ended").size() == 2; });
  EXPECT_FALSE(status().running);
  EXPECT_TRUE(::ql::test::process_gone(sdk.agent_pid()));
}

TEST_F(BridgeTest, WithoutALauncherOrAFolderTheInitialisationSaysWhy) {
  bridge = make_bridge(std::nullopt);
  EXPECT_EQ(init().error().message, kSdkAgentUnavailable);

  AgentLauncher nowhere;
  // A lookup that finds no variable at all, so the locator has no folder to offer.
  nowhere.locator.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  bridge = make_bridge(nowhere);
  EXPECT_EQ(init().error().message, kSdkNotFoundText);
  EXPECT_FALSE(status().agent_available);

  // The agent is still in the folder, but a part of its native payload is now missing. That gives
  // a text of its own, which names the folder.
  std::filesystem::remove_all(sdk.dir() / "gstreamer-1.0");
  bridge = make_bridge(sdk.launcher());
  EXPECT_EQ(init().error().message, "Dazize Desktop SDK native payload is incomplete at " + sdk.dir().string() + ".");
  EXPECT_EQ(last_error(), std::nullopt) << "the initialisation's own failures are not stored";
}

}  // namespace
}  // namespace ql::dazize_desktop::test

namespace ql::dazize_desktop::test {
namespace {

// The agent never answers "startRecording", so a start stays under way for as long as the test
// needs.
class SlowStartTest : public BridgeTest {
 protected:
  SlowStartTest() : BridgeTest(json{{"silent", {"startRecording"}}}) {}
};

TEST_F(SlowStartTest, ABrowserSetupDuringAStartIsRefusedAtOnceAndSendsNothing) {
  ASSERT_TRUE(init());
  // Neither is reached: no local recording is named.
  const auto cloud = ::ql::test::cloud_services(app);
  const db::Database no_library(nullptr);
  // Left running on purpose: while it waits for its answer it holds the capture lock that the
  // permission request needs.
  auto started = start(start_recording(*bridge, cloud, no_library, DazizeDesktopStartRecordingRequest{"w1", "tok"},
                                       std::nullopt));
  // Once the agent has the start (it writes what it reads a moment after
  // the bridge has sent it).
  run_until([&] { return pending() == 1 && sdk.received_commands().size() == 2; });
  // The request must fail at once instead of queueing behind the start. finish() doesn't move the
  // clock, so a request that waited for the lock would never end here.
  EXPECT_EQ(finish(request_permission(*bridge, "browser-automation")).error().message, kBrowserSetupBusyText);
  EXPECT_EQ(sdk.received_commands(), (std::vector<std::string>{"init", "startRecording"}));
  runtime->advance(30s);
  run_until([&] { return started->has_value(); });
  // The start was the second command written and keeps the number 2, as the refused request used
  // none.
  EXPECT_EQ((*started)->error().message, "Timed out waiting for Dazize Desktop SDK command startRecording [2].");
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, std::nullopt) << "a failed start records no window";
  // The capture lock is free again.
  bridge->state.lock_blocking()->browser_automation_granted = true;
  // With the lock free the same request goes through. It also clears the earlier grant, which was
  // set to true just above, so that an old answer is not taken for the new one.
  EXPECT_TRUE(finish(request_permission(*bridge, "browser-automation")));
  EXPECT_EQ(bridge->state.lock_blocking()->browser_automation_granted, std::nullopt) << "the answer comes by event";
}

}  // namespace
}  // namespace ql::dazize_desktop::test

namespace ql::dazize_desktop::test {
namespace {

constexpr int kFloodEvents = 20'000;

// The agent prints this many events straight after "init", far more than the windows are meant to
// be sent.
class FloodingAgentTest : public BridgeTest {
 protected:
  FloodingAgentTest() : BridgeTest(json{{"flood_after_init", kFloodEvents}}) {}
};

// The agent floods its output right after "init": the reader gets through
// it without queueing it for the windows, so the next command's reply,
// which comes after the flood, is read while the clock stands still.
TEST_F(FloodingAgentTest, ACommandAfterAFloodOfEventsIsAnsweredAndTheWindowsGetOnlyTheBudget) {
  ASSERT_TRUE(init());
  auto reply = start(bridge->send_command("prepareDesktopAudioRecording", json::object()));
  // The bound is in real time and replaces the default 20 s, since reading the flood takes a
  // while. The manual clock isn't advanced, so the command's own limit can't run out meanwhile.
  ASSERT_TRUE(run_until([&] { return reply->has_value(); }, std::chrono::seconds(120)));
  EXPECT_TRUE(**reply) << (**reply).error().message;
  // Reading and forwarding are separate: each event still changes the bridge's state, so the
  // window id is the one set by the end of the flood, even if that event was not forwarded.
  EXPECT_EQ(bridge->state.lock_blocking()->active_recording_window_id, "flood-end")
      << "every event of the flood was read, the last one's effect kept";
  // The general name and the event's own name are each held to the budget. The check is an upper
  // bound, so it doesn't require that the whole budget is used.
  EXPECT_LE(recorder.count("dazize-desktop-sdk-event"), kEventForwardBurst);
  EXPECT_LE(recorder.count("dazize-desktop-sdk-participant-rects"), kEventForwardBurst);
}

}  // namespace
}  // namespace ql::dazize_desktop::test
