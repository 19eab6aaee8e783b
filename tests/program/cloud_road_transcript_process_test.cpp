// A saved meeting regenerated on the cloud engine, against the fake cloud
// program: the real program, signed in, sends the recording's audio to the
// fake's file transcription, which reports the audio's own length, so the
// command ends with the transcript saved rather than refusing it as short
// or waiting on the service. A cloud that takes the audio and then hangs
// up, or never answers, ends the regeneration within the program's own
// bound with a reason the user can read, and the next one saves.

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

constexpr const char* kTranscribeFile = "/v3/rest/recorder/transcribe-file";

struct CloudRoadTranscriptTest : ql::test::BridgedHomeTest {
  // The regeneration may wait on a silent cloud for its whole bound: this
  // caller waits longer than that, so that the program's own answer is
  // what the test reads.
  ql::test::BridgeCaller patient{std::chrono::minutes(5)};

  // Settings for the cloud engine at `cloud`, and a saved 40.2 s meeting
  // of 16 kHz mono audio, as a meeting on the cloud engine saves it.
  void saved_cloud_meeting(ql::test::FakeCloudProcess& cloud) {
    // Kept in a storage folder the user chose.
    const fs::path folder = home.root() / "recordings" / "rec-1";
    fs::create_directories(home.app_data());
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      json{{"local_api_base", cloud.address()},
                                           {"use_local_ql", true},
                                           {"transcription_backend", "ql_transcription"},
                                           {"recordings_storage_root", folder.parent_path().string()}}
                                          .dump()));
    fs::create_directories(folder);
    const std::string pcm(static_cast<std::size_t>(16000 * 2 * 40.2), '\0');
    std::ofstream(folder / "mixed_audio.wav", std::ios::binary)
        << ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, pcm);
    library_rows(fmt::format(
        "INSERT INTO recordings (id, created_at, title, audio_path, storage_dir, record_end, duration) VALUES "
        "('rec-1', '2024-01-01T10:00:00Z', 'Harbour budget', '{}', '{}', '2024-01-01T10:00:40Z', 40)",
        (folder / "mixed_audio.wav").string(), folder.string()));
  }

  std::string saved_transcript() {
    const auto rows = library_rows("SELECT transcript FROM recordings WHERE id = 'rec-1'");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? std::string() : rows[0].text("transcript").value_or("");
  }
};

TEST_F(CloudRoadTranscriptTest, ARegeneratedTranscriptOnTheCloudEngineEndsSaved) {
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(saved_cloud_meeting(cloud));

  ASSERT_NO_FATAL_FAILURE(start_healthy());
  ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ql::test::printed_output(*program);

  const auto began = std::chrono::steady_clock::now();
  const auto regenerated = caller.invoke(bridge, "retranscribe_recording", {{"recordingId", "rec-1"}});
  EXPECT_EQ(regenerated, ql::test::ok_reply(nullptr)) << ql::test::printed_output(*program);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 60s);
  const std::string transcript = saved_transcript();
  EXPECT_NE(transcript.find("Hello from the fake cloud."), std::string::npos) << transcript;
}

TEST_F(CloudRoadTranscriptTest, ACloudThatTakesTheAudioAndHangsUpOrNeverAnswersEndsTheRegenerationWithAReason) {
  // The fake reads the whole upload, then closes the connection without a
  // word, or keeps it open and never answers. Either way the regeneration
  // answers by itself within the bound the program sets for the cloud's
  // silence (a minute and a little for this file), not at a caller's
  // limit, in words rather than the HTTP client's text; the fault is taken
  // once, so the next regeneration saves the transcript.
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << ql::test::printed_output(cloud.process());
  ASSERT_NO_FATAL_FAILURE(saved_cloud_meeting(cloud));
  ASSERT_NO_FATAL_FAILURE(start_healthy());
  ASSERT_TRUE(ql::test::sign_in_through_fake(caller, bridge, *program, cloud)) << ql::test::printed_output(*program);

  struct Case {
    const char* kind;
    const char* reason;  // what the user reads of it
    std::chrono::seconds within;
  };
  const Case cases[] = {
      {"hang", "did not answer", 150s},
      {"drop", "broke off", 30s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(cloud.fault("POST", kTranscribeFile, c.kind));
    const auto began = std::chrono::steady_clock::now();
    const auto failed = patient.invoke(bridge, "retranscribe_recording", {{"recordingId", "rec-1"}});
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, c.within) << "the regeneration did not end by itself";
    ASSERT_EQ(failed.value("ok", true), false) << failed.dump();
    const std::string error = failed.value("error", "");
    EXPECT_TRUE(error.starts_with("Quillory transcription failed: ")) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    for (const char* raw : {"url (", "curl", "the command did not answer", "retranscribe_recording"})
      EXPECT_EQ(error.find(raw), std::string::npos) << error;
    EXPECT_EQ(saved_transcript(), "") << "nothing was saved";

    const auto regenerated = caller.invoke(bridge, "retranscribe_recording", {{"recordingId", "rec-1"}});
    EXPECT_EQ(regenerated, ql::test::ok_reply(nullptr)) << ql::test::printed_output(*program);
    const std::string transcript = saved_transcript();
    EXPECT_NE(transcript.find("Hello from the fake cloud."), std::string::npos) << transcript;
    // The next case starts from a recording without a transcript again.
    library_rows("UPDATE recordings SET transcript = NULL WHERE id = 'rec-1'");
  }
}

}  // namespace
}  // namespace ql::program::test
