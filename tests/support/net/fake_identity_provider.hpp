#pragma once
// The fake cloud's OpenID Connect identity provider: the realm "quillory"
// under "/realms/quillory/protocol/openid-connect/", speaking the real
// exchanges on its FakeServer:
//
//   GET  …/auth      the authorisation request: the user signs in at once
//                    and the answer is a 302 to redirect_uri with "code"
//                    and "state"; or, with the login page on, a page whose
//                    one "Sign in" link (…/auth/approve) gives that answer
//   POST …/token     the authorization-code grant (PKCE S256 checked) and
//                    the refresh-token grant, form-encoded, answered with the
//                    standard token response or error response (400
//                    "invalid_grant", "invalid_client",
//                    "unsupported_grant_type", "invalid_request")
//   GET  …/userinfo  the signed-in user's claims for a valid Bearer token,
//                    401 otherwise
//
// Access tokens look like JWTs ("<header>.<payload>.<signature>", the
// payload carrying "sub", "iss", "exp", "iat", "azp" and a serial "jti")
// but are only checked against the set this provider issued. Refresh tokens
// are opaque; each refresh rotates them (the one sent stops working) unless
// told otherwise.
//
// Safe for concurrent use: the fake runs on its own threads.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/nlohmann.hpp"
#include "support/net/fake_server.hpp"

namespace ql::test {

inline constexpr std::string_view kFakeOpenIdPath = "/realms/quillory/protocol/openid-connect/";

struct FakeUser {
  std::string sub = "user-1";
  std::string email = "ada@example.com";
  std::string name = "Ada Lovelace";
  std::string preferred_username = "ada";
  std::string given_name = "Ada";
  std::string family_name = "Lovelace";
};

// A token set as the provider issued it.
struct FakeTokenSet {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

class FakeIdentityProvider {
 public:
  // `issuer`: the "iss" claim (the realm's address).
  FakeIdentityProvider(FakeRouter router, std::string issuer);

  // What the token endpoint answers with.
  void set_expires_in(std::optional<std::uint64_t> seconds);  // none: no "expires_in"
  void set_rotate_refresh_tokens(bool rotate);
  void set_send_refresh_token(bool send);  // in refresh answers
  void set_user(FakeUser user);
  // Another person the login page offers (a link each, after the first
  // person's); tokens and user info are then those of whoever signed in.
  void add_user(FakeUser user);
  // The authorisation request shows a login page (one click signs the user
  // in) instead of signing in at once.
  void set_login_page(bool show);

  // Issues a token set without a sign-in (as an earlier run would have).
  FakeTokenSet issue_tokens();
  // Every refresh token stops working (the session ended at the provider).
  void revoke_refresh_tokens();
  void revoke_access_tokens();
  bool is_valid_access_token(std::string_view token) const;
  // The subject of an issued, valid access token.
  std::optional<std::string> subject_of(std::string_view access_token) const;

  // Grants answered so far ("authorization_code", "refresh_token"), each
  // counted whether it succeeded or not.
  std::size_t grants(std::string_view grant_type) const;
  // The token endpoint's requests, in arrival order (exact bytes).
  std::vector<net::ServerRequest> token_requests() const;

  // The endpoint paths.
  static std::string path(std::string_view endpoint);

 private:
  struct PendingCode {
    std::string challenge;
    std::string redirect_uri;
    std::size_t person = 0;  // 0: user_, else others_[person - 1]
  };
  // An authorisation request waiting on the login page's click.
  struct PendingLogin {
    PendingCode code;
    std::optional<std::string> state;
  };
  FakeReply authorize(const net::ServerRequest& request);
  FakeReply approve(const net::ServerRequest& request);
  FakeReply redirect_with_code_locked(PendingCode pending, const std::optional<std::string>& state);
  FakeReply login_page_locked(PendingLogin pending);
  FakeReply token(const net::ServerRequest& request);
  FakeReply userinfo(const net::ServerRequest& request);
  FakeTokenSet issue_locked(std::size_t person = 0);
  std::string make_access_token_locked(std::uint64_t lifetime, std::size_t person = 0);
  const FakeUser& person_locked(std::size_t person) const;
  // The person a token was issued to (0 when unknown).
  std::size_t person_of_locked(std::string_view token) const;

  std::string issuer_;
  mutable std::mutex mutex_;
  FakeUser user_;
  std::vector<FakeUser> others_;
  std::map<std::string, std::size_t, std::less<>> token_person_;
  std::optional<std::uint64_t> expires_in_ = 300;
  bool rotate_ = true;
  bool send_refresh_ = true;
  std::uint64_t serial_ = 0;
  bool login_page_ = false;
  std::map<std::string, PendingCode> codes_;
  std::map<std::string, PendingLogin> logins_;
  std::set<std::string, std::less<>> access_tokens_;
  std::set<std::string, std::less<>> refresh_tokens_;
  std::map<std::string, std::size_t, std::less<>> grants_;
  std::vector<net::ServerRequest> token_requests_;
};

// ---- helpers shared by the cloud fakes ----

// application/x-www-form-urlencoded fields in order ("+" is a space);
// nullopt when a percent escape is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> decode_form(std::string_view text);
// URL-safe Base64 without padding.
std::string base64url(std::string_view bytes);
// The token of an "Authorization: Bearer <token>" header, if any.
std::optional<std::string> bearer_token(const net::ServerRequest& request);

}  // namespace ql::test
