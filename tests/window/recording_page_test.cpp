// The compact recording page on the simulated shell: shrinking the
// dashboard for a recording and giving it back its bounds afterwards, the
// rule that leaves a page the user moved where he put it, and what each
// failure leaves behind.

#include "window/recording_page.hpp"

#include <algorithm>

#include "support/log_capture.hpp"
#include "window/placement.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

constexpr PhysicalPosition kUserPosition{100, 80};
constexpr PhysicalSize kUserSize{1000, 700};
// 520 x 760 in the top-right corner of the 1920 x 1040 work area, 24 in.
constexpr PhysicalPosition kCompactPosition{1920 - 24 - 520, 24};
constexpr PhysicalSize kCompactSize{520, 760};

struct RecordingPageTest : WindowTest {
  void add_dashboard(platform::SimWindow window = {}) {
    window.visible = true;
    window.position = kUserPosition;
    window.size = kUserSize;
    shell.add_window("dashboard", window);
  }
  std::optional<RecordingPageLayoutState> kept() {
    std::lock_guard lock(recording_page_layout().mutex);
    return recording_page_layout().state;
  }
  Result<void> compact(std::optional<std::string> id, std::optional<bool> focus = std::nullopt) {
    return open_recording_page_window(shell, focus, std::move(id), true);
  }
  int count(const std::string& operation) {
    auto ops = shell.operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), operation));
  }
};

TEST_F(RecordingPageTest, ACompactPageMovedTwoPixelsIsRestoredAndOneMovedThreeIsLeftWhereItIs) {
  struct Case {
    const char* what;
    PhysicalPosition position;
    PhysicalSize size;
    bool restored;
  };
  const Case cases[] = {
      {"untouched", kCompactPosition, kCompactSize, true},
      {"2 px right", {kCompactPosition.x + 2, kCompactPosition.y}, kCompactSize, true},
      {"2 px up", {kCompactPosition.x, kCompactPosition.y - 2}, kCompactSize, true},
      {"2 px narrower", kCompactPosition, {kCompactSize.width - 2, kCompactSize.height}, true},
      {"3 px right", {kCompactPosition.x + 3, kCompactPosition.y}, kCompactSize, false},
      {"3 px down", {kCompactPosition.x, kCompactPosition.y + 3}, kCompactSize, false},
      {"3 px taller", kCompactPosition, {kCompactSize.width, kCompactSize.height + 3}, false},
  };
  for (const auto& c : cases) {
    add_dashboard();
    ASSERT_TRUE(compact("rec-1")) << c.what;
    ASSERT_EQ(w("dashboard").position, kCompactPosition);
    ASSERT_EQ(w("dashboard").size, kCompactSize);
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->previous_layout, (WindowLayout{100, 80, 1000, 700, false, false}));

    ASSERT_TRUE(shell.set_position("dashboard", c.position));
    ASSERT_TRUE(shell.set_size("dashboard", c.size));
    EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-1"), Result<bool>(true)) << c.what;
    EXPECT_FALSE(kept()) << c.what;
    if (c.restored) {
      EXPECT_EQ(w("dashboard").position, kUserPosition) << c.what;
      EXPECT_EQ(w("dashboard").size, kUserSize) << c.what;
      EXPECT_EQ(w("dashboard").min_size, (PhysicalSize{700, 500})) << c.what;
    } else {
      EXPECT_EQ(w("dashboard").position, c.position) << c.what;
      EXPECT_EQ(w("dashboard").size, c.size) << c.what;
    }
  }
}

TEST_F(RecordingPageTest, AMaximizedDashboardOpensNormallyAndKeepsNothing) {
  add_dashboard({.maximized = true});
  ASSERT_TRUE(shell.hide("dashboard"));
  ASSERT_TRUE(compact("rec-1"));
  EXPECT_FALSE(kept());
  EXPECT_EQ(w("dashboard").position, kUserPosition);
  EXPECT_EQ(w("dashboard").size, kUserSize);
  EXPECT_TRUE(w("dashboard").visible);
  EXPECT_TRUE(w("dashboard").focused);
  EXPECT_EQ(restore_dashboard_after_recording(shell, std::nullopt), Result<bool>(false));
  EXPECT_EQ(w("dashboard").size, kUserSize);

  shell.add_window("dashboard", {.fullscreen = true, .size = kUserSize});
  ASSERT_TRUE(compact("rec-1"));
  EXPECT_FALSE(kept());
}

TEST_F(RecordingPageTest, WithoutADashboardARestoreCreatesAHiddenOneWithTheOldBounds) {
  add_dashboard();
  ASSERT_TRUE(compact("rec-1"));
  ASSERT_TRUE(shell.destroy("dashboard"));
  EXPECT_EQ(restore_dashboard_after_recording(shell, std::nullopt), Result<bool>(true));
  ASSERT_TRUE(shell.has_window("dashboard"));
  EXPECT_FALSE(w("dashboard").visible);
  EXPECT_FALSE(w("dashboard").focused);
  EXPECT_EQ(w("dashboard").position, kUserPosition);
  EXPECT_EQ(w("dashboard").size, kUserSize);
  EXPECT_FALSE(kept());
}

TEST_F(RecordingPageTest, ASecondRecordingOnlyTakesTheCompactPageOver) {
  add_dashboard();
  ASSERT_TRUE(compact("rec-1"));
  const int sized = count("size dashboard 520 760");
  ASSERT_TRUE(compact("rec-2"));
  ASSERT_TRUE(open_recording_page_window(shell, std::nullopt, "rec-3", false));
  EXPECT_EQ(count("size dashboard 520 760"), sized) << "the compact layout is not applied again";
  EXPECT_EQ(kept()->recording_id, "rec-3");
  ASSERT_TRUE(open_recording_page_window(shell, std::nullopt, std::nullopt, false));
  EXPECT_EQ(kept()->recording_id, "rec-3") << "no recording named: kept as it was";

  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-1"), Result<bool>(false));
  EXPECT_TRUE(kept());
  EXPECT_EQ(w("dashboard").position, kCompactPosition);
  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-3"), Result<bool>(true));
  EXPECT_EQ(w("dashboard").position, kUserPosition);
  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-3"), Result<bool>(false)) << "nothing kept any more";
}

TEST_F(RecordingPageTest, AMissingDashboardIsCreatedCompactAndComesBackAtTheDefaultSize) {
  ASSERT_TRUE(shell.set_focus("main"));
  ASSERT_TRUE(compact(std::nullopt, false));
  auto page = w("dashboard");
  EXPECT_EQ(page.size, kCompactSize);
  EXPECT_EQ(page.min_size, (PhysicalSize{420, 520}));
  EXPECT_EQ(page.position, kCompactPosition);
  EXPECT_TRUE(page.visible);
  EXPECT_FALSE(page.focused) << "focus false";
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->previous_layout, std::nullopt);
  EXPECT_EQ(kept()->recording_id, std::nullopt);

  EXPECT_EQ(restore_dashboard_after_recording(shell, "any"), Result<bool>(false)) << "kept for no recording";
  EXPECT_EQ(restore_dashboard_after_recording(shell, std::nullopt), Result<bool>(true));
  EXPECT_EQ(w("dashboard").size, (PhysicalSize{940, 780}));
  EXPECT_EQ(w("dashboard").position, (PhysicalPosition{490, 130})) << "centred";
  EXPECT_TRUE(w("dashboard").visible) << "a restore never hides or shows";
}

TEST_F(RecordingPageTest, ANormalOpeningCreatesTheFullDashboardCentred) {
  ASSERT_TRUE(open_recording_page_window(shell, std::nullopt, "rec-1", std::nullopt));
  EXPECT_EQ(w("dashboard").size, (PhysicalSize{940, 780}));
  EXPECT_EQ(w("dashboard").position, (PhysicalPosition{490, 130}));
  EXPECT_TRUE(w("dashboard").visible);
  EXPECT_TRUE(w("dashboard").focused);
  EXPECT_FALSE(kept());
}

TEST_F(RecordingPageTest, FailuresOfTheCompactPageLeaveNothingKept) {
  ql::test::LogCapture log;
  // No monitor at all.
  shell.set_monitors({}, std::nullopt);
  EXPECT_EQ(compact("rec-1").error().message, "No monitor available for the recording page");
  EXPECT_FALSE(kept());
  EXPECT_FALSE(w("dashboard").visible);
  ASSERT_TRUE(shell.destroy("dashboard"));
  shell.set_monitors({display()});

  // The page cannot be measured once compact: the old bounds go back.
  shell.fail_next("outer_position", "lost", "dashboard");
  EXPECT_EQ(compact("rec-1").error().message, "Failed to track the compact recording layout: lost");
  EXPECT_FALSE(kept());
  EXPECT_EQ(w("dashboard").size, (PhysicalSize{940, 780}));
  ASSERT_TRUE(shell.destroy("dashboard"));

  // ... and cannot be put back either: the kept state is the only way back.
  shell.fail_next("outer_position", "lost", "dashboard");
  shell.fail_next("center", "nope", "dashboard");
  EXPECT_EQ(compact("rec-1").error().message,
            "Failed to track the compact recording layout: lost; failed to restore the previous layout: nope");
  EXPECT_TRUE(log.contains(
      "[RecordingPage] Failed to track the compact recording layout: lost; failed to restore the previous layout: nope"));
  ASSERT_TRUE(kept());
  EXPECT_EQ(kept()->compact_layout, std::nullopt);
  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-1"), Result<bool>(true));
  EXPECT_EQ(w("dashboard").size, (PhysicalSize{940, 780}));
  EXPECT_FALSE(kept());
}

TEST_F(RecordingPageTest, AnUnmeasurableDashboardIsLeftAsItIs) {
  ql::test::LogCapture log;
  add_dashboard();
  shell.fail_next("outer_position", "busy", "dashboard");
  ASSERT_TRUE(compact("rec-1"));
  EXPECT_TRUE(log.contains(
      "[RecordingPage] Failed to snapshot dashboard layout; preserving current bounds: busy"));
  EXPECT_FALSE(kept()) << "opened normally";
  EXPECT_EQ(w("dashboard").size, kUserSize);

  ASSERT_TRUE(compact("rec-1"));
  shell.fail_next("inner_size", "busy", "dashboard");
  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-1"), Result<bool>(true));
  EXPECT_TRUE(log.contains("[RecordingPage] Failed to inspect the current dashboard layout; preserving it: busy"));
  EXPECT_FALSE(kept());
  EXPECT_EQ(w("dashboard").size, kCompactSize);
}

TEST_F(RecordingPageTest, AFailedRestoreKeepsTheStateForTheNextTry) {
  add_dashboard();
  ASSERT_TRUE(compact("rec-1"));
  shell.fail_next("set_size", "refused", "dashboard");
  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-1").error().message, "refused");
  EXPECT_TRUE(kept());
  EXPECT_EQ(restore_dashboard_after_recording(shell, "rec-1"), Result<bool>(true));
  EXPECT_EQ(w("dashboard").position, kUserPosition);
  EXPECT_EQ(w("dashboard").size, kUserSize);
}

}  // namespace
}  // namespace ql::window::test
