// complete_with_summarization_backend (llm/router.hpp): one prompt, one
// whole answer, on exactly the summarisation backend.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::router"
#include <exception>

#include "core/logger.hpp"

#include "cloud/agent_chat.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/inference.hpp"
#include "llm/ollama.hpp"
#include "llm/router.hpp"
#include "llm/router_legs.hpp"
#include "providers/anthropic.hpp"
#include "providers/api_keys.hpp"
#include "providers/chat_events.hpp"
#include "providers/chat_config.hpp"
#include "providers/groq.hpp"
#include "providers/llama3_text.hpp"
#include "providers/openai.hpp"
#include "providers/provider_services.hpp"

namespace ql::llm {
namespace {

constexpr std::string_view kAppleNotAvailable = "Apple Foundation Models not available";
constexpr std::string_view kOllamaNotRunning = "Ollama is not running";
constexpr std::string_view kNoOllamaModels = "No Ollama models available";

// An error of the request or run itself, wrapped with the backend's name.
template <class E>
std::unexpected<Error> run_failed(LlmBackendKind backend, const E& error) {
  // CloudError gives its text through a method and the other error types through a field. The
  // branch must be chosen at compile time, since the one that does not fit would not compile.
  if constexpr (std::is_same_v<E, cloud::CloudError>)
    return fail(summarization_failure(backend, error.message()));
  else
    return fail(summarization_failure(backend, error.message));
}

// Unavailability and a failed session are returned with their own text; only a failure of the
// completion itself gets the backend's name through run_failed.
Task<Result<std::string>> complete_on_apple(std::string_view prompt) {
  if (!apple_llm_available()) co_return fail(std::string(kAppleNotAvailable));
  const std::string plain = providers::llama3_prompt_to_plain_text(prompt);
  const auto session = QL_CO_TRY(create_apple_llm_session());
  auto answer = apple_foundation_complete(session, plain);
  if (!answer) co_return run_failed(LlmBackendKind::AppleFoundation, answer.error());
  co_return answer;
}

// This road hands the prompt to the model as it came, while the others turn it into plain text
// first.
Task<Result<std::string>> complete_on_llama_run(const LlmServices& llm, std::string prompt, std::uint32_t max_tokens,
                                                std::string request_event) {
  QL_CO_TRY(load_local_model_if_needed(llm));
  // The worker's own fault comes back as it is; the runner's error is
  // wrapped below.
  LocalModelRun run{.prompt = std::move(prompt), .max_tokens = max_tokens};
  // The event name is moved into the callback, and the callback has to be in place before `run` is
  // moved into the worker call.
  run.on_wait = tell_local_run_waiting(llm, std::move(request_event));
  auto outcome = co_await run_local_model(llm, std::move(run));
  // There are two levels to test: whether the worker produced a run result at all, and then
  // whether that result is an answer or the runner's error. Dereferencing `run` is valid only
  // after the first test.
  if (!outcome.run) co_return fail(std::move(outcome.fault));
  if (!*outcome.run) co_return run_failed(LlmBackendKind::LlamaRun, outcome.run->error());
  co_return std::move(*outcome.run);
}

Task<Result<std::string>> complete_on_ollama(const LlmServices& llm, std::optional<std::string> model,
                                             std::string_view prompt) {
  // One server record is held for the probe, the listing and the generation, so all three go to
  // the same address even if the slot is given another server meanwhile.
  const auto server = ollama_server(llm);
  // The two ways of not running get different texts: a server that answered, say, 500 is reported
  // with that status, and one that did not answer as not running.
  if (const auto probe = co_await probe_ollama(*server); probe.kind != OllamaProbe::Kind::Running)
    co_return fail(probe.kind == OllamaProbe::Kind::Refusing ? ollama_refusing_text(probe)
                                                             : std::string(kOllamaNotRunning));
  const std::string plain = providers::llama3_prompt_to_plain_text(prompt);
  // Without a name in the setting the first listed model is used. A failed listing returns its own
  // error, while an empty list gives kNoOllamaModels.
  if (!model) {
    auto first = QL_CO_TRY(co_await first_ollama_model(*server));
    if (!first) co_return fail(std::string(kNoOllamaModels));
    model = std::move(*first);
  }
  // No piece callback is passed, so a stream that breaks off leaves nothing behind and the caller
  // sees only the error. The token limit does not reach this road; ollama_generate's own size and
  // time limits bound the answer.
  auto answer = co_await ollama_generate(*server, std::move(*model), plain, std::nullopt);
  if (!answer) co_return run_failed(LlmBackendKind::Ollama, answer.error());
  co_return answer;
}

Task<Result<std::string>> complete_on_provider(const LlmServices& llm, const LlmBackend& backend,
                                               std::string_view prompt, std::uint32_t max_tokens) {
  std::string plain = providers::llama3_prompt_to_plain_text(prompt);
  providers::ChatConfig config;
  config.max_tokens = max_tokens;
  config.temperature = providers::kDefaultChatTemperature;
  // Each case fills this one result, so the wrapping of a failure with the backend's name is
  // written once, after the switch.
  cloud::CloudResult<std::string> answer;
  switch (backend.kind) {
    case LlmBackendKind::OpenAi:
      config.model = co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::OpenAi);
      answer = co_await providers::openai_chat_completion(*llm.providers, std::move(plain), std::nullopt, std::nullopt,
                                                          config);
      break;
    case LlmBackendKind::Anthropic:
      config.model = co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Anthropic);
      answer = co_await providers::anthropic_chat_completion(*llm.providers, std::move(plain), std::nullopt,
                                                             std::nullopt, std::nullopt, config);
      break;
    // complete_on sends just OpenAi, Anthropic and Groq here, so the default stands for Groq. A
    // new kind routed to this function needs its own case, or it would be sent to Groq.
    default:  // Groq
      // A model named in the setting takes precedence over the configured one; the two cases above
      // read the configured model alone.
      if (backend.model)
        config.model = *backend.model;
      else
        config.model = co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Groq);
      answer = co_await providers::groq_chat_once(*llm.providers, std::move(plain), std::nullopt, std::nullopt, config);
      break;
  }
  if (!answer) co_return run_failed(backend.kind, answer.error());
  co_return std::move(*answer);
}

// The agent gets the prompt and the choice of environment, but neither a model name nor the token
// limit.
Task<Result<std::string>> complete_on_agent(const LlmServices& llm, std::string_view prompt) {
  auto answer = co_await cloud::stream_agent_chat(*llm.cloud, providers::llama3_prompt_to_plain_text(prompt),
                                                  std::nullopt, std::nullopt,
                                                  cloud::use_staging_environment(llm.cloud->environment), std::nullopt);
  if (!answer) co_return run_failed(LlmBackendKind::QlAgent, answer.error());
  co_return std::move(*answer);
}

// One backend's road.
Task<Result<std::string>> complete_on(const LlmServices& llm, const LlmBackend& backend, const std::string& prompt,
                                      std::uint32_t max_tokens, const std::string& request_event) {
  switch (backend.kind) {
    case LlmBackendKind::AppleFoundation:
      co_return co_await complete_on_apple(prompt);
    case LlmBackendKind::LlamaRun:
      co_return co_await complete_on_llama_run(llm, prompt, max_tokens, request_event);
    case LlmBackendKind::Ollama:
      co_return co_await complete_on_ollama(llm, backend.model, prompt);
    case LlmBackendKind::OpenAi:
    case LlmBackendKind::Anthropic:
    case LlmBackendKind::Groq:
      co_return co_await complete_on_provider(llm, backend, prompt, max_tokens);
    case LlmBackendKind::QlAgent:
      co_return co_await complete_on_agent(llm, prompt);
  }
  // Every case above returns, so this is reached only by a kind without a case. It becomes an
  // ordinary failure, which still lets the caller try the local fallbacks.
  co_return fail("Unknown language-model backend");
}

}  // namespace

Task<Result<std::string>> complete_with_summarization_backend(const LlmServices& llm, std::string prompt,
                                                              std::uint32_t max_tokens, std::string request_event) {
  // A setting that cannot be read ends the call here: no fallback is tried, because no backend was
  // chosen.
  const auto backend = QL_CO_TRY(read_summarization_backend(llm.settings));
  // The prompt is passed by reference and copied where a road needs to own it, so it is still
  // whole for the fallbacks below.
  auto answer = co_await complete_on(llm, backend, prompt, max_tokens, request_event);
  if (answer) co_return answer;
  // The same walk as the streamed summary's, without its events: a title
  // or a summary after a stop has no page waiting on the pieces.
  QL_WARN("", "LLM Router: {} summarization failed ({}), attempting local fallback",
          llm_backend_display_name(backend.kind), answer.error().message);
  for (const auto& fallback : local_fallbacks()) {
    // The backend that has just failed is skipped before its availability is asked: after a
    // LlamaRun failure, a LlamaRun entry costs no second attempt and no probe.
    if (fallback.kind == backend.kind || !co_await local_backend_available(llm, fallback.kind)) continue;
    QL_INFO("", "{}", fallback.summary_log);
    // The fallback starts without a model name, so a name meant for the chosen backend, such as
    // one after "groq:", is not passed to Ollama, which then takes its first listed model. The
    // temporary backend lives until the awaited call has finished, which keeps the reference to it
    // valid.
    auto fallback_answer =
        co_await complete_on(llm, LlmBackend{fallback.kind, std::nullopt}, prompt, max_tokens, request_event);
    if (fallback_answer) co_return fallback_answer;
  }
  // When the fallbacks fail too, the caller gets the chosen backend's error. Theirs are dropped,
  // as they concern backends the settings did not name.
  co_return answer;
}

}  // namespace ql::llm
