// A meeting recorded on the Quillory cloud engine in the program's own
// windows, signed in to the fake cloud program, with a private PulseAudio
// server whose microphone speaks: the bar's record button starts it, the
// recording's page in the dashboard shows the lines the fake's live socket
// sends as the audio arrives, the bar's stop button ends it, and the
// recording's page then shows its saved transcript. Signed in with a
// workspace chosen, the recording then uploads by itself: its page says it
// was uploaded and its row in Recent reads "Synced". The sign-in is made
// first by the same program run with its test bridge, which chooses the
// workspace as the picker stores it; the screens are saved as PNG for a
// person to look at.
//
// The upload keeps its session's address in the desktop keyring, so the
// program runs on a session bus with a private, unlocked Secret Service, as
// a signed-in desktop has.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "fake_cloud_process.hpp"
#include "floating_bar_pixels.hpp"
#include "page_text.hpp"
#include "speech_machine.hpp"
#include "support/secret_service_bus.hpp"
#include "windowed_program.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace cloud_transcript_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// What the fake's live socket says for every 3 s of audible audio, and
// what its file transcription makes of a whole recording.
constexpr const char* kLiveLine = "The fake cloud hears you.";
constexpr const char* kFinalLine = "Hello from the fake cloud.";
// Where the live recording's page draws its Transcript tab, in window
// coordinates.
constexpr int kTranscriptTabX = 304;
constexpr int kLiveTabsY = 349;
// A saved recording's page has its player above the tabs.
constexpr int kSavedTabsY = 397;
// Signed in, Recent is the workspace recordings list: its first day's
// heading, then the newest recording on the first row.
constexpr int kRecentFirstRowY = 169;
constexpr int kRecentRowTitleX = 430;
// The "Skip" of the rating dialog a stop opens.
constexpr int kRatingSkipX = 528;
constexpr int kRatingSkipY = 579;
// Recent in the dashboard's sidebar.
constexpr int kSidebarX = 60;
constexpr int kSidebarRecentY = 128;

// Whether the fake holds one upload session, not deleted, with every byte
// it was told of and processed; `held` is what it said.
bool holds_one_processed_upload(::ql::test::FakeCloudProcess& cloud, json& held) {
  held = json::parse(cloud.send("GET", "/__fake/uploads").second, nullptr, false);
  if (!held.is_array()) return false;
  int live = 0;
  bool ready = false;
  for (const auto& upload : held) {
    if (!upload.is_object() || upload.value("deleted", false)) continue;
    ++live;
    const auto declared = upload.value("declaredSize", std::uint64_t{0});
    ready = declared > 0 && upload.value("received", std::uint64_t{0}) == declared &&
            upload.value("phase", "") == "ready";
  }
  return live == 1 && ready;
}

struct CloudRoadTranscriptWindowsTest : ProgramWindowsTest {};

TEST_F(CloudRoadTranscriptWindowsTest, AMeetingOnTheCloudEngineShowsLiveLinesAndKeepsItsTranscript) {
  ::ql::test::SpeechMachine speech;
  if (auto started = speech.start(); !started) GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", speech.address());
  ::ql::test::SecretServiceBus keyring;
  if (auto started = keyring.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service: " << started.error().message;
  env.set("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  const auto log = finish_onboarding_keeping_the_log(
      {{"local_api_base", cloud.address()}, {"use_local_ql", true}, {"transcription_backend", "ql_transcription"}});
  {
    ::ql::test::BridgeCaller caller;
    ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));
  }

  const auto texts = record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  // The desktop's bus has no keyring that keeps anything: the program uses
  // the one its sign-in used.
  env.set("DBUS_SESSION_BUS_ADDRESS", keyring.address());
  ::ql::test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  ::ql::test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto bar = x.wait_for_window(is_vertical_bar_window, 120s);
  std::string windows;
  for (const auto& w : x.program_windows()) windows += std::to_string(w.width) + "x" + std::to_string(w.height) + " ";
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size; windows: " << windows << "\nbar: "
                   << page_text_of(texts, "main") << "\ndashboard: " << page_text_of(texts, "dashboard") << "\n"
                   << joined(program.lines()) << "\nthe log's end:\n" << read_file(log).value_or("(no log)");
  const auto look = [&] { return x.grab(*bar); };
  ::ql::test::ScreenImage shot;
  BarSpot record;
  ASSERT_TRUE(poll_until(120s, [&] {
    shot = look();
    record = bar_spot(shot, bar_record_red);
    return record.count >= 50;
  })) << "the bar never drew its record button";

  // The user speaks, and records with the bar's button; the pointer stays
  // over the bar, which then shows its stop button.
  ASSERT_TRUE(speech.speak());
  ASSERT_TRUE(x.click_on(*bar, bar->x + record.centre_x(), bar->y + record.centre_y()))
      << "the bar never took the pointer over its record button";
  std::optional<std::pair<int, int>> stop;
  ASSERT_TRUE(poll_until(120s, [&] {
    shot = look();
    stop = bar_stop_square(shot);
    return stop.has_value();
  })) << "the bar never showed a running recording\n"
      << joined(program.lines()) << "\nthe log's end:\n" << read_file(log).value_or("(no log)");

  // The recording's page opens; on its Transcript tab the live lines show
  // as they come (the cloud stream runs while someone looks at them).
  auto dashboard = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(dashboard) << "the recording's page never opened\n" << joined(program.lines());
  ASSERT_TRUE(page_shows(texts, "dashboard", {"Recording on this device", "Transcript"}));
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-started.png")));
  x.click(dashboard->x + kTranscriptTabX, dashboard->y + kLiveTabsY);
  EXPECT_TRUE(page_shows(texts, "dashboard", {kLiveLine}, {}, 120s))
      << "\nthe log's end:\n" << read_file(log).value_or("(no log)");
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-live.png")));

  // Stopped with the bar's button: the cloud transcribes the whole
  // recording, which becomes its saved transcript, and the page reads it.
  const std::filesystem::path recordings = home.app_data() / "recordings";
  // The bar shows its stop button while the pointer is over it: the hand
  // goes back to the bar first.
  x.move_pointer(bar->x + stop->first, bar->y + stop->second);
  ASSERT_TRUE(poll_until(60s, [&] {
    stop = bar_stop_square(look());
    return stop.has_value();
  })) << "the bar never showed its stop button again";
  x.click(bar->x + stop->first, bar->y + stop->second);
  ASSERT_TRUE(poll_until(120s, [&] { return bar_spot(look(), bar_record_red).count >= 50; }))
      << "the bar never returned to its record button";
  std::string saved;
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(poll_until(120s, [&] {
    std::error_code ec;
    for (const auto& folder : std::filesystem::directory_iterator(recordings, ec)) {
      auto row = runtime.block_on(db::get_recording(*opened, folder.path().filename().string()), 30s);
      if (row && *row && (*row)->transcript) saved = *(*row)->transcript;
    }
    return saved.find(kFinalLine) != std::string::npos;
  })) << "the recording's saved transcript: " << saved << "\n"
      << joined(program.lines());
  // The dashboard is back on Recent, whose first row is the recording; its
  // title opens its page.
  EXPECT_TRUE(page_shows(texts, "dashboard", {"Recent", "This device"}, {"No transcript saved"}))
      << "\nthe log's end:\n" << read_file(log).value_or("(no log)");
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-recent.png")));
  // The rating asks once the user leaves a stopped recording's page, which
  // the bar's move to Recent is not; should it ask all the same, the user
  // skips.
  if (page_shows(texts, "dashboard", {"How was your recording?"}, {}, 5s)) {
    x.click(dashboard->x + kRatingSkipX, dashboard->y + kRatingSkipY);
    EXPECT_TRUE(page_shows(texts, "dashboard", {"Recent"}, {"How was your recording?"}));
  }
  // The recording's page opens on its notes; its Transcript tab shows
  // the saved transcript. The title is clicked again until the page opens:
  // on a loaded machine a click can land while the list still lays out
  // the cloud's rows under the pointer.
  EXPECT_TRUE(poll_until(120s, [&] {
    x.click(dashboard->x + kRecentRowTitleX, dashboard->y + kRecentFirstRowY);
    return static_cast<bool>(page_shows(texts, "dashboard", {"Speakers", "Transcript", "Enhanced Notes"}, {}, 10s));
  })) << "the recording's page never opened:\n" << page_text_of(texts, "dashboard");
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-page.png")));
  x.click(dashboard->x + kTranscriptTabX, dashboard->y + kSavedTabsY);
  EXPECT_TRUE(page_shows(texts, "dashboard", {"Speakers", kFinalLine}, {"No transcript available"}))
      << "\nthe log's end:\n" << read_file(log).value_or("(no log)");
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-saved.png")));

  // Meanwhile the recording went up by itself: its page leaves "Starting
  // upload…" for the upload's end, and the fake holds all of it, processed.
  json held;
  EXPECT_TRUE(page_shows(texts, "dashboard", {"Speakers", "Uploaded successfully"}, {"Starting upload"}, 120s))
      << "\nthe fake's uploads: " << cloud.send("GET", "/__fake/uploads").second << "\nthe log's end:\n"
      << read_file(log).value_or("(no log)");
  EXPECT_TRUE(poll_until(60s, [&] { return holds_one_processed_upload(cloud, held); })) << held.dump();
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-uploaded.png")));
  // Back on Recent, its row reads "Synced".
  std::string title;
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(recordings, ec)) {
    auto row = runtime.block_on(db::get_recording(*opened, folder.path().filename().string()), 30s);
    if (row && *row) title = (*row)->title;
  }
  ASSERT_FALSE(title.empty()) << "the recording has no row";
  x.click(dashboard->x + kSidebarX, dashboard->y + kSidebarRecentY);
  if (page_shows(texts, "dashboard", {"How was your recording?"}, {}, 5s)) {
    x.click(dashboard->x + kRatingSkipX, dashboard->y + kRatingSkipY);
    EXPECT_TRUE(page_shows(texts, "dashboard", {"Recent"}, {"How was your recording?"}));
  }
  EXPECT_TRUE(page_shows(texts, "dashboard", {title + "\nSynced\n"}))
      << "\nthe log's end:\n" << read_file(log).value_or("(no log)");
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("cloud-road-transcript-synced.png")));

  expect_clean_exit(program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace cloud_transcript_windows
}  // namespace ql::program::test
