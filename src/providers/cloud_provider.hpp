#pragma once
// CloudProvider: the outside services the user's own API keys serve, and
// their names as settings, key records and commands spell them.

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace ql::providers {

enum class CloudProvider : std::uint8_t { Deepgram, OpenAi, Anthropic, Groq };

// "deepgram", "openai", "anthropic", "groq".
std::string_view cloud_provider_name(CloudProvider provider);
// Matches the fully lower-cased name (not trimmed); otherwise fails with
// "Unknown provider: " and the name as given.
Result<CloudProvider> parse_cloud_provider(std::string_view name);

}  // namespace ql::providers
