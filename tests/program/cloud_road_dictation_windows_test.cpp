// A dictation with the Quillory cloud engine in the program's own windows,
// signed in to the fake cloud program, with a private PulseAudio server
// feeding the microphone: the held hot-key streams through the fake's live
// socket, the clean-up goes through its transform, and the text reaches the
// snippet and is pasted into another application's window, the paste
// target the user clicked into; with the workspace's transcription credits
// used up, the next press is refused and the credits toast shows. The
// sign-in is made first by the same program run with its test bridge; the
// screens are saved as PNG for a person to look at.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "fake_cloud_process.hpp"
#include "page_text.hpp"
#include "sound_machine.hpp"
#include "windowed_program.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace cloud_dictation_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// Where the paste target puts its window.
constexpr int kTargetX = 60;
constexpr int kTargetY = 60;
constexpr unsigned kTargetWidth = 300;
constexpr unsigned kTargetHeight = 200;

struct CloudRoadDictationWindowsTest : ProgramWindowsTest {
  // The live socket's upgrades the fake has seen.
  static std::size_t live_upgrades(test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["path"].get<std::string>().starts_with("/v3/rest/recorder/transcribe")) ++n;
    return n;
  }
  static std::size_t transforms(test::FakeCloudProcess& cloud) {
    std::size_t n = 0;
    for (const auto& request : cloud.requests())
      if (request["method"] == "POST" && request["path"] == "/v3/rest/recorder/transform") ++n;
    return n;
  }
  // Holds the hot-key until the dictation window listens and a second
  // and a half has passed.
  static bool dictate(test::XDesktop& x) {
    x.key("Alt_L", true);
    auto window = x.wait_for_window(400, 280, 120s);
    if (window) std::this_thread::sleep_for(1500ms);
    x.key("Alt_L", false);
    return window.has_value();
  }
};

TEST_F(CloudRoadDictationWindowsTest, AHeldHotKeyStreamsThroughTheFakeAndExhaustedCreditsShowTheToast) {
  test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/true); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}},
                                    {"auto_launch_default_applied_v1", true},
                                    {"local_api_base", cloud.address()},
                                    {"use_local_ql", true},
                                    {"selected_workspace", "analytical-engines"},
                                    {"dictation_stt_backend", "ql_transcription"},
                                    {"snippet_cleaner_backend", "ql_agent"}});
  {
    test::BridgeCaller caller;
    ASSERT_NO_FATAL_FAILURE(test::sign_in_once(caller, cloud));
  }

  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // The main window's page, which listens for the hot-key, is drawn.
  auto bar = x.wait_for_window([](const test::ScreenWindow& w) { return is_bar_window(w) && w.height >= 320; }, 120s);
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size";
  (void)settled(x, *bar);
  // The dashboard the program opens at its start appears once its page has
  // drawn: the application dictated into comes after it, in front of it.
  ASSERT_TRUE(x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s))
      << "no dashboard at the start\n" << joined(program.lines());
  // The application the user dictates into, clicked into first: the
  // front-most window.
  test::ProgramProcess target(test::ProgramProcess::Other{test::beside_test_program(QL_X11_PASTE_TARGET)},
                              {"Cloud notes"});
  ASSERT_TRUE(target.wait_for_line("[ready] ", 30s)) << joined(target.lines());
  x.click(kTargetX + kTargetWidth / 2, kTargetY + kTargetHeight / 2);
  ASSERT_TRUE(target.wait_for_line("[focused]", 30s)) << joined(target.lines());

  // One dictation: through the live socket, then the transform, into a
  // snippet holding the fake's words, pasted into the target.
  ASSERT_TRUE(dictate(x)) << "the dictation window never listened\n" << joined(program.lines());
  EXPECT_GE(live_upgrades(cloud), 1u) << joined(program.lines());
  const std::filesystem::path recordings = home.app_data() / "recordings";
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(120s, [&] {
    std::error_code ec;
    folders.assign(std::filesystem::directory_iterator(recordings, ec), std::filesystem::directory_iterator());
    return folders.size() == 1;
  })) << "the dictation made no snippet\n"
      << joined(program.lines());
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  std::optional<db::Recording> row;
  EXPECT_TRUE(poll_until(120s, [&] {
    auto got = runtime.block_on(db::get_recording(*opened, folders[0].filename().string()), 30s);
    if (got && *got) row = **got;
    return row && row->notes.find("fake cloud") != std::string::npos;
  })) << "the snippet's notes: " << (row ? row->notes : std::string("(no row)")) << "\n"
      << joined(program.lines());
  EXPECT_GE(transforms(cloud), 1u);
  ASSERT_TRUE(target.wait_for_line("[pasted] ", 60s)) << "nothing reached the paste target\n" << joined(target.lines());
  std::string pasted;
  for (const auto& line : target.lines())
    if (line.starts_with("[pasted] ")) pasted = line.substr(9);
  ASSERT_TRUE(row);
  EXPECT_EQ(pasted, row->notes);
  test::ScreenWindow target_area;
  target_area.x = kTargetX, target_area.y = kTargetY, target_area.width = kTargetWidth, target_area.height = kTargetHeight;
  EXPECT_TRUE(save_png(x.grab(target_area), screenshot_path("cloud-dictation-pasted.png")));

  // The workspace's transcription credits run out: the next press is
  // refused by the socket and the credits toast shows.
  auto [status, body] = cloud.send(
      "POST", "/__fake/credits",
      json{{"workspace", "analytical-engines"},
           {"credits",
            {{"transcription", {{"isAllowed", false}, {"isUnlimited", false}}},
             {"chat", {{"isAllowed", true}, {"isUnlimited", true}}},
             {"subscription", {{"isActive", true}, {"plan", "pro"}}}}}}
          .dump());
  ASSERT_EQ(status, 200) << body;
  // The first dictation's window goes before the next press, which waits
  // for a dictation window of its own.
  EXPECT_TRUE(poll_until(kShownWithin, [&] {
    return std::ranges::none_of(x.program_windows(), [](const test::ScreenWindow& w) { return w.width == 400 && w.height == 280; });
  })) << "the first dictation's window stayed\n" << joined(program.lines());
  (void)dictate(x);
  EXPECT_TRUE(poll_until(60s, [&] { return live_upgrades(cloud) >= 2; })) << "the second press opened no socket";
  // The toast opens the dashboard, where it shows.
  auto dashboard = x.wait_for_window(kDashboardWidth, kDashboardHeight, 60s);
  ASSERT_TRUE(dashboard) << "the credits toast opened no window\n" << joined(program.lines());
  const test::ScreenImage shot = settled(x, *dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-dictation-credits-toast.png")));

  expect_clean_exit(program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace cloud_dictation_windows
}  // namespace ql::program
