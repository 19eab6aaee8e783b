#define QL_LOG_TARGET "quillory_recorder_lib::dictation"
#include "dictation/snippet_cleaner_prewarm.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "cloud/http_clients.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "cloud/text_transform.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/frontmost_app.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/backend.hpp"
#include "llm/inference.hpp"
#include "llm/local_models.hpp"
#include "llm/model_slot.hpp"
#include "llm/warm_runner.hpp"
#include "llm/ollama.hpp"
#include "llm/snippet_cleaner_settings.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_endpoints.hpp"
#include "providers/provider_key_check.hpp"
#include "providers/provider_services.hpp"

namespace ql::dictation {

namespace {

using llm::LlmBackendKind;

constexpr std::chrono::seconds kProviderPrewarmLimit{3};
constexpr std::string_view kPrewarmOllamaPrompt = "ok";

// The outside providers' keys and the cloud still take the whole handle
// (the services record's seam).
// The read-ahead's answer is not wanted; a few tokens of it measure how
// fast the runner writes, so a clean-up that cannot finish in time is known
// before it starts.
constexpr std::uint32_t kReadAheadTokens = 8;
// The read-ahead runs behind the user's speech and holds the model's place
// meanwhile: one that takes longer than this is not worth waiting for.
constexpr std::chrono::seconds kReadAheadLimit{60};
// A sentence of a usual length, for what a clean-up would take.
constexpr std::string_view kTypicalDictation =
    "so I think we should move the launch to next Tuesday and tell the team";
constexpr std::uint64_t kTypicalWords = 15;

// The clean-up's fixed instructions, read into the kept runner while the
// user speaks: every clean-up's prompt opens with them and the runner keeps
// what a request shares with the one before, so at key-up only the
// dictation's own lines are left to read (with the likely context named,
// only its words). Only on a free model: a summary running is not made to
// wait.
Task<void> read_instructions_ahead(llm::LlmServices llm, std::shared_ptr<SnippetCleanerPrewarmFlag> flag,
                                   CleanupContext context) {
  // Once the runner has measured this computer, a read-ahead for a
  // clean-up that could not answer in time anyway would only take the
  // processor from the dictation's own transcription.
  const std::string instructions =
      dictation_context_prompt("", context.target_app, context.profile, context.instructions);
  const std::string typical =
      dictation_context_prompt(kTypicalDictation, context.target_app, context.profile, context.instructions);
  const auto expected = co_await run_blocking(llm.runtime, [llm, typical, instructions] {
    return llm.warm_runner->expected_time(
        llm, llm::LlamaRunRequest{.prompt = typical, .max_tokens = local_cleanup_reply_tokens(kTypicalWords)},
        instructions);
  });
  if (expected && *expected > Duration(kLocalRunnerCleanupLimit)) {
    QL_INFO("[Dictation]", "The clean-up's instructions were not read ahead: a clean-up would take about {:.1f}s here",
            std::chrono::duration<double>(*expected).count());
    co_return;
  }
  auto outcome = co_await llm::run_local_model(
      llm, llm::LocalModelRun{.prompt = instructions,
                              .max_tokens = kReadAheadTokens,
                              .timeout_cap = Duration(kReadAheadLimit),
                              .wait_for_place = false,
                              .on_warm_runner = true,
                              .kept_runner_only = true});
  std::string why = outcome.run ? (*outcome.run ? std::string() : outcome.run->error().message) : outcome.fault;
  if (why.empty()) {
    if (flag) flag->read_ahead(std::move(context));
    QL_INFO("[Dictation]", "The kept llama-run has read the clean-up's instructions");
  } else {
    QL_INFO("[Dictation]", "The clean-up's instructions were not read ahead: {}", why);
  }
}

// Starts the runner kept loaded for the clean-up (the model loads while the
// user speaks) and has it read the clean-up's instructions in `context`; a
// runner that cannot start leaves the clean-up to start one.
Task<void> start_kept_runner(llm::LlmServices llm, std::shared_ptr<SnippetCleanerPrewarmFlag> flag,
                             CleanupContext context) {
  if (!llm.warm_runner) co_return;
  if (llm.warm_runner->warm_for(llm)) {
    // Warm since an earlier dictation (only clean-ups and read-aheads run
    // on it): it holds these lines already unless it was last given
    // another application's or tone's.
    if (!flag || flag->held_by_kept_runner() == context) co_return;
  } else {
    auto started = co_await run_blocking(llm.runtime, [llm]() -> std::string {
      try {
        auto warm = llm.warm_runner->prewarm(llm);
        return warm ? std::string() : warm.error().message;
      } catch (const std::exception& e) {
        return e.what();
      }
    });
    if (!started.empty()) {
      QL_INFO("[Dictation]", "The kept llama-run did not start: {}", started);
      co_return;
    }
  }
  co_await read_instructions_ahead(llm, std::move(flag), std::move(context));
}

// The context the read-ahead names: the application in front now (the
// one the dictation is armed for) and the settings as they are.
Task<CleanupContext> context_at_arming(DictationServices services) {
  const CleanupContext last = services.cleaner_prewarm ? services.cleaner_prewarm->last_context() : CleanupContext{};
  std::optional<std::string> front = co_await get_frontmost_app(services);
  co_return likely_cleanup_context(last, front, cleaner_instructions_setting(services.settings));
}

// Marks the kept runner as being made ready for as long as it lives.
struct KeptRunnerPreparation {
  explicit KeptRunnerPreparation(std::shared_ptr<SnippetCleanerPrewarmFlag> f) : flag(std::move(f)) {
    if (flag) flag->preparing(true);
  }
  ~KeptRunnerPreparation() {
    if (flag) flag->preparing(false);
  }
  KeptRunnerPreparation(const KeptRunnerPreparation&) = delete;
  KeptRunnerPreparation& operator=(const KeptRunnerPreparation&) = delete;
  std::shared_ptr<SnippetCleanerPrewarmFlag> flag;
};

Task<Result<void>> prewarm_llama_run(DictationServices services, std::optional<std::string> model) {
  const llm::LlmServices& llm = *services.llm;
  // A dictation released before this ends waits for it (the clean-up).
  const KeptRunnerPreparation preparation(services.cleaner_prewarm);
  if (llm::is_llm_model_loaded(*llm.model_slot) && !model) {
    co_await start_kept_runner(llm, services.cleaner_prewarm, co_await context_at_arming(services));
    co_return Result<void>{};
  }
  const auto manager = QL_CO_TRY(llm::LlmModelManager::create());
  std::optional<std::filesystem::path> path;
  if (model) path = cleaner_model_file(manager.dir(), *model);
  if (!path) path = manager.resolve_llm_model_path();
  if (!path) co_return fail("no local LLM model installed");
  struct Outcome {
    std::optional<Result<void>> set;
    std::string fault;
  };
  auto outcome = co_await run_blocking(llm.runtime, [llm, chosen = *path]() -> Outcome {
    try {
      return {llm::set_llm_model_path(llm, chosen), {}};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  });
  if (!outcome.set) co_return fail(std::move(outcome.fault));
  QL_CO_TRY(std::move(*outcome.set));
  co_await start_kept_runner(llm, services.cleaner_prewarm, co_await context_at_arming(services));
  QL_INFO("[Dictation]", "Prewarmed llama-run snippet cleaner");
  co_return Result<void>{};
}

Task<void> prewarm_ollama(llm::LlmServices llm, std::optional<std::string> model,
                          std::optional<std::string> backend_model) {
  const auto server = llm::ollama_server(llm);
  if (!co_await llm::ollama_is_running(*server)) co_return;
  if (!model) model = std::move(backend_model);
  if (!model) {
    auto first = co_await llm::first_ollama_model(*server);
    if (!first || !*first) co_return;
    model = std::move(**first);
  }
  // Loading the model is the point; the answer is not wanted.
  (void)co_await llm::ollama_generate(*server, *model, std::string(kPrewarmOllamaPrompt), std::nullopt);
  QL_INFO("[Dictation]", "Prewarmed Ollama snippet cleaner ({})", *model);
}

Task<void> prewarm_provider(DictationServices services, LlmBackendKind kind) {
  providers::CloudProvider provider = providers::CloudProvider::OpenAi;
  if (kind == LlmBackendKind::Anthropic) provider = providers::CloudProvider::Anthropic;
  if (kind == LlmBackendKind::Groq) provider = providers::CloudProvider::Groq;
  auto key = co_await providers::load_stored_api_key(*services.llm->providers, provider);
  if (!key) co_return;
  net::HttpRequest request;
  request.method = "GET";
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kProviderPrewarmLimit);
  std::string_view done;
  switch (provider) {
    case providers::CloudProvider::Anthropic:
      request.url = fmt::format("{}/v1/models", providers::kAnthropicApiBase);
      request.headers.add("x-api-key", key->api_key);
      request.headers.add("anthropic-version", std::string(providers::kAnthropicApiVersion));
      done = "[Dictation] Prewarmed Anthropic cleanup connection";
      break;
    case providers::CloudProvider::Groq:
      request.url = fmt::format("{}/models", providers::kGroqApiBase);
      request.headers.add("Authorization", "Bearer " + key->api_key);
      done = "[Dictation] Prewarmed Groq cleanup connection";
      break;
    default:
      request.url = fmt::format("{}/v1/models", providers::kOpenAiApiBase);
      request.headers.add("Authorization", "Bearer " + key->api_key);
      done = "[Dictation] Prewarmed OpenAI cleanup connection";
      break;
  }
  // The connection is what stays; the listing itself is dropped.
  if (auto sent = co_await cloud::provider_http_client().send(std::move(request))) sent->abort();
  QL_INFO("", "{}", done);
}

Task<void> prewarm_quillory(DictationServices services) {
  const auto& cloud = *services.llm->cloud;
  auto context =
      co_await cloud::resolve_cloud_auth_context(cloud, cloud::use_staging_environment(cloud.environment), std::nullopt);
  if (context) {
    QL_INFO("[QLTransform]", "prewarm auth resolved ({} char token cached)", context->access_token.size());
    co_await cloud::preflight_transform(cloud, std::move(*context));
  }
  QL_INFO("[Dictation]", "Prewarmed Quillory cleanup connection");
}

Task<void> run_snippet_cleaner_prewarm(DictationServices services, std::shared_ptr<SnippetCleanerPrewarmFlag> flag) {
  Clock& clock = services.clock();
  const Instant started = clock.now();
  Result<void> outcome;
  try {
    outcome = co_await prewarm_snippet_cleaner_task(services);
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  }
  if (outcome)
    QL_INFO("[Dictation][Timing]", "prewarm took={}ms", millis_since(clock, started));
  else
    QL_DEBUG("[Dictation]", "Snippet cleaner prewarm skipped: {}", outcome.error().message);
  flag->running.exchange(false);
}

}  // namespace

CleanupContext likely_cleanup_context(const CleanupContext& last, const std::optional<std::string>& front_app,
                                      const std::optional<std::string>& instructions_setting) {
  const bool remembered = last.target_app || last.profile || last.instructions;
  std::optional<std::string> front;
  if (front_app && !text::is_blank(*front_app)) front = std::string(text::trim_white_space(*front_app));
  if (!front) {
    if (remembered) return last;
    return make_cleanup_context(std::nullopt, std::nullopt, std::nullopt, instructions_setting);
  }
  if (last.target_app && text::trim_white_space(*last.target_app) == *front) return last;
  return make_cleanup_context(std::move(front), last.profile, std::nullopt, instructions_setting);
}

Task<bool> SnippetCleanerPrewarmFlag::kept_runner_ready(Clock& clock, Instant deadline) {
  co_return co_await wait_until(mutex, ready_list, [this] { return preparations == 0; }, &clock, deadline);
}

bool start_snippet_cleaner_prewarm(DictationServices services) {
  auto flag = services.cleaner_prewarm;
  if (!flag || flag->running.exchange(true)) return false;
  Executor executor = services.runtime.executor();
  spawn_detached(executor, run_snippet_cleaner_prewarm(std::move(services), flag), "snippet-cleaner-prewarm");
  return true;
}

Task<Result<void>> prewarm_snippet_cleaner_task(DictationServices services) {
  const std::string name = QL_CO_TRY(llm::read_snippet_cleaner_backend(services.settings));
  std::optional<std::string> model = QL_CO_TRY(co_await llm::read_snippet_cleaner_model(*services.llm));
  if (model) {
    std::string trimmed(text::trim_white_space(*model));
    model = trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
  }
  llm::LlmBackend backend{LlmBackendKind::Ollama, std::nullopt};
  if (!name.starts_with("ollama")) backend = llm::parse_llm_backend(text::unicode_lower(text::trim_white_space(name)));

  switch (backend.kind) {
    case LlmBackendKind::AppleFoundation:
      if (llm::get_apple_intelligence_status().llm.available)
        QL_INFO("[Dictation]", "Prewarmed Apple Foundation snippet cleaner");
      break;
    case LlmBackendKind::LlamaRun:
      QL_CO_TRY(co_await prewarm_llama_run(services, std::move(model)));
      break;
    case LlmBackendKind::Ollama:
      co_await prewarm_ollama(*services.llm, std::move(model), std::move(backend.model));
      break;
    case LlmBackendKind::QlAgent:
      co_await prewarm_quillory(services);
      break;
    default:
      co_await prewarm_provider(services, backend.kind);
      break;
  }
  co_return Result<void>{};
}

}  // namespace ql::dictation
