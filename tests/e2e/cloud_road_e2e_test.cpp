// The cloud road end to end, through the pages only, on the real program
// and its real windows against the fake cloud program (ql-fake-cloud)
// started as the README says: the program pointed at it by its local API
// base in "settings.json", signed in from the first-run window on the
// login window's page (its first link), the one seeded workspace taken
// there; the sidebar's Collections; signed out and in again from
// Settings, where the workspace is picked in the picker; a cloud recording
// found with Ctrl+K and played; a Collection created, renamed and shared;
// a short meeting recorded from the window's top bar, which uploads by
// itself and is then listed as "Synced". Every click and
// key goes in as X events; what a step shows is read from the page's
// text, which the program writes for the check (QL_TEST_PAGE_TEXT_DIR),
// and each step's picture is saved under the build folder
// ("screenshots/e2e/cloud/").

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "e2e_flow.hpp"
#include "program/fake_cloud_process.hpp"
#include "program/floating_bar_pixels.hpp"
#include "program/page_text.hpp"
#include "program/setup_window_spots.hpp"
#include "program/speech_machine.hpp"
#include "program/windowed_program.hpp"
#include "support/secret_service_bus.hpp"

namespace ql::e2e {
// A namespace of its own: the suite's files may be compiled as one unit.
namespace cloud_road {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using program::kFirstGoalY;
using program::kFooterButtonY;
using program::kMicRowY;
using program::kNotNowX;
using program::kSetupHeight;
using program::kSetupWidth;

// The login window the program opens for a sign-in.
constexpr unsigned kLoginWidth = 500;
constexpr unsigned kLoginHeight = 700;
// The settings' sidebar row of the Integrations tab.
constexpr int kSettingsNavX = 80;
constexpr int kIntegrationsY = 243;

// One bound for whatever a sanitizer build on a loaded machine draws or
// answers.
constexpr auto kSeen = 120s;

// The value the workspace picker stores for the seeded workspace.
constexpr const char* kSeededWorkspace = "analytical-engines";


std::string selected_workspace(const fs::path& settings_file) {
  const auto settings = nlohmann::json::parse(read_file(settings_file).value_or(""), nullptr, false);
  if (!settings.is_object() || !settings.contains("selected_workspace") || !settings["selected_workspace"].is_string())
    return {};
  return settings["selected_workspace"].get<std::string>();
}

struct CloudRoadTest : program::ProgramWindowsTest {
  fs::path log = home.app_data() / "logs" / "recorder.log";
  fs::path settings_file = home.app_data() / "settings.json";
  fs::path texts;

  // The page box `name` of window `label`, as the page last drew it.
  std::optional<program::PageBox> box(const std::string& label, const std::string& name) {
    for (const auto& b : program::page_boxes_in(program::page_text_of(texts, label)))
      if (b.name == name) return b;
    return std::nullopt;
  }
  // Waits for the page of `label` to show `shown`, saving the failure as
  // the step's.
  bool shows(Flow& flow, const std::string& step, const std::string& label,
             std::initializer_list<std::string_view> shown, std::initializer_list<std::string_view> gone = {}) {
    auto seen = program::page_shows(texts, label, shown, gone, kSeen);
    if (!seen) flow.fail(step, seen.message());
    return static_cast<bool>(seen);
  }
};

// The login window's page: its first link fills the middle of the window,
// so a click there signs the seeded person in; the window then closes.
bool sign_in_on_the_login_page(Flow& flow, test::XDesktop& x, CloudRoadTest& t, const std::string& step) {
  auto login = x.wait_for_window(kLoginWidth, kLoginHeight, kSeen);
  if (!login) return flow.fail(step, "no login window came up"), false;
  if (!t.shows(flow, step, "auth", {"Sign in as Ada Lovelace"})) return false;
  flow.shot(step, *login);
  x.raise(*login);
  x.click(login->x + static_cast<int>(kLoginWidth / 2), login->y + static_cast<int>(kLoginHeight / 2));
  return flow.wait_until(step + "-closed", kSeen, [&] {
    return std::ranges::none_of(x.program_windows(), [](const test::ScreenWindow& w) {
      return w.width == kLoginWidth && w.height == kLoginHeight;
    });
  });
}

// ---- the first-run window: "Sign in with Quillory", then its steps ----

bool sign_in_from_the_setup(Flow& flow, test::XDesktop& x, CloudRoadTest& t) {
  auto found = x.wait_for_window(kSetupWidth, kSetupHeight, kSeen);
  if (!found) return flow.fail("setup-window", "the setup window never came up at a first start"), false;
  const test::ScreenWindow setup = *found;
  if (!flow.wait_until("welcome", setup, kSeen, [](const test::ScreenImage& now) {
        return test::drawn_pixels(now) > 20'000;
      }))
    return false;
  if (!t.shows(flow, "welcome", "setup", {"Sign in with Quillory"})) return false;
  test::ScreenImage shot = flow.shot("welcome", setup);
  // "Sign in with Quillory": the brand coloured band in the lower half.
  int band_top = 0, band_bottom = 0;
  for (unsigned py = 320; py < shot.height; ++py) {
    std::size_t n = 0;
    for (unsigned px = 0; px < shot.width; ++px) n += program::is_brand(shot.at(px, py)) ? 1 : 0;
    if (n > shot.width / 2) {
      if (band_top == 0) band_top = static_cast<int>(py);
      band_bottom = static_cast<int>(py);
    }
  }
  if (band_top == 0) return flow.fail("welcome", "no sign-in button on the welcome step"), false;
  x.raise(setup);
  x.click(setup.x + static_cast<int>(kSetupWidth / 2), setup.y + (band_top + band_bottom) / 2);
  if (!sign_in_on_the_login_page(flow, x, t, "setup-login-window")) return false;

  // Signed in: with one workspace the setup takes it and goes on to the
  // goals.
  if (!t.shows(flow, "goals", "setup", {"What do you want to do?"}, {"Sign in with Quillory", "Choose a workspace"})) return false;
  if (!flow.wait_until("workspace-taken", kSeen, [&] { return selected_workspace(t.settings_file) == kSeededWorkspace; }))
    return false;
  shot = flow.shot("signed-in-goals", setup);

  // The rest of the setup, as the main road walks it.
  const auto click = [&](int wx, int wy) {
    x.raise(setup);
    x.click(setup.x + wx, setup.y + wy);
  };
  const auto next_step = [&](const std::string& step) {
    const test::ScreenImage before = shot;
    if (!flow.wait_until(step, setup, 60s, [&](const test::ScreenImage& now) { return now.pixels != before.pixels; }))
      return false;
    shot = flow.shot(step, setup);
    return true;
  };
  click(kSetupWidth / 2, kFirstGoalY);  // "Record meetings"
  if (!next_step("goal-chosen")) return false;
  click(kSetupWidth / 2, kFooterButtonY);
  if (!next_step("permissions")) return false;
  click(kNotNowX, kMicRowY);
  shot = at_rest(x, setup);
  click(kSetupWidth / 2, kFooterButtonY);
  if (!next_step("appearance")) return false;
  click(kSetupWidth / 2, kFooterButtonY);
  if (!next_step("review")) return false;
  return flow.wait_until("finished", kSeen, [&] {
    click(kSetupWidth / 2, kFooterButtonY);
    flow.pause(1s);
    return std::ranges::none_of(x.program_windows(), [](const test::ScreenWindow& w) {
      return w.width == kSetupWidth && w.height == kSetupHeight;
    });
  });
}

}  // namespace

TEST_F(CloudRoadTest, TheCloudWorkspaceThroughThePagesAgainstTheFakeCloud) {
  // The fake cloud as the README starts it (its login page shown), and the
  // program pointed at it before its first start.
  test::FakeCloudProcess cloud;
  ASSERT_FALSE(cloud.address().empty()) << program::joined(cloud.process().lines());
  write_data_file("settings.json", {{"auto_launch_default_applied_v1", true},
                                    {"debug_logging_enabled", true},
                                    {"local_api_base", cloud.address()},
                                    {"use_local_ql", true}});
  texts = record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::SecretServiceBus secrets;
  use_private_keyring(secrets, env);
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // The user's microphone: speech played into a private sound server.
  test::SpeechMachine voice;
  if (auto started = voice.start(); !started) GTEST_SKIP() << "no private PulseAudio or espeak-ng: " << started.error().message;
  env.set("PULSE_SERVER", voice.address());

  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program::program_ready(program));
  Flow flow("cloud", x, log);
  flow.watch(&program);

  // The first-run window's sign-in, to the environment the settings name.
  if (!sign_in_from_the_setup(flow, x, *this)) return program::expect_clean_exit(program);

  // The dashboard's sidebar lists the workspace's Collections.
  auto found = x.wait_for_window(program::kDashboardWidth, program::kDashboardHeight, kSeen);
  if (!found) return flow.fail("dashboard", "no dashboard after the setup"), program::expect_clean_exit(program);
  test::ScreenWindow dashboard = *found;
  // Where the window is now: the window system may place it after it was
  // mapped, so each click reads its place again.
  const auto placed = [&] {
    if (auto now = x.wait_for_window(program::kDashboardWidth, program::kDashboardHeight, 10s)) dashboard = *now;
    return dashboard;
  };
  if (!shows(flow, "sidebar-collections", "dashboard", {"Analytical Engines", "Product", "Private notes"},
             {"Cloud unavailable"}))
    return program::expect_clean_exit(program);
  test::ScreenImage shot = flow.shot("sidebar-collections", dashboard);

  // Settings › Integrations: disconnect, then "Connect" › "Log in" opens
  // the login window again, for the same environment.
  placed();
  x.raise(dashboard);
  program::chord(x, "Control_L", "comma");
  if (!program::settings_sidebar_drawn(x, dashboard, texts, "Integrations")) {
    flow.fail("settings", "the settings never drew their sidebar");
    return program::expect_clean_exit(program);
  }
  placed();
  x.raise(dashboard);
  x.click(dashboard.x + kSettingsNavX, dashboard.y + kIntegrationsY);
  if (!shows(flow, "integrations", "dashboard", {"Disconnect", "Analytical Engines"}))
    return program::expect_clean_exit(program);
  shot = flow.shot("integrations-signed-in", dashboard);
  const auto click_box = [&](const std::string& step, const std::string& name) {
    std::optional<program::PageBox> b;
    if (!flow.wait_until(step, kSeen, [&] { return (b = box("dashboard", name)).has_value(); })) return false;
    placed();
    x.raise(dashboard);
    x.click(dashboard.x + b->x + b->width / 2, dashboard.y + b->y + b->height / 2);
    return true;
  };
  if (!click_box("disconnect", "quillory-disconnect")) return program::expect_clean_exit(program);
  if (!shows(flow, "signed-out", "dashboard", {"Connect"}, {"Disconnect"})) return program::expect_clean_exit(program);
  shot = flow.shot("integrations-signed-out", dashboard);
  // The Connect menu opens under the pointer (a click on it would close
  // it again); its first item is "Log in".
  std::optional<program::PageBox> connect;
  if (!flow.wait_until("connect", kSeen, [&] { return (connect = box("dashboard", "quillory-connect")).has_value(); }))
    return program::expect_clean_exit(program);
  placed();
  x.raise(dashboard);
  x.move_pointer(dashboard.x + connect->x + connect->width / 2, dashboard.y + connect->y + connect->height / 2);
  if (!click_box("log-in", "quillory-log-in")) return program::expect_clean_exit(program);
  if (!sign_in_on_the_login_page(flow, x, *this, "settings-login-window")) return program::expect_clean_exit(program);

  // Signed in again: the picker offers the workspace, and the user picks it.
  if (!shows(flow, "picker", "dashboard", {"Disconnect", "Select workspace"})) return program::expect_clean_exit(program);
  shot = flow.shot("workspace-picker", dashboard);
  if (!click_box("picker-open", "workspace-picker")) return program::expect_clean_exit(program);
  if (!shows(flow, "picker-open", "dashboard", {"Analytical Engines"})) return program::expect_clean_exit(program);
  flow.pause(500ms);
  x.key("Down", true);
  x.key("Down", false);
  x.key("Return", true);
  x.key("Return", false);
  if (!flow.wait_until("workspace-picked", kSeen, [&] { return selected_workspace(settings_file) == kSeededWorkspace; }))
    return program::expect_clean_exit(program);
  shot = flow.shot("workspace-picked", dashboard);

  // Back in the app, the sidebar lists the Collections again.
  x.key("Escape", true);
  x.key("Escape", false);
  if (!shows(flow, "sidebar-again", "dashboard", {"Analytical Engines", "Product", "Private notes"}, {"Back to app"}))
    return program::expect_clean_exit(program);
  flow.shot("sidebar-again", dashboard);

  // Ctrl+K: the search finds the seeded cloud recording; Enter opens its
  // page, whose player plays the cloud's media.
  x.raise(dashboard);
  program::chord(x, "Control_L", "k");
  flow.pause(1s);
  program::type_text(x, "customer");
  if (!shows(flow, "search", "dashboard", {"1 result for", "Customer call"}))
    return program::expect_clean_exit(program);
  flow.shot("search", dashboard);
  x.key("Return", true);
  x.key("Return", false);
  std::optional<program::PageBox> play;
  if (!flow.wait_until("cloud-recording", kSeen, [&] { return (play = box("dashboard", "play")).has_value(); }))
    return program::expect_clean_exit(program);
  if (!shows(flow, "cloud-recording", "dashboard", {"Customer call"})) return program::expect_clean_exit(program);
  shot = flow.shot("cloud-recording", dashboard);
  // The button as the page at rest draws it; pressed, it turns into the
  // pause button and the position moves on.
  flow.pause(1s);
  if (auto settled = box("dashboard", "play")) play = settled;
  const auto button = [&](const test::ScreenImage& image) {
    return image.rows(static_cast<unsigned>(play->y), static_cast<unsigned>(play->y + play->height));
  };
  const test::ScreenImage paused = button(shot);
  // A press the page did not take (it was still settling) is pressed again,
  // as a user would.
  auto pressed = Clock::now() - 1h;
  if (!flow.wait_until("playing", dashboard, kSeen, [&](const test::ScreenImage& now) {
        if (button(now).pixels != paused.pixels) return true;
        if (Clock::now() - pressed > 15s) {
          placed();
          x.raise(dashboard);
          x.click(dashboard.x + play->x + play->width / 2, dashboard.y + play->y + play->height / 2);
          pressed = Clock::now();
        }
        return false;
      }))
    return program::expect_clean_exit(program);
  flow.shot("playing", dashboard);
  // The player asked the fake for the recording's media.
  EXPECT_TRUE(std::ranges::any_of(cloud.requests(), [](const nlohmann::json& r) {
    return r.value("path", "").starts_with("/media/");
  })) << "the player never fetched the recording's media";

  // The Workspaces title opens the Collections; "New" makes one there,
  // which the fake keeps and the list then shows.
  if (!click_box("collections", "section-workspaces")) return program::expect_clean_exit(program);
  if (!click_box("new-collection", "new-collection")) return program::expect_clean_exit(program);
  if (!click_box("create-dialog", "collection-name")) return program::expect_clean_exit(program);
  flow.shot("create-dialog", placed());
  program::type_text(x, "harbour survey");
  x.key("Return", true);
  x.key("Return", false);
  if (!shows(flow, "created", "dashboard", {"harbour survey"}, {"Create Collection"}))
    return program::expect_clean_exit(program);
  flow.shot("created", placed());
  EXPECT_TRUE(std::ranges::any_of(cloud.requests(), [](const nlohmann::json& r) {
    return r.value("body", "").find("QuilloryRecorder_CreateSpace") != std::string::npos;
  })) << "no Collection was created in the cloud";

  // Its title, clicked, becomes the name's field: the new name goes to the
  // cloud and the sidebar shows it.
  if (!click_box("rename", "collection-title")) return program::expect_clean_exit(program);
  flow.pause(500ms);
  program::type_text(x, "harbour survey notes");
  x.key("Return", true);
  x.key("Return", false);
  if (!shows(flow, "renamed", "dashboard", {"harbour survey notes"})) return program::expect_clean_exit(program);
  flow.shot("renamed", placed());
  EXPECT_TRUE(std::ranges::any_of(cloud.requests(), [](const nlohmann::json& r) {
    return r.value("body", "").find("QuilloryRecorder_RenameSpace") != std::string::npos;
  })) << "the new name never reached the cloud";

  // "Collection actions" › "Change access": shared with a teammate, saved
  // to the cloud.
  if (!click_box("collection-actions", "collection-actions")) return program::expect_clean_exit(program);
  if (!click_box("change-access", "change-access")) return program::expect_clean_exit(program);
  if (!shows(flow, "access-dialog", "dashboard", {"Collection access", "Specific people"}))
    return program::expect_clean_exit(program);
  if (!click_box("specific-people", "access-shared")) return program::expect_clean_exit(program);
  if (!click_box("share-with-charles", "share-charles@example.com")) return program::expect_clean_exit(program);
  flow.shot("access-dialog", placed());
  if (!click_box("save-access", "save-access")) return program::expect_clean_exit(program);
  if (!shows(flow, "shared", "dashboard", {"harbour survey notes"}, {"Save access"})) return program::expect_clean_exit(program);
  flow.shot("shared", placed());
  EXPECT_TRUE(std::ranges::any_of(cloud.requests(), [](const nlohmann::json& r) {
    return r.value("body", "").find("QuilloryRecorder_AddSpaceCollaborator") != std::string::npos;
  })) << "the teammate was never added in the cloud";

  // "Start recording" in the window's top bar: the user speaks, then stops
  // with the same bar's "Stop recording". Signed in with a workspace
  // chosen, the recording then uploads by itself and the list calls it
  // "Synced".
  if (!click_box("start-recording", "start-recording")) return program::expect_clean_exit(program);
  const fs::path recordings = home.app_data() / "recordings";
  std::optional<fs::path> folder;
  if (!flow.wait_until("recording-folder", kSeen, [&] {
        for (const auto& entry : fs::directory_iterator(recordings, fs::directory_options::skip_permission_denied))
          if (entry.is_directory()) folder = entry.path();
        return folder.has_value();
      }))
    return program::expect_clean_exit(program);
  if (auto spoken = voice.speak(); !spoken) {
    flow.fail("speech", spoken.error().message);
    return program::expect_clean_exit(program);
  }
  // A few seconds of the speech in the recording's audio before the stop.
  const auto audio_bytes = [&] {
    std::uintmax_t n = 0;
    for (const auto& entry : fs::directory_iterator(*folder, fs::directory_options::skip_permission_denied))
      if (entry.is_regular_file() && entry.path().extension() == ".wav") n += entry.file_size();
    return n;
  };
  if (!flow.wait_until("recording", kSeen, [&] { return audio_bytes() > 1'000'000; }))
    return program::expect_clean_exit(program);
  flow.shot("recording", placed());
  if (!click_box("stop", "stop-recording")) return program::expect_clean_exit(program);
  const std::string id = folder->filename().string();
  // The fake holds the whole file the recording uploaded (the audio the
  // program prepared for it), ready.
  const auto uploaded = [&] {
    const auto held = nlohmann::json::parse(cloud.send("GET", "/__fake/uploads").second, nullptr, false);
    if (!held.is_array() || held.size() != 1) return false;
    const auto& upload = held[0];
    return upload.value("declaredSize", std::uint64_t{0}) > 0 &&
           upload.value("received", std::uint64_t{0}) == upload.value("declaredSize", std::uint64_t{0}) &&
           upload.value("phase", "") == "ready";
  };
  if (!flow.wait_until("uploaded", 300s, uploaded)) return program::expect_clean_exit(program);
  // Its row in the list, titled as the recording is, reads "Synced".
  const auto title = [&]() -> std::string {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return {};
    auto got = runtime.block_on(db::get_recording(*opened, id), 30s);
    return got && *got ? (**got).title : std::string{};
  }();
  ASSERT_FALSE(title.empty()) << "the recording has no row";
  // The stop brought the list forward, asking how the recording was; the
  // user waves the question away (Escape) and sees the row.
  if (!shows(flow, "synced", "dashboard", {title + "\nSynced\n"})) return program::expect_clean_exit(program);
  x.key("Escape", true);
  x.key("Escape", false);
  if (!shows(flow, "synced", "dashboard", {title + "\nSynced\n"}, {"How was your recording?"}))
    return program::expect_clean_exit(program);
  flow.pause(1s);
  flow.shot("synced", placed());

  program::expect_clean_exit(program);
  flow.watch(nullptr);
  // The fake answered every request the pages made on the way.
  auto [listed, unanswered] = cloud.send("GET", "/__fake/unanswered");
  EXPECT_EQ(listed, 200);
  EXPECT_EQ(unanswered, "[]") << "the fake cloud had no answer for these requests of the pages";
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace cloud_road
}  // namespace ql::e2e
