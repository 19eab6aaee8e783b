// The first dictation after a start, with the local clean-up installed (a
// generated model of the catalogue's smallest language model's size, so
// the clean-up's runner loads and reads ahead as long as the real one):
// the speech model loads ahead once the hot-key arms at the start (or, for
// a key pressed at once, while it is held), the held hot-key's arming loads
// the clean-up's runner, and still the dictation's words reach the
// snippet, cleaned or raw. Run it with --gtest_repeat to try many first
// dictations; how long each takes is the benchmark's business. And a press
// soon after a start keeps what the microphone heard from the key-down on.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "floating_bar_pixels.hpp"
#include "program_process.hpp"
#include "sound_machine.hpp"
#include "speech_machine.hpp"
#include "support/build_paths.hpp"
#include "windowed_program.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace first_dictation_windows {

using namespace std::chrono_literals;

struct FirstDictationWindowsTest : ProgramWindowsTest {
  // The id of the one snippet the held hot-key made; empty after `bound`.
  std::string the_only_snippet(std::chrono::seconds bound) {
    std::vector<std::filesystem::path> folders;
    const bool one = poll_until(bound, [&] {
      std::error_code ec;
      folders.assign(std::filesystem::directory_iterator(home.app_data() / "recordings", ec),
                     std::filesystem::directory_iterator());
      return folders.size() == 1;
    });
    return one ? folders[0].filename().string() : std::string();
  }
  // The snippet's row once `ready` holds for it, read from the library as
  // the program left it; nullopt after `bound`.
  std::optional<db::Recording> snippet_row_when(const std::string& id, std::chrono::seconds bound,
                                                const std::function<bool(const db::Recording&)>& ready) {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return std::nullopt;
    std::optional<db::Recording> row;
    poll_until(bound, [&] {
      auto got = runtime.block_on(db::get_recording(*opened, id), 30s);
      if (got && *got) row = **got;
      return row && ready(*row);
    });
    return row && ready(*row) ? row : std::nullopt;
  }
};

TEST_F(FirstDictationWindowsTest, TheFirstDictationWithTheLocalCleanUpInstalledKeepsItsWords) {
  test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  const std::string words = "send the draft today";
  const std::filesystem::path models = home.app_data() / "models";
  std::filesystem::create_directories(models / "llm");
  ASSERT_EQ(test::PulseServer::run_program({test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH),
                                            (models / "ggml-tiny.en.bin").string(), "--english-only", "--words",
                                            words}),
            0);
  ASSERT_EQ(test::PulseServer::run_program({test::beside_test_program(QL_LLM_MODEL_GEN_PATH),
                                            (models / "llm" / "tinyllama-1.1b-chat-q4_k_m.gguf").string(), "--size",
                                            "tinyllama", "--type", "q4_k_m", "--words", "english"}),
            0);
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  const auto log = finish_onboarding_keeping_the_log({{"snippet_cleaner_backend", "llama_run"}});
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(started_with_its_bar_drawn(program, x));

  // A short hold: the arming is still loading the models at the release.
  ASSERT_TRUE(hold_dictation_key(x)) << "the dictation window never came up at its active size\n" << joined(program.lines());
  const std::string id = the_only_snippet(120s);
  ASSERT_FALSE(id.empty()) << "the held hot-key made no snippet\n" << joined(program.lines());

  // The page saves the text it delivered as the snippet's notes: the
  // cleaned words, or the raw ones when the clean-up could not be had.
  const auto row = snippet_row_when(id, 120s, [](const db::Recording& r) { return !r.notes.empty(); });
  ASSERT_TRUE(row) << "the dictation's words never reached its snippet\n" << joined(program.lines());
  EXPECT_EQ(row->transcript.value_or(""), words);
  // How the clean-up went, for whoever reads the results.
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.contains("[Dictation]") && (line.contains("Skipping the clean-up") || line.contains("Cleanup ") ||
                                         line.contains("kept llama-run")))
      std::printf("%s\n", line.c_str());

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
}

// A user who starts the program and soon holds the hot-key to speak: the
// clip holds what the microphone heard from the key-down on. The
// microphone is a null output's monitor, as a sound server's capture path
// is: a stream's first start there delivers its first audio only after the
// output's next block (up to two seconds), a later start within
// milliseconds, so a microphone first started at the key-down lost the
// first second and more. A steady tone begins 0.3 s before the key-down;
// no speech model is installed, so the clip is saved as it was captured.
TEST_F(FirstDictationWindowsTest, TheFirstDictationAfterAStartKeepsWhatWasSaidFromTheKeyDownOn) {
  test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  const auto tone = home.root() / "tone.wav";
  ASSERT_EQ(test::PulseServer::run_program(
                {"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone.string(), "synth", "30", "sine", "440", "vol",
                 "0.5"}),
            0);
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_keeping_the_log();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(started_with_its_bar_drawn(program, x));

  // Soon after the start the user begins to speak and holds the key 3 s.
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(voice.speak(tone));
  std::this_thread::sleep_for(300ms);
  constexpr auto kHold = 3000ms;
  x.key("Alt_L", true);
  std::this_thread::sleep_for(kHold);
  x.key("Alt_L", false);

  const std::string id = the_only_snippet(120s);
  ASSERT_FALSE(id.empty()) << "the held hot-key made no snippet\n" << joined(program.lines());
  const auto row = snippet_row_when(
      id, 120s, [](const db::Recording& r) { return r.audio_path && std::filesystem::exists(*r.audio_path); });
  ASSERT_TRUE(row) << "the snippet's clip was never saved\n" << joined(program.lines());

  const std::vector<float> clip = test::decode_mono_wav(*row->audio_path);
  const double seconds = static_cast<double>(clip.size()) / 48000.0;
  std::printf("clip %.3f s for a %.1f s hold\n", seconds, std::chrono::duration<double>(kHold).count());
  // From the key-down (a few tens of milliseconds for the key to reach the
  // program) to the release, and the short tail after it.
  EXPECT_GE(seconds, 2.75) << "the clip lost the start of the speech\n" << joined(program.lines());
  ASSERT_GE(clip.size(), 4800u);
  // Its first 100 ms already hold the tone that was playing at the key-down
  // (at 0.5; a restarted stream may begin with a few milliseconds of
  // silence the server fills in).
  EXPECT_GT(test::tone_amplitude(std::span<const float>(clip).first(4800), 440.0), 0.3);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
}

}  // namespace first_dictation_windows
}  // namespace ql::program
