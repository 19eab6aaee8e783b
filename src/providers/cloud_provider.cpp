/*
 * Maps each CloudProvider to its lower-case name and back; parsing compares with
 * cloud_provider_name, so the spellings stand in one place.
 */
#include "providers/cloud_provider.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::providers {

std::string_view cloud_provider_name(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::Deepgram: return "deepgram";
    case CloudProvider::OpenAi: return "openai";
    case CloudProvider::Anthropic: return "anthropic";
    case CloudProvider::Groq: return "groq";
  }
  return "deepgram";
}

Result<CloudProvider> parse_cloud_provider(std::string_view name) {
  const std::string lower = text::unicode_lower(name);
  // A provider added to the enum must be added to this list too, or its name is refused as
  // unknown.
  for (auto provider : {CloudProvider::Deepgram, CloudProvider::OpenAi, CloudProvider::Anthropic, CloudProvider::Groq})
    if (lower == cloud_provider_name(provider)) return provider;
  return fail(fmt::format("Unknown provider: {}", name));
}

}  // namespace ql::providers
