// The workspace recordings list and a cloud recording's page in the
// program's own web view (WebKitGTK), against the fake cloud program,
// signed in as its seeded person. One windowed start: "Recent" lists the
// local recording beside the workspace's recordings; a click on a
// recording only in the cloud opens its page, whose media card plays the
// recording from the fake's media route. Before that, a "Speakers" filter
// chip narrows the list to one recording, whose "Ask" puts it in the chat:
// the question reaches the fake with that recording alone, and the answer
// streams in. Each view is saved as PNG at the window's real size. Back on
// the list, the local recording is dragged onto a hosted Collection in the
// sidebar: it is uploaded to the fake, the recording the upload made is
// added to the Collection there, and the toast that offers to delete the
// local media shows its text in full lines.
//
// The clicks land where the dashboard's layout puts its controls (a
// sidebar 230 wide under a 48-pixel drag strip).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "fake_cloud_process.hpp"
#include "local_recording.hpp"
#include "support/secret_service_bus.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
// A namespace of its own: a unity build compiles this file with the other
// windowed checks, whose helpers have the same names.
namespace recordings_windows {

using namespace std::chrono_literals;
using nlohmann::json;

// Window coordinates of what the steps click.
constexpr int kSidebarTextX = 60;
constexpr int kRecentY = 128;
// The list's toolbar: "Filter", and its menu's "Speakers".
constexpr int kFilterX = 652;
constexpr int kToolbarY = 102;
constexpr int kSpeakersItemY = 204;
// "Guest 1" in the speakers' panel, which opens left of the menu.
constexpr int kGuestX = 450;
constexpr int kGuestY = 306;
// The chip's clear button, right of "Speakers: Guest 1".
constexpr int kChipClearX = 784;
// The only row left (the chip moved "Select all" and "Display" to a second
// toolbar line), and its "Ask" (shown on hover, left of the row's menu).
constexpr int kFirstRowY = 217;
constexpr int kAskX = 866;
// The question field of the open chat card.
constexpr int kChatFieldX = 400;
constexpr int kChatFieldY = 720;
// "Customer call", the fourth row of the list (the local recording, then
// the cloud's newest first), on its title.
constexpr int kCustomerCallX = 360;
constexpr int kCustomerCallY = 451;
// The media card's play button on the recording's page.
constexpr int kPlayX = 285;
constexpr int kPlayY = 291;
constexpr int kBackX = 258;
constexpr int kBackY = 64;
// The local recording's row (the list's first), and the seeded "Product"
// Collection in the sidebar.
constexpr int kLocalRowX = 390;
constexpr int kLocalRowY = 169;
constexpr int kProductInSidebarX = 80;
constexpr int kProductInSidebarY = 564;

// How tall the toast in the window's bottom-right corner is, measured along
// its right padding (a column that neither its text nor its buttons reach),
// from inside its bottom padding up to its top border.
int corner_toast_height(const ::ql::test::ScreenImage& shot) {
  if (shot.width < 40 || shot.height < 40) return 0;
  const unsigned x = shot.width - 35;
  const unsigned bottom = shot.height - 35;
  const ::ql::test::Rgb inside = shot.at(x, bottom);
  const auto same = [&](const ::ql::test::Rgb& p) { return std::abs(p.r - inside.r) + std::abs(p.g - inside.g) + std::abs(p.b - inside.b) < 24; };
  unsigned top = bottom;
  while (top > 0 && same(shot.at(x, top - 1))) --top;
  return static_cast<int>(bottom - top);
}

struct CloudRoadRecordingsWindowsTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;
  // The upload keeps its recovery record in the credential store.
  ::ql::test::SecretServiceBus bus;
  std::filesystem::path folder = home.root() / "recordings" / "local-standup";

  void make_local_recording() {
    auto r = ::ql::test::recording_made("local-standup", "Stand-up on this PC", std::chrono::minutes(10));
    r.record_end = r.created_at + std::chrono::minutes(3);
    r.duration = 185;
    r.storage_dir = folder.string();
    ::ql::test::seed_local_recording(home.app_data(), r, std::string(256 * 1024, 'q'));
  }

  // The requests the fake took whose path starts with `prefix`.
  static std::vector<json> requests_to(::ql::test::FakeCloudProcess& cloud, const std::string& prefix) {
    std::vector<json> out;
    for (const auto& request : cloud.requests())
      if (request["path"].get<std::string>().starts_with(prefix)) out.push_back(request);
    return out;
  }
};

TEST_F(CloudRoadRecordingsWindowsTest, RecentListsTheWorkspacesRecordingsAndACloudRecordingsPagePlaysItsMedia) {
  ASSERT_NO_FATAL_FAILURE(make_local_recording());
  record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  const auto keyring = bus.start_keyring();
  if (keyring) env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  ::ql::test::FakeCloudProcess cloud({"--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()},
                                     {"use_local_ql", true},
                                     {"recordings_storage_root", folder.parent_path().string()}});

  // Signed in once through the bridge, the seeded workspace chosen.
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.open());
  ::ql::test::XDesktop& x = dashboard.x;
  const ::ql::test::ScreenWindow dash = dashboard.w;
  ASSERT_TRUE(dashboard.drawn());
  // The workspace's recordings are listed once the list query was answered.
  EXPECT_TRUE(poll_until(120s, [&] {
    for (const auto& request : requests_to(cloud, "/v1/graphql"))
      if (request["body"].get<std::string>().find("QuilloryRecorder_RecordingsByIds") != std::string::npos) return true;
    return false;
  })) << joined(dashboard.program.lines());
  EXPECT_TRUE(dashboard.shows({"Stand-up on this PC", "Retrospective"}, {"Connecting to Quillory"}));
  ::ql::test::ScreenImage shot = settled(x, dash);

  dashboard.click(kSidebarTextX, kRecentY);
  EXPECT_TRUE(dashboard.shows({"Select all", "Stand-up on this PC", "Retrospective"}));
  shot = settled(x, dash);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recordings-list.png")));

  // A "Speakers" chip for the guest of "Customer call" leaves that recording
  // alone in the list; its row's "Ask" puts it in the chat, whose question
  // reaches the fake with that one recording as its scope.
  dashboard.click(kFilterX, kToolbarY);
  shot = changed_from(x, dash, shot);
  dashboard.click(kFilterX, kSpeakersItemY);
  shot = changed_from(x, dash, shot);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recordings-speakers.png")));
  dashboard.click(kGuestX, kGuestY);
  shot = changed_from(x, dash, shot);
  dashboard.key("Escape");
  dashboard.key("Escape");
  // The chip, and the one recording it leaves; the panel closed.
  EXPECT_TRUE(dashboard.shows({"Guest 1", "Customer call"}, {"Retrospective", "Charles Babbage"}));
  shot = settled(x, dash);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recordings-chip.png")));
  const auto plans_before = requests_to(cloud, "/v3/rest/chat/plan").size();
  dashboard.click(kAskX, kFirstRowY);
  shot = changed_from(x, dash, shot);
  dashboard.click(kChatFieldX, kChatFieldY);
  type_text(x, "what was decided");
  dashboard.key("Return");
  EXPECT_TRUE(poll_until(120s, [&] { return requests_to(cloud, "/v3/rest/chat/plan").size() > plans_before; }))
      << "the question did not reach the fake\n" << joined(dashboard.program.lines());
  EXPECT_TRUE(dashboard.shows({"Looking at \u201cCustomer call\u201d: the answer to \u201cwhat was decided\u201d"}));
  shot = settled(x, dash);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recordings-ask.png")));
  if (const auto plans = requests_to(cloud, "/v3/rest/chat/plan"); plans.size() > plans_before) {
    const auto body = json::parse(plans.back()["body"].get<std::string>(), nullptr, false);
    EXPECT_NE(body.dump().find("303"), std::string::npos) << body.dump();
    EXPECT_EQ(body.dump().find("301"), std::string::npos) << body.dump();
  }
  dashboard.key("Escape");
  dashboard.click(kChipClearX, kToolbarY);
  EXPECT_TRUE(dashboard.shows({"Stand-up on this PC", "Retrospective"}, {"Guest 1"}));
  shot = settled(x, dash);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recordings-cleared.png")));

  // The cloud-only recording opens on its page in the dashboard, which asks
  // the fake for its full record and media, and plays it.
  const auto media_before = requests_to(cloud, "/v3/rest/recordings/").size();
  dashboard.click(kCustomerCallX, kCustomerCallY);
  EXPECT_TRUE(poll_until(60s, [&] { return requests_to(cloud, "/v3/rest/recordings/").size() > media_before; }))
      << "the page did not load the recording\n"
      << joined(dashboard.program.lines());
  EXPECT_TRUE(dashboard.shows({"Created at", "Hosted in", "No summary available"}));
  shot = settled(x, dash);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recording-page.png")));
  // Its media element reads the file's head from the fake (to show the
  // length), on a loaded machine some time after the page has drawn; "Play"
  // reads on from there.
  EXPECT_TRUE(poll_until(30s, [&] { return !requests_to(cloud, "/media/customer-call.wav").empty(); }))
      << joined(dashboard.program.lines());
  const auto reads_before = requests_to(cloud, "/media/customer-call.wav").size();
  dashboard.click(kPlayX, kPlayY);
  poll_until(10s, [&] { return requests_to(cloud, "/media/customer-call.wav").size() > reads_before; });
  // Played on until the elapsed time (over the length, 0:20) reads 0:02.
  EXPECT_TRUE(dashboard.shows({"\n0:20\n"}, {"0:00\n0:20", "0:01\n0:20"}));
  shot = x.grab(dash);
  EXPECT_TRUE(save_png(shot, screenshot_path("cloud-road-recording-page-playing.png")));

  // The local recording dropped on a hosted Collection reaches the fake:
  // uploaded, then the recording the upload made added to the Collection.
  if (!keyring) {
    ADD_FAILURE() << "no private Secret Service for the upload: " << keyring.error().message;
  } else {
    dashboard.click(kBackX, kBackY);
    shot = changed_from(x, dash, shot);
    x.raise(dash);
    x.drag({dash.x + kLocalRowX, dash.y + kLocalRowY}, {dash.x + kProductInSidebarX, dash.y + kProductInSidebarY});
    const auto uploaded_item = [&] {
      for (const auto& request : requests_to(cloud, "/v3/rest/folders/"))
        if (request["method"] == "POST" && request["path"].get<std::string>().ends_with("/items") &&
            request["body"].get<std::string>().find("7e3a9c10-") != std::string::npos)
          return true;
      return false;
    };
    EXPECT_TRUE(dashboard.shows({"Sending to hosted Collection"}));
    EXPECT_TRUE(save_png(x.grab(dash), screenshot_path("cloud-road-recordings-dropping.png")));
    const auto paths = [&] {
      std::string out;
      for (const auto& request : cloud.requests())
        out += request["method"].get<std::string>() + " " + request["path"].get<std::string>() + "\n";
      return out;
    };
    EXPECT_TRUE(poll_until(120s, uploaded_item)) << "the dropped recording did not reach the Collection\n"
                                                 << paths() << joined(dashboard.program.lines());
    // The upload's retention toast ("Keep on this device" or "Delete local
    // media") keeps its text in lines of the toast's width, its buttons on a
    // row below: a few lines tall, not a column of one word a line.
    int toast_height = 0;
    EXPECT_TRUE(poll_until(30s, [&] {
      shot = x.grab(dash);
      toast_height = corner_toast_height(shot);
      return toast_height >= 60 && toast_height < 200;
    })) << "the retention toast is " << toast_height << " pixels tall";
    EXPECT_TRUE(dashboard.shows({"Uploaded and added to Collection", "Keep on this device", "Delete local media"}));
    EXPECT_TRUE(save_png(settled(x, dash), screenshot_path("cloud-road-recordings-dropped.png")));
  }
  expect_clean_exit(dashboard.program);
  EXPECT_EQ(cloud.stop(), 0);
}

}  // namespace recordings_windows
}  // namespace ql::program::test
