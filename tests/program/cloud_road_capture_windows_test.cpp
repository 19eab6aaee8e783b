// Two recorders in one meeting, against one fake cloud program: a
// teammate's recorder (its own home and its own credential store) claims
// the meeting first and owns its capture; then this desktop, in the
// program's own web view (WebKitGTK), starts a recording from the tray
// while the fake SDK agent reports the same meeting's window. Its capture
// coordinator resolves the meeting, is told a teammate records it, and the
// live recording's page shows the capture status chip as a shared capture,
// with the chip's popover, and its Transcript tab shows the teammate's
// lines as the fake streams them. Then the teammate lets the meeting go,
// and this desktop's next recording owns the capture: its chip says it
// records, and the lines of its own live transcript reach the fake's relay
// endpoint in batches.
// Each view is saved as PNG at the window's real size for a person to
// look at.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge_caller.hpp"
#include "core/fs_util.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "cloud_road_sign_in.hpp"
#include "fake_cloud_process.hpp"
#include "page_text.hpp"
#include "shared_call_row.hpp"
#include "support/fake_sdk_agent.hpp"
#include "support/temp_dir.hpp"
#include "windowed_dashboard.hpp"

// A namespace of its own: the unity build puts the windowed tests into one unit.
namespace ql::program::test::cloud_road_capture_windows {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kMeetingUrl = "https://zoom.us/j/4242424242";
// Where the live recording's page draws the chip and its Transcript tab,
// in window coordinates, and the rows below the tabs where its lines go.
constexpr int kChipX = 560;
constexpr int kChipY = 98;
constexpr int kTranscriptTabX = 304;
constexpr int kLiveTabsY = 349;
constexpr unsigned kLivePaneTop = 384;
// While a teammate's capture records the meeting, the page adds its
// "Shared call" row above the tabs.
constexpr int kSharedTabsY = 377;
constexpr unsigned kSharedPaneTop = 412;
// The rating dialog that leaving an ended recording's page opens: a spot of
// its panel, and its "Skip".
constexpr int kRatingPanelX = 680;
constexpr int kRatingPanelY = 250;
constexpr int kRatingSkipX = 528;
constexpr int kRatingSkipY = 579;

// The dialog panel's grey, which the dark page never has at that spot.
bool is_panel_grey(const ::ql::test::Rgb& p) {
  return p.r > 40 && p.r < 100 && std::abs(p.r - p.g) < 12 && std::abs(p.r - p.b) < 12;
}
// The chip's fill when it asks the user to act.
bool is_alert(const ::ql::test::Rgb& p) { return p.r > 120 && p.r > p.g + 60 && p.r > p.b + 60; }


// The teammate's recorder: a home of its own, pointed at by the environment
// only while its program starts. Neither recorder has a Secret Service on
// the desktop's bus, so each keeps its sign-in in its own home.
struct TeammateHome {
  ::ql::test::TempDir dir;
  fs::path data() const { return dir.path() / "data"; }
  fs::path app_data() const { return data() / "com.quillory.recorder"; }
  void point(::ql::test::ScopedEnv& env) const {
    for (const char* sub : {"data", "config", "cache", "runtime"}) fs::create_directories(dir.path() / sub);
    fs::permissions(dir.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env.set("HOME", dir.path().string());
    env.set("XDG_DATA_HOME", data().string());
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    env.set("XDG_CACHE_HOME", (dir.path() / "cache").string());
    env.set("XDG_RUNTIME_DIR", (dir.path() / "runtime").string());
  }
};

struct CloudRoadCaptureWindowsTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;
  ::ql::test::FakeSdkFolder sdk{json{{"meeting_after_init", {{"id", "zoom-1"}, {"url", kMeetingUrl}, {"title", "Harbour budget"}, {"platform", "zoom"}}}}};

  // Recordings of this desktop's library that have ended.
  int stopped_recordings() {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return 0;
    auto rows = runtime.block_on(opened->run([](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare("SELECT id FROM recordings WHERE record_end IS NOT NULL"));
      return st.query_all();
    }));
    return rows ? static_cast<int>(rows->size()) : 0;
  }

  // Whether a recording of this desktop's library keeps `line` in its
  // "transcript.canonical.txt".
  bool canonical_transcript_holds(const std::string& line) {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return false;
    auto folders = runtime.block_on(opened->run([](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare("SELECT storage_dir FROM recordings WHERE storage_dir IS NOT NULL"));
      return st.query_all();
    }));
    if (!folders) return false;
    for (const auto& row : *folders) {
      const auto folder = row.text("storage_dir");
      if (folder && read_file(fs::path(*folder) / "transcript.canonical.txt").value_or("").find(line) != std::string::npos)
        return true;
    }
    return false;
  }

  // Points the environment back at this desktop's own home.
  void point_home() {
    env.set("HOME", home.root().string());
    env.set("XDG_DATA_HOME", home.data_home().string());
    env.set("XDG_CONFIG_HOME", home.config_home().string());
    env.set("XDG_CACHE_HOME", home.cache_home().string());
    env.set("XDG_RUNTIME_DIR", (home.root() / "runtime").string());
  }
};

TEST_F(CloudRoadCaptureWindowsTest, ATeammatesCaptureOfTheSameMeetingShowsAsSharedOnTheLiveRecordingsPage) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  env.set("DAZIZE_DESKTOP_SDK_DIR", sdk.dir().string());
  const json settings = {{"local_api_base", cloud.address()}, {"use_local_ql", true}};

  // The teammate: signed in at its own home, it claims the meeting first.
  TeammateHome teammate;
  teammate.point(env);
  fs::create_directories(teammate.app_data());
  std::ofstream(teammate.app_data() / "settings.json") << json{{"onboarding", {{"completed", true}}}, {"local_api_base", cloud.address()}, {"use_local_ql", true}}.dump();
  std::optional<::ql::test::ProgramProcess> mate;
  ::ql::test::BridgeAddress mate_bridge;
  ::ql::test::start_bridged_program(mate, mate_bridge, {});
  ASSERT_TRUE(::ql::test::sign_in_through_fake(caller, mate_bridge, *mate, cloud, "Grace Hopper")) << joined(mate->lines());
  const json owned = caller.invoke(mate_bridge, "resolve_quillory_capture",
                                   {{"request", {{"requestId", "mate-1"}, {"localRecordingId", "mate-rec"}, {"meetingUrl", kMeetingUrl},
                                                 {"meetingPlatform", "zoom"}, {"captureMode", "video"}}}});
  ASSERT_EQ(owned.value("ok", false), true) << owned.dump();
  ASSERT_EQ(owned["value"]["role"], "owner") << owned.dump();

  // This desktop: signed in once through its own bridged start.
  point_home();
  const auto log = finish_onboarding_keeping_the_log(settings);
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  const auto texts = record_page_texts();
  WindowedDashboard dash(desktop, {"--simulated-audio"});
  ASSERT_TRUE(dash.started());
  ::ql::test::ProgramProcess& program = dash.program;
  ::ql::test::XDesktop& x = dash.x;
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  ASSERT_TRUE(x.wait_for_window(is_bar_window, 120s)) << joined(program.lines());

  // The recording starts as a user starts one; its page opens in the dashboard.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Start Recording"));
  ASSERT_TRUE(dash.mapped("the recording's page never opened"));
  const ::ql::test::ScreenWindow dashboard = dash.w;

  // The coordinator asked the fake and was told the teammate records.
  const auto observed = [&] {
    const auto bodies = json::parse(cloud.send("GET", "/__fake/captures/resolves").second, nullptr, false);
    if (!bodies.is_array()) return false;
    std::size_t ours = 0;
    for (const auto& body : bodies)
      if (body.is_object() && body.value("meetingUrl", json()) == kMeetingUrl && body.value("requestId", json()) != "mate-1") ++ours;
    return ours > 0;
  };
  EXPECT_TRUE(poll_until(120s, observed)) << "this desktop never resolved the meeting\n"
                                          << read_file(log).value_or("(no log)");
  ::ql::test::ScreenImage shot;
  ASSERT_TRUE(poll_until(60s, [&] {
    x.raise(dashboard);
    shot = dash.settled();
    return screenshot(x, dashboard).differing >= 2000;
  }));
  // The chip says a teammate records: its fill is the brand colour of an active capture.
  ASSERT_TRUE(poll_until(60s, [&] {
    x.raise(dashboard);
    shot = dash.settled();
    return is_brand(shot.at(kChipX, kChipY));
  })) << "the chip never showed the shared capture\n"
      << read_file(log).value_or("(no log)");
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-capture-shared-chip.png")));

  // Its popover: who records, and the way to keep a copy of one's own.
  const ::ql::test::ScreenImage before_popover = shot;
  dash.click(kChipX, kChipY);
  EXPECT_TRUE(poll_until(30s, [&] {
    x.raise(dashboard);
    return x.grab(dashboard).pixels != before_popover.pixels;
  })) << "the chip's popover never opened";
  shot = dash.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-capture-shared-chip-popover.png")));
  x.raise(dashboard);
  dash.key("Escape");

  // The page's "Shared call" row: the teammate's cloud recording, which the
  // page reads from the fake by the public id the capture names.
  expect_shared_call_row(x, dashboard, cloud, kMeetingUrl, log);

  // The Transcript tab asks for the shared transcript: only then does the
  // hosted stream open, and the teammate's lines, as the fake streams
  // them, take the place of the (silent) on-device ones.
  const json revisions = {
      {"events", json::array({
                     {{"id", "1"}, {"data", {{"utteranceKey", "mate-a"}, {"revision", 1}, {"text", "Welcome to the harbour budget review."},
                                             {"isFinal", true}, {"speakerName", "Grace Hopper"}}}},
                     {{"id", "2"}, {"data", {{"utteranceKey", "mate-b"}, {"revision", 1}, {"text", "The dredging line is forty thousand over."},
                                             {"isFinal", true}, {"speakerName", "Grace Hopper"}}}},
                 })}};
  ASSERT_EQ(cloud.send("POST", "/__fake/capture-streams/revisions", revisions.dump()).first, 200);
  const std::string mate_claim = owned["value"]["claimId"].get<std::string>();
  const std::string mate_stream = "/v3/rest/recorder/captures/claims/" + mate_claim + "/live-transcript";
  // The fake's log as read now, or an empty one when it did not answer.
  const auto taken = [&] {
    auto all = cloud.requests();
    return all.is_array() ? all : json::array();
  };
  const auto streamed = [&](const std::string& path) {
    for (const auto& request : taken())
      if (request.value("method", std::string()) == "GET" && request.value("path", std::string()) == path) return true;
    return false;
  };
  EXPECT_FALSE(streamed(mate_stream)) << "the hosted stream opened while no view showed the transcript";
  const ::ql::test::ScreenImage before_tab = dash.settled();
  dash.click(kTranscriptTabX, kSharedTabsY);
  EXPECT_TRUE(poll_until(60s, [&] { return streamed(mate_stream); })) << "the Transcript tab never opened the hosted stream\n"
                                                                       << read_file(log).value_or("(no log)");
  // The stream's lines are kept as the recording's canonical transcript as
  // they come, and drawn in the pane as they come.
  EXPECT_TRUE(poll_until(60s, [&] { return canonical_transcript_holds("The dredging line is forty thousand over."); }))
      << "the teammate's lines never came\n" << read_file(log).value_or("(no log)");
  EXPECT_TRUE(poll_until(30s, [&] {
    x.raise(dashboard);
    shot = dash.settled();
    return shot.rows(kSharedPaneTop, kDashboardHeight).pixels != before_tab.rows(kSharedPaneTop, kDashboardHeight).pixels;
  })) << "the Transcript tab never showed";
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-capture-hosted-transcript.png")));

  // The recording stops before the teammate lets the meeting go.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Stop Recording"));
  EXPECT_TRUE(poll_until(120s, [&] { return stopped_recordings() > 0; })) << "the recording never stopped";
  const json released = caller.invoke(mate_bridge, "release_quillory_capture",
                                      {{"request", {{"claimId", mate_claim}, {"claimToken", owned["value"]["claimToken"]}, {"reason", "stopped"}}}});
  ASSERT_EQ(released.value("ok", false), true) << released.dump();

  // This desktop's next recording of the meeting owns its capture.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Start Recording"));
  // The meeting's claim this desktop holds now. The standby probe, which
  // asks about the meeting while no recording runs, may hold one for a
  // moment before the recording's own: what the recording holds is what
  // the fake says later.
  const auto own_claim = [&] {
    const auto meetings = json::parse(cloud.send("GET", "/__fake/captures/meetings").second, nullptr, false);
    if (!meetings.is_array()) return std::string();
    for (const auto& meeting : meetings)
      if (meeting.is_object() && meeting.value("claimId", std::string()) != mate_claim && !meeting.value("released", true))
        return meeting.value("claimId", std::string());
    return std::string();
  };
  ASSERT_TRUE(poll_until(120s, [&] { return !own_claim().empty(); })) << "this desktop never took the meeting over\n"
      << read_file(log).value_or("(no log)");
  // The rating asks about a recording once the user leaves its page; the
  // program's own move to the new recording is no such leaving. Should it
  // ask all the same, the user skips.
  if (poll_until(5s, [&] {
        x.raise(dashboard);
        return is_panel_grey(x.grab(dashboard).at(kRatingPanelX, kRatingPanelY));
      })) {
    dash.click(kRatingSkipX, kRatingSkipY);
    EXPECT_TRUE(poll_until(30s, [&] {
      x.raise(dashboard);
      return !is_panel_grey(x.grab(dashboard).at(kRatingPanelX, kRatingPanelY));
    })) << "the rating dialog never closed";
  }
  // The owner's chip: this desktop records the meeting's video. The fake
  // SDK agent sends no frames, so it soon asks the user to check the
  // capture; either way it is no longer a teammate's recording.
  dash.click(kTranscriptTabX, kLiveTabsY);
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(dashboard);
    shot = dash.settled();
    const ::ql::test::Rgb chip = shot.at(kChipX, kChipY);
    return is_alert(chip);
  })) << "the chip never said this desktop records\n"
      << read_file(log).value_or("(no log)");
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-capture-owner-chip.png")));
  // Its warning says what a user of this desktop can do: there is no
  // screen-recording permission to grant on Linux.
  std::string warning;
  EXPECT_TRUE(poll_until(30s, [&] {
    warning = page_text_of(texts, "dashboard");
    return warning.find("Video capture is not confirmed") != std::string::npos;
  })) << "no warning that the video is not confirmed; the page said:\n" << warning;
  EXPECT_EQ(warning.find("Screen & System Audio Recording"), std::string::npos) << warning;
  EXPECT_NE(warning.find("If video does not recover, restart video capture."), std::string::npos) << warning;
  // The page's notice that no system audio plays sits at the bottom centre
  // and the warning's toast in the bottom-right corner: at the dashboard's
  // width the toasts stack above the notice instead of covering it, now
  // and after the page around the notice has changed. Read once the boxes
  // have rested (a toast slides in); the page's text itself changes every
  // second (the recording's time).
  const auto expect_toasts_clear_of_the_notice = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<PageBox> boxes;
    std::string said;
    EXPECT_TRUE(poll_until(60s, [&] {
      said = page_text_of(texts, "dashboard");
      const auto now = page_boxes_in(said);
      const bool both = std::ranges::any_of(now, [](const PageBox& b) { return b.name == "capture-notice"; }) &&
                        std::ranges::any_of(now, [](const PageBox& b) { return b.name == "toast"; });
      const bool rested = both && now == boxes;
      boxes = now;
      if (!rested) std::this_thread::sleep_for(700ms);
      return rested;
    })) << "the notice and the toast never both showed, at rest; the page said:\n" << said;
    for (const PageBox& notice : boxes) {
      if (notice.name != "capture-notice") continue;
      for (const PageBox& toast : boxes)
        EXPECT_FALSE(toast.name == "toast" && toast.covers(notice))
            << "a toast at " << toast.x << "," << toast.y << " " << toast.width << "x" << toast.height
            << " covers the notice at " << notice.x << "," << notice.y << " " << notice.width << "x" << notice.height;
    }
  };
  expect_toasts_clear_of_the_notice("as the warning comes");
  x.raise(dashboard);
  EXPECT_TRUE(save_png(dash.settled(), screenshot_path("cloud-road-capture-notice-and-toast.png")));

  // The owner's live transcript: lines the fake's speech service sends back
  // to back are relayed by the page one at a time, and reach the fake's
  // relay endpoint together.
  const std::vector<std::string> spoken = {"Minutes go out on Friday.", "Grace takes the dredging quote.",
                                           "We meet again next week.", "Thanks everyone."};
  json lines = json::array();
  for (const auto& text : spoken) lines.push_back({{"text", text}, {"is_final", true}});
  ASSERT_TRUE(poll_until(60s, [&] {
    const auto answer = json::parse(cloud.send("POST", "/__fake/live/lines", json{{"lines", lines}}.dump()).second, nullptr, false);
    return answer.is_object() && answer.value("connections", 0) > 0;
  })) << "the recording's live transcript never connected";
  std::vector<json> batches;
  const auto relayed = [&] {
    const std::string relay = "/v3/rest/recorder/captures/" + own_claim() + "/live-transcript";
    batches.clear();
    std::set<std::string> texts;
    for (const auto& request : taken()) {
      if (request.value("method", std::string()) != "POST" || request.value("path", std::string()) != relay) continue;
      const auto body = json::parse(request.value("body", std::string()), nullptr, false);
      if (!body.is_object()) continue;
      // The fake's speech service also sends lines of its own as the
      // audio arrives; only the batches of the lines sent here count.
      bool spoken_here = false;
      for (const auto& event : body.value("events", json::array())) {
        const auto text = event.value("text", std::string());
        texts.insert(text);
        spoken_here = spoken_here || std::ranges::find(spoken, text) != spoken.end();
      }
      if (spoken_here) batches.push_back(body);
    }
    return std::ranges::all_of(spoken, [&](const std::string& t) { return texts.contains(t); });
  };
  EXPECT_TRUE(poll_until(60s, relayed)) << "the owner's lines never all reached the relay\n" << cloud.requests().dump();
  EXPECT_TRUE(poll_until(30s, [&] {
    x.raise(dashboard);
    const ::ql::test::ScreenImage now = dash.settled();
    const bool drawn = now.rows(kLivePaneTop, kDashboardHeight).pixels != shot.rows(kLivePaneTop, kDashboardHeight).pixels;
    if (drawn) shot = now;
    return drawn;
  })) << "the owner's lines never showed";
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-capture-owner-transcript.png")));
  expect_toasts_clear_of_the_notice("with the transcript's lines drawn");
  ASSERT_FALSE(batches.empty());
  EXPECT_LT(batches.size(), spoken.size()) << "the lines went one request each, not in batches";
  EXPECT_GE(batches.front().value("events", json::array()).size(), 2u) << batches.front().dump();
  EXPECT_EQ(batches.front().value("events", json::array()).at(0).value("isFinal", false), true) << batches.front().dump();

  // The recording stops before the program ends: an end with its live
  // transcript still streaming is not what this check is about.
  ASSERT_TRUE(choose_tray_item(desktop, *item, "Stop Recording"));
  EXPECT_TRUE(poll_until(120s, [&] { return stopped_recordings() > 1; })) << "the second recording never stopped";
  mate->type("quit");
  EXPECT_EQ(mate->wait_exit(60s), 0);
  expect_clean_exit(program);
}

}  // namespace
}  // namespace ql::program::test::cloud_road_capture_windows
