#pragma once
// The language-model backends, the texts the settings store keeps them
// under, and the readers of the two roles' settings: the chat role
// (`llm_backend`) and the summarisation role (`summarization_backend`).
// Readers never cache: every call reads "settings.json" again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::llm {

// In this fixed order: the first three are the local backends.
enum class LlmBackendKind : std::uint8_t { AppleFoundation, LlamaRun, Ollama, OpenAi, Anthropic, Groq, QlAgent };

struct LlmBackend {
  LlmBackendKind kind = LlmBackendKind::LlamaRun;
  // Ollama and Groq only: the model after "ollama:" or "groq:" (may be empty).
  std::optional<std::string> model;
  bool operator==(const LlmBackend&) const = default;
};

// Exactly "apple_foundation", "openai", "anthropic" or "ql_agent" give their
// backend; a text beginning with "ollama" (or "groq") gives Ollama (Groq),
// with the model after "ollama:" ("groq:") when the next character is a
// colon; every other text, "llama_run" and the empty text among them, gives
// LlamaRun. Case-sensitive; never fails.
LlmBackend parse_llm_backend(std::string_view text);

// The settings text of a backend ("ollama:llama3.2" with a model).
std::string llm_backend_settings_text(const LlmBackend& backend);
// "Apple Foundation", "llama-run", "Ollama", "OpenAI", "Anthropic", "Groq",
// "Quillory Agent".
std::string_view llm_backend_display_name(LlmBackendKind kind);
// The characters of context the router reports for the backend.
std::uint32_t llm_backend_context_limit(LlmBackendKind kind);
bool is_local_backend(LlmBackendKind kind);

// The stored text of the role's key; when absent or not a JSON string, the
// platform's default ("apple_foundation" where the on-device model is
// available, else "llama_run"). Errors: the settings store's text.
Result<std::string> get_llm_backend_setting(SettingsStores& settings);
Result<std::string> get_summarization_backend_setting(SettingsStores& settings);
// The same, parsed.
Result<LlmBackend> read_llm_backend(SettingsStores& settings);
Result<LlmBackend> read_summarization_backend(SettingsStores& settings);

}  // namespace ql::llm
