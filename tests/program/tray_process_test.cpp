// The tray's recording item on the real program, with a private desktop
// whose tray host the test plays and a private sound server: it starts a
// recording, is relabelled "Stop Recording" while it runs, and stops it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/nlohmann.hpp"
#include "core/fs_util.hpp"
#include "sound_machine.hpp"
#include "windowed_program.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

struct TrayProcessTest : ProgramWindowsTest {
  test::SoundMachine sound;
};

TEST_F(TrayProcessTest, TheRecordingItemStopsWhatItStarted) {
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  // The log is kept, for a failure to show what the program did.
  const auto log = finish_onboarding_keeping_the_log();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  // The menu is built again now and then: an item is chosen again when it
  // was gone from the layout the click read.
  const auto choose = [&](const std::string& label) {
    return poll_until(30s, [&] { return desktop.click_tray_menu_item(*item, label).has_value(); });
  };

  // The recording item: it starts a recording, says "Stop Recording" while
  // it runs, and stops it.
  const auto labels = [&] { return desktop.tray_menu_labels(*item).value_or(std::vector<std::string>{}); };
  const auto has = [&](const std::string& label) {
    const auto now = labels();
    return std::find(now.begin(), now.end(), label) != now.end();
  };
  // The icon can be listed before its menu is first laid out (a loaded
  // machine shows it): the idle menu offers to start, once it is there.
  EXPECT_TRUE(poll_until(30s, [&] { return has("Start Recording"); }))
      << "the idle menu never offered to start a recording; its items: " << joined(labels());
  ASSERT_TRUE(choose("Start Recording"));
  ASSERT_TRUE(poll_until(120s, [&] { return has("Stop Recording"); }))
      << "the menu never offered to stop the recording\n" << joined(program.lines())
      << read_file(log).value_or("(no log)");
  EXPECT_FALSE(has("Start Recording"));
  const std::filesystem::path recordings = home.app_data() / "recordings";
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(60s, [&] {
    std::error_code ec;
    folders.assign(std::filesystem::directory_iterator(recordings, ec), std::filesystem::directory_iterator());
    return folders.size() == 1;
  }));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(choose("Stop Recording"));
  EXPECT_TRUE(poll_until(120s, [&] { return has("Start Recording"); })) << "the menu still offers to stop";
  nlohmann::json capture;
  EXPECT_TRUE(poll_until(60s, [&] {
    capture = nlohmann::json::parse(read_file(folders[0] / "capture_audio.json").value_or("{}"), nullptr, false);
    return capture.is_object() && capture.value("complete", false);
  })) << "the recording never ended: " << capture.dump();

  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program
