// A recording's upload started from its page in the program's own web view
// (WebKitGTK), against the fake cloud program: signed in once through the
// command bridge, then the windowed program opens "Recent", the
// recording's row and clicks "Upload to Quillory"; the fake then holds the
// recording's bytes and the link is synced. The page after the upload is
// saved as PNG for a person to look at.
//
// The upload keeps its recovery record in the credential store, so the
// program runs on a session bus with a private Secret Service instead of
// the desktop's own bus.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "bridge_caller.hpp"
#include "cloud/summary_template_cache.hpp"
#include "cloud_road_sign_in.hpp"
#include "commands/reply_limits.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "fake_cloud_process.hpp"
#include "local_recording.hpp"
#include "support/secret_service_bus.hpp"
#include "windowed_dashboard.hpp"

// A namespace of its own: the unity build puts the windowed tests into one unit.
namespace ql::program::test::cloud_road_upload_page {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Where the dashboard draws what a step clicks, in window coordinates.
constexpr int kUploadPageSidebarX = 60;
constexpr int kUploadPageRecentY = 128;
// Signed in, Recent is the workspace recordings list: its first day's
// heading, then the local recording (the newest) on the first row.
constexpr int kUploadPageFirstRowY = 169;
constexpr int kUploadPageRowTitleX = 430;

struct CloudRoadUploadWindowsTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;
  ::ql::test::SecretServiceBus bus;
  std::filesystem::path folder = home.root() / "recordings" / "page-up-1";
  std::string bytes = std::string(512 * 1024, 'q');

  void make_uploadable_recording() {
    auto r = ::ql::test::recording_made("page-up-1", "harbour budget review", std::chrono::hours(1));
    r.record_end = r.created_at + std::chrono::minutes(30);
    r.duration = 1800;
    r.storage_dir = folder.string();
    ::ql::test::seed_local_recording(home.app_data(), r, bytes);
  }
  std::optional<::ql::test::FakeCloudProcess> fake_cloud;
  std::filesystem::path log;  // the program's, kept by start_signed_in_with_fault
  // What the page took of the check's clicks and what the program did
  // meanwhile, for a step that never showed its result.
  std::string evidence(const WindowedDashboard& dashboard) const {
    return "\nthe page's input:\n" + last_lines_of(dashboard.texts / "dashboard.input.txt", 40) +
           "the program's log:\n" + last_lines_of(log, 60);
  }
  // What the failure checks start from: the desktop, a private Secret
  // Service, the pages' texts recorded, the fake cloud with `fault` set for
  // the next upload, the recording, and the program signed in once. Skips
  // where no Secret Service starts.
  void start_signed_in_with_fault(const json& fault) {
    ASSERT_TRUE(start_desktop(/*tray=*/false));
    if (auto started = bus.start_keyring(); !started)
      GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    record_page_texts();
    fake_cloud.emplace(std::vector<std::string>{"--sign-in-at-once"});
    ASSERT_FALSE(fake_cloud->address().empty()) << joined(fake_cloud->process().lines());
    log = finish_onboarding_keeping_the_log({{"local_api_base", fake_cloud->address()},
                                             {"use_local_ql", true},
                                             {"recordings_storage_root", folder.parent_path().string()}});
    ASSERT_NO_FATAL_FAILURE(make_uploadable_recording());
    ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, *fake_cloud));
    if (!fault.is_null()) ASSERT_EQ(fake_cloud->send("POST", "/__fake/uploads/faults", fault.dump()).first, 200);
  }
  // The dashboard from its start to the recording's page, through Recent.
  void open_recording_page(WindowedDashboard& dashboard) {
    ASSERT_TRUE(dashboard.open());
    ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
    ::ql::test::ScreenImage shot = dashboard.settled();
    dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
    EXPECT_TRUE(dashboard.shows({"harbour budget review"}));
    shot = dashboard.settled();
    dashboard.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
    (void)dashboard.expect_changed_from(shot);
  }
  // Presses the page's box `name` as a user would (WindowedDashboard::press_box),
  // saying what the program did meanwhile when it cannot.
  ::testing::AssertionResult press_box(WindowedDashboard& dashboard, const std::string& name) {
    auto pressed = dashboard.press_box(name);
    if (!pressed) pressed << evidence(dashboard);
    return pressed;
  }
  // The bytes the fake cloud holds of the one upload session, 0 before it.
  std::uint64_t received() {
    const auto held = json::parse(fake_cloud->send("GET", "/__fake/uploads").second, nullptr, false);
    return held.is_array() && held.size() == 1 ? held[0]["received"].get<std::uint64_t>() : 0;
  }
  std::optional<std::string> link_status() {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return std::nullopt;
    auto rows = runtime.block_on(opened->run([](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare("SELECT sync_status FROM cloud_recording_links WHERE local_recording_id = 'page-up-1'"));
      return st.query_all();
    }));
    if (!rows || rows->empty()) return std::nullopt;
    return (*rows)[0].text("sync_status");
  }
};

TEST_F(CloudRoadUploadWindowsTest, UploadToQuilloryOnTheRecordingPageSendsTheRecordingToTheFake) {
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  record_page_texts();
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()},
                                     {"use_local_ql", true},
                                     {"recordings_storage_root", folder.parent_path().string()}});
  ASSERT_NO_FATAL_FAILURE(make_uploadable_recording());

  // Signed in once, the seeded workspace chosen; the start ends.
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.open());
  ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
  ::ql::test::ScreenImage shot = dashboard.settled();

  dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
  shot = dashboard.expect_changed_from(shot);
  dashboard.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-page-before.png")));

  ASSERT_TRUE(press_box(dashboard, "upload-status"));
  shot = dashboard.expect_changed_from(shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-page-clicked.png")));
  const auto uploaded = [&] {
    auto [status, body] = cloud.send("GET", "/__fake/uploads");
    const auto held = json::parse(body, nullptr, false);
    return status == 200 && held.is_array() && held.size() == 1 && held[0]["received"] == bytes.size();
  };
  EXPECT_TRUE(poll_until(120s, uploaded)) << "the fake never got the recording\n" << joined(dashboard.program.lines());
  EXPECT_TRUE(poll_until(60s, [&] { return link_status() == std::optional<std::string>("synced"); }))
      << link_status().value_or("<no link>") << "\n"
      << joined(dashboard.program.lines());
  const auto held = json::parse(cloud.send("GET", "/__fake/uploads").second, nullptr, false);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["sha256"], cloud::sha256_hex(bytes));
  shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-page-synced.png")));
  expect_clean_exit(dashboard.program);
}

TEST_F(CloudRoadUploadWindowsTest, ACutUploadIsNeverSyncedAndItsPageOffersUploadAgainAfterARestart) {
  // The fake keeps the first 300000 bytes of the piece and closes the
  // connection. The page says the upload failed and offers it again, the
  // list never calls the recording synced, and after a restart the same
  // button sends the rest.
  ASSERT_NO_FATAL_FAILURE(start_signed_in_with_fault(json{{"kind", "cut"}, {"keepBytes", 300000}}));
  if (IsSkipped()) return;
  constexpr const char* kOfferedAgain = "Upload failed \u2014 Retry";
  // The row's title and its origin chip, as the list writes them.
  constexpr const char* kRowOnThisDevice = "harbour budget review\nThis device\n";
  constexpr const char* kRowSynced = "harbour budget review\nSynced\n";

  {
    WindowedDashboard dashboard(desktop);
    ASSERT_NO_FATAL_FAILURE(open_recording_page(dashboard));
    ::ql::test::ScreenImage shot;
    ASSERT_TRUE(press_box(dashboard, "upload-status"));
    EXPECT_TRUE(poll_until(60s, [&] { return received() == 300000; })) << evidence(dashboard);
    // Why, in the user's words, not the transfer's own.
    EXPECT_TRUE(dashboard.shows({kOfferedAgain, "The upload stopped. The connection to Quillory broke off. Try again."},
                                {"Chunk 1 upload request failed"}));
    EXPECT_NE(link_status(), std::optional<std::string>("synced"));
    shot = dashboard.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-cut-page.png")));
    dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
    EXPECT_TRUE(dashboard.shows({kRowOnThisDevice}, {kRowSynced})) << "a half-sent recording is called synced";
    shot = dashboard.settled();
    EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-cut-list.png")));
    expect_clean_exit(dashboard.program);
  }

  WindowedDashboard again(desktop);
  ASSERT_TRUE(again.open());
  ASSERT_TRUE(again.drawn()) << "the dashboard never drew its sidebar";
  ::ql::test::ScreenImage shot = again.settled();
  again.click(kUploadPageSidebarX, kUploadPageRecentY);
  EXPECT_TRUE(again.shows({kRowOnThisDevice}, {kRowSynced}));
  shot = again.settled();
  again.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
  EXPECT_TRUE(again.shows({kOfferedAgain})) << "the page after the restart does not offer the upload again";
  shot = again.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-cut-restarted.png")));
  // Where the page drew it: opened again, the page may have scrolled for
  // the notes' editor.
  ASSERT_TRUE(press_box(again, "upload-status"));
  EXPECT_TRUE(poll_until(120s, [&] { return received() == bytes.size(); })) << evidence(again);
  EXPECT_TRUE(poll_until(60s, [&] { return link_status() == std::optional<std::string>("synced"); }))
      << link_status().value_or("<no link>");
  const auto held = json::parse(fake_cloud->send("GET", "/__fake/uploads").second, nullptr, false);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["sha256"], cloud::sha256_hex(bytes));
  expect_clean_exit(again.program);
}

TEST_F(CloudRoadUploadWindowsTest, WhileTheCloudHoldsThePieceUnansweredThePageNeverCallsItComplete) {
  // The recording is one piece, which the fake keeps and answers only after
  // a while. Every byte has left the program, but the cloud has answered
  // none: the page said "Upload complete" all the while. It says the upload
  // is starting until the answer, and the upload then ends synced.
  //
  // The cloud holds the piece for longer than the minute a page waits for
  // an ordinary command: the page waited only that minute and said "Upload
  // failed - The program did not finish this in time" while the upload went
  // on. The page never says the upload failed.
  constexpr auto kHeld = commands::kOrdinaryReplyLimit + 5s;
  ASSERT_NO_FATAL_FAILURE(start_signed_in_with_fault(
      json{{"kind", "hold"}, {"delayMs", std::chrono::duration_cast<std::chrono::milliseconds>(kHeld).count()}}));
  if (IsSkipped()) return;
  WindowedDashboard dashboard(desktop);
  ASSERT_NO_FATAL_FAILURE(open_recording_page(dashboard));
  ASSERT_TRUE(press_box(dashboard, "upload-status"));
  const auto pressed = std::chrono::steady_clock::now();
  EXPECT_TRUE(poll_until(60s, [&] { return received() == bytes.size(); })) << joined(dashboard.program.lines());
  EXPECT_TRUE(dashboard.shows({"Starting upload\u2026"}, {"Upload complete \u00b7 Processing\u2026"}))
      << joined(dashboard.program.lines());
  // Left and opened again while the fake still holds the piece, the page
  // asks where the upload stands: still nothing answered.
  dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
  EXPECT_TRUE(dashboard.shows({"harbour budget review"}, {"Starting upload\u2026"}));
  ::ql::test::ScreenImage shot = dashboard.settled();
  dashboard.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
  (void)dashboard.expect_changed_from(shot);
  EXPECT_TRUE(dashboard.shows({"Starting upload\u2026"}, {"Upload complete \u00b7 Processing\u2026"}))
      << joined(dashboard.program.lines());
  const auto status = link_status();
  EXPECT_TRUE(status != std::optional<std::string>("processing") && status != std::optional<std::string>("synced"))
      << "the fake answered the piece before the page was looked at: " << status.value_or("<no link>");
  EXPECT_TRUE(save_png(dashboard.settled(), screenshot_path("cloud-road-upload-held-piece.png")));
  // Watched until the upload ends: a failure's toast lasts seconds only.
  std::string said_failed;
  EXPECT_TRUE(poll_until(kHeld + 120s, [&] {
    const std::string text = page_text_of(dashboard.texts, "dashboard");
    if (said_failed.empty() &&
        (text.find("Upload failed") != std::string::npos || text.find("did not finish") != std::string::npos))
      said_failed = text;
    return link_status() == std::optional<std::string>("synced");
  })) << link_status().value_or("<no link>") << "\n"
      << joined(dashboard.program.lines());
  EXPECT_GT(std::chrono::steady_clock::now() - pressed, commands::kOrdinaryReplyLimit)
      << "the upload ended before a page's ordinary wait did";
  EXPECT_EQ(said_failed, "") << "the page said the upload failed while it went on";
  EXPECT_TRUE(dashboard.shows({"Uploaded successfully"}, {"Upload failed"}));
  expect_clean_exit(dashboard.program);
}

TEST_F(CloudRoadUploadWindowsTest, AnUploadTheCloudNoLongerHasIsOfferedAgainAndNeverCalledSafelyStored) {
  // A verified upload on the default setting (ask) raises the prompt; then
  // the fake drops every session, as a cloud reset does, and answers each
  // one 404. The prompt's Delete keeps the audio and says why, the page
  // offers the upload again and the list no longer calls it synced. A
  // second upload, its prompt left open, the program quit and the cloud
  // reset again: the next start raises no prompt, and the page and the list
  // say the same.
  ASSERT_NO_FATAL_FAILURE(start_signed_in_with_fault(json()));
  if (IsSkipped()) return;
  constexpr const char* kPrompt = "Uploaded and verified in Quillory";
  constexpr const char* kOfferedAgain = "Upload failed \u2014 Retry";
  constexpr const char* kWhy =
      "Quillory no longer holds any of this recording, so its local media were kept. Upload it again.";
  constexpr const char* kRowSynced = "harbour budget review\nSynced\n";
  const auto drop_sessions = [&] { return fake_cloud->send("POST", "/__fake/uploads/drop").first == 200; };
  const auto upload_on_the_page = [&](WindowedDashboard& dashboard) {
    ASSERT_TRUE(press_box(dashboard, "upload-status"));
    EXPECT_TRUE(poll_until(120s, [&] { return link_status() == std::optional<std::string>("synced"); }))
        << link_status().value_or("<no link>") << evidence(dashboard);
    EXPECT_TRUE(dashboard.shows({kPrompt, "Delete local media"}));
  };

  {
    WindowedDashboard dashboard(desktop);
    ASSERT_NO_FATAL_FAILURE(open_recording_page(dashboard));
    ASSERT_NO_FATAL_FAILURE(upload_on_the_page(dashboard));
    ASSERT_TRUE(drop_sessions());
    ASSERT_TRUE(press_box(dashboard, "toast-action"));
    EXPECT_TRUE(dashboard.shows({"Couldn't delete the local media", kWhy, kOfferedAgain}, {"Local media deleted"}))
        << joined(dashboard.program.lines());
    EXPECT_EQ(link_status(), std::optional<std::string>("failed"));
    EXPECT_TRUE(std::filesystem::exists(folder / "mixed_audio.m4a"));
    EXPECT_TRUE(save_png(dashboard.settled(), screenshot_path("cloud-road-upload-dropped-delete.png")));
    dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
    EXPECT_TRUE(dashboard.shows({"harbour budget review"}, {kRowSynced}));

    // Offered again, it goes up again; the prompt is left to wait.
    ::ql::test::ScreenImage shot = dashboard.settled();
    dashboard.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
    (void)dashboard.expect_changed_from(shot);
    EXPECT_TRUE(dashboard.shows({kOfferedAgain}));
    ASSERT_NO_FATAL_FAILURE(upload_on_the_page(dashboard));
    expect_clean_exit(dashboard.program);
  }
  ASSERT_TRUE(drop_sessions());

  WindowedDashboard again(desktop);
  ASSERT_TRUE(again.open());
  ASSERT_TRUE(again.drawn()) << "the dashboard never drew its sidebar";
  ::ql::test::ScreenImage shot = again.settled();
  again.click(kUploadPageSidebarX, kUploadPageRecentY);
  EXPECT_TRUE(again.shows({"harbour budget review"}, {kRowSynced, kPrompt}));
  EXPECT_TRUE(poll_until(60s, [&] { return link_status() == std::optional<std::string>("failed"); }))
      << link_status().value_or("<no link>");
  shot = again.settled();
  again.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
  EXPECT_TRUE(again.shows({kOfferedAgain, kWhy}, {kPrompt, "Uploaded successfully"}));
  EXPECT_TRUE(std::filesystem::exists(folder / "mixed_audio.m4a"));
  EXPECT_TRUE(save_png(again.settled(), screenshot_path("cloud-road-upload-dropped-restarted.png")));
  expect_clean_exit(again.program);
}

TEST_F(CloudRoadUploadWindowsTest, AFailedUploadsPageSaysWhyInTheUsersWords) {
  // The fake answers the piece with 503 and keeps nothing. The page offers
  // the upload again and says why it stopped in the user's words, where it
  // stays once the toast has gone: opened again, the page still says it.
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  if (auto started = bus.start_keyring(); !started)
    GTEST_SKIP() << "no private Secret Service for this test: " << started.error().message;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  record_page_texts();
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()},
                                     {"use_local_ql", true},
                                     {"recordings_storage_root", folder.parent_path().string()}});
  ASSERT_NO_FATAL_FAILURE(make_uploadable_recording());
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));
  ASSERT_EQ(cloud.send("POST", "/__fake/uploads/faults", json{{"kind", "fail"}, {"status", 503}}.dump()).first, 200);
  constexpr const char* kOfferedAgain = "Upload failed \u2014 Retry";
  constexpr const char* kWhy = "The upload stopped. Quillory has a problem of its own right now. Try again later.";

  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.open());
  ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
  ::ql::test::ScreenImage shot = dashboard.settled();
  const auto open_recording_page = [&] {
    dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
    EXPECT_TRUE(dashboard.shows({"harbour budget review"}));
    shot = dashboard.settled();
    dashboard.click(kUploadPageRowTitleX, kUploadPageFirstRowY);
    shot = dashboard.expect_changed_from(shot);
  };
  open_recording_page();
  ASSERT_TRUE(press_box(dashboard, "upload-status"));
  EXPECT_TRUE(dashboard.shows({kOfferedAgain, kWhy}, {"503 Service Unavailable"})) << joined(dashboard.program.lines());
  EXPECT_NE(link_status(), std::optional<std::string>("synced"));
  open_recording_page();
  EXPECT_TRUE(dashboard.shows({kOfferedAgain, kWhy}, {"503 Service Unavailable"}));
  shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-failed-page.png")));
}

TEST_F(CloudRoadUploadWindowsTest, ACloudThatKeepsNoneOfTheBytesIsNeverSyncedAndTheAudioStays) {
  // The fake answers every piece 200, keeps none of its bytes and reports
  // the upload processed and "ready"; its probe tells the truth. On the
  // default setting (ask) the page must not call the recording synced,
  // verified or safely stored, nor offer to delete its media: it says the
  // upload failed and offers it again, and the audio stays.
  ASSERT_NO_FATAL_FAILURE(start_signed_in_with_fault(json{{"kind", "lie"}}));
  if (IsSkipped()) return;
  const auto reported_ready = [&] {
    const auto held = json::parse(fake_cloud->send("GET", "/__fake/uploads").second, nullptr, false);
    return held.is_array() && held.size() == 1 && held[0]["phase"] == "ready";
  };
  constexpr const char* kOfferedAgain = "Upload failed \u2014 Retry";
  constexpr const char* kRowSynced = "harbour budget review\nSynced\n";

  WindowedDashboard dashboard(desktop);
  ASSERT_NO_FATAL_FAILURE(open_recording_page(dashboard));
  ASSERT_TRUE(press_box(dashboard, "upload-status"));
  EXPECT_TRUE(poll_until(120s, reported_ready)) << "the fake never reported the upload ready\n"
                                                << joined(dashboard.program.lines());
  EXPECT_TRUE(dashboard.shows({kOfferedAgain}, {"Uploaded and verified", "Delete local media"}))
      << joined(dashboard.program.lines());
  EXPECT_EQ(link_status(), std::optional<std::string>("failed"));
  const auto held = json::parse(fake_cloud->send("GET", "/__fake/uploads").second, nullptr, false);
  ASSERT_EQ(held.size(), 1u) << held.dump();
  EXPECT_EQ(held[0]["received"], 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "mixed_audio.m4a"));
  ::ql::test::ScreenImage shot = dashboard.settled();
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-upload-lie-page.png")));
  dashboard.click(kUploadPageSidebarX, kUploadPageRecentY);
  EXPECT_TRUE(dashboard.shows({"harbour budget review"}, {kRowSynced})) << "an upload the cloud lost is called synced";
  EXPECT_TRUE(std::filesystem::exists(folder / "mixed_audio.m4a"));
  expect_clean_exit(dashboard.program);
}

}  // namespace
}  // namespace ql::program::test::cloud_road_upload_page
