// The first dictation after a start, with the local clean-up installed (a
// generated model of the catalogue's smallest language model's size, so
// the clean-up's runner loads and reads ahead as long as the real one):
// the speech model loads ahead once the hot-key arms at the start (or, for
// a key pressed at once, while it is held), the held hot-key's arming loads
// the clean-up's runner, and still the dictation's words reach the
// snippet, cleaned or raw. Run it with --gtest_repeat to try many first
// dictations; how long each takes is the benchmark's business.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "support/build_paths.hpp"
#include "windowed_program.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace first_dictation_windows {

using namespace std::chrono_literals;

struct FirstDictationWindowsTest : ProgramWindowsTest {};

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
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());

  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto bar = x.wait_for_window(is_vertical_bar_window, 120s);
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size";
  ASSERT_TRUE(poll_until(120s, [&] {
    x.raise(*bar);
    return bar_spot(x.grab(*bar), bar_record_red).count >= 50;
  })) << "the bar never drew its record button";

  // A short hold: the arming is still loading the models at the release.
  x.key("Alt_L", true);
  auto window = x.wait_for_window(400, 280, 120s);
  if (window) std::this_thread::sleep_for(1500ms);
  x.key("Alt_L", false);
  ASSERT_TRUE(window) << "the dictation window never came up at its active size\n" << joined(program.lines());
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(120s, [&] {
    std::error_code ec;
    folders.assign(std::filesystem::directory_iterator(home.app_data() / "recordings", ec),
                   std::filesystem::directory_iterator());
    return folders.size() == 1;
  })) << "the held hot-key made no snippet\n"
      << joined(program.lines());
  const std::string id = folders[0].filename().string();

  // The page saves the text it delivered as the snippet's notes: the
  // cleaned words, or the raw ones when the clean-up could not be had.
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  std::optional<db::Recording> row;
  EXPECT_TRUE(poll_until(120s, [&] {
    auto got = runtime.block_on(db::get_recording(*opened, id), 30s);
    if (got && *got) row = **got;
    return row && !row->notes.empty();
  })) << "the dictation's words never reached its snippet\n"
      << joined(program.lines());
  ASSERT_TRUE(row);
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

}  // namespace first_dictation_windows
}  // namespace ql::program
