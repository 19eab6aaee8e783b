// The window-title signal on a real X server (Xvfb started by the test, no
// window manager): a shown window titled like a Zoom webinar is found
// through the desktop's windows, and a detection pass in advanced mode
// reports it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <string>

#include "meeting/detection_pass.hpp"
#include "meeting/detector.hpp"
#include "meeting/meeting_signals.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "platform/linux/x11_xcb.hpp"
#include "platform/sim/sim_meeting_probes.hpp"
#include "support/program_services.hpp"
#include "support/real_app.hpp"
#include "support/xvfb_server.hpp"

namespace ql::meeting {
namespace {

class X11WindowTitlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = xvfb_.start(640, 480);
    if (!started) GTEST_SKIP() << "This test needs Xvfb and could not start it: " << started.error().message;
    auto conn = platform::x11::Connection::open(xvfb_.display_name());
    ASSERT_TRUE(conn) << conn.error().message;
    conn_.emplace(std::move(*conn));
    auto desktop = platform::X11Desktop::connect(xvfb_.display_name());
    ASSERT_TRUE(desktop) << desktop.error().message;
    desktop_ = *desktop;
  }
  void TearDown() override { app_.state.clear(); }

  // A shown window with `title` as its UTF-8 name, on the test's own
  // connection.
  xcb_window_t show_window(const std::string& title, bool mapped = true) {
    xcb_connection_t* c = conn_->get();
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, conn_->root(), 20, 20, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, platform::x11::intern_atom(c, "_NET_WM_NAME"),
                        platform::x11::intern_atom(c, "UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
    if (mapped) xcb_map_window(c, w);
    // A round trip: the server has it all before this returns.
    platform::x11::Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
  }

  ::ql::test::XvfbServer xvfb_;
  std::optional<platform::x11::Connection> conn_;
  std::shared_ptr<platform::X11Desktop> desktop_;
  ::ql::test::RealApp app_{RuntimeOptions{.workers = 2}};
};

TEST_F(X11WindowTitlesTest, AShownWindowTitledLikeAZoomWebinarIsFound) {
  show_window("Zoom Webinar - Topic", false);  // never shown: not seen
  WindowTitles titles;
  EXPECT_EQ(score_window_titles(*desktop_, titles), std::nullopt);
  show_window("Notes");
  show_window("Zoom Webinar - Topic");
  EXPECT_EQ(score_window_titles(*desktop_, titles), "Zoom");
  auto seen = titles.snapshot();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Notes"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Zoom Webinar - Topic"), seen.end());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Zoom Webinar - Topic"), 1);
}

TEST_F(X11WindowTitlesTest, AnAdvancedPassReportsTheTitleAlone) {
  show_window("Zoom Webinar - Topic");
  auto services = ql::test::meeting_services(app_.app);
  services.desktop_windows = desktop_;
  services.probes = std::make_shared<platform::SimMeetingProbes>();
  auto info = app_.runtime->block_on(detect_meeting_with_mode(services, DetectionMode::Advanced, false));
  ASSERT_TRUE(info);
  EXPECT_EQ(meeting_detection_info_to_json(*info).value(),
            R"({"is_active":false,"app_name":"Zoom","confidence":0.25,"meeting_url":null,"detection_method":"window_title"})");
}

}  // namespace
}  // namespace ql::meeting
