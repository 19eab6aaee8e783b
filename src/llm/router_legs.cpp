// Runs one prompt on Apple's model, the local runner, Ollama or the agent, and tells the router
// which local backends could take over. Each leg checks first that its backend can be used, then
// generates, and sends the completion event only once it holds a good answer, so an early return
// never signals completion. The local runner's leg also needs a model path in the shared slot,
// which load_local_model_if_needed puts there before the run. Pieces are sent by the leg itself
// for Apple and Ollama; for the runner and the agent, the token event is handed on to the call
// that does the work.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::router"
#include "llm/router_legs.hpp"

#include <fmt/format.h>

#include <array>
#include <exception>

#include "cloud/auth_context.hpp"
#include "cloud/agent_chat.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/chat_format.hpp"
#include "llm/inference.hpp"
#include "llm/local_models.hpp"
#include "llm/local_runs.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/prompt_tokens.hpp"
#include "providers/chat_events.hpp"
#include "providers/llama3_text.hpp"

namespace ql::llm {

Result<void> load_local_model_if_needed(const LlmServices& llm) {
  // A path already set wins over whatever the folder would choose, so a model picked earlier is
  // not replaced by a later request.
  if (is_llm_model_loaded(*llm.model_slot)) return {};
  const auto folder = QL_TRY(LlmModelManager::create());
  const auto path = folder.resolve_llm_model_path();
  if (!path) return fail(std::string(kNoLlmModelInstalled));
  return set_llm_model_path(llm, *path);
}

bool local_runner_available(const LlmModelSlot& slot) {
  // A folder that cannot be opened is not an error here: the test falls through to the slot, which
  // may still hold a path.
  if (auto folder = LlmModelManager::create(); folder && folder->resolve_llm_model_path()) return true;
  return is_llm_model_loaded(slot);
}

std::span<const LocalFallback> local_fallbacks() {
  // Static storage is required because the returned span only points at the array. The order of
  // the entries is the order of the attempts, so moving a row changes which backend takes over
  // first.
  static constexpr std::array<LocalFallback, 3> kFallbacks{{
      {LlmBackendKind::AppleFoundation, "apple_foundation", "LLM Router: Falling back to Apple Intelligence",
       "LLM Router: Summarization falling back to Apple Intelligence"},
      {LlmBackendKind::Ollama, "ollama", "LLM Router: Falling back to Ollama",
       "LLM Router: Summarization falling back to Ollama"},
      {LlmBackendKind::LlamaRun, "llama_run", "LLM Router: Falling back to local llama-run",
       "LLM Router: Summarization falling back to local llama-run"},
  }};
  return kFallbacks;
}

Task<bool> local_backend_available(const LlmServices& llm, LlmBackendKind kind) {
  // Ollama is the one kind whose check waits on a server; the other two are answered on the spot.
  if (kind == LlmBackendKind::Ollama) co_return co_await ollama_is_running(*ollama_server(llm));
  if (kind == LlmBackendKind::AppleFoundation) co_return apple_llm_available();
  // The cloud kinds and the agent end here with false, so they are never reported as a local
  // fallback.
  co_return kind == LlmBackendKind::LlamaRun && local_runner_available(*llm.model_slot);
}

std::optional<std::uint32_t> local_model_trained_context(const LlmServices& llm) {
  const auto path = local_runner_model(llm);
  // No model at all and a model whose training context is unknown both come back as nullopt; a
  // caller cannot tell them apart.
  if (!path) return std::nullopt;
  return local_model_chat(*path).trained_context;
}

bool apple_llm_available() { return get_apple_intelligence_status().llm.available; }

// The token limit is ignored: the parameter is unnamed and nothing passes it on.
Task<Result<std::string>> apple_llm_generate(const LlmServices& llm, std::string prompt, std::string token_event,
                                             std::uint32_t /*max_tokens*/) {
  QL_INFO("", "LLM Router: Checking Apple Foundation Models availability...");
  const auto status = get_apple_intelligence_status().llm;
  QL_INFO("", "LLM Router: Apple LLM status - available: {}, reason: {}", status.available, status.reason);
  if (!status.available) co_return fail(fmt::format("Apple Foundation Models not available: {}", status.reason));
  const std::string plain = providers::llama3_prompt_to_plain_text(prompt);
  QL_INFO("", "LLM Router: Creating Apple LLM session...");
  auto session = create_apple_llm_session();
  if (!session) co_return std::unexpected(std::move(session).error());
  // This call is not awaited and returns the whole answer at once, so the front end gets it as a
  // single piece rather than a stream.
  auto answer = apple_foundation_complete(*session, plain);
  if (!answer) {
    const auto& why = answer.error().message;
    // The error is recognised by its wording, and the match is case-sensitive: "Exceeded" counts,
    // "exceeded" alone does not. Rewording the text where it is produced would let the raw error
    // through in place of the advice to change engines.
    if (why.find("context window") != std::string::npos || why.find("Exceeded") != std::string::npos)
      co_return fail(std::string(kAppleRecordingTooLong));
    co_return std::unexpected(std::move(answer).error());
  }
  // An empty answer sends no piece but still counts as a success, so the completion event follows.
  if (!answer->empty()) providers::emit_router_token(llm.events, token_event, *answer);
  providers::emit_router_complete(llm.events, token_event);
  co_return std::move(*answer);
}

std::function<void(const LocalRunWait&)> tell_local_run_waiting(const LlmServices& llm, std::string token_event) {
  // The program's event bus, not the record: a run's holds are told while
  // the run lasts, which may be a moment past its caller's record.
  return [&events = llm.events, token_event = std::move(token_event)](const LocalRunWait& wait) {
    // The return below keeps a transcription hold from being told a second time as a queue wait.
    // Both events carry the number of requests ahead and differ in the reason given last.
    if (wait.reason == LocalRunWaitReason::Transcription) {
      QL_INFO("", "LLM Router: local model waits for the recording's transcription to end ({} request(s) ahead)",
              wait.ahead);
      providers::emit_router_waiting(events, token_event, wait.ahead, providers::kLlmWaitingForTranscription);
      return;
    }
    QL_INFO("", "LLM Router: local model busy, waiting behind {} request(s)", wait.ahead);
    providers::emit_router_waiting(events, token_event, wait.ahead, providers::kLlmWaitingForQueue);
  };
}

Task<Result<std::string>> llama_run_generate(const LlmServices& llm, std::string prompt, std::string token_event,
                                             std::uint32_t max_tokens) {
  // Must come before the run, which works on the slot's model; a loading error ends the leg with
  // nothing queued.
  QL_CO_TRY(load_local_model_if_needed(llm));
  // The prompt is moved because this is its last use, while token_event is copied: the wait
  // callback and the completion event still need it.
  LocalModelRun run{.prompt = std::move(prompt), .max_tokens = max_tokens, .token_event = token_event};
  run.on_wait = tell_local_run_waiting(llm, token_event);
  auto outcome = co_await run_local_model(llm, std::move(run));
  // Failure has two layers. An empty outcome.run means there is no result at all and fault says
  // why; a filled one may still hold the run's own error, which the next line returns unchanged.
  // Testing only the outer layer would send completion after a failed run.
  if (!outcome.run) co_return fail(std::move(outcome.fault));
  if (!*outcome.run) co_return std::move(*outcome.run);
  providers::emit_router_complete(llm.events, token_event);
  co_return std::move(*outcome.run);
}

Task<Result<std::string>> ollama_stream_generate(const LlmServices& llm, std::optional<std::string> model,
                                                 std::string prompt, std::string token_event) {
  const auto server = ollama_server(llm);
  // Anything but Running stops the leg before a model is looked up. A refusing server gets a text
  // built from the probe, and every other state gets the fixed "not running" one.
  if (const auto probe = co_await probe_ollama(*server); probe.kind != OllamaProbe::Kind::Running)
    co_return fail(probe.kind == OllamaProbe::Kind::Refusing ? ollama_refusing_text(probe)
                                                             : std::string(kOllamaNotRunningLeg));
  if (!model) {
    auto first = co_await first_ollama_model(*server);
    // The listing can fail, or succeed and name nothing; each has its own error. The double
    // dereference further down relies on both having been ruled out.
    if (!first) co_return std::unexpected(std::move(first).error());
    if (!*first) co_return fail(std::string(kNoOllamaModelsLeg));
    model = std::move(**first);
  }
  QL_INFO("", "LLM Router: Using Ollama model: {}", *model);
  // The callback borrows llm and token_event by reference, which holds because the call is awaited
  // here, while both still exist. A callback kept beyond this call would need copies.
  auto answer = co_await ollama_generate(
      *server, std::move(*model), providers::llama3_prompt_to_plain_text(prompt), std::nullopt,
      [&llm, &token_event](const std::string& piece) { providers::emit_router_token(llm.events, token_event, piece); });
  if (!answer) co_return answer;
  providers::emit_router_complete(llm.events, token_event);
  co_return answer;
}

Task<Result<std::string>> agent_chat_stream(const LlmServices& llm, std::string prompt, std::string token_event,
                                            std::uint32_t /*max_tokens*/) {
  // Only the presence of a token matters here; its value is dropped. Login is tested before the
  // workspace, so a user lacking both is told to log in first.
  if (!co_await cloud::get_valid_access_token(*llm.cloud)) co_return fail(std::string(kAgentLoginRequired));
  if (!cloud::require_selected_workspace(llm.settings)) co_return fail(std::string(kAgentWorkspaceRequired));
  const bool staging = cloud::use_staging_environment(llm.cloud->environment);
  auto answer = co_await cloud::stream_agent_chat(*llm.cloud, providers::llama3_prompt_to_plain_text(prompt),
                                                  std::nullopt, std::nullopt, staging, token_event);
  // The agent's own error type is reduced to its text, because the router works with plain
  // messages.
  if (!answer) co_return fail(answer.error().message());
  providers::emit_router_complete(llm.events, token_event);
  co_return std::move(*answer);
}

}  // namespace ql::llm
