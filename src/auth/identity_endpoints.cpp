/*
 * Builds the OpenID Connect endpoint addresses and carries out the token exchange for a sign-in or
 * a refresh. exchange_token is where the network is used: it takes its request from
 * build_token_request, sends it through the client it was given, and hands the status and body to
 * read_token_answer. Building a request and reading an answer need no connection, and no state is
 * kept between calls. A failed exchange comes back as a TokenExchangeError value, with the stage
 * that failed in its kind.
 */
#include "auth/identity_endpoints.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "cloud/http_clients.hpp"
#include "core/nlohmann.hpp"
#include "net/reason_phrase.hpp"

namespace ql::auth {
namespace {

// A token answer is a small JSON object; anything larger is not one.
constexpr std::size_t kTokenAnswerLimit = 1024 * 1024;

std::string endpoint_url(std::string_view base, std::string_view endpoint) {
  return fmt::format("{}{}{}", base, kOpenIdConnectPath, endpoint);
}

std::string openid_url(QuilloryEnvironment environment, std::string_view endpoint) {
  return endpoint_url(cloud::identity_provider_base(environment), endpoint);
}

// Letters, digits and "-._~" stay and every other byte is escaped, so a space becomes "%20" here,
// not "+", and a "+" or "&" inside a code or token cannot be read as form syntax.
std::string form_encode(std::string_view value) { return boost::urls::encode(value, boost::urls::unreserved_chars); }

// Only the value is encoded; `name` must already be plain form text. An empty body marks the first
// field, which gets no "&" before it.
void add_field(std::string& body, std::string_view name, std::string_view value) {
  if (!body.empty()) body += '&';
  body += name;
  body += '=';
  body += form_encode(value);
}

std::string grant_body(const TokenGrant& grant) {
  std::string body;
  if (auto code = std::get_if<AuthorizationCodeGrant>(&grant)) {
    add_field(body, "grant_type", "authorization_code");
    add_field(body, "code", code->code);
    add_field(body, "code_verifier", code->code_verifier);
    add_field(body, "client_id", kOpenIdClientId);
    // RFC 6749 requires the same redirect address here as in the authorization request; both take
    // it from kOpenIdRedirectUri, so a change reaches the two together.
    add_field(body, "redirect_uri", kOpenIdRedirectUri);
  } else {
    add_field(body, "grant_type", "refresh_token");
    add_field(body, "refresh_token", std::get<RefreshTokenGrant>(grant).refresh_token);
    add_field(body, "client_id", kOpenIdClientId);
  }
  return body;
}

// A missing member and one that is not a string both give none, so callers cannot tell them apart.
std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string openid_auth_url(QuilloryEnvironment environment) { return openid_url(environment, "auth"); }
std::string openid_token_url(QuilloryEnvironment environment) { return openid_url(environment, "token"); }
std::string openid_userinfo_url(QuilloryEnvironment environment) { return openid_url(environment, "userinfo"); }

std::optional<std::string> local_openid_connect_url(std::string_view endpoint) {
  auto base = cloud::local_service_base("auth");
  if (!base) return std::nullopt;
  return endpoint_url(*base, endpoint);
}

// An address that is given is returned unchanged, even an empty one; only none selects the default
// host.
std::string local_auth_url_or_default(std::optional<std::string> url) {
  if (url) return std::move(*url);
  return endpoint_url("https://" + cloud::cloud_hosts().auth_local, "auth");
}

net::HttpRequest build_token_request(QuilloryEnvironment environment, const TokenGrant& grant) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = openid_token_url(environment);
  request.headers.add("Accept", "application/json");
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.body = grant_body(grant);
  return request;
}

std::string TokenExchangeError::message() const {
  switch (kind) {
    case Kind::ServerResponse: return "Server returned error response: " + detail;
    case Kind::Request: return "Request failed";
    case Kind::Parse: return "Failed to parse server response";
    case Kind::Other: return "Other error: " + detail;
  }
  // Reached only if `kind` holds a value outside the enumeration.
  return "Other error: " + detail;
}

std::expected<TokenResponse, TokenExchangeError> read_token_answer(std::uint16_t status, std::string_view body) {
  using Kind = TokenExchangeError::Kind;
  // With exceptions turned off, text that is not JSON gives a discarded value, for which
  // is_object() is false. An HTML page is therefore a Parse error under status 200, but falls
  // through to Other under 404 or 502.
  auto tree = nlohmann::json::parse(body, nullptr, false);
  if (status >= 200 && status < 300) {
    if (!tree.is_object()) return std::unexpected(TokenExchangeError{Kind::Parse, {}});
    auto access_token = string_member(tree, "access_token");
    auto token_type = string_member(tree, "token_type");
    if (!access_token || !token_type) return std::unexpected(TokenExchangeError{Kind::Parse, {}});
    TokenResponse response{std::move(*access_token), std::move(*token_type), std::nullopt,
                           string_member(tree, "refresh_token"), string_member(tree, "scope")};
    // A missing or null lifetime is left as none for the caller to default. One that is present
    // must be a non-negative JSON integer: 3600 is accepted, while -1, 3600.0 and "3600" make the
    // whole answer a Parse error, unlike a refresh_token or scope of the wrong type, which merely
    // counts as absent.
    if (auto it = tree.find("expires_in"); it != tree.end() && !it->is_null()) {
      if (!it->is_number_unsigned()) return std::unexpected(TokenExchangeError{Kind::Parse, {}});
      response.expires_in = it->get<std::uint64_t>();
    }
    return response;
  }
  // The standard error object of RFC 6749, 5.2: "error", and optionally a
  // description and a page about it.
  if (status >= 400 && status < 500 && tree.is_object()) {
    // With error "invalid_grant" and description "Code expired" the detail becomes "invalid_grant:
    // Code expired". An object without a string "error" is not a standard error and goes on to
    // Other.
    if (auto error = string_member(tree, "error")) {
      std::string detail = *error;
      if (auto description = string_member(tree, "error_description")) detail += ": " + *description;
      if (auto uri = string_member(tree, "error_uri")) detail += fmt::format(" (see {})", *uri);
      return std::unexpected(TokenExchangeError{Kind::ServerResponse, std::move(detail)});
    }
  }
  return std::unexpected(
      TokenExchangeError{Kind::Other, fmt::format("unexpected answer from the token endpoint: {}", net::status_text(status))});
}

Task<std::expected<TokenResponse, TokenExchangeError>> exchange_token(net::HttpClient client,
                                                                      QuilloryEnvironment environment,
                                                                      TokenGrant grant) {
  using Kind = TokenExchangeError::Kind;
  auto request = build_token_request(environment, grant);
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kTokenExchangeTimeout);
  auto response = co_await client.send(std::move(request));
  // Failing to send and failing to read the body are both Request errors. The transport's text
  // stays in `detail`, since message() gives only "Request failed".
  if (!response) co_return std::unexpected(TokenExchangeError{Kind::Request, response.error().message});
  auto body = co_await response->text(kTokenAnswerLimit);
  if (!body) co_return std::unexpected(TokenExchangeError{Kind::Request, body.error().message});
  co_return read_token_answer(response->status(), *body);
}

}  // namespace ql::auth
