// The task windows the front end opens (setup, screen-recording, camera
// preview) and what a page may ask of its own window through the host.

#include "window/secondary_windows.hpp"

#include "platform/page_window.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

TEST_F(WindowTest, TheSetupAndScreenRecordingWindowsAreMadeHiddenCentredAndRevealedWhenThePageNeverShowsThem) {
  ASSERT_TRUE(open_setup_window(app));
  ASSERT_TRUE(open_screen_recording_window(app));
  auto setup = w("setup");
  ASSERT_TRUE(setup.spec);
  EXPECT_EQ(setup.spec->title, "Dozovoza - Setup");
  EXPECT_EQ(setup.size, (PhysicalSize{620, 780}));
  EXPECT_EQ(setup.position, (PhysicalPosition{(1920 - 620) / 2, (1040 - 780) / 2}));
  EXPECT_TRUE(setup.spec->transparent);
  EXPECT_FALSE(setup.spec->decorations);
  EXPECT_FALSE(setup.visible);
  EXPECT_EQ(w("screen-recording").spec->title, "New Screen Recording");
  EXPECT_EQ(w("screen-recording").size, (PhysicalSize{940, 780}));
  // The page shows the screen-recording window; the setup page never does.
  ASSERT_TRUE(shell.show("screen-recording"));
  runtime->run_until_idle();
  runtime->advance(std::chrono::milliseconds(1499));
  EXPECT_FALSE(w("setup").visible);
  runtime->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(w("setup").visible);
  EXPECT_TRUE(w("setup").focused);

  // Opened again: shown and focused, not made twice.
  ASSERT_TRUE(shell.hide("setup"));
  ASSERT_TRUE(open_setup_window(app));
  EXPECT_TRUE(w("setup").visible);
  int created = 0;
  for (const auto& op : shell.operations()) created += op == "create setup";
  EXPECT_EQ(created, 1);

  ASSERT_TRUE(close_screen_recording_window(app));
  EXPECT_FALSE(shell.has_window("screen-recording"));
  EXPECT_TRUE(close_screen_recording_window(app)) << "a missing window is no error";
}

TEST_F(WindowTest, TheCameraPreviewSitsInItsCornerAndNeverTakesTheFocus) {
  ASSERT_TRUE(open_camera_preview_window(app, "top-right"));
  auto preview = w("camera-preview");
  EXPECT_EQ(preview.size, (PhysicalSize{200, 200}));
  EXPECT_EQ(preview.position, (PhysicalPosition{1920 - 200, 0}));
  EXPECT_TRUE(preview.content_protected);
  EXPECT_FALSE(preview.focusable);
  EXPECT_FALSE(preview.visible);
  runtime->run_until_idle();
  runtime->advance(std::chrono::milliseconds(300));
  EXPECT_TRUE(w("camera-preview").visible);
  EXPECT_FALSE(w("camera-preview").focused);
  // Any other corner name is the bottom left.
  ASSERT_TRUE(open_camera_preview_window(app, "middle"));
  EXPECT_EQ(w("camera-preview").position, (PhysicalPosition{0, 1040 - 200}));
  ASSERT_TRUE(close_camera_preview_window(app));
  EXPECT_FALSE(shell.has_window("camera-preview"));
}

// The access table as the configuration grants it, for the cases below.
platform::PageAccess grants(std::vector<std::pair<std::string, std::string>> allowed) {
  return [allowed = std::move(allowed)](std::string_view label, std::string_view function) -> Result<void> {
    for (const auto& [l, f] : allowed)
      if (l == label && f == function) return {};
    return fail(fmt::format("{} not allowed on window \"{}\"", function, label));
  };
}

TEST_F(WindowTest, APageActsOnWindowsOnlyWhereItsLabelIsGranted) {
  ASSERT_TRUE(open_screen_recording_window(app));
  shell.add_window("dashboard", {.visible = true});
  const auto access = grants({{"screen-recording", "window:show"}, {"screen-recording", "window:hide"},
                              {"screen-recording", "window:destroy"}, {"camera-preview", "window:set-position"},
                              {"camera-preview", "window:current-monitor"}});
  const auto op = [&](const std::string& label, nlohmann::ordered_json m) {
    return platform::page_window_operation(shell, label, m["op"].get<std::string>(), m, access);
  };
  ASSERT_TRUE(op("screen-recording", {{"op", "show"}}));
  EXPECT_TRUE(w("screen-recording").visible);
  ASSERT_TRUE(op("screen-recording", {{"op", "hide"}, {"target", "dashboard"}}));
  EXPECT_FALSE(w("dashboard").visible);
  EXPECT_EQ(op("dashboard", {{"op", "show"}}).error().message, "window:show not allowed on window \"dashboard\"");
  EXPECT_EQ(op("screen-recording", {{"op", "exit"}}).error().message, "process:exit not allowed on window \"screen-recording\"");
  EXPECT_EQ(op("screen-recording", {{"op", "fly"}}).error().message, "unknown window operation \"fly\"");

  // Destroying waits for the page's answer.
  auto destroy = op("screen-recording", {{"op", "destroy"}});
  ASSERT_TRUE(destroy);
  EXPECT_TRUE(shell.has_window("screen-recording"));
  destroy->after_reply();
  EXPECT_FALSE(shell.has_window("screen-recording"));

  ASSERT_TRUE(open_camera_preview_window(app, "bottom-left"));
  auto monitor = op("camera-preview", {{"op", "current_monitor"}});
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->value["workArea"], (nlohmann::json{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1040}}));
  ASSERT_TRUE(op("camera-preview", {{"op", "set_position"}, {"x", 1720}, {"y", 12}, {"unit", "physical"}}));
  EXPECT_EQ(w("camera-preview").position, (PhysicalPosition{1720, 12}));
  for (auto bad : {nlohmann::ordered_json{{"op", "set_position"}, {"x", 1e30}, {"y", 0}, {"unit", "physical"}},
                   nlohmann::ordered_json{{"op", "set_position"}, {"x", 1}, {"y", 0}, {"unit", "furlong"}},
                   nlohmann::ordered_json{{"op", "set_position"}, {"x", "1"}, {"y", 0}}})
    EXPECT_FALSE(op("camera-preview", bad)) << bad.dump();
}

}  // namespace
}  // namespace ql::window::test
