/*
 * Maps a backend name to an engine by trying exact names first, then the two prefixes that may
 * carry a model, and falls back to Whisper.
 */
#include "dictation/stt_backend.hpp"

#include <utility>

#include "core/text.hpp"

namespace ql::dictation {

DictationSttBackend parse_dictation_stt_backend(std::string_view name) {
  using E = DictationSttEngine;
  if (name == "parakeet") return {E::Parakeet, std::nullopt};
  if (name == "apple_speech") return {E::AppleSpeech, std::nullopt};
  constexpr std::string_view kQuillory = "ql_transcription";
  constexpr std::string_view kQuilloryModel = "ql_transcription:";
  if (name == kQuillory || (name.starts_with(kQuilloryModel) && name.size() > kQuilloryModel.size()))
    return {E::Quillory, std::nullopt};
  for (auto [prefix, engine] : {std::pair{std::string_view("groq"), E::Groq},
                                std::pair{std::string_view("openai"), E::OpenAi}}) {
    if (name == prefix) return {engine, std::nullopt};
    // The colon must follow the prefix directly: "groq: abc " gives Groq with model "abc", "groq:
    // " gives Groq without a model, and "groqx" matches nothing here and ends as Whisper.
    if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == ':') {
      const std::string_view model = text::trim_white_space(name.substr(prefix.size() + 1));
      if (model.empty()) return {engine, std::nullopt};
      return {engine, std::string(model)};
    }
  }
  return {E::Whisper, std::nullopt};
}

}  // namespace ql::dictation
