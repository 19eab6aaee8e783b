#pragma once
// SimDesktopWindows and SimSyntheticKeyboard: a scripted desktop for tests.
// Windows are plain records keyed by handle; the test says which one is in
// front, which processes run which program file, and whether the "window
// manager" grants focus. The keyboard records each paste shortcut with the
// window that was in front when it arrived. Safe for concurrent use.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_windows.hpp"
#include "platform/synthetic_keyboard.hpp"

namespace ql::platform {

struct SimDesktopWindow {
  std::uint32_t process_id = 0;  // 0: the owner cannot be told
  std::optional<std::string> title;
  bool visible = true;
  // False: focus requests for it are refused.
  bool focusable = true;
};

class SimDesktopWindows final : public DesktopWindows {
 public:
  void add_window(WindowHandle window, SimDesktopWindow record);
  void remove_window(WindowHandle window);
  // The window in front (none: no window). A handle that names no window
  // is still reported, as a window that vanished would be.
  void set_foreground(std::optional<WindowHandle> window);
  // The program file of `process_id`, or the error reading it gives.
  void set_process_image(std::uint32_t process_id, Result<std::filesystem::path> image);

  std::optional<WindowHandle> foreground_window() override;
  std::optional<std::uint32_t> window_process_id(WindowHandle window) override;
  std::optional<std::string> window_title(WindowHandle window) override;
  std::vector<WindowHandle> visible_windows() override;
  // Brings a known, visible, focusable window to the front.
  Result<void> focus_window(WindowHandle window) override;
  // Unknown processes: "No such process".
  Result<std::filesystem::path> process_image_path(std::uint32_t process_id) override;

  // Every focus request, granted or not, in order.
  std::vector<WindowHandle> focus_requests() const;

 private:
  mutable std::mutex mutex_;
  std::map<WindowHandle, SimDesktopWindow> windows_;
  std::vector<WindowHandle> stacking_;  // bottom first
  std::optional<WindowHandle> foreground_;
  std::map<std::uint32_t, Result<std::filesystem::path>> images_;
  std::vector<WindowHandle> focus_requests_;
};

class SimSyntheticKeyboard final : public SyntheticKeyboard {
 public:
  // `desktop`, when given, tells which window each shortcut went to; it
  // must outlive the keyboard.
  explicit SimSyntheticKeyboard(SimDesktopWindows* desktop = nullptr) : desktop_(desktop) {}

  unsigned send_paste_shortcut() override;

  // How many of the four events later shortcuts get through (4: all).
  void set_accepted_events(unsigned count);
  // The foreground window at each shortcut (none: no window was in front).
  std::vector<std::optional<WindowHandle>> shortcuts() const;

 private:
  SimDesktopWindows* desktop_;
  mutable std::mutex mutex_;
  unsigned accepted_ = kPasteShortcutEvents;
  std::vector<std::optional<WindowHandle>> shortcuts_;
};

}  // namespace ql::platform
