#include "providers/provider_models.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "cloud/http_clients.hpp"
#include "core/text.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_endpoints.hpp"
#include "providers/provider_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::providers::CloudModelInfo);
QL_JSON_INSTANTIATE_RECORD(ql::providers::GroqModelList);

namespace ql::providers {
namespace {

struct FixedModel {
  std::string_view id;
  std::string_view name;
  std::string_view description;
};

constexpr FixedModel kDeepgramModels[] = {
    {"nova-3", "Nova-3", "Latest model with 54% better accuracy and <300ms latency"},
    {"nova-3-medical", "Nova-3 Medical", "Clinical-grade accuracy for medical transcription"},
    {"nova-2", "Nova-2", "Previous generation, lower cost"},
};

constexpr FixedModel kAnthropicModels[] = {
    {"claude-sonnet-4-6", "Claude Sonnet 4.6", "Recommended \u2014 strong summarization with good speed and cost."},
    {"claude-opus-4-8", "Claude Opus 4.8",
     "Most capable Claude model \u2014 best for deep recaps and complex reasoning."},
    {"claude-opus-4-7", "Claude Opus 4.7", "Previous flagship Opus \u2014 still excellent for deep recaps."},
    {"claude-haiku-4-5-20251001", "Claude Haiku 4.5",
     "Fast and cheap \u2014 great for quick answers and high-volume tasks."},
    {"claude-sonnet-4-20250514", "Claude Sonnet 4 (legacy)", "Previous Sonnet 4 release."},
};

constexpr FixedModel kOpenAiModels[] = {
    {"gpt-5.5", "GPT-5.5", "Smartest GPT model \u2014 best reasoning and agentic work. ~1M context."},
    {"gpt-5.4", "GPT-5.4", "Previous frontier model \u2014 still very strong for reasoning and coding. 1M context."},
    {"gpt-5.4-mini", "GPT-5.4 mini", "Strong mini model for coding and subagents. Faster, lower cost, 400K context."},
    {"gpt-5.4-nano", "GPT-5.4 nano", "Cheapest GPT-5.4-class model for simple high-volume tasks."},
    {"gpt-5", "GPT-5 (legacy)", "Previous generation frontier model."},
};

constexpr std::string_view kGroqExcludedWords[] = {"whisper", "tts", "orpheus", "playai", "speech", "safety"};
constexpr std::string_view kGroqChatWords[] = {"gpt-oss", "llama", "qwen", "kimi"};

struct GroqRankWord {
  std::string_view word;
  std::uint8_t rank;
};
constexpr GroqRankWord kGroqRanks[] = {{"gpt-oss-120b", 0}, {"gpt-oss-20b", 1}, {"kimi", 2},
                                       {"llama-4", 3},      {"llama-3.3", 4},   {"qwen", 5}};
constexpr std::uint8_t kGroqUnrankedRank = 10;

// A fixed display name: the id holds `word` (and `also`, when given).
struct GroqFixedName {
  std::string_view word;
  std::string_view also;
  std::string_view name;
};
constexpr GroqFixedName kGroqFixedNames[] = {
    {"gpt-oss-120b", {}, "GPT OSS 120B"},  {"gpt-oss-20b", {}, "GPT OSS 20B"}, {"kimi", {}, "Kimi K2"},
    {"llama-4", "scout", "Llama 4 Scout"}, {"llama-3.3", {}, "Llama 3.3 70B"}, {"qwen", "32b", "Qwen 3 32B"},
};

char model_id_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char model_id_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string model_id_lowercase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), model_id_ascii_lower);
  return out;
}

bool model_id_holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::vector<CloudModelInfo> fixed_model_infos(std::span<const FixedModel> models, CloudProvider provider) {
  std::vector<CloudModelInfo> out;
  out.reserve(models.size());
  for (const auto& m : models)
    out.push_back({std::string(m.id), std::string(m.name), std::string(cloud_provider_name(provider)),
                   std::string(m.description)});
  return out;
}

// One word of a name made from an id: "GPT" and "OSS" in capitals, numbers
// ("3.3", "70") as they are, any other word with a capital first letter and
// the rest in lower case.
std::string display_word(std::string_view word) {
  std::string upper(word);
  std::ranges::transform(upper, upper.begin(), model_id_ascii_upper);
  if (upper == "GPT" || upper == "OSS") return upper;
  if (std::ranges::all_of(word, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return std::string(word);
  std::string out = model_id_lowercase(word);
  out[0] = model_id_ascii_upper(word[0]);
  return out;
}

// Groq's list as the front end gets it, or the CloudError of the request.
Task<cloud::CloudResult<std::vector<CloudModelInfo>>> fetch_groq_models(const ProviderServices& providers) {
  auto key = co_await load_stored_api_key(providers, CloudProvider::Groq);
  if (!key) co_return cloud::cloud_fail(api_key_load_error(key.error()));
  net::HttpRequest request;
  request.method = "GET";
  request.url = fmt::format("{}/models", kGroqApiBase);
  request.headers = bearer_authorization(key->api_key);
  auto sent = co_await send_provider_request(providers.http_client(), std::move(request));
  if (!sent) co_return cloud::cloud_fail(std::move(sent).error());
  auto body = co_await sent->text();
  if (!body) co_return cloud::cloud_fail(cloud::CloudError::parse(body.error().message));
  auto list = json::read<GroqModelList>(*body);
  if (!list)
    co_return cloud::cloud_fail(cloud::CloudError::parse("error decoding response body: " + list.error().message));
  co_return groq_offered_models(*list);
}

}  // namespace

std::vector<CloudModelInfo> fixed_provider_models(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::Deepgram:
      return fixed_model_infos(kDeepgramModels, provider);
    case CloudProvider::OpenAi:
      return fixed_model_infos(kOpenAiModels, provider);
    case CloudProvider::Anthropic:
      return fixed_model_infos(kAnthropicModels, provider);
    case CloudProvider::Groq:
      return {};
  }
  return {};
}

bool is_groq_chat_model(std::string_view id) {
  const std::string lower = model_id_lowercase(id);
  if (std::ranges::any_of(kGroqExcludedWords, [&](auto word) { return model_id_holds(lower, word); })) return false;
  return std::ranges::any_of(kGroqChatWords, [&](auto word) { return model_id_holds(lower, word); });
}

std::uint8_t groq_model_rank(std::string_view id) {
  const std::string lower = model_id_lowercase(id);
  for (const auto& [word, rank] : kGroqRanks)
    if (model_id_holds(lower, word)) return rank;
  return kGroqUnrankedRank;
}

std::string groq_model_display_name(std::string_view id) {
  const std::string lower = model_id_lowercase(id);
  for (const auto& fixed : kGroqFixedNames)
    if (model_id_holds(lower, fixed.word) && (fixed.also.empty() || model_id_holds(lower, fixed.also)))
      return std::string(fixed.name);
  std::string base(id.substr(id.rfind('/') == std::string_view::npos ? 0 : id.rfind('/') + 1));
  std::ranges::replace(base, '-', ' ');
  std::ranges::replace(base, '_', ' ');
  std::string name;
  for (auto word : text::white_space_words(base)) {
    if (!name.empty()) name += ' ';
    name += display_word(word);
  }
  return name;
}

std::string groq_model_description(std::string_view id, std::optional<std::uint32_t> context_window,
                                   std::optional<std::string_view> owner) {
  std::vector<std::string> parts;
  if (owner) {
    if (auto trimmed = text::trim_white_space(*owner); !trimmed.empty()) parts.emplace_back(trimmed);
  }
  if (context_window) parts.push_back(fmt::format("{} context", *context_window));
  if (parts.empty()) return fmt::format("Groq model {}", id);
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

std::vector<CloudModelInfo> groq_offered_models(const GroqModelList& list) {
  struct Offered {
    std::uint8_t rank;
    CloudModelInfo info;
  };
  std::vector<Offered> offered;
  for (const auto& model : list.data) {
    if (model.active == false || !is_groq_chat_model(model.id)) continue;
    std::optional<std::string_view> owner;
    if (model.owned_by) owner = *model.owned_by;
    offered.push_back(
        {groq_model_rank(model.id),
         {model.id, groq_model_display_name(model.id), std::string(cloud_provider_name(CloudProvider::Groq)),
          groq_model_description(model.id, model.context_window, owner)}});
  }
  std::ranges::stable_sort(offered, [](const Offered& a, const Offered& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.info.name < b.info.name;  // byte order; a prefix sorts first
  });
  std::vector<CloudModelInfo> out;
  out.reserve(offered.size());
  for (auto& o : offered) out.push_back(std::move(o.info));
  return out;
}

Task<Result<std::vector<CloudModelInfo>>> list_provider_models(const ProviderServices& providers,
                                                               std::string provider_name) {
  auto provider = parse_cloud_provider(provider_name);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  if (*provider != CloudProvider::Groq) co_return fixed_provider_models(*provider);
  auto models = co_await fetch_groq_models(providers);
  if (!models) co_return fail(models.error().message());
  co_return std::move(*models);
}

}  // namespace ql::providers
