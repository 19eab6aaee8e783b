#include "transcription/server_protocol.hpp"
#include "transcription/transcription_language.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "json/text.hpp"

namespace ql::transcription {

Result<std::string> encode_transcript_message(const TranscriptMessage& m) {
  try {
    nlohmann::ordered_json j;
    j["text"] = m.text;
    j["timestamp"] = m.timestamp;
    j["source"] = m.source;
    j["is_final"] = m.is_final;
    if (m.sequence) j["sequence"] = *m.sequence;
    return j.dump();
  } catch (const std::exception& e) {
    return fail(e.what());  // text that is not UTF-8
  }
}

TranscriptionBackend parse_transcription_backend(std::string_view text) {
  using K = TranscriptionBackendKind;
  auto with_model = [](K kind, std::string_view rest) {
    auto model = json::trim_white_space(rest);
    return TranscriptionBackend{kind, model.empty() ? std::nullopt : std::optional<std::string>(model)};
  };
  if (text == "parakeet") return {K::Parakeet, std::nullopt};
  if (text == "apple_speech") return {K::AppleSpeech, std::nullopt};
  if (text == "deepgram") return {K::Deepgram, std::nullopt};
  if (text == "groq") return {K::Groq, std::nullopt};
  if (text == "openai") return {K::OpenAI, std::nullopt};
  if (text.starts_with("groq:")) return with_model(K::Groq, text.substr(5));
  if (text.starts_with("openai:")) return with_model(K::OpenAI, text.substr(7));
  return {K::Whisper, std::nullopt};
}

std::string backend_debug_text(const TranscriptionBackend& b) {
  using K = TranscriptionBackendKind;
  auto model = [&] { return b.model ? fmt::format("Some(\"{}\")", *b.model) : std::string("None"); };
  switch (b.kind) {
    case K::Whisper: return "Whisper";
    case K::Parakeet: return "Parakeet";
    case K::AppleSpeech: return "AppleSpeech";
    case K::Deepgram: return "Deepgram";
    case K::Groq: return fmt::format("Groq({})", model());
    case K::OpenAI: return fmt::format("OpenAI({})", model());
  }
  return "Whisper";
}

std::string remote_model_or_default(const TranscriptionBackend& b) {
  if (b.model) return *b.model;
  return b.kind == TranscriptionBackendKind::Groq ? "whisper-large-v3-turbo" : "gpt-4o-transcribe";
}

std::size_t live_buffer_cap(const TranscriptionBackend& b) {
  return (b.kind == TranscriptionBackendKind::Parakeet || b.remote()) ? 96000 : 128000;
}

SettingReader settings_json_reader(SettingsStores& stores) {
  return [&stores](std::string_view key) -> std::optional<nlohmann::json> {
    auto file = settings_file_path();
    if (!file) return std::nullopt;
    auto store = stores.open(*file);
    if (!store) return std::nullopt;
    return (*store)->get(key);
  };
}

TranscriptionBackend transcription_backend_from_settings(const SettingReader& read) {
  std::string text = "whisper";
  if (read)
    if (auto v = read("transcription_backend"); v && v->is_string()) text = v->get<std::string>();
  QL_INFO("", "Transcription backend from settings: {}", text);
  return parse_transcription_backend(text);
}

std::optional<std::string> parse_transcription_language(std::string_view stored) {
  auto code = normalize_transcription_language(stored);
  if (code && code->empty()) return std::nullopt;  // "-en": no code before the cut
  return code;
}

std::optional<std::string> preferred_transcription_language(const SettingReader& read,
                                                            const std::function<bool(std::string_view)>& known) {
  if (!read) return std::nullopt;
  auto v = read("transcription_language");
  if (!v || !v->is_string()) return std::nullopt;
  const std::string stored = v->get<std::string>();
  auto code = parse_transcription_language(stored);
  if (!code) return std::nullopt;
  if (known && known(*code)) return code;
  QL_WARN("[TranscriptServer]", "Invalid transcription_language \"{}\", using auto-detect",
          std::string(json::trim_white_space(stored)));
  return std::nullopt;
}

}  // namespace ql::transcription
