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
#include "json/codec.hpp"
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

// The local-AI switch, the local model in use (its estimated memory while
// one is set) and the readiness of the two backends; each absent value null.
struct LlmStatus {
  bool enabled = false;
  bool model_loaded = false;
  std::optional<std::string> model_name;
  std::optional<int> ram_usage_mb;
  bool assistant_ready = false;
  std::string assistant_backend;
  std::optional<std::string> assistant_reason;
  bool summarization_ready = false;
  std::string summarization_backend;
  std::optional<std::string> summarization_reason;
};
inline auto json_declaration(std::type_identity<LlmStatus>) {
  using namespace json::decl;
  using S = LlmStatus;
  return record<S>("LlmStatus", field("enabled", &S::enabled), field("model_loaded", &S::model_loaded),
                   field("model_name", &S::model_name), field("ram_usage_mb", &S::ram_usage_mb),
                   field("assistant_ready", &S::assistant_ready), field("assistant_backend", &S::assistant_backend),
                   field("assistant_reason", &S::assistant_reason),
                   field("summarization_ready", &S::summarization_ready),
                   field("summarization_backend", &S::summarization_backend),
                   field("summarization_reason", &S::summarization_reason));
}
Task<Result<LlmStatus>> get_llm_status(const LlmServices& llm);

}  // namespace ql::llm
