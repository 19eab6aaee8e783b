#pragma once
// Typing into other programs: the paste shortcut, as if the user pressed it.
// X11 types through XTest; tests use SimSyntheticKeyboard.

namespace ql::platform {

class SyntheticKeyboard {
 public:
  virtual ~SyntheticKeyboard() = default;

  // Sends Control down, V down, V up, Control up to the window holding the
  // keyboard focus. Returns how many of the four the system took, in order
  // (4: all; it stops at the first refused, and still lets go of a Control
  // it pressed). Safe for concurrent use; blocks for a round trip.
  virtual unsigned send_paste_shortcut() = 0;
};

inline constexpr unsigned kPasteShortcutEvents = 4;

}  // namespace ql::platform
