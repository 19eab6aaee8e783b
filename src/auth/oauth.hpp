#pragma once
// Signing in: the OpenID Connect authorization-code flow with PKCE (S256),
// in a login window of the program's own.
//
//   start_auth_flow        keeps a new pending sign-in (verifier, state,
//                          environment) and opens the login window "auth" on
//                          the identity provider's sign-in page
//   handle_auth_navigation the login window's navigation rule: the provider's
//                          pages load; the redirect to "quillory://callback"
//                          is refused and completes the sign-in in the
//                          background; everything else is refused
//   complete_auth_callback takes the pending sign-in, checks the state,
//                          exchanges the code and stores the token set
//
// The redirect URI is never handed to the operating system: only the login
// window's rule recognises it. The login window gets no command bridge. The
// query of a navigation (the code, the state) never reaches the log.
//
// The pending sign-in lives only in memory, in the PendingSignIn of the
// sign-in services record (sign_in_services.hpp).

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::auth {

using cloud::QuilloryEnvironment;

struct SignInServices;  // sign_in_services.hpp

inline constexpr std::string_view kAuthWindowLabel = "auth";
inline constexpr std::string_view kAuthWindowTitle = "Login to Quillory";
inline constexpr double kAuthWindowWidth = 500;
inline constexpr double kAuthWindowHeight = 700;
inline constexpr std::string_view kOpenIdScopes = "openid profile email offline_access";
inline constexpr std::size_t kPkceVerifierBytes = 32;
inline constexpr std::size_t kCsrfStateBytes = 16;

// Base64 with padding (RFC 4648, 4), as data URLs carry it.
std::string base64_padded(std::string_view bytes);
// URL-safe Base64 without padding (RFC 4648, 5).
std::string base64url_no_padding(std::string_view bytes);
// `count` bytes from the system's cryptographic generator, as
// base64url_no_padding. Throws when the generator fails.
std::string random_url_token(std::size_t count);
// The S256 code challenge of `verifier` (RFC 7636, 4.2).
std::string pkce_challenge(std::string_view verifier);

// `endpoint` with the authorisation request's query appended, form-encoded,
// in this order: response_type=code, client_id, state, code_challenge,
// code_challenge_method=S256, redirect_uri, scope.
std::string authorization_url(std::string_view endpoint, std::string_view state, std::string_view challenge);

// The sign-in in progress.
struct AuthState {
  std::string pkce_verifier;
  std::string csrf_state;
  QuilloryEnvironment environment = QuilloryEnvironment::Production;
};

// The one slot of the pending sign-in. Storing and taking are atomic with
// respect to each other. Safe for concurrent use by multiple threads.
class PendingSignIn {
 public:
  // Replaces (and discards) any earlier one.
  void put(AuthState state);
  // Takes it out, leaving the slot empty.
  std::optional<AuthState> take();
  bool pending() const;

 private:
  mutable std::mutex mutex_;
  std::optional<AuthState> state_;
};

// Called after a sign-in, sign-out or environment change so that what the
// tray shows follows the account (the command surface passes the tray's
// relabel).
using AuthChangeHook = std::function<void()>;

// The login window went away (closed by the user or by the window system).
// A sign-in still waiting for its callback can no longer finish: it is
// dropped and "auth-window-closed" (payload null) tells the doors that
// started it, so their "Connecting" state ends. After a callback the state
// is already taken and nothing is sent. Returns whether one was dropped.
bool note_login_window_closed(const SignInServices& sign_in);

// Steps: log, check the endpoints and the redirect URI parse as absolute
// URLs (else the parser's text, nothing stored, no window), new verifier,
// challenge and state, store the pending sign-in, open the login window.
// Returns the authorisation URL, or the shell's error text when the window
// cannot be made (the pending sign-in then stays stored).
Result<std::string> start_auth_flow(const SignInServices& sign_in, QuilloryEnvironment environment,
                                    AuthChangeHook after_sign_in);

// The login window's rule for `url`, answered at once: false for a callback
// (the text begins with the redirect URI; when both `code` and `state` are
// in its query, the last value of each, run_auth_callback starts on the
// runtime), true for a page of `provider_origin` ("https://host[:port]") or
// about:blank, false for everything else (logged).
bool handle_auth_navigation(const SignInServices& sign_in, std::string_view url, std::string_view provider_origin,
                            AuthChangeHook after_sign_in);

// The scheme, "://", the host ("<unknown-host>" without one) and the path
// of `url`; "<unparseable-url>" when it does not parse.
std::string navigation_log_text(std::string_view url);
// "scheme://host[:port]" of an absolute URL; none when it does not parse.
std::optional<std::string> url_origin(std::string_view url);

// Errors: "No auth state found", "CSRF token mismatch", an endpoint's URL
// parser text, "Token exchange failed", "No refresh token received",
// "Failed to save tokens: …". The pending sign-in is taken whatever the
// outcome.
Task<Result<void>> complete_auth_callback(const SignInServices& sign_in, std::string code, std::string state);

// The background completion of a callback caught in the login window: on
// success the window closes, "auth-completed" (null) is emitted and
// `after_sign_in` runs; on failure "auth-error" carries the error text (not
// logged) and the window stays.
Task<void> run_auth_callback(SignInServices sign_in, std::string code, std::string state, AuthChangeHook after_sign_in);

}  // namespace ql::auth
