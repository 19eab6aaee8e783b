#pragma once
// Whether the dictation bar stays on screen all the time: one key of
// "settings.json" and its two commands; setting it also shows or hides the
// bar at once.

#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "window/window_services.hpp"

namespace ql::dictation {

// Stores "dictation_bar_always_visible", then shows the bar (true) or
// hides it (false). A failed save is returned and the bar is left as it
// is. A store that cannot be opened does not stop the bar from following
// `enabled`; its error is returned afterwards (the window's error first,
// when both fail).
Result<void> set_dictation_bar_always_visible(const window::WindowServices& window, bool enabled);
// The stored bool; false when absent, of another type, or the store cannot
// be opened.
bool get_dictation_bar_always_visible(SettingsStores& settings);

}  // namespace ql::dictation
