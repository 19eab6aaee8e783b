#include "providers/provider_key_check.hpp"

#include <fmt/format.h>

#include "providers/provider_endpoints.hpp"

namespace ql::providers {

Task<Result<bool>> validate_provider_key(const ProviderServices& providers, CloudProvider provider, std::string key) {
  net::HttpRequest request;
  request.method = "GET";
  switch (provider) {
    case CloudProvider::Deepgram:
      request.url = fmt::format("{}/v1/projects", kDeepgramApiBase);
      request.headers.add("Authorization", "Token " + key);
      break;
    case CloudProvider::OpenAi:
      request.url = fmt::format("{}/v1/models", kOpenAiApiBase);
      request.headers.add("Authorization", "Bearer " + key);
      break;
    case CloudProvider::Groq:
      request.url = fmt::format("{}/models", kGroqApiBase);
      request.headers.add("Authorization", "Bearer " + key);
      break;
    case CloudProvider::Anthropic:
      // A key of another shape is no Anthropic key: no need to ask.
      if (!key.starts_with(kAnthropicKeyPrefix)) co_return false;
      // The prefix alone would call a revoked or made-up key valid; the
      // model list answers 401 to those.
      request.url = fmt::format("{}/v1/models", kAnthropicApiBase);
      request.headers.add("x-api-key", key);
      request.headers.add("anthropic-version", std::string(kAnthropicApiVersion));
      break;
  }
  auto sent = co_await providers.http_client().send(std::move(request));
  if (!sent) co_return fail(cloud::CloudError::network(sent.error().message).message());
  const auto status = sent->status();
  sent->abort();  // the answer is its status; the body is not wanted
  co_return status >= 200 && status <= 299;
}

}  // namespace ql::providers
