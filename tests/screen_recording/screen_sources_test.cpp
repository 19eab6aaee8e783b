/*
 * Checks how displays and windows of a simulated screen become the list of sources a user can
 * record. Displays come first and windows after them, each in the order the system gave. Source
 * ids such as "display:3" carry a number that parse_source_number can read back. A failed display
 * listing fails the whole call, while a failed window listing is only logged.
 */
#include "screen_recording/screen_capture_sources.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "json/codec.hpp"
#include "platform/sim/sim_screen_capture.hpp"
#include "support/log_capture.hpp"

namespace ql::screen_recording {
namespace {

using platform::ScreenRect;
using platform::ScreenWindow;
using platform::SimScreenCapture;

// Has to differ from the test's own process id, because windows of the listing process are left
// out.
constexpr std::uint32_t kOtherPid = 4242;

// Builds a window that passes every filter, so a test can change one property and see its effect
// alone.
SimScreenCapture::SimWindow app_window(std::uint64_t handle, std::string title) {
  ScreenWindow w;
  w.handle = handle;
  w.visible = true;
  w.process_id = kOtherPid;
  w.client_area_readable = true;
  w.title = std::move(title);
  w.process_name = "editor";
  w.rect = ScreenRect{10, 10, 640, 480};
  return {w};
}

TEST(ScreenSourceIds, DisplayNumbersComeFromTheDeviceNameOrThePosition) {
  struct Case {
    std::optional<std::string> device;
    std::size_t position;
    std::uint32_t number;
  };
  // The number after DISPLAY wins, with or without a plus sign. Otherwise the zero-based position
  // plus one is used: an unreadable name at position 4 gives 5. 99999999999 doesn't fit into 32
  // bits, so position 2 gives 3.
  const Case cases[] = {
      {"\\\\.\\DISPLAY3", 0, 3},   {"\\\\.\\DISPLAY+7", 1, 7}, {"\\\\.\\DISPLAY", 1, 2},
      {"\\\\.\\DISPLAYx", 0, 1},   {std::nullopt, 4, 5},      {"HDMI-1", 0, 1},
      {"\\\\.\\DISPLAY99999999999", 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.value_or("(unreadable)"));
    EXPECT_EQ(display_number(c.device, c.position), c.number);
  }
  EXPECT_EQ(parse_source_number("+12"), 12u);
  // The largest 64-bit value is accepted; one more gives nothing instead of wrapping round to 0.
  EXPECT_EQ(parse_source_number("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(parse_source_number("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_source_number(""), std::nullopt);
  EXPECT_EQ(parse_source_number("+"), std::nullopt);
  EXPECT_EQ(parse_source_number("-1"), std::nullopt);
  EXPECT_EQ(parse_source_number("1 "), std::nullopt);
}

TEST(ScreenSources, DisplaysThenCapturableWindowsInSystemOrder) {
  SimScreenCapture screen;
  platform::ScreenDisplay second;
  second.device_name = "\\\\.\\DISPLAY2";
  second.width = 1920;
  second.height = 1080;
  platform::ScreenDisplay named;
  named.device_name = "\\\\.\\DISPLAY3";
  named.friendly_name = "";  // an empty friendly name stays empty
  platform::ScreenDisplay unreadable;  // no device name, no size
  // The last display has no device name and gets 3 from its position 2, so it shares the id
  // display:3 with the one before it.
  screen.set_displays({{second}, {named}, {unreadable}});

  // Titles are trimmed before use: this one loses its outer spaces, and the title made only of
  // spaces becomes empty, which drops its window.
  auto listed = app_window(100, "  Notes – draft  ");
  auto spaces = app_window(101, "   ");
  auto own = app_window(102, "Mine");
  own.window.process_id = static_cast<std::uint32_t>(::getpid());
  auto child = app_window(103, "Child");
  child.window.is_child = true;
  auto tool = app_window(104, "Palette");
  tool.window.is_tool_window = true;
  auto hidden = app_window(105, "Hidden");
  hidden.window.visible = false;
  // A missing process name or rectangle doesn't exclude a window; it is listed with a null appName
  // and a size of 0. A missing process id does exclude it.
  auto no_process_name = app_window(106, "Locked");
  no_process_name.window.process_name = std::nullopt;
  no_process_name.window.rect = std::nullopt;
  auto no_pid = app_window(107, "Orphan");
  no_pid.window.process_id = std::nullopt;
  for (auto* w : {&listed, &spaces, &own, &child, &tool, &hidden, &no_process_name, &no_pid}) screen.add_window(*w);

  auto sources = list_screen_capture_sources(screen);
  ASSERT_TRUE(sources) << sources.error().message;
  auto json = json::write(*sources);
  // Comparing the whole text also fixes the order of the keys and shows that absent values are
  // written as null.
  EXPECT_EQ(json,
            R"([{"id":"display:2","kind":"display","name":"Display 2","appName":null,"previewDataUrl":null,)"
            R"("width":1920,"height":1080},)"
            R"({"id":"display:3","kind":"display","name":"","appName":null,"previewDataUrl":null,"width":0,"height":0},)"
            R"({"id":"display:3","kind":"display","name":"Display 3","appName":null,"previewDataUrl":null,)"
            R"("width":0,"height":0},)"
            R"({"id":"window:100","kind":"window","name":"Notes – draft","appName":"editor","previewDataUrl":null,)"
            R"("width":640,"height":480},)"
            R"({"id":"window:106","kind":"window","name":"Locked","appName":null,"previewDataUrl":null,)"
            R"("width":0,"height":0}])");
}

TEST(ScreenSources, FailuresOfEachListing) {
  SimScreenCapture screen;
  platform::ScreenDisplay d;
  d.width = 800;
  d.height = 600;
  screen.set_displays({{d}});
  screen.add_window(app_window(9, "Editor"));

  screen.fail_windows("no window manager");
  {
    test::LogCapture log;
    auto sources = list_screen_capture_sources(screen);
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->size(), 1u);
    // The display has no device name, so its place at position 0 gives number 1.
    EXPECT_EQ((*sources)[0].id, "display:1");
    EXPECT_TRUE(log.contains("[ScreenRec] Window enumeration failed: no window manager"));
  }

  // Window listing is still set to fail here, so this also shows that the display error is the one
  // returned.
  screen.fail_displays("no X server");
  auto failed = list_screen_capture_sources(screen);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to list displays: no X server");

  // Support doesn't depend on the listings: both fail at this point, and the answer is still yes.
  EXPECT_TRUE(screen_recording_supported(screen));
  screen.set_supported(false);
  EXPECT_FALSE(screen_recording_supported(screen));
}

}  // namespace
}  // namespace ql::screen_recording
