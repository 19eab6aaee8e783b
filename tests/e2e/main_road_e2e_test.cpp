// The main road of a user's day on the real program and its real windows,
// end to end, across two starts in one home:
//   first-run   the setup window, walked to its end at a first start;
//   meeting     a recording started from the floating bar, hearing speech
//               played into a private PulseAudio microphone and on its
//               output (the system audio), its live lines
//               transcribed by a generated Whisper model and drawn on the
//               recording's page, notes typed there, the stop from the bar,
//               and the summary a generated GGUF model writes afterwards;
//   dictation   a held hot-key dictates into another application's window
//               (the paste target, front-most on the desktop), with the
//               dictation bar on screen;
//   restart     a second start in the same home keeps the settings, the web
//               view's local storage and the library, and its dashboard
//               shows the first start's recording.
// The desktop is private: an Xvfb display, a session bus with its own
// Secret Service (gnome-keyring), a PulseAudio server; no outside host is
// reached.
// Every click and key goes in as X events; every wait polls, with one
// bound, for what the user would see. Each step's picture is saved under
// the build folder (see e2e_flow.hpp); the timings of the record button and
// of the paste are printed.
//
// Clicks land where the views' layouts put their controls: the setup's
// footer button and first goal card, the dashboard's sidebar and list.

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "e2e_flow.hpp"
#include "program/floating_bar_pixels.hpp"
#include "program/setup_window_spots.hpp"
#include "program/speech_machine.hpp"
#include "program/windowed_program.hpp"
#include "support/pulse_server.hpp"
#include "support/secret_service_bus.hpp"
#include "support/x11_paste_target/pasted_line.hpp"

namespace ql::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using program::BarSpot;
using program::bar_spot;
using program::joined;
using program::kFirstGoalY;
using program::kFooterButtonY;
using program::kMicRowY;
using program::kNotNowX;
using program::kSetupHeight;
using program::kSetupWidth;

// The generated speech model says these words in every window it hears.
constexpr const char* kSpokenWords = "harbour budget";
// What the user types into the meeting's notes.
constexpr const char* kTypedNotes = "ask dana about the venue";

// Where the setup's appearance step puts its Light theme (the other spots
// are the setup window's, shared with its own check).
constexpr int kLightThemeX = 497;
constexpr int kThemeRowY = 195;

// The dashboard's sidebar ("Recent") and the first row of its list.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
constexpr int kFirstRecentRowY = 227;
constexpr int kListTitleX = 430;
// The recording's page: its tabs while it records and once it is done (a
// player comes above them), the notes editor, the live transcript's pane.
constexpr int kTranscriptTabX = 304;
constexpr int kNotesTabX = 380;
constexpr int kSummaryTabX = 454;
constexpr int kLiveTabsY = 349;
constexpr int kTabsY = 397;
constexpr int kEditorX = 585;
constexpr int kLiveEditorY = 500;
constexpr unsigned kLivePaneTop = 384;
// The live page's status pill, and below it and its times, whose clock
// ticks.
constexpr unsigned kPillTop = 84;
constexpr unsigned kPillBottom = 116;
constexpr unsigned kBelowTheClock = 200;
constexpr unsigned kLivePaneBottom = 680;
// "Skip" on the question after a recording.
constexpr int kSkipX = 528;
constexpr int kSkipY = 579;

// Where the paste target (the other application) puts its window.
constexpr int kEditorWindowX = 60;
constexpr int kEditorWindowY = 60;

// One bound for whatever a sanitizer build on a loaded machine draws or
// answers.
constexpr auto kSeen = 120s;

// While it lives, what the calling thread starts runs on one processor: the
// program, its web views and the language-model runner it starts, which
// then runs one thread rather than several that spin through every step of
// a model of a few kilobytes.
class OneProcessor {
 public:
  OneProcessor() {
    if (::sched_getaffinity(0, sizeof had_, &had_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &had_)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
        return;
      }
  }
  ~OneProcessor() {
    if (pinned_) ::sched_setaffinity(0, sizeof had_, &had_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t had_{};
  bool pinned_ = false;
};

std::vector<fs::path> folders_in(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> out(fs::directory_iterator(dir, ec), fs::directory_iterator());
  std::ranges::sort(out);
  return out;
}

std::string file_text(const fs::path& file) { return read_file(file).value_or(""); }

// The summary files a recording's folder holds ("summary_<type>.md").
std::vector<fs::path> summaries_in(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& f : folders_in(folder)) {
    const auto name = f.filename().string();
    if (name.starts_with("summary_") && name.ends_with(".md") && !file_text(f).empty()) out.push_back(f);
  }
  return out;
}

// The files of the web view's local storage, as WebKit keeps them in its
// data folder.
std::vector<fs::path> local_storage_files(const fs::path& webview) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(webview, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && text::unicode_lower(it->path().string()).find("localstorage") != std::string::npos)
      out.push_back(it->path());
  return out;
}

// Whether one of them holds `key` (WebKit stores keys as UTF-16).
bool local_storage_holds(const fs::path& webview, const std::string& key) {
  std::string wide;
  for (char c : key) wide += std::string{c, '\0'};
  return std::ranges::any_of(local_storage_files(webview), [&](const fs::path& f) {
    const std::string bytes = file_text(f);
    return bytes.find(wide) != std::string::npos || bytes.find(key) != std::string::npos;
  });
}

std::string listing(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out += it->path().lexically_relative(dir).string() + "\n";
  return out;
}


struct MainRoadTest : program::ProgramWindowsTest {
  fs::path log = home.app_data() / "logs" / "recorder.log";
  fs::path recordings = home.app_data() / "recordings";

  // What a user's machine holds before the first start: the speech model
  // and a language model (made up, as the tests cannot download), the
  // local model chosen for summaries, summaries after each meeting, and
  // the debug log a failing step shows the end of. The setup has not been
  // finished.
  void prepare_first_home() {
    fs::create_directories(home.app_data() / "models" / "llm");
    ASSERT_EQ(test::PulseServer::run_program({test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH),
                                              (home.app_data() / "models" / "ggml-tiny.en.bin").string(),
                                              "--english-only", "--words", kSpokenWords}),
              0);
    ASSERT_EQ(test::PulseServer::run_program({test::beside_test_program(QL_LLM_MODEL_GEN_PATH),
                                              (home.app_data() / "models" / "llm" / "generated.gguf").string(), "--size",
                                              "test"}),
              0);
    write_data_file("settings.json", {{"auto_launch_default_applied_v1", true},
                                      {"debug_logging_enabled", true},
                                      {"llm_enabled", true},
                                      {"summarization_backend", "llama_run"},
                                      {"auto_summarize", true},
                                      // The page's layout stays that of a dated title.
                                      {"auto_generate_titles", false}});
  }

  std::optional<db::Recording> row(const std::string& id) {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return std::nullopt;
    auto got = runtime.block_on(db::get_recording(*opened, id), 30s);
    if (!got || !*got) return std::nullopt;
    return **got;
  }

  // SIGTERM ends the program with 0 and nothing complained on the way.
  void quit(Flow& flow, test::ProgramProcess& program) {
    program::expect_clean_exit(program);
    flow.watch(nullptr);
  }
};

// Whether a picture's most common colour is a light one: the light theme.
bool light(const test::ScreenImage& image) {
  const test::Rgb most = test::colour_census(image).commonest;
  return std::min({most.r, most.g, most.b}) > 200;
}

// ---- first-run: the setup window, welcome to finish ----

void walk_the_setup(Flow& flow, test::XDesktop& x, const fs::path& settings_file) {
  auto found = x.wait_for_window(kSetupWidth, kSetupHeight, kSeen);
  if (!found) return flow.fail("setup-window", "the setup window never came up at a first start");
  const test::ScreenWindow setup = *found;
  const auto click = [&](int wx, int wy) {
    x.raise(setup);
    x.click(setup.x + wx, setup.y + wy);
  };
  // Each click changes the step on screen, which then comes to rest.
  test::ScreenImage shot;
  const auto next_step = [&](const std::string& step) {
    const test::ScreenImage before = shot;
    if (!flow.wait_until(step, setup, 60s, [&](const test::ScreenImage& now) { return now.pixels != before.pixels; }))
      return false;
    shot = flow.shot(step, setup);
    return true;
  };
  if (!flow.wait_until("welcome", setup, kSeen, [](const test::ScreenImage& now) {
        return test::drawn_pixels(now) > 20'000;
      }))
    return;
  shot = flow.shot("welcome", setup);

  // "Start without an account": under the sign-in button, the brand
  // coloured band in the lower half of the step.
  int sign_in_bottom = 0;
  for (unsigned py = 320; py < shot.height; ++py) {
    std::size_t n = 0;
    for (unsigned px = 0; px < shot.width; ++px) n += program::is_brand(shot.at(px, py)) ? 1 : 0;
    if (n > shot.width / 2) sign_in_bottom = static_cast<int>(py);
  }
  if (sign_in_bottom == 0) return flow.fail("welcome", "no sign-in button on the welcome step");
  click(kSetupWidth / 2, sign_in_bottom + 66);
  if (!next_step("goals")) return;
  click(kSetupWidth / 2, kFirstGoalY);  // "Record meetings"
  if (!next_step("goal-chosen")) return;
  click(kSetupWidth / 2, kFooterButtonY);
  if (!next_step("permissions")) return;
  click(kNotNowX, kMicRowY);  // the microphone's "Not now", unless allowed already
  shot = at_rest(x, setup);
  click(kSetupWidth / 2, kFooterButtonY);
  if (!next_step("appearance")) return;
  // The light theme: kept in the web view's local storage, where the next
  // start reads it again.
  click(kLightThemeX, kThemeRowY);
  if (!next_step("light-theme")) return;
  click(kSetupWidth / 2, kFooterButtonY);
  if (!next_step("review")) return;
  // "Finish" once the review's summary is ready: the window closes for
  // good and the settings say the setup is done.
  if (!flow.wait_until("finished", kSeen, [&] {
        click(kSetupWidth / 2, kFooterButtonY);
        flow.pause(1s);
        return std::ranges::none_of(x.program_windows(), [](const test::ScreenWindow& w) {
          return w.width == kSetupWidth && w.height == kSetupHeight;
        });
      }))
    return;
  const auto settings = nlohmann::json::parse(file_text(settings_file), nullptr, false);
  const auto onboarding = settings.is_object() ? settings.value("onboarding", nlohmann::json::object()) : nlohmann::json();
  EXPECT_EQ(onboarding.value("completed", false), true) << onboarding.dump();
}

// ---- meeting: from the floating bar to the summary ----

struct Meeting {
  std::string id;
  fs::path folder;
};

Meeting record_a_meeting(Flow& flow, test::XDesktop& x, test::SpeechMachine& voice, const fs::path& recordings) {
  Meeting meeting;
  auto found = x.wait_for_window(program::is_vertical_bar_window, kSeen);
  if (!found) {
    // The windows the program has up, as their sizes tell what the bar's
    // page last asked for.
    std::string windows;
    for (const auto& w : x.program_windows())
      windows += fmt::format(" {}x{}+{}+{} ({})", w.width, w.height, w.x, w.y, w.res_name);
    return flow.fail("bar", "the bar's window never took the vertical bar's size; the program's windows:" + windows),
           meeting;
  }
  const test::ScreenWindow bar = *found;
  BarSpot record;
  if (!flow.wait_until("bar-idle", bar, kSeen, [&](const test::ScreenImage& now) {
        record = bar_spot(now, program::bar_record_red);
        return record.count >= 50;
      }))
    return meeting;
  flow.shot("bar-idle", bar);

  // The dashboard, open since the first start, shows its home.
  auto found_dashboard = x.wait_for_window(program::kDashboardWidth, program::kDashboardHeight, kSeen);
  if (!found_dashboard) return flow.fail("dashboard", "no dashboard at the first start"), meeting;
  const test::ScreenWindow dashboard = *found_dashboard;

  // Record, with the mouse. The bar shows the recording at once (its stop
  // button, no record button); the recording's page opens in the
  // dashboard, with its red "Recording on this device" pill, once the core
  // has reported the recording.
  x.raise(bar);
  const auto clicked = Clock::now();
  if (!x.click_on(bar, bar.x + record.centre_x(), bar.y + record.centre_y()))
    return flow.fail("record-click", "the bar never took the pointer over its record button"), meeting;
  if (!flow.wait_until("bar-recording", bar, kSeen, [&](const test::ScreenImage& now) {
        return program::bar_stop_square(now) && bar_spot(now, program::bar_record_red).count == 0;
      }))
    return meeting;
  Flow::timing("record-click-to-recording-status", Clock::now() - clicked);
  if (!flow.wait_until("recording-page", dashboard, kSeen, [&](const test::ScreenImage& now) {
        return bar_spot(now.rows(kPillTop, kPillBottom), program::bar_record_red).count >= 20;
      }))
    return meeting;
  Flow::timing("record-click-to-recording-page", Clock::now() - clicked);
  const test::ScreenImage recording = flow.shot("bar-recording", bar);

  if (!flow.wait_until("recording-folder", 60s, [&] { return folders_in(recordings).size() == 1; })) return meeting;
  meeting.folder = folders_in(recordings)[0];
  meeting.id = meeting.folder.filename().string();

  // The recording's page, on its notes.
  test::ScreenImage page = flow.shot("recording-page", dashboard, kBelowTheClock);
  const auto click = [&](int wx, int wy) {
    x.raise(dashboard);
    x.click(dashboard.x + wx, dashboard.y + wy);
  };
  // Waits for the picture to change from `before` (in `rows`, the whole
  // page by default), then saves it at rest.
  const auto changed = [&](const std::string& step, const test::ScreenImage& before, std::chrono::milliseconds bound,
                           std::pair<unsigned, unsigned> rows = {kBelowTheClock, program::kDashboardHeight}) {
    const test::ScreenImage part = before.rows(rows.first, rows.second);
    if (!flow.wait_until(step, dashboard, bound, [&](const test::ScreenImage& now) {
          return now.rows(rows.first, rows.second).pixels != part.pixels;
        }))
      return false;
    page = flow.shot(step, dashboard, kBelowTheClock);
    return true;
  };

  // The transcript, empty while the room is silent; then the user speaks,
  // and the first live line is stored and drawn in the pane.
  click(kTranscriptTabX, kLiveTabsY);
  if (!changed("transcript-waiting", page, 60s)) return meeting;
  EXPECT_EQ(file_text(meeting.folder / "transcript.txt"), "") << "a line came before anyone spoke";
  if (auto spoken = voice.speak(); !spoken) return flow.fail("speech", spoken.error().message), meeting;
  if (auto played = voice.play_on_output(); !played) return flow.fail("system-audio", played.error().message), meeting;
  if (!flow.wait_until("live-line-stored", kSeen, [&] {
        return file_text(meeting.folder / "transcript.txt").find(kSpokenWords) != std::string::npos;
      }))
    return meeting;
  if (!changed("live-transcript", page, 60s, {kLivePaneTop, kLivePaneBottom})) return meeting;

  // The notes the user types there are saved as they go.
  click(kNotesTabX, kLiveTabsY);
  if (!changed("notes-tab", page, 60s)) return meeting;
  click(kEditorX, kLiveEditorY);
  program::type_text(x, kTypedNotes);
  if (!flow.wait_until("notes-autosaved", kSeen, [&] {
        return file_text(meeting.folder / "notes.md").find(kTypedNotes) != std::string::npos;
      }))
    return meeting;
  page = flow.shot("notes-typed", dashboard, kBelowTheClock);

  // Stop, from the bar: its record button comes back.
  const auto stop = program::bar_stop_square(recording);
  x.raise(bar);
  if (!x.click_on(bar, bar.x + stop->first, bar.y + stop->second))
    return flow.fail("stop-click", "the bar never took the pointer over its stop button"), meeting;
  if (!flow.wait_until("bar-stopped", bar, kSeen, [&](const test::ScreenImage& now) {
        return bar_spot(now, program::bar_record_red).count >= 50;
      }))
    return meeting;
  flow.shot("bar-stopped", bar);

  // The dashboard goes to the list and asks how the recording was: "Skip",
  // then the recording's row opens its page.
  if (!changed("how-was-it", page, kSeen)) return meeting;
  click(kSkipX, kSkipY);
  if (!changed("recent", page, 60s)) return meeting;
  click(kListTitleX, kFirstRecentRowY);
  if (!changed("recorded", page, 60s)) return meeting;

  // The summary the local model writes after the stop, on its tab.
  if (!flow.wait_until("summary-written", 300s, [&] { return !summaries_in(meeting.folder).empty(); })) return meeting;
  click(kSummaryTabX, kTabsY);
  if (!changed("summary", page, 60s)) return meeting;
  click(kTranscriptTabX, kTabsY);
  (void)changed("transcript", page, 60s);
  return meeting;
}

// ---- restart: the same home, a second start ----

void open_the_first_runs_recording(Flow& flow, test::XDesktop& x) {
  auto found = x.wait_for_window(program::kDashboardWidth, program::kDashboardHeight, kSeen);
  if (!found) return flow.fail("dashboard", "no dashboard at the second start");
  const test::ScreenWindow dashboard = *found;
  if (!flow.wait_until("dashboard", dashboard, kSeen, [](const test::ScreenImage& now) {
        return test::drawn_pixels(now) > 2000;
      }))
    return;
  test::ScreenImage shot = flow.shot("dashboard", dashboard);
  // The theme chosen in the first start's setup, read back from the web
  // view's local storage (the default is dark).
  EXPECT_TRUE(light(shot)) << "the second start's dashboard is not in the light theme chosen at the first";
  EXPECT_TRUE(std::ranges::none_of(x.program_windows(), [](const test::ScreenWindow& w) {
    return w.width == kSetupWidth && w.height == kSetupHeight;
  })) << "the setup came up again at the second start";
  const auto click_then_look = [&](const std::string& step, int wx, int wy) {
    const test::ScreenImage before = shot;
    x.raise(dashboard);
    x.click(dashboard.x + wx, dashboard.y + wy);
    if (!flow.wait_until(step, dashboard, 60s, [&](const test::ScreenImage& now) { return now.pixels != before.pixels; }))
      return false;
    shot = flow.shot(step, dashboard);
    return true;
  };
  if (!click_then_look("recent", kSidebarTextX, kRecentY)) return;
  (void)click_then_look("first-runs-recording", kListTitleX, kFirstRecentRowY);
}

// ---- dictation: a held hot-key pastes into the front-most application ----

struct Dictated {
  std::string pasted;
  std::string snippet_id;
};

Dictated dictate_into_another_application(Flow& flow, test::XDesktop& x, test::SpeechMachine& voice,
                                          const fs::path& recordings, std::size_t folders_before) {
  Dictated out;
  test::ProgramProcess target(test::ProgramProcess::Other{test::beside_test_program(QL_X11_PASTE_TARGET)},
                              {"Quarterly notes"});
  if (!target.wait_for_line("[ready] ", 30s)) return flow.fail("editor", "the paste target never showed"), out;
  // The user clicks into the editor: it is the front-most window.
  x.click(kEditorWindowX + 150, kEditorWindowY + 100);
  if (!target.wait_for_line("[focused]", 30s)) return flow.fail("editor-focus", "the click never reached it"), out;
  flow.save("editor-in-front", at_rest(x, whole_screen()));

  // The user speaks while holding the key, until the dictation bar
  // listens and three seconds have passed, then lets go.
  if (auto spoken = voice.speak(); !spoken) return flow.fail("speech", spoken.error().message), out;
  x.key("Alt_L", true);
  auto bar = x.wait_for_window(400, 280, kSeen);
  if (!bar) {
    x.key("Alt_L", false);
    return flow.fail("dictation-bar", "the dictation bar never came up while the key was held"), out;
  }
  flow.pause(3s);
  // Found again: the bar may have been mapped anew or moved while it settled.
  test::ScreenImage listening;
  program::poll_until(10s, [&] {
    if (auto now = x.wait_for_window(400, 280, 1s)) bar = now;
    x.raise(*bar);
    listening = x.grab(*bar);
    return !listening.empty();
  });
  flow.save("dictation-bar-listening", listening);
  x.key("Alt_L", false);
  const auto released = Clock::now();
  target.mark();
  if (!target.wait_for_line("[pasted] ", kSeen)) {
    flow.fail("pasted", "nothing was pasted into the editor\n" + joined(target.lines()));
    return out;
  }
  Flow::timing("key-release-to-paste", Clock::now() - released);
  out.pasted = test::last_pasted_text(target.lines());
  std::cout << "[e2e] pasted \"" << out.pasted << "\"" << std::endl;
  flow.save("pasted", at_rest(x, whole_screen()));
  const auto folders = folders_in(recordings);
  for (const auto& f : folders)
    if (f.filename().string().starts_with("snippet_")) out.snippet_id = f.filename().string();
  EXPECT_EQ(folders.size(), folders_before + 1);
  return out;
}

}  // namespace

TEST_F(MainRoadTest, AUsersDayFromTheFirstStartToTheNextOne) {
  test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());
  prepare_first_home();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::SecretServiceBus secrets;
  use_private_keyring(secrets, env);
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  const fs::path settings_file = home.app_data() / "settings.json";

  Meeting meeting;
  Dictated dictated;
  {
    std::optional<OneProcessor> one(std::in_place);
    test::ProgramProcess program({}, /*headless=*/false);
    one.reset();
    ASSERT_TRUE(program::program_ready(program));

    Flow first_run("first-run", x, log);
    first_run.watch(&program);
    walk_the_setup(first_run, x, settings_file);
    if (HasFailure()) return quit(first_run, program);

    Flow meeting_flow("meeting", x, log);
    meeting_flow.watch(&program);
    meeting = record_a_meeting(meeting_flow, x, voice, recordings);
    if (HasFailure()) return quit(meeting_flow, program);

    Flow dictation("dictation", x, log);
    dictation.watch(&program);
    dictated = dictate_into_another_application(dictation, x, voice, recordings, folders_in(recordings).size());
    quit(dictation, program);
  }
  // The restart: the same home, a second start.
  {
    test::ProgramProcess program({}, /*headless=*/false);
    ASSERT_TRUE(program::program_ready(program));
    Flow restart("restart", x, log);
    restart.watch(&program);
    open_the_first_runs_recording(restart, x);
    quit(restart, program);
  }
  // The settings and the web view's local storage of the first start are
  // still there after the second.
  const auto settings = nlohmann::json::parse(file_text(settings_file), nullptr, false);
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings["onboarding"].value("completed", false), true) << settings.dump();
  EXPECT_EQ(settings.value("summarization_backend", ""), "llama_run") << settings.dump();
  EXPECT_TRUE(local_storage_holds(home.app_data() / "webview", "theme")) << listing(home.app_data() / "webview");
  // What the library keeps of the meeting: the live lines, the notes and
  // the summary; of the dictation, the text that was pasted.
  auto kept = row(meeting.id);
  ASSERT_TRUE(kept) << "no library row for " << meeting.id;
  EXPECT_NE(kept->transcript.value_or("").find(kSpokenWords), std::string::npos) << kept->transcript.value_or("");
  EXPECT_FALSE(summaries_in(meeting.folder).empty());
  EXPECT_NE(file_text(meeting.folder / "notes.md").find(kTypedNotes), std::string::npos);
  ASSERT_FALSE(dictated.snippet_id.empty());
  auto snippet = row(dictated.snippet_id);
  ASSERT_TRUE(snippet);
  EXPECT_EQ(dictated.pasted, snippet->notes);
  EXPECT_NE(text::unicode_lower(dictated.pasted).find(kSpokenWords), std::string::npos) << dictated.pasted;
}

}  // namespace ql::e2e
