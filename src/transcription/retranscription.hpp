#pragma once
// Re-transcription of a saved recording: its audio file transcribed again by
// a chosen engine, and everything the recording holds as its transcript
// replaced (the transcript files in its folder and the five transcript
// columns of its row), after a one-time backup of the transcript it
// replaces. Progress reaches the front end as "retranscribe-started",
// "retranscribe-progress" and "retranscribe-completed".
//
// Engines, by their exact backend text: "whisper" (local, the whole
// recording in one pass of the engine, with progress per 10-second piece), "apple_speech" (local Whisper here, reported as "whisper"),
// "parakeet" (not in this build), "deepgram", "openai[:model]",
// "groq[:model]", "ql_transcription" (the cloud in bounded WAV chunks).
//
// A run is one task; blocking work goes to the blocking pool. It takes no
// lock of its own: the retranscribe_recording command keeps the set of
// running re-transcriptions. The local leg's model file is the caller's to
// choose (models::whisper_model_file_choice): the model catalogue sits above
// this folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "transcription/local_whisper.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/transcription_services.hpp"

namespace ql::transcription {

inline constexpr const char* kPreRetranscribeBackupFile = "transcript.pre-retranscribe.txt";
// The local leg's piece: 10 seconds at 16 kHz, the step of its progress.
inline constexpr std::size_t kWhisperChunkSamples = 160'000;

struct TranscriptProviderMetadata {
  std::string provider;
  std::string diarization_mode;  // "local", "off", "deepgram" or "quillory"
  std::optional<std::string> model;
  std::optional<std::string> diarization_model;  // always none
  bool operator==(const TranscriptProviderMetadata&) const = default;
};

// Whether `backend` (its exact text) is heard by the local engine here:
// "whisper", and "apple_speech", which falls back to it.
bool heard_by_local_engine(std::string_view backend);

// The row's provider columns for the label the engine reported.
TranscriptProviderMetadata transcript_provider_metadata(std::string_view label,
                                                        const transcription::TranscriptData& transcript);

// The local leg over samples (16 kHz mono), counted in 10-second pieces:
// the whole recording heard in one call of the engine
// (whisper_transcribe_samples_with, whisper_recording_params), on one
// inference state of the model in `model_file` (loaded through the
// process's model cache), progress "transcribing" k/T for every piece as
// the engine reaches it (the first as it begins, the rest at the latest as
// it ends); the text as one "mixed" segment. The state is freed at the end
// and the memory it held given back. A task that is dropped or cancelled
// ends the engine's work at its next step. Error: "Whisper transcription
// failed on chunk {k}: {engine's text}", k the last piece the engine had
// reached.
Task<Result<transcription::TranscriptData>> whisper_transcribe_file_chunks(const TranscriptionServices& services,
                                                                           std::string recording_id,
                                                                           std::vector<float> samples,
                                                                           WhisperModelFile model_file);
// Loads the file's samples ("loading_audio"), readies the model, runs the
// pieces, then "saving" at 100.
Task<Result<transcription::TranscriptData>> retranscribe_with_whisper(const TranscriptionServices& services,
                                                                      std::string recording_id,
                                                                      std::filesystem::path audio_file,
                                                                      WhisperModelFile model_file);

// run_retranscription: the label of the engine that produced the new
// transcript, or the text the user reads. `backend_override` none: the
// `transcription_backend` setting. `emit_events` false (a dictation
// snippet) leaves out "retranscribe-started", the pipeline's own
// "transcribing" and "retranscribe-completed". `whisper_model_file`: the
// local leg's model file.
Task<Result<std::string>> run_retranscription(const TranscriptionServices& services, const db::Database& database,
                                              std::string recording_id, std::optional<std::string> backend_override,
                                              bool emit_events, WhisperModelFile whisper_model_file);

// The stage, stable code and message a failed snippet retry records.
struct RetranscribeErrorClass {
  std::string stage;
  std::string code;
  std::string message;
  bool operator==(const RetranscribeErrorClass&) const = default;
};
RetranscribeErrorClass classify_retranscribe_error(std::string_view error);

}  // namespace ql::transcription
