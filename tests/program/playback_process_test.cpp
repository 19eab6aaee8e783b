// A recording played back in the program's own windows, as a user plays
// it: the real windowed program on a private desktop, its sound going to a
// private PulseAudio server whose output the test records. The list's play
// button plays the recording through the docked mini player, and the page
// its row opens plays it with its own player; each time the output carries
// the recording's tone, and the web engine's player finds every GStreamer
// element it looks for (no line says one is missing). The page's Play plays
// too while a local summary of the recording streams on the same page, the
// local model's runner busy beside it. Pictures of what the test saw go to
// the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "page_text.hpp"
#include "sound_machine.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "windowed_dashboard.hpp"
#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace playback_process {

using namespace std::chrono_literals;

constexpr double kRecordedToneHz = 1000.0;
constexpr int kRecordedSeconds = 8;

struct PlaybackTest : ProgramWindowsTest {
  test::SoundMachine sound;

  // A finished recording of a 1 kHz tone (AAC in M4A, as the program keeps
  // its recordings) in the library, titled "Tone check", `seconds` long, with
  // `transcript`.
  ::testing::AssertionResult seed_recording(std::string transcript = {}, int seconds = kRecordedSeconds) {
    const auto folder = home.app_data() / "recordings" / "rec-tone";
    std::filesystem::create_directories(folder);
    const auto audio = folder / "audio.m4a";
    const int encoded = test::wait_program(test::spawn_program(
        {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=" + std::to_string(int(kRecordedToneHz)) + ":duration=" + std::to_string(seconds),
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
    r.duration = seconds;
    r.audio_path = audio.string();
    if (!transcript.empty()) r.transcript = std::move(transcript);
    auto inserted = runtime.block_on(db::insert_recording(*opened, r), 30s);
    if (!inserted) return ::testing::AssertionFailure() << inserted.error().message;
    return ::testing::AssertionSuccess();
  }

  // A local model as a user's import leaves it, chosen for the summaries:
  // of TinyLlama's size, so that its runner works at a summary for a while
  // as a real model does, instead of answering at once.
  ::testing::AssertionResult install_local_model() {
    const auto models = home.app_data() / "models" / "llm";
    std::filesystem::create_directories(models);
    test::ProgramProcess gen(test::ProgramProcess::Other{test::beside_test_program(QL_LLM_MODEL_GEN_PATH)},
                             {(models / "tiny-chat-model.gguf").string(), "--size", "tinyllama", "--type", "q4_k_m",
                              "--words", "english", "--chat-template", "chatml"});
    if (gen.wait_exit(180s) != 0) return ::testing::AssertionFailure() << "the model generator failed";
    std::ofstream(models / "active_llm.txt") << "tiny-chat-model.gguf";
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

// The box the dashboard's page draws for data-ql-box="<name>", once it is
// inside the window: the page is scrolled with the wheel (down when
// `notches` is positive) until it is.
std::optional<PageBox> box_in_view(WindowedDashboard& dash, const std::string& name, int notches) {
  std::optional<PageBox> found;
  const bool shown = poll_until(kShownWithin, [&] {
    for (const auto& box : page_boxes_in(page_text_of(dash.texts, "dashboard")))
      if (box.name == name) found = box;
    if (found && found->y >= 0 && found->y + found->height <= static_cast<int>(dash.w.height)) return true;
    if (found) dash.x.scroll(dash.w.x + static_cast<int>(dash.w.width) / 2, dash.w.y + 400, notches);
    found.reset();
    return false;
  });
  return shown ? found : std::nullopt;
}

void click_box(WindowedDashboard& dash, const PageBox& box) { dash.click(box.x + box.width / 2, box.y + box.height / 2); }

// The seconds the player's clock on the page reads other than `skip` (the
// recording's length, and where the player was put), or nullopt.
std::optional<int> clock_reading(const std::string& page, std::initializer_list<int> skip) {
  static const std::regex clock(R"((^|\n)0:([0-5]\d)(?=\n|$))");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), clock); it != std::sregex_iterator(); ++it) {
    const int seconds = std::stoi((*it)[2].str());
    if (std::find(skip.begin(), skip.end(), seconds) == skip.end()) return seconds;
  }
  return std::nullopt;
}

// Where the dashboard draws the list's first row.
constexpr int kRecentX = 62, kRecentY = 128;
constexpr int kFirstRowX = 430, kFirstRowY = 227;

TEST_F(PlaybackTest, ThePagesPlayPlaysWhileALocalSummaryStreamsOnTheSamePage) {
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  const auto texts = record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  std::string transcript;
  for (int i = 0; i < 30; ++i)
    transcript += "[mic] Item " + std::to_string(i) + " of the budget is final, and we sign on Friday.\n";
  constexpr int kLength = 30;
  ASSERT_TRUE(seed_recording(transcript, kLength));
  ASSERT_TRUE(install_local_model());
  const auto log = finish_onboarding_keeping_the_log({{"summarization_backend", "llama_run"}, {"llm_enabled", true}});
  // What the page took of the check's clicks and what the program did
  // meanwhile, for a step that never showed its result.
  const auto evidence = [&] {
    return "\nthe page's input:\n" + last_lines_of(texts / "dashboard.input.txt", 60) + "the program's log:\n" +
           last_lines_of(log, 80);
  };

  WindowedDashboard dash(desktop);
  ASSERT_TRUE(dash.open());
  ASSERT_TRUE(dash.drawn()) << "the dashboard's page never drew" << evidence();
  // The list, then the recording's page with its player. On a loaded
  // machine the sidebar can be drawn before its buttons answer, so each
  // click is given again until its view shows.
  const auto player_shown = [&] {
    return page_text_of(texts, "dashboard").find("[box] player-play ") != std::string::npos;
  };
  ASSERT_TRUE(poll_until(120s, [&] {
    dash.click(kRecentX, kRecentY);
    return poll_until(10s, [&] {
      const auto page = page_text_of(texts, "dashboard");
      return page.find("Tone check") != std::string::npos && !player_shown();
    });
  })) << page_text_of(texts, "dashboard");
  (void)dash.settled();
  ASSERT_TRUE(poll_until(120s, [&] {
    dash.click(kFirstRowX, kFirstRowY);
    return poll_until(10s, player_shown);
  })) << "the recording's page never showed its player:\n" << page_text_of(texts, "dashboard");

  // The Summary tab's quick summary: the local model works at it.
  auto tab = box_in_view(dash, "tab-summary", 3);
  ASSERT_TRUE(tab) << page_text_of(texts, "dashboard");
  click_box(dash, *tab);
  // Given again until the summary starts: on a loaded machine the tab can
  // be drawn before its button answers.
  ASSERT_TRUE(poll_until(120s, [&] {
    if (page_text_of(texts, "dashboard").find("Generating summary...") != std::string::npos) return true;
    auto quick = box_in_view(dash, "quick-summary", 3);
    if (!quick) {
      if (auto again = box_in_view(dash, "tab-summary", 3)) click_box(dash, *again);
      return false;
    }
    click_box(dash, *quick);
    return poll_until(10s, [&] {
      return page_text_of(texts, "dashboard").find("Generating summary...") != std::string::npos;
    });
  })) << "the quick summary never started:\n" << page_text_of(texts, "dashboard") << evidence();
  // The user reads the page a while as the summary comes: a player that
  // had stood prerolled this long would start its sound later by as much.
  std::this_thread::sleep_for(10s);

  // Back up to the player, put 10 seconds on, whose Play plays the
  // recording from there while the summary streams: the output carries the
  // tone and the page's clock moves on from 0:10.
  auto forward = box_in_view(dash, "player-forward", -3);
  ASSERT_TRUE(forward) << page_text_of(texts, "dashboard");
  (void)dash.settled();
  forward = box_in_view(dash, "player-forward", -3);
  ASSERT_TRUE(forward);
  click_box(dash, *forward);
  ASSERT_TRUE(dash.shows({"0:10"}));
  // Pressed again while the page still offers Play (its button turns to
  // Pause once it plays): on a loaded machine a press can land while the
  // page still moves under the pointer. The sound is measured from the press
  // the page took.
  const auto playing = [&] {
    return page_text_of(texts, "dashboard").find("[box] player-pause ") != std::string::npos;
  };
  ASSERT_TRUE(poll_until(120s, [&] {
    if (playing()) return true;
    auto play = box_in_view(dash, "player-play", -3);
    if (!play) return false;
    click_box(dash, *play);
    return poll_until(15s, playing);
  })) << "the page's Play never took:\n" << page_text_of(texts, "dashboard") << evidence();
  const auto heard = record_output(6);
  EXPECT_GE(tone_seconds(heard), 2.0) << "the page's player played nothing to the sound server";
  std::string page;
  std::optional<int> clock;
  EXPECT_TRUE(poll_until(kShownWithin, [&] { return (clock = clock_reading(page = page_text_of(texts, "dashboard"), {0, 10, kLength})).has_value(); }))
      << "the player's clock never moved:\n" << page;
  EXPECT_GT(clock.value_or(0), 10) << "the player did not play from where it was put:\n" << page;
  EXPECT_TRUE(save_png(dash.grab(), screenshot_path("playback-beside-a-summary.png")));
  expect_clean_exit(dash.program);
}

}  // namespace playback_process
}  // namespace ql::program
