#pragma once
// What the user is told while a recording's audio cannot be written (a
// full disk): at the first failed write at once, and again when writing
// works again. Both as an event for the recording's window and as a
// failure toast kept under "<recording id>:audio-save" until a window has
// shown it (the resumed notice replaces the failure's).

#include <string>
#include <string_view>

#include "core/event_bus.hpp"
#include "recording_core/failure_toasts.hpp"

namespace ql::recording_core {

inline constexpr const char* kAudioSaveStalledEvent = "recording-audio-save-stalled";
inline constexpr const char* kAudioSaveResumedEvent = "recording-audio-save-resumed";

// The id the two toasts are kept under.
std::string audio_save_toast_id(std::string_view recording_id);

// Emits "recording-audio-save-stalled" {"recordingId", "error",
// "writtenSeconds"} and the persistent error toast "Recording audio cannot
// be saved". Without a toast store the toast is only emitted. Any thread.
void tell_audio_save_stalled(EventBus& events, PendingFailureToasts* toasts, std::string_view recording_id,
                             std::string_view error, double written_seconds);

// Emits "recording-audio-save-resumed" {"recordingId", "lostSeconds"} and
// the toast "Recording audio is being saved again" (a warning saying the
// lost seconds, or a success when nothing was lost). Any thread.
void tell_audio_save_resumed(EventBus& events, PendingFailureToasts* toasts, std::string_view recording_id,
                             double lost_seconds);

}  // namespace ql::recording_core
