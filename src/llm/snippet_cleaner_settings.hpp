#pragma once
// The dictation snippet cleaner's three settings in "settings.json": which
// backend ("snippet_cleaner_backend"), which model ("snippet_cleaner_model")
// and the user's extra instructions ("snippet_cleaner_instructions"); the
// readers through which the settings commands and the clean-up learn the
// backend and model in force; and the setters behind the front end's
// commands. Unless the user chooses otherwise the cleaner follows the
// summarisation backend, and its model follows its backend.
//
// Nothing is cached and nothing is locked: every call reads the store
// again, and each setter writes its keys and saves once (no roll-back after
// a failed save). A bad stored value (an unknown name, an empty model, a
// value that is not a string) reads as missing.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr std::size_t kSnippetCleanerInstructionsLimit = 1200;

// Trimmed and lower-cased; a name beginning with "ollama" (six bytes or
// more) is "ollama", one beginning with "groq" is "groq": the model part of
// "ollama:<model>" is dropped, never stored.
std::string parse_snippet_cleaner_backend(std::string_view name);
// One of "llama_run", "ollama", "openai", "anthropic", "groq", "ql_agent",
// "apple_foundation".
bool is_valid_snippet_cleaner_backend(std::string_view normalized);

// The stored backend when valid, else the summarisation setting (or its
// platform default) when it normalises to a valid name, else "llama_run".
// Errors: the settings store's text.
Result<std::string> read_snippet_cleaner_backend(SettingsStores& settings);
// The stored model (trimmed) when not blank; otherwise the backend's
// default: the configured model of the OpenAI or Anthropic key; for Groq
// and Ollama the model after "groq:"/"ollama:" in the summarisation
// setting, else the configured Groq model or the first model a running
// Ollama server lists; for the local runner the active model file's name or
// the file that would run; none for the cloud agent and the Apple model.
// Errors: the store's text, read_snippet_cleaner_backend's, the local model
// folder's (local runner only). An Ollama server that is down gives none.
Task<Result<std::optional<std::string>>> read_snippet_cleaner_model(const LlmServices& llm);

// An optional model as the log lines show it: Some("name") (JSON escapes
// inside the quotes) or None.
std::string snippet_cleaner_model_debug(const std::optional<std::string>& model);

// "default" resets backend and model to null (following the summarisation
// backend again); any other valid name is checked (the Apple model's
// availability, the provider's stored key, a Quillory session) and stored
// with the model reset to null. Errors: "Invalid snippet cleaner backend:
// <normalised>", the checks' texts, the store's texts.
Task<Result<void>> set_snippet_cleaner_backend(const LlmServices& llm, std::string_view backend);
// Stores the trimmed model, or null when none or blank; no check.
Result<void> set_snippet_cleaner_model(SettingsStores& settings, const std::optional<std::string>& model);
// Trimmed, none when empty, cut to its first 1200 characters.
std::optional<std::string> normalize_snippet_cleaner_instructions(const std::optional<std::string>& instructions);
// Stores normalize_snippet_cleaner_instructions of the value (null for none).
Result<void> set_snippet_cleaner_instructions(SettingsStores& settings, const std::optional<std::string>& instructions);
// The stored instructions trimmed; empty when none. Errors: the store's text.
Result<std::string> get_snippet_cleaner_instructions(SettingsStores& settings);
// Whether a non-blank string is stored as the backend (an invalid name
// counts). Errors: the store's text.
Result<bool> is_snippet_cleaner_backend_explicit(SettingsStores& settings);

}  // namespace ql::llm
