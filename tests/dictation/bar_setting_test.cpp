// Whether the dictation bar stays on screen: the stored preference and the
// window following it.

#include <gtest/gtest.h>

#include "app/settings_values.hpp"
#include "dictation/dictation_bar_setting.hpp"
#include "dictation_fixture.hpp"

namespace ql::dictation::test {
namespace {

class BarSettingTest : public DictationTest {
 protected:
  bool bar_visible() { return shell.window("dictation")->visible; }
};

TEST_F(BarSettingTest, SettingItShowsThenHidesTheBar) {
  EXPECT_EQ(call("get_dictation_bar_always_visible"), ok("false"));
  EXPECT_EQ(call("set_dictation_bar_always_visible", {{"enabled", true}}), ok("null"));
  EXPECT_TRUE(bar_visible());
  EXPECT_EQ(call("get_dictation_bar_always_visible"), ok("true"));
  EXPECT_EQ(call("set_dictation_bar_always_visible", {{"enabled", false}}), ok("null"));
  EXPECT_FALSE(bar_visible());
  EXPECT_EQ(call("get_dictation_bar_always_visible"), ok("false"));
}

TEST_F(BarSettingTest, AValueOfAnotherTypeReadsAsFalse) {
  ASSERT_TRUE(app::write_settings_value(app.settings, "dictation_bar_always_visible", "true"));
  EXPECT_EQ(call("get_dictation_bar_always_visible"), ok("false"));
}

TEST_F(BarSettingTest, AFailedSaveIsReportedAndLeavesTheBarAlone) {
  auto store = app::open_app_settings_file(app, "settings.json");
  ASSERT_TRUE(store);
  (*store)->set_writer_for_testing(
      [](const std::filesystem::path&, std::string_view) -> Result<void> { return fail("Read-only file system"); });
  EXPECT_EQ(call("set_dictation_bar_always_visible", {{"enabled", true}}), error("Read-only file system"));
  EXPECT_FALSE(bar_visible());
}

TEST_F(BarSettingTest, AStoreThatCannotBeOpenedStillMovesTheBarAndIsReported) {
  std::filesystem::create_directories(home.app_data() / "settings.json");
  auto opened = app::open_app_settings_file(app, "settings.json");
  ASSERT_FALSE(opened);
  EXPECT_EQ(call("set_dictation_bar_always_visible", {{"enabled", true}}), error(opened.error().message));
  EXPECT_TRUE(bar_visible());
  EXPECT_EQ(call("get_dictation_bar_always_visible"), ok("false"));
}

TEST_F(BarSettingTest, WithoutTheBarWindowHidingSucceedsAndShowingMakesIt) {
  platform::SimShell bare;  // a shell that never made the bar
  const window::WindowServices without_bar{*runtime, bare, events, settings, nullptr};
  EXPECT_EQ(set_dictation_bar_always_visible(without_bar, false), Result<void>());
  EXPECT_FALSE(bare.has_window("dictation"));
  EXPECT_EQ(set_dictation_bar_always_visible(without_bar, true), Result<void>());
  EXPECT_EQ(bare.is_visible("dictation"), Result<bool>(true));
  EXPECT_EQ(set_dictation_bar_always_visible(without_bar, false), Result<void>());
  EXPECT_TRUE(get_dictation_bar_always_visible(without_bar.settings) == false);
}

}  // namespace
}  // namespace ql::dictation::test
