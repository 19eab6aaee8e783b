// A saved meeting regenerated on the cloud engine, against the fake cloud
// program: the real program, signed in, sends the recording's audio to the
// fake's file transcription, which reports the audio's own length, so the
// command ends with the transcript saved rather than refusing it as short
// or waiting on the service.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "bridge_caller.hpp"
#include "bridged_home.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/temp_file.hpp"
#include "fake_cloud_process.hpp"
#include "program_process.hpp"
#include "support/wav_bytes.hpp"

namespace ql::program::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

struct CloudRoadTranscriptTest : ql::test::BridgedHomeTest {};

TEST_F(CloudRoadTranscriptTest, ARegeneratedTranscriptOnTheCloudEngineEndsSaved) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  fs::create_directories(home.app_data());
  ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                    json{{"local_api_base", cloud.address()},
                                         {"use_local_ql", true},
                                         {"transcription_backend", "ql_transcription"}}
                                        .dump()));
  // 40.2 s of 16 kHz mono audio, as a meeting on the cloud engine saves it.
  const fs::path folder = home.root() / "recordings" / "rec-1";
  fs::create_directories(folder);
  const std::string pcm(static_cast<std::size_t>(16000 * 2 * 40.2), '\0');
  std::ofstream(folder / "mixed_audio.wav", std::ios::binary)
      << ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, pcm);
  library_rows(fmt::format(
      "INSERT INTO recordings (id, created_at, title, audio_path, storage_dir, record_end, duration) VALUES "
      "('rec-1', '2024-01-01T10:00:00Z', 'Harbour budget', '{}', '{}', '2024-01-01T10:00:40Z', 40)",
      (folder / "mixed_audio.wav").string(), folder.string()));

  ASSERT_NO_FATAL_FAILURE(start_healthy());
  ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ql::test::printed_output(*program);

  const auto began = std::chrono::steady_clock::now();
  const auto regenerated = caller.invoke(bridge, "retranscribe_recording", {{"recordingId", "rec-1"}});
  EXPECT_EQ(regenerated, ql::test::ok_reply(nullptr)) << ql::test::printed_output(*program);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 60s);
  const auto rows = library_rows("SELECT transcript FROM recordings WHERE id = 'rec-1'");
  ASSERT_EQ(rows.size(), 1u);
  const std::string transcript = rows[0].text("transcript").value_or("");
  EXPECT_NE(transcript.find("Hello from the fake cloud."), std::string::npos) << transcript;
}

}  // namespace
}  // namespace ql::program::test
