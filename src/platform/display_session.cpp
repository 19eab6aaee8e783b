/*
 * Classifies the graphical session from three environment variables. The reading of the
 * environment is kept apart from the decision, so the decision can be run on given values, and any
 * sign of Wayland outranks a DISPLAY.
 */
#include "platform/display_session.hpp"

#include <cstdlib>

namespace ql::platform {
namespace {

// The view points into the environment's own storage, so it must be used before anything changes
// that variable.
std::optional<std::string_view> session_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string_view(value);
}

bool session_set(std::optional<std::string_view> value) { return value && !value->empty(); }

}  // namespace

DisplaySession display_session_from(std::optional<std::string_view> session_type,
                                    std::optional<std::string_view> wayland_display,
                                    std::optional<std::string_view> display) {
  // An unset type compares unequal to "wayland", so WAYLAND_DISPLAY alone is enough.
  if (session_type == "wayland" || session_set(wayland_display)) return DisplaySession::Wayland;
  if (session_set(display)) return DisplaySession::X11;
  return DisplaySession::None;
}

DisplaySession detect_display_session() {
  return display_session_from(session_env("XDG_SESSION_TYPE"), session_env("WAYLAND_DISPLAY"),
                              session_env("DISPLAY"));
}

}  // namespace ql::platform
