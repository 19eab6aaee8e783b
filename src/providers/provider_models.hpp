#pragma once
// The models the program offers per outside provider, for the user to pick
// the one their key uses: fixed lists for Deepgram, OpenAI and Anthropic,
// and for Groq the live list of its API ("/models"), narrowed to chat
// models, given readable names and ranked. Nothing is cached; every Groq
// answer asks Groq again, and there is no fixed fallback when that fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "providers/cloud_provider.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

struct CloudModelInfo {
  std::string id;           // as the provider's API names it
  std::string name;         // shown to the user
  std::string provider;     // "deepgram", "openai", "anthropic", "groq"
  std::string description;  // one line under the name
  bool operator==(const CloudModelInfo&) const = default;
};
inline auto json_declaration(std::type_identity<CloudModelInfo>) {
  using namespace json::decl;
  return record<CloudModelInfo>("CloudModelInfo", field("id", &CloudModelInfo::id),
                                field("name", &CloudModelInfo::name), field("provider", &CloudModelInfo::provider),
                                field("description", &CloudModelInfo::description));
}

// One model of Groq's "/models" reply. "active" null or absent counts as active.
struct GroqModelEntry {
  std::string id;
  std::optional<bool> active;
  std::optional<std::uint32_t> context_window;
  std::optional<std::string> owned_by;
};
struct GroqModelList {
  std::vector<GroqModelEntry> data;
};
inline auto json_declaration(std::type_identity<GroqModelEntry>) {
  using namespace json::decl;
  return record<GroqModelEntry>(
      "ModelResponse", field("id", &GroqModelEntry::id), field("active", &GroqModelEntry::active),
      field("context_window", &GroqModelEntry::context_window), field("owned_by", &GroqModelEntry::owned_by));
}
inline auto json_declaration(std::type_identity<GroqModelList>) {
  using namespace json::decl;
  return record<GroqModelList>("ModelListResponse", field("data", &GroqModelList::data));
}

// The fixed list of Deepgram, OpenAI or Anthropic, in its order (empty for
// Groq, whose list is live).
std::vector<CloudModelInfo> fixed_provider_models(CloudProvider provider);

// The tests below look at the id in ASCII lower case. Offered: no
// excluded word ("whisper", "tts", "orpheus", "playai", "speech",
// "safety") and a chat word ("gpt-oss", "llama", "qwen", "kimi").
bool is_groq_chat_model(std::string_view id);
// 0 "gpt-oss-120b", 1 "gpt-oss-20b", 2 "kimi", 3 "llama-4", 4 "llama-3.3",
// 5 "qwen" (the first that matches); 10 otherwise.
std::uint8_t groq_model_rank(std::string_view id);
// A fixed name for the known families ("GPT OSS 120B", "Kimi K2", ...),
// else one made from the id's words after its last "/".
std::string groq_model_display_name(std::string_view id);
// The trimmed owner and "<n> context", joined by " · "; with neither,
// "Groq model " and the id.
std::string groq_model_description(std::string_view id, std::optional<std::uint32_t> context_window,
                                   std::optional<std::string_view> owner);

// Groq's offered models from its reply: active chat models, sorted by rank,
// then by name byte by byte, equal ones in the reply's order.
std::vector<CloudModelInfo> groq_offered_models(const GroqModelList& list);

// The models of the provider named `provider_name` (any letter case). Groq
// reads its key (NoApiKey without one) and asks Groq's API through the
// provider HTTP client. The error is the text the front end shows:
// "Unknown provider: <name>", or a CloudError's text.
Task<Result<std::vector<CloudModelInfo>>> list_provider_models(const ProviderServices& providers,
                                                               std::string provider_name);

}  // namespace ql::providers

QL_JSON_EXTERN_RECORD(ql::providers::CloudModelInfo);
QL_JSON_EXTERN_RECORD(ql::providers::GroqModelList);
