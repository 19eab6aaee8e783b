// The secondary-window and recording-page commands reach the window layer
// with their arguments and answer as the front end expects.

#include <gtest/gtest.h>

#include "surface_fixture.hpp"
#include "window/placement.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

struct SecondaryWindowCommandsTest : SurfaceTest {
  ~SecondaryWindowCommandsTest() override {
    std::lock_guard lock(window::recording_page_layout().mutex);
    window::recording_page_layout().state.reset();
  }
};

TEST_F(SecondaryWindowCommandsTest, EachCommandReachesItsWindow) {
  ASSERT_TRUE(shell.destroy("setup"));
  EXPECT_EQ(call("open_setup_window"), ok("null"));
  EXPECT_TRUE(shell.has_window("setup"));
  EXPECT_EQ(call("open_screen_recording_window"), ok("null"));
  EXPECT_EQ(call("close_screen_recording_window"), ok("null"));
  EXPECT_FALSE(shell.has_window("screen-recording"));
  EXPECT_EQ(call("open_transcript_window"), ok("null"));
  EXPECT_TRUE(shell.window("transcript")->visible);
  EXPECT_EQ(call("close_transcript_window"), ok("null"));
  EXPECT_FALSE(shell.window("transcript")->visible);

  EXPECT_FALSE(call("open_camera_preview_window")->success) << "\"position\" is required";
  EXPECT_FALSE(shell.has_window("camera-preview"));
  EXPECT_EQ(call("open_camera_preview_window", json{{"position", "top-left"}}), ok("null"));
  EXPECT_EQ(shell.window("camera-preview")->position, (platform::PhysicalPosition{0, 0}));
  EXPECT_EQ(call("close_camera_preview_window"), ok("null"));
  EXPECT_FALSE(shell.has_window("camera-preview"));
}

TEST_F(SecondaryWindowCommandsTest, TheRecordingPageAnswersWhetherItRestored) {
  EXPECT_EQ(call("restore_dashboard_after_recording"), ok("false"));
  EXPECT_EQ(call("open_recording_page_window", json{{"compact", true}, {"recordingId", "rec-1"}, {"focus", false}}),
            ok("null"));
  EXPECT_EQ(shell.window("dashboard")->size, (platform::PhysicalSize{520, 760}));
  EXPECT_FALSE(shell.window("dashboard")->focused);
  EXPECT_EQ(call("restore_dashboard_after_recording", json{{"recordingId", "rec-2"}}), ok("false"));
  EXPECT_EQ(call("restore_dashboard_after_recording", json{{"recordingId", "rec-1"}}), ok("true"));
  EXPECT_EQ(shell.window("dashboard")->size, (platform::PhysicalSize{800, 600}));
  EXPECT_FALSE(call("open_recording_page_window", json{{"compact", "yes"}})->success);
}

}  // namespace
}  // namespace ql::commands::test
