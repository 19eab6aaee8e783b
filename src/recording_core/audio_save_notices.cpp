/*
 * Sends each notice twice: as an event with the bare figures, and as a toast with text for the
 * user. Both public functions emit the event first and then hand the toast to show, which chooses
 * between the store and a plain emit. The results of direct emits are dropped, so a failed
 * delivery does not reach the caller.
 */
#include "recording_core/audio_save_notices.hpp"

#include <fmt/format.h>

#include "core/nlohmann.hpp"

namespace ql::recording_core {

namespace {

// With a store, delivery is left to push and nothing is emitted here. Stalled and resumed notices
// arrive under the same id for one recording.
void show(EventBus& events, PendingFailureToasts* toasts, std::string_view recording_id,
          nlohmann::ordered_json payload) {
  if (toasts) {
    toasts->push(events, audio_save_toast_id(recording_id), std::move(payload));
  } else {
    (void)events.emit(kRecorderToastEvent, payload);
  }
}

}  // namespace

// For example, "rec-1" gives "rec-1:audio-save".
std::string audio_save_toast_id(std::string_view recording_id) { return fmt::format("{}:audio-save", recording_id); }

void tell_audio_save_stalled(EventBus& events, PendingFailureToasts* toasts, std::string_view recording_id,
                             std::string_view error, double written_seconds) {
  nlohmann::ordered_json event;
  event["recordingId"] = std::string(recording_id);
  event["error"] = std::string(error);
  event["writtenSeconds"] = written_seconds;
  (void)events.emit(kAudioSaveStalledEvent, event);
  nlohmann::ordered_json toast;
  toast["level"] = "error";
  toast["persistent"] = true;
  toast["title"] = "Recording audio cannot be saved";
  toast["description"] = fmt::format(
      "{}. Free up space on the disk that holds your recordings: the recording keeps up to a minute of audio in "
      "memory and saves it as soon as it can.",
      error);
  show(events, toasts, recording_id, std::move(toast));
}

void tell_audio_save_resumed(EventBus& events, PendingFailureToasts* toasts, std::string_view recording_id,
                             double lost_seconds) {
  nlohmann::ordered_json event;
  event["recordingId"] = std::string(recording_id);
  event["lostSeconds"] = lost_seconds;
  (void)events.emit(kAudioSaveResumedEvent, event);
  nlohmann::ordered_json toast;
  // The loss decides level, persistence and text together: 2.5 gives a persistent warning that
  // names "2.5 seconds", 0 gives a success that need not stay.
  toast["level"] = lost_seconds > 0 ? "warning" : "success";
  toast["persistent"] = lost_seconds > 0;
  toast["title"] = "Recording audio is being saved again";
  toast["description"] = lost_seconds > 0
                             ? fmt::format("{:.1f} seconds of audio were lost while the disk was full; the recording "
                                           "keeps their place as silence.",
                                           lost_seconds)
                             : std::string("No audio was lost.");
  show(events, toasts, recording_id, std::move(toast));
}

}  // namespace ql::recording_core
