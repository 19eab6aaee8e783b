#pragma once
// transcribe_audio_file: one finished dictation clip as plain text, by the
// engine the dictation settings chose. Each engine is one leg; a leg returns
// the text or fails with the text the user reads, and a failure goes back to
// the caller unchanged (no leg falls back to another; the caller decides).
//
//   whisper            the clip's samples through the process's Whisper
//                      model cache (found with find_whisper_model)
//   ql_transcription   the Quillory cloud's bounded file transcription of
//                      the clip's audio file ("retranscribe-progress" names
//                      the file's folder as the recording id)
//   groq, openai       the provider's file transcription with the user's key;
//                      their CloudErrors come back in debug form
//                      ("InvalidApiKey", "ProviderError { code: \"503\", ...")
//   parakeet,          not available on this platform: fixed texts
//   apple_speech
//
// The groq, openai, ql_transcription and apple_speech legs need the audio
// file ("<leg> requires an audio file" without one); the whisper leg uses
// only the samples (32-bit float, mono, 16 kHz). The whisper leg's load and
// inference run on the blocking pool, so a caller's time-out ends the wait
// at once (the inference then runs to its end and its result is dropped).
// The whisper leg goes first: the clean-up's kept runner (which the arming
// may still be loading or reading ahead on) is held still while the clip is
// transcribed (hold_cleanup_runner).
// Keeps no state between calls; safe to run several at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/stt_backend.hpp"
#include "llm/warm_runner.hpp"

namespace ql::dictation {

inline constexpr const char* kParakeetUnavailable = "Parakeet feature not enabled. Build with --features parakeet";
inline constexpr const char* kAppleSpeechUnavailable = "Apple Speech requires macOS";
inline constexpr const char* kNoDictationWhisperModel = "no Whisper model available for dictation";
// The recording id the cloud leg reports when the clip's folder has no name.
inline constexpr const char* kDictationProgressId = "dictation";

// What the record refers to must outlive the task (the program's parts do).
Task<Result<std::string>> transcribe_audio_file(DictationSttBackend backend, DictationServices services,
                                                std::vector<float> samples,
                                                std::optional<std::filesystem::path> audio_file);

// Starts loading the Whisper model the whisper leg will use (and its
// warm-up) on the blocking pool, for a dictation that has just begun: the
// user speaks while it loads, and the leg then finds it in the cache (or
// waits for the load already under way) instead of starting it when the key
// is released. Nothing happens when no model is installed; a failed load is
// only logged (the leg reports its own when it runs). The clean-up's kept
// runner is held still while the model loads. With kNoArmingWaitProcessors
// usable processors or fewer the load has no warm-up. What the record refers to
// must outlive the task (the program's parts do).
void start_whisper_model_preload(const DictationServices& services);

// A hold on the clean-up's kept runner (llm::WarmLocalRunner::hold_still),
// shared by the work of the speech step; null when the record has none.
std::shared_ptr<llm::WarmLocalRunner::Hold> hold_cleanup_runner(const DictationServices& services);

// The recording id of the cloud leg's progress: the name of the folder
// holding `audio_file` when it has one that is valid UTF-8, else
// "dictation".
std::string clip_progress_id(const std::filesystem::path& audio_file);

}  // namespace ql::dictation
