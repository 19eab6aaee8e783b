/*
 * Models a desktop as a map of window records, a stacking order and a separate foreground handle.
 * Adding a window puts it on top of the stack without making it the foreground one; a granted
 * focus request does both. Every handle in the stack must also be in the map, so adding and
 * removing change the two under one lock. The keyboard reads the foreground window from the
 * desktop and logs it with each shortcut.
 */
#include "platform/sim/sim_desktop_windows.hpp"

#include <algorithm>

namespace ql::platform {

void SimDesktopWindows::add_window(WindowHandle window, SimDesktopWindow record) {
  std::lock_guard lock(mutex_);
  windows_[window] = std::move(record);
  // Dropping the old position first means a handle added again moves to the top instead of being
  // listed twice.
  std::erase(stacking_, window);
  stacking_.push_back(window);
}

void SimDesktopWindows::remove_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
  // Leaving the handle here would make visible_windows() throw, since it looks up each one with
  // at(). The foreground handle is left alone.
  std::erase(stacking_, window);
}

void SimDesktopWindows::set_foreground(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void SimDesktopWindows::set_process_image(std::uint32_t process_id, Result<std::filesystem::path> image) {
  std::lock_guard lock(mutex_);
  images_.insert_or_assign(process_id, std::move(image));
}

std::optional<WindowHandle> SimDesktopWindows::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::optional<std::uint32_t> SimDesktopWindows::window_process_id(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end() || it->second.process_id == 0) return std::nullopt;
  return it->second.process_id;
}

std::optional<std::string> SimDesktopWindows::window_title(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  // An empty title is reported the same way as a missing one.
  if (it == windows_.end() || !it->second.title || it->second.title->empty()) return std::nullopt;
  return it->second.title;
}

std::vector<WindowHandle> SimDesktopWindows::visible_windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> out;
  // Walks backwards to list the topmost window first: a stack of 1, 2, 3 gives 3, 2, 1.
  for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it)
    if (windows_.at(*it).visible) out.push_back(*it);
  return out;
}

Result<void> SimDesktopWindows::focus_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  // Logged ahead of the checks, so refused requests count too; a refusal changes neither the
  // foreground window nor the stack.
  focus_requests_.push_back(window);
  auto it = windows_.find(window);
  if (it == windows_.end()) return fail("The window no longer exists");
  if (!it->second.visible) return fail("The window is not shown");
  if (!it->second.focusable) return fail("The window manager did not activate the window");
  foreground_ = window;
  std::erase(stacking_, window);
  stacking_.push_back(window);
  return {};
}

Result<std::filesystem::path> SimDesktopWindows::process_image_path(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  auto it = images_.find(process_id);
  if (it == images_.end()) return fail("No such process");
  return it->second;
}

std::vector<WindowHandle> SimDesktopWindows::focus_requests() const {
  std::lock_guard lock(mutex_);
  return focus_requests_;
}

unsigned SimSyntheticKeyboard::send_paste_shortcut() {
  // Asked before taking this object's lock, so the desktop's mutex and the keyboard's are never
  // held together.
  std::optional<WindowHandle> target = desktop_ ? desktop_->foreground_window() : std::nullopt;
  std::lock_guard lock(mutex_);
  shortcuts_.push_back(target);
  return accepted_;
}

void SimSyntheticKeyboard::set_accepted_events(unsigned count) {
  std::lock_guard lock(mutex_);
  // Larger counts are capped at the full number of events in a shortcut.
  accepted_ = std::min(count, kPasteShortcutEvents);
}

std::vector<std::optional<WindowHandle>> SimSyntheticKeyboard::shortcuts() const {
  std::lock_guard lock(mutex_);
  return shortcuts_;
}

}  // namespace ql::platform
