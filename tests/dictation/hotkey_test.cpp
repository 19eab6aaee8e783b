// The hot-key commands and the listener thread over the scripted keyboard
// hook: which key, on or off, what is stored, and the events a key gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/settings_values.hpp"
#include "core/event_bus.hpp"
#include "core/paths.hpp"
#include "dictation/hotkey_listener.hpp"
#include "dictation/hotkey_settings.hpp"
#include "dictation_fixture.hpp"
#include "support/log_capture.hpp"

namespace ql::dictation::test {
namespace {

using app::HotkeyKey;
using K = platform::PhysicalKey;

platform::KeyEvent press(K k) { return {platform::KeyEventKind::Press, k}; }
platform::KeyEvent release(K k) { return {platform::KeyEventKind::Release, k}; }

std::optional<nlohmann::json> stored_setting(platform::AppHandle& app, const char* key) {
  auto value = app::read_settings_value(app.settings, key);
  if (!value) return std::nullopt;
  return *value;
}

// The names of the hot-key events, "down" and "up".
std::vector<std::string> hotkey_events(const EventRecorder& recorder) {
  std::vector<std::string> out;
  for (const auto& [name, payload] : recorder.events()) {
    EXPECT_TRUE(payload.is_null()) << name;
    if (name == "dictation-hotkey-down") out.push_back("down");
    if (name == "dictation-hotkey-up") out.push_back("up");
  }
  return out;
}

class HotkeyTest : public DictationTest {
 protected:
  // Starts the listener and waits until its hook is in place.
  void listen() {
    start_hotkey_listener(*services);
    ASSERT_TRUE(hook->wait_installed(10s));
  }
  // A store that cannot be opened: a folder where settings.json goes.
  std::string break_settings_store() {
    std::filesystem::create_directories(home.app_data() / "settings.json");
    auto opened = app::open_app_settings_file(app, "settings.json");
    EXPECT_FALSE(opened);
    return opened ? std::string() : opened.error().message;
  }
  // The store opens but every save fails with `text`.
  void fail_saves(const std::string& text) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set_writer_for_testing([text](const std::filesystem::path&, std::string_view) -> Result<void> {
      return fail(text);
    });
  }
};

TEST_F(HotkeyTest, SetHotkeySelectsTheKeyAndStoresTheNameAsGiven) {
  EXPECT_EQ(call("set_dictation_hotkey", {{"hotkey", "  Left_Option "}}), ok("null"));
  EXPECT_EQ(app::hotkey_listener_state().snapshot().key, HotkeyKey::LeftAlt);
  EXPECT_EQ(stored_setting(app, "dictation_hotkey"), nlohmann::json("  Left_Option "));
  // The getter answers the stored text, not the canonical name.
  EXPECT_EQ(call("get_dictation_hotkey"), ok("\"  Left_Option \""));
}

TEST_F(HotkeyTest, UnsupportedNamesAreRefusedAndChangeNothing) {
  ASSERT_EQ(call("set_dictation_hotkey", {{"hotkey", "shift"}}), ok("null"));
  for (const char* name : {"right_alt", "right_ctrl", "win", "", "left option", "shift2"}) {
    EXPECT_EQ(call("set_dictation_hotkey", {{"hotkey", name}}),
              error("Unsupported hotkey. Supported values: fn, option, left_option, right_option, control, "
                    "left_control, shift, command"))
        << name;
    EXPECT_EQ(app::hotkey_listener_state().snapshot().key, HotkeyKey::Shift) << name;
    EXPECT_EQ(stored_setting(app, "dictation_hotkey"), nlohmann::json("shift")) << name;
  }
}

TEST_F(HotkeyTest, UnicodeWhiteSpaceAndCaseAreIgnoredInNames) {
  // A no-break space and an ideographic space around a capitalised name.
  EXPECT_EQ(call("set_dictation_hotkey", {{"hotkey", "\u00a0ALTGR\u3000"}}), ok("null"));
  EXPECT_EQ(app::hotkey_listener_state().snapshot().key, HotkeyKey::RightAlt);
}

TEST_F(HotkeyTest, GettersFallBackWhenNothingUsableIsStored) {
  EXPECT_EQ(call("get_dictation_hotkey"), ok("\"option\""));
  EXPECT_EQ(call("get_dictation_hotkey_enabled"), ok("true"));
  ASSERT_TRUE(app::write_settings_value(app.settings, "dictation_hotkey", 7));
  ASSERT_TRUE(app::write_settings_value(app.settings, "dictation_hotkey_enabled", "false"));
  ASSERT_TRUE(app::set_hotkey_from_name("ctrl"));
  // A stored value of another type: the current key's canonical name, and
  // enabled.
  EXPECT_EQ(call("get_dictation_hotkey"), ok("\"control\""));
  EXPECT_EQ(call("get_dictation_hotkey_enabled"), ok("true"));
}

TEST_F(HotkeyTest, EnablingFollowsAtOnceAndIsStored) {
  EXPECT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", false}}), ok("null"));
  EXPECT_FALSE(app::hotkey_listener_state().snapshot().enabled);
  EXPECT_EQ(stored_setting(app, "dictation_hotkey_enabled"), nlohmann::json(false));
  EXPECT_EQ(call("get_dictation_hotkey_enabled"), ok("false"));
}

TEST_F(HotkeyTest, SettersApplyTheValueThenReportAStoreThatCannotBeOpened) {
  const std::string open_error = break_settings_store();
  EXPECT_EQ(call("set_dictation_hotkey", {{"hotkey", "cmd"}}), error(open_error));
  EXPECT_EQ(app::hotkey_listener_state().snapshot().key, HotkeyKey::Meta);
  EXPECT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", false}}), error(open_error));
  EXPECT_FALSE(app::hotkey_listener_state().snapshot().enabled);
  // The getters answer their defaults.
  EXPECT_EQ(call("get_dictation_hotkey"), ok("\"command\""));
  EXPECT_EQ(call("get_dictation_hotkey_enabled"), ok("true"));
}

TEST_F(HotkeyTest, SaveFailuresAreReportedAfterTheListenerChanged) {
  fail_saves("No space left on device");
  EXPECT_EQ(call("set_dictation_hotkey", {{"hotkey", "fn"}}), error("No space left on device"));
  EXPECT_EQ(app::hotkey_listener_state().snapshot().key, HotkeyKey::Fn);
  EXPECT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", false}}), error("No space left on device"));
  EXPECT_FALSE(app::hotkey_listener_state().snapshot().enabled);
}

TEST_F(HotkeyTest, InCtrlModeBothControlKeysHeldGiveOneDownAndOneUp) {
  EventRecorder recorder(events);
  ASSERT_EQ(call("set_dictation_hotkey", {{"hotkey", "control"}}), ok("null"));
  listen();
  ASSERT_TRUE(hook->type({press(K::ControlLeft), press(K::ControlRight), release(K::ControlRight),
                          release(K::ControlLeft)},
                         10s));
  EXPECT_EQ(hotkey_events(recorder), (std::vector<std::string>{"down", "up"}));
}

TEST_F(HotkeyTest, AutoRepeatGivesOneDown) {
  EventRecorder recorder(events);
  listen();
  std::vector<platform::KeyEvent> held(25, press(K::AltLeft));
  ASSERT_TRUE(hook->type(held, 10s));
  EXPECT_EQ(hotkey_events(recorder), (std::vector<std::string>{"down"}));
  ASSERT_TRUE(hook->type({release(K::AltLeft)}, 10s));
  EXPECT_EQ(hotkey_events(recorder), (std::vector<std::string>{"down", "up"}));
}

TEST_F(HotkeyTest, ListenerStartsOnceAndOnlyIgnoresKeysWhileDisabled) {
  EventRecorder recorder(events);
  listen();
  start_hotkey_listener(*services);
  EXPECT_EQ(hook->runs(), 1);
  ASSERT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", false}}), ok("null"));
  ASSERT_TRUE(hook->type({press(K::AltRight), release(K::AltRight)}, 10s));
  EXPECT_TRUE(hotkey_events(recorder).empty());
  ASSERT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", true}}), ok("null"));
  ASSERT_TRUE(hook->type({press(K::AltRight), release(K::AltRight)}, 10s));
  EXPECT_EQ(hotkey_events(recorder), (std::vector<std::string>{"down", "up"}));
  EXPECT_EQ(hook->runs(), 1);
}

TEST_F(HotkeyTest, AHookThatCannotBeInstalledIsLoggedOnceAndNotRetried) {
  ::ql::test::LogCapture log;
  hook->fail_install("keyboard hook: the X server has no XInput extension");
  start_hotkey_listener(*services);
  ASSERT_TRUE(drive_until([&] { return log.contains("Listener failed"); }));
  EXPECT_EQ(log.lines_with("[DictationHotkey] Listener failed: keyboard hook: the X server has no XInput extension")
                .size(),
            1u);
  start_hotkey_listener(*services);
  EXPECT_EQ(hook->runs(), 1);
}

TEST_F(HotkeyTest, WithoutAHookTheListenerSaysSo) {
  ::ql::test::LogCapture log;
  state.clear();
  wire({});  // no hook in this session
  start_hotkey_listener(*services);
  EXPECT_TRUE(log.contains("[DictationHotkey] Listener failed: no global keyboard hook is available in this session"));
}

}  // namespace
}  // namespace ql::dictation::test
