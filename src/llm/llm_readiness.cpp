// Decides whether a language-model backend can answer now and turns each obstacle into a reason
// text. validate_llm_selection does the checking, one branch per backend kind, and the other
// readiness functions feed it a backend read from the settings. summary_llm_context and
// chat_llm_context pass its verdict through context_of, which lets a request go ahead when a local
// backend can take over. get_llm_status does not weigh that fallback, so it can report a backend
// as not ready while requests to it still succeed.
#define QL_LOG_TARGET "quillory_recorder_lib::llm"
#include "llm/llm_readiness.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/local_models.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/router_legs.hpp"
#include "platform/app_settings.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"

namespace ql::llm {
namespace {

LlmBackendReadiness not_ready(std::string backend, std::string_view reason) {
  return {std::move(backend), false, std::string(reason)};
}

// Asks only whether a key came back from the store. The key is not tried against the provider
// here, so a revoked key still counts as ready.
Task<bool> key_stored(const LlmServices& llm, providers::CloudProvider provider) {
  co_return (co_await providers::load_stored_api_key(*llm.providers, provider)).has_value();
}

// The slot is asked first, which spares the disk. With an empty slot a model file in the folder is
// enough: after local AI is switched off and on again the slot is empty, yet a downloaded file
// still makes this true. Creating the manager also creates the models folder when it is missing.
bool local_model_available(const LlmModelSlot& slot) {
  if (is_llm_model_loaded(slot)) return true;
  auto folder = LlmModelManager::create();
  return folder && folder->resolve_llm_model_path().has_value();
}

Task<std::optional<std::string>> context_of(const LlmServices& llm, Result<LlmBackend> backend,
                                            std::string_view fallback) {
  // A settings store that could not be read ends here with its own error text; no backend is
  // known, so neither the probes nor the fallbacks are tried.
  if (!backend) co_return backend.error().message;
  auto readiness = co_await validate_llm_selection(llm, *backend);
  if (readiness.ready) co_return std::nullopt;
  // The router falls back to the local backends: while one of them can
  // answer, the chosen one's trouble does not stop the request. Local AI
  // switched off is the user's choice, not a trouble.
  if (readiness.reason == kLocalAiOff) co_return std::string(kLocalAiOff);
  for (const auto& other : local_fallbacks()) {
    // The chosen kind was just found not ready, so it is not asked again. The others are asked one
    // at a time in the list's order, and the first that can answer ends the search.
    if (other.kind == backend->kind || !co_await local_backend_available(llm, other.kind)) continue;
    QL_INFO("", "{} is not ready ({}); the request falls back to {}", readiness.backend,
            readiness.reason.value_or(std::string(fallback)), other.event_payload);
    co_return std::nullopt;
  }
  co_return readiness.reason.value_or(std::string(fallback));
}

}  // namespace

Result<bool> read_llm_enabled(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  auto value = store->get("llm_enabled");
  // The type is tested before get<bool>, which throws on a JSON value of another type. A stored
  // string "true" therefore reads as off.
  return value && value->is_boolean() && value->get<bool>();
}

Result<void> set_llm_enabled(const LlmServices& llm, bool enabled) {
  auto store = QL_TRY(platform::open_app_settings_file(llm.settings, "settings.json"));
  store->set("llm_enabled", enabled);
  // Saving comes before the slot is cleared: if the save fails, the function returns here and the
  // model in use stays in place.
  QL_TRY(store->save());
  QL_INFO("", "LLM feature {}", enabled ? "enabled" : "disabled");
  if (!enabled) clear_llm_model_path(*llm.model_slot);
  return {};
}

std::string llm_backend_canonical_name(const LlmBackend& backend) {
  switch (backend.kind) {
    case LlmBackendKind::AppleFoundation:
      return "apple_foundation";
    case LlmBackendKind::LlamaRun:
      return "llama_run";
    case LlmBackendKind::Ollama:
      // A backend with model "mistral:7b" gives "ollama:mistral:7b"; the name may thus hold more
      // than one colon, and only the first separates kind from model.
      return backend.model ? "ollama:" + *backend.model : "ollama";
    case LlmBackendKind::OpenAi:
      return "openai";
    case LlmBackendKind::Anthropic:
      return "anthropic";
    case LlmBackendKind::Groq:
      return backend.model ? "groq:" + *backend.model : "groq";
    case LlmBackendKind::QlAgent:
      return "ql_agent";
  }
  // Reached only by a value that matches no case. A new backend kind needs its own case above, or
  // it would be reported under the local runner's name.
  return "llama_run";
}

// The backend is taken by value because the coroutine still uses it after its awaits; the services
// are a reference and must outlive the task. Each failed check leaves at once with its reason, and
// a branch that breaks out of the switch means ready.
Task<LlmBackendReadiness> validate_llm_selection(const LlmServices& llm, LlmBackend backend) {
  std::string name = llm_backend_canonical_name(backend);
  switch (backend.kind) {
    case LlmBackendKind::AppleFoundation: {
      const auto status = get_apple_intelligence_status().llm;
      if (!status.available) co_return not_ready(std::move(name), status.reason);
      break;
    }
    case LlmBackendKind::LlamaRun: {
      const auto enabled = read_llm_enabled(llm.settings);
      // A store that cannot be opened counts as switched off, since this function has no error to
      // return. context_of compares against this exact text, so both must use the same constant.
      if (!enabled || !*enabled) co_return not_ready(std::move(name), kLocalAiOff);
      if (!local_model_available(*llm.model_slot)) co_return not_ready(std::move(name), kDownloadLocalModel);
      break;
    }
    case LlmBackendKind::Ollama: {
      const auto server = ollama_server(llm);
      // A server that refuses gets its own text built from the probe; any other state but Running
      // is reported as not running. The model list is asked for only after this test.
      if (const auto probe = co_await probe_ollama(*server); probe.kind == OllamaProbe::Kind::Refusing)
        co_return not_ready(std::move(name), ollama_refusing_text(probe));
      else if (probe.kind != OllamaProbe::Kind::Running)
        co_return not_ready(std::move(name), "Ollama is not running.");
      auto models = co_await ollama_list_models(*server);
      if (!models) co_return not_ready(std::move(name), "Dozovoza could not read the models installed in Ollama.");
      // Without a named model, one installed model of any name is enough.
      if (!backend.model) {
        if (models->empty()) co_return not_ready(std::move(name), "Install an Ollama model before selecting Ollama.");
        break;
      }
      // The match is by prefix because Ollama lists names with a tag: a selected "mistral" is
      // found as "mistral:latest".
      const bool installed =
          std::ranges::any_of(*models, [&](const OllamaModelInfo& m) { return m.name.starts_with(*backend.model); });
      if (!installed) co_return not_ready(std::move(name), "The selected Ollama model is not available.");
      break;
    }
    case LlmBackendKind::OpenAi:
      if (!co_await key_stored(llm, providers::CloudProvider::OpenAi))
        co_return not_ready(std::move(name),
                            "OpenAI API key not configured. Add your key in Settings \u2192 AI & Models.");
      break;
    case LlmBackendKind::Anthropic:
      if (!co_await key_stored(llm, providers::CloudProvider::Anthropic))
        co_return not_ready(std::move(name),
                            "Anthropic API key not configured. Add your key in Settings \u2192 AI & Models.");
      break;
    case LlmBackendKind::Groq:
      if (!co_await key_stored(llm, providers::CloudProvider::Groq))
        co_return not_ready(std::move(name),
                            "Groq API key not configured. Add your key in Settings \u2192 AI & Models.");
      break;
    case LlmBackendKind::QlAgent:
      // The token is checked first; without one the workspace is not looked at. Both failures give
      // the same text.
      if (!co_await cloud::get_valid_access_token(*llm.cloud) || !cloud::require_selected_workspace(llm.settings))
        co_return not_ready(std::move(name), "Quillory login and workspace selection are required.");
      break;
  }
  co_return LlmBackendReadiness{std::move(name), true, std::nullopt};
}

Task<Result<LlmBackendReadiness>> assess_llm_backend_ready(const LlmServices& llm) {
  auto backend = QL_CO_TRY(read_summarization_backend(llm.settings));
  co_return co_await validate_llm_selection(llm, std::move(backend));
}

Task<std::optional<std::string>> summary_llm_context(const LlmServices& llm) {
  // The Result is handed over unopened, so that context_of can turn a failed read into the text
  // the command shows.
  co_return co_await context_of(llm, read_summarization_backend(llm.settings),
                                "Summarization backend is not configured.");
}

Task<std::optional<std::string>> chat_llm_context(const LlmServices& llm) {
  co_return co_await context_of(llm, read_llm_backend(llm.settings), "AI chat backend is not configured.");
}

// Only a failed settings read makes the whole status an error. A backend that is not ready is a
// normal answer, carried in its ready and reason fields.
Task<Result<LlmStatus>> get_llm_status(const LlmServices& llm) {
  const bool enabled = QL_CO_TRY(read_llm_enabled(llm.settings));
  const bool model_loaded = is_llm_model_loaded(*llm.model_slot);
  auto model_name = get_llm_model_path(*llm.model_slot);
  auto assistant_backend = QL_CO_TRY(read_llm_backend(llm.settings));
  auto assistant = co_await validate_llm_selection(llm, std::move(assistant_backend));
  // The check runs anew even when both features use the same backend, so one status call can probe
  // Ollama twice.
  auto summarization = QL_CO_TRY(co_await assess_llm_backend_ready(llm));
  // The values are matched to LlmStatus by position. Several neighbours share a type, so two
  // swapped lines could still compile and report the wrong field.
  co_return LlmStatus{enabled,
                      model_loaded,
                      std::move(model_name),
                      model_loaded ? std::optional<int>(kLoadedModelRamMb) : std::nullopt,
                      assistant.ready,
                      std::move(assistant.backend),
                      std::move(assistant.reason),
                      summarization.ready,
                      std::move(summarization.backend),
                      std::move(summarization.reason)};
}

}  // namespace ql::llm
