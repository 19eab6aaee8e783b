#pragma once
// What kind of graphical session the program runs in. A Wayland compositor
// lets no program watch keys typed into other programs' windows, tell which
// window is in front, or type into it: the dictation hot-key and pasting
// are X11 features here.

#include <optional>
#include <string>
#include <string_view>

namespace ql::platform {

enum class DisplaySession { X11, Wayland, None };

// From the session's environment: XDG_SESSION_TYPE "wayland" or a
// WAYLAND_DISPLAY makes it Wayland (even with an Xwayland DISPLAY beside
// it); else a DISPLAY makes it X11; else there is none. Empty values count
// as unset.
DisplaySession display_session_from(std::optional<std::string_view> session_type,
                                    std::optional<std::string_view> wayland_display,
                                    std::optional<std::string_view> display);
// The same, read from this process's environment.
DisplaySession detect_display_session();

// Why the hot-key does not work in a Wayland session (the listener's log).
inline constexpr std::string_view kWaylandHotkeyUnavailable =
    "the dictation hot-key is not available in a Wayland session: Wayland lets no program see keys typed "
    "into other windows. Log in to an X11 session to dictate with the hot-key";
// The paste command's error in a Wayland session.
inline constexpr std::string_view kWaylandPasteUnavailable =
    "Pasting into other apps is not available in a Wayland session; the text is on your clipboard";

// Managed in place of the desktop's windows and keyboard when the session
// does not allow pasting into other programs: what the paste answers.
struct PasteUnavailable {
  std::string message;
};

}  // namespace ql::platform
