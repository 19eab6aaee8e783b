// A recording that cannot start, started from the floating bar as a user
// would click it: on a machine without a sound server there is no
// microphone. The bar's window is too small for a message (a JavaScript
// alert there was clipped and froze the bar); the failure reaches the
// desktop's notification service, which the test plays on the program's
// private session bus, and says what to do without naming Windows pages.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

#include "notification_inbox.hpp"
#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// The centre of the bar's record button, by its red dot (#ff5d52).
std::optional<std::pair<int, int>> record_button(const test::ScreenImage& image) {
  long sx = 0, sy = 0, n = 0;
  for (unsigned y = 0; y < image.height; ++y)
    for (unsigned x = 0; x < image.width; ++x) {
      const auto& p = image.at(x, y);
      if (p.r > 200 && p.g < 140 && p.b < 130 && p.r - p.g > 90) sx += x, sy += y, ++n;
    }
  if (n < 50) return std::nullopt;
  return std::pair{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

using StartFailureTest = ProgramWindowsTest;

TEST_F(StartFailureTest, AStartWithoutAMicrophoneIsADesktopNotificationNotABlockedBar) {
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::NotificationInbox inbox;
  auto serving = inbox.start(desktop.bus_address());
  ASSERT_TRUE(serving) << serving.error().message;
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto bar = x.wait_for_window([](const test::ScreenWindow& w) { return w.width < 200 && w.height >= 320; }, 120s);
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size";
  std::optional<std::pair<int, int>> record;
  ASSERT_TRUE(poll_until(120s, [&] {
    x.raise(*bar);
    record = record_button(x.grab(*bar));
    return record.has_value();
  })) << "the bar never drew its record button";
  // Xvfb has no compositor: the see-through window keeps only the bar it
  // paints, and no black rectangle stands around it.
  EXPECT_TRUE(poll_until(60s,
                         [&] {
                           const auto kept = x.shaped_area(*bar);
                           return kept && *kept > 0 &&
                                  *kept < static_cast<unsigned long>(bar->width) * bar->height * 9 / 10;
                         }))
      << "the bar's window keeps " << x.shaped_area(*bar).value_or(0) << " of its " << bar->width * bar->height
      << " pixels";
  ASSERT_TRUE(x.click_on(*bar, bar->x + record->first, bar->y + record->second))
      << "the bar never took the pointer over its record button";

  const auto shown = inbox.wait_for_any(60s);
  ASSERT_EQ(shown.size(), 1u) << "no desktop notification said why the recording did not start\n"
                              << joined(program.lines());
  EXPECT_FALSE(shown[0].summary.empty());
  EXPECT_FALSE(shown[0].body.empty());
  for (const auto& text : {shown[0].summary, shown[0].body}) {
    EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    EXPECT_EQ(text.find("ms-settings"), std::string::npos) << text;
  }
  // The bar is not held by a dialog: it still answers, back at its record button.
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(*bar);
    return record_button(x.grab(*bar)).has_value();
  }));
  EXPECT_TRUE(save_png(x.grab(*bar), screenshot_path("floating-bar-after-failed-start.png")));

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

}  // namespace
}  // namespace ql::program
