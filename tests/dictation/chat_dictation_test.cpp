// Dictation into the assistant chat: the clip goes to the engine (a file
// engine gets it from a private folder that is gone after the reply, a
// local one works in memory), the stream's text is replied as it is, and
// Groq itself, as a loopback fake, receives the saved clip.

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "app/app_state.hpp"
#include "app/settings_values.hpp"
#include "audio/wav_file.hpp"
#include "cloud/http_clients.hpp"
#include "dictation/chat_dictation.hpp"
#include "dictation/warm_dictation.hpp"
#include "finalize_fixture.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/multipart.hpp"
#include "support/net/test_ca.hpp"
#include "support/sim_api_keys.hpp"

namespace ql::dictation::test {
namespace {

namespace fs = std::filesystem;
using ql::test::DeepgramFakeConnection;
using ql::test::FakeDeepgram;

}  // namespace
}  // namespace ql::dictation::test


namespace ql::dictation::test {
namespace {

// ---- dictation into the chat ----

class ChatDictationTest : public FinalizeTest {
 protected:
  Result<std::optional<std::string>> dictate() {
    auto reply = spawn<Result<std::optional<std::string>>>(runtime->executor(), dictate_for_chat(services));
    EXPECT_TRUE(pump_until([&] { return reply.is_finished(); }));
    return runtime->block_on(reply.join());
  }
  // Chat dictation folders left in the temporary directory.
  static std::size_t chat_folders() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
      if (entry.path().filename().string().starts_with("ql_chat_dictation_")) ++n;
    return n;
  }
};

using ChatReply = Result<std::optional<std::string>>;

TEST_F(ChatDictationTest, AFileEngineGetsTheClipFromAPrivateFolderThatIsGoneAfterTheReply) {
  set_setting("dictation_stt_backend", "groq:m");
  engines->answer(DictationSttEngine::Groq, std::string("Speaker 1: send it [Music]"));
  const std::size_t before = chat_folders();
  arm();
  h.run_for(400ms);
  EXPECT_EQ(dictate(), ChatReply(std::optional<std::string>("send it")));
  ASSERT_EQ(engines->calls().size(), 1u);
  const EngineCall call = engines->calls()[0];
  EXPECT_EQ(call.engine, (DictationSttBackend{DictationSttEngine::Groq, "m"}));
  ASSERT_TRUE(call.file);
  EXPECT_EQ(call.file->filename(), "mixed_audio.wav");
  EXPECT_TRUE(call.file_existed);
  EXPECT_TRUE(call.file->parent_path().filename().string().starts_with("ql_chat_dictation_"));
  EXPECT_EQ(call.file->parent_path().parent_path(), fs::temp_directory_path());
  EXPECT_EQ(call.folder_perms & fs::perms::all, fs::perms::owner_all) << "only the user may enter it";
  EXPECT_FALSE(fs::exists(call.file->parent_path()));
  EXPECT_EQ(chat_folders(), before);
  EXPECT_EQ(recorded.count("dictation-session-finalized"), 0u) << "nothing is stored or announced";
}

TEST_F(ChatDictationTest, LocalEnginesWorkInMemory) {
  struct Case {
    const char* name;
    const char* backend;
    Result<std::string> whisper;
    ChatReply reply;
    std::optional<std::string> log_line;
  };
  const Case cases[] = {
      {"Parakeet falls back to Whisper", "parakeet", std::string("hello"),
       std::optional<std::string>("hello"), "STT(in-mem) requested=parakeet actual=whisper samples=6400"},
      {"no Whisper model", "whisper", fail("no Whisper model available for dictation"),
       ChatReply(fail("no Whisper model available for dictation")), std::nullopt},
      {"a filtered-away text is no text", "whisper", std::string("[BLANK_AUDIO]"),
       std::optional<std::string>(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engines->reset();
    engines->answer(DictationSttEngine::Whisper, c.whisper);
    set_setting("dictation_stt_backend", c.backend);
    arm();
    h.run_for(400ms);
    EXPECT_EQ(dictate(), c.reply);
    for (const auto& call : engines->calls()) EXPECT_FALSE(call.file);
    if (c.log_line) EXPECT_TRUE(log.contains(*c.log_line));
  }
}

TEST_F(ChatDictationTest, ASilentClipIsNotSentAnywhere) {
  h.host->plug(platform::SimDevice{"quiet", "Quiet", true, false, {16000, 1, platform::SampleFormat::F32}, 200ms,
                                   [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.0); }});
  h.host->set_default_input("quiet");
  arm();
  h.run_for(400ms);
  EXPECT_EQ(dictate(), ChatReply(std::optional<std::string>()));
  EXPECT_TRUE(engines->calls().empty());
  EXPECT_TRUE(log.contains("[dictation] clip has no speech (6400 samples); skipping STT (silent tap)"));
}

TEST_F(ChatDictationTest, TheStreamsTextIsRepliedAsItIs) {
  start(kDeepgram);
  h.run_for(400ms);
  ASSERT_TRUE(deepgram_has([](const DeepgramFakeConnection& c) { return c.binary_count() == 2; }));
  ASSERT_TRUE(deepgram.send_text(0, FakeDeepgram::results("streamed words", true)));
  ASSERT_TRUE(pump_until([&] { return partials() == 1; }));
  EXPECT_EQ(dictate(), ChatReply(std::optional<std::string>("streamed words")));
  EXPECT_TRUE(engines->calls().empty());
}

TEST_F(ChatDictationTest, AStreamStillConnectingAtTheEndIsDiscardedAndTheClipTranscribed) {
  const auto generation = arm();
  preset_stream_start_failure(*services.streams, generation, kDeepgram);
  h.run_for(400ms);
  EXPECT_EQ(dictate(), ChatReply(std::optional<std::string>("whisper text")));
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));
}

// The chat's voice button primes nothing of its own: pressed while another
// press's prime is in force (the hot-key's at the program's start, or
// after a recording), its question holds what was said from the press on,
// and nothing from before it; the dictation key's own arm keeps what its
// prime heard.
TEST_F(ChatDictationTest, AQuestionHoldsWhatWasSaidFromThePressOn) {
  app::manage_app_state(state, app::AppState(app, nullptr, app::AppSettings{}));
  const auto shared = state.try_get<app::SharedAppState>();
  set_setting("dictation_stt_backend", "whisper");
  // The microphone hears 0.5 until the press and 0.25 after it.
  auto level = std::make_shared<std::atomic<double>>(0.5);
  h.host->set_signal("mic", [level](std::uint64_t, std::size_t n) { return std::vector<double>(n, level->load()); });
  struct Case {
    const char* name;
    ArmedClipStart start;
    bool hears_before_the_press;
  };
  for (const Case c : {Case{"the chat's button", ArmedClipStart::AtThePress, false},
                       Case{"the dictation key", ArmedClipStart::WithThePrime, true}}) {
    SCOPED_TRACE(c.name);
    engines->reset();
    level->store(0.5);
    auto primed = spawn<Result<void>>(runtime->executor(), warm_dictation_prewarm(services, shared, std::nullopt, true));
    ASSERT_TRUE(pump_until([&] { return primed.is_finished(); }));
    ASSERT_TRUE(runtime->block_on(primed.join()));
    h.run_for(1200ms);  // within the prime's window
    ASSERT_TRUE(h.state().keeping);

    level->store(0.25);
    auto armed = spawn<Result<void>>(runtime->executor(), warm_dictation_arm(services, shared, std::nullopt, c.start));
    ASSERT_TRUE(pump_until([&] { return armed.is_finished(); }));
    ASSERT_TRUE(runtime->block_on(armed.join()));
    h.run_for(400ms);
    ASSERT_EQ(dictate(), ChatReply(std::optional<std::string>("whisper text")));

    ASSERT_EQ(engines->calls().size(), 1u);
    const std::vector<float> heard = engines->calls()[0].heard;
    ASSERT_FALSE(heard.empty());
    // Scaled alike (the clip's gain), the two levels stay one twice the other.
    const auto [low, high] = std::minmax_element(heard.begin(), heard.end());
    if (c.hears_before_the_press) {
      EXPECT_NEAR(*high / *low, 2.0, 1e-3) << "the prime's audio opens the clip";
      EXPECT_GT(heard.size(), 16000u * 400 / 1000);
    } else {
      EXPECT_EQ(*high, *low) << "nothing from before the press";
      EXPECT_EQ(heard.size(), 16000u * 400 / 1000) << "all of it from the press on";
    }
  }
}

TEST_F(ChatDictationTest, NothingCapturedRepliesNullAndClearsTheStreamSlots) {
  preset_stream_start_failure(*services.streams, 42, kDeepgram);
  EXPECT_EQ(dictate(), ChatReply(std::optional<std::string>()));
  EXPECT_FALSE(stored_stream_start_failure(*services.streams));
  EXPECT_TRUE(log.contains("[ChatDictation] disarm: nothing captured"));
}

}  // namespace
}  // namespace ql::dictation::test

namespace ql::dictation::test {
namespace {

// ---- dictation into the chat, with Groq itself a loopback fake ----

class ChatDictationOverTheWireTest : public FinalizeTest {
 protected:
  ChatDictationOverTheWireTest() {
    keys.set(providers::CloudProvider::Groq, "groq-key");
  }
  ::ql::test::SimApiKeys keys{app};
  ::ql::test::TestCa ca;
  ::ql::test::FakeServer groq{{.ca = &ca, .names = {"api.groq.com"}}};
  net::ScopedEndpointOverride groq_seam{"api.groq.com", groq.port()};
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}})};
};

TEST_F(ChatDictationOverTheWireTest, GroqReceivesTheSavedClipAndItsFilteredTextIsTheReply) {
  groq.on("POST", "/openai/v1/audio/transcriptions",
          ::ql::test::FakeReply::json(200, R"({"text":"Speaker 1: over the wire [Music]"})"));
  set_setting("dictation_stt_backend", "groq:m");
  arm();
  h.run_for(400ms);
  auto reply = spawn<Result<std::optional<std::string>>>(runtime->executor(), dictate_for_chat(services));
  ASSERT_TRUE(pump_until([&] { return reply.is_finished(); }));
  EXPECT_EQ(runtime->block_on(reply.join()), (Result<std::optional<std::string>>(std::string("over the wire"))));
  const auto seen = groq.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer groq-key");
  const auto form = ::ql::test::form_parts(seen[0]);
  ASSERT_GE(form.size(), 2u);
  EXPECT_EQ(form[0].filename, "mixed_audio.wav");
  EXPECT_EQ(form[0].body.size(), audio::kWavHeaderBytes + 2 * 3 * 6400) << "the 16 kHz clip written at 48 kHz";
  EXPECT_EQ(form[1].name, "model");
  EXPECT_EQ(form[1].body, "m");
  ASSERT_FALSE(engines->calls().empty());
  EXPECT_FALSE(fs::exists(engines->calls()[0].file->parent_path())) << "the private folder is gone";
}

}  // namespace
}  // namespace ql::dictation::test
