// The local engine on real whisper.cpp inference: generated models (random
// encoder, a decoder that says known words), generated audio.

#include "transcription/whisper_engine.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "core/child_process.hpp"
#include "models_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transcription/whisper_model_file.hpp"

namespace ql::models::test {
namespace {

using transcription::SpeechModel;
using transcription::SpeechRunHooks;
using transcription::WhisperSpeechEngine;

// Noise at a speaking level: whisper.cpp's result does not depend on it with
// these models, but its front end and encoder do all their work on it.
std::vector<float> noise(double seconds, std::uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.1f);
  std::vector<float> s(static_cast<std::size_t>(seconds * 16000));
  for (auto& x : s) x = d(rng);
  return s;
}

// One whisper.cpp thread: ggml's workers wait by spinning, which a busy
// test machine turns into long stalls; one thread is as fast there.
transcription::SpeechDecodeParams one_thread(std::optional<std::string> language = std::string("en")) {
  auto p = transcription::whisper_transcribe_params(std::move(language));
  p.threads = 1;
  return p;
}

// A whole recording's parameters on one thread. The generated model finds
// its own words unlikely: a fallback to a higher temperature would draw its
// timestamps at random, so there is none.
transcription::SpeechDecodeParams recording_params(std::optional<std::string> language = std::string("en")) {
  auto p = transcription::whisper_recording_params(std::move(language));
  p.threads = 1;
  p.temperature_increment = 0;
  return p;
}

class WhisperEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<SpeechModel> load(const fs::path& path) {
    auto m = engine.load(path);
    EXPECT_TRUE(m) << m.error().message;
    return m ? *m : nullptr;
  }
  std::shared_ptr<SpeechModel> model(std::vector<std::string> words = {"hello", "world"}, bool multilingual = true) {
    return load(make_whisper_model(dir / "model.bin", std::move(words), multilingual));
  }

  ::ql::test::TempDir dir;
  WhisperSpeechEngine engine;
};

TEST_F(WhisperEngineTest, EveryWindowOfTheAudioGivesTheModelsWords) {
  auto m = model();
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->multilingual());
  auto text = transcription::whisper_transcribe_samples(*m, noise(65), std::string("en"));
  ASSERT_TRUE(text) << text.error().message;
  // Three 30-second windows; each segment starts with its own blank.
  EXPECT_EQ(*text, "hello world  hello world  hello world");
  auto detected = transcription::whisper_transcribe_samples(*m, noise(3), std::nullopt);
  ASSERT_TRUE(detected) << detected.error().message;
  EXPECT_EQ(*detected, "hello world");
}

TEST_F(WhisperEngineTest, SegmentsAreTimedInOrderAndProgressRisesToAHundred) {
  auto m = model({"one", "two", "three"});
  ASSERT_TRUE(m);
  auto decoder = m->create_decoder();
  ASSERT_TRUE(decoder) << decoder.error().message;
  std::vector<int> progress;
  SpeechRunHooks hooks;
  hooks.on_progress = [&](int p) { progress.push_back(p); };
  const auto audio = noise(75);
  auto r = (*decoder)->transcribe(audio, one_thread(), hooks);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->segments.size(), 3u);
  ASSERT_EQ(r->spans.size(), 3u);
  for (const auto& s : r->segments) EXPECT_EQ(s, " one two three");
  // Each window's segment starts at the timestamp the model began it with
  // (within the window's first second) and ends with the window.
  const transcription::SpeechSpan windows[] = {{0, 30000}, {30000, 60000}, {60000, 75000}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(r->spans[i].start_ms, windows[i].start_ms) << i;
    EXPECT_LE(r->spans[i].start_ms, windows[i].start_ms + 1000) << i;
    EXPECT_EQ(r->spans[i].end_ms, windows[i].end_ms) << i;
  }
  for (std::size_t i = 1; i < r->spans.size(); ++i) EXPECT_GE(r->spans[i].start_ms, r->spans[i - 1].end_ms);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());  // strictly rising
  EXPECT_EQ(progress.back(), 100);
}

// A whole recording carries each window's text into the next; a window
// that says again what the one before said is heard again alone without
// that text, and the recording goes on after it. The generated model says
// the same words in every window, so every window after the first is heard
// that way: each still gives its words once, timed within its own window,
// and the progress over all the passes rises once to 100. A cancel in a
// later pass still ends the decode.
TEST_F(WhisperEngineTest, AWindowRepeatingTheOneBeforeIsHeardAgainWithoutItsTextAndNothingIsDoubled) {
  auto m = model({"one", "two", "three"});
  ASSERT_TRUE(m);
  auto decoder = m->create_decoder();
  ASSERT_TRUE(decoder) << decoder.error().message;
  const auto params = recording_params();
  ASSERT_TRUE(params.rehear_repeating_windows);
  ASSERT_GT(params.max_text_context, 0);
  std::vector<int> progress;
  SpeechRunHooks hooks;
  hooks.on_progress = [&](int p) { progress.push_back(p); };
  std::optional<::ql::test::LogCapture> log(std::in_place);
  auto r = (*decoder)->transcribe(noise(100), params, hooks);
  ASSERT_TRUE(r) << r.error().message;
  const auto reheard = log->lines_with("repeated the text before it");
  ASSERT_EQ(reheard.size(), 3u);
  EXPECT_NE(reheard[0].find("at 30.0 s"), std::string::npos) << reheard[0];
  EXPECT_NE(reheard[2].find("at 90.0 s"), std::string::npos) << reheard[2];
  log.reset();
  ASSERT_EQ(r->segments.size(), 4u);
  ASSERT_EQ(r->spans.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r->segments[i], " one two three") << i;
    EXPECT_GE(r->spans[i].start_ms, static_cast<std::int64_t>(i) * 30000) << i;
    EXPECT_LE(r->spans[i].start_ms, static_cast<std::int64_t>(i) * 30000 + 1000) << i;
    EXPECT_EQ(r->spans[i].end_ms, std::min<std::int64_t>((i + 1) * 30000, 100000)) << i;
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<>()), progress.end());
  EXPECT_EQ(progress.back(), 100);

  // Cancelled once the recording is past its second window.
  hooks.should_cancel = [&] { return !progress.empty() && progress.back() >= 50; };
  progress.clear();
  auto cancelled = (*decoder)->transcribe(noise(100), params, hooks);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, transcription::kSpeechDecodeCancelled);
  EXPECT_LT(progress.back(), 100);
  // A language detected in the first pass is the recording's.
  auto detected = (*decoder)->transcribe(noise(70), recording_params(std::nullopt));
  ASSERT_TRUE(detected) << detected.error().message;
  EXPECT_EQ(detected->segments.size(), 3u);
  EXPECT_TRUE(detected->detected_language.has_value());
}

// The text before a window is carried into every window but the first and
// one in the recording's last 5 s, a pause between turns or not: with the
// generated model, which says the same words in every window, every
// carried window repeats the text and is heard again without it, so each
// window heard again is one that was heard with the text. Windows start
// where the speech before them ended, in a pause too; none starts in the
// recording's closing silence.
TEST_F(WhisperEngineTest, TheTextIsCarriedAcrossPausesAndTheClosingSilenceIsNotHeard) {
  auto m = model({"one", "two", "three"});
  ASSERT_TRUE(m);
  auto decoder = m->create_decoder();
  ASSERT_TRUE(decoder) << decoder.error().message;
  const auto params = recording_params();
  struct Case {
    const char* what;
    double seconds;
    double silence_from, silence_to;  // seconds; equal: none
    std::vector<std::string> reheard;  // where windows repeated the text
    std::vector<std::int64_t> window_starts_ms;
  };
  const Case cases[] = {
      {"no pause; the last window under 5 s", 94, 0, 0, {"at 30.0 s", "at 60.0 s"}, {0, 30000, 60000, 90000}},
      {"a pause in the second window", 100, 40, 42, {"at 30.0 s", "at 60.0 s", "at 90.0 s"},
       {0, 30000, 60000, 90000}},
      // The window after the pause is a new turn's, and carried all the same.
      {"a pause across a window's start", 100, 29.5, 31, {"at 30.0 s", "at 60.0 s", "at 90.0 s"},
       {0, 30000, 60000, 90000}},
      {"a closing silence where a window starts", 93, 90, 93, {"at 30.0 s", "at 60.0 s"}, {0, 30000, 60000}},
      {"a closing silence before a window's end", 100, 80, 100, {"at 30.0 s", "at 60.0 s"}, {0, 30000, 60000}},
  };
  for (const auto& c : cases) {
    auto audio = noise(c.seconds);
    std::fill(audio.begin() + static_cast<std::ptrdiff_t>(c.silence_from * 16000),
              audio.begin() + static_cast<std::ptrdiff_t>(c.silence_to * 16000), 0.0f);
    ::ql::test::LogCapture log;
    auto r = (*decoder)->transcribe(audio, params);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    const auto reheard = log.lines_with("repeated the text before it");
    ASSERT_EQ(reheard.size(), c.reheard.size()) << c.what;
    for (std::size_t i = 0; i < reheard.size(); ++i)
      EXPECT_NE(reheard[i].find(c.reheard[i]), std::string::npos) << c.what << ": " << reheard[i];
    // Every window's words once, in its own window.
    ASSERT_EQ(r->segments.size(), c.window_starts_ms.size()) << c.what;
    for (std::size_t i = 0; i < r->segments.size(); ++i) {
      EXPECT_EQ(r->segments[i], " one two three") << c.what << " " << i;
      EXPECT_GE(r->spans[i].start_ms, c.window_starts_ms[i]) << c.what << " " << i;
      EXPECT_LE(r->spans[i].start_ms, c.window_starts_ms[i] + 1000) << c.what << " " << i;
    }
  }
}

TEST_F(WhisperEngineTest, ACancelMidRunEndsTheDecodeAndTheDecoderStaysUsable) {
  auto m = model();
  ASSERT_TRUE(m);
  auto decoder = std::move(*m->create_decoder());
  std::atomic<int> polls{0};
  std::atomic<bool> cancel{false};
  std::vector<int> progress;
  SpeechRunHooks hooks;
  hooks.on_progress = [&](int p) {
    progress.push_back(p);
    if (p > 0) cancel = true;  // after the first window
  };
  hooks.should_cancel = [&] {
    ++polls;
    return cancel.load();
  };
  const auto audio = noise(65);
  auto r = decoder->transcribe(audio, one_thread(), hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, transcription::kSpeechDecodeCancelled);
  EXPECT_GT(polls.load(), 0);
  ASSERT_FALSE(progress.empty());
  EXPECT_LT(progress.back(), 100);

  auto again = decoder->transcribe(noise(2), one_thread());
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->segments.size(), 1u);
  EXPECT_EQ(again->segments[0], " hello world");

  // The single inference call passes the cancellation through as it is.
  SpeechRunHooks stop_at_once;
  stop_at_once.should_cancel = [] { return true; };
  auto cancelled = transcription::whisper_transcribe_samples(*m, noise(5), std::nullopt, stop_at_once);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, transcription::kSpeechDecodeCancelled);
}

TEST_F(WhisperEngineTest, NoSamplesGiveNoTextWithoutAState) {
  // A model whose states cannot be made: the call must not ask for one.
  struct NoStates final : SpeechModel {
    bool multilingual() const override { return true; }
    bool knows_language(std::string_view) const override { return true; }
    Result<void> warm_up() override { return {}; }
    Result<std::unique_ptr<transcription::SpeechDecoder>> create_decoder() override { return fail("no state"); }
  } model;
  auto empty = transcription::whisper_transcribe_samples(model, {}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  auto some = transcription::whisper_transcribe_samples(model, noise(1), std::nullopt);
  ASSERT_FALSE(some);
  EXPECT_EQ(some.error().message, "Failed to create Whisper state: no state");
}

TEST_F(WhisperEngineTest, LanguagesAndModelKinds) {
  auto multi = model();
  ASSERT_TRUE(multi);
  EXPECT_TRUE(multi->knows_language("de"));
  EXPECT_TRUE(multi->knows_language("en"));
  EXPECT_FALSE(multi->knows_language("zz"));
  EXPECT_FALSE(multi->knows_language(""));
  EXPECT_TRUE(multi->warm_up());
  auto english = load(make_whisper_model(dir / "en.bin", {"only", "english"}, false));
  ASSERT_TRUE(english);
  EXPECT_FALSE(english->multilingual());
  auto text = transcription::whisper_transcribe_samples(*english, noise(4), std::string("en"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "only english");
  EXPECT_TRUE(transcription::whisper_cpu_variant() == "sse4.2" || transcription::whisper_cpu_variant() == "avx2");
}

// A clip with no language set: a multilingual model still detects one; an
// English-only model is told English, which spares an encoder pass and
// gives the text detection would have given.
TEST_F(WhisperEngineTest, AClipOnAnEnglishOnlyModelSkipsLanguageDetection) {
  auto multi = model();
  auto english = load(make_whisper_model(dir / "en.bin", {"only", "english"}, false));
  ASSERT_TRUE(multi && english);
  EXPECT_EQ(transcription::whisper_clip_params(*multi, std::nullopt).language, std::nullopt);
  EXPECT_EQ(transcription::whisper_clip_params(*english, std::nullopt).language, "en");
  EXPECT_EQ(transcription::whisper_clip_params(*multi, std::string("de")).language, "de");
  EXPECT_FALSE(transcription::whisper_clip_params(*english, std::nullopt).single_segment);

  const auto clip = noise(5, 11);
  auto decoder = english->create_decoder();
  ASSERT_TRUE(decoder);
  auto detecting = transcription::whisper_clip_params(*english, std::nullopt);
  detecting.language.reset();
  auto detected = (*decoder)->transcribe(clip, detecting);
  auto told = (*decoder)->transcribe(clip, transcription::whisper_clip_params(*english, std::nullopt));
  ASSERT_TRUE(detected && told);
  EXPECT_EQ(told->segments, detected->segments);
  auto clip_text = transcription::whisper_transcribe_clip_samples(*english, clip, std::nullopt);
  ASSERT_TRUE(clip_text);
  EXPECT_EQ(*clip_text, "only english");
}

TEST(WhisperEngineThreads, FourAtMostTwoWhenUnknown) {
  EXPECT_EQ(transcription::whisper_thread_count(16), 4);
  EXPECT_EQ(transcription::whisper_thread_count(4), 4);
  EXPECT_EQ(transcription::whisper_thread_count(1), 1);
  EXPECT_EQ(transcription::whisper_thread_count(0), 2);
  const auto p = transcription::whisper_transcribe_params(std::nullopt);
  EXPECT_EQ(p.best_of, 1);
  // Decoded with timestamps: a small model hears each window to its end.
  EXPECT_FALSE(p.no_timestamps);
  EXPECT_TRUE(p.single_segment);
  EXPECT_TRUE(p.suppress_blank);
  EXPECT_TRUE(p.suppress_non_speech);
  EXPECT_FALSE(p.detect_language_only);
  EXPECT_FLOAT_EQ(p.temperature, 0.0f);
  EXPECT_FLOAT_EQ(p.temperature_increment, 0.2f);
}

// Where the first tensor record of a generated model starts.
std::size_t first_tensor_offset(const std::string& bytes) {
  std::size_t at = 4 + 11 * 4;
  std::int32_t mels = 0, bins = 0, tokens = 0;
  std::memcpy(&mels, bytes.data() + at, 4);
  std::memcpy(&bins, bytes.data() + at + 4, 4);
  at += 8 + static_cast<std::size_t>(mels) * bins * 4;
  std::memcpy(&tokens, bytes.data() + at, 4);
  at += 4;
  for (std::int32_t i = 0; i < tokens; ++i) {
    std::uint32_t len = 0;
    std::memcpy(&len, bytes.data() + at, 4);
    at += 4 + len;
  }
  return at;
}

void put_i32(std::string& bytes, std::size_t at, std::int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

TEST_F(WhisperEngineTest, DamagedFilesAreRefusedBeforeWhisperCppSeesThem) {
  const fs::path good = make_whisper_model(dir / "good.bin");
  const std::string bytes = read_text(good);
  const std::size_t tensors = first_tensor_offset(bytes);
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << content;
    return dir / name;
  };
  struct Case {
    const char* name;
    std::string content;
    const char* error;
  };
  std::vector<Case> cases;
  cases.push_back({"zeros", std::string(2'000'000, '\0'), "not a whisper.cpp model file (bad magic)"});
  cases.push_back({"empty", "", "not a whisper.cpp model file (bad magic)"});
  cases.push_back({"header only", bytes.substr(0, tensors), "the model file holds 0 of its"});
  cases.push_back({"cut in the weights", bytes.substr(0, bytes.size() / 2), "the model file is truncated"});
  cases.push_back({"trailing bytes", bytes + "junk", "the model file is truncated"});
  {
    std::string b = bytes;
    put_i32(b, tensors, 5);
    cases.push_back({"five dimensions", b, "a tensor has 5 dimensions"});
  }
  {
    std::string b = bytes;
    put_i32(b, 4 + 11 * 4 + 4, 200);
    cases.push_back({"narrow filter bank", b, "the mel filter bank is 80x200, expected 80x201"});
  }
  {
    std::string b = bytes;
    put_i32(b, 4, 1'000'000'000);
    cases.push_back({"huge vocabulary", b, "unsupported vocabulary size 1000000000"});
  }
  {
    std::string b = bytes;
    put_i32(b, 4 + 10 * 4, 99);
    cases.push_back({"unknown weight type", b, "unsupported weight type 99"});
  }
  {
    std::string b = bytes;
    put_i32(b, tensors + 4, 1 << 30);  // the name's length
    cases.push_back({"long name", b, "a tensor name is too long"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write("damaged.bin", c.content);
    auto m = engine.load(path);
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().message.starts_with(c.error)) << m.error().message;
  }
  tools::WhisperModelSpec no_blank;
  no_blank.blank_token = false;
  ASSERT_TRUE(tools::write_whisper_model(dir / "no-blank.bin", no_blank));
  auto m = engine.load(dir / "no-blank.bin");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message, "the vocabulary has no blank token");
  auto missing = engine.load(dir / "absent.bin");
  ASSERT_FALSE(missing);
  auto info = transcription::inspect_whisper_model_file(good);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_TRUE(info->multilingual);
  EXPECT_EQ(info->file_size, bytes.size());
}

class WhisperEngineStress : public WhisperEngineTest {};

TEST_F(WhisperEngineStress, ThreadsShareOneLoadedModelEachWithItsOwnState) {
  auto m = model();
  ASSERT_TRUE(m);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      auto decoder = m->create_decoder();
      if (!decoder) return;
      for (int i = 0; i < 3; ++i) {
        auto r = (*decoder)->transcribe(noise(2 + i, t * 10 + i), one_thread());
        if (r && r->segments == std::vector<std::string>{" hello world"}) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 9);
}

// Real speech needs a real model, which cannot be downloaded here.
TEST(WhisperEngineRealSpeech, HelloWorldIsHeardAsHello) {
  const char* model_path = std::getenv("QL_WHISPER_TEST_MODEL");
  if (!model_path || !*model_path)
    GTEST_SKIP() << "QL_WHISPER_TEST_MODEL does not name a Whisper model file (for example ggml-base.en.bin): "
                    "no real model is available here, so real speech cannot be checked";
  ::ql::test::TempDir dir;
  const fs::path wav = dir / "hello.wav";
  ChildSpec speak;
  speak.argv = {"sh", "-c", "espeak-ng -w \"$1.raw.wav\" 'hello world' && sox \"$1.raw.wav\" -r 16000 -c 1 -b 16 -e signed-integer \"$1\"",
                "sh", wav.string()};
  auto spoken = run_child(speak);
  ASSERT_TRUE(spoken && spoken->status.success()) << "espeak-ng and sox make the speech";
  const std::string bytes = read_text(wav);
  const auto data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  std::vector<float> samples;
  for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    std::int16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  WhisperSpeechEngine engine;
  auto m = engine.load(model_path);
  ASSERT_TRUE(m) << m.error().message;
  auto text = transcription::whisper_transcribe_samples(**m, samples, std::string("en"));
  ASSERT_TRUE(text) << text.error().message;
  std::string lower = *text;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("hello"), std::string::npos) << *text;
}

}  // namespace
}  // namespace ql::models::test
