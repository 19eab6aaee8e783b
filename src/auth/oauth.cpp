// Runs the sign-in: an OAuth authorization-code flow with PKCE in a window of its own.
// start_auth_flow stores the verifier, state and environment in the shared PendingSignIn, then
// opens the window with handle_auth_navigation as its navigation policy. When that meets the
// redirect address it refuses the load and spawns run_auth_callback, which has
// complete_auth_callback check the state, trade the code for tokens and save them, and then emits
// the outcome as an event. The pending state can be taken once, by the callback or by
// note_login_window_closed, so whichever comes first settles the attempt.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::oauth"
#include "auth/oauth.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "auth/identity_endpoints.hpp"
#include "auth/sign_in_services.hpp"
#include "auth/token_store.hpp"
#include "core/logger.hpp"

namespace ql::auth {
namespace {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a
// space becomes "+", every other byte a percent escape.
std::string form_urlencode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, where every byte becomes a three-character escape.
  out.reserve(value.size() * 3);
  // The bytes must be unsigned: a negative char shifted right would index before kHex. Byte 0xC3
  // gives 12 and 3, so "%C3".
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// Gives -1 for a character that is not a hex digit, which form_decode uses to recognise a
// malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, a well-formed percent escape its byte; a
// malformed escape is kept as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the slash. The two digits are then skipped, so a
      // decoded "%" is not taken as the start of another escape: "%2541" becomes "%41".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The query of `url` as a map; a name given twice keeps its last value.
std::map<std::string, std::string> query_parameters(std::string_view url) {
  std::map<std::string, std::string> out;
  auto at = url.find('?');
  if (at == std::string_view::npos) return out;
  auto query = url.substr(at + 1);
  // The fragment is cut off before splitting, or it would become part of the last value.
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    // Without a further "&", `amp` is npos: substr then takes the whole rest and the emptied query
    // ends the loop. "a=1&&b" gives a = "1" and b = "", the empty pair being skipped.
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. Only the
    // first "=" separates: "state=a=b" gives "a=b".
    auto name = form_decode(pair.substr(0, eq));
    auto value = eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1));
    out[std::move(name)] = std::move(value);
  }
  return out;
}

// Step 3 of a start and step 4 of a completion: each URL must be absolute.
Result<void> check_oauth_urls(QuilloryEnvironment environment) {
  for (const std::string& url : {openid_auth_url(environment), openid_token_url(environment),
                                 std::string(kOpenIdRedirectUri)}) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return fail(parsed.error().message());
  }
  return {};
}

}  // namespace

std::string base64_padded(std::string_view bytes) {
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also writes
  // a terminating zero, hence the extra byte. For 32 bytes that is 4 * 11 + 1 = 45; the returned
  // length, 44, leaves the zero out and the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The URL alphabet has "-" and "_" for "+" and "/", so the result can stand in a query without
// escapes. 32 bytes give 44 characters with one "=", so 43 without it.
std::string base64url_no_padding(std::string_view bytes) {
  std::string out = base64_padded(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

// `count` is the number of random bytes, not of characters: 16 bytes give 22 characters. It throws
// when the generator fails, because the zero-filled buffer would otherwise become a predictable
// token.
std::string random_url_token(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the system's random generator failed");
  return base64url_no_padding(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The S256 method of PKCE: the hash is taken over the verifier's text as it is later sent to the
// token endpoint, not over the random bytes behind it.
std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url_no_padding(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string authorization_url(std::string_view endpoint, std::string_view state, std::string_view challenge) {
  std::string url(endpoint);
  // An endpoint that already has a query is extended with "&" instead of getting a second "?".
  url += url.find('?') == std::string::npos ? '?' : '&';
  const std::pair<std::string_view, std::string_view> parameters[] = {
      {"response_type", "code"},       {"client_id", kOpenIdClientId},          {"state", state},
      {"code_challenge", challenge},   {"code_challenge_method", "S256"},       {"redirect_uri", kOpenIdRedirectUri},
      {"scope", kOpenIdScopes}};
  bool first = true;
  for (const auto& [name, value] : parameters) {
    if (!first) url += '&';
    first = false;
    url += name;
    url += '=';
    url += form_urlencode(value);
  }
  return url;
}

// A new start replaces a sign-in still pending, so the earlier window's callback no longer matches
// the stored state.
void PendingSignIn::put(AuthState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

std::optional<AuthState> PendingSignIn::take() {
  std::lock_guard lock(mutex_);
  // The exchange empties the slot under the same lock that reads it, so of two concurrent callers
  // only one gets the state. Moving out of the optional alone would leave it engaged.
  return std::exchange(state_, std::nullopt);
}

bool PendingSignIn::pending() const {
  std::lock_guard lock(mutex_);
  return state_.has_value();
}

std::string navigation_log_text(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return "<unparseable-url>";
  std::string host = parsed->has_authority() && !parsed->encoded_host().empty()
                         ? std::string(parsed->encoded_host())
                         : std::string("<unknown-host>");
  return fmt::format("{}://{}{}", parsed->scheme(), host, std::string_view(parsed->encoded_path()));
}

std::optional<std::string> url_origin(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  std::string origin = fmt::format("{}://{}", parsed->scheme(), std::string_view(parsed->encoded_host()));
  if (parsed->has_port()) origin += fmt::format(":{}", std::string_view(parsed->port()));
  return origin;
}

Result<std::string> start_auth_flow(const SignInServices& sign_in, QuilloryEnvironment environment,
                                    AuthChangeHook after_sign_in) {
  QL_INFO("[Auth]", "Starting OAuth2 flow (environment: {})", cloud::environment_name(environment));
  QL_TRY(check_oauth_urls(environment));
  const std::string endpoint = openid_auth_url(environment);
  // The environment is stored with the secrets so that the completion uses the token endpoint and
  // client this flow began with.
  AuthState pending{random_url_token(kPkceVerifierBytes), random_url_token(kCsrfStateBytes), environment};
  // The address must be built before `pending` is moved away. It carries only the verifier's hash;
  // the verifier itself stays in memory until the exchange.
  const std::string url = authorization_url(endpoint, pending.csrf_state, pkce_challenge(pending.pkce_verifier));
  // Stored before the window exists, so that even an immediate redirect finds its state.
  sign_in.pending->put(std::move(pending));

  QL_INFO("[Auth]", "Creating auth window");
  platform::WindowSpec spec;
  spec.label = std::string(kAuthWindowLabel);
  spec.title = std::string(kAuthWindowTitle);
  spec.width = kAuthWindowWidth;
  spec.height = kAuthWindowHeight;
  spec.resizable = true;
  spec.center = true;
  spec.command_bridge = false;
  spec.external_url = url;
  spec.page_name = "sign-in";
  spec.background = 0xffffff;
  // The policy holds its own copies of the services, origin and hook, since it is called after
  // this function has returned. If the endpoint has no origin the text is empty, and
  // handle_auth_navigation then admits no provider page.
  spec.navigation_policy = [sign_in, origin = url_origin(endpoint).value_or(""),
                            hook = std::move(after_sign_in)](const std::string& target) {
    return handle_auth_navigation(sign_in, target, origin, hook);
  };
  QL_TRY(sign_in.shell.create_window(spec));
  return url;
}

bool note_login_window_closed(const SignInServices& sign_in) {
  // Nothing is pending once a callback has taken the state, so closing the window after that emits
  // no event. Taking it here also makes a late callback fail with "No auth state found".
  if (!sign_in.pending->take()) return false;
  QL_INFO("[Auth]", "Login window closed before the sign-in finished");
  (void)sign_in.cloud.events.emit("auth-window-closed", nullptr);
  return true;
}

bool handle_auth_navigation(const SignInServices& sign_in, std::string_view url, std::string_view provider_origin,
                            AuthChangeHook after_sign_in) {
  QL_INFO("[Auth]", "Navigation to: {}", navigation_log_text(url));
  // This check comes first because the redirect address is not of the provider's origin and would
  // be refused below without its code being read.
  if (url.starts_with(kOpenIdRedirectUri)) {
    QL_INFO("[Auth]", "Detected callback URL");
    auto parameters = query_parameters(url);
    auto code = parameters.find("code");
    auto state = parameters.find("state");
    // Without both parameters, as when the provider reports an error, no callback is started and
    // the sign-in stays pending. The values are copied into the task, because the map ends with
    // this call.
    if (code != parameters.end() && state != parameters.end())
      spawn_detached(sign_in.runtime().executor(),
                     run_auth_callback(sign_in, code->second, state->second, std::move(after_sign_in)),
                     "run_auth_callback");
    // The redirect address only delivers the parameters; there is no page to load.
    return false;
  }
  // Only the identity provider's own pages load here: the window shows a
  // page of another site, and a link on it must not take the user (and the
  // sign-in) anywhere else.
  if (url == "about:blank") return true;
  if (!provider_origin.empty() && url_origin(url) == provider_origin) return true;
  QL_WARN("[Auth]", "Navigation away from the identity provider refused: {}", navigation_log_text(url));
  return false;
}

Task<Result<void>> complete_auth_callback(const SignInServices& sign_in, std::string code, std::string state) {
  QL_INFO("[Auth]", "Handling OAuth callback");
  // Taken before any check, so each stored state serves one attempt: after a mismatch or a failed
  // exchange the user has to start again.
  auto pending = sign_in.pending->take();
  if (!pending) co_return fail("No auth state found");
  // Every byte is compared, whatever the first difference: the time taken
  // tells nothing of the expected state.
  if (state.size() != pending->csrf_state.size() ||
      CRYPTO_memcmp(state.data(), pending->csrf_state.data(), state.size()) != 0)
    co_return fail("CSRF token mismatch");
  QL_CO_TRY(check_oauth_urls(pending->environment));

  auto granted = co_await exchange_token(sign_in.cloud.oauth_client(pending->environment), pending->environment,
                                         AuthorizationCodeGrant{std::move(code), pending->pkce_verifier});
  if (!granted) co_return fail("Token exchange failed");
  // The refresh token is required because it is stored with the access token and dereferenced
  // below.
  if (!granted->refresh_token) co_return fail("No refresh token received");
  // An answer without a lifetime is treated as valid for 3600 seconds, one hour.
  const std::uint64_t expires_in = granted->expires_in.value_or(3600);

  auto store = sign_in.token_store->get();
  if (!store) co_return fail("Failed to save tokens: the token store is not available");
  // Saving goes through run_blocking to keep the store's work off the coroutine's executor. The
  // lambda owns copies of everything it uses, the store included.
  auto saved = co_await run_blocking(
      sign_in.runtime(),
      [store, access = granted->access_token, refresh = *granted->refresh_token, expires_in,
       environment = pending->environment] { return store->save_tokens(access, refresh, expires_in, environment); });
  if (!saved) co_return fail(fmt::format("Failed to save tokens: {}", saved.error().message));
  QL_INFO("[Auth]", "Authentication successful");
  co_return Result<void>{};
}

// The services are taken by value, unlike in complete_auth_callback: this task is detached, and
// its frame keeps them alive for the reference passed on.
Task<void> run_auth_callback(SignInServices sign_in, std::string code, std::string state,
                             AuthChangeHook after_sign_in) {
  QL_INFO("[Auth]", "Starting async callback handler");
  auto done = co_await complete_auth_callback(sign_in, std::move(code), std::move(state));
  // On failure the window is left open and the hook is not called; the event carries the error's
  // text.
  if (!done) {
    QL_ERROR("[Auth]", "Callback failed");
    (void)sign_in.cloud.events.emit("auth-error", done.error().message);
    co_return;
  }
  QL_INFO("[Auth]", "Callback handled successfully");
  // The window goes before the event and the hook, so both run with the sign-in window already
  // dismissed. It may be gone by now if the user closed it during the exchange, hence the check.
  if (sign_in.shell.has_window(std::string(kAuthWindowLabel)))
    (void)sign_in.shell.destroy(std::string(kAuthWindowLabel));
  QL_INFO("[Auth]", "Emitting auth-completed event");
  (void)sign_in.cloud.events.emit("auth-completed", nullptr);
  if (after_sign_in) after_sign_in();
}

}  // namespace ql::auth
