#include "platform/linux/x11_desktop_input.hpp"

#include <fmt/format.h>

namespace ql::platform {

DesktopInput open_desktop_input(DisplaySession session, const std::string& display_name) {
  DesktopInput input;
  if (session == DisplaySession::None) {
    input.key_hook = std::make_shared<UnavailableKeyHook>("no graphical display is set (DISPLAY is empty)");
    input.paste_unavailable = "Pasting into other apps needs a graphical display; none is set";
    return input;
  }
  // Under Wayland, Xwayland shares its clipboard with the compositor, so
  // the clipboard still works through DISPLAY when it is there.
  if (auto clipboard = X11Clipboard::start(display_name)) input.clipboard = std::move(*clipboard);
  if (session == DisplaySession::Wayland) {
    input.key_hook = std::make_shared<UnavailableKeyHook>(std::string(kWaylandHotkeyUnavailable));
    input.paste_unavailable = std::string(kWaylandPasteUnavailable);
    return input;
  }
  // The hook leaves out the keys the paste types.
  auto typed = std::make_shared<SyntheticKeyLedger>();
  input.key_hook = std::make_shared<X11GlobalKeyHook>(display_name, typed);
  if (auto desktop = X11Desktop::connect(display_name, typed)) {
    input.windows = *desktop;
    input.keyboard = *desktop;
  } else {
    input.paste_unavailable =
        fmt::format("Pasting into other apps is not available ({}); the text is on your clipboard", desktop.error().message);
  }
  return input;
}

}  // namespace ql::platform
