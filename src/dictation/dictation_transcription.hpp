#pragma once
// The last step of a saved dictation snippet: its final transcript and
// outcome, from the streamed text when the stream delivered one, otherwise
// from transcribing the saved audio again (the saved-audio retry). Both are
// stored on the snippet's row and the front end is told with
// "dictation-session-finalized".

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/runtime.hpp"
#include "db/database.hpp"
#include "dictation/dictation_services.hpp"
#include "recording_core/dictation_outcome.hpp"

namespace ql::dictation {

inline constexpr const char* kDatabaseUnavailableMessage =
    "Dozovoza could not load the saved snippet while finalizing dictation.";
inline constexpr const char* kAudioUnavailableMessage = "Dozovoza could not locate the saved audio for transcription.";
inline constexpr const char* kNoSpeechInSavedAudioMessage =
    "The transcription engine could not detect speech in the saved audio.";
inline constexpr const char* kTranscriptSaveFailedMessage =
    "The transcription finished, but Dozovoza could not save the text. Retry from Dictations.";

// The record's audio converter, else one over FFmpeg's codecs.
std::shared_ptr<const audio_encoder::AudioConverter> clip_audio_converter(const DictationServices& services);

// The whole-clip pass over the audio file saved in a snippet's folder, with
// the clip engine the settings name: silence (no samples, or the energy
// gate refused them), the filtered text with the label of the engine that
// produced it, or an error text.
struct SavedClipSilent {};
struct SavedClipText {
  std::string text;
  std::string label;
};
using SavedClipPass = std::variant<SavedClipSilent, SavedClipText, std::string>;
Task<SavedClipPass> transcribe_saved_clip(DictationServices services, std::filesystem::path folder);

// Never fails: every problem becomes the stage, code and message of the
// stored outcome and of the event. Without a database (null) nothing is
// read or stored but the event is still emitted. `primary_failure` is the
// first backend's failure (for example the stream's) that this pass may
// recover.
Task<void> run_dictation_transcription(DictationServices services, std::shared_ptr<db::Database> database,
                                       std::string snippet_id, std::string backend,
                                       std::optional<std::string> streamed_transcript,
                                       std::optional<recording_core::PrimaryDictationFailure> primary_failure);

}  // namespace ql::dictation
