// The recording backend's six commands through the command surface, as the
// front end calls them, against the fake cloud: each answers with its
// declared record (or null), and a malformed record argument is refused
// before its body runs.

#include "backend_fixture.hpp"
#include "commands/dispatch.hpp"
#include "support/program_services.hpp"

namespace ql::dazize_desktop::test {
namespace {

using ql::test::FakeReply;

// Adds the command surface to the backend fixture, so that a test sends a command name and a JSON
// payload and gets back the reply a window would see.
class BackendCommandsTest : public RecordingBackendTest {
 protected:
  // The base constructor has already opened the database and the fake cloud's members exist, so
  // both can be handed to the application here. The window "main" is added because invoke() sends
  // its commands from it.
  BackendCommandsTest() {
    shell.add_window("main");
    cloud.manage(app);
    ::ql::test::manage_program_services(app);
    app.state.manage(database);
    commands::install_command_surface(app);
  }

  // Sends a command and pumps the manual runtime until the reply is there, since nothing else
  // drives the command's work. If the pump gives up, the test is marked as failed and a stand-by
  // reply is returned. Its body is a quoted JSON string, so that answered() can still parse it.
  platform::Reply invoke(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    std::optional<platform::Reply> reply;
    EXPECT_TRUE(pump_until([&] {
      // try_recv() doesn't block; a blocking receive would keep this thread from running the very
      // work that produces the reply.
      if (auto r = rx.try_recv()) reply = *r;
      return reply.has_value();
    }));
    return reply.value_or(platform::Reply{false, "\"no reply\""});
  }
  // For commands that must succeed. It uses EXPECT because ASSERT can't be used in a function that
  // returns a value, so after a refusal the body is still parsed and handed back.
  nlohmann::json answered(const std::string& command, nlohmann::json payload = nlohmann::json::object()) {
    auto reply = invoke(command, std::move(payload));
    EXPECT_TRUE(reply.success) << command << ": " << reply.body;
    return nlohmann::json::parse(reply.body);
  }
};

TEST_F(BackendCommandsTest, TheSixCommandsAnswer) {
  add_recording("rec-1");
  // An empty object is a valid status answer: the status command below still reports that
  // recording is ready.
  fake.on_rest("GET", "recorder/dazize/status", FakeReply::json(200, "{}"));
  fake.on_rest("POST", "recorder/dazize/sdk-upload",
               FakeReply::json(200, R"({"sdkUploadId":"up-1","uploadToken":"t","apiUrl":"https://sdk"})"));
  fake.on_rest("POST", "recorder/dazize/refresh-asset", FakeReply::json(200, R"({"asset_url":"https://a/2.mp4"})"));
  fake.on_rest("POST", "recorder/dazize/playback", FakeReply::json(200, R"({"interviewId":"i-1"})"));

  // Nothing has been stored yet, so these are the defaults. The call must stay ahead of the one
  // that changes them.
  EXPECT_EQ(answered("get_dazize_desktop_recording_settings"),
            nlohmann::json::parse(R"({"enabled":true,"mode":"video","autoRecord":true,"standbyTakeoverEnabled":true})"));
  EXPECT_EQ(answered("set_dazize_desktop_recording_settings",
                     {{"settings", {{"enabled", true}, {"mode", "audio_only"}, {"autoRecord", false}}}}),
            nullptr);
  // The status reflects the settings just stored: the mode is now audio_only. The take-over flag
  // was left out of that payload and reads as true.
  auto status = answered("get_dazize_desktop_recording_status");
  EXPECT_EQ(status["message"], "Video meeting recording is ready.");
  EXPECT_EQ(status["mode"], "audio_only");
  EXPECT_EQ(status["standbyTakeoverEnabled"], true);

  auto upload = answered("create_dazize_desktop_sdk_upload", {{"request", {{"localRecordingId", "rec-1"}}}});
  EXPECT_EQ(upload, nlohmann::json::parse(
                        R"({"sdkUploadId":"up-1","uploadToken":"t","apiUrl":"https://sdk","recordingMode":"video"})"));
  // The request named neither a mode nor a meeting. The body sent to the cloud takes its mode from
  // the stored settings, audio_only, and writes the missing meeting fields as explicit nulls
  // instead of dropping them.
  EXPECT_EQ(fake.requests_to(ql::test::FakeCloud::rest_path("recorder/dazize/sdk-upload")).back().body,
            R"({"localRecordingId":"rec-1","meetingUrl":null,"meetingTitle":null,"mode":"audio_only"})");

  EXPECT_EQ(answered("refresh_dazize_desktop_asset", {{"interviewId", "i-1"}}), "https://a/2.mp4");
  auto playback = answered("get_dazize_desktop_playback", {{"localRecordingId", "rec-1"}});
  EXPECT_EQ(playback["interviewId"], "i-1");
  // The cloud's reply holds just the interview id, so this false is filled in by the command.
  EXPECT_EQ(playback["fallbackToLocalUpload"], false);
  // The calls above leave two links for the recording: part 0 without a cloud id, shown as "-",
  // and part 1 bound to interview i-1.
  EXPECT_EQ(links_of("rec-1"), (std::vector<std::string>{"0:dazize:processing:-", "1:dazize:processing:i-1"}));

  // Both payloads spell the mode unlike the "video" and "audio_only" used above: one has a capital
  // letter, the other is cut to "audio". invoke() is used directly, as answered() would count the
  // expected refusal as a failure.
  for (const auto& [command, payload] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"set_dazize_desktop_recording_settings", {{"settings", {{"enabled", true}, {"mode", "Video"}}}}},
           {"create_dazize_desktop_sdk_upload", {{"request", {{"mode", "audio"}}}}},
       }) {
    EXPECT_FALSE(invoke(command, payload).success) << command;
  }
}

}  // namespace
}  // namespace ql::dazize_desktop::test
