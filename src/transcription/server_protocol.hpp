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
#include <vector>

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

// The audio of an {"type":"audio",...} message: the numbers of its "data"
// array as 32-bit floats (anything else in the array is skipped; no array,
// no samples) and its "source" ("mixed" when absent or not a text).
struct AudioMessage {
  std::vector<float> samples;
  std::string source = "mixed";
  bool operator==(const AudioMessage&) const = default;
};
// Nullopt for a value that is not an audio message.
std::optional<AudioMessage> audio_message_of(const nlohmann::json& message);
// The same, read straight from the text when it is written the way the
// recorder's own client writes it: "data" first, the array's numbers
// without white space. A stream sends tens of thousands of numbers a
// second, which need no value tree. Nullopt for a text in any other form,
// valid or not, which the general reader then takes; whenever this gives
// a message, the general reader gives the same one.
std::optional<AudioMessage> read_audio_message_fast(std::string_view text);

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
