// The display observer on the manual clock: one announcement per run, the
// end of the poll after the observer is dropped, and a second observer
// that is dropped at once.

#include "window/screen_observer.hpp"

#include <chrono>
#include <cmath>

#include "support/log_capture.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using namespace std::chrono_literals;

struct ScreenObserverTest : WindowTest {
  ql::test::LogCapture log;
  std::size_t logged(std::string_view text) { return log.lines_with(text).size(); }
};

TEST_F(ScreenObserverTest, TheFixedConfigurationIsAnnouncedExactlyOnce) {
  auto observer = init_screen_observer(services);
  runtime->run_until_idle();
  EXPECT_EQ(recorder.payloads_of("display-configuration-changed"), std::vector<nlohmann::json>{nullptr});
  EXPECT_EQ(logged("[ScreenObserver] Started display configuration polling"), 1u);
  EXPECT_EQ(logged("[ScreenObserver] Display configuration changed: DisplayConfig { screen_count: 1, "
                   "builtin_screen_width: 1920.0, builtin_screen_x: 0.0, builtin_screen_y: 0.0, has_notch: false }"),
            1u);
  runtime->advance(60s);
  EXPECT_EQ(recorder.count("display-configuration-changed"), 1u);
  EXPECT_EQ(logged("Display configuration changed"), 1u);
}

TEST_F(ScreenObserverTest, ADroppedObserverStopsWithinOneInterval) {
  auto observer = init_screen_observer(services);
  runtime->run_until_idle();
  runtime->advance(3s);  // between two ticks: the next is at 4 s
  observer.reset();
  EXPECT_EQ(logged("[ScreenObserver] Shutting down"), 1u);
  runtime->advance(999ms);
  EXPECT_EQ(logged("[ScreenObserver] Stopped display configuration polling"), 0u);
  runtime->advance(1ms);
  EXPECT_EQ(logged("[ScreenObserver] Stopped display configuration polling"), 1u);
  runtime->advance(10s);
  EXPECT_EQ(logged("[ScreenObserver] Stopped display configuration polling"), 1u);
  EXPECT_EQ(recorder.count("display-configuration-changed"), 1u);
}

TEST_F(ScreenObserverTest, ASecondObserverIsDroppedAndTheFirstKeepsPolling) {
  auto first = init_screen_observer(services);
  ASSERT_TRUE(state.manage(first));
  EXPECT_FALSE(state.manage(init_screen_observer(services)));
  runtime->run_until_idle();
  EXPECT_EQ(logged("[ScreenObserver] Shutting down"), 1u);
  EXPECT_EQ(logged("[ScreenObserver] Stopped display configuration polling"), 1u);
  EXPECT_EQ(recorder.count("display-configuration-changed"), 1u) << "the dropped one announces nothing";
  EXPECT_TRUE(state.try_get<ScreenObserver>()->running()->load());
  first.reset();
  runtime->advance(2s);
  EXPECT_EQ(logged("[ScreenObserver] Stopped display configuration polling"), 1u) << "still managed";
}

TEST(DisplayConfigs, CompareExactlyAndPrintEveryField) {
  const DisplayConfig fixed = current_display_config();
  EXPECT_EQ(fixed, (DisplayConfig{1, 1920.0, 0.0, 0.0, false}));
  DisplayConfig other = fixed;
  other.builtin_screen_x = 0.5;
  EXPECT_NE(other, fixed);
  EXPECT_EQ(display_config_text(other), "DisplayConfig { screen_count: 1, builtin_screen_width: 1920.0, "
                                        "builtin_screen_x: 0.5, builtin_screen_y: 0.0, has_notch: false }");
  other.builtin_screen_x = std::nan("");
  EXPECT_NE(other, other) << "NaN equals nothing, itself included";
  other.has_notch = true;
  other.builtin_screen_y = -1e300;
  EXPECT_EQ(display_config_text(other), "DisplayConfig { screen_count: 1, builtin_screen_width: 1920.0, "
                                        "builtin_screen_x: NaN, builtin_screen_y: -1e+300, has_notch: true }");
}

}  // namespace
}  // namespace ql::window::test
