/*
 * Connects the front end's window commands to the window layer, mostly by reading arguments from
 * the call and forwarding them. Commands that pass the window label act for the window that made
 * the call, while the notch commands pass none. Those returning a Result let the page see a
 * failure; the void ones have no way to report one. The shell comes from the application, but the
 * expanded state and the window style go through WindowServices.
 */
#include "commands/bodies/bar_windows.hpp"

#include "commands/services.hpp"
#include "window/main_bar.hpp"
#include "window/notch.hpp"
#include "window/settings_window.hpp"
#include "window/window_services.hpp"

namespace ql::commands::bodies {

// The height is read as an unsigned 32-bit number, as the width is below, while the floating bar's
// sizes are doubles and may have fractions.
Result<void> set_window_height(Call& call) {
  return window::set_window_height(call.app().shell, call.window_label(), call.get<std::uint32_t>("height"));
}

Result<void> set_window_width(Call& call) {
  return window::set_window_width(call.app().shell, call.window_label(), call.get<std::uint32_t>("width"));
}

Result<void> set_notch_focusable(Call& call) {
  return window::set_notch_focusable(call.app().shell, call.get<bool>("focusable"));
}

// The four edges are stored without a window label, but the reshape goes to the calling window.
// The new area has to be stored first, since that call also tells whether anything changed.
void set_dictation_paint(Call& call) {
  // The page repeats an unchanged area now and then; only a change reshapes
  // the window (on a screen without a compositor).
  if (window::set_dictation_paint(call.get<double>("left"), call.get<double>("top"), call.get<double>("right"),
                                  call.get<double>("bottom")))
    call.app().shell.reshape_to_page(call.window_label());
}

// Hands over the numbers alone, with no shell, so no window is named or passed along here.
void set_notch_pill(Call& call) {
  window::set_notch_pill(call.get<double>("top"), call.get<double>("height"), call.get<double>("width"));
}

void set_notch_paint_inset(Call& call) {
  window::set_notch_paint_inset(call.get<double>("inset"), call.get<double>("extraHeight"));
}

Result<void> set_floating_bar_window(Call& call) {
  return window::set_floating_bar_window(call.app().shell, call.window_label(), call.get<double>("width"),
                                         call.get<double>("height"));
}

// A missing left or top is passed on as none, so the window layer can tell it from a real 0. A
// missing tooltip flag becomes false at once, which makes leaving it out and sending false the
// same.
void set_floating_bar_paint(Call& call) {
  window::set_floating_bar_paint(call.app().shell, call.window_label(), call.get<double>("width"),
                                 call.get<double>("height"), call.get_optional<double>("left"),
                                 call.get_optional<double>("top"), call.get_optional<bool>("tooltip").value_or(false));
}

Result<void> reposition_notch_window(Call& call) { return window::reposition_notch_window(call.app().shell); }

// Uses the settings held by WindowServices, the same ones get_window_style reads from.
void set_notch_expanded(Call& call) {
  window::set_notch_expanded(services<window::WindowServices>(call)->settings, call.get<bool>("expanded"));
}

Result<void> set_notch_mode(Call& call) { return window::set_notch_mode(call.app().shell, call.get<bool>("enabled")); }

// Asks the same source as get_notch_info and keeps no copy, so the two commands draw on one
// answer.
bool has_notch(Call&) { return window::builtin_notch_info().has_notch; }

window::NotchInfo get_notch_info(Call&) { return window::builtin_notch_info(); }

// Setting the style takes the whole of WindowServices and can fail, while reading it back needs
// only the settings and returns a plain string.
Result<void> set_window_style(Call& call) {
  return window::set_window_style(*services<window::WindowServices>(call), call.get<std::string>("style"));
}

std::string get_window_style(Call& call) {
  return window::get_window_style(services<window::WindowServices>(call)->settings);
}

Result<window::WindowDebugState> get_window_debug_state(Call& call) {
  return window::window_debug_state(call.app().shell);
}

// The call is not used: the pending navigation is reached through a free function, so it is not
// tied to the window that asks.
std::optional<window::SettingsNavigation> take_pending_settings_navigation(Call&) {
  return window::pending_settings_navigation().take();
}

}  // namespace ql::commands::bodies
