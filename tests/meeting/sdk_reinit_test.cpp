// Re-initialising the SDK bridge when its agent falls silent, and the
// loop's watchdog that asks for it. The agent is the fake SDK agent, a real
// child process started through the bridge's launcher; time is the manual
// clock.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <thread>

#include "dazize_desktop/bridge.hpp"
#include "support/fake_sdk_agent.hpp"
#include "meeting/sdk_reinit.hpp"
#include "meeting/sdk_watchdog.hpp"
#include "support/log_capture.hpp"
#include "support/real_app.hpp"

namespace ql::meeting::test {
namespace {

using namespace std::chrono_literals;
using dazize_desktop::BridgeInitOptions;
using dazize_desktop::DazizeDesktopBridge;

bool process_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

class SdkBridgeTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  SdkBridgeTest() {
    auto launcher = sdk.launcher();
    launcher.start = [this](const ChildSpec& spec) -> Result<ChildProcess> {
      ++launches;
      if (launch_failure) return fail(*launch_failure);
      return ChildProcess::start(spec);
    };
    bridge = std::make_shared<DazizeDesktopBridge>(*runtime, events,
                                                   audio::MonotonicMillis(runtime->clock(), runtime->clock().now()),
                                                   std::move(launcher), std::make_shared<dazize_desktop::SdkPresenceStore>());
  }

  void initialize() {
    BridgeInitOptions options;
    options.api_url = "https://api.example.invalid";
    ASSERT_TRUE(runtime->block_on(bridge->initialize(options)));
  }
  pid_t agent_pid() {
    auto r = bridge->state.lock_blocking();
    return r->process ? r->process->pid() : -1;
  }
  bool initialized() { return bridge->state.lock_blocking()->initialized; }

  // Runs the runtime until `done` holds; the blocking pool's work finishes
  // on its own threads meanwhile.
  template <class F>
  void run_until(F done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the condition never came";
      runtime->run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  // Lets a spawned re-initialisation run to its end through its pause.
  void run_reinitialization_through_its_pause() {
    run_until([&] { return runtime->manual_clock()->pending() > 0; });
    runtime->advance(kSdkReinitPause);
    run_until([&] { return !bridge->reinitializing.load(); });
  }

  // No events: the tests count the bridge's own.
  ::ql::test::FakeSdkFolder sdk{nlohmann::json{{"quiet", true}}};
  std::shared_ptr<DazizeDesktopBridge> bridge;
  int launches = 0;
  std::optional<std::string> launch_failure;
  EventRecorder recorder{events};
};

TEST_F(SdkBridgeTest, TwoSpawnsBackToBackRestartTheAgentOnce) {
  initialize();
  const pid_t old_pid = agent_pid();
  bridge->presence().write([](auto& p) { dazize_desktop::record_sdk_window_history(p, "w1", "zoom:1"); });
  runtime->advance(5s);
  bridge->events.note_event();
  ::ql::test::LogCapture log;

  spawn_sdk_bridge_reinitialization(*runtime, events, bridge);
  spawn_sdk_bridge_reinitialization(*runtime, events, bridge);
  run_reinitialization_through_its_pause();

  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"dazize-desktop-sdk-reinitializing",
                                                        "dazize-desktop-sdk-reinitialized"}));
  EXPECT_EQ(recorder.payload_texts_of("dazize-desktop-sdk-reinitializing"), std::vector<std::string>{"null"});
  EXPECT_EQ(log.lines_with("[DazizeDesktopSDK] reinit already in flight; skipping duplicate").size(), 1u);
  EXPECT_TRUE(log.contains("[DazizeDesktopSDK] reinitializing never-emitting idle agent"));
  EXPECT_FALSE(log.contains("reinit failed"));

  EXPECT_EQ(launches, 2);
  EXPECT_TRUE(process_gone(old_pid)) << "the old agent is ended and reaped";
  EXPECT_NE(agent_pid(), old_pid);
  EXPECT_FALSE(process_gone(agent_pid()));
  EXPECT_TRUE(initialized());
  EXPECT_FALSE(bridge->events.event_since_init());
  EXPECT_EQ(bridge->events.last_event_ms(), bridge->events.now_ms()) << "silence counts from the restart";
  EXPECT_EQ(bridge->events.last_event_ms(), 5500u);
  EXPECT_EQ(bridge->presence().read([](const auto& p) { return sdk_meeting_observation_reason(p, "zoom:1"); }),
            "sdk-bridge-reset");
}

TEST_F(SdkBridgeTest, AnActiveCaptureOrAWaitingCommandOnlySkips) {
  initialize();
  const pid_t pid = agent_pid();
  for (int variant = 0; variant < 2; ++variant) {
    {
      auto r = bridge->state.lock_blocking();
      r->active_recording_window_id.reset();
      r->pending.clear();
      if (variant == 0) r->active_recording_window_id = "window-7";
      if (variant == 1) r->pending.emplace("cmd-1", make_oneshot<dazize_desktop::AgentReply>().first);
    }
    ::ql::test::LogCapture log;
    runtime->block_on(reinitialize_sdk_bridge_task(*runtime, events, bridge));
    EXPECT_EQ(log.lines_with("[DazizeDesktopSDK] silence recovery skipped: capture or command active").size(), 1u);
    EXPECT_FALSE(log.contains("reinit failed"));
    EXPECT_TRUE(recorder.names().empty());
    EXPECT_EQ(agent_pid(), pid);
    EXPECT_FALSE(process_gone(pid));
    EXPECT_TRUE(initialized());
    EXPECT_FALSE(bridge->reinitializing.load());
  }
  EXPECT_EQ(launches, 1);
}

TEST_F(SdkBridgeTest, ABridgeNeverInitializedIsLeftAlone) {
  ::ql::test::LogCapture log;
  runtime->block_on(reinitialize_sdk_bridge_task(*runtime, events, bridge));
  EXPECT_TRUE(log.contains("[MeetingDetect] Dazize SDK reinit failed: no stored init options; SDK was never initialized"));
  EXPECT_TRUE(recorder.names().empty());
  EXPECT_EQ(launches, 0);
}

TEST_F(SdkBridgeTest, AFailedStartLeavesNoAgentAndNoSecondEvent) {
  initialize();
  const pid_t old_pid = agent_pid();
  launch_failure = "kestrun: not found";
  ::ql::test::LogCapture log;
  spawn_sdk_bridge_reinitialization(*runtime, events, bridge);
  run_reinitialization_through_its_pause();
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"dazize-desktop-sdk-reinitializing"});
  EXPECT_TRUE(log.contains("[MeetingDetect] Dazize SDK reinit failed: kestrun: not found"));
  EXPECT_TRUE(process_gone(old_pid));
  EXPECT_EQ(agent_pid(), -1);
  EXPECT_FALSE(initialized());
  EXPECT_EQ(bridge->events.last_event_ms(), 0u);
}

TEST_F(SdkBridgeTest, WithNoAgentLeftItPausesThenStartsOne) {
  initialize();
  std::optional<ChildProcess> taken;
  {
    auto r = bridge->state.lock_blocking();
    taken = std::exchange(r->process, std::nullopt);
  }
  spawn_sdk_bridge_reinitialization(*runtime, events, bridge);
  run_until([&] { return runtime->manual_clock()->pending() > 0; });
  runtime->advance(kSdkReinitPause - 1ms);
  EXPECT_EQ(launches, 1) << "not before the pause is over";
  runtime->advance(1ms);
  run_until([&] { return !bridge->reinitializing.load(); });
  EXPECT_EQ(launches, 2);
  EXPECT_NE(agent_pid(), -1);
  EXPECT_FALSE(process_gone(taken->pid())) << "an agent the bridge no longer holds is not touched";
}

class SdkWatchdogTest : public SdkBridgeTest {
 protected:
  SdkWatchdogTest() {
    // An event, then the initialisation: silence is measured from the event.
    runtime->advance(1s);
    bridge->events.note_event();
    bridge->events.note_initialized();
  }
  bool fires(SdkWatchdogTick tick = {true, true, false}) {
    return watchdog.should_reinitialize(tick, bridge->events, runtime->clock().now());
  }
  SdkSilenceWatchdog watchdog;
};

TEST_F(SdkWatchdogTest, FiresAfterTwoMinutesOfSilenceAndNotAgainWithinFiveMinutes) {
  runtime->advance(120000ms);
  EXPECT_FALSE(fires()) << "exactly 120000 ms";
  runtime->advance(1ms);
  EXPECT_TRUE(fires());
  EXPECT_FALSE(fires());
  runtime->advance(299s);
  EXPECT_FALSE(fires()) << "within 300 s of the last request";
  runtime->advance(1s);
  EXPECT_TRUE(fires());
}

TEST_F(SdkWatchdogTest, StaysQuietUnlessAnUnrecordedMeetingIsOnAndTheAgentSilent) {
  runtime->advance(10min);
  EXPECT_FALSE(fires({false, true, false}));
  EXPECT_FALSE(fires({true, false, false}));
  EXPECT_FALSE(fires({true, true, true})) << "a local recording runs";
  bridge->events.note_event();
  runtime->advance(10min);
  EXPECT_FALSE(fires()) << "the agent spoke since its initialisation";
  bridge->events.note_initialized();
  EXPECT_TRUE(fires());
}

TEST_F(SdkBridgeTest, TheWatchdogNeverFiresBeforeAnyEvent) {
  SdkSilenceWatchdog watchdog;
  runtime->advance(1h);
  EXPECT_FALSE(watchdog.should_reinitialize({true, true, false}, bridge->events, runtime->clock().now()));
}

TEST_F(SdkWatchdogTest, TheStepLogsTheSilenceAndRestartsTheBridge) {
  initialize();
  runtime->advance(1s);
  bridge->events.note_event();
  bridge->events.note_initialized();
  runtime->advance(125500ms);
  ::ql::test::LogCapture log;
  EXPECT_TRUE(watchdog.check(*runtime, events, bridge, {true, true, false}));
  EXPECT_TRUE(log.contains(
      "[MeetingDetect] Dazize SDK silent for 125s during an active meeting; reinitializing the bridge"));
  run_reinitialization_through_its_pause();
  EXPECT_EQ(recorder.count("dazize-desktop-sdk-reinitialized"), 1u);
  EXPECT_FALSE(watchdog.check(*runtime, events, bridge, {true, true, false})) << "silence counts from the restart";
}

}  // namespace
}  // namespace ql::meeting::test
