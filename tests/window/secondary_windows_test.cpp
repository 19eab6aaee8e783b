// The secondary windows on the simulated shell: how each is created, the
// fallback that reveals a page that never shows itself, the camera
// bubble's corners, and which windows closing keeps.

#include "window/secondary_windows.hpp"

#include <algorithm>
#include <chrono>

#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using namespace std::chrono_literals;
using platform::PhysicalPosition;
using platform::PhysicalSize;

struct SecondaryWindowsTest : WindowTest {
  int created(const std::string& label) {
    auto ops = shell.operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), "create " + label));
  }
};

TEST_F(SecondaryWindowsTest, ASetupPageThatNeverShowsItselfIsRevealedWithTheFocusAtOneAndAHalfSeconds) {
  ASSERT_TRUE(open_setup_window(services));
  auto setup = w("setup");
  ASSERT_TRUE(setup.spec);
  EXPECT_EQ(setup.spec->title, "Dozovoza - Setup");
  EXPECT_TRUE(setup.spec->transparent);
  EXPECT_FALSE(setup.spec->decorations);
  EXPECT_EQ(setup.size, (PhysicalSize{620, 780}));
  EXPECT_EQ(setup.min_size, (PhysicalSize{560, 640}));
  EXPECT_EQ(setup.position, (PhysicalPosition{650, 130})) << "centred in the work area";
  EXPECT_FALSE(setup.visible);

  runtime->run_until_idle();
  runtime->advance(1499ms);
  EXPECT_FALSE(w("setup").visible);
  runtime->advance(1ms);
  EXPECT_TRUE(w("setup").visible);
  EXPECT_TRUE(w("setup").focused);

  // Open again: the same window, shown and focused at once.
  ASSERT_TRUE(shell.hide("setup"));
  ASSERT_TRUE(open_setup_window(services));
  EXPECT_TRUE(w("setup").visible);
  EXPECT_TRUE(w("setup").focused);
  EXPECT_EQ(created("setup"), 1);
}

TEST_F(SecondaryWindowsTest, APageThatShowedItselfKeepsTheFocusWhereTheUserPutIt) {
  ASSERT_TRUE(open_screen_recording_window(services));
  EXPECT_FALSE(w("screen-recording").visible);
  EXPECT_EQ(w("screen-recording").size, (PhysicalSize{940, 780}));
  EXPECT_EQ(w("screen-recording").min_size, (PhysicalSize{820, 720}));
  EXPECT_TRUE(w("screen-recording").spec->decorations);
  ASSERT_TRUE(shell.show("screen-recording"));  // the page is ready
  ASSERT_TRUE(shell.set_focus("main"));
  runtime->run_until_idle();
  runtime->advance(1500ms);
  EXPECT_TRUE(w("main").focused) << "the reveal leaves a shown window alone";
}

TEST_F(SecondaryWindowsTest, ClosingKeepsTheTranscriptAndRemovesTheScreenRecordingWindow) {
  ASSERT_TRUE(open_transcript_window(services));
  auto transcript = w("transcript");
  EXPECT_TRUE(transcript.visible);
  EXPECT_TRUE(transcript.focused);
  EXPECT_EQ(transcript.spec->title, "Dozovoza - Live Transcript");
  EXPECT_EQ(transcript.size, (PhysicalSize{900, 700}));
  EXPECT_EQ(transcript.min_size, (PhysicalSize{800, 600}));
  ASSERT_TRUE(close_transcript_window(shell));
  EXPECT_FALSE(w("transcript").visible);
  ASSERT_TRUE(open_transcript_window(services));
  EXPECT_TRUE(w("transcript").visible);
  EXPECT_EQ(created("transcript"), 1);

  ASSERT_TRUE(open_screen_recording_window(services));
  ASSERT_TRUE(close_screen_recording_window(shell));
  EXPECT_FALSE(shell.has_window("screen-recording"));
  auto ops = shell.operations();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2], "hide screen-recording");
  EXPECT_EQ(ops.back(), "destroy screen-recording");
  ASSERT_TRUE(open_screen_recording_window(services));
  EXPECT_EQ(created("screen-recording"), 2);

  // Nothing to close: nothing happens.
  ASSERT_TRUE(close_screen_recording_window(shell));
  ASSERT_TRUE(close_screen_recording_window(shell));
  ASSERT_TRUE(close_camera_preview_window(shell));
  EXPECT_EQ(shell.operations().back(), "destroy screen-recording");
}

TEST_F(SecondaryWindowsTest, TheCameraBubbleSitsFlushInTheCornerItIsAskedFor) {
  struct Case {
    const char* position;
    PhysicalPosition expected;
  };
  // 200 x 200 on the 1920 x 1040 work area; anything unknown is bottom-left.
  const Case cases[] = {{"bottom-right", {1720, 840}}, {"top-right", {1720, 0}},  {"top-left", {0, 0}},
                        {"bottom-left", {0, 840}},     {"", {0, 840}},            {"middle", {0, 840}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(open_camera_preview_window(services, c.position));
    EXPECT_EQ(w("camera-preview").position, c.expected) << c.position;
    ASSERT_TRUE(close_camera_preview_window(shell));
    EXPECT_FALSE(shell.has_window("camera-preview"));
  }
}

TEST_F(SecondaryWindowsTest, ANewBubbleShowsAfterItsPauseWithoutTakingTheFocus) {
  ASSERT_TRUE(shell.set_focus("main"));
  ASSERT_TRUE(open_camera_preview_window(services, "bottom-right"));
  auto bubble = w("camera-preview");
  EXPECT_FALSE(bubble.visible);
  EXPECT_TRUE(bubble.content_protected);
  EXPECT_FALSE(bubble.focusable);
  EXPECT_FALSE(bubble.resizable);
  EXPECT_EQ(bubble.spec->title, "Camera Preview");
  EXPECT_TRUE(bubble.spec->always_on_top);
  EXPECT_TRUE(bubble.spec->transparent);
  EXPECT_FALSE(bubble.spec->shadow);
  EXPECT_TRUE(bubble.spec->skip_taskbar);
  EXPECT_TRUE(bubble.spec->visible_on_all_workspaces);
  runtime->run_until_idle();
  runtime->advance(299ms);
  EXPECT_FALSE(w("camera-preview").visible);
  runtime->advance(1ms);
  EXPECT_TRUE(w("camera-preview").visible);
  EXPECT_TRUE(w("main").focused);

  // An existing bubble: its size back, shown at once, placed again.
  ASSERT_TRUE(shell.set_size("camera-preview", PhysicalSize{50, 50}));
  ASSERT_TRUE(shell.hide("camera-preview"));
  ASSERT_TRUE(open_camera_preview_window(services, "top-left"));
  EXPECT_EQ(w("camera-preview").size, (PhysicalSize{200, 200}));
  EXPECT_TRUE(w("camera-preview").visible);
  EXPECT_EQ(w("camera-preview").position, (PhysicalPosition{0, 0}));
  EXPECT_TRUE(w("main").focused);
}

TEST_F(SecondaryWindowsTest, OnlyTheNeededStepsFailTheCommand) {
  shell.fail_next("create", "no display", "setup");
  EXPECT_EQ(open_setup_window(services).error().message, "no display");
  EXPECT_FALSE(shell.has_window("setup"));

  // The capture exclusion and the corner are best effort.
  shell.fail_next("set_content_protected", "not here");
  shell.fail_next("primary_monitor", "gone");
  ASSERT_TRUE(open_camera_preview_window(services, "top-right"));
  shell.fail_next("show", "busy", "camera-preview");
  EXPECT_EQ(open_camera_preview_window(services, "top-right").error().message, "busy");
  shell.fail_next("set_size", "refused", "camera-preview");
  EXPECT_EQ(open_camera_preview_window(services, "top-right").error().message, "refused");

  ASSERT_TRUE(open_transcript_window(services));
  shell.fail_next("focus", "denied", "transcript");
  EXPECT_EQ(open_transcript_window(services).error().message, "denied");
  shell.fail_next("hide", "stuck", "transcript");
  EXPECT_EQ(close_transcript_window(shell).error().message, "stuck");

  // A screen-recording window that will not hide is destroyed all the same.
  ASSERT_TRUE(open_screen_recording_window(services));
  shell.fail_next("hide", "stuck", "screen-recording");
  ASSERT_TRUE(close_screen_recording_window(shell));
  EXPECT_FALSE(shell.has_window("screen-recording"));
  ASSERT_TRUE(open_screen_recording_window(services));
  shell.fail_next("destroy", "in use", "screen-recording");
  EXPECT_EQ(close_screen_recording_window(shell).error().message, "in use");
}

}  // namespace
}  // namespace ql::window::test
