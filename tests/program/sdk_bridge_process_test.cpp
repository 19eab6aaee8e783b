// The outside recording SDK's bridge in the real program, with the fake SDK
// agent in the folder DAZIZE_DESKTOP_SDK_DIR names: the agent starts and is
// initialised, a recording's start and stop reach it and its events come
// back as the program's, a kill -9 of the agent fails the command waiting
// on it with the reset's text and leaves no zombie, and the shut-down ends
// the agent.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bridge_caller.hpp"
#include "program_process.hpp"
#include "support/fake_sdk_agent.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;


// Polls `done` for up to `bound` of real time.
template <class F>
bool eventually(F done, std::chrono::milliseconds bound = 10s) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct CloudRoadSdkBridgeTest : ::testing::Test, ql::test::ProgramHome {
  // The agent never answers a pause: a command for the kill to catch.
  ql::test::FakeSdkFolder sdk{json{{"silent", {"pauseRecording"}}}};
  ql::test::BridgeCaller caller;
  std::optional<ql::test::ProgramProcess> program;
  ql::test::BridgeAddress bridge;

  CloudRoadSdkBridgeTest() { env.set("DAZIZE_DESKTOP_SDK_DIR", sdk.dir().string()); }
};

TEST_F(CloudRoadSdkBridgeTest, TheProgramDrivesTheAgentAndReapsItWhenItIsKilled) {
  ql::test::start_bridged_program(program, bridge, {});

  ASSERT_EQ(caller.invoke(bridge, "init_dazize_desktop_bridge", {{"options", {{"testMode", true}}}}), ql::test::ok_reply(nullptr));
  auto status = caller.invoke(bridge, "get_dazize_desktop_bridge_status");
  ASSERT_EQ(status.value("ok", false), true) << status.dump();
  EXPECT_EQ(status["value"]["running"], true);
  EXPECT_EQ(status["value"]["initialized"], true);
  EXPECT_EQ(status["value"]["sdkDir"], sdk.dir().string());
  const pid_t first = sdk.agent_pid();
  ASSERT_GT(first, 0);

  ASSERT_EQ(caller.invoke(bridge, "start_dazize_desktop_recording",
                          {{"request", {{"windowId", "w1"}, {"uploadToken", "upload-token"}}}}),
            ql::test::ok_reply(nullptr));
  EXPECT_TRUE(program->wait_for_line(R"([event] dazize-desktop-sdk-recording-started {"window":{"id":"w1"}})", 10s));
  ASSERT_EQ(caller.invoke(bridge, "stop_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}}), ql::test::ok_reply(nullptr));
  EXPECT_TRUE(program->wait_for_line(R"([event] dazize-desktop-sdk-recording-ended {"window":{"id":"w1"}})", 10s));
  EXPECT_EQ(sdk.received_commands(), (std::vector<std::string>{"init", "startRecording", "stopRecording"}));

  // A command waits on the agent; the agent is killed outright.
  json paused;
  std::thread waiting([&] {
    ql::test::BridgeCaller own;
    paused = own.invoke(bridge, "pause_dazize_desktop_recording", {{"request", {{"windowId", "w1"}}}});
  });
  ASSERT_TRUE(eventually([&] { return sdk.received_commands().size() == 4; }));
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  waiting.join();
  EXPECT_EQ(paused.value("ok", true), false) << paused.dump();
  const std::string reset = paused.value("error", "");
  EXPECT_TRUE(reset == "Dazize Desktop SDK stdout stream reached EOF." ||
              reset == "Dazize Desktop SDK stderr stream reached EOF.")
      << paused.dump();
  EXPECT_TRUE(ql::test::process_gone(first)) << "the killed agent was reaped, no zombie left";
  status = caller.invoke(bridge, "get_dazize_desktop_bridge_status");
  EXPECT_EQ(status["value"]["running"], false);
  EXPECT_EQ(status["value"]["lastError"], reset);

  // A new agent, then the shut-down ends it.
  ASSERT_EQ(caller.invoke(bridge, "init_dazize_desktop_bridge"), ql::test::ok_reply(nullptr));
  const pid_t second = sdk.agent_pid();
  ASSERT_NE(second, first);
  EXPECT_EQ(caller.invoke(bridge, "shutdown_dazize_desktop_bridge"), ql::test::ok_reply(nullptr));
  EXPECT_TRUE(ql::test::process_gone(second));
  EXPECT_EQ(sdk.received_commands().back(), "shutdown");
  status = caller.invoke(bridge, "get_dazize_desktop_bridge_status");
  EXPECT_EQ(status["value"]["running"], false);
  EXPECT_EQ(status["value"]["initialized"], false);
}

}  // namespace
}  // namespace ql::program::test
