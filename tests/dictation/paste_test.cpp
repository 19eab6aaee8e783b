// Putting dictated text on the clipboard and pasting it into the
// application that was in front, over the scripted desktop.

#include <gtest/gtest.h>

#include <unistd.h>

#include "dictation/frontmost_app.hpp"
#include "dictation/paste.hpp"
#include "dictation_fixture.hpp"
#include "platform/display_session.hpp"
#include "support/log_capture.hpp"

namespace ql::dictation::test {
namespace {

const auto kPasteOwnPid = static_cast<std::uint32_t>(::getpid());
constexpr platform::WindowHandle kEditor = 101;
constexpr platform::WindowHandle kBrowser = 102;
constexpr platform::WindowHandle kOwnBar = 103;

class PasteTest : public DictationTest {
 protected:
  PasteTest() {
    add_app_window(kEditor, 7001, "gedit", "notes.txt - gedit");
    add_app_window(kBrowser, 7002, "chrome", "Inbox - Chrome");
    add_app_window(kOwnBar, kPasteOwnPid, "quillory-recorder", "Dozovoza");
  }
  // Pastes with the clock moving 10 ms a round, past the settle delay.
  std::optional<platform::Reply> paste(const std::string& text, nlohmann::json app_name = nullptr) {
    nlohmann::json payload{{"text", text}};
    if (!app_name.is_null()) payload["appName"] = app_name;
    return call("paste_text_to_frontmost_app", payload, 10ms);
  }
  // The tracker saw `window` in front, then this program came to the front.
  void seen_then_bar(platform::WindowHandle window) {
    windows->set_foreground(window);
    start_frontmost_app_tracker(*services);
    auto tracker = services->frontmost;
    ASSERT_TRUE(drive_until([&] { return tracker->last() && tracker->last()->window == window; }));
    windows->set_foreground(kOwnBar);
  }
  const std::string no_target = "Could not find the app to paste into; the text is on your clipboard";
};

TEST_F(PasteTest, BlankTextTouchesNothing) {
  windows->set_foreground(kEditor);
  EXPECT_EQ(paste(" \n\t \n"), ok("null"));
  EXPECT_EQ(clipboard->writes(), 0);
  EXPECT_TRUE(windows->focus_requests().empty());
  EXPECT_TRUE(keyboard->shortcuts().empty());
}

TEST_F(PasteTest, TrimmedTextGoesOnTheClipboardAndCtrlVToTheFrontApplication) {
  windows->set_foreground(kEditor);
  EXPECT_EQ(paste("  hi there \n"), ok("null"));
  EXPECT_EQ(clipboard->text(), "hi there");
  EXPECT_TRUE(clipboard->last_options().exclude_from_history);
  EXPECT_EQ(windows->focus_requests(), std::vector<platform::WindowHandle>{kEditor});
  EXPECT_EQ(keyboard->shortcuts(), (std::vector<std::optional<platform::WindowHandle>>{kEditor}));
}

TEST_F(PasteTest, CtrlVWaitsNinetyMillisecondsAfterTheFocus) {
  windows->set_foreground(kEditor);
  auto* clock = runtime->manual_clock();
  const Instant focused_at = clock->now();
  auto rx = shell.invoke("paste_text_to_frontmost_app", platform::Payload(nlohmann::json{{"text", "hi"}}), "dictation");
  // The settle delay is the only timer: the paste is waiting on it.
  ASSERT_TRUE(drive_until([&] { return clock->next_deadline().has_value(); }));
  EXPECT_EQ(windows->focus_requests(), std::vector<platform::WindowHandle>{kEditor});
  EXPECT_EQ(*clock->next_deadline(), focused_at + kPasteSettleDelay);
  runtime->advance(kPasteSettleDelay - 1ms);
  EXPECT_TRUE(keyboard->shortcuts().empty());
  runtime->advance(1ms);
  std::optional<platform::Reply> reply;
  ASSERT_TRUE(drive_until([&] {
    if (auto r = rx.try_recv()) reply = *r;
    return reply.has_value();
  }));
  EXPECT_EQ(reply, ok("null"));
  EXPECT_EQ(keyboard->shortcuts().size(), 1u);
}

TEST_F(PasteTest, WithThisProgramInFrontTheTrackersRecordIsTheTarget) {
  seen_then_bar(kBrowser);
  EXPECT_EQ(paste("hello"), ok("null"));
  EXPECT_EQ(keyboard->shortcuts(), (std::vector<std::optional<platform::WindowHandle>>{kBrowser}));
}

TEST_F(PasteTest, AppNamesMatchWholeNamesInAnyCase) {
  struct Case {
    const char* app_name;
    bool pasted;
  };
  for (const auto& c : std::vector<Case>{{"Chrome", true},
                                         {"  CHROME\n", true},
                                         {"chrome", true},
                                         {"Google Chrome", false},
                                         {"chr", false},
                                         {"gedit", false}}) {
    windows->set_foreground(kBrowser);
    const auto before = keyboard->shortcuts().size();
    auto reply = paste("text", c.app_name);
    if (c.pasted) {
      EXPECT_EQ(reply, ok("null")) << c.app_name;
      EXPECT_EQ(keyboard->shortcuts().size(), before + 1) << c.app_name;
    } else {
      EXPECT_EQ(reply, error(no_target)) << c.app_name;
      EXPECT_EQ(keyboard->shortcuts().size(), before) << c.app_name;
    }
  }
}

TEST_F(PasteTest, ANamedTargetNotInFrontIsTakenFromTheTracker) {
  seen_then_bar(kEditor);
  windows->set_foreground(kBrowser);  // another program, not the one named
  EXPECT_EQ(paste("notes", "gedit"), ok("null"));
  EXPECT_EQ(keyboard->shortcuts(), (std::vector<std::optional<platform::WindowHandle>>{kEditor}));
}

TEST_F(PasteTest, NoTargetLeavesTheTextOnTheClipboard) {
  ::ql::test::LogCapture log;
  windows->set_foreground(kOwnBar);
  EXPECT_EQ(paste("  hi  "), error(no_target));
  EXPECT_EQ(clipboard->text(), "hi");
  EXPECT_TRUE(keyboard->shortcuts().empty());
  EXPECT_TRUE(log.contains("[Dictation][Paste] No non-Quillory target window found for paste"));
}

TEST_F(PasteTest, AWindowThatChangedHandsIsNotPastedInto) {
  seen_then_bar(kEditor);
  // The editor closed and its handle now belongs to another process.
  windows->add_window(kEditor, {7999, "Something else"});
  EXPECT_EQ(paste("secret"), error(no_target));
  EXPECT_TRUE(windows->focus_requests().empty());
  EXPECT_TRUE(keyboard->shortcuts().empty());
  EXPECT_EQ(clipboard->text(), "secret");
}

TEST_F(PasteTest, ARefusedFocusNamesTheTarget) {
  ::ql::test::LogCapture log;
  windows->add_window(kEditor, {7001, "notes.txt - gedit", true, false});
  windows->set_foreground(kEditor);
  EXPECT_EQ(paste("hi"), error("Could not focus gedit; the text is on your clipboard"));
  EXPECT_TRUE(keyboard->shortcuts().empty());
  EXPECT_TRUE(log.contains("[Dictation][Paste] Focus target name='gedit' pid=7001 window=101 => false"));
}

TEST_F(PasteTest, KeysThatDoNotAllGetThroughAreCounted) {
  windows->set_foreground(kEditor);
  for (unsigned accepted : {0u, 1u, 3u}) {
    keyboard->set_accepted_events(accepted);
    EXPECT_EQ(paste("hi"), error(fmt::format("Failed to send Ctrl+V to target window (sent {}/4)", accepted)));
  }
}

TEST_F(PasteTest, ClipboardFailuresStopEverything) {
  windows->set_foreground(kEditor);
  clipboard->fail_with(std::string(platform::kClipboardHeldError));
  EXPECT_EQ(paste("hi"),
            error("Failed to set clipboard: The native clipboard is not accessible due to being held by another party."));
  EXPECT_TRUE(windows->focus_requests().empty());
  EXPECT_EQ(call("set_clipboard_text", {{"text", "x"}}),
            error("Failed to set clipboard: The native clipboard is not accessible due to being held by another party."));
}

TEST_F(PasteTest, SetClipboardTextKeepsTheTextAsGiven) {
  EXPECT_EQ(call("set_clipboard_text", {{"text", "  spaced \n"}}), ok("null"));
  EXPECT_EQ(clipboard->text(), "  spaced \n");
  EXPECT_EQ(call("set_clipboard_text", {{"text", ""}}), ok("null"));
  EXPECT_EQ(clipboard->text(), "");
}

TEST_F(PasteTest, ASessionThatCannotPasteSaysSoAfterCopying) {
  state.clear();
  platform::DesktopInput wayland;
  wayland.clipboard = clipboard;
  wayland.paste_unavailable = std::string(platform::kWaylandPasteUnavailable);
  wire(wayland);
  EXPECT_EQ(paste(" hi "),
            error("Pasting into other apps is not available in a Wayland session; the text is on your clipboard"));
  EXPECT_EQ(clipboard->text(), "hi");
}

TEST_F(PasteTest, WithoutAClipboardNothingIsPasted) {
  state.clear();
  wire({});
  EXPECT_EQ(paste("hi"), error("Failed to set clipboard: no clipboard is available in this session"));
}

}  // namespace
}  // namespace ql::dictation::test
