#pragma once
// What dictation brings to start-up: the desktop's windows, typing,
// clipboard and keyboard hook put under management, and the start-up
// services that start the hot-key listener and the front-most tracker.

#include "app/startup_neighbours.hpp"
#include "core/managed_state.hpp"
#include "platform/linux/x11_desktop_input.hpp"

namespace ql::dictation {

// Manages each part of `input` that is there under its interface type
// (platform::DesktopWindows, SyntheticKeyboard, Clipboard, GlobalKeyHook),
// and platform::PasteUnavailable when pasting is not possible.
void manage_desktop_input(StateRegistry& registry, const platform::DesktopInput& input);

// The stand-in start-up services with dictation's own two.
class DictationStartupNeighbours : public app::StandInNeighbours {
 public:
  using app::StandInNeighbours::StandInNeighbours;
  void start_hotkey_listener(platform::AppHandle& app) override;
  void start_frontmost_app_tracker(platform::AppHandle& app) override;
};

}  // namespace ql::dictation
