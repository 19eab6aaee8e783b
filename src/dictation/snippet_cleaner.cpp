#define QL_LOG_TARGET "quillory_recorder_lib::dictation"
#include "dictation/snippet_cleaner.hpp"

#include <exception>
#include <limits>

#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/event_bus.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "dictation/cleanup_prompts.hpp"
#include "dictation/cleanup_reply_checks.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "cloud/text_transform.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/backend.hpp"
#include "llm/inference.hpp"
#include "llm/local_models.hpp"
#include "llm/model_slot.hpp"
#include "llm/ollama.hpp"
#include "llm/snippet_cleaner_settings.hpp"
#include "models/model_manager.hpp"
#include "platform/app_settings.hpp"
#include "providers/anthropic.hpp"
#include "providers/api_keys.hpp"
#include "providers/chat_config.hpp"
#include "providers/groq.hpp"
#include "providers/llama3_text.hpp"
#include "providers/openai.hpp"
#include "providers/provider_services.hpp"

namespace ql::dictation {

namespace {

namespace fs = std::filesystem;
using llm::LlmBackendKind;

constexpr std::uint32_t kMinCleanupTokens = 160;
constexpr std::uint32_t kMaxCleanupTokens = 4096;
// What the info line quotes of the words that made a check refuse a
// clean-up: enough to judge the refusal, never the whole dictation.
constexpr std::size_t kRefusalEvidenceBytes = 160;

// Everything one backend call needs, owned: the call may outlive its
// caller's wait. The outside providers and the cloud environment still
// take the whole handle (the services record's seam).
struct CleanupBackendCall {
  DictationServices services;
  llm::LlmBackend backend;
  std::optional<std::string> model;
  std::string dictation;
  std::string chat_prompt;
  std::optional<std::string> transform_instructions;
  std::uint32_t max_tokens = 0;
};

std::int64_t whole_ms(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Makes the requested model file (else the one already selected, else the
// best installed one) the process-wide local model.
Task<Result<void>> select_cleanup_model(llm::LlmServices llm, std::optional<std::string> requested) {
  const auto manager = QL_CO_TRY(llm::LlmModelManager::create());
  std::optional<fs::path> chosen;
  if (requested) {
    chosen = cleaner_model_file(manager.dir(), *requested);
    if (!chosen)
      QL_WARN("[Dictation]", "Requested snippet cleaner model '{}' not found. Using best available local model.",
              *requested);
  } else if (llm::is_llm_model_loaded(*llm.model_slot)) {
    co_return Result<void>{};
  }
  if (!chosen) chosen = manager.resolve_llm_model_path();
  if (!chosen) co_return fail("No local LLM model installed for snippet cleaner");
  QL_CO_TRY(llm::set_llm_model_path(llm, *chosen));
  co_return Result<void>{};
}

Task<Result<std::string>> clean_on_llama_run(CleanupBackendCall call) {
  // A short dictation is released while its arming still loads the kept
  // runner or reads the instructions into it. Waiting for that costs less
  // than the alternatives: a runner of its own loads the model again and
  // reads the whole prompt (about as long as the limit on 2 cores), and a
  // read-ahead that holds the model's place would have the clean-up
  // refused as busy. The wait leaves the clean-up half its limit.
  // On 2 cores the arming is still far from done when the clip is
  // transcribed (it was held still meanwhile): waiting for it and then
  // cleaning up took the first dictation past 6 s, so the raw text goes
  // out at once and the arming goes on for the next dictation.
  if (const auto& prewarm = call.services.cleaner_prewarm) {
    if (prewarm->kept_runner_preparing() && call.services.llm->usable_processors() <= kNoArmingWaitProcessors)
      co_return fail(std::string(kKeptRunnerStillArming));
    Clock& clock = call.services.clock();
    const Instant asked = clock.now();
    if (!co_await prewarm->kept_runner_ready(clock, asked + Duration(kKeptRunnerReadyWait)))
      QL_INFO("[Dictation]", "The kept llama-run was not ready after {}ms; cleaning up without waiting longer",
              whole_ms(clock.now() - asked));
  }
  QL_CO_TRY(co_await select_cleanup_model(*call.services.llm, call.model));
  // A dictation never queues behind a summary: with the model busy the
  // clean-up is skipped at once and the raw text is pasted.
  // The runner kept loaded since the dictation was armed answers when it
  // is warm: loading the model takes most of the clean-up's limit.
  // One that the kept runner's pace says cannot answer within the limit is
  // not started: the raw text is pasted now rather than after the limit.
  auto outcome = co_await llm::run_local_model(*call.services.llm,
                                               llm::LocalModelRun{.prompt = std::move(call.chat_prompt),
                                                                  .max_tokens = call.max_tokens,
                                                                  .timeout_cap = Duration(kLocalRunnerCleanupLimit),
                                                                  .wait_for_place = false,
                                                                  .on_warm_runner = true,
                                                                  .answer_within = Duration(kLocalRunnerCleanupLimit)});
  if (!outcome.run) co_return fail(std::move(outcome.fault));
  co_return std::move(*outcome.run);
}

Task<Result<std::string>> clean_on_ollama(CleanupBackendCall call) {
  const auto server = llm::ollama_server(*call.services.llm);
  if (!co_await llm::ollama_is_running(*server)) co_return fail("Ollama is not running");
  std::optional<std::string> model = call.model ? call.model : call.backend.model;
  if (!model) {
    auto first = co_await llm::first_ollama_model(*server);
    if (first && *first) model = std::move(**first);
  }
  if (!model) co_return fail("No Ollama models available");
  co_return co_await llm::ollama_generate(*server, std::move(*model),
                                          providers::llama3_prompt_to_plain_text(call.chat_prompt), std::nullopt);
}

Task<Result<std::string>> clean_on_provider(CleanupBackendCall call) {
  providers::CloudProvider provider = providers::CloudProvider::OpenAi;
  std::string_view missing = "OpenAI key is not configured";
  if (call.backend.kind == LlmBackendKind::Anthropic) {
    provider = providers::CloudProvider::Anthropic;
    missing = "Anthropic key is not configured";
  } else if (call.backend.kind == LlmBackendKind::Groq) {
    provider = providers::CloudProvider::Groq;
    missing = "Groq key is not configured";
  }
  auto& providers = *call.services.llm->providers;
  if (!co_await providers::load_stored_api_key(providers, provider)) co_return fail(std::string(missing));

  providers::ChatConfig config;
  if (call.model)
    config.model = *call.model;
  else if (provider == providers::CloudProvider::Groq && call.backend.model)
    config.model = *call.backend.model;
  else
    config.model = co_await providers::load_configured_model(providers, provider);
  config.system_prompt = cleaner_system_prompt();
  config.max_tokens = call.max_tokens;
  config.temperature = 0.0f;

  std::string plain = providers::llama3_prompt_to_plain_text(call.chat_prompt);
  cloud::CloudResult<std::string> answer;
  switch (provider) {
    case providers::CloudProvider::Anthropic:
      answer = co_await providers::anthropic_chat_once(providers, std::move(plain), std::nullopt, std::nullopt, std::nullopt,
                                                       std::move(config));
      break;
    case providers::CloudProvider::Groq:
      answer = co_await providers::groq_chat_once(providers, std::move(plain), std::nullopt, std::nullopt, std::move(config));
      break;
    default:
      answer =
          co_await providers::openai_chat_once(providers, std::move(plain), std::nullopt, std::nullopt, std::move(config));
      break;
  }
  if (!answer) co_return fail(answer.error().message());
  co_return std::move(*answer);
}

Task<Result<std::string>> clean_on_quillory(CleanupBackendCall call) {
  const bool staging = cloud::use_staging_environment(call.services.llm->cloud->environment);
  auto answer = co_await cloud::transform_text(*call.services.llm->cloud, std::move(call.dictation),
                                               std::move(call.transform_instructions), staging);
  if (!answer) co_return fail(answer.error().message());
  co_return std::move(*answer);
}

struct BackendLimit {
  Duration limit;
  std::string_view timed_out;
};

BackendLimit cleanup_limit(LlmBackendKind kind) {
  switch (kind) {
    case LlmBackendKind::LlamaRun:
      return {kLocalRunnerCleanupLimit, "Local LLM cleanup timed out"};
    case LlmBackendKind::Ollama:
      return {kOllamaCleanupLimit, "Ollama cleanup timed out"};
    case LlmBackendKind::OpenAi:
      return {kOpenAiCleanupLimit, "OpenAI cleanup timed out"};
    case LlmBackendKind::Anthropic:
      return {kAnthropicCleanupLimit, "Anthropic cleanup timed out"};
    case LlmBackendKind::Groq:
      return {kGroqCleanupLimit, "Groq cleanup timed out"};
    default:
      return {kQuilloryCleanupLimit, "Quillory cleanup timed out"};
  }
}

Task<Result<std::string>> start_cleanup_backend(CleanupBackendCall call) {
  switch (call.backend.kind) {
    case LlmBackendKind::LlamaRun:
      return clean_on_llama_run(std::move(call));
    case LlmBackendKind::Ollama:
      return clean_on_ollama(std::move(call));
    case LlmBackendKind::QlAgent:
      return clean_on_quillory(std::move(call));
    default:
      return clean_on_provider(std::move(call));
  }
}

// One bounded request: the reply, the backend's failure, or its time-out
// text once its limit has passed since `started` (the request is then
// dropped, and a local runner stopped with it).
Task<Result<std::string>> run_cleanup_backend(CleanupBackendCall call, Instant started) {
  if (call.backend.kind == LlmBackendKind::AppleFoundation) {
    const auto status = llm::get_apple_intelligence_status().llm;
    if (!status.available) co_return fail(fmt::format("Apple Foundation Models not available: {}", status.reason));
    co_return fail("Apple Foundation Models require macOS");
  }
  Clock& clock = call.services.clock();
  const BackendLimit limit = cleanup_limit(call.backend.kind);
  auto ex = co_await boost::asio::this_coro::executor;
  auto request = spawn<Result<std::string>>(ex, start_cleanup_backend(std::move(call)));
  JoinOutcome<Result<std::string>> outcome{JoinStatus::TimedOut, std::nullopt, nullptr};
  try {
    outcome = co_await request.join_until(clock, started + limit.limit);
  } catch (...) {
    request.cancel();
    throw;
  }
  if (outcome.status == JoinStatus::TimedOut) {
    request.cancel();
    co_return fail(std::string(limit.timed_out));
  }
  if (outcome.error) {
    try {
      std::rethrow_exception(outcome.error);
    } catch (const std::exception& e) {
      co_return fail(e.what());
    } catch (...) {
      co_return fail("cleanup request failed");
    }
  }
  if (!outcome.value) co_return fail("cleanup request failed");
  co_return std::move(*outcome.value);
}

}  // namespace

std::uint32_t cleanup_output_token_budget(std::uint64_t words) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (words > kMax / 3) return kMinCleanupTokens;
  const std::uint64_t budget = std::min<std::uint64_t>(words * 3 + 96, kMax);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(budget, kMinCleanupTokens, kMaxCleanupTokens));
}

std::uint32_t local_cleanup_reply_tokens(std::uint64_t words) {
  const std::uint32_t budget = cleanup_output_token_budget(words);
  if (words > (budget - 16) / 2) return budget;
  return static_cast<std::uint32_t>(words * 2 + 16);
}

std::optional<std::string> cleaner_instructions_setting(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, "settings.json");
  if (!store) return std::nullopt;
  auto value = (*store)->get("snippet_cleaner_instructions");
  if (!value || !value->is_string()) return std::nullopt;
  std::string trimmed(text::trim_white_space(value->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

CleanupContext make_cleanup_context(std::optional<std::string> target_app, std::optional<std::string> profile,
                                    const std::optional<std::string>& extra_instructions,
                                    const std::optional<std::string>& instructions_setting) {
  return {std::move(target_app), std::move(profile),
          combine_cleanup_instructions(extra_instructions, instructions_setting)};
}

std::string normalize_cleaner_backend_name(std::string_view name) {
  if (name.starts_with("ollama")) return "ollama";
  return text::unicode_lower(text::trim_white_space(name));
}

bool is_ql_agent_backend(std::string_view name) {
  return llm::parse_llm_backend(normalize_cleaner_backend_name(name)).kind == LlmBackendKind::QlAgent;
}

std::optional<fs::path> cleaner_model_file(const fs::path& dir, std::string_view name) {
  if (!models::is_plain_file_name(name) || fs::path(name).is_absolute()) return std::nullopt;
  std::error_code ec;
  const fs::path candidate = dir / fs::path(name);
  if (!fs::exists(candidate, ec) || ec) return std::nullopt;
  const fs::path root = fs::weakly_canonical(dir, ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(candidate, ec);
  if (ec || resolved.parent_path() != root) return std::nullopt;
  return candidate;
}

std::optional<std::string> combine_cleanup_instructions(const std::optional<std::string>& extra,
                                                        const std::optional<std::string>& setting) {
  auto trimmed = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    std::string t(text::trim_white_space(*text));
    if (t.empty()) return std::nullopt;
    return t;
  };
  auto per_call = trimmed(extra);
  auto stored = trimmed(setting);
  if (per_call && stored) return *per_call + "\n\nCustom cleaner instructions: " + *stored;
  return per_call ? per_call : stored;
}

Task<Result<std::string>> clean_dictation_text(DictationServices services, std::string text,
                                               std::optional<std::string> target_app,
                                               std::optional<std::string> profile,
                                               std::optional<std::string> extra_instructions) {
  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) co_return std::string();
  const std::string dictation = collapse_repeated_utterance(trimmed);
  const std::size_t words = count_words(dictation);
  if (words < kCleanupMinWords) co_return clean_short_utterance(dictation);
  const std::string local_clean = normalize_spacing(dictation);

  const CleanupContext context = make_cleanup_context(std::move(target_app), std::move(profile), extra_instructions,
                                                      cleaner_instructions_setting(services.settings));
  const std::string backend_name = QL_CO_TRY(llm::read_snippet_cleaner_backend(services.settings));
  const bool agent = is_ql_agent_backend(backend_name);
  std::optional<std::string> model;
  if (!agent) {
    auto configured = QL_CO_TRY(co_await llm::read_snippet_cleaner_model(*services.llm));
    if (configured && !text::is_blank(*configured)) model = std::string(text::trim_white_space(*configured));
  }
  QL_INFO("[Dictation]", "Cleanup using backend='{}' model={}", backend_name, llm::snippet_cleaner_model_debug(model));

  if (dictation.size() > kCleanupMaxBytes || words > kCleanupMaxWords) {
    QL_INFO("[Dictation]", "Skipping model cleanup for oversized utterance bytes={} words={}", dictation.size(), words);
    co_return local_clean;
  }
  // The on-device model's context holds one chunk only; stitching the
  // cleaned chunks back together is not worth the risk.
  const auto chunks = split_into_chunks(dictation, kCleanupChunkWords);
  if (words > kCleanupChunkWords && llm::parse_llm_backend(backend_name).kind == LlmBackendKind::AppleFoundation &&
      chunks.size() >= 2) {
    QL_INFO("[Dictation]", "Skipping stitched cleanup for context-limited backend='{}' chunks={}", backend_name,
            chunks.size());
    co_return local_clean;
  }

  const auto backend = llm::parse_llm_backend(normalize_cleaner_backend_name(backend_name));
  // The next read-ahead names this context, as the next dictation likely
  // does.
  if (backend.kind == LlmBackendKind::LlamaRun && services.cleaner_prewarm) services.cleaner_prewarm->remember(context);
  CleanupBackendCall call{
      .services = services,
      .backend = backend,
      .model = model,
      .dictation = dictation,
      .chat_prompt = agent ? std::string()
                           : dictation_context_prompt(dictation, context.target_app, context.profile, context.instructions),
      .transform_instructions = build_cleanup_instructions(context.target_app, context.profile, context.instructions),
      .max_tokens = backend.kind == LlmBackendKind::LlamaRun ? local_cleanup_reply_tokens(words)
                                                             : cleanup_output_token_budget(words)};
  Clock& clock = services.clock();
  const Instant started = clock.now();
  auto reply = co_await run_cleanup_backend(std::move(call), started);

  if (!reply && (reply.error().message.starts_with(llm::kLocalRunTooSlow) ||
                 reply.error().message == kKeptRunnerStillArming)) {
    // Expected, not a fault: one line says why, no warnings; the user is
    // told beside the text, which would otherwise look cleaned.
    QL_INFO("[Dictation]", "Skipping the clean-up: {}; pasting the raw transcript", reply.error().message);
    EventBus::Payload payload;
    payload["reason"] = std::string(reply.error().message == kKeptRunnerStillArming ? kCleanupStillLoadingReason
                                                                                      : kCleanupTooSlowReason);
    (void)services.events.emit(kCleanupSkippedEvent, payload);
    co_return local_clean;
  }
  if (!reply) {
    QL_WARN("[Dictation]", "Snippet cleaner backend '{}' failed: {}. Returning the authoritative transcript.",
            backend_name, reply.error().message);
  } else {
    const std::string candidate =
        paragraphize(strip_trailing_speaker_label(strip_model_role_prefixes(*reply, dictation), dictation));
    if (const auto refusal = cleanup_reply_fault(dictation, candidate)) {
      // The candidate is the user's dictation in other words: the warning
      // names only the check that refused it and its size. With the debug
      // switch on (the info level) the words that made the check refuse
      // it are said too, cut short, so that a refusal can be judged
      // afterwards.
      QL_WARN("[Dictation]",
              "Cleaner backend '{}' returned invalid/meta output; falling back. check={} preview_chars={}",
              backend_name, refusal->check, text::scalar_count(candidate));
      QL_INFO("[Dictation]", "The clean-up was refused by check={} for: {}", refusal->check,
              text::cut_at_char_boundary(refusal->words, kRefusalEvidenceBytes));
    } else {
      QL_WARN("[CLEANUP-DBG]", "cleanup backend={} input_words={} took={}ms", backend_name, words,
              whole_ms(clock.now() - started));
      co_return candidate;
    }
  }
  QL_WARN("[Dictation]", "Cleanup unavailable after {}ms; returning raw transcript", whole_ms(clock.now() - started));
  co_return local_clean;
}

}  // namespace ql::dictation
