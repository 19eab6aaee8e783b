// A recording played back in the program's own windows, as a user plays
// it: the real windowed program on a private desktop, its sound going to a
// private PulseAudio server whose output the test records. The list's play
// button plays the recording through the docked mini player, and the page
// its row opens plays it with its own player; each time the output carries
// the recording's tone, and the web engine's player finds every GStreamer
// element it looks for (no line says one is missing). Pictures of what the
// test saw go to the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "sound_machine.hpp"
#include "support/child_process.hpp"
#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

constexpr double kRecordedToneHz = 1000.0;
constexpr int kRecordedSeconds = 8;

struct PlaybackTest : ProgramWindowsTest {
  test::SoundMachine sound;

  // A finished recording of a 1 kHz tone (AAC in M4A, as the program keeps
  // its recordings) in the library, titled "Tone check".
  ::testing::AssertionResult seed_recording() {
    const auto folder = home.app_data() / "recordings" / "rec-tone";
    std::filesystem::create_directories(folder);
    const auto audio = folder / "audio.m4a";
    const int encoded = test::wait_program(test::spawn_program(
        {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(int(kRecordedToneHz)) + ":duration=" + std::to_string(kRecordedSeconds),
         "-ar", "48000", "-ac", "1", "-c:a", "aac", audio.string()},
        {}, nullptr));
    if (encoded != 0) return ::testing::AssertionFailure() << "ffmpeg could not encode the recording";
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return ::testing::AssertionFailure() << opened.error().message;
    db::Recording r;
    r.id = "rec-tone";
    r.title = "Tone check";
    r.created_at = r.visited_at =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    r.record_start = r.record_end = r.created_at;
    r.duration = kRecordedSeconds;
    r.audio_path = audio.string();
    auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
    if (!inserted) return ::testing::AssertionFailure() << inserted.error().message;
    return ::testing::AssertionSuccess();
  }

  // What the output plays for `seconds`, as float samples of its monitor.
  std::vector<float> record_output(int seconds) {
    const auto raw = home.root() / "output.raw";
    std::filesystem::remove(raw);
    const pid_t parec =
        test::spawn_program({"parec", "--server=" + sound.address(), "-d", "ql_null.monitor", "--format=float32le",
                             "--rate=48000", "--channels=1", "--raw", "--file-format=raw", raw.string()},
                            {}, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    test::end_program(parec);
    std::vector<float> samples;
    std::ifstream in(raw, std::ios::binary);
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    return samples;
  }
};

// The centre of the fullest `inner`-pixel square of the page's foreground
// white that holds at least `least` white pixels while the `outer`-pixel
// square around it holds at most `slack` more: a white shape of that size
// with nothing white around it (text, a wide white pill or a frame fail
// one test or the other). nullopt when there is none.
std::optional<std::pair<int, int>> lone_white_square(const test::ScreenImage& image, unsigned inner, unsigned outer,
                                                     std::uint32_t least, std::uint32_t slack) {
  const unsigned w = image.width, h = image.height, margin = (outer - inner) / 2;
  if (w < outer || h < outer) return std::nullopt;
  // Summed white pixels above and left of (x, y).
  std::vector<std::uint32_t> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
  const auto at = [&](unsigned x, unsigned y) -> std::uint32_t& {
    return sum[static_cast<std::size_t>(y) * (w + 1) + x];
  };
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const auto& p = image.at(x, y);
      const bool white = p.r > 225 && p.g > 225 && p.b > 225;
      at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) + (white ? 1 : 0);
    }
  const auto box = [&](unsigned x, unsigned y, unsigned size) {
    return at(x + size, y + size) - at(x, y + size) - at(x + size, y) + at(x, y);
  };
  std::optional<std::pair<int, int>> best;
  std::uint32_t best_count = 0;
  for (unsigned y = margin; y + inner + margin <= h; ++y)
    for (unsigned x = margin; x + inner + margin <= w; ++x) {
      const std::uint32_t count = box(x, y, inner);
      if (count < least || count <= best_count) continue;
      if (box(x - margin, y - margin, outer) > count + slack) continue;
      best_count = count;
      best = std::pair{static_cast<int>(x + inner / 2), static_cast<int>(y + inner / 2)};
    }
  return best;
}

// The recording page's play button: a white disc 32 pixels across with a
// dark play mark.
std::optional<std::pair<int, int>> page_play_button(const test::ScreenImage& image) {
  return lone_white_square(image, 32, 44, 600, 60);
}

// The list row's selection box, a small white square at the row's left; the
// row's play button (the mark and the length) stands near its right end.
std::optional<std::pair<int, int>> row_selection_box(const test::ScreenImage& image) {
  return lone_white_square(image, 10, 18, 90, 12);
}
// The time, in seconds, in which the sink carried the recording's tone
// (ffmpeg's, at an eighth of full scale), counted in tenths of a second: a
// player that a loaded machine starts late, or that stutters, is still
// heard.
double tone_seconds(const std::vector<float>& heard) {
  constexpr std::size_t kTenth = 4800;
  std::size_t tenths = 0;
  for (std::size_t at = 0; at + kTenth <= heard.size(); at += kTenth)
    if (test::tone_amplitude(std::span<const float>(heard).subspan(at, kTenth), kRecordedToneHz) > 0.05) ++tenths;
  return static_cast<double>(tenths) / 10.0;
}

// What the web engine's player prints at each playback when GStreamer lacks
// an element it looks for: the WebVTT encoder it handles text tracks with,
// and the fake video sink it draws video through. Both come with the
// desktop's "bad" plugin set; without them each playback adds these lines.
std::vector<std::string> missing_player_elements(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (line.find("WebVTT encoder") != std::string::npos || line.find("fakevideosink") != std::string::npos)
      found.push_back(line);
  return found;
}

constexpr int kRowPlayFromSelectionBox = 532;
constexpr int kRowTitleFromSelectionBox = 120;

TEST_F(PlaybackTest, ARecordingPlaysOnItsPageAndInTheMiniPlayerAndIsHeard) {
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  ASSERT_TRUE(seed_recording());

  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto dashboard = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(dashboard) << "the dashboard never opened";
  x.raise(*dashboard);
  // The dashboard has drawn its sidebar.
  ASSERT_TRUE(poll_until(120s, [&] { return !x.grab(*dashboard).empty(); }));
  std::this_thread::sleep_for(3s);

  // The list (the sidebar's "Recent"), its row's play button: the docked
  // mini player plays it. On a loaded machine the sidebar can be drawn
  // before its buttons answer, so the click is repeated until the list shows.
  test::ScreenImage shot;
  std::optional<std::pair<int, int>> row;
  auto next_click = std::chrono::steady_clock::now();
  const bool listed = poll_until(90s, [&] {
    x.raise(*dashboard);
    if (std::chrono::steady_clock::now() >= next_click) {
      x.click(dashboard->x + 62, dashboard->y + 128);
      next_click = std::chrono::steady_clock::now() + 10s;
    }
    shot = x.grab(*dashboard);
    row = row_selection_box(shot);
    return row.has_value();
  });
  if (!listed) EXPECT_TRUE(save_png(shot, screenshot_path("playback-list-missing.png")));
  ASSERT_TRUE(listed) << "the list never showed the recording's row";
  EXPECT_TRUE(save_png(shot, screenshot_path("playback-list.png")));
  x.click(dashboard->x + row->first + kRowPlayFromSelectionBox, dashboard->y + row->second);
  // The recording is 8 seconds long: a loaded machine may start it late.
  auto heard = record_output(14);
  shot = x.grab(*dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("playback-mini-player.png")));
  EXPECT_GE(tone_seconds(heard), 2.0) << "the mini player played nothing to the sound server";

  // The row's title: the recording's page, whose player plays it once the
  // mini player has played the recording to its end (a play pressed while
  // the same recording still plays would pause it).
  for (int i = 0; i < 10; ++i)
    if (tone_seconds(record_output(2)) == 0) break;
  x.click(dashboard->x + row->first + kRowTitleFromSelectionBox, dashboard->y + row->second);
  std::optional<std::pair<int, int>> play;
  const bool page_shown = poll_until(60s, [&] {
    x.raise(*dashboard);
    shot = x.grab(*dashboard);
    play = page_play_button(shot);
    return play.has_value();
  });
  if (!page_shown) save_png(shot, screenshot_path("playback-no-page.png"));
  ASSERT_TRUE(page_shown) << "the recording's page never showed its player";
  EXPECT_TRUE(save_png(shot, screenshot_path("playback-detail-page.png")));
  x.click(dashboard->x + play->first, dashboard->y + play->second);
  heard = record_output(14);
  shot = x.grab(*dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("playback-detail-page-playing.png")));
  EXPECT_GE(tone_seconds(heard), 2.0) << "the page's player played nothing to the sound server";

  // Ending it reads the rest of what it printed (until then only its start
  // was read), so that both checks see every line of the playback.
  expect_clean_exit(program);
  EXPECT_EQ(missing_player_elements(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

}  // namespace
}  // namespace ql::program
