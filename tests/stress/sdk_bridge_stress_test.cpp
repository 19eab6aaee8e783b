// The SDK bridge's command exchange on the multi-threaded runtime with the
// real clock: many commands sent at once to the fake agent reach it as
// whole lines, numbered without gaps, and each gets its own answer; a
// command racing the agent's death fails with the reset's text.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dazize_desktop/agent_protocol.hpp"
#include "dazize_desktop/bridge.hpp"
#include "dazize_desktop/bridge_commands.hpp"
#include "stress_support.hpp"
#include "support/fake_sdk_agent.hpp"

namespace ql::stress::test {
namespace {

using nlohmann::json;

class SdkExchangeStressTest : public StressTest {
 protected:
  SdkExchangeStressTest() {
    bridge = std::make_shared<dazize_desktop::DazizeDesktopBridge>(
        rt, events, audio::MonotonicMillis::since_process_start(clock), sdk.launcher(),
        std::make_shared<dazize_desktop::SdkPresenceStore>());
    EXPECT_TRUE(rt.block_on(bridge->initialize({}), kHangLimit));
  }

  // Echoes each command's own params back as its result.
  ::ql::test::FakeSdkFolder sdk{json{{"quiet", true}, {"echo_params", true}}};
  EventBus events;
  std::shared_ptr<dazize_desktop::DazizeDesktopBridge> bridge;
};

TEST_F(SdkExchangeStressTest, FiftyConcurrentCommandsArriveWholeAndNumberedWithoutGaps) {
  constexpr int kCommands = 50;
  std::uint64_t next_first = 2;  // "init" was 1
  for (int round = 0; round < 3; ++round) {
    std::vector<JoinHandle<dazize_desktop::AgentReply>> replies;
    for (int i = 0; i < kCommands; ++i) {
      json params{{"windowId", "w" + std::to_string(round) + "-" + std::to_string(i)},
                  {"padding", std::string(static_cast<std::size_t>(i) * 97, 'x')}};
      replies.push_back(spawn(rt.executor(), bridge->send_command("pauseRecording", params)));
    }
    std::set<std::string> answered;
    for (auto& r : replies) {
      auto reply = rt.block_on(r.join(), kHangLimit);
      ASSERT_TRUE(reply) << reply.error().message;
      answered.insert((*reply)["windowId"].get<std::string>());
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCommands)) << "each command got its own answer";

    // The fake parsed every line it received: none was cut or interleaved.
    const auto lines = sdk.received();
    ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(kCommands) * (round + 1));
    std::vector<std::uint64_t> sequences;
    for (auto it = lines.end() - kCommands; it != lines.end(); ++it)
      sequences.push_back((*it)["writeSequence"].get<std::uint64_t>());
    std::sort(sequences.begin(), sequences.end());
    for (int i = 0; i < kCommands; ++i) ASSERT_EQ(sequences[i], next_first + i) << "round " << round;
    next_first += kCommands;
    ASSERT_EQ(bridge->state.lock_blocking()->pending.size(), 0u);
  }
}

TEST_F(SdkExchangeStressTest, CommandsRacingTheAgentsDeathEndWithAnAnswerOrTheResetText) {
  const pid_t pid = sdk.agent_pid();
  std::vector<JoinHandle<dazize_desktop::AgentReply>> replies;
  for (int i = 0; i < 20; ++i) {
    replies.push_back(spawn(rt.executor(), bridge->send_command("pauseRecording", json{{"windowId", std::to_string(i)}})));
    if (i == 10) ::kill(pid, SIGKILL);
  }
  for (auto& r : replies) {
    auto reply = rt.block_on(r.join(), kHangLimit);
    if (reply) continue;
    const auto& text = reply.error().message;
    EXPECT_TRUE(text == dazize_desktop::kSdkNotRunningText || text.ends_with("stream reached EOF.") ||
                text.starts_with("Failed writing Dazize Desktop SDK command: "))
        << text;
  }
  EXPECT_TRUE(rt.block_on(dazize_desktop::shutdown_bridge(*bridge), kHangLimit));
  EXPECT_TRUE(::ql::test::process_gone(pid));
  EXPECT_EQ(bridge->state.lock_blocking()->pending.size(), 0u);
}

}  // namespace
}  // namespace ql::stress::test
