/*
 * Plays a screen from scripted displays and windows. A grabber keeps a reference to the screen and
 * a key, and each grab asks the screen afresh for colour and size, so a change made between two
 * grabs shows in the second. One mutex guards the scripted state; the grab count is atomic and is
 * raised without it. Because of that reference, a grabber must not outlive its screen.
 */
#include "platform/sim/sim_screen_capture.hpp"

#include <algorithm>

namespace ql::platform {

class SimScreenGrabber final : public ScreenGrabber {
 public:
  SimScreenGrabber(SimScreenCapture& screen, bool is_window, std::uint64_t key)
      : screen_(screen), is_window_(is_window), key_(key) {}

  Result<std::optional<ScreenFrame>> grab() override {
    // Counted before the lookup, so a grab that finds its item gone counts too.
    screen_.grabs_.fetch_add(1);
    auto picture = screen_.picture(is_window_, key_);
    if (!picture) return std::optional<ScreenFrame>();
    const std::size_t stride = static_cast<std::size_t>(picture->width) * 4;
    pixels_.resize(stride * picture->height);
    // Writes the colour lowest byte first: 0xFF4080C0 becomes C0, 80, 40, FF in each pixel.
    for (std::size_t i = 0; i + 4 <= pixels_.size(); i += 4)
      for (int b = 0; b < 4; ++b) pixels_[i + b] = static_cast<std::uint8_t>(picture->colour >> (8 * b));
    return ScreenFrame{pixels_, picture->width, picture->height, static_cast<std::uint32_t>(stride)};
  }

 private:
  SimScreenCapture& screen_;
  bool is_window_;
  // A display's index in the list, or a window's handle; is_window_ tells which.
  std::uint64_t key_;
  std::vector<std::uint8_t> pixels_;
};

void SimScreenCapture::set_supported(bool supported) {
  std::lock_guard lock(mutex_);
  supported_ = supported;
}
void SimScreenCapture::set_displays(std::vector<SimDisplay> displays) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
}
void SimScreenCapture::fail_displays(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  display_error_ = std::move(error);
}
void SimScreenCapture::add_window(SimWindow window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}
void SimScreenCapture::fail_windows(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  window_error_ = std::move(error);
}
void SimScreenCapture::close_window(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const SimWindow& w) { return w.window.handle == handle; });
}
void SimScreenCapture::resize_window(std::uint64_t handle, std::int32_t width, std::int32_t height) {
  std::lock_guard lock(mutex_);
  // Each window with this handle is resized and keeps its corner; one without a rect gets the
  // corner (0, 0).
  for (auto& w : windows_)
    if (w.window.handle == handle) w.window.rect = ScreenRect{w.window.rect ? w.window.rect->x : 0,
                                                              w.window.rect ? w.window.rect->y : 0, width, height};
}

bool SimScreenCapture::supported() {
  std::lock_guard lock(mutex_);
  return supported_;
}

Result<std::vector<ScreenDisplay>> SimScreenCapture::displays() {
  std::lock_guard lock(mutex_);
  if (display_error_) return fail(*display_error_);
  std::vector<ScreenDisplay> out;
  for (const auto& d : displays_) out.push_back(d.display);
  return out;
}

Result<std::vector<std::uint64_t>> SimScreenCapture::windows() {
  std::lock_guard lock(mutex_);
  if (window_error_) return fail(*window_error_);
  std::vector<std::uint64_t> out;
  for (const auto& w : windows_) out.push_back(w.window.handle);
  return out;
}

std::optional<ScreenWindow> SimScreenCapture::window(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.window.handle == handle) return w.window;
  return std::nullopt;
}

Result<std::unique_ptr<ScreenGrabber>> SimScreenCapture::grab_display(std::size_t index) {
  std::lock_guard lock(mutex_);
  // Checked against the list as it is now. If set_displays later shortens the list past this
  // index, grabs come back empty.
  if (index >= displays_.size()) return fail("Failed to find the specified monitor.");
  return std::unique_ptr<ScreenGrabber>(new SimScreenGrabber(*this, false, index));
}

Result<std::unique_ptr<ScreenGrabber>> SimScreenCapture::grab_window(std::uint64_t handle) {
  // The handle is not looked up here: for an unknown one the grabber is still made, and its grabs
  // come back empty.
  return std::unique_ptr<ScreenGrabber>(new SimScreenGrabber(*this, true, handle));
}

// Takes the lock itself, so it must be called without mutex_ held, as grab does.
std::optional<SimScreenCapture::Picture> SimScreenCapture::picture(bool is_window, std::uint64_t key) {
  std::lock_guard lock(mutex_);
  if (!is_window) {
    if (key >= displays_.size()) return std::nullopt;
    const auto& d = displays_[key];
    return Picture{d.colour, d.display.width.value_or(0), d.display.height.value_or(0)};
  }
  for (const auto& w : windows_) {
    if (w.window.handle != key) continue;
    // A window without a rect gives a 2x2 picture. Other sizes are raised to at least 1 before the
    // cast, so a width of -5 becomes 1 and not a huge unsigned number.
    const auto rect = w.window.rect.value_or(ScreenRect{0, 0, 2, 2});
    return Picture{w.colour, static_cast<std::uint32_t>(std::max(rect.width, 1)),
                   static_cast<std::uint32_t>(std::max(rect.height, 1))};
  }
  return std::nullopt;
}

}  // namespace ql::platform
