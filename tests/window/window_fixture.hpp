#pragma once
// The window layer on the simulated shell: one application handle over a
// 1920 x 1080 display whose work area leaves a 40-pixel task bar at the
// bottom, "main" as the configuration creates it, and the process-wide bar
// slots and recording-page record emptied before and after each case;
// `services` is the window layer's record over these parts.

#include <gtest/gtest.h>

#include "core/event_bus.hpp"
#include "support/real_app.hpp"
#include "support/window_services.hpp"
#include "window/bar_slots.hpp"
#include "window/placement.hpp"
#include "window/settings_navigation.hpp"
#include "window/window_services.hpp"

namespace ql::window::test {

inline void reset_bar_slots() {
  auto& s = bar_slots();
  s.floating_bar_window.set(std::nullopt);
  s.floating_bar_paint.set(std::nullopt);
  s.floating_bar_origin.set(std::nullopt);
  s.floating_bar_needs_placement.store(false);
  s.dictation_paint.set({});
  s.notch_pill.set({});
  s.notch_paint_inset.set(std::nullopt);
  s.recovery_card_shown.store(false);
  (void)pending_settings_navigation().take();
  std::lock_guard lock(recording_page_layout().mutex);
  recording_page_layout().state.reset();
}

struct WindowTest : ::testing::Test, ql::test::RealApp {
  WindowTest() {
    reset_bar_slots();
    shell.set_monitors({display()});
    shell.add_window("main", {.visible = true, .resizable = false, .size = {350, 64}});
  }
  ~WindowTest() override { reset_bar_slots(); }

  static platform::Monitor display(double scale = 1.0) {
    return platform::SimShell::monitor({0, 0}, {1920, 1080}, scale, platform::PhysicalRect{0, 0, 1920, 1040});
  }
  platform::SimWindow w(const std::string& label) { return shell.window(label).value(); }

  WindowServices services = ql::test::window_services(app);
  EventRecorder recorder{events};
};

}  // namespace ql::window::test
