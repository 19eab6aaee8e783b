// Re-transcription through the command surface: a recording's folder with
// its audio, a loopback fake of Deepgram's pre-recorded endpoint, and the
// scripted engine behind the Whisper model cache.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/settings_values.hpp"
#include "core/event_bus.hpp"
#include "core/transcription_activity.hpp"
#include "library_fixture.hpp"
#include "models/whisper_catalogue.hpp"
#include "support/name_swapper.hpp"
#include "support/net/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_bytes.hpp"
#include "transcription/deepgram_service.hpp"
#include "transcription/retranscription.hpp"
#include "transcription/whisper_engine.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using ::ql::test::FakeReply;

std::string deepgram_answer(const std::string& words) {
  return R"({"results":{"channels":[{"alternatives":[{"transcript":"x","confidence":0.9,"words":[)" + words +
         "]}]}]}}";
}
std::string word(const std::string& w, double start, int speaker) {
  return fmt::format(R"({{"word":"{}","punctuated_word":"{}","start":{},"end":{},"confidence":0.9,"speaker":{}}})", w,
                     w, start, start + 0.5, speaker);
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RetranscribeCommandTest : public LibraryTest {
 protected:
  RetranscribeCommandTest() {
    auto service = std::make_shared<transcription::DeepgramService>();
    service->base_url = "ws://127.0.0.1:" + std::to_string(deepgram.port());
    service->keys = std::make_shared<transcription::FixedDeepgramKeys>("K");
    speech->deepgram = service;
    set_setting("transcription_backend", "deepgram");
    use_storage_root(home.root() / "library");
  }

  void set_setting(const std::string& key, nlohmann::json value) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set(key, std::move(value));
  }

  // A recording whose folder holds two seconds of audio.
  void add_with_audio(const std::string& id, const std::string& transcript, const std::string& kind = "recording") {
    auto r = recording(id, "2026-01-02T03:04:05Z", "Talk", "", transcript, kind);
    r.storage_dir = (folder_of(id)).string();
    r.duration = 2;
    fs::create_directories(folder_of(id));
    ::ql::test::write_bytes(folder_of(id) / "audio.wav",
                            ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, ::ql::test::tone_pcm16(16000, 1, 2)));
    insert(r);
  }
  fs::path folder_of(const std::string& id) const { return home.root() / "library" / id; }

  // The local leg's pieces, on the model file the catalogue chooses.
  Task<Result<transcription::TranscriptData>> file_chunks(std::string id, std::vector<float> samples) {
    return transcription::whisper_transcribe_file_chunks(*speech, std::move(id), std::move(samples),
                                                         models::whisper_model_file_choice(recorder_app));
  }

  std::optional<std::string> column(const std::string& id, const std::string& name) {
    auto rows = runtime->block_on(database->run([id, name](db::Connection& c) -> Result<std::optional<std::string>> {
      auto st = QL_TRY(c.prepare("SELECT " + name + " FROM recordings WHERE id = ?1"));
      st.bind(1, id);
      auto all = QL_TRY(st.query_all());
      if (all.empty()) return std::nullopt;
      return all[0].text(name);
    }));
    return rows ? *rows : std::nullopt;
  }

  ::ql::test::FakeServer deepgram;
  // The transcription services the command surface was wired with.
  std::shared_ptr<transcription::TranscriptionServices> speech = state.try_get<transcription::TranscriptionServices>();
  EventRecorder recorded{events};
};

TEST_F(RetranscribeCommandTest, DeepgramReplacesTheTranscriptAndTheFirstBackupStays) {
  add_with_audio("rec-1", "  the old words \n");
  deepgram.enqueue("POST", "/v1/listen",
                   FakeReply::json(200, deepgram_answer(word("hello", 0, 0) + "," + word("there", 0.5, 1))));
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}), ok("null"));

  auto seen = deepgram.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/v1/listen?model=nova-3&punctuate=true&smart_format=true&diarize=true&language=multi");
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Token K");
  EXPECT_EQ(seen[0].headers.get("Content-Type"), "audio/wav");
  EXPECT_EQ(seen[0].body, read_text(folder_of("rec-1") / "audio.wav"));

  const auto backup = folder_of("rec-1") / "transcript.pre-retranscribe.txt";
  EXPECT_EQ(read_text(backup), "the old words");
  EXPECT_EQ(column("rec-1", "transcript"), "[Speaker 1] hello\n\n[Speaker 2] there\n\n");
  EXPECT_EQ(column("rec-1", "transcription_provider"), "deepgram");
  EXPECT_EQ(column("rec-1", "diarization_mode"), "deepgram");
  EXPECT_EQ(column("rec-1", "transcription_model"), std::nullopt);
  EXPECT_TRUE(fs::exists(folder_of("rec-1") / "transcript.json"));
  // The saved audio (2 s) is longer than the words: the file keeps it.
  EXPECT_EQ(nlohmann::json::parse(read_text(folder_of("rec-1") / "transcript.json"))["duration"], 2.0);

  EXPECT_EQ(recorded.names(), (std::vector<std::string>{"retranscribe-started", "retranscribe-progress",
                                                        "retranscribe-progress", "retranscribe-progress",
                                                        "retranscribe-completed"}));
  const auto progress = recorded.payload_texts_of("retranscribe-progress");
  EXPECT_EQ(progress[0], R"({"recordingId":"rec-1","stage":"transcribing","current":null,"total":null,"percent":null})");
  EXPECT_EQ(progress[1], R"({"recordingId":"rec-1","stage":"uploading","current":null,"total":null,"percent":null})");
  EXPECT_EQ(progress[2], R"({"recordingId":"rec-1","stage":"saving","current":null,"total":null,"percent":100})");
  EXPECT_EQ(recorded.payload_texts_of("retranscribe-completed"),
            std::vector<std::string>{R"({"recordingId":"rec-1","backend":"deepgram"})"});

  // A second run keeps the first backup; a refused key names Deepgram's answer.
  deepgram.enqueue("POST", "/v1/listen", FakeReply::json(200, deepgram_answer(word("again", 0, 0))));
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}), ok("null"));
  EXPECT_EQ(read_text(backup), "the old words");
  EXPECT_EQ(column("rec-1", "transcript"), "[Speaker 1] again\n\n");

  deepgram.enqueue("POST", "/v1/listen", FakeReply::text(401, "bad key"));
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}),
            failure("Deepgram transcription failed: API error: Deepgram API error 401 Unauthorized: bad key"));

  // An answer without words: no transcript, nothing replaced.
  deepgram.enqueue("POST", "/v1/listen", FakeReply::json(200, R"({"results":{"channels":[]}})"));
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}),
            failure("Deepgram returned no transcript segments"));
  EXPECT_EQ(column("rec-1", "transcript"), "[Speaker 1] again\n\n");
}

TEST_F(RetranscribeCommandTest, ASecondCallWhileOneRunsIsRefusedAndTheIdLeavesWhenItEnds) {
  add_with_audio("rec-1", "");
  FakeReply slow = FakeReply::json(200, deepgram_answer(word("hi", 0, 0)));
  slow.delay = std::chrono::milliseconds(1500);
  deepgram.on("POST", "/v1/listen", slow);
  auto first = shell.invoke("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}, "main");
  // Let the first call take its place before the second arrives.
  for (int i = 0; i < 2000 && !deepgram.wait_for_requests(1, std::chrono::milliseconds(1)); ++i)
    runtime->run_until_idle();
  EXPECT_EQ(call("get_active_retranscription_ids"), ok(R"(["rec-1"])"));
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}),
            failure("Transcription is already running for this recording"));
  std::optional<platform::Reply> settled;
  for (int i = 0; i < 30000 && !settled; ++i) {
    runtime->run_until_idle();
    if (auto r = first.try_recv()) settled = *r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(settled, ok("null"));
  EXPECT_EQ(call("get_active_retranscription_ids"), ok("[]"));
  // No backup for a recording without a previous transcript.
  EXPECT_FALSE(fs::exists(folder_of("rec-1") / "transcript.pre-retranscribe.txt"));

  // A recording without a row fails and also leaves the set.
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "missing"}}), failure("Recording not found"));
  EXPECT_EQ(call("get_active_retranscription_ids"), ok("[]"));
}

TEST_F(RetranscribeCommandTest, ASnippetRetryRecordsItsOutcomeAndSendsNoPipelineEvents) {
  add_with_audio("snip-1", "old", "snippet");
  set_setting("dictation_stt_backend", "deepgram");
  set_setting("transcription_backend", "whisper");
  deepgram.enqueue("POST", "/v1/listen", FakeReply::json(200, deepgram_answer(word("hi", 0, 0))));
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "snip-1"}}), ok("null"));
  EXPECT_EQ(recorded.names(), (std::vector<std::string>{"snippets-updated", "retranscribe-progress",
                                                        "retranscribe-progress", "retranscribe-completed",
                                                        "snippets-updated"}));
  auto debug = nlohmann::json::parse(column("snip-1", "auto_trigger_debug").value_or("{}"));
  EXPECT_EQ(debug["dictationOutcome"]["status"], "succeeded");
  EXPECT_EQ(debug["dictationOutcome"]["retryCount"], 1);

  recorded.clear();
  deepgram.enqueue("POST", "/v1/listen", FakeReply::text(401, "Unauthorized"));
  auto refused = call("retranscribe_recording", nlohmann::json{{"recordingId", "snip-1"}});
  ASSERT_TRUE(refused && !refused->success);
  debug = nlohmann::json::parse(column("snip-1", "auto_trigger_debug").value_or("{}"));
  EXPECT_EQ(debug["dictationOutcome"]["status"], "failed");
  EXPECT_EQ(debug["dictationOutcome"]["code"], "provider_authentication_failed");
  EXPECT_EQ(debug["dictationOutcome"]["retryCount"], 2);
  EXPECT_EQ(recorded.count("snippets-updated"), 2u);
  EXPECT_EQ(recorded.count("retranscribe-completed"), 0u);
}

TEST_F(RetranscribeCommandTest, LocalWhisperAndBackendNames) {
  add_with_audio("rec-1", "");
  const auto model = home.app_data() / "models" / "ggml-base.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model).flush();
  transcription::ScopedWhisperModelCache cache{std::make_shared<transcription::WhisperModelCache>(
      std::make_shared<transcription::ScriptedSpeechEngine>())};
  // The local engine's run counts as a transcription in progress (a local
  // model's run makes room for it); no other engine's does.
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  speech->transcriptions = transcriptions;
  std::vector<std::size_t> counts;
  auto counted = transcriptions->subscribe([&] { counts.push_back(transcriptions->in_progress()); });

  set_setting("transcription_backend", "apple_speech");
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}), ok("null"));
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(recorded.payload_texts_of("retranscribe-completed"),
            std::vector<std::string>{R"({"recordingId":"rec-1","backend":"whisper"})"});
  EXPECT_EQ(column("rec-1", "transcript"), "hello\n\n");
  EXPECT_EQ(column("rec-1", "transcription_provider"), "whisper");
  EXPECT_EQ(column("rec-1", "diarization_mode"), "off");

  for (const char* name : {"Whisper", " whisper", "nova"}) {
    set_setting("transcription_backend", name);
    EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}),
              failure(std::string("Unknown transcription backend: ") + name));
  }
  set_setting("transcription_backend", "parakeet");
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}),
            failure("Parakeet setup failed: Parakeet feature not enabled. Build with --features parakeet"));

  fs::remove(folder_of("rec-1") / "audio.wav");
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}}),
            failure("Audio file not found. Recording may have been deleted or audio storage is disabled."));
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0}));
  set_setting("transcription_backend", "deepgram");
  deepgram.enqueue("POST", "/v1/listen", FakeReply::json(200, deepgram_answer(word("hi", 0, 0))));
  add_with_audio("rec-2", "");
  EXPECT_EQ(call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-2"}}), ok("null"));
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0}));
}

// The engine hears the whole recording in one call on one inference state
// (whisper.cpp seeks through it itself); the progress still counts
// 10-second pieces.
TEST_F(RetranscribeCommandTest, WhisperHearsTheWholeRecordingInOneCallWithProgressPerPiece) {
  const auto model = home.app_data() / "models" / "ggml-base.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model).flush();
  transcription::ScriptedSpeechScript script;
  script.reply = [](std::span<const float> s) -> std::string {
    if (s.size() == transcription::kWhisperWarmUpSamples) return "";
    return fmt::format("  {} samples heard ", s.size());
  };
  auto engine = std::make_shared<transcription::ScriptedSpeechEngine>(script);
  transcription::ScopedWhisperModelCache cache{std::make_shared<transcription::WhisperModelCache>(engine)};

  const std::vector<float> samples(1'200'000, 0.1f);  // 75 s
  auto got = runtime->block_on(file_chunks("rec-9", samples));
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->segments.size(), 1u);
  EXPECT_EQ(got->segments[0].text, "1200000 samples heard");
  EXPECT_EQ(got->segments[0].speaker, std::nullopt);
  std::vector<std::string> percents;
  for (const auto& p : recorded.payloads_of("retranscribe-progress"))
    percents.push_back(p["current"].dump() + "/" + p["total"].dump() + ":" + p["percent"].dump());
  EXPECT_EQ(percents, (std::vector<std::string>{"1/8:12", "2/8:25", "3/8:37", "4/8:50", "5/8:62", "6/8:75",
                                                "7/8:87", "8/8:100"}));
  // The warm-up, then one call over every sample, in free segments with the
  // text before each window as its prompt, a repeating window heard again
  // without it; the language is detected within it.
  const auto calls = engine->calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto& call = calls[1];
  EXPECT_EQ(call.samples, 1'200'000u);
  EXPECT_EQ(call.params, transcription::whisper_recording_params(std::nullopt));
  EXPECT_FALSE(call.params.single_segment);
  EXPECT_FALSE(call.params.no_timestamps);
  EXPECT_GT(call.params.max_text_context, 0);
  EXPECT_TRUE(call.params.rehear_repeating_windows);
  // The warm-up's state, and one for the whole recording.
  EXPECT_EQ(engine->decoders(), 2u);

  // 20 s plus one sample: three pieces.
  recorded.clear();
  EXPECT_TRUE(runtime->block_on(file_chunks("r", std::vector<float>(320'001, 0.1f))));
  EXPECT_EQ(engine->calls().back().samples, 320'001u);
  EXPECT_EQ(recorded.payload_texts_of("retranscribe-progress").size(), 3u);
  EXPECT_EQ(engine->decoders(), 3u);

  // No model: the first piece fails with the engine's text.
  fs::remove(model);
  transcription::clear_whisper_cache();
  recorded.clear();
  auto none = runtime->block_on(file_chunks("r", samples));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "Whisper transcription failed on chunk 1: No Whisper model available. Please download a model from Settings.");
  EXPECT_EQ(recorded.payload_texts_of("retranscribe-progress").size(), 1u);
}

// A failure is named by the last piece the engine reached; a task that stops
// waiting ends the engine's work at its next step.
TEST_F(RetranscribeCommandTest, AFailureNamesThePieceReachedAndADroppedLegStopsTheEngine) {
  const auto model = home.app_data() / "models" / "ggml-base.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model).flush();
  transcription::ScriptedSpeechScript script;
  script.reply = [](std::span<const float> s) -> std::string {
    return s.size() != transcription::kWhisperWarmUpSamples ? std::string("\xff") : "fine";
  };
  auto engine = std::make_shared<transcription::ScriptedSpeechEngine>(script);
  {
    transcription::ScopedWhisperModelCache cache{std::make_shared<transcription::WhisperModelCache>(engine)};
    auto got = runtime->block_on(file_chunks("r", std::vector<float>(1'200'000, 0.1f)));
    ASSERT_FALSE(got);
    // The scripted engine reports its progress at its end.
    EXPECT_EQ(got.error().message,
              "Whisper transcription failed on chunk 8: Failed to get segment text: the text is not valid UTF-8");
  }

  // An hour of decoding, cancelled while it runs.
  script.reply = {};
  script.latency = std::chrono::hours(1);
  script.latency_from_samples = transcription::kWhisperWarmUpSamples + 1;
  auto slow = std::make_shared<transcription::ScriptedSpeechEngine>(script);
  transcription::ScopedWhisperModelCache cache{std::make_shared<transcription::WhisperModelCache>(slow)};
  auto leg = spawn(runtime->executor(), file_chunks("r", std::vector<float>(480'000, 0.1f)));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto leg_decoding = [&] {
    for (const auto& c : slow->calls())
      if (c.samples == 480'000) return true;
    return false;
  };
  while (!leg_decoding() && std::chrono::steady_clock::now() < until) {
    runtime->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(leg_decoding());
  const std::size_t before = slow->cancelled();
  leg.cancel();
  while (slow->cancelled() == before && std::chrono::steady_clock::now() < until) {
    runtime->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(slow->cancelled(), before + 1);
  EXPECT_TRUE(leg.is_finished());
}

TEST(RetranscribeErrorClasses, TheFirstMatchingRowWins) {
  const std::pair<std::string, std::string> cases[] = {
      {"Audio file not found", "audio_unavailable"},
      {"... audio storage is disabled.", "audio_unavailable"},
      // Audio the program will not read is as gone as deleted audio: a retry cannot help.
      {"/home/u/talk.wav is not inside the recordings storage", "audio_unavailable"},
      {"request TIMED OUT while api key checked", "transcription_timeout"},
      {"Network error: timeout", "transcription_timeout"},
      {"OpenAI transcription failed: Invalid API key", "provider_authentication_failed"},
      {"Deepgram API error 401 UNAUTHORIZED", "provider_authentication_failed"},
      {"Unknown transcription backend: x", "unknown_transcription_engine"},
      {"Transcription completed but produced no usable text", "empty_transcript"},
      {"Failed to get app directory: none", "app_storage_unavailable"},
      {"Failed to save transcript: disk", "transcript_persistence_failed"},
      {"Failed to update retranscribed transcript in database: x", "transcript_persistence_failed"},
      {"something else", "retry_failed"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(transcription::classify_retranscribe_error(text).code, code) << text;
  EXPECT_EQ(transcription::classify_retranscribe_error("x"),
            (transcription::RetranscribeErrorClass{
                "retry", "retry_failed", "The selected transcription engine could not process the saved audio."}));
}

TEST(TranscriptProviderMetadata, ProviderAndModelFollowTheLabel) {
  transcription::TranscriptData plain;
  transcription::TranscriptData with_speaker;
  with_speaker.segments.push_back({});
  with_speaker.segments.back().speaker = 0;
  struct Case {
    std::string label;
    const transcription::TranscriptData* t;
    transcription::TranscriptProviderMetadata m;
  };
  const Case cases[] = {
      {"openai:", &plain, {"openai", "off", "gpt-4o-transcribe", std::nullopt}},
      {" openai:whisper-1 ", &plain, {"openai", "off", "whisper-1", std::nullopt}},
      {"groq", &plain, {"groq", "off", "whisper-large-v3-turbo", std::nullopt}},
      {"whisper", &with_speaker, {"whisper", "local", std::nullopt, std::nullopt}},
      {"whisper", &plain, {"whisper", "off", std::nullopt, std::nullopt}},
      {"deepgram", &plain, {"deepgram", "deepgram", std::nullopt, std::nullopt}},
      {"ql_transcription", &plain, {"ql_transcription", "quillory", std::nullopt, std::nullopt}},
      {"", &plain, {"", "off", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(transcription::transcript_provider_metadata(c.label, *c.t), c.m) << c.label;
}

// A swapper renaming a fresh link to another spoken file outside the
// recordings over a recording's audio, again and again, beside a few
// hundred re-transcriptions: Deepgram hears the recording's own audio or
// nothing (a refusal in the player's words), never the other file.
TEST_F(RetranscribeCommandTest, ARetranscriptionRacingALinkSwappedOverItsAudioNeverSendsTheOtherFile) {
  add_with_audio("rec-1", "the old words");
  const std::string own = read_text(folder_of("rec-1") / "audio.wav");
  ::ql::test::TempDir elsewhere;
  const fs::path secret = elsewhere.path() / "secret.wav";
  // Two seconds of other sound, as long as the recording's.
  ::ql::test::write_bytes(secret, ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, std::string(64000, '\x11')));
  const std::string secret_bytes = read_text(secret);
  deepgram.on("POST", "/v1/listen", FakeReply::json(200, deepgram_answer(word("hello", 0, 0) + "," + word("there", 0.5, 1))));
  int heard = 0;
  int refused = 0;
  {
    ::ql::test::NameSwapper swapper(folder_of("rec-1") / "audio.wav", secret);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const auto reply = call("retranscribe_recording", nlohmann::json{{"recordingId", "rec-1"}});
      if (reply == ok("null")) {
        ++heard;
        continue;
      }
      ++refused;
    }
  }
  int other_file_sent = 0;
  for (const auto& request : deepgram.requests()) {
    if (request.body == secret_bytes) ++other_file_sent;
    EXPECT_TRUE(request.body == own || request.body == secret_bytes) << request.body.size() << " bytes";
  }
  EXPECT_EQ(other_file_sent, 0) << heard << " re-transcriptions, " << refused << " refusals";
  EXPECT_EQ(static_cast<int>(deepgram.requests().size()), heard);
}

}  // namespace
}  // namespace ql::commands::test
