/*
 * Works out which model a backend named in the settings would use, without running it. Both
 * coroutines trim the text, take a name written after a prefix first, and only then compare the
 * bare backend names. The answer then comes from the provider services, from questions to the
 * Ollama server or from the local model managers. Failures of the server or the managers are
 * turned into none, so the caller does not learn the reason.
 */
#include "llm/model_names.hpp"

#include "core/text.hpp"
#include "llm/ollama.hpp"
#include "models/model_manager.hpp"
#include "models/parakeet_manager.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"

namespace ql::llm {
namespace {

// The trimmed rest of `text` after `prefix`: empty optional when `text`
// does not start with it; an optional holding none when the rest is blank.
std::optional<std::optional<std::string>> named_after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  const auto rest = text::trim_white_space(text.substr(prefix.size()));
  // The outer optional is engaged here, so for "groq:" the caller returns none at once. Only the
  // outer none, as for plain "groq", sends it on to the next comparison.
  if (rest.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(rest));
}

}  // namespace

std::optional<std::string> llama_run_model_name(const std::optional<std::string>& active,
                                                const LlmModelManager& folder) {
  if (active) return active;
  const auto path = folder.resolve_llm_model_path();
  if (!path || !path->has_filename()) return std::nullopt;
  // Bytes that are not UTF-8 are replaced, so the text may differ from the name on disk: it suits
  // a label, not opening the file.
  return text::utf8_lossy(path->filename().native());
}

Task<std::optional<std::string>> chat_model_for_backend(const LlmServices& llm, std::string_view backend) {
  const auto name = text::trim_white_space(backend);
  // A name in the setting wins without a check that it exists: " ollama: llama3 " is trimmed twice
  // and gives "llama3" with no request to the server.
  if (auto model = named_after(name, "groq:")) co_return std::move(*model);
  if (auto model = named_after(name, "ollama:")) co_return std::move(*model);
  if (name == "groq")
    co_return co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Groq);
  if (name == "openai")
    co_return co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::OpenAi);
  if (name == "anthropic")
    co_return co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Anthropic);
  if (name == "ollama") {
    const auto server = ollama_server(llm);
    // The probe comes before the listing because its default limit is 2 seconds against 5, so an
    // absent server is given up sooner. The shared pointer keeps the server record alive across
    // the awaits.
    if (!co_await ollama_is_running(*server)) co_return std::nullopt;
    auto first = co_await first_ollama_model(*server);
    // This tests for a failed listing. A listing that worked but was empty passes on as the none
    // held inside the result.
    if (!first) co_return std::nullopt;
    co_return std::move(*first);
  }
  if (name == "llama_run") {
    auto folder = LlmModelManager::create();
    if (!folder) co_return std::nullopt;
    co_return llama_run_model_name(folder->read_active_llm_model(), *folder);
  }
  co_return std::nullopt;
}

Task<std::optional<std::string>> transcription_model_for_backend(const LlmServices& llm, std::string_view backend) {
  const auto name = text::trim_white_space(backend);
  if (auto model = named_after(name, "groq:")) co_return std::move(*model);
  if (auto model = named_after(name, "openai:")) co_return std::move(*model);
  if (name == "groq")
    co_return co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Groq);
  // The provider services are not asked here, unlike in chat_model_for_backend, so a configured
  // OpenAI model does not change this name.
  if (name == "openai") co_return std::string("gpt-4o-transcribe");
  if (name == "deepgram")
    co_return co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Deepgram);
  if (name == "whisper") {
    auto manager = models::ModelManager::create({llm.runtime, llm.events, llm.settings});
    if (!manager) co_return std::nullopt;
    if (auto active = manager->get_active_model()) co_return active;
    auto installed = manager->list_installed_model_files();
    // front() on an empty vector is undefined behaviour, so this test must stay ahead of it.
    if (installed.empty()) co_return std::nullopt;
    co_return std::move(installed.front());
  }
  if (name == "parakeet") {
    if (!llm.speech_models) co_return std::nullopt;
    auto manager = models::ParakeetModelManager::create(*llm.speech_models);
    if (!manager) co_return std::nullopt;
    // There is no step down to an installed model as for "whisper": with no active model the
    // answer is none.
    co_return manager->read_active_parakeet_model();
  }
  co_return std::nullopt;
}

}  // namespace ql::llm
