// The pointer pass-through loop on the simulated shell with a scripted
// pointer: which windows let clicks through where, the hover reports the
// pages get, and that nothing changes while the bar is dragged.

#include "window/cursor_passthrough.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/log_capture.hpp"
#include "window/main_bar.hpp"
#include "window/notch.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using namespace std::chrono_literals;
using platform::PhysicalPosition;

// The floating bar: a 374 x 84 window painting 350 x 60 from 12 in.
constexpr PhysicalPosition kBar{1500, 488};
// The dictation bar and its painted rectangle (20, 40)-(320, 110).
constexpr PhysicalPosition kDictation{790, 886};
constexpr PhysicalPosition kAway{5, 5};

struct CursorLoopTest : WindowTest {
  CursorLoopTest() {
    shell.add_window("main", {.visible = true, .position = kBar, .size = {374, 84}});
    bar_slots().floating_bar_paint.set(BarSize{350, 60});
    shell.add_window("dictation", {.visible = true, .position = kDictation, .size = {340, 150}});
    set_dictation_paint(20, 40, 320, 110);
    shell.set_cursor_position(kAway);
  }
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) cursor_passthrough_tick(services, loop, "floating");
  }
  void point_at(PhysicalPosition p) { shell.set_cursor_position(p); }
  void point_nowhere() { shell.set_cursor_position(std::nullopt); }
  bool ignores(const std::string& label) { return w(label).ignore_cursor_events; }
  std::optional<platform::LogicalRect> area(const std::string& label) { return w(label).pointer_area; }
  std::size_t operations_starting(const std::string& start) {
    return static_cast<std::size_t>(
        std::ranges::count_if(shell.operations(), [&](const std::string& op) { return op.starts_with(start); }));
  }
  std::vector<std::string> sent(const std::string& name) { return recorder.payload_texts_of(name); }

  CursorLoopState loop;
};

TEST_F(CursorLoopTest, RestingOnTheDictationPaintReportsOnceAndLeavingReportsNull) {
  point_at({kDictation.x + 100, kDictation.y + 60});
  tick(3);
  EXPECT_EQ(sent("dictation-cursor"), std::vector<std::string>{R"({"x":100,"y":60})"});
  EXPECT_FALSE(ignores("dictation"));

  point_at({kDictation.x + 101, kDictation.y + 60});
  tick(2);
  point_at(kAway);
  tick(2);
  EXPECT_EQ(sent("dictation-cursor"),
            (std::vector<std::string>{R"({"x":100,"y":60})", R"({"x":101,"y":60})", "null"}));
  EXPECT_TRUE(ignores("dictation"));

  // Over the window but beside the paint: click-through, nothing new sent.
  point_at({kDictation.x + 5, kDictation.y + 5});
  tick();
  EXPECT_EQ(sent("dictation-cursor").size(), 3u);
  EXPECT_TRUE(ignores("dictation"));
}

TEST_F(CursorLoopTest, WithoutAPaintTheDictationBarIsClickThroughEverywhere) {
  set_dictation_paint(10, 10, 10, 50);  // empty: none stored
  point_at({kDictation.x + 100, kDictation.y + 60});
  tick(2);
  EXPECT_EQ(sent("dictation-cursor"), std::vector<std::string>{"null"});
  EXPECT_TRUE(ignores("dictation"));
  // A hidden bar counts as not under the pointer.
  set_dictation_paint(20, 40, 320, 110);
  ASSERT_TRUE(shell.hide("dictation"));
  tick();
  EXPECT_EQ(sent("dictation-cursor").size(), 1u);
}

TEST_F(CursorLoopTest, APointExactly84LogicalPixelsFromTheCameraCentreIsInside) {
  struct Case {
    double scale;
    PhysicalPosition pointer;
    bool inside;
  };
  // A 200 x 200 logical bubble at the origin: its centre is (100, 100).
  const Case cases[] = {
      {1.0, {184, 100}, true}, {1.0, {100, 16}, true},  {1.0, {185, 100}, false},
      {1.0, {160, 160}, false}, {2.0, {368, 200}, true}, {2.0, {370, 200}, false},
  };
  for (const auto& c : cases) {
    shell.set_monitors({display(c.scale)});
    const int side = static_cast<int>(200 * c.scale);
    shell.add_window("main", {.visible = true, .position = {1500, 900}, .size = {374, 84}});
    shell.add_window("camera-preview", {.visible = true, .position = {0, 0}, .size = {side, side}});
    loop = {};
    recorder.clear();
    point_at(c.pointer);
    tick(2);
    EXPECT_EQ(recorder.payloads_of("camera-cursor"), std::vector<nlohmann::json>{c.inside})
        << c.scale << " " << c.pointer.x << "," << c.pointer.y;
    EXPECT_EQ(ignores("camera-preview"), !c.inside);
  }
}

TEST_F(CursorLoopTest, ABubbleOpenedAgainStartsFromNothing) {
  shell.add_window("camera-preview", {.visible = true, .position = {0, 0}, .size = {200, 200}});
  point_at({100, 100});
  tick();
  ASSERT_TRUE(shell.destroy("camera-preview"));
  tick();
  shell.add_window("camera-preview", {.visible = true, .position = {0, 0}, .size = {200, 200}});
  tick();
  EXPECT_EQ(recorder.payloads_of("camera-cursor"), (std::vector<nlohmann::json>{true, true}));
  // Moving the bubble holds its state still for that tick.
  ASSERT_TRUE(shell.set_position("camera-preview", PhysicalPosition{1000, 0}));
  tick();
  EXPECT_EQ(recorder.count("camera-cursor"), 2u);
  tick();
  EXPECT_EQ(recorder.payloads_of("camera-cursor").back(), false);
}

TEST_F(CursorLoopTest, WhileTheBarIsDraggedNothingTogglesAndNothingIsSent) {
  tick();
  const auto ops_before = shell.operations().size();
  recorder.clear();
  // The pointer drags the bar and passes over the dictation paint.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(shell.set_position("main", PhysicalPosition{kBar.x - 10 * i, kBar.y}));
    point_at({kDictation.x + 100, kDictation.y + 60 + i});
    tick();
  }
  const auto ops = shell.operations();
  for (auto i = ops_before; i < ops.size(); ++i)
    EXPECT_FALSE(ops[i].starts_with("ignore_cursor_events")) << ops[i];
  EXPECT_TRUE(recorder.events().empty());
  // Let go: the next tick catches up.
  tick();
  EXPECT_EQ(sent("dictation-cursor"), std::vector<std::string>{R"({"x":100,"y":65})"});
}

// The bar takes the pointer over its paint and nowhere else, with the
// pointer away as much as over it: a press that comes before the loop saw
// the pointer arrive lands on the bar, and one on the transparent margin
// reaches the window below.
TEST_F(CursorLoopTest, TheFloatingBarTakesThePointerOverItsPaintWhereverThePointerIs) {
  const platform::LogicalRect paint{12, 12, 350, 60};
  tick();
  EXPECT_EQ(area("main"), paint) << "with the pointer away";
  EXPECT_FALSE(ignores("main"));
  point_at({kBar.x + 50, kBar.y + 30});
  tick(2);
  EXPECT_EQ(area("main"), paint);
  point_at({kBar.x + 51, kBar.y + 30});
  tick();
  point_at({kBar.x + 5, kBar.y + 30});  // the transparent margin
  tick();
  EXPECT_EQ(area("main"), paint);
  EXPECT_EQ(sent("floating-bar-cursor"),
            (std::vector<std::string>{"null", R"({"x":50.0,"y":30.0})", R"({"x":51.0,"y":30.0})", "null"}));
  EXPECT_EQ(operations_starting("pointer_area main"), 1u) << "set again without a change";

  // An unreadable pointer reports nothing and leaves the area.
  point_nowhere();
  tick();
  EXPECT_EQ(area("main"), paint);
  EXPECT_EQ(sent("floating-bar-cursor").size(), 4u);

  // The bar grows (its hover-only controls): the area follows at the next
  // tick, the pointer still away.
  point_at(kAway);
  bar_slots().floating_bar_paint.set(BarSize{350, 96});
  tick();
  EXPECT_EQ(area("main"), (platform::LogicalRect{12, 12, 350, 96}));

  // A page that paints the bar further in (room for its tooltips beside
  // it): the area is where the bar is.
  bar_slots().floating_bar_origin.set(BarOrigin{132, 12});
  tick();
  EXPECT_EQ(area("main"), (platform::LogicalRect{132, 12, 350, 96}));
  bar_slots().floating_bar_origin.set(std::nullopt);

  // Before its page has said what it paints, the whole window takes it.
  bar_slots().floating_bar_paint.set(std::nullopt);
  tick();
  EXPECT_EQ(area("main"), std::nullopt);
}

TEST_F(CursorLoopTest, TheRecoveryCardAndOtherStylesAlwaysTakeThePointer) {
  bar_slots().recovery_card_shown.store(true);
  point_at({kBar.x + 2, kBar.y + 2});
  tick(2);
  EXPECT_TRUE(w("main").pointer_area == std::nullopt && operations_starting("pointer_area main whole") == 1u);
  EXPECT_EQ(recorder.count("floating-bar-cursor"), 0u);
  bar_slots().recovery_card_shown.store(false);
  tick();
  EXPECT_EQ(area("main"), (platform::LogicalRect{12, 12, 350, 60}));

  cursor_passthrough_tick(services, loop, "notch");
  EXPECT_EQ(area("main"), std::nullopt);
}

TEST_F(CursorLoopTest, StartUpStartsTheLoopWhichReadsTheStyleOnce) {
  ql::test::LogCapture log;
  // No settings store can be opened: each reading of the style would log.
  std::filesystem::create_directories(home.app_data() / "settings.json");
  point_at({kBar.x + 5, kBar.y + 30});
  ASSERT_TRUE(setup_window_positioning(services));
  runtime->run_until_idle();
  runtime->advance(39ms);
  EXPECT_EQ(area("main"), std::nullopt);
  const auto bar = w("main").position;
  point_at({bar.x + 50, bar.y + 30});
  runtime->advance(1ms);
  EXPECT_EQ(area("main"), (platform::LogicalRect{12, 12, 350, 60})) << "the first tick, 40 ms after the start";
  EXPECT_EQ(sent("floating-bar-cursor"), std::vector<std::string>{R"({"x":50.0,"y":30.0})"});
  point_at({bar.x + 5, bar.y + 30});
  runtime->advance(39ms);
  EXPECT_EQ(sent("floating-bar-cursor").size(), 1u);
  runtime->advance(1ms);
  EXPECT_EQ(sent("floating-bar-cursor").back(), "null");
  runtime->advance(400ms);
  EXPECT_EQ(log.lines_with("[WindowStyle] Failed to read settings store").size(), 1u);
}

}  // namespace
}  // namespace ql::window::test
