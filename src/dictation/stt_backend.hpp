#pragma once
// The engine that transcribes a whole dictation clip, chosen by a backend
// name from the settings. Every caller that transcribes a clip parses the
// name here, so they all agree.

#include <optional>
#include <string>
#include <string_view>

namespace ql::dictation {

enum class DictationSttEngine { Parakeet, AppleSpeech, Quillory, Groq, OpenAi, Whisper };

struct DictationSttBackend {
  DictationSttEngine engine = DictationSttEngine::Whisper;
  // Groq and OpenAI only: the model after the colon, trimmed; none when
  // blank or not given.
  std::optional<std::string> model;
  bool operator==(const DictationSttBackend&) const = default;
};

// Exact case: "parakeet"; "apple_speech"; "ql_transcription", or
// "ql_transcription:" and at least one character (the model is not kept);
// "groq" or "groq:<model>"; "openai" or "openai:<model>"; every other name
// ("whisper", "deepgram", the empty name, "Groq") is Whisper. Never fails.
DictationSttBackend parse_dictation_stt_backend(std::string_view name);

}  // namespace ql::dictation
