// A meeting recorded on the cloud engine while the cloud goes away: the
// recording's live run as the program wires it (the real cloud loop, the
// library's row, the fake cloud's live socket sending lines as the audio
// arrives), the fake stopped part-way, then the finaliser with the
// session's own hooks. What the user reads must be so: the live lines that
// came are kept and said to be kept, and the loss of the connection is said
// in the user's words.

#include <gtest/gtest.h>

#include <fstream>

#include "cloud/http_clients.hpp"
#include "recording_core/recording_finalizer.hpp"
#include "recording_flows/session_services.hpp"
#include "session_fixture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/signed_in.hpp"
#include "support/wav_bytes.hpp"
#include "transcription/cloud_live_stream.hpp"
#include "transcription/live_queue_support.hpp"
#include "transcription/live_viewer_registry.hpp"

namespace ql::recording_flows::test {
namespace {

using namespace std::chrono_literals;

class CloudStopTest : public SessionTest {
 protected:
  CloudStopTest() {
    cloud.accept_any_token();
    // The live socket trusts the fake's authority, as the REST clients do.
    auto speech = state.try_get<transcription::TranscriptionServices>();
    auto cloud_speech = std::make_shared<transcription::CloudSpeechService>();
    cloud_speech->trust = cloud.trust();
    speech->cloud_speech = std::move(cloud_speech);
    viewers = speech->live_viewers;
    ::ql::test::store_tokens_for(app, "production");
    ::ql::test::sign_in(app, "tok", "org-7");
    ::ql::test::FakeLiveTranscriptionScript script;
    script.as_audio_arrives = {::ql::test::FakeLiveTranscription::transcript("Budget is approved", true),
                               ::ql::test::FakeLiveTranscription::transcript("Harbour opens in May", true)};
    script.audio_bytes_per_line = 6400;  // one 200 ms frame
    cloud.live().set_script(script);

    // The recording's row and folder, with its audio saved as a meeting
    // on the cloud engine saves it.
    fs::create_directories(folder);
    const std::string pcm(16000 * 2 * 4, '\0');
    std::ofstream(folder / "mixed_audio.wav", std::ios::binary)
        << ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, pcm);
    db::Recording r;
    r.id = id;
    r.title = "Recording";
    r.storage_dir = folder.string();
    r.audio_path = (folder / "mixed_audio.wav").string();
    EXPECT_TRUE(runtime->block_on(db::insert_recording(*database, r)));
    set_current(id);
  }

  // Real time for the fake's answers, with the clock still.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return ::ql::test::pump_runtime_until(*runtime, done, limit);
  }
  // The clock moved in 20 ms steps (a live pass), real time after each.
  void tick(Duration d) {
    for (auto moved = Duration(0); moved < d; moved += 20ms) {
      runtime->advance(20ms);
      pump_until([] { return false; }, 2ms);
    }
  }
  std::size_t lines_heard() { return recorded.count("deepgram-transcript"); }
  std::vector<nlohmann::json> toasts() { return recorded.payloads_of("recorder-toast"); }

  void start_live_run() {
    auto [mtx, mrx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    auto [stx, srx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    mic = std::move(mtx);
    speaker = std::move(stx);
    recording_core::LiveTranscriptionInputs in{.app = recording->recorder(),
                                               .backend = "ql_transcription",
                                               .session_id = id,
                                               .live_mic = std::move(mrx),
                                               .live_speaker = std::move(srx),
                                               .recording_dir = folder,
                                               .hosted_canonical_live = hosted.subscribe(),
                                               .outcome = outcome,
                                               .is_recording = is_recording};
    live = spawn(runtime->executor(), run_live_transcription_task(*recording, std::move(in)));
  }
  // Speech on both sources: one line of the fake's for every 200 ms frame.
  void speak(int blocks) {
    transcription::test::push_live_blocks(mic, blocks, 0.25f);
    transcription::test::push_live_blocks(speaker, blocks, 0.25f);
  }

  // The stop: the audio ends, the finaliser takes the live task over and
  // runs with the session's own hooks (post-processing left out).
  void finalize() {
    is_recording->store(false);
    mic = {};
    speaker = {};
    recording_core::SessionHooks hooks;
    add_session_services(*recording, hooks);
    hooks.start_post_processing = [](std::string, std::optional<std::string>) {};
    recording_core::RecordingFinalizerInputs in{recording->recorder()};
    in.recording_id = id;
    in.backend = "ql_transcription";
    in.transcription_join_limit = recording_core::recording_transcription_allowance(in.backend);
    in.live_transcription_task = std::move(live);
    in.outcome = outcome;
    in.save_failed = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<bool>(false);
    spawn_detached(
        runtime->executor(),
        [](recording_core::RecordingFinalizerInputs in, std::shared_ptr<const recording_core::SessionHooks> hooks,
           std::shared_ptr<bool> done) -> Task<void> {
          co_await recording_core::finalize_recording(std::move(in), std::move(hooks));
          *done = true;
        }(std::move(in), std::make_shared<const recording_core::SessionHooks>(std::move(hooks)), done),
        "finalizer");
    for (int i = 0; i < 6000 && !*done; ++i) tick(20ms);
    ASSERT_TRUE(*done);
  }

  ::ql::test::FakeCloud cloud;
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(cloud.trust())};
  const std::string id = "recording_1";
  fs::path folder = root / id;
  std::shared_ptr<transcription::LiveTranscriptViewerRegistry> viewers;
  audio::WatchSender<bool> hosted{false};
  recording_core::SharedLiveOutcome outcome = std::make_shared<recording_core::LiveTranscriptionOutcome>();
  std::shared_ptr<std::atomic<bool>> is_recording = std::make_shared<std::atomic<bool>>(true);
  Sender<audio::AudioBlock> mic;
  Sender<audio::AudioBlock> speaker;
  JoinHandle<void> live;
};

TEST_F(CloudStopTest, TheLinesHeardBeforeTheCloudStoppedAreKeptAndSaidToBe) {
  ASSERT_TRUE(viewers->set_viewer(id, "transcript-tab", true));
  start_live_run();
  ASSERT_TRUE(pump_until([&] {
    tick(20ms);
    return cloud.live().connection_count() == 1;
  }));
  speak(20);  // two 200 ms frames: two lines
  ASSERT_TRUE(pump_until([&] {
    tick(20ms);
    return lines_heard() == 2;
  }));
  // The lines are the recording's, in its row and its transcript file,
  // while it runs (the file is written after the row).
  const std::string lines = "[Speaker 1] Budget is approved\n[Speaker 1] Harbour opens in May";
  EXPECT_TRUE(pump_until([&] {
    tick(20ms);
    return row(id)->transcript == lines && read_file(folder / "transcript.txt").value_or("") == lines + "\n";
  }, 5s));
  EXPECT_EQ(row(id)->transcript, lines);
  EXPECT_EQ(read_file(folder / "transcript.txt").value_or(""), lines + "\n");

  // The cloud goes away; the loop tries five times over 15.5 s, then stops.
  cloud.stop();
  speak(1);  // the next pass finds the stream's reader ended
  for (int i = 0; i < 400 && toasts().size() < 2; ++i) tick(100ms);
  ASSERT_EQ(toasts().size(), 2u) << nlohmann::json(toasts()).dump();
  EXPECT_EQ(toasts()[0]["title"], transcription::kCloudReconnectToastTitle);
  EXPECT_EQ(toasts()[1], (nlohmann::json{{"level", "error"},
                                         {"title", "Quillory transcription stopped"},
                                         {"description", transcription::kCloudStoppedToastText}}));

  // The stop: the saved audio's pass fails with the cloud still away, and
  // the live transcript stands, as the toast says.
  recorded.clear();
  ASSERT_NO_FATAL_FAILURE(finalize());
  ASSERT_EQ(toasts().size(), 1u) << nlohmann::json(toasts()).dump();
  EXPECT_EQ(toasts()[0]["title"], "Final transcription incomplete");
  const std::string said = toasts()[0]["description"].get<std::string>();
  EXPECT_TRUE(said.starts_with("The live transcript was saved, but the final audio pass failed: ")) << said;
  EXPECT_NE(said.find("Quillory could not be reached"), std::string::npos) << said;
  for (const char* raw : {"url (", "127.0.0.1", "Couldn't connect", "WebSocket", "End of file"})
    EXPECT_EQ(said.find(raw), std::string::npos) << said;
  EXPECT_EQ(row(id)->transcript, lines);
}

}  // namespace
}  // namespace ql::recording_flows::test
