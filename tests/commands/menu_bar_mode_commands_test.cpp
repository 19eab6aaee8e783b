// Menu-bar mode, the dock-icon preference and the manual-show flag through
// the command surface: the flags as start-up loads them, what the setters
// store and do to the main bar, and that a failed store changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_state.hpp"
#include "app/settings_loader.hpp"
#include "core/fs_util.hpp"
#include "core/paths.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shows the main bar in the constructor, so each test starts with it visible. App state is not
// managed until start(), which leaves a test free to prepare the settings path first, or to call a
// command with no state at all.
struct MenuBarModeTest : SurfaceTest {
  MenuBarModeTest() { EXPECT_TRUE(shell.show("main")); }
  void start() { app::manage_app_state(state, app::load_app_state(app)); }
  // Reads the file from disk rather than the open store, so a match proves the value was saved. A
  // missing file gives JSON null and malformed text a discarded value, not an exception.
  json stored() {
    std::ifstream in(*settings_file_path());
    return in ? json::parse(in, nullptr, false) : json();
  }
  // The order is menu-bar mode, hidden dock icon, manual show; the arrays compared below rely on
  // it.
  json flags() {
    return json::array({answer("get_menu_bar_mode"), answer("get_hide_dock_icon"), answer("get_window_manually_shown")});
  }
  bool main_visible() { return shell.window("main")->visible; }

  EventRecorder events_seen{events};
};

TEST_F(MenuBarModeTest, TheFlagsStartFromTheStoredValuesAndTheManualShowFromFalse) {
  // Written before start(), which is when the flags are loaded. The true is kept, the string "yes"
  // becomes false, and the third flag has no key here.
  ASSERT_TRUE(write_file_atomically(*settings_file_path(), R"({"menu_bar_mode": true, "hide_dock_icon": "yes"})"));
  start();
  EXPECT_EQ(flags(), json::array({true, false, false})) << "a value that is not a boolean reads as false";
}

TEST_F(MenuBarModeTest, MenuBarModeOnHidesTheBarStoresTheKeyAndLogsBothLines) {
  start();
  // Log counts are taken before the command and compared as differences, so lines logged earlier
  // do not matter.
  const int asked = count_logged("[MenuBarMode] Setting menu bar mode to: true");
  const int hidden = count_logged("[MenuBarMode] Hiding recorder bar");
  EXPECT_EQ(answer("set_menu_bar_mode", {{"enabled", true}}), nullptr);
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(stored()["menu_bar_mode"], true);
  EXPECT_EQ(answer("get_menu_bar_mode"), true);
  EXPECT_EQ(count_logged("[MenuBarMode] Setting menu bar mode to: true"), asked + 1);
  EXPECT_EQ(count_logged("[MenuBarMode] Hiding recorder bar"), hidden + 1);

  // Again with the same value: hidden again, logged and written again.
  fs::remove(*settings_file_path());
  // With the file just removed, the key found by stored() below can only come from a second write,
  // even though the flag's value did not change.
  EXPECT_EQ(answer("set_menu_bar_mode", {{"enabled", true}}), nullptr);
  EXPECT_EQ(count_logged("[MenuBarMode] Hiding recorder bar"), hidden + 2);
  EXPECT_EQ(stored()["menu_bar_mode"], true);

  // Gives the focus to another window first, so the check below shows that bringing the bar back
  // did not take it.
  ASSERT_TRUE(shell.set_focus("dashboard"));
  EXPECT_EQ(answer("set_menu_bar_mode", {{"enabled", false}}), nullptr);
  EXPECT_TRUE(main_visible());
  EXPECT_FALSE(shell.window("main")->focused) << "shown without the focus";
  EXPECT_EQ(count_logged("[MenuBarMode] Showing window (menu bar mode disabled)"), 1);
  EXPECT_EQ(stored()["menu_bar_mode"], false);
  EXPECT_TRUE(events_seen.events().empty());
}

TEST_F(MenuBarModeTest, WithoutTheBarOnlyTheFlagAndTheStoreChange) {
  start();
  // Destroyed after start(), so the state is loaded as usual and only the window is gone. The
  // command must still succeed, and logs no hiding because there is nothing to hide.
  ASSERT_TRUE(shell.destroy("main"));
  const int hidden = count_logged("[MenuBarMode] Hiding recorder bar");
  EXPECT_EQ(answer("set_menu_bar_mode", {{"enabled", true}}), nullptr);
  EXPECT_EQ(answer("get_menu_bar_mode"), true);
  EXPECT_EQ(stored()["menu_bar_mode"], true);
  EXPECT_EQ(count_logged("[MenuBarMode] Hiding recorder bar"), hidden);
}

// Where "settings.json" should be, a folder: nothing can be stored, and
// then the flag keeps its value too, so the switch the front end puts back
// and the flag agree.
TEST_F(MenuBarModeTest, AStoreThatCannotBeOpenedChangesNothing) {
  // Made before start(), so loading meets the folder too; the flags then come out false, as they
  // are checked further down.
  fs::create_directories(*settings_file_path());
  start();
  for (const char* command : {"set_menu_bar_mode", "set_hide_dock_icon"}) {
    const auto refused = refusal(command, {{"enabled", true}});
    EXPECT_TRUE(refused.starts_with("Failed to get settings store: ")) << refused;
  }
  EXPECT_EQ(flags(), json::array({false, false, false}));
  EXPECT_TRUE(main_visible()) << "the bar is not touched";
}

TEST_F(MenuBarModeTest, AFailedSaveChangesNeitherTheFlagNorWhatALaterSaveWrites) {
  start();
  EXPECT_EQ(answer("set_hide_dock_icon", {{"enabled", false}}), nullptr);  // the store is open now
  // Opening the same path must give the store the commands use; otherwise the failing writer set
  // next would not reach them.
  auto store = settings.open(*settings_file_path()).value();
  store->set_writer_for_testing([](const fs::path&, std::string_view) -> Result<void> { return fail("disk full"); });
  EXPECT_EQ(refusal("set_menu_bar_mode", {{"enabled", true}}), "disk full");
  EXPECT_EQ(refusal("set_hide_dock_icon", {{"enabled", true}}), "disk full");
  EXPECT_EQ(flags(), json::array({false, false, false}));
  EXPECT_TRUE(main_visible());
  // This key was never stored, so undoing the change means removing it, not leaving false. The
  // dock key was saved as false above and must return to that.
  EXPECT_EQ(store->get("menu_bar_mode"), std::nullopt) << "the in-memory store is put back too";
  EXPECT_EQ(store->get("hide_dock_icon"), json(false));
}

TEST_F(MenuBarModeTest, TheDockIconAndManualShowFlagsTouchNoWindow) {
  start();
  const int logged = count_logged("[DockIcon] Setting hide dock icon to: true");
  EXPECT_EQ(answer("set_hide_dock_icon", {{"enabled", true}}), nullptr);
  EXPECT_EQ(count_logged("[DockIcon] Setting hide dock icon to: true"), logged + 1);
  EXPECT_EQ(stored()["hide_dock_icon"], true);
  EXPECT_EQ(answer("set_window_manually_shown", {{"manuallyShown", true}}), nullptr);
  EXPECT_EQ(flags(), json::array({false, true, true}));
  EXPECT_EQ(answer("set_window_manually_shown", {{"manuallyShown", false}}), nullptr);
  EXPECT_EQ(answer("get_window_manually_shown"), false);
  // The manual-show flag lives in the running state alone; setting it writes no key.
  EXPECT_FALSE(stored().contains("window_manually_shown"));
  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(events_seen.events().empty());
}

TEST_F(MenuBarModeTest, BadArgumentsAndAMissingAppStateAreRefusedBeforeAnythingChanges) {
  // Asked before start(), while no app state is managed.
  EXPECT_EQ(refusal("get_menu_bar_mode"),
            "state not managed for field `state` on command `get_menu_bar_mode`. You must call `.manage()` before "
            "using this command");
  start();
  // A missing argument, a string and a number are each refused: neither "true" nor 1 is converted
  // to a boolean.
  for (const json& payload : {json::object(), json{{"enabled", "true"}}, json{{"enabled", 1}}}) {
    EXPECT_FALSE(refusal("set_menu_bar_mode", payload).empty()) << payload;
  }
  // This command's argument is "manuallyShown", so "enabled" leaves it missing.
  EXPECT_FALSE(refusal("set_window_manually_shown", {{"enabled", true}}).empty());
  EXPECT_EQ(flags(), json::array({false, false, false}));
  EXPECT_TRUE(main_visible());
  // Also holds when no settings file was written, as stored() is then null and contains nothing.
  EXPECT_FALSE(stored().contains("menu_bar_mode"));
}

}  // namespace
}  // namespace ql::commands::test
