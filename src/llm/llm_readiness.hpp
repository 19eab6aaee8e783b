#pragma once
// Whether the chosen language-model backend can be used right now, and if
// not, what the user must do: a reason text, never an error. Every check
// asks afresh; nothing is cached. Also the local-AI switch `llm_enabled`.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "llm/backend.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

inline constexpr std::string_view kLocalAiOff = "Local AI is turned off in Settings \u2192 AI & Models.";
inline constexpr std::string_view kDownloadLocalModel = "Download a local model in Settings \u2192 AI & Models.";
// The fixed estimate reported while a local model is set.
inline constexpr int kLoadedModelRamMb = 1500;

struct LlmBackendReadiness {
  std::string backend;  // the canonical name
  bool ready = false;
  std::optional<std::string> reason;  // absent when ready
  bool operator==(const LlmBackendReadiness&) const = default;
};

// "llm_enabled" when it is a JSON boolean, else false; the store's error
// text when it cannot be opened.
Result<bool> read_llm_enabled(SettingsStores& settings);
// Stores the switch and saves; switching off also drops the local model
// (empties the record's slot).
Result<void> set_llm_enabled(const LlmServices& llm, bool enabled);

// The canonical name ("ollama:<m>", "groq:<m>" with a model).
std::string llm_backend_canonical_name(const LlmBackend& backend);
// Never fails: every problem of the probes becomes a reason text.
Task<LlmBackendReadiness> validate_llm_selection(const LlmServices& llm, LlmBackend backend);
// The summarisation backend's readiness; the store's error text.
Task<Result<LlmBackendReadiness>> assess_llm_backend_ready(const LlmServices& llm);

// Nothing when the summarisation (chat) backend is ready, or when it is not
// but a local backend the router falls back to can answer; otherwise the
// text the calling command fails with.
Task<std::optional<std::string>> summary_llm_context(const LlmServices& llm);
Task<std::optional<std::string>> chat_llm_context(const LlmServices& llm);

// {enabled, model_loaded, model_name, ram_usage_mb, assistant_ready,
// assistant_backend, assistant_reason, summarization_ready,
// summarization_backend, summarization_reason}.
Task<Result<nlohmann::ordered_json>> get_llm_status(const LlmServices& llm);

}  // namespace ql::llm
