// Dictation clips through each transcription leg: the scripted Whisper
// engine behind the process's model cache, and loopback fakes of Groq,
// OpenAI and the Quillory cloud's transcribe-file endpoint under a test CA.

#include "dictation/clip_transcription.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <span>
#include <vector>

#include "cloud/http_clients.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "llm/llm_services.hpp"
#include "llm/warm_runner.hpp"
#include "net/endpoint.hpp"
#include "support/dictation_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/multipart.hpp"
#include "support/net/test_ca.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/sim_api_keys.hpp"
#include "support/transcription_services.hpp"
#include "support/wav_bytes.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::dictation {
namespace {

namespace fs = std::filesystem;
using ::ql::test::FakeReply;
using ::ql::test::FakeServer;

// A file of `bytes` bytes (sparse).
fs::path sized_file(const fs::path& path, std::uintmax_t bytes) {
  fs::create_directories(path.parent_path());
  // The unnamed stream creates the file, or empties an old one, and closes it at the end of the
  // statement. It has to come first, because resize_file only works on a file that exists; the
  // growth then reads as zero bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  fs::resize_file(path, bytes);
  return path;
}

// The order of the members is part of how this works. `ca` is built before `fake`, which keeps its
// address, `fake` before the overrides, which need its port, and `engine` before the cache made
// over it. Destruction runs the other way, so the overrides go while the server is still there.
class ClipTranscriptionTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  ClipTranscriptionTest() : ::ql::test::RealApp(RuntimeOptions{2, 2, nullptr}) {
    keys.set(providers::CloudProvider::Groq, "groq-key");
    keys.set(providers::CloudProvider::OpenAi, "openai-key");
    state.manage(std::make_shared<transcription::TranscriptionServices>(::ql::test::transcription_services(app)));
    ::ql::test::sign_in(app, "token-1", "ws-1");
  }

  // Runs one clip to its end on the test's thread. The lambda is a coroutine that captures by
  // reference, which holds only because block_on does not return before the task is done. The
  // backend goes in as the setting's text, so its parsing is tested along with the leg.
  Result<std::string> transcribe(std::string_view backend, std::optional<fs::path> file,
                                 std::vector<float> samples = {}) {
    return runtime->block_on([&]() -> Task<Result<std::string>> {
      co_return co_await transcribe_audio_file(parse_dictation_stt_backend(backend),
                                               ::ql::test::dictation_services(app), std::move(samples),
                                               std::move(file));
    });
  }

  // The content is WAV at 16 kHz in one channel whatever `name` says, so "voice.MP3" tests how the
  // name is treated and not a second format. The folder `snip-1` matters too: the cloud leg
  // reports it as the recording's id.
  fs::path clip(std::string name = "clip.wav") {
    auto path = home.root() / "snippets" / "snip-1" / name;
    fs::create_directories(path.parent_path());
    ::ql::test::write_bytes(path, ::ql::test::wav_bytes({.channels = 1, .sample_rate = 16000}, ::ql::test::tone_pcm16(16000, 1, 0.5)));
    return path;
  }

  ::ql::test::SimApiKeys keys{app};
  ::ql::test::TestCa ca;
  // One server answers for three host names, so its certificate has to carry each of them or the
  // TLS check of the name would fail. A test tells the providers apart by path and by key.
  FakeServer fake{{.ca = &ca, .names = {"api.groq.com", "api.openai.com", "api.quillory.com"}}};
  net::ScopedEndpointOverride groq_seam{"api.groq.com", fake.port()};
  net::ScopedEndpointOverride openai_seam{"api.openai.com", fake.port()};
  net::ScopedEndpointOverride cloud_seam{"api.quillory.com", fake.port()};
  // Gives the HTTP clients the test CA's certificate to trust; without it the handshake with the
  // fake would be refused before a request is seen.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}})};
  std::shared_ptr<transcription::ScriptedSpeechEngine> engine =
      std::make_shared<transcription::ScriptedSpeechEngine>();
  // Takes the place of the process's model cache for as long as the fixture lives. The test keeps
  // `engine` as well, to count the loads and read the parameters of each inference.
  transcription::ScopedWhisperModelCache cache{std::make_shared<transcription::WhisperModelCache>(engine)};
};

// The two paths differ only in the `/openai` prefix, which is enough to keep the replies apart on
// the shared server.
constexpr const char* kGroqPath = "/openai/v1/audio/transcriptions";
constexpr const char* kOpenAiPath = "/v1/audio/transcriptions";

TEST_F(ClipTranscriptionTest, LegsThatCannotRunHereOrLackTheirFileFailWithTheirOwnText) {
  const auto file = clip();
  struct Case {
    std::string backend;
    std::optional<fs::path> file;
    std::string error;
  };
  // The pairs show the order of the checks. Parakeet gives the same text with and without a file,
  // so the build feature is looked at first. Apple Speech complains of the missing file first and
  // names the platform only once there is one.
  const Case cases[] = {
      {"parakeet", std::nullopt, "Parakeet feature not enabled. Build with --features parakeet"},
      {"parakeet", file, "Parakeet feature not enabled. Build with --features parakeet"},
      {"apple_speech", std::nullopt, "apple_speech requires an audio file"},
      {"apple_speech", file, "Apple Speech requires macOS"},
      {"ql_transcription", std::nullopt, "Quillory requires an audio file"},
      {"groq:whisper", std::nullopt, "groq requires an audio file"},
      {"openai", std::nullopt, "openai requires an audio file"},
      // No model installed or imported.
      {"whisper", std::nullopt, "no Whisper model available for dictation"},
  };
  for (const auto& c : cases) {
    auto got = transcribe(c.backend, c.file, {0.1f, 0.2f});
    ASSERT_FALSE(got) << c.backend;
    EXPECT_EQ(got.error().message, c.error) << c.backend;
  }
  // These refusals come before any request is made, so no audio leaves the process for a leg that
  // cannot run.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ClipTranscriptionTest, WhisperTranscribesTheSamplesWithTheCachedModelInFreeSegments) {
  // A hundred zero bytes are enough for a model here: the file has to be found under its name, and
  // the scripted engine does the loading.
  sized_file(home.app_data() / "models" / "ggml-base.bin", 100);
  auto empty = transcribe("whisper", std::nullopt, {});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(engine->loads(), 1u);  // found and loaded before the empty clip is answered

  // `deepgram` as a backend ends at the same Whisper leg when it is given a clip. The load count
  // below stays at 1, so the second clip reuses the model that the empty one loaded.
  auto spoken = transcribe("deepgram", std::nullopt, std::vector<float>(8000, 0.1f));
  ASSERT_TRUE(spoken) << spoken.error().message;
  EXPECT_EQ(*spoken, "hello");
  EXPECT_EQ(engine->loads(), 1u);
  const auto calls = engine->calls();
  // Three things could have run the engine, but the empty clip did not: it was answered with ""
  // after the load, without an inference.
  ASSERT_EQ(calls.size(), 2u);  // the warm-up, then the clip
  EXPECT_TRUE(calls[0].params.single_segment);
  EXPECT_EQ(calls[1].samples, 8000u);
  // Only the warm-up asks for a single segment. The clip leaves the engine free to split the
  // speech, and with no language setting stored it passes no language either.
  EXPECT_FALSE(calls[1].params.single_segment);
  EXPECT_EQ(calls[1].params.language, std::nullopt);

  // A model that cannot load names the cache's error.
  fs::resize_file(home.app_data() / "models" / "ggml-base.bin", 0);
  transcription::ScriptedSpeechScript broken;
  broken.load_error = "bad";
  // A new cache is needed, since the fixture's already holds the loaded model and could answer
  // without trying the engine. This one starts empty and meets the load error on its first clip.
  transcription::ScopedWhisperModelCache failing{std::make_shared<transcription::WhisperModelCache>(
      std::make_shared<transcription::ScriptedSpeechEngine>(broken))};
  auto refused = transcribe("whisper", std::nullopt, {0.1f});
  ASSERT_FALSE(refused);
  // The text has two layers: the lower-case prefix comes from the dictation leg, the capitalised
  // one from the cache. The model's path follows, which depends on the temporary home, so only the
  // start is compared.
  EXPECT_TRUE(refused.error().message.starts_with("failed to load Whisper model: Failed to load Whisper model from "))
      << refused.error().message;
}

// The speech step goes first: while the dictation's arming still gets the
// clean-up's kept runner ready, the clip is transcribed at once, and the
// kept runner is held still through the model's load, its warm-up and the
// clip, and let go after.
TEST_F(ClipTranscriptionTest, AWhisperClipGoesFirstAndHoldsTheCleanUpsRunnerStill) {
  sized_file(home.app_data() / "models" / "ggml-base.bin", 100);
  DictationServices services = ::ql::test::dictation_services(app);
  ASSERT_TRUE(services.llm && services.llm->warm_runner);
  const auto runner = services.llm->warm_runner;
  std::vector<bool> held;
  transcription::ScriptedSpeechScript script;
  // The reply function runs inside each inference, so it records the runner's state at that very
  // moment. Looking after the answer would be too late, because the hold may be gone by then.
  script.reply = [runner, &held](std::span<const float>) {
    held.push_back(runner->held_still());
    return std::string("hello");
  };
  auto speaking = std::make_shared<transcription::ScriptedSpeechEngine>(script);
  // Stands in front of the fixture's cache for this test, so that the clip meets `speaking` and
  // not `engine`.
  transcription::ScopedWhisperModelCache scoped{std::make_shared<transcription::WhisperModelCache>(speaking)};

  // The flag is cleared only in the last line. If the clip waited for the preparation to end, the
  // block_on below would never return, so its return is itself part of the proof.
  services.cleaner_prewarm->preparing(true);
  const auto spoken = runtime->block_on(transcribe_audio_file(parse_dictation_stt_backend("whisper"), services,
                                                              std::vector<float>(8000, 0.1f), std::nullopt));
  ASSERT_TRUE(spoken) << spoken.error().message;
  EXPECT_EQ(*spoken, "hello");
  EXPECT_EQ(held, (std::vector<bool>{true, true}));  // the warm-up, then the clip
  // The hold ends with the inference's task on the blocking pool, which may
  // finish its last step just after the answer is back.
  bool released = false;
  // The condition also stores what it saw, so the loop ends as soon as the runner is free. Up to
  // 5000 waits of 1 ms give it about five seconds before the test fails.
  for (int i = 0; i < 5000 && !(released = !runner->held_still()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(released) << "the clean-up's runner stayed held after the clip";
  // Transcribing the clip must not end the preparation that was under way; the flag is still as
  // the test set it.
  EXPECT_TRUE(services.cleaner_prewarm->kept_runner_preparing());
  services.cleaner_prewarm->preparing(false);
}

TEST_F(ClipTranscriptionTest, GroqAndOpenAiSendTheirFormsWithTheStoredKey) {
  fake.on("POST", kGroqPath, FakeReply::json(200, R"({"text":"  hello groq \n","x_groq":{}})"));
  fake.on("POST", kOpenAiPath, FakeReply::json(200, R"({"text":"hello openai"})"));
  // The upper-case extension is deliberate input: OpenAI's part must still be typed as MPEG audio,
  // while Groq's is not derived from the name.
  const auto mp3 = clip("voice.MP3");

  // Nothing but blanks after the colon counts as no model, so the form below carries the default
  // `whisper-large-v3-turbo`. The reply's text is trimmed too: "  hello groq \n" comes back as
  // "hello groq".
  auto groq = transcribe("groq:   ", mp3);
  ASSERT_TRUE(groq) << groq.error().message;
  EXPECT_EQ(*groq, "hello groq");
  auto openai = transcribe("openai:whisper-1", mp3);
  ASSERT_TRUE(openai) << openai.error().message;
  EXPECT_EQ(*openai, "hello openai");

  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, kGroqPath);
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer groq-key");
  EXPECT_EQ(seen[1].target, kOpenAiPath);
  EXPECT_EQ(seen[1].headers.get("Authorization"), "Bearer openai-key");

  auto groq_form = ::ql::test::form_parts(seen[0]);
  ASSERT_EQ(groq_form.size(), 4u);
  EXPECT_EQ(groq_form[0].name, "file");
  EXPECT_EQ(groq_form[0].filename, "voice.MP3");
  EXPECT_EQ(groq_form[0].content_type, "audio/wav");  // whatever the real format
  EXPECT_EQ(groq_form[0].body.size(), fs::file_size(mp3));
  EXPECT_EQ(groq_form[1].name, "model");
  EXPECT_EQ(groq_form[1].body, "whisper-large-v3-turbo");
  EXPECT_EQ(groq_form[2].name, "response_format");
  EXPECT_EQ(groq_form[2].body, "json");
  EXPECT_EQ(groq_form[3].name, "temperature");
  EXPECT_EQ(groq_form[3].body, "0");

  auto openai_form = ::ql::test::form_parts(seen[1]);
  // One part fewer than Groq's form, because `temperature` is not sent to OpenAI. The model named
  // after the colon is passed on as it stands.
  ASSERT_EQ(openai_form.size(), 3u);
  EXPECT_EQ(openai_form[0].content_type, "audio/mpeg");
  EXPECT_EQ(openai_form[1].body, "whisper-1");
  EXPECT_EQ(openai_form[2].name, "response_format");
}

TEST_F(ClipTranscriptionTest, ProviderFailuresComeBackInTheirDebugForm) {
  const auto file = clip();
  struct Case {
    FakeReply reply;
    std::string error;
  };
  // 401 and 429 turn into names without their body, while other statuses keep both status and
  // body, quoted and escaped as in a debug print. A 200 reply can fail as well: valid JSON without
  // `text` is a ParseError, just like a body that is no JSON.
  const Case cases[] = {
      {FakeReply::text(401, "nope"), "InvalidApiKey"},
      {FakeReply::text(429, "slow down"), "RateLimited"},
      {FakeReply::text(503, "busy"), R"(ProviderError { code: "503 Service Unavailable", message: "busy" })"},
      {FakeReply::text(500, "a \"quoted\"\nline"), R"(ProviderError { code: "500 Internal Server Error", message: "a \"quoted\"\nline" })"},
      {FakeReply::json(200, R"({"transcript":"x"})"), "ParseError("},
      {FakeReply::text(200, "not json"), "ParseError("},
  };
  for (const auto* backend : {"groq", "openai"}) {
    for (const auto& c : cases) {
      // Each reply is queued for one request, so a row that sent nothing or sent twice would shift
      // the replies of the rows after it.
      fake.enqueue("POST", std::string(backend) == "groq" ? kGroqPath : kOpenAiPath, c.reply);
      auto got = transcribe(backend, file);
      ASSERT_FALSE(got) << backend << " " << c.error;
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << backend << ": " << got.error().message;
    }
  }
  // No key: refused before anything is sent; an unreadable file is an I/O error.
  const auto sent = fake.requests().size();
  keys.set(providers::CloudProvider::Groq, std::nullopt);
  keys.set(providers::CloudProvider::OpenAi, std::nullopt);
  for (const auto* backend : {"groq", "openai"}) {
    auto got = transcribe(backend, file);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "NoApiKey");
    // Two things are wrong here, no key and no file, and the file's error wins: the clip is opened
    // before the key is asked for. Swapping those steps would change the text the user gets.
    auto missing = transcribe(backend, file.parent_path() / "gone.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, R"x(IoError("No such file or directory (os error 2)"))x");
  }
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(ClipTranscriptionTest, OpenAiRefusesAFileAbove25MiBBeforeReadingTheKey) {
  fake.on("POST", kOpenAiPath, FakeReply::json(200, R"({"text":"ok"})"));
  keys.set(providers::CloudProvider::OpenAi, std::nullopt);
  // The limit is 25 × 1024 × 1024 = 26,214,400 bytes and this file has one more. With the key
  // removed, a NoApiKey here would mean that the size was checked too late. The message still says
  // 25.0 because one byte vanishes in the rounding.
  auto over = transcribe("openai", sized_file(home.root() / "big" / "over.wav", 26'214'401));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, R"x(ApiError("OpenAI audio uploads are limited to 25 MB; this file is 25.0 MB"))x");

  keys.set(providers::CloudProvider::OpenAi, "k");
  auto exact = transcribe("openai", sized_file(home.root() / "big" / "exact.wav", 26'214'400));
  ASSERT_TRUE(exact) << exact.error().message;
  ASSERT_EQ(fake.requests().size(), 1u);
  // The request is larger than the file because the multipart framing comes on top. A file of
  // exactly the limit must pass, so the limit is held against the file and not against the body.
  EXPECT_GT(fake.requests()[0].body.size(), 26'214'400u);
}

TEST_F(ClipTranscriptionTest, QuilloryCloudTranscribesTheClipAndReportsItsFolderAsTheRecording) {
  fake.on("POST", "/v3/rest/recorder/transcribe-file",
          FakeReply::json(200, R"({"transcript":"one two","durationSeconds":0.5,"words":[
            {"word":"one","start":0.0,"end":0.2,"confidence":0.9,"speaker":0},
            {"word":"two","start":0.2,"end":0.4,"confidence":0.8,"speaker":1}]})"));
  EventRecorder recorded(events);
  auto got = transcribe("ql_transcription:fast", clip());
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "one two");
  const auto progress = recorded.payload_texts_of("retranscribe-progress");
  // A clip reports two stages only, with no percentage until the last one says 100. `snip-1` is
  // the name of the clip's folder.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], R"({"recordingId":"snip-1","stage":"uploading","current":null,"total":null,"percent":null})");
  EXPECT_EQ(progress[1], R"({"recordingId":"snip-1","stage":"saving","current":null,"total":null,"percent":100})");
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer token-1");
  EXPECT_EQ(seen[0].headers.get("x-quillory-organization-key"), "ws-1");
  auto form = ::ql::test::form_parts(seen[0]);
  // The audio is the only part; the `fast` after the colon adds none to the form.
  ASSERT_EQ(form.size(), 1u);
  EXPECT_EQ(form[0].name, "audio");
  EXPECT_EQ(form[0].filename, "clip.wav");  // the clip's own name
  EXPECT_EQ(form[0].content_type, "audio/wav");

  // The queued reply is used ahead of the standing one set above, so this second clip is refused
  // while the first went through.
  fake.enqueue("POST", "/v3/rest/recorder/transcribe-file", FakeReply::text(402, "no credits"));
  auto refused = transcribe("ql_transcription", clip());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("Quillory transcription failed: ", 0), 0u) << refused.error().message;
}

TEST(ClipProgressId, TheClipsFolderNameOrDictation) {
  // The fallback covers a clip directly under the root, whose parent has no name, a bare file
  // name, whose parent is empty, and a folder name that is not valid UTF-8 (0xff never occurs in
  // it) and so could not go into a JSON event.
  const std::pair<fs::path, std::string> cases[] = {
      {"/data/snippets/abc123/clip.wav", "abc123"},
      {"/clip.wav", "dictation"},
      {"clip.wav", "dictation"},
      {fs::path("/data/bad\xff/clip.wav"), "dictation"},
  };
  for (const auto& [path, id] : cases) EXPECT_EQ(clip_progress_id(path), id) << path;
}

}  // namespace
}  // namespace ql::dictation
