#include <gtest/gtest.h>

#include "app/hotkey_callback.hpp"
#include "app_test_support.hpp"

namespace ql::app {
namespace {

using K = PhysicalKey;

KeyEvent press(K k) { return {KeyEventKind::Press, k}; }
KeyEvent release(K k) { return {KeyEventKind::Release, k}; }

struct HotkeyHarness {
  test::AppFixture app;
  EventRecorder recorder{app.events};
  HotkeyListenerState config;
  HotkeyLatch latch{app.events, &config};

  // The emitted names, "down"/"up", after feeding `events`.
  std::vector<std::string> feed(const std::vector<KeyEvent>& events) {
    for (const auto& e : events) handle_hotkey_key_event(latch, e);
    std::vector<std::string> out;
    for (auto& [name, payload] : recorder.events()) {
      EXPECT_TRUE(payload.is_null());
      out.push_back(name == "dictation-hotkey-down" ? "down" : name == "dictation-hotkey-up" ? "up" : name);
    }
    recorder.clear();
    return out;
  }
};

struct LatchCase {
  std::string name;
  HotkeyKey key;
  std::vector<KeyEvent> events;
  std::vector<std::string> emitted;
};

void PrintTo(const LatchCase& c, std::ostream* os) { *os << c.name; }

class LatchTable : public ::testing::TestWithParam<LatchCase> {};

TEST_P(LatchTable, EmitsOneDownAndOneUpPerPress) {
  const auto& c = GetParam();
  HotkeyHarness h;
  h.config.set_key(c.key);
  EXPECT_EQ(h.feed(c.events), c.emitted);
}

std::vector<KeyEvent> repeated_press(K k, int n) { return std::vector<KeyEvent>(n, press(k)); }

std::vector<LatchCase> latch_cases() {
  std::vector<LatchCase> cases;
  auto held = repeated_press(K::AltLeft, 30);
  held.push_back(release(K::AltLeft));
  cases.push_back({"HeldKeyRepeatsButEmitsOnce", HotkeyKey::Alt, held, {"down", "up"}});
  cases.push_back({"TwoPressesTwoPairs",
                   HotkeyKey::Shift,
                   {press(K::ShiftLeft), press(K::ShiftLeft), release(K::ShiftLeft), press(K::ShiftRight),
                    release(K::ShiftRight), release(K::ShiftRight)},
                   {"down", "up", "down", "up"}});
  cases.push_back({"CtrlMatchesEitherSide",
                   HotkeyKey::Ctrl,
                   {press(K::ControlLeft), release(K::ControlRight)},
                   {"down", "up"}});
  cases.push_back({"LeftCtrlIgnoresRightControl",
                   HotkeyKey::LeftCtrl,
                   {press(K::ControlRight), release(K::ControlRight), press(K::ControlLeft), release(K::ControlLeft)},
                   {"down", "up"}});
  cases.push_back({"RightAltIsAltGrOnly",
                   HotkeyKey::RightAlt,
                   {press(K::AltLeft), release(K::AltLeft), press(K::AltRight), release(K::AltRight)},
                   {"down", "up"}});
  cases.push_back({"LeftAltIgnoresAltGr", HotkeyKey::LeftAlt, {press(K::AltRight), release(K::AltRight)}, {}});
  cases.push_back({"MetaEitherSide", HotkeyKey::Meta, {press(K::MetaRight), release(K::MetaLeft)}, {"down", "up"}});
  cases.push_back({"FnIsTheFunctionKey",
                   HotkeyKey::Fn,
                   {press(K::Other), press(K::Function), release(K::Function)},
                   {"down", "up"}});
  cases.push_back({"ReleaseWithoutDownEmitsNothing", HotkeyKey::Alt, {release(K::AltLeft), release(K::AltRight)}, {}});
  cases.push_back({"OtherKindsAreIgnored",
                   HotkeyKey::Alt,
                   {KeyEvent{KeyEventKind::Other, K::AltLeft}, release(K::AltLeft)},
                   {}});
  cases.push_back({"OtherKeysBetweenDoNotDisturb",
                   HotkeyKey::Alt,
                   {press(K::AltLeft), press(K::ShiftLeft), release(K::ShiftLeft), press(K::AltLeft), release(K::AltLeft)},
                   {"down", "up"}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Hotkey, LatchTable, ::testing::ValuesIn(latch_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(HotkeyLatch, DisabledEmitsNothingAndKeepsTheLatch) {
  HotkeyHarness h;
  // Down before disabling: the latch stays set while disabled.
  EXPECT_EQ(h.feed({press(K::AltLeft)}), (std::vector<std::string>{"down"}));
  h.config.set_enabled(false);
  EXPECT_EQ(h.feed({release(K::AltLeft), press(K::AltLeft)}), std::vector<std::string>{});
  h.config.set_enabled(true);
  EXPECT_EQ(h.feed({release(K::AltLeft)}), (std::vector<std::string>{"up"}));

  // No down ever emitted: re-enabling and releasing gives nothing.
  h.config.set_enabled(false);
  EXPECT_EQ(h.feed({press(K::AltLeft)}), std::vector<std::string>{});
  h.config.set_enabled(true);
  EXPECT_EQ(h.feed({release(K::AltLeft)}), std::vector<std::string>{});
}

TEST(HotkeyLatch, ChangingTheKeyDoesNotResetTheLatch) {
  HotkeyHarness h;
  EXPECT_EQ(h.feed({press(K::AltLeft)}), (std::vector<std::string>{"down"}));
  h.config.set_key(HotkeyKey::Shift);
  // Still pressed: a press of the new key is a repeat; its release ends it.
  EXPECT_EQ(h.feed({press(K::ShiftLeft), release(K::AltLeft), release(K::ShiftLeft)}),
            (std::vector<std::string>{"up"}));
}

TEST(HotkeyConfiguration, NamesAndProcessWideDefaults) {
  struct Case {
    const char* name;
    std::optional<HotkeyKey> key;
  };
  for (auto [name, key] : std::vector<Case>{{"alt", HotkeyKey::Alt},
                                            {" Option ", HotkeyKey::Alt},
                                            {"left_alt", HotkeyKey::LeftAlt},
                                            {"LEFT_OPTION", HotkeyKey::LeftAlt},
                                            {"altgr", HotkeyKey::RightAlt},
                                            {"right_option", HotkeyKey::RightAlt},
                                            {"ctrl", HotkeyKey::Ctrl},
                                            {"control", HotkeyKey::Ctrl},
                                            {"left_ctrl", HotkeyKey::LeftCtrl},
                                            {"left_control", HotkeyKey::LeftCtrl},
                                            {"shift", HotkeyKey::Shift},
                                            {"cmd", HotkeyKey::Meta},
                                            {"command", HotkeyKey::Meta},
                                            {"meta", HotkeyKey::Meta},
                                            {"fn", HotkeyKey::Fn},
                                            {"Function", HotkeyKey::Fn},
                                            {"right_alt", std::nullopt},
                                            {"right_ctrl", std::nullopt},
                                            {"win", std::nullopt},
                                            {"", std::nullopt}}) {
    EXPECT_EQ(parse_hotkey_name(name), key) << name;
  }
  auto initial = hotkey_listener_state().snapshot();
  EXPECT_TRUE(initial.enabled);
  EXPECT_EQ(initial.key, HotkeyKey::Alt);
  EXPECT_FALSE(set_hotkey_from_name("win"));
  EXPECT_EQ(hotkey_listener_state().snapshot().key, HotkeyKey::Alt);
  EXPECT_TRUE(set_hotkey_from_name("shift"));
  set_hotkey_enabled_flag(false);
  auto changed = hotkey_listener_state().snapshot();
  EXPECT_EQ(changed.key, HotkeyKey::Shift);
  EXPECT_FALSE(changed.enabled);
  // Put the process-wide configuration back for other tests.
  set_hotkey_from_name("alt");
  set_hotkey_enabled_flag(true);
}

}  // namespace
}  // namespace ql::app
