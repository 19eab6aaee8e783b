#pragma once
// The desktop's windows, typing, clipboard and global keyboard hook on an
// X11 display (the Linux backends of desktop_windows.hpp,
// synthetic_keyboard.hpp, clipboard.hpp and global_key_hook.hpp), and the
// set of them the program registers for its session. Each object keeps its
// own connection to the display.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/display_session.hpp"
#include "platform/global_key_hook.hpp"
#include "platform/synthetic_keyboard.hpp"

namespace ql::platform {

// The keys this program types into other windows (the paste shortcut), so
// that the keyboard hook tells them from the user's own: with Control as
// the dictation hot-key, a paste must not start another dictation. The
// hook drops an XTest key it sees when it is one this program typed and
// has not been seen yet. Entries are forgotten after kForgetAfter and at
// most kCapacity are kept. Safe for concurrent use.
class SyntheticKeyLedger {
 public:
  void expect(std::uint8_t keycode, bool press);
  // True, and the entry is gone, when this key was typed here.
  bool take(std::uint8_t keycode, bool press);

  static constexpr std::chrono::seconds kForgetAfter{2};
  static constexpr std::size_t kCapacity = 64;

 private:
  struct Entry {
    std::uint8_t keycode;
    bool press;
    std::chrono::steady_clock::time_point at;
  };
  void forget_old(std::chrono::steady_clock::time_point now);
  std::mutex mutex_;
  std::deque<Entry> entries_;
};

// Windows through EWMH (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING,
// _NET_WM_NAME) where a window manager keeps them, else the keyboard focus
// and the window tree; the owning process through X-Resource, else
// _NET_WM_PID of a client on this machine; typing through XTest. Safe for
// concurrent use.
class X11Desktop final : public DesktopWindows, public SyntheticKeyboard {
 public:
  // Connects to `display_name` (empty: $DISPLAY). The keys it types are
  // written in `typed` when given.
  static Result<std::shared_ptr<X11Desktop>> connect(const std::string& display_name = {},
                                                     std::shared_ptr<SyntheticKeyLedger> typed = nullptr);
  ~X11Desktop() override;

  std::optional<WindowHandle> foreground_window() override;
  std::optional<std::uint32_t> window_process_id(WindowHandle window) override;
  std::optional<std::string> window_title(WindowHandle window) override;
  std::vector<WindowHandle> visible_windows() override;
  // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW, as
  // a pager does), or without one raises it and gives it the keyboard
  // focus; then waits up to kFocusConfirmLimit for it to be in front.
  Result<void> focus_window(WindowHandle window) override;
  Result<std::filesystem::path> process_image_path(std::uint32_t process_id) override;
  // 0 when the server has no XTest or the keyboard map has no Control or V.
  unsigned send_paste_shortcut() override;

  static constexpr std::chrono::milliseconds kFocusConfirmLimit{500};

  struct Impl;

 private:
  explicit X11Desktop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The CLIPBOARD selection, owned by a thread of its own with its own
// connection and window. It answers every program that pastes (TARGETS,
// UTF8_STRING, text/plain;charset=utf-8, TEXT, STRING, TIMESTAMP; long
// texts in INCR pieces) until another program takes the clipboard or the
// owner ends. Ending it hands the text to the desktop's clipboard manager
// when one runs (waiting up to kHandOverLimit), so it outlives the program.
class X11Clipboard final : public Clipboard {
 public:
  static Result<std::shared_ptr<X11Clipboard>> start(const std::string& display_name = {});
  ~X11Clipboard() override;

  // Waits up to kSetLimit for the owner thread: past it, the clipboard
  // counts as held by another party.
  Result<void> set_text(std::string text, ClipboardWriteOptions options) override;

  static constexpr std::chrono::milliseconds kSetLimit{3000};
  static constexpr std::chrono::milliseconds kHandOverLimit{1000};

  struct Owner;

 private:
  explicit X11Clipboard(std::unique_ptr<Owner> owner);
  std::unique_ptr<Owner> owner_;
};

// XInput 2 raw key events on the root window: every key of every keyboard,
// whichever window has the focus, without grabbing anything. Needs XInput
// 2.0 or later. Keys this program typed (written in `typed`) are left out.
class X11GlobalKeyHook final : public GlobalKeyHook {
 public:
  explicit X11GlobalKeyHook(std::string display_name = {}, std::shared_ptr<SyntheticKeyLedger> typed = nullptr)
      : display_name_(std::move(display_name)), typed_(std::move(typed)) {}
  Result<void> run(const KeyEventCallback& on_event, std::stop_token stop) override;

 private:
  std::string display_name_;
  std::shared_ptr<SyntheticKeyLedger> typed_;
};

// A hook that cannot be had in this session: run fails at once with the
// reason given.
class UnavailableKeyHook final : public GlobalKeyHook {
 public:
  explicit UnavailableKeyHook(std::string reason) : reason_(std::move(reason)) {}
  Result<void> run(const KeyEventCallback&, std::stop_token) override { return fail(reason_); }

 private:
  std::string reason_;
};

// What the program registers for dictation in its session. X11: all four
// on the display. Wayland: the clipboard through Xwayland when a DISPLAY is
// there, no windows or typing (paste_unavailable says why), and a hook
// that says why it cannot run. No display: only that hook.
struct DesktopInput {
  std::shared_ptr<DesktopWindows> windows;
  std::shared_ptr<SyntheticKeyboard> keyboard;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<GlobalKeyHook> key_hook;
  std::optional<std::string> paste_unavailable;
};

DesktopInput open_desktop_input(DisplaySession session, const std::string& display_name = {});

}  // namespace ql::platform
