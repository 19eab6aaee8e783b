#pragma once
// The identity provider of each environment: one OpenID Connect realm,
// "quillory", whose authorization, token and user-info endpoints sit under
// "<base>/realms/quillory/protocol/openid-connect/" (the base from
// cloud::identity_provider_base: a fixed host for production and staging,
// the local API base override's "auth" service for local). None of these
// functions fails or performs input or output; each reads the override
// afresh. Safe for concurrent use.
//
// The token endpoint exchange: a form-encoded POST of an authorization-code
// or refresh-token grant, answered by a standard OAuth 2.0 token or error
// response, sent through the environment's OAuth HTTP client (which never
// follows a redirect).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/environment.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace ql::auth {

using cloud::QuilloryEnvironment;

inline constexpr std::string_view kOpenIdClientId = "quillory";
inline constexpr std::string_view kOpenIdRedirectUri = "quillory://callback";
inline constexpr std::string_view kOpenIdConnectPath = "/realms/quillory/protocol/openid-connect/";

std::string openid_auth_url(QuilloryEnvironment environment);
std::string openid_token_url(QuilloryEnvironment environment);
std::string openid_userinfo_url(QuilloryEnvironment environment);
// The local identity provider's endpoint `endpoint` ("auth", "token",
// "userinfo") under the local API base override; none without one.
std::optional<std::string> local_openid_connect_url(std::string_view endpoint);
// `url`, or the default local host's authorization endpoint.
std::string local_auth_url_or_default(std::optional<std::string> url);

// ---- the token endpoint exchange ----

struct AuthorizationCodeGrant {
  std::string code;           // from the sign-in callback
  std::string code_verifier;  // the PKCE verifier of the flow
};
struct RefreshTokenGrant {
  std::string refresh_token;
};
using TokenGrant = std::variant<AuthorizationCodeGrant, RefreshTokenGrant>;

// The POST to openid_token_url(environment): Accept "application/json",
// Content-Type "application/x-www-form-urlencoded", and the grant's fields
// in order (grant_type, then code, code_verifier, client_id, redirect_uri;
// or refresh_token, client_id). No scope. The body holds secrets: it is
// never logged.
net::HttpRequest build_token_request(QuilloryEnvironment environment, const TokenGrant& grant);

// The standard token response (RFC 6749, 5.1).
struct TokenResponse {
  std::string access_token;
  std::string token_type;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

// Why an exchange failed, as the OAuth client describes it (message()):
//   ServerResponse  "Server returned error response: <error>[: <description>]"
//   Request         "Request failed" (the HTTP exchange itself failed)
//   Parse           "Failed to parse server response"
//   Other           "Other error: <what>"
// `detail` holds the description or the transport's text; it never holds
// a token.
struct TokenExchangeError {
  enum class Kind { ServerResponse, Request, Parse, Other };
  Kind kind = Kind::Other;
  std::string detail;
  std::string message() const;
  bool operator==(const TokenExchangeError&) const = default;
};

// Reads a token endpoint's answer: 2xx must be a token response; a 4xx
// standard error object is a ServerResponse; anything else is Other.
std::expected<TokenResponse, TokenExchangeError> read_token_answer(std::uint16_t status, std::string_view body);

// Sends the grant to the environment's token endpoint through `client`
// (the environment's OAuth HTTP client) and reads the answer. Bounded by
// the client's connect and idle-read time-outs and by kTokenExchangeTimeout
// overall.
inline constexpr std::chrono::seconds kTokenExchangeTimeout{60};
Task<std::expected<TokenResponse, TokenExchangeError>> exchange_token(net::HttpClient client,
                                                                      QuilloryEnvironment environment,
                                                                      TokenGrant grant);

}  // namespace ql::auth
