#pragma once
// A scripted screen for tests: displays, windows and their pictures are set
// by the test; grabs return a picture filled with the item's colour at its
// current size, and nothing once the item is closed.

#include <atomic>
#include <map>
#include <mutex>

#include "platform/screen_capture.hpp"

namespace ql::platform {

class SimScreenCapture final : public ScreenCapture {
 public:
  struct SimDisplay {
    ScreenDisplay display;
    std::uint32_t colour = 0xFF202020;  // BGRA as a little-endian word
  };
  struct SimWindow {
    ScreenWindow window;
    std::uint32_t colour = 0xFF4080C0;
  };

  // Test controls. Safe from any thread.
  void set_supported(bool supported);
  void set_displays(std::vector<SimDisplay> displays);
  void fail_displays(std::optional<std::string> error);
  void add_window(SimWindow window);
  void fail_windows(std::optional<std::string> error);
  // The window disappears: lookups find nothing and its grabbers report it
  // closed.
  void close_window(std::uint64_t handle);
  // The window's size changes (its grabs follow).
  void resize_window(std::uint64_t handle, std::int32_t width, std::int32_t height);
  // Grabs made so far, by every grabber.
  std::uint64_t grabs() const { return grabs_.load(); }

  bool supported() override;
  Result<std::vector<ScreenDisplay>> displays() override;
  Result<std::vector<std::uint64_t>> windows() override;
  std::optional<ScreenWindow> window(std::uint64_t handle) override;
  Result<std::unique_ptr<ScreenGrabber>> grab_display(std::size_t index) override;
  Result<std::unique_ptr<ScreenGrabber>> grab_window(std::uint64_t handle) override;

 private:
  friend class SimScreenGrabber;
  // The colour and size of an item now; nullopt once it is gone.
  struct Picture {
    std::uint32_t colour;
    std::uint32_t width, height;
  };
  std::optional<Picture> picture(bool is_window, std::uint64_t key);

  mutable std::mutex mutex_;
  bool supported_ = true;
  std::vector<SimDisplay> displays_;
  std::optional<std::string> display_error_;
  std::vector<SimWindow> windows_;  // in system order
  std::optional<std::string> window_error_;
  std::atomic<std::uint64_t> grabs_{0};
};

}  // namespace ql::platform
