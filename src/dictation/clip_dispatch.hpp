#pragma once
// Whole-clip transcription of a dictation that no live stream transcribed:
// the engine the settings ask for runs first and, when it fails or gives
// nothing usable, the local Whisper engine runs on the same samples.
//
// Each engine runs as transcribe_audio_file (clip_transcription.hpp) runs
// it; a DictationClipEngines in the services record takes its place (tests
// script the engines with one).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/stt_backend.hpp"

namespace ql::dictation {

// One engine on one clip, no fallback: the text as the engine gave it, or
// its error text. `samples` are mono 16000 Hz and outlive the call.
class DictationClipEngines {
 public:
  virtual ~DictationClipEngines() = default;
  virtual Task<Result<std::string>> transcribe(DictationServices services, DictationSttBackend engine,
                                               std::span<const float> samples,
                                               std::optional<std::filesystem::path> audio_file) = 0;
};

struct ClipTranscript {
  std::string text;   // as the engine produced it, not trimmed
  std::string label;  // "parakeet", "whisper", "apple_speech", "ql_transcription", "groq", "openai"
  bool operator==(const ClipTranscript&) const = default;
};

// The label of the engine whose text is returned.
std::string_view dictation_engine_label(const DictationSttBackend& engine);

// The requested engine; on its failure, or a text that is blank after
// trimming ("{label} produced no usable text"), Whisper on the same
// samples, logged "[dictation] {label} failed: {error}; whisper fallback".
// Whisper's own failure is returned without a fallback; when the fallback
// fails its error is returned. Parakeet and Apple Speech are not available
// here and always fail over, as do the file engines without a file.
Task<Result<ClipTranscript>> transcribe_dictation_clip(DictationServices services, std::span<const float> samples,
                                                       std::optional<std::filesystem::path> audio_file,
                                                       DictationSttBackend engine);

// The local Whisper engine alone (its text may be empty).
Task<Result<std::string>> transcribe_dictation_with_whisper(DictationServices services, std::span<const float> samples);

}  // namespace ql::dictation
