#pragma once
// The user's wish to avoid the virtual microphones that meeting
// applications install (recording one of them instead of the real
// microphone mixes up who said what). Kept in "settings.json" as
// "avoid_virtual_meeting_mics"; the feedback report copies it. No capture
// path consults it.

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::meeting {

// The stored JSON boolean; true when absent or of another type. The
// store's open error as its text.
Result<bool> get_avoid_virtual_meeting_mics(SettingsStores& settings);

// Stores the boolean and saves; the store's open or save error as its text.
Result<void> set_avoid_virtual_meeting_mics(SettingsStores& settings, bool enabled);

}  // namespace ql::meeting
