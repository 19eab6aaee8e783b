#pragma once
// The outside AI providers' API addresses. Requests name these real
// addresses; tests point the hosts at loopback fakes through the endpoint
// resolver.

#include <string_view>

namespace ql::providers {

// Groq's OpenAI-compatible API: chat, model list, transcription.
inline constexpr std::string_view kGroqApiBase = "https://api.groq.com/openai/v1";
// OpenAI's API host; paths start with "/v1".
inline constexpr std::string_view kOpenAiApiBase = "https://api.openai.com";
// Anthropic's API host; paths start with "/v1".
inline constexpr std::string_view kAnthropicApiBase = "https://api.anthropic.com";
// Deepgram's REST API host; paths start with "/v1".
inline constexpr std::string_view kDeepgramApiBase = "https://api.deepgram.com";

}  // namespace ql::providers
