// The real program on a machine where no sound server answers: there is no
// microphone, and it says so, unless it is told to record from its
// simulated machine.

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "program_process.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct NoSoundServerProcessTest : ::testing::Test, ql::test::ProgramHome {
  ql::test::BridgeCaller caller;

  // Set in the constructor, after ProgramHome is built and before a test body starts its program,
  // because a process takes its environment when it starts.
  NoSoundServerProcessTest() { env.set("QL_RECORDER_LOG_LEVEL", "info"); }
};

TEST_F(NoSoundServerProcessTest, WithoutASoundServerThereIsNoMicrophoneAndTheProgramSaysWhy) {
  // ProgramHome points PULSE_SERVER at a socket nobody listens on.
  ql::test::ProgramProcess program({"--test-bridge"});
  auto bridge = ql::test::bridge_of(program);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(program.wait_for_line("[host] ready"));

  // The check succeeds and answers no, while the request below fails and carries the reason in its
  // error.
  EXPECT_EQ(caller.invoke(*bridge, "check_microphone_access"), (json{{"ok", true}, {"value", false}}));
  const json requested = caller.invoke(*bridge, "request_microphone_access");
  // The default is true so that a reply without "ok" fails the test instead of passing as a
  // refusal.
  EXPECT_EQ(requested.value("ok", true), false) << requested.dump();
  const std::string probe = requested.value("error", "");
  EXPECT_TRUE(probe.starts_with("The system could not find the default microphone. ")) << probe;
  EXPECT_NE(probe.find("Details: No sound server could be reached"), std::string::npos) << probe;

  const json started = caller.invoke(*bridge, "start_recording");
  EXPECT_EQ(started.value("ok", true), false) << started.dump();
  EXPECT_NE(started.value("error", "").find("No sound server could be reached"), std::string::npos)
      << started.dump();
  // The refused start must leave no recording behind: the call still succeeds, with null as its
  // value.
  EXPECT_EQ(caller.invoke(*bridge, "get_current_recording_id"), (json{{"ok", true}, {"value", nullptr}}));

  const auto logs = caller.recent_logs(*bridge);
  EXPECT_TRUE(ql::test::any_line_contains(logs, "No sound server could be reached"));
  // Absence tells something here because the line before found an entry: with empty logs this
  // check alone would pass.
  EXPECT_FALSE(ql::test::any_line_contains(logs, "simulated"));
}

TEST_F(NoSoundServerProcessTest, TheSimulatedMachineIsUsedOnlyWhenAskedFor) {
  // The home still has no sound server; the extra argument is the difference from the test above.
  ql::test::ProgramProcess program({"--test-bridge", "--simulated-audio"});
  auto bridge = ql::test::bridge_of(program);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(program.wait_for_line("[host] ready"));
  EXPECT_EQ(caller.invoke(*bridge, "check_microphone_access"), (json{{"ok", true}, {"value", true}}));
  const json devices = caller.invoke(*bridge, "list_audio_devices");
  EXPECT_NE(devices.dump().find("Simulated Microphone"), std::string::npos) << devices.dump();
}

}  // namespace
}  // namespace ql::program::test
