// What a page may ask of windows and of the program through its host:
// each operation only where the access table grants it to the page's
// window label, and ending a window only once the page has its answer.

#include "platform/page_window.hpp"
#include "window/secondary_windows.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using platform::PhysicalPosition;

// The access table as the configuration grants it, for the cases below.
platform::PageAccess grants(std::vector<std::pair<std::string, std::string>> allowed) {
  return [allowed = std::move(allowed)](std::string_view label, std::string_view function) -> Result<void> {
    for (const auto& [l, f] : allowed)
      if (l == label && f == function) return {};
    return fail(fmt::format("{} not allowed on window \"{}\"", function, label));
  };
}

TEST_F(WindowTest, APageActsOnWindowsOnlyWhereItsLabelIsGranted) {
  ASSERT_TRUE(open_screen_recording_window(services));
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

  ASSERT_TRUE(open_camera_preview_window(services, "bottom-left"));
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
