// Which kind of graphical session the program is in, and what the desktop
// input becomes in each.

#include <gtest/gtest.h>

#include "platform/display_session.hpp"
#include "platform/linux/x11_desktop_input.hpp"

namespace ql::platform {
namespace {

TEST(DisplaySession, TheEnvironmentTellsTheSessionKind) {
  struct Case {
    std::optional<std::string_view> type, wayland, display;
    DisplaySession session;
  };
  // The fourth case decides the precedence: a Wayland display wins even though the type says x11
  // and an X display is set. The second shows that an X display is enough without a type, and the
  // fifth that empty strings count as unset.
  for (const auto& c : std::vector<Case>{{"x11", std::nullopt, ":0", DisplaySession::X11},
                                         {std::nullopt, std::nullopt, ":1", DisplaySession::X11},
                                         {"wayland", std::nullopt, ":0", DisplaySession::Wayland},
                                         {"x11", "wayland-0", ":0", DisplaySession::Wayland},
                                         {"tty", "", "", DisplaySession::None},
                                         {std::nullopt, std::nullopt, std::nullopt, DisplaySession::None}}) {
    EXPECT_EQ(display_session_from(c.type, c.wayland, c.display), c.session)
        << c.type.value_or("-") << " " << c.wayland.value_or("-") << " " << c.display.value_or("-");
  }
}

TEST(DisplaySession, AWaylandSessionSaysWhatCannotWork) {
  // A display no server answers: no Xwayland clipboard either.
  auto input = open_desktop_input(DisplaySession::Wayland, ":999");
  EXPECT_EQ(input.windows, nullptr);
  EXPECT_EQ(input.keyboard, nullptr);
  EXPECT_EQ(input.clipboard, nullptr);
  EXPECT_EQ(input.paste_unavailable,
            "Pasting into other apps is not available in a Wayland session; the text is on your clipboard");
  // The hook exists even where hotkeys cannot work, so a caller can run it without a null check
  // and learn the reason from the result.
  ASSERT_NE(input.key_hook, nullptr);
  // A default-constructed stop_token can never ask for a stop, so run() has to fail by itself
  // here; a hook that waited for keys would hang the test.
  auto ran = input.key_hook->run([](const KeyEvent&) {}, std::stop_token());
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, kWaylandHotkeyUnavailable);
}

TEST(DisplaySession, WithoutADisplayNothingIsReached) {
  auto input = open_desktop_input(DisplaySession::None);
  EXPECT_EQ(input.windows, nullptr);
  EXPECT_EQ(input.clipboard, nullptr);
  EXPECT_TRUE(input.paste_unavailable.has_value());
  EXPECT_FALSE(input.key_hook->run([](const KeyEvent&) {}, std::stop_token()));
}

TEST(DisplaySession, AnX11DisplayThatCannotBeReachedLeavesAHookThatSaysWhy) {
  // One failed connection is reported in two places: as the reason pasting is unavailable, and
  // again from the hook's run(), prefixed with "keyboard hook: ".
  auto input = open_desktop_input(DisplaySession::X11, ":999");
  EXPECT_EQ(input.windows, nullptr);
  // ASSERT rather than EXPECT, because the next check dereferences the optional.
  ASSERT_TRUE(input.paste_unavailable.has_value());
  EXPECT_NE(input.paste_unavailable->find("cannot connect to the X display :999"), std::string::npos)
      << *input.paste_unavailable;
  auto ran = input.key_hook->run([](const KeyEvent&) {}, std::stop_token());
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().message.find("keyboard hook: cannot connect to the X display :999"), std::string::npos)
      << ran.error().message;
}

}  // namespace
}  // namespace ql::platform
