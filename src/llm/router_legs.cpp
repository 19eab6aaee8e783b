#define QL_LOG_TARGET "quillory_recorder_lib::llm::router"
#include "llm/router_legs.hpp"

#include <fmt/format.h>

#include <exception>

#include "cloud/auth_context.hpp"
#include "cloud/agent_chat.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/inference.hpp"
#include "llm/local_models.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "providers/chat_events.hpp"
#include "providers/llama3_text.hpp"

namespace ql::llm {

Result<void> load_local_model_if_needed(const platform::AppHandle& app) {
  if (is_llm_model_loaded(app)) return {};
  const auto folder = QL_TRY(LlmModelManager::create(app));
  const auto path = folder.resolve_llm_model_path();
  if (!path) return fail(std::string(kNoLlmModelInstalled));
  return set_llm_model_path(app, *path);
}

bool local_runner_available(const platform::AppHandle& app) {
  if (auto folder = LlmModelManager::create(app); folder && folder->resolve_llm_model_path()) return true;
  return is_llm_model_loaded(app);
}

bool apple_llm_available() { return get_apple_intelligence_status().llm.available; }

Task<Result<std::string>> apple_llm_generate(platform::AppHandle& app, std::string prompt, std::string token_event,
                                             std::uint32_t /*max_tokens*/) {
  QL_INFO("", "LLM Router: Checking Apple Foundation Models availability...");
  const auto status = get_apple_intelligence_status().llm;
  QL_INFO("", "LLM Router: Apple LLM status - available: {}, reason: {}", status.available, status.reason);
  if (!status.available) co_return fail(fmt::format("Apple Foundation Models not available: {}", status.reason));
  const std::string plain = providers::llama3_prompt_to_plain_text(prompt);
  QL_INFO("", "LLM Router: Creating Apple LLM session...");
  auto session = create_apple_llm_session();
  if (!session) co_return std::unexpected(std::move(session).error());
  auto answer = apple_foundation_complete(*session, plain);
  if (!answer) {
    const auto& why = answer.error().message;
    if (why.find("context window") != std::string::npos || why.find("Exceeded") != std::string::npos)
      co_return fail(std::string(kAppleRecordingTooLong));
    co_return std::unexpected(std::move(answer).error());
  }
  if (!answer->empty()) providers::emit_router_token(app.events, token_event, *answer);
  providers::emit_router_complete(app.events, token_event);
  co_return std::move(*answer);
}

Task<Result<std::string>> llama_run_generate(platform::AppHandle& app, std::string prompt, std::string token_event,
                                             std::uint32_t max_tokens) {
  QL_CO_TRY(load_local_model_if_needed(app));
  // The run owns its inputs: a caller that stops waiting leaves the worker
  // running to its own end with nothing borrowed from the caller's frame.
  auto run = [&app, prompt = std::move(prompt), token_event, max_tokens]() -> Result<std::string> {
    try {
      return run_llama_run(app, prompt, max_tokens, token_event);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  };
  auto answer = co_await run_blocking(app.runtime, std::move(run));
  if (!answer) co_return answer;
  providers::emit_router_complete(app.events, token_event);
  co_return answer;
}

Task<Result<std::string>> ollama_stream_generate(platform::AppHandle& app, std::optional<std::string> model,
                                                 std::string prompt, std::string token_event) {
  if (!co_await ollama_is_running(app)) co_return fail(std::string(kOllamaNotRunningLeg));
  if (!model) {
    auto first = co_await first_ollama_model(app);
    if (!first) co_return std::unexpected(std::move(first).error());
    if (!*first) co_return fail(std::string(kNoOllamaModelsLeg));
    model = std::move(**first);
  }
  QL_INFO("", "LLM Router: Using Ollama model: {}", *model);
  auto answer = co_await ollama_generate(
      app, std::move(*model), providers::llama3_prompt_to_plain_text(prompt), std::nullopt,
      [&app, &token_event](const std::string& piece) { providers::emit_router_token(app.events, token_event, piece); });
  if (!answer) co_return answer;
  providers::emit_router_complete(app.events, token_event);
  co_return answer;
}

Task<Result<std::string>> agent_chat_stream(platform::AppHandle& app, std::string prompt, std::string token_event,
                                            std::uint32_t /*max_tokens*/) {
  if (!co_await cloud::get_valid_access_token(*cloud::wired_cloud_services(app))) co_return fail(std::string(kAgentLoginRequired));
  if (!cloud::require_selected_workspace(app.settings)) co_return fail(std::string(kAgentWorkspaceRequired));
  const bool staging = cloud::use_staging_environment(cloud::wired_cloud_services(app)->environment);
  auto answer = co_await cloud::stream_agent_chat(*cloud::wired_cloud_services(app), providers::llama3_prompt_to_plain_text(prompt), std::nullopt,
                                                  std::nullopt, staging, token_event);
  if (!answer) co_return fail(answer.error().message());
  providers::emit_router_complete(app.events, token_event);
  co_return std::move(*answer);
}

}  // namespace ql::llm
