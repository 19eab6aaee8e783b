// Dictation's hold on a real X server (Xvfb started by the test, no window
// manager): the global hot-key through XInput 2 raw key events fed by
// XTest, the front window with its process and title, focusing it, the
// clipboard owner read back with xclip, and a whole paste into a program
// that asks for the clipboard on Ctrl+V as an editor does.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/hotkey_callback.hpp"
#include "core/event_bus.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/hotkey_listener.hpp"
#include "dictation/paste.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "platform/linux/x11_xcb.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/dictation_services.hpp"
#include "support/real_app.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

extern char** environ;

namespace ql {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kKeysymControlL = 0xffe3;
constexpr std::uint32_t kKeysymControlR = 0xffe4;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Types on the test's own connection, as a user's keyboard would.
class XTestKeyboard {
 public:
  explicit XTestKeyboard(const std::string& display) : conn_(*platform::x11::Connection::open(display)) {
    keys_.load(conn_.get());
  }
  void key(std::uint32_t keysym, bool down) {
    const xcb_keycode_t code = keys_.keycode_for(keysym);
    ASSERT_NE(code, 0) << "no key for keysym " << keysym;
    xcb_test_fake_input(conn_.get(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                        0, 0, 0);
    // A round trip: the server has taken the key before this returns.
    platform::x11::Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
  }
  // Takes the keyboard focus away from every window.
  void focus_nothing() {
    xcb_set_input_focus(conn_.get(), XCB_INPUT_FOCUS_NONE, XCB_WINDOW_NONE, XCB_CURRENT_TIME);
    platform::x11::Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
  }
  // A shown window of this process (XRes names this process as its owner).
  xcb_window_t own_window() {
    xcb_connection_t* c = conn_.get();
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, conn_.root(), 10, 10, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, platform::x11::intern_atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    xcb_map_window(c, w);
    platform::x11::Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
  }

 private:
  platform::x11::Connection conn_;
  platform::x11::KeyboardMap keys_;
};

// A client of the clipboard on a connection of its own, as a clipboard
// manager or an editor is: it converts selections into its own window.
class SelectionClient {
 public:
  explicit SelectionClient(const std::string& display) : conn_(*platform::x11::Connection::open(display)) {
    xcb_connection_t* c = conn_.get();
    window_ = xcb_generate_id(c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, conn_.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
  }
  xcb_connection_t* c() const { return conn_.get(); }
  xcb_window_t window() const { return window_; }
  xcb_atom_t atom(std::string_view name) { return platform::x11::intern_atom(c(), name); }
  std::optional<platform::x11::Property> property(xcb_atom_t name) { return platform::x11::get_property(c(), window_, name); }
  // The next event that `wanted` accepts, within `limit`.
  template <class Pred>
  platform::x11::Reply<xcb_generic_event_t> wait_event(Pred wanted, std::chrono::milliseconds limit = 5000ms) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      while (auto* raw = xcb_poll_for_event(c())) {
        platform::x11::Reply<xcb_generic_event_t> event(raw);
        if (wanted(event.get())) return event;
      }
      std::this_thread::sleep_for(5ms);
    }
    return nullptr;
  }

 private:
  platform::x11::Connection conn_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
};

class X11DictationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = xvfb_.start(800, 600);
    if (!started) GTEST_SKIP() << "This test needs Xvfb and could not start it: " << started.error().message;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env_.emplace_back(*e);
    env_.push_back("DISPLAY=" + xvfb_.display_name());
    auto desktop = platform::X11Desktop::connect(xvfb_.display_name());
    ASSERT_TRUE(desktop) << desktop.error().message;
    desktop_ = *desktop;
    auto clipboard = platform::X11Clipboard::start(xvfb_.display_name());
    ASSERT_TRUE(clipboard) << clipboard.error().message;
    clipboard_ = *clipboard;
    keyboard_.emplace(xvfb_.display_name());
  }
  void TearDown() override {
    if (target_ > 0) test::end_program(target_);
    app_.state.clear();
    clipboard_.reset();
  }

  // Runs a program on the display and returns what it printed; none when
  // it did not end within `limit`.
  std::optional<std::string> run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 10s) {
    const fs::path out = dir_ / fmt::format("out{}.txt", runs_++);
    const pid_t pid = test::spawn_program(argv, env_, &out);
    if (pid < 0) return std::nullopt;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return read_all(out);
      if (std::chrono::steady_clock::now() >= give_up) {
        test::end_program(pid);
        return std::nullopt;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  std::optional<std::string> clipboard_text(const std::string& target = "UTF8_STRING") {
    return run({"xclip", "-o", "-selection", "clipboard", "-t", target});
  }

  // Starts the program to paste into; its window once it is shown.
  std::optional<platform::WindowHandle> start_target(const std::string& title) {
    target_out_ = dir_ / "target.txt";
    target_ = test::spawn_program({test::beside_test_program(QL_X11_PASTE_TARGET), title}, env_, &target_out_);
    if (target_ <= 0) return std::nullopt;
    auto line = wait_target_line("[ready] ");
    if (!line) return std::nullopt;
    return std::stoull(*line);
  }
  std::optional<std::string> wait_target_line(const std::string& prefix, std::chrono::seconds limit = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      std::istringstream lines(read_all(target_out_));
      for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  test::XvfbServer xvfb_;
  test::TempDir dir_;
  std::vector<std::string> env_;
  int runs_ = 0;
  std::shared_ptr<platform::X11Desktop> desktop_;
  std::shared_ptr<platform::X11Clipboard> clipboard_;
  std::optional<XTestKeyboard> keyboard_;
  pid_t target_ = -1;
  fs::path target_out_;
  // The whole paste waits its settle delay on a real clock.
  test::RealApp app_{RuntimeOptions{.workers = 2}};
};

std::vector<std::string> hotkey_events(const EventRecorder& recorder) {
  std::vector<std::string> out;
  for (const auto& name : recorder.names()) {
    if (name == "dictation-hotkey-down") out.push_back("down");
    if (name == "dictation-hotkey-up") out.push_back("up");
  }
  return out;
}

bool wait_for_events(const EventRecorder& recorder, std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (hotkey_events(recorder).size() >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(X11DictationTest, TwoControlKeysAndARepeatedPressEachGiveOneDownAndOneUp) {
  ASSERT_TRUE(app::set_hotkey_from_name("ctrl"));
  platform::DesktopInput input;
  input.key_hook = std::make_shared<platform::X11GlobalKeyHook>(xvfb_.display_name());
  auto services = std::make_shared<dictation::DictationServices>(test::dictation_services(app_.app, input));
  EventRecorder recorder(app_.events);
  dictation::start_hotkey_listener(*services);
  // Nothing says when the hook is in place: tap the key until it is seen.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (hotkey_events(recorder).size() < 2 && std::chrono::steady_clock::now() < give_up) {
    keyboard_->key(kKeysymControlL, true);
    keyboard_->key(kKeysymControlL, false);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(wait_for_events(recorder, 2)) << "the hook never reported a key";
  std::this_thread::sleep_for(100ms);  // late repeats of the taps land before the count
  recorder.clear();

  keyboard_->key(kKeysymControlL, true);
  keyboard_->key(kKeysymControlR, true);
  keyboard_->key(kKeysymControlR, false);
  keyboard_->key(kKeysymControlL, false);
  ASSERT_TRUE(wait_for_events(recorder, 2));
  // A press of a key already down repeats it.
  keyboard_->key(kKeysymControlL, true);
  keyboard_->key(kKeysymControlL, true);
  keyboard_->key(kKeysymControlL, true);
  keyboard_->key(kKeysymControlL, false);
  ASSERT_TRUE(wait_for_events(recorder, 4));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(hotkey_events(recorder), (std::vector<std::string>{"down", "up", "down", "up"}));
  services.reset();
  app_.state.clear();
  app::hotkey_listener_state().set_key(app::HotkeyKey::Alt);
}

TEST_F(X11DictationTest, TheKeysAPasteTypesDoNotCountAsTheControlHotkey) {
  ASSERT_TRUE(app::set_hotkey_from_name("control"));
  auto typed = std::make_shared<platform::SyntheticKeyLedger>();
  auto desktop = platform::X11Desktop::connect(xvfb_.display_name(), typed);
  ASSERT_TRUE(desktop) << desktop.error().message;
  platform::DesktopInput input;
  input.key_hook = std::make_shared<platform::X11GlobalKeyHook>(xvfb_.display_name(), typed);
  auto services = std::make_shared<dictation::DictationServices>(test::dictation_services(app_.app, input));
  EventRecorder recorder(app_.events);
  dictation::start_hotkey_listener(*services);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (hotkey_events(recorder).size() < 2 && std::chrono::steady_clock::now() < give_up) {
    keyboard_->key(kKeysymControlR, true);
    keyboard_->key(kKeysymControlR, false);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(wait_for_events(recorder, 2)) << "the hook never reported a key";
  std::this_thread::sleep_for(100ms);
  recorder.clear();

  EXPECT_EQ((*desktop)->send_paste_shortcut(), platform::kPasteShortcutEvents);
  // The user's own Control afterwards still counts; nothing came before it.
  keyboard_->key(kKeysymControlL, true);
  keyboard_->key(kKeysymControlL, false);
  ASSERT_TRUE(wait_for_events(recorder, 2));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(hotkey_events(recorder), (std::vector<std::string>{"down", "up"}));
  services.reset();
  app_.state.clear();
  app::hotkey_listener_state().set_key(app::HotkeyKey::Alt);
}

TEST_F(X11DictationTest, TheFrontWindowNamesItsProgramProcessAndTitle) {
  const std::string title = "Notes \u2014 draft \u2713";
  auto window = start_target(title);
  ASSERT_TRUE(window) << "the paste target did not show its window";
  ASSERT_TRUE(desktop_->focus_window(*window)) << "focusing the target failed";
  EXPECT_EQ(desktop_->foreground_window(), window);
  EXPECT_EQ(desktop_->window_process_id(*window), static_cast<std::uint32_t>(target_));
  EXPECT_EQ(desktop_->window_title(*window), title);
  auto program = desktop_->process_image_path(static_cast<std::uint32_t>(target_));
  ASSERT_TRUE(program) << program.error().message;
  EXPECT_EQ(program->filename(), "ql_x11_paste_target");
  auto seen = dictation::frontmost_app_info(*desktop_, static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->name, "ql_x11_paste_target");
  EXPECT_EQ(seen->window, *window);
  auto visible = desktop_->visible_windows();
  EXPECT_NE(std::find(visible.begin(), visible.end(), *window), visible.end());

  // A window of this very process is never reported.
  const auto own = keyboard_->own_window();
  ASSERT_TRUE(desktop_->focus_window(own));
  EXPECT_EQ(desktop_->window_process_id(own), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(dictation::frontmost_app_info(*desktop_, static_cast<std::uint32_t>(::getpid())), std::nullopt);
  // No window in front: none either; a window that is gone cannot be focused.
  keyboard_->focus_nothing();
  EXPECT_EQ(desktop_->foreground_window(), std::nullopt);
  EXPECT_FALSE(desktop_->focus_window(0x7fffff));
}

TEST_F(X11DictationTest, PastingPutsTheTrimmedTextOnTheClipboardAndTypesCtrlVIntoTheTarget) {
  const auto services =
      test::dictation_services(app_.app, platform::DesktopInput{desktop_, desktop_, clipboard_, nullptr, std::nullopt});
  auto window = start_target("Editor");
  ASSERT_TRUE(window);
  ASSERT_TRUE(desktop_->focus_window(*window));
  auto pasted = app_.runtime->block_on(
      dictation::paste_text_to_frontmost_app(services, "  hi  ", std::string("QL_X11_Paste_Target")));
  EXPECT_TRUE(pasted) << pasted.error().message;
  EXPECT_EQ(wait_target_line("[pasted] "), "hi");
  EXPECT_EQ(clipboard_text(), "hi");

  // Nothing in front and nothing remembered: the text is still on the
  // clipboard.
  keyboard_->focus_nothing();
  auto nowhere = app_.runtime->block_on(dictation::paste_text_to_frontmost_app(services, " hi again ", std::nullopt));
  EXPECT_EQ(nowhere, Result<void>(fail("Could not find the app to paste into; the text is on your clipboard")));
  EXPECT_EQ(clipboard_text(), "hi again");
}

TEST_F(X11DictationTest, TheClipboardOwnerAnswersEveryFormAndLongTexts) {
  ASSERT_TRUE(clipboard_->set_text("na\u00efve \u20ac", {.exclude_from_history = true}));
  EXPECT_EQ(clipboard_text(), "na\u00efve \u20ac");
  EXPECT_EQ(clipboard_text("text/plain;charset=utf-8"), "na\u00efve \u20ac");
  EXPECT_EQ(clipboard_text("STRING"), "na\xefve ?");
  auto targets = clipboard_text("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("UTF8_STRING"), std::string::npos) << *targets;
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;
  EXPECT_EQ(clipboard_text("x-kde-passwordManagerHint"), "secret");

  // Longer than one request: sent in INCR pieces.
  std::string long_text;
  for (int i = 0; long_text.size() < 700'000; ++i) long_text += fmt::format("line {} \u00e9t\u00e9\n", i);
  ASSERT_TRUE(clipboard_->set_text(long_text, {}));
  EXPECT_EQ(clipboard_text(), long_text);
  targets = clipboard_text("TARGETS");
  EXPECT_EQ(targets->find("x-kde-passwordManagerHint"), std::string::npos);
}

TEST_F(X11DictationTest, AnotherProgramTakesTheClipboardAndItCanBeTakenBack) {
  ASSERT_TRUE(clipboard_->set_text("mine", {}));
  const fs::path other = dir_ / "other.txt";
  std::ofstream(other) << "theirs";
  // xclip keeps the clipboard in the foreground until one paste.
  const pid_t holder = test::spawn_program({"xclip", "-quiet", "-loops", "1", "-i", "-selection", "clipboard",
                                            other.string()},
                                           env_, nullptr);
  ASSERT_GT(holder, 0);
  std::optional<std::string> seen;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up && (seen = clipboard_text()) != "theirs")
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(seen, "theirs");
  test::end_program(holder);
  ASSERT_TRUE(clipboard_->set_text("mine again", {}));
  EXPECT_EQ(clipboard_text(), "mine again");
}


TEST_F(X11DictationTest, MultipleAnswersEachPairAndRefusesWhatIsNotOffered) {
  ASSERT_TRUE(clipboard_->set_text("many", {}));
  SelectionClient reader(xvfb_.display_name());
  const xcb_atom_t pairs_property = reader.atom("QL_PAIRS");
  const xcb_atom_t text_property = reader.atom("QL_TEXT");
  const xcb_atom_t targets_property = reader.atom("QL_TARGETS");
  const xcb_atom_t bogus_property = reader.atom("QL_BOGUS");
  const std::uint32_t pairs[] = {reader.atom("UTF8_STRING"), text_property, reader.atom("TARGETS"), targets_property,
                                 reader.atom("image/png"), bogus_property};
  xcb_change_property(reader.c(), XCB_PROP_MODE_REPLACE, reader.window(), pairs_property, reader.atom("ATOM_PAIR"), 32,
                      6, pairs);
  xcb_convert_selection(reader.c(), reader.window(), reader.atom("CLIPBOARD"), reader.atom("MULTIPLE"), pairs_property,
                        XCB_CURRENT_TIME);
  xcb_flush(reader.c());
  auto done = reader.wait_event([](xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY; });
  ASSERT_TRUE(done);
  EXPECT_EQ(reinterpret_cast<xcb_selection_notify_event_t*>(done.get())->property, pairs_property);
  EXPECT_EQ(reader.property(text_property)->bytes, "many");
  EXPECT_TRUE(reader.property(targets_property).has_value());
  EXPECT_FALSE(reader.property(bogus_property).has_value());
  auto answered = platform::x11::property_values32(*reader.property(pairs_property));
  ASSERT_EQ(answered.size(), 6u);
  EXPECT_EQ(answered[1], text_property);
  EXPECT_EQ(answered[5], static_cast<std::uint32_t>(XCB_ATOM_NONE));
}

TEST_F(X11DictationTest, EndingTheOwnerHandsTheTextToTheClipboardManager) {
  SelectionClient manager(xvfb_.display_name());
  const xcb_atom_t manager_selection = manager.atom("CLIPBOARD_MANAGER");
  xcb_set_selection_owner(manager.c(), manager.window(), manager_selection, XCB_CURRENT_TIME);
  xcb_flush(manager.c());
  ASSERT_TRUE(clipboard_->set_text("keep me", {}));
  // The manager's side of the hand-over, as the owner ends.
  std::optional<std::string> saved;
  std::thread manager_loop([&] {
    auto save = manager.wait_event([&](xcb_generic_event_t* e) {
      return (e->response_type & 0x7F) == XCB_SELECTION_REQUEST &&
             reinterpret_cast<xcb_selection_request_event_t*>(e)->selection == manager_selection;
    });
    if (!save) return;
    const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(save.get());
    const xcb_atom_t copy = manager.atom("QL_SAVED");
    xcb_convert_selection(manager.c(), manager.window(), manager.atom("CLIPBOARD"), manager.atom("UTF8_STRING"), copy,
                          XCB_CURRENT_TIME);
    xcb_flush(manager.c());
    if (manager.wait_event([](xcb_generic_event_t* e) { return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY; })) {
      if (auto value = manager.property(copy)) saved = value->bytes;
    }
    xcb_selection_notify_event_t done{};
    done.response_type = XCB_SELECTION_NOTIFY;
    done.time = request.time;
    done.requestor = request.requestor;
    done.selection = request.selection;
    done.target = request.target;
    done.property = request.property;
    xcb_send_event(manager.c(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&done));
    xcb_flush(manager.c());
  });
  const auto ending = std::chrono::steady_clock::now();
  clipboard_.reset();
  // It waited for the manager, and no longer than its limit.
  EXPECT_LT(std::chrono::steady_clock::now() - ending, platform::X11Clipboard::kHandOverLimit + 2s);
  manager_loop.join();
  EXPECT_EQ(saved, "keep me");
}

}  // namespace
}  // namespace ql
