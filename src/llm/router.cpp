// Sends a prompt to the backend set for the chat or the summary role and, when that leg fails, to
// a local one. Both entry points read their setting, await run_leg and return at once on success.
// After a failure they walk local_fallbacks() in order, passing over the failed kind and those
// that are not available, and run_fallback announces each leg it starts. They differ in how they
// end: chat returns the first available fallback's result whatever it is, while a summary goes on
// until one succeeds.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::router"
#include "llm/router.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/logger.hpp"
#include "llm/ollama.hpp"
#include "llm/router_legs.hpp"
#include "providers/anthropic.hpp"
#include "providers/chat_events.hpp"
#include "providers/groq.hpp"
#include "providers/openai.hpp"
#include "providers/provider_services.hpp"

namespace ql::llm {
namespace {

// Runs `backend`'s leg.
Task<Result<std::string>> run_leg(const LlmServices& llm, const LlmBackend& backend, const std::string& prompt,
                                  const std::string& token_event, std::uint32_t max_tokens) {
  // There is no default and each listed kind returns, so the failure below the switch is reached
  // only by a value outside these cases. Only Ollama and Groq are handed a model name, and
  // Ollama's leg takes no token limit, so max_tokens has no effect on it.
  switch (backend.kind) {
    case LlmBackendKind::AppleFoundation:
      co_return co_await apple_llm_generate(llm, prompt, token_event, max_tokens);
    case LlmBackendKind::LlamaRun:
      co_return co_await llama_run_generate(llm, prompt, token_event, max_tokens);
    case LlmBackendKind::Ollama:
      co_return co_await ollama_stream_generate(llm, backend.model, prompt, token_event);
    case LlmBackendKind::OpenAi:
      co_return co_await providers::router_stream_openai(*llm.providers, prompt, token_event, max_tokens);
    case LlmBackendKind::Anthropic:
      co_return co_await providers::router_stream_anthropic(*llm.providers, prompt, token_event, max_tokens);
    case LlmBackendKind::Groq:
      co_return co_await providers::router_stream_groq(*llm.providers, backend.model, prompt, token_event, max_tokens);
    case LlmBackendKind::QlAgent:
      co_return co_await agent_chat_stream(llm, prompt, token_event, max_tokens);
  }
  co_return fail("Unknown language-model backend");
}

// Announces and runs the fallback leg; Ollama always on its first model.
Task<Result<std::string>> run_fallback(const LlmServices& llm, const LocalFallback& fallback, std::string_view log_line,
                                       const std::string& prompt, const std::string& token_event,
                                       std::uint32_t max_tokens) {
  QL_INFO("", "{}", log_line);
  providers::emit_chat_event(llm.events, kLlmFallbackEvent, EventBus::Payload(std::string(fallback.event_payload)));
  // No model name is carried over from the setting, since that name belongs to the backend that
  // failed; nullopt makes the Ollama leg ask its server for one.
  co_return co_await run_leg(llm, LlmBackend{fallback.kind, std::nullopt}, prompt, token_event, max_tokens);
}

}  // namespace

std::string summarization_failure(LlmBackendKind backend, std::string_view message) {
  return fmt::format("Summarization with {} (your configured engine) failed: {}", llm_backend_display_name(backend),
                     message);
}

Task<Result<std::string>> chat_with_fallback(const LlmServices& llm, std::string prompt, std::string token_event,
                                             std::uint32_t max_tokens) {
  // A setting that cannot be read ends the call here, before any leg runs, so it leads to no
  // fallback.
  const auto backend = QL_CO_TRY(read_llm_backend(llm.settings));
  const auto name = llm_backend_display_name(backend.kind);
  QL_INFO("", "LLM Router: Using {} backend (context limit: {} chars)", name, llm_backend_context_limit(backend.kind));
  auto answer = co_await run_leg(llm, backend, prompt, token_event, max_tokens);
  if (answer) co_return answer;

  // Any backend that fails hands over once, to the first other one that
  // can answer: a stopped Ollama to the local model file, as a cloud
  // provider without a key does.
  QL_WARN("", "LLM Router: {} backend failed ({}), attempting fallback to local", name, answer.error().message);
  // The kind is compared first, so the failed backend is not probed. With Ollama set and stopped,
  // Apple is asked, Ollama is skipped, and the local runner gets the prompt if it has a model. The
  // co_return in the loop is what limits chat to one fallback.
  for (const auto& fallback : local_fallbacks())
    if (fallback.kind != backend.kind && co_await local_backend_available(llm, fallback.kind))
      co_return co_await run_fallback(llm, fallback, fallback.chat_log, prompt, token_event, max_tokens);
  QL_ERROR("", "LLM Router: No fallback available");
  co_return answer;
}

// Takes max_tokens before token_event, the other way round from chat_with_fallback.
Task<Result<std::string>> summarize_with_fallback(const LlmServices& llm, std::string prompt, std::uint32_t max_tokens,
                                                  std::string token_event) {
  const auto backend = QL_CO_TRY(read_summarization_backend(llm.settings));
  const auto name = llm_backend_display_name(backend.kind);
  QL_INFO("", "LLM Router: Using {} backend for summarization", name);
  auto answer = co_await run_leg(llm, backend, prompt, token_event, max_tokens);
  if (answer) co_return answer;

  // The message is moved out, so answer is spent from here on and the final error has to be built
  // from first_error.
  const std::string first_error = std::move(answer).error().message;
  QL_WARN("", "LLM Router: {} summarization failed ({}), attempting local fallback", name, first_error);
  for (const auto& fallback : local_fallbacks()) {
    // With Groq set, up to three local legs can run in turn; with Ollama set, at most two.
    if (fallback.kind == backend.kind || !co_await local_backend_available(llm, fallback.kind)) continue;
    // A fallback that fails is passed over; only the configured backend's
    // error is reported.
    auto fallback_answer = co_await run_fallback(llm, fallback, fallback.summary_log, prompt, token_event, max_tokens);
    if (fallback_answer) co_return fallback_answer;
  }
  // Reached both when no fallback was available and when each one tried has failed.
  co_return fail(summarization_failure(backend.kind, first_error));
}

}  // namespace ql::llm
