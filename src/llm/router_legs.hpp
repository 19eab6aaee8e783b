#pragma once
// The language-model router's legs for the local backends (Apple's
// on-device model, the local runner `llama-run`, a local Ollama server) and
// for the Quillory agent. A leg runs one request on one backend: it emits
// each non-empty piece of the answer as `token_event` (the piece as a JSON
// string) as soon as it has it, emits "llm-complete" (null) once after a
// success and nothing after a failure, and returns the whole answer or an
// error text. For a providers::request_token_event both carry the request id
// instead (providers/chat_events.hpp). A failed emit is ignored. The legs of OpenAI, Anthropic and
// Groq (providers/openai.hpp, providers/anthropic.hpp, providers/groq.hpp) keep the same
// contract.
//
// Prompts come in the Llama-3 chat template; the local runner gets them
// unchanged, every other leg turns them into plain text first. No leg
// retries. Any number of legs may run at once; the local runner's legs
// share only the record's model slot (llm/model_slot.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cloud/quillory_session.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "llm/backend.hpp"
#include "llm/llm_services.hpp"

namespace ql::llm {

struct LocalRunWait;  // local_runs.hpp

inline constexpr std::string_view kNoLlmModelInstalled = "No LLM model installed";
inline constexpr std::string_view kOllamaNotRunningLeg = "Ollama is not running. Please start Ollama and try again.";
inline constexpr std::string_view kNoOllamaModelsLeg =
    "No Ollama models available. Please pull a model first (e.g., 'ollama pull llama3.2')";
inline constexpr std::string_view kAgentLoginRequired = cloud::kQuilloryLoginRequiredText;
inline constexpr std::string_view kAgentWorkspaceRequired =
    "Quillory workspace required. Select a workspace in Settings \u2192 Account.";
inline constexpr std::string_view kAppleRecordingTooLong =
    "This recording is too long for Apple Intelligence (~15 min max). Try using a Local LLM model instead, which "
    "can handle much longer recordings (2+ hours). Go to Settings \u2192 AI & Models to change your Summarization "
    "engine.";

// One local backend the router may fall back to, in the order tried, with
// its "llm-fallback" payload and its log lines.
struct LocalFallback {
  LlmBackendKind kind;
  std::string_view event_payload;
  std::string_view chat_log;
  std::string_view summary_log;
};
// Apple, Ollama, the local runner.
std::span<const LocalFallback> local_fallbacks();
// Whether the backend could answer now: Apple's model is available, Ollama
// answers its probe, the local runner has a model (local_runner_available).
// Asked at the moment of each decision; nothing is remembered.
Task<bool> local_backend_available(const LlmServices& llm, LlmBackendKind kind);

// When no model path is set in the record's slot: the file the models
// folder would run becomes it. Errors: the folder's, "No LLM model
// installed", or set_llm_model_path's (the file vanished). With a path set
// already the folder is not looked at.
Result<void> load_local_model_if_needed(const LlmServices& llm);

// Whether the local runner could run now: the models folder holds a file
// to run, or a model path is set already. Touches nothing.
bool local_runner_available(const LlmModelSlot& slot);

// The context the local runner's model was trained for (the slot's model,
// else the one the models folder would run), when its file or catalogue
// entry tells it.
std::optional<std::uint32_t> local_model_trained_context(const LlmServices& llm);

// Whether Apple's on-device language model is available (never here).
bool apple_llm_available();

// Apple's on-device model: "Apple Foundation Models not available: <reason>"
// here, where it never is (after logging the availability check).
Task<Result<std::string>> apple_llm_generate(const LlmServices& llm, std::string prompt, std::string token_event,
                                             std::uint32_t max_tokens);

// What a local run's caller is told while it waits, and when its run is
// held for a transcription: the log line, and "llm-waiting"
// (providers/chat_events.hpp) named by `token_event`'s request id when it
// has one. The function refers to `llm`'s event bus, which must outlive it.
std::function<void(const LocalRunWait&)> tell_local_run_waiting(const LlmServices& llm, std::string token_event);

// The local runner on the slot's model (load_local_model_if_needed first),
// run through the record's gate (llm/inference.hpp run_local_model): a
// caller that waits gets "llm-waiting" first. Errors: those of loading, the
// runner's (llm/inference.hpp), the gate's, or the text of a fault of its
// worker. Dropping the call stops its runner.
Task<Result<std::string>> llama_run_generate(const LlmServices& llm, std::string prompt, std::string token_event,
                                             std::uint32_t max_tokens);

// The local Ollama server, on `model` (an empty name too) or else its first
// listed model. Errors: "Ollama is not running. Please start Ollama and try
// again.", the listing's error, "No Ollama models available. Please pull a
// model first (e.g., 'ollama pull llama3.2')", or ollama_generate's.
Task<Result<std::string>> ollama_stream_generate(const LlmServices& llm, std::optional<std::string> model,
                                                 std::string prompt, std::string token_event);

// The Quillory agent, for a signed-in user with a workspace selected.
// Errors: "Quillory login required. Login in Settings → Account." (checked
// first), "Quillory workspace required. Select a workspace in Settings →
// Account.", or the agent chat's CloudError text. `max_tokens` is not sent.
Task<Result<std::string>> agent_chat_stream(const LlmServices& llm, std::string prompt, std::string token_event,
                                            std::uint32_t max_tokens);

}  // namespace ql::llm
