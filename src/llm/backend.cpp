/*
 * Converts between settings text and backend values, and looks up each backend's name and context
 * limit in one table. A role's read opens the settings file, takes the stored string or the
 * default, and hands it to the parser. Unknown stored text therefore ends as LlamaRun, while a
 * failure to open the file goes back to the caller.
 */
#include "llm/backend.hpp"

#include <array>

#include "llm/apple_intelligence.hpp"
#include "platform/app_settings.hpp"

namespace ql::llm {

namespace {

struct BackendFacts {
  std::string_view settings_text;
  std::string_view display_name;
  std::uint32_t context_limit;
};

// Rows must follow the order of LlmBackendKind, because facts() uses the enum value as an
// unchecked index: Groq is 5 and reads the sixth row. A row left out would still compile, leaving
// empty texts and a limit of 0 at the end.
constexpr std::array<BackendFacts, 7> kBackends{{
    {"apple_foundation", "Apple Foundation", 16000},
    {"llama_run", "llama-run", 30000},
    {"ollama", "Ollama", 30000},
    {"openai", "OpenAI", 100000},
    {"anthropic", "Anthropic", 100000},
    {"groq", "Groq", 100000},
    {"ql_agent", "Quillory Agent", 100000},
}};

const BackendFacts& facts(LlmBackendKind kind) { return kBackends[static_cast<std::size_t>(kind)]; }

// "ollama" or "groq" at the start, with a model after "<prefix>:".
std::optional<LlmBackend> prefixed(std::string_view text, std::string_view prefix, LlmBackendKind kind) {
  if (!text.starts_with(prefix)) return std::nullopt;
  LlmBackend backend{kind, std::nullopt};
  // Splits at the first colon only, so "ollama:a:b" gives the model "a:b". "ollama:" gives an
  // empty model, while "ollama" and "ollama2" give none.
  if (text.size() > prefix.size() && text[prefix.size()] == ':') backend.model = std::string(text.substr(prefix.size() + 1));
  return backend;
}

std::string default_backend_text() {
  return get_apple_intelligence_status().llm.available ? "apple_foundation" : "llama_run";
}

Result<std::string> backend_setting(SettingsStores& settings, std::string_view key) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  // An empty string counts as a stored value and is returned as it is, not replaced by the
  // default.
  if (auto value = store->get(key); value && value->is_string()) return value->get<std::string>();
  return default_backend_text();
}

}  // namespace

LlmBackend parse_llm_backend(std::string_view text) {
  if (text == "apple_foundation") return {LlmBackendKind::AppleFoundation, std::nullopt};
  if (auto b = prefixed(text, "ollama", LlmBackendKind::Ollama)) return *b;
  if (auto b = prefixed(text, "groq", LlmBackendKind::Groq)) return *b;
  if (text == "openai") return {LlmBackendKind::OpenAi, std::nullopt};
  if (text == "anthropic") return {LlmBackendKind::Anthropic, std::nullopt};
  if (text == "ql_agent") return {LlmBackendKind::QlAgent, std::nullopt};
  return {LlmBackendKind::LlamaRun, std::nullopt};
}

std::string llm_backend_settings_text(const LlmBackend& backend) {
  std::string text(facts(backend.kind).settings_text);
  // Other kinds drop their model, because the parser matches them by whole text: "openai:x" would
  // read back as LlamaRun.
  if (backend.model && (backend.kind == LlmBackendKind::Ollama || backend.kind == LlmBackendKind::Groq))
    text += ":" + *backend.model;
  return text;
}

std::string_view llm_backend_display_name(LlmBackendKind kind) { return facts(kind).display_name; }

std::uint32_t llm_backend_context_limit(LlmBackendKind kind) { return facts(kind).context_limit; }

// Depends on the enum order: a kind inserted before Ollama would count as local.
bool is_local_backend(LlmBackendKind kind) { return kind <= LlmBackendKind::Ollama; }

Result<std::string> get_llm_backend_setting(SettingsStores& settings) {
  return backend_setting(settings, "llm_backend");
}

Result<std::string> get_summarization_backend_setting(SettingsStores& settings) {
  return backend_setting(settings, "summarization_backend");
}

Result<LlmBackend> read_llm_backend(SettingsStores& settings) {
  return parse_llm_backend(QL_TRY(get_llm_backend_setting(settings)));
}

Result<LlmBackend> read_summarization_backend(SettingsStores& settings) {
  return parse_llm_backend(QL_TRY(get_summarization_backend_setting(settings)));
}

}  // namespace ql::llm
