/*
 * Plays an OpenID provider's authorization code flow with PKCE. A sign-in request becomes a
 * one-use code, either at once or after a click on a login page, and the token endpoint trades
 * that code, or later a refresh token, for new tokens. Logins, codes and tokens live in maps and
 * sets under one mutex, and whoever calls a method ending in _locked must already hold it. One
 * serial counter numbers them all, so no two are alike. People are known by position: 0 is the
 * main user, and 1 onwards are the added ones.
 */
#include "support/net/fake_identity_provider.hpp"

#include <charconv>

#include <fmt/format.h>
#include <openssl/sha.h>

#include <cctype>
#include <chrono>

namespace ql::test {
namespace {

constexpr std::string_view kClientId = "quillory";

FakeReply oauth_error(std::uint16_t status, std::string_view error, std::string_view description) {
  nlohmann::ordered_json body;
  body["error"] = error;
  body["error_description"] = description;
  return FakeReply::json(status, body.dump());
}

// The first match wins when a name is repeated. A missing field gives nullopt, which equals no
// string, so comparing the result with an expected value also refuses an absent field.
std::optional<std::string> field(const std::vector<std::pair<std::string, std::string>>& fields,
                                 std::string_view name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "a%2Fb+c" into "a/b c". One cut-off or non-hex escape fails the whole text.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2 and is refused, "%41" has size 3 and
      // gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  // Taken as unsigned char because isalnum is undefined for negative values, which bytes above 127
  // could otherwise be. A space becomes "%20", not "+".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // These are the 32 raw bytes, not hex. The length is passed along because a digest may contain
  // zero bytes.
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

// Keeps order and duplicates: "a=1&&b&c=x=y" gives a "1", b "" and c "x=y". Splitting comes before
// decoding, so an escaped "&" or "=" stays inside its value. One bad escape refuses the whole
// form.
std::optional<std::vector<std::pair<std::string, std::string>>> decode_form(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const auto pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq));
    auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    fields.emplace_back(std::move(*key), std::move(*value));
  }
  return fields;
}

// Collects bytes in a bit buffer and emits a character for every 6 bits, without "=" padding. "Hi"
// is 01001000 01101001, read as 010010, 000110 and 1001, giving "SGk".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Bits already emitted drift off the top of the unsigned buffer; at most 12 are pending at a
    // time, so none still needed is lost.
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  // The 2 or 4 bits left over are filled up with zeros on the right. A 32-byte digest thus takes
  // 43 characters.
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

// The scheme must match "Bearer " exactly, case included. A header with nothing after it gives an
// empty token, not nullopt.
std::optional<std::string> bearer_token(const net::ServerRequest& request) {
  auto value = request.headers.get("Authorization");
  if (!value || !value->starts_with("Bearer ")) return std::nullopt;
  return std::string(value->substr(7));
}

FakeIdentityProvider::FakeIdentityProvider(FakeRouter router, std::string issuer) : issuer_(std::move(issuer)) {
  // The routes capture this, so the object must stay where it is while the router can call them.
  router("GET", path("auth"), [this](const net::ServerRequest& r) { return authorize(r); });
  router("GET", path("auth/approve"), [this](const net::ServerRequest& r) { return approve(r); });
  router("POST", path("token"), [this](const net::ServerRequest& r) { return token(r); });
  router("GET", path("userinfo"), [this](const net::ServerRequest& r) { return userinfo(r); });
}

std::string FakeIdentityProvider::path(std::string_view endpoint) {
  return fmt::format("{}{}", kFakeOpenIdPath, endpoint);
}

// With nullopt, tokens are made for 300 seconds and the token answer leaves out "expires_in".
void FakeIdentityProvider::set_expires_in(std::optional<std::uint64_t> seconds) {
  std::lock_guard lock(mutex_);
  expires_in_ = seconds;
}

void FakeIdentityProvider::set_rotate_refresh_tokens(bool rotate) {
  std::lock_guard lock(mutex_);
  rotate_ = rotate;
}

void FakeIdentityProvider::set_send_refresh_token(bool send) {
  std::lock_guard lock(mutex_);
  send_refresh_ = send;
}

// Tokens hold a position and not a copy of the user, so those already issued to person 0 report
// the new user from now on.
void FakeIdentityProvider::set_user(FakeUser user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}

void FakeIdentityProvider::add_user(FakeUser user) {
  std::lock_guard lock(mutex_);
  // Appending keeps the positions that issued tokens and shown login pages refer to.
  others_.push_back(std::move(user));
}

// Person 1 is others_[0]; with two others, 3 falls back to the main user. The reference holds only
// while the mutex does, since set_user and add_user can change what it points to.
const FakeUser& FakeIdentityProvider::person_locked(std::size_t person) const {
  return person == 0 || person > others_.size() ? user_ : others_[person - 1];
}

// An unknown token counts as person 0, so callers check first that the token is valid.
std::size_t FakeIdentityProvider::person_of_locked(std::string_view token) const {
  auto it = token_person_.find(token);
  return it == token_person_.end() ? 0 : it->second;
}

void FakeIdentityProvider::set_login_page(bool show) {
  std::lock_guard lock(mutex_);
  login_page_ = show;
}

// Builds a token with the three parts of a JWT, so that a client can read its claims. The last
// part is just encoded text with the serial. The fake itself goes by membership in access_tokens_,
// not by "exp".
std::string FakeIdentityProvider::make_access_token_locked(std::uint64_t lifetime, std::size_t person) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::ordered_json payload;
  payload["sub"] = person_locked(person).sub;
  payload["iss"] = issuer_;
  payload["exp"] = now + static_cast<std::int64_t>(lifetime);
  payload["iat"] = now;
  payload["azp"] = kClientId;
  // The serial keeps two tokens made for one person in the same second apart.
  payload["jti"] = ++serial_;
  auto token = base64url(R"({"alg":"none","typ":"JWT"})") + "." + base64url(payload.dump()) + "." +
               base64url(fmt::format("fake-signature-{}", serial_));
  access_tokens_.insert(token);
  token_person_[token] = person;
  return token;
}

// Uses two serials: from 4, the access token gets jti 5 and the refresh token is "refresh-6". Both
// are tied to the person, so a later refresh stays with the same one.
FakeTokenSet FakeIdentityProvider::issue_locked(std::size_t person) {
  const std::uint64_t lifetime = expires_in_.value_or(300);
  FakeTokenSet set;
  set.access_token = make_access_token_locked(lifetime, person);
  set.refresh_token = fmt::format("refresh-{}", ++serial_);
  set.expires_in = lifetime;
  refresh_tokens_.insert(set.refresh_token);
  token_person_[set.refresh_token] = person;
  return set;
}

FakeTokenSet FakeIdentityProvider::issue_tokens() {
  std::lock_guard lock(mutex_);
  return issue_locked();
}

// Access tokens already issued go on working; only the next refresh is refused.
void FakeIdentityProvider::revoke_refresh_tokens() {
  std::lock_guard lock(mutex_);
  refresh_tokens_.clear();
}

// Refresh tokens stay good, so a client can recover by refreshing.
void FakeIdentityProvider::revoke_access_tokens() {
  std::lock_guard lock(mutex_);
  access_tokens_.clear();
}

bool FakeIdentityProvider::is_valid_access_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  return access_tokens_.contains(token);
}

std::optional<std::string> FakeIdentityProvider::subject_of(std::string_view access_token) const {
  std::lock_guard lock(mutex_);
  // Without this check an unknown token would be reported as the main user.
  if (!access_tokens_.contains(access_token)) return std::nullopt;
  return person_locked(person_of_locked(access_token)).sub;
}

std::size_t FakeIdentityProvider::grants(std::string_view grant_type) const {
  std::lock_guard lock(mutex_);
  auto it = grants_.find(grant_type);
  return it == grants_.end() ? 0 : it->second;
}

std::vector<net::ServerRequest> FakeIdentityProvider::token_requests() const {
  std::lock_guard lock(mutex_);
  return token_requests_;
}

FakeReply FakeIdentityProvider::authorize(const net::ServerRequest& request) {
  auto fields = decode_form(request.query);
  if (!fields) return FakeReply::text(400, "malformed query");
  const auto client = field(*fields, "client_id");
  const auto redirect = field(*fields, "redirect_uri");
  const auto challenge = field(*fields, "code_challenge");
  // A bad request is answered here with 400 and never redirected. Only the S256 challenge method
  // is taken, the one the token endpoint can verify.
  if (client != kClientId || !redirect || field(*fields, "response_type") != "code" || !challenge ||
      field(*fields, "code_challenge_method") != "S256")
    return FakeReply::text(400, "Invalid parameter");
  PendingCode pending{*challenge, *redirect};
  std::lock_guard lock(mutex_);
  if (login_page_) return login_page_locked(PendingLogin{std::move(pending), field(*fields, "state")});
  return redirect_with_code_locked(std::move(pending), field(*fields, "state"));
}

FakeReply FakeIdentityProvider::approve(const net::ServerRequest& request) {
  auto fields = decode_form(request.query);
  if (!fields) return FakeReply::text(400, "malformed query");
  std::lock_guard lock(mutex_);
  // A missing "login" looks up "", which matches nothing because every key starts with "login-".
  auto pending = logins_.find(field(*fields, "login").value_or(""));
  if (pending == logins_.end()) return FakeReply::text(400, "This sign-in has expired; start it again");
  // Moved out first, because erasing ends the iterator's life. The login is spent even if "as" is
  // refused below.
  auto login = std::move(pending->second);
  logins_.erase(pending);  // one click signs in once
  if (auto as = field(*fields, "as")) {
    std::size_t person = 0;
    auto [end, error] = std::from_chars(as->data(), as->data() + as->size(), person);
    // The whole value must be a number: "2x" stops early, and "" and "-1" do not parse. A position
    // past the last person is refused here, without the fallback person_locked has.
    if (error != std::errc() || end != as->data() + as->size() || person > others_.size())
      return FakeReply::text(400, "No such person");
    login.code.person = person;
  }
  return redirect_with_code_locked(std::move(login.code), login.state);
}

// Stores the pending sign-in under a new code and sends the browser back with it. A redirect
// address that already has a query is extended: "app?x=1" becomes "app?x=1&code=code-7".
FakeReply FakeIdentityProvider::redirect_with_code_locked(PendingCode pending,
                                                          const std::optional<std::string>& state) {
  const std::string code = fmt::format("code-{}", ++serial_);
  // Copied before pending is moved into the map on the next step.
  const std::string redirect = pending.redirect_uri;
  codes_[code] = std::move(pending);
  // The state goes back exactly as it came: the client compares it.
  std::string location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + code;
  // The state was decoded with the query, so it is encoded again here. An empty state is sent back
  // as empty; an absent one is left out.
  if (state) location += "&state=" + percent_encode(*state);
  FakeReply reply;
  reply.status = 302;
  reply.headers.add("Location", location);
  return reply;
}

// Each page shown stores its own login, so two open pages can each be used once.
FakeReply FakeIdentityProvider::login_page_locked(PendingLogin pending) {
  const std::string login = fmt::format("login-{}", ++serial_);
  logins_[login] = std::move(pending);
  // Shows the email when the name is empty, and escapes it for HTML: "A & B" becomes "A &amp; B".
  const auto escaped = [](const FakeUser& user) {
    std::string name;
    for (char c : user.name.empty() ? user.email : user.name) {
      switch (c) {
        case '<':
          name += "&lt;";
          break;
        case '>':
          name += "&gt;";
          break;
        case '&':
          name += "&amp;";
          break;
        case '"':
          name += "&quot;";
          break;
        default:
          name += c;
      }
    }
    return name;
  };
  // The other people's links, small, under the first person's.
  std::string others;
  // The link carries i + 1 because 0 stands for the main user, matching person_locked.
  for (std::size_t i = 0; i < others_.size(); ++i)
    others += fmt::format(
        "<a class=\"other\" href=\"{}?login={}&amp;as={}\" style=\"display:block;margin:0.5em 2em;color:#2646c8\">"
        "Sign in as {}</a>\n",
        path("auth/approve"), login, i + 1, escaped(others_[i]));
  FakeReply reply;
  reply.headers.add("Content-Type", "text/html; charset=utf-8");
  // The login in the page works for one click, so a cached page would lead to a refused sign-in.
  reply.headers.add("Cache-Control", "no-store");
  // The link fills the middle of the login window (500 by 700), so one
  // click there signs in, whoever clicks.
  reply.body = fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sign in to the fake cloud</title></head>\n"
      "<body style=\"font-family:sans-serif;margin:0;background:#fff\">\n"
      "<p style=\"margin:2em;color:#333\">Fake cloud: no password, no account but the seeded ones.</p>\n"
      "<a id=\"sign-in\" href=\"{}?login={}\" style=\"position:fixed;left:10%;right:10%;top:30%;bottom:30%;"
      "display:flex;align-items:center;justify-content:center;background:#2646c8;color:#fff;font-size:24px;"
      "text-decoration:none;border-radius:12px\">Sign in as {}</a>\n{}</body></html>\n",
      path("auth/approve"), login, escaped(user_), others);
  return reply;
}

FakeReply FakeIdentityProvider::token(const net::ServerRequest& request) {
  // Held for the whole request, so two requests with the same code or rotating refresh token
  // cannot both succeed.
  std::lock_guard lock(mutex_);
  token_requests_.push_back(request);
  auto content_type = request.headers.get("Content-Type");
  // A prefix match, so a trailing "; charset=utf-8" is accepted.
  if (!content_type || !content_type->starts_with("application/x-www-form-urlencoded"))
    return oauth_error(400, "invalid_request", "Unsupported content type");
  auto fields = decode_form(request.body);
  if (!fields) return oauth_error(400, "invalid_request", "Malformed form body");
  const auto grant_type = field(*fields, "grant_type").value_or("");
  // Counted before the client and the grant are checked, so refused requests count too; a missing
  // grant type counts under "".
  ++grants_[grant_type];
  if (field(*fields, "client_id") != kClientId) return oauth_error(401, "invalid_client", "Invalid client credentials");

  FakeTokenSet issued;
  if (grant_type == "authorization_code") {
    const auto code = field(*fields, "code").value_or("");
    auto pending = codes_.find(code);
    if (pending == codes_.end()) return oauth_error(400, "invalid_grant", "Code not valid");
    // Copied because the entry is erased next, before the checks: a wrong redirect_uri or verifier
    // uses up the code as well.
    const auto expected = pending->second;
    codes_.erase(pending);  // a code is good once
    if (field(*fields, "redirect_uri") != expected.redirect_uri)
      return oauth_error(400, "invalid_grant", "Incorrect redirect_uri");
    const auto verifier = field(*fields, "code_verifier");
    // The challenge sent at sign-in must be the base64url form of the verifier's SHA-256 digest,
    // which ties the code to the client that began the flow.
    if (!verifier || base64url(sha256(*verifier)) != expected.challenge)
      return oauth_error(400, "invalid_grant", "PKCE verification failed");
    issued = issue_locked(expected.person);
  } else if (grant_type == "refresh_token") {
    const auto sent = field(*fields, "refresh_token").value_or("");
    if (!refresh_tokens_.contains(sent)) return oauth_error(400, "invalid_grant", "Token is not active");
    const auto person = person_of_locked(sent);
    // With rotation the sent token dies and a new pair is issued. Without it only the access token
    // is new, and the same refresh token stays good.
    if (rotate_) {
      refresh_tokens_.erase(sent);
      issued = issue_locked(person);
    } else {
      issued.expires_in = expires_in_.value_or(300);
      issued.access_token = make_access_token_locked(issued.expires_in, person);
      issued.refresh_token = sent;
    }
  } else {
    return oauth_error(400, "unsupported_grant_type", "Unsupported grant_type");
  }

  nlohmann::ordered_json body;
  body["access_token"] = issued.access_token;
  if (expires_in_) body["expires_in"] = issued.expires_in;
  body["refresh_expires_in"] = 1800;
  // A code exchange always returns the refresh token; a refresh does so only when send_refresh_ is
  // set.
  if (send_refresh_ || grant_type == "authorization_code") body["refresh_token"] = issued.refresh_token;
  body["token_type"] = "Bearer";
  body["not-before-policy"] = 0;
  body["scope"] = "openid email profile";
  FakeReply reply = FakeReply::json(200, body.dump());
  reply.headers.add("Cache-Control", "no-store");
  return reply;
}

FakeReply FakeIdentityProvider::userinfo(const net::ServerRequest& request) {
  auto token = bearer_token(request);
  std::lock_guard lock(mutex_);
  if (!token || !access_tokens_.contains(*token)) {
    FakeReply reply =
        FakeReply::json(401, R"({"error":"invalid_token","error_description":"Token verification failed"})");
    reply.headers.add("WWW-Authenticate", R"(Bearer realm="quillory", error="invalid_token")");
    return reply;
  }
  // The reference stays valid because the lock is held until the claims are built.
  const auto& user = person_locked(person_of_locked(*token));
  nlohmann::ordered_json claims;
  claims["sub"] = user.sub;
  claims["email_verified"] = true;
  claims["name"] = user.name;
  claims["preferred_username"] = user.preferred_username;
  claims["given_name"] = user.given_name;
  claims["family_name"] = user.family_name;
  claims["email"] = user.email;
  return FakeReply::json(200, claims.dump());
}

}  // namespace ql::test
