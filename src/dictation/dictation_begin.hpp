#pragma once
// The commands that frame a dictation from the dictation bar:
// dictation_begin tells the front end which speech backend will transcribe,
// which application the text is meant for and whether a recording is in
// progress. Replacing already-pasted text with its cleaned version is not
// offered: the paste anchor and the replacement both answer false.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "dictation/dictation_services.hpp"
#include "recording_core/recording_status.hpp"

namespace ql::dictation {

inline constexpr std::string_view kDictationBusy =
    "Dozovoza is busy. Try dictation again when recording has finished.";
// How long the dictation commands wait for the recording state.
inline constexpr std::chrono::milliseconds kDictationStateWait{500};

// The backend a dictation transcribes with: "dictation_stt_backend" of
// "settings.json", trimmed, when it is a text other than blank and "auto";
// otherwise the transcription backend ("whisper" when unset). Never fails.
std::string read_dictation_stt_backend(SettingsStores& settings);

// {backend, frontmostApp, recordingStatus {isRecording, isPaused,
// isStarting, sessionId}, currentRecordingId}. isStarting is set while a
// recording is starting or running. Fails with kDictationBusy when the
// recording state stays locked for kDictationStateWait. Stores nothing.
Task<Result<recording_core::DictationBeginPayload>> dictation_begin(DictationServices services,
                                                                    std::shared_ptr<app::SharedAppState> state);

}  // namespace ql::dictation
