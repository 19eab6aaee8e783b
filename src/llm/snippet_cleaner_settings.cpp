// Resolves and stores the snippet cleaner's backend, model and instructions. Backend names,
// whether stored or passed in, go through `parse_snippet_cleaner_backend` and then the validity
// check, so both meet the same rules. The backend and model readers fall through a chain of
// defaults, and the model's default depends on the backend in force. Setters finish their checks
// before `write_cleaner_keys` touches the store; a reset is written as JSON null, which
// `stored_text` reads as missing, so the defaults apply again.
#define QL_LOG_TARGET "quillory_recorder_lib::llm::apple_intelligence"
#include "llm/snippet_cleaner_settings.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "cloud/cloud_services.hpp"
#include "cloud/quillory_session.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "llm/apple_intelligence.hpp"
#include "llm/backend.hpp"
#include "llm/local_models.hpp"
#include "llm/ollama.hpp"
#include "models/model_manager.hpp"
#include "platform/app_settings.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"

namespace ql::llm {

namespace {

constexpr const char* kCleanerBackendKey = "snippet_cleaner_backend";
constexpr const char* kCleanerModelKey = "snippet_cleaner_model";
constexpr const char* kCleanerInstructionsKey = "snippet_cleaner_instructions";

constexpr std::array<std::string_view, 7> kCleanerBackendNames{"llama_run", "ollama",   "openai",          "anthropic",
                                                               "groq",      "ql_agent", "apple_foundation"};

std::optional<std::string> stored_text(const SettingsStore& store, std::string_view key) {
  auto value = store.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The text after "<prefix>:" in the raw summarisation setting, trimmed;
// none when the setting is not of that form or the rest is blank.
std::optional<std::string> summarization_model_suffix(const std::optional<std::string>& raw, std::string_view prefix) {
  // The prefix, colon included, is matched against the setting as stored, without lower-casing,
  // and the model's name keeps its case: "groq: Model-A " gives "Model-A", while a plain "groq"
  // gives none.
  if (!raw || !raw->starts_with(prefix)) return std::nullopt;
  std::string rest(text::trim_white_space(std::string_view(*raw).substr(prefix.size())));
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::string cleaner_key_missing(std::string_view provider) {
  return fmt::format("{} API key not configured. Add your key in Settings \u2192 AI & Models.", provider);
}

Task<Result<void>> require_cleaner_key(const LlmServices& llm, providers::CloudProvider provider,
                                       std::string_view display) {
  auto key = co_await providers::load_stored_api_key(*llm.providers, provider);
  if (!key) co_return fail(cleaner_key_missing(display));
  co_return Result<void>{};
}

Result<void> write_cleaner_keys(SettingsStores& settings,
                                std::initializer_list<std::pair<const char*, nlohmann::json>> values) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  // All values are set before the single save, so a backend and the model reset that belongs to it
  // are saved together.
  for (const auto& [key, value] : values) store->set(key, value);
  return store->save();
}

}  // namespace

std::string snippet_cleaner_model_debug(const std::optional<std::string>& model) {
  if (!model) return "None";
  // The `replace` handler matters: the default one throws on invalid UTF-8, and a badly encoded
  // name must not make a log line fail.
  return "Some(" + nlohmann::json(*model).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

std::string parse_snippet_cleaner_backend(std::string_view name) {
  std::string lower = text::unicode_lower(text::trim_white_space(name));
  // Other names are not cut: "Ollama:Model-A" gives "ollama", but "openai:model-a" stays whole and
  // then fails the validity check. "default" also passes unchanged, for the setter to catch.
  if (lower.size() >= 6 && lower.starts_with("ollama")) return "ollama";
  if (lower.size() >= 4 && lower.starts_with("groq")) return "groq";
  return lower;
}

bool is_valid_snippet_cleaner_backend(std::string_view normalized) {
  return std::find(kCleanerBackendNames.begin(), kCleanerBackendNames.end(), normalized) != kCleanerBackendNames.end();
}

Result<std::string> read_snippet_cleaner_backend(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  if (auto stored = stored_text(*store, kCleanerBackendKey)) {
    std::string name = parse_snippet_cleaner_backend(*stored);
    // A bad stored name does not end the read; the summarisation setting is tried next, where
    // "groq:model-a" becomes "groq".
    if (is_valid_snippet_cleaner_backend(name)) return name;
  }
  std::string followed = parse_snippet_cleaner_backend(QL_TRY(get_summarization_backend_setting(settings)));
  if (is_valid_snippet_cleaner_backend(followed)) return followed;
  return std::string("llama_run");
}

Task<Result<std::optional<std::string>>> read_snippet_cleaner_model(const LlmServices& llm) {
  using Model = std::optional<std::string>;
  auto store = QL_CO_TRY(platform::open_app_settings_file(llm.settings, "settings.json"));
  // A stored model wins without a look at the backend it was chosen for.
  if (auto stored = stored_text(*store, kCleanerModelKey)) {
    std::string trimmed(text::trim_white_space(*stored));
    if (!trimmed.empty()) co_return Model(std::move(trimmed));
  }
  // Kept raw because normalising the backend drops the model part needed below. The suffix counts
  // even when the cleaner's backend was chosen explicitly: with "groq" chosen and "groq:model-a"
  // for summaries, the model is "model-a"; with "ollama:model-b" there, the prefix does not match
  // and the configured Groq model is used.
  const Model raw_summarization = stored_text(*store, "summarization_backend");
  const std::string backend = QL_CO_TRY(read_snippet_cleaner_backend(llm.settings));
  if (backend == "groq") {
    if (auto suffix = summarization_model_suffix(raw_summarization, "groq:")) co_return suffix;
    co_return Model(co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Groq));
  }
  if (backend == "openai")
    co_return Model(co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::OpenAi));
  if (backend == "anthropic")
    co_return Model(co_await providers::load_configured_model(*llm.providers, providers::CloudProvider::Anthropic));
  if (backend == "llama_run") {
    const auto manager = QL_CO_TRY(LlmModelManager::create());
    if (auto active = manager.read_active_llm_model()) co_return active;
    if (auto path = manager.resolve_llm_model_path()) co_return Model(models::path_text(path->filename()));
    co_return Model{};
  }
  if (backend == "ollama") {
    // Taken before the server is asked, so a model named in the setting is returned even while
    // Ollama is down.
    if (auto suffix = summarization_model_suffix(raw_summarization, "ollama:")) co_return suffix;
    const auto server = ollama_server(llm);
    if (!co_await ollama_is_running(*server)) co_return Model{};
    auto first = co_await first_ollama_model(*server);
    if (!first) co_return Model{};
    co_return std::move(*first);
  }
  co_return Model{};  // the cloud agent and the Apple model choose their own
}

// `backend` is copied into `name` before the first await; `llm` is used after the awaits and must
// stay alive until the task ends.
Task<Result<void>> set_snippet_cleaner_backend(const LlmServices& llm, std::string_view backend) {
  const std::string name = parse_snippet_cleaner_backend(backend);
  if (name == "default") {
    QL_CO_TRY(write_cleaner_keys(llm.settings, {{kCleanerBackendKey, nullptr}, {kCleanerModelKey, nullptr}}));
    QL_INFO("", "Snippet cleaner backend reset to default (summarization backend)");
    co_return Result<void>{};
  }
  if (!is_valid_snippet_cleaner_backend(name)) co_return fail(fmt::format("Invalid snippet cleaner backend: {}", name));
  // A failed check returns from here, so the former backend and model stay stored. "llama_run" and
  // "ollama" have no check: they are stored whether or not a model or a server is there.
  if (name == "apple_foundation") {
    const auto status = get_apple_intelligence_status().llm;
    if (!status.available) co_return fail(fmt::format("Apple Foundation Models not available: {}", status.reason));
  } else if (name == "openai") {
    QL_CO_TRY(co_await require_cleaner_key(llm, providers::CloudProvider::OpenAi, "OpenAI"));
  } else if (name == "anthropic") {
    QL_CO_TRY(co_await require_cleaner_key(llm, providers::CloudProvider::Anthropic, "Anthropic"));
  } else if (name == "groq") {
    QL_CO_TRY(co_await require_cleaner_key(llm, providers::CloudProvider::Groq, "Groq"));
  } else if (name == "ql_agent") {
    QL_CO_TRY(co_await cloud::require_quillory_session(*llm.cloud));
  }
  // The model is cleared in the same write because the reader would otherwise return it for the
  // new backend, such as a Groq model's name for OpenAI.
  QL_CO_TRY(write_cleaner_keys(llm.settings, {{kCleanerBackendKey, name}, {kCleanerModelKey, nullptr}}));
  QL_INFO("", "Snippet cleaner backend set");
  co_return Result<void>{};
}

Result<void> set_snippet_cleaner_model(SettingsStores& settings, const std::optional<std::string>& model) {
  std::optional<std::string> value;
  if (model) {
    std::string trimmed(text::trim_white_space(*model));
    if (!trimmed.empty()) value = std::move(trimmed);
  }
  // Null sends the reader back to the backend's default, so saving an empty field undoes an
  // earlier choice.
  QL_TRY(write_cleaner_keys(settings, {{kCleanerModelKey, value ? nlohmann::json(*value) : nlohmann::json(nullptr)}}));
  QL_INFO("", "Snippet cleaner model updated: {}", snippet_cleaner_model_debug(value));
  return {};
}

std::optional<std::string> normalize_snippet_cleaner_instructions(const std::optional<std::string>& instructions) {
  const std::string_view trimmed = text::trim_white_space(instructions ? std::string_view(*instructions) : "");
  if (trimmed.empty()) return std::nullopt;
  // Trimmed first, so that leading blanks do not use up the limit. The cut itself can leave a
  // space at the end, which the getter trims off.
  return std::string(text::truncate_scalars(trimmed, kSnippetCleanerInstructionsLimit));
}

Result<void> set_snippet_cleaner_instructions(SettingsStores& settings,
                                              const std::optional<std::string>& instructions) {
  const auto value = normalize_snippet_cleaner_instructions(instructions);
  QL_TRY(write_cleaner_keys(settings,
                            {{kCleanerInstructionsKey, value ? nlohmann::json(*value) : nlohmann::json(nullptr)}}));
  // Logs the length alone, in bytes, and not the user's text: ten "é" show as len=20.
  QL_INFO("", "Snippet cleaner instructions updated (len={})", value ? value->size() : 0);
  return {};
}

Result<std::string> get_snippet_cleaner_instructions(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  if (auto stored = stored_text(*store, kCleanerInstructionsKey)) return std::string(text::trim_white_space(*stored));
  return std::string();
}

Result<bool> is_snippet_cleaner_backend_explicit(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, "settings.json"));
  const auto stored = stored_text(*store, kCleanerBackendKey);
  // Tests the raw text without normalising it: a stored "foo" gives true although the backend
  // reader passes over it, and the null left by a reset gives false.
  return stored && !text::is_blank(*stored);
}

}  // namespace ql::llm
