#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/mic_reinit.hpp"
#include "support/log_capture.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::SimDevice;

struct AudioDeviceCommandsTest : SurfaceTest {
  AudioDeviceCommandsTest() { state.manage(audio::make_audio_devices(host)); }

  // Calls `command` and keeps the runtime (and its clock) going until the
  // reply arrives: some bodies finish on the blocking pool.
  std::optional<platform::Reply> call_until_reply(const std::string& command, json payload = json::object()) {
    auto rx = shell.invoke(command, std::move(payload), "main");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      runtime->run_until_idle();
      if (auto reply = rx.try_recv()) return *reply;
      if (runtime->manual_clock()->pending() > 0) runtime->advance(10ms);
      else std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  ql::test::TestHome home;
  std::shared_ptr<platform::SimAudioHost> host =
      std::make_shared<platform::SimAudioHost>(runtime->clock(), runtime->executor());
};

TEST_F(AudioDeviceCommandsTest, AudioReinitAsksForANewMicrophoneAndSystemAudioInput) {
  ql::test::LogCapture log;
  ASSERT_FALSE(audio::mic_reinit_request().pending());
  ASSERT_FALSE(audio::speaker_reinit_requested().load());
  EXPECT_EQ(call("request_audio_reinit"), ok("null"));
  const bool mic = audio::mic_reinit_request().pending();
  const bool speaker = audio::speaker_reinit_requested().exchange(false);
  audio::mic_reinit_request().reset();  // process-wide: leave it as found
  EXPECT_TRUE(mic);
  EXPECT_TRUE(speaker);
  EXPECT_TRUE(log.contains("[AUDIO] Mic reinit requested: public request_audio_reinit API"));
  EXPECT_TRUE(log.contains("[AUDIO] Speaker reinit requested: public request_audio_reinit API"));
}

TEST_F(AudioDeviceCommandsTest, SampleRateIsValidatedBeforeTheStore) {
  EXPECT_EQ(call("get_sample_rate"), ok("16000"));
  EXPECT_EQ(call("set_sample_rate", json{{"rate", 32000}}),
            failure("Invalid sample rate: 32000. Valid rates: [16000, 22050, 44100, 48000]"));
  EXPECT_FALSE(std::filesystem::exists(home.app_data() / "settings.json"));
  EXPECT_EQ(call("set_sample_rate", json{{"rate", 48000}}), ok("null"));
  EXPECT_EQ(call("get_sample_rate"), ok("48000"));
  auto store = settings.open(home.app_data() / "settings.json").value();
  store->set("audio_sample_rate", "48000");
  EXPECT_EQ(call("get_sample_rate"), ok("16000"));
  store->set("audio_sample_rate", -5);
  EXPECT_EQ(call("get_sample_rate"), ok("16000"));
}

TEST_F(AudioDeviceCommandsTest, WithoutAMicrophoneAccessIsDenied) {
  const std::string probe_text =
      "The system could not find the default microphone. Check that the sound server (PulseAudio or PipeWire) is "
      "running and that the microphone is not muted or disabled in the sound settings. Also make sure the microphone "
      "is connected and enabled. Details: no default input device is configured";
  EXPECT_EQ(call_until_reply("check_microphone_access"), ok("false"));
  EXPECT_EQ(call_until_reply("request_microphone_access"), failure(probe_text));
  EXPECT_EQ(count_logged("[Microphone] Microphone readiness probe failed: " + probe_text), 1);
}

TEST_F(AudioDeviceCommandsTest, WithAMicrophoneAccessIsGranted) {
  host->plug(SimDevice{"mic-1", "Desk Mic"});
  host->set_default_input("mic-1");
  EXPECT_EQ(call_until_reply("check_microphone_access"), ok("true"));
  EXPECT_EQ(call_until_reply("request_microphone_access"), ok("null"));
}

TEST_F(AudioDeviceCommandsTest, DeviceListMarksDefaultsByName) {
  host->plug(SimDevice{"a", "Desk Mic", true, false});
  host->plug(SimDevice{"b", "Desk Mic", true, false});
  host->plug(SimDevice{"c", std::nullopt, true, false});
  host->plug(SimDevice{"d", "Dock", true, true});
  host->plug(SimDevice{"e", "Speakers", false, true});
  host->set_default_input("b");
  auto reply = call_until_reply("list_audio_devices");
  ASSERT_TRUE(reply && reply->success) << (reply ? reply->body : "no reply");
  auto entry = [](std::string name, bool is_default, std::string type) {
    return json{{"id", name}, {"name", name}, {"is_default", is_default}, {"device_type", type}};
  };
  EXPECT_EQ(json::parse(reply->body), (json{entry("Desk Mic", true, "Input"), entry("Desk Mic", true, "Input"),
                                            entry("Dock", false, "Input"), entry("Dock", false, "Output"),
                                            entry("Speakers", false, "Output")}));
  EXPECT_EQ(reply->body.substr(0, 22), R"([{"id":"Desk Mic","nam)");

  host->fail_listing("server gone");
  EXPECT_EQ(call_until_reply("list_audio_devices"), failure("server gone"));
}

TEST_F(AudioDeviceCommandsTest, MicrophoneSelectionRoundTrip) {
  auto reply = call("set_microphone_device", json{{"device", "  System-Default "}});
  ASSERT_TRUE(reply && reply->success);
  EXPECT_EQ(json::parse(reply->body),
            (json{{"requestedDevice", nullptr}, {"activeDevice", nullptr}, {"status", "idle"}, {"error", nullptr}}));
  EXPECT_EQ(reply->body.substr(0, 19), R"({"requestedDevice":)");
  EXPECT_EQ(call("get_microphone_state", json{{"legacyDevice", " Old "}})->body,
            R"({"requestedDevice":null,"activeDevice":null,"status":"idle","error":null})");
}

}  // namespace
}  // namespace ql::commands::test
