// The meeting commands through the command surface, as the front end calls
// them: argument decoding, the reply texts, and the shell's refusal when
// AppState is not managed.

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "meeting_fixture.hpp"

namespace ql::meeting::test {
namespace {

// Goes through the shell by command name instead of calling the functions directly, so decoding
// and reply encoding are tested along with the body.
class MeetingCommandsTest : public MeetingTest {
 protected:
  MeetingCommandsTest() { commands::install_command_surface(app); }

  // The runtime is run until idle before the reply is fetched without waiting. A command that
  // never answers therefore fails its comparison with "no reply" instead of hanging the test.
  platform::Reply call(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto rx = shell.invoke(command, std::move(payload));
    runtime->run_until_idle();
    auto reply = rx.try_recv();
    if (!reply) return {false, "no reply"};
    return *reply;
  }
  static platform::Reply ok(std::string text) { return {true, std::move(text)}; }
  // Errors travel as JSON strings, so the expected text gets quotes and escapes here. ok() takes
  // text that is already JSON, which is why string replies are written with their quotes.
  static platform::Reply refused(const std::string& text) { return {false, nlohmann::json(text).dump()}; }
};

// The calls share one state, so their order matters: each getter reads what an earlier setter left
// behind, and the two refused calls come after the grace period has been read.
TEST_F(MeetingCommandsTest, RepliesAreTheJsonTheFrontEndReads) {
  EXPECT_EQ(call("set_meeting_end_option", {{"behavior", "fixed"}, {"graceSeconds", 120}}), ok("null"));
  EXPECT_EQ(call("get_meeting_end_behavior"), ok(R"("fixed")"));
  EXPECT_EQ(call("get_meeting_end_grace_period"), ok("120"));
  // A null graceSeconds passes decoding and is refused by the command's own rule for "fixed"; 45
  // is refused because it is not one of the four allowed delays.
  EXPECT_EQ(call("set_meeting_end_option", {{"behavior", "fixed"}, {"graceSeconds", nullptr}}),
            refused("A fixed meeting end delay is required"));
  EXPECT_EQ(call("set_meeting_end_option", {{"behavior", "fixed"}, {"graceSeconds", 45}}),
            refused("Meeting end delay must be 15, 30, 60, or 120 seconds"));
  EXPECT_EQ(call("set_detection_sensitivity", {{"level", "Very_High"}}), ok("null"));
  EXPECT_EQ(call("get_detection_sensitivity"), ok(R"("veryhigh")"));
  EXPECT_EQ(call("get_advanced_detection"), ok("true"));
  EXPECT_EQ(call("get_meeting_detection_status"), ok("false"));
  EXPECT_EQ(call("get_active_meeting_note_prompt"), ok("null"));
  EXPECT_EQ(call("check_meeting_now"),
            ok(R"({"is_active":false,"app_name":null,"confidence":0.0,"meeting_url":null,"detection_method":null})"));
  EXPECT_EQ(call("clear_meeting_debug_events"), ok("null"));
}

// The second start also replies with success but spawns no second loop, hence the count of one.
// Switching detection off ends the running loop, and a stop after that still succeeds with nothing
// left to stop.
TEST_F(MeetingCommandsTest, StartAndSwitchOffThroughTheSurface) {
  EXPECT_EQ(call("start_meeting_detection"), ok("null"));
  EXPECT_EQ(call("start_meeting_detection"), ok("null"));
  EXPECT_EQ(loops->spawned, 1);
  EXPECT_EQ(call("set_meeting_detection_enabled", {{"enabled", false}}), ok("null"));
  EXPECT_EQ(loops->running(), 0);
  EXPECT_EQ(call("get_meeting_detection_enabled"), ok("false"));
  EXPECT_EQ(call("stop_meeting_detection"), ok("null"));
}

// A wrong type, a negative number, a fraction and a missing argument each fail. The cells keep
// their starting values of true and 30 and no settings file appears, so nothing was changed or
// saved on the way to the refusal.
TEST_F(MeetingCommandsTest, BadArgumentsAreRefusedBeforeTheBodyRuns) {
  EXPECT_FALSE(call("set_meeting_detection_enabled", {{"enabled", "no"}}).success);
  EXPECT_FALSE(call("set_meeting_end_grace_period", {{"seconds", -5}}).success);
  EXPECT_FALSE(call("set_meeting_end_grace_period", {{"seconds", 1.5}}).success);
  EXPECT_FALSE(call("set_auto_record_threshold", nlohmann::json::object()).success);
  EXPECT_TRUE(cell(&app::AppState::meeting_detection_enabled));
  EXPECT_EQ(cell(&app::AppState::meeting_end_grace_period), 30u);
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

// Uses a bare application in which the commands are installed but no AppState is managed. The
// shell itself must answer with an error that names the field and the command, encoded as a JSON
// string like other refusals.
TEST(MeetingCommandsWithoutState, AreRefusedByTheShell) {
  ql::test::RealApp bare;
  commands::install_command_surface(bare.app);
  auto rx = bare.shell.invoke("get_meeting_detection_enabled", nlohmann::json::object(), "main");
  bare.runtime->run_until_idle();
  auto reply = rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply,
            (platform::Reply{false, nlohmann::json("state not managed for field `state` on command "
                                                   "`get_meeting_detection_enabled`. You must call `.manage()` "
                                                   "before using this command")
                                        .dump()}));
}

}  // namespace
}  // namespace ql::meeting::test
