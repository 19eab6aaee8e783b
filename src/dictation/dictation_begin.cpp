/*
 * Collects what the front end needs at the start of a dictation: the speech backend from the
 * settings, the front-most application and a snapshot of the recording state. The first two are
 * gathered before the state lock is requested, so a slow lookup never keeps the recording commands
 * waiting.
 */
#include "dictation/dictation_begin.hpp"

#include "app/settings_values.hpp"
#include "core/text.hpp"
#include "recording_core/session_setup.hpp"
#include "dictation/frontmost_app.hpp"

namespace ql::dictation {

std::string read_dictation_stt_backend(SettingsStores& settings) {
  auto stored = app::read_settings_value(settings, "dictation_stt_backend");
  if (stored && *stored && (*stored)->is_string()) {
    // The view points into the stored JSON, hence the copy on return. " deepgram " gives
    // "deepgram", while " auto " falls through to the transcription backend.
    const std::string_view trimmed = text::trim_white_space((*stored)->get_ref<const std::string&>());
    if (!trimmed.empty() && trimmed != "auto") return std::string(trimmed);
  }
  return recording_core::read_transcription_backend(settings);
}

Task<Result<recording_core::DictationBeginPayload>> dictation_begin(DictationServices services,
                                                                    std::shared_ptr<app::SharedAppState> state) {
  recording_core::DictationBeginPayload payload;
  payload.backend = read_dictation_stt_backend(services.settings);
  payload.frontmost_app = co_await get_frontmost_app(services);
  auto locked = co_await state->try_lock_for(services.clock(), kDictationStateWait);
  if (!locked) co_return fail(std::string(kDictationBusy));
  app::AppState& s = **locked;
  const std::optional<std::string> id = co_await s.current_recording_id->get();
  {
    // The paused flag and the start marker are read together, as one
    // consistent view.
    auto paused = co_await s.is_paused->read();
    auto starting = co_await s.starting_recording_id->read();
    payload.recording_status.is_paused = *paused;
    // A running recording counts as starting too, so is_recording is never true while is_starting
    // is false.
    payload.recording_status.is_starting = starting->has_value() || id.has_value();
  }
  payload.recording_status.is_recording = id.has_value();
  payload.recording_status.session_id = id;
  payload.current_recording_id = id;
  co_return payload;
}

}  // namespace ql::dictation
