#pragma once
// The local transcription server's side of the live transcription
// protocol: its transcript message, the backend a connection uses (from the
// `transcription_backend` setting) and the preferred language (from
// `transcription_language`).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::transcription {

// {"text","timestamp","source","is_final"[,"sequence"]} in this order; the
// greeting carries no sequence.
struct TranscriptMessage {
  std::string text;
  std::int64_t timestamp = 0;  // ms since the Unix epoch, UTC
  std::string source;          // "mic", "speaker", "system" for the greeting
  bool is_final = true;
  std::optional<std::uint64_t> sequence;
};
Result<std::string> encode_transcript_message(const TranscriptMessage& message);

inline constexpr const char* kServerGreetingText = "Transcription server connected";

enum class TranscriptionBackendKind { Whisper, Parakeet, AppleSpeech, Deepgram, Groq, OpenAI };

struct TranscriptionBackend {
  TranscriptionBackendKind kind = TranscriptionBackendKind::Whisper;
  std::optional<std::string> model;  // Groq and OpenAI only
  bool operator==(const TranscriptionBackend&) const = default;

  bool remote() const { return kind == TranscriptionBackendKind::Groq || kind == TranscriptionBackendKind::OpenAI; }
  // Backends transcribed by the local engine.
  bool whisper_family() const {
    return kind == TranscriptionBackendKind::Whisper || kind == TranscriptionBackendKind::AppleSpeech ||
           kind == TranscriptionBackendKind::Deepgram;
  }
};

// Exact, case-sensitive, untrimmed: "parakeet", "apple_speech", "deepgram",
// "groq", "openai", "groq:<model>", "openai:<model>" (the model trimmed; none
// when blank); anything else is Whisper.
TranscriptionBackend parse_transcription_backend(std::string_view text);
// The log form: "Whisper", …, "Groq(None)", "OpenAI(Some(\"whisper-1\"))".
std::string backend_debug_text(const TranscriptionBackend& backend);
// "whisper-large-v3-turbo" for Groq, "gpt-4o-transcribe" for OpenAI.
std::string remote_model_or_default(const TranscriptionBackend& backend);
// Samples kept per live buffer: 96000 (6 s) for Parakeet, Groq and OpenAI,
// else 128000 (8 s).
std::size_t live_buffer_cap(const TranscriptionBackend& backend);

// Reads one key of "settings.json"; nullopt when the store or the key is
// missing.
using SettingReader = std::function<std::optional<nlohmann::json>(std::string_view key)>;

// Reads "settings.json" of the application data folder through `stores`
// (which must outlive the reader) on every call.
SettingReader settings_json_reader(SettingsStores& stores);

// The setting's text ("whisper" when missing or not a text), logged at info
// as "Transcription backend from settings: {}", parsed.
TranscriptionBackend transcription_backend_from_settings(const SettingReader& read);

// The language code of a `transcription_language` text: trimmed; empty or
// "auto" (any case) is none; else the part before the first "_" or "-",
// trimmed, with ASCII letters lower-cased ("en-US" gives "en", "pt_BR"
// "pt", " FR " "fr"); none too when nothing stands before the cut.
std::optional<std::string> parse_transcription_language(std::string_view stored);

// `transcription_language`: trimmed; empty or "auto" (any case) is none;
// else the part before the first "_" or "-", trimmed and lower-cased, when
// `known` accepts it (otherwise a warning and none).
std::optional<std::string> preferred_transcription_language(const SettingReader& read,
                                                            const std::function<bool(std::string_view)>& known);

}  // namespace ql::transcription
