#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/resample.hpp"
#include "support/temp_dir.hpp"
#include "transcription/speech_gate.hpp"

extern char** environ;

namespace ql::transcription {
namespace {

std::vector<float> gate_tone(float hz, float amplitude, std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 16000.0));
  return s;
}

// Speech rendered by espeak-ng into a WAV file, converted to 16 kHz mono
// floats; empty when espeak-ng cannot be run.
std::vector<float> espeak_speech(const std::string& words) {
  ql::test::TempDir dir;
  const auto wav = (dir.path() / "speech.wav").string();
  std::vector<std::string> args{"espeak-ng", "-w", wav, words};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Walk the RIFF chunks for "fmt " (rate) and "data" (mono s16).
  std::uint32_t rate = 0;
  std::vector<float> samples;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, &bytes[pos + 4], 4);
    const std::string id(&bytes[pos], 4);
    if (id == "fmt ") std::memcpy(&rate, &bytes[pos + 12], 4);
    if (id == "data") {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - pos - 8) / 2;
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, &bytes[pos + 8 + 2 * i], 2);
        samples.push_back(static_cast<float>(v) / 32768.0f);
      }
    }
    pos += 8 + size + (size & 1);
  }
  if (rate == 0) return {};
  return audio::resample_audio(samples, rate, 16000);
}

TEST(SpeechGate, SilenceAndASteadyToneAreNotSpeech) {
  const std::vector<float> silence(64000, 0.0f);
  auto r = analyze_speech_activity(silence, mic_speech_config());
  EXPECT_FALSE(r.speech);
  EXPECT_EQ(r.rms, 0.0f);

  // Every frame of a steady tone sits at the noise floor, so none clears
  // twice that floor and the level spread is 1.
  auto tone = analyze_speech_activity(gate_tone(1000, 0.1f, 64000), mic_speech_config());
  EXPECT_FALSE(tone.speech);
  EXPECT_NEAR(tone.threshold, 0.1414f, 0.0005f);
  EXPECT_NEAR(tone.spread, 1.0f, 0.001f);
  EXPECT_NEAR(tone.mean_zcr, 0.125f, 0.01f);
  EXPECT_EQ(tone.voiced_share, 0.0f);
  EXPECT_FALSE(analyze_speech_activity(gate_tone(1000, 0.1f, 64000), speaker_speech_config()).speech);
}

TEST(SpeechGate, SpokenWordsAreSpeechOnBothStreams) {
  auto speech = espeak_speech("Hello, this is a short test of the live transcription server. Thank you.");
  if (speech.empty()) GTEST_SKIP() << "espeak-ng could not be run";
  speech.resize(64000, 0.0f);  // one 4-second chunk, padded with silence
  auto mic = analyze_speech_activity(speech, mic_speech_config());
  EXPECT_TRUE(mic.speech) << "voiced " << mic.voiced_share << " rms " << mic.rms;
  EXPECT_GT(mic.spread, 1.12f);
  EXPECT_TRUE(analyze_speech_activity(speech, speaker_speech_config()).speech);
}

TEST(SpeechGate, FramesAndZeroCrossingBounds) {
  // Shorter than one frame: no frame analysed, threshold is the floor.
  std::vector<float> short_chunk(319, 0.5f);
  auto r = analyze_speech_activity(short_chunk, mic_speech_config());
  EXPECT_FALSE(r.speech);
  EXPECT_EQ(r.threshold, 0.006f);
  EXPECT_NEAR(r.rms, 0.5f, 1e-6f);
  EXPECT_EQ(r.peak, 0.5f);

  // A frame with exactly 112 sign changes in 320 samples (rate 0.35) still
  // counts: alternate runs so that the rate lands on the upper bound.
  SpeechActivityConfig one_frame = mic_speech_config();
  std::vector<float> frame(320, 0.2f);
  int changes = 0;
  for (std::size_t i = 1; i < frame.size() && changes < 112; ++i) {
    frame[i] = -frame[i - 1];
    ++changes;
  }
  for (std::size_t i = 113; i < frame.size(); ++i) frame[i] = frame[112];
  auto at_bound = analyze_speech_activity(frame, one_frame);
  EXPECT_FLOAT_EQ(at_bound.mean_zcr, 0.35f);
  EXPECT_EQ(at_bound.absolute_voiced_share, 1.0f);

  frame[113] = -frame[112];  // one more change: 0.353, outside
  auto past = analyze_speech_activity(frame, one_frame);
  EXPECT_EQ(past.absolute_voiced_share, 0.0f);
  EXPECT_EQ(past.voiced_share, 0.0f);
}

TEST(SpeechGate, PeakIgnoresNotANumber) {
  std::vector<float> s{0.1f, std::nanf(""), -0.3f};
  EXPECT_EQ(analyze_speech_activity(s, mic_speech_config()).peak, 0.3f);
}

// A recording laid out in seconds: sound (a tone) and silence by turns.
std::vector<float> tones_and_silences(std::initializer_list<std::pair<bool, double>> parts, float room = 0) {
  std::vector<float> s;
  for (const auto& [sound, seconds] : parts) {
    const auto n = static_cast<std::size_t>(seconds * 16000);
    auto part = sound ? gate_tone(220, 0.1f, n) : std::vector<float>(n, 0.0f);
    s.insert(s.end(), part.begin(), part.end());
  }
  // A room's own noise under all of it.
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, room);
  if (room > 0)
    for (auto& x : s) x += noise(rng);
  return s;
}

TEST(RecordingPauses, StretchesQuieterThanTheRoomForASecondOrMore) {
  const std::initializer_list<std::pair<bool, double>> layout = {
      {true, 3}, {false, 1.5}, {true, 3}, {false, 0.6}, {true, 3}, {false, 1}};
  const std::vector<AudioPause> expected = {{3000, 4500}, {11100, 12100}};
  // In a silent room and over a room's noise (a tenth of the speech's
  // level): the 0.6 s between two sentences is no pause.
  EXPECT_EQ(find_pauses(tones_and_silences(layout), 1000), expected);
  EXPECT_EQ(find_pauses(tones_and_silences(layout, 0.01f), 1000), expected);
  EXPECT_EQ(find_pauses(tones_and_silences(layout), 500).size(), 3u);
  // Sound with no gap has no pause, steady noise neither; silence is one;
  // nothing has none.
  EXPECT_TRUE(find_pauses(tones_and_silences({{true, 5}}), 1000).empty());
  EXPECT_TRUE(find_pauses(tones_and_silences({{false, 5}}, 0.1f), 1000).empty());
  EXPECT_EQ(find_pauses(std::vector<float>(32000, 0.0f), 1000), (std::vector<AudioPause>{{0, 2000}}));
  EXPECT_TRUE(find_pauses({}, 1000).empty());
  // Samples that cannot be read are not taken for silence.
  auto unreadable = tones_and_silences(layout);
  std::fill(unreadable.begin() + 3 * 16000, unreadable.begin() + 4 * 16000, std::nanf(""));
  EXPECT_EQ(find_pauses(unreadable, 1000), (std::vector<AudioPause>{{11100, 12100}}));
}

TEST(HallucinationFilter, Table) {
  struct Case {
    const char* text;
    bool filtered;
  };
  const Case cases[] = {
      {"Thanks for watching", true},   {"  THANKS FOR WATCHING  ", true}, {"Thanks for watching!", false},
      {"thank you.", false},           {"Thank you", true},               {"no no no", true},
      {"no no yes", false},            {"Ok.", true},                     {"Ok!!", false},
      {"um", true},                    {"", true},                        {"Let's start the review", false},
      {"Bye bye", true},               {"you", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_hallucination(c.text), c.filtered) << c.text;
}

}  // namespace
}  // namespace ql::transcription
