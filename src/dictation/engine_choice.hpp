#pragma once
// Which engines serve a dictation, read afresh from "settings.json" at every
// use: the provider that streams while the key is held, and the engine that
// transcribes a captured clip afterwards. Nothing here fails: a store that
// cannot be read counts as holding neither key.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/stream_failures.hpp"

namespace ql::dictation {

// The Quillory cloud models dictation streaming accepts after
// "ql_transcription:".
inline constexpr std::string_view kQuilloryStreamModels[] = {
    "gpt-transcribe", "gpt-4o-transcribe", "gpt-live-transcribe", "gpt-realtime-whisper", "gpt-4o-mini-transcribe"};

// "dictation_stt_backend" trimmed, unless it is missing, not a text, blank
// or exactly "auto".
std::optional<std::string> read_dictation_choice(SettingsStores& settings);

// True for "whisper", "parakeet", "apple_speech", "ql_transcription",
// "groq", "openai" and any name beginning "ql_transcription:", "groq:" or
// "openai:".
bool is_known_transcription_backend(std::string_view name);

// The dictation name when given (if known, else none); otherwise the
// transcription name when known.
std::optional<std::string> pick_dictation_transcription_backend(const std::optional<std::string>& dictation,
                                                                const std::string& transcription);

// The streaming provider of the effective dictation engine: "apple_speech",
// "deepgram", "ql_transcription" or "ql_transcription:<accepted model>";
// none for every other name (an unaccepted model is logged).
std::optional<DictationStreamProvider> resolve_dictation_stt_backend(SettingsStores& settings);

// The engine name that transcribes a captured clip: the dictation choice
// or the transcription backend when it has a clip path of its own; else
// "whisper" when a Whisper model is installed, else the transcription
// backend as stored.
std::string resolve_local_dictation_backend(const DictationServices& services);

// ---- the commands ----

// The stored choice trimmed, or "auto" (also when unreadable).
std::string get_dictation_stt_backend(SettingsStores& settings);
// Stores `backend` trimmed; blank or "auto" removes the key. Any name is
// accepted. Fails with the settings store's error text.
Result<void> set_dictation_stt_backend(SettingsStores& settings, std::string_view backend);

}  // namespace ql::dictation
