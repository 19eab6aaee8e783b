// Hands out the stored access token and refreshes it through the identity provider when too little
// of its lifetime is left. Callers, a background task and a periodic task all meet in
// refresh_if_still_needed, which takes the refresh lock and reads the store again before it spends
// a grant. refresh_access_token then makes the grant and saves the result against the store
// generation it noted at the start. Two atomic flags keep the background tasks single, and a
// separate mutex guards the record of a refused refresh token.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::token_store"
#include "auth/token_provider.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "net/endpoint.hpp"

namespace ql::auth {
namespace {

// The identity provider's answer that the refresh token is no longer good
// (revoked, expired, issued to another client): sending it again cannot help.
bool is_invalid_grant(const TokenExchangeError& error) {
  constexpr std::string_view code = "invalid_grant";
  if (error.kind != TokenExchangeError::Kind::ServerResponse || !error.detail.starts_with(code)) return false;
  // The code must end there or be followed by a separator: "invalid_grant: expired" matches,
  // "invalid_grant_type" does not.
  return error.detail.size() == code.size() || error.detail[code.size()] == ':' || error.detail[code.size()] == ' ';
}

}  // namespace

// A lifetime of 3600 gives a margin of 1800. One of 100 gives 60, since its half, 50, is below the
// minimum; a missing, zero or negative lifetime gives 60 too.
std::int64_t refresh_margin(std::optional<std::int64_t> lifetime_secs) {
  if (lifetime_secs) {
    const std::int64_t half = *lifetime_secs / 2;
    if (half > kSmallestRefreshMargin) return half;
  }
  return kSmallestRefreshMargin;
}

// With a margin of 1800, 1800 seconds left is still Fresh and 1799 is Expiring. Expired is tested
// first, so the margin has no say at zero or below.
TokenFreshness token_freshness(std::int64_t seconds_left, std::int64_t margin) {
  if (seconds_left <= 0) return TokenFreshness::Expired;
  if (seconds_left < margin) return TokenFreshness::Expiring;
  return TokenFreshness::Fresh;
}

std::chrono::seconds refused_grant_wait(unsigned refusals) {
  auto wait = kRefusedGrantFirstWait;
  // Gives 30, 60, 120, 240 and 480 s for the first five refusals. The sixth doubles to 960 and is
  // cut to 900. The loop stops once the limit is reached, so a large count cannot overflow the
  // wait.
  for (unsigned i = 1; i < refusals && wait < kRefusedGrantLongestWait; ++i) wait *= 2;
  return std::min(wait, kRefusedGrantLongestWait);
}

std::shared_ptr<AccessTokenProvider> AccessTokenProvider::create(Runtime& runtime, std::shared_ptr<TokenStore> store,
                                                                 std::shared_ptr<cloud::CloudHttpClients> http) {
  // The constructor is private, so make_shared cannot reach it. Shared ownership is required,
  // because the background tasks use shared_from_this and weak_from_this.
  return std::shared_ptr<AccessTokenProvider>(new AccessTokenProvider(runtime, std::move(store), std::move(http)));
}

AccessTokenProvider::AccessTokenProvider(Runtime& runtime, std::shared_ptr<TokenStore> store,
                                         std::shared_ptr<cloud::CloudHttpClients> http)
    : runtime_(runtime), store_(std::move(store)), http_(std::move(http)) {}

Task<Result<std::string>> AccessTokenProvider::read_tokens_blocking() {
  try {
    // The lambda holds its own reference to the store, so the read does not depend on the provider
    // staying alive. An exception from the task becomes an error result below.
    co_return co_await run_blocking(runtime_, [store = store_] { return store->read_token_record(); });
  } catch (...) {
    co_return fail(
        fmt::format("Credential storage task failed: {}", exception_text(std::current_exception(), "unknown failure")));
  }
}

Task<std::optional<StoredTokens>> AccessTokenProvider::load_stored_tokens() {
  auto text = co_await read_tokens_blocking();
  if (!text) co_return std::nullopt;
  auto tokens = read_stored_tokens(*text);
  if (!tokens) co_return std::nullopt;
  co_return std::move(*tokens);
}

Task<Result<std::string>> AccessTokenProvider::get_valid_access_token() {
  auto text = co_await read_tokens_blocking();
  if (!text) co_return std::unexpected(std::move(text.error()));
  auto tokens = read_stored_tokens(*text);
  if (!tokens) {
    QL_ERROR("[TokenStore]", "Failed to parse tokens: {}", tokens.error().message);
    co_return std::unexpected(std::move(tokens.error()));
  }
  const auto left = seconds_until_token_expiry(*tokens, runtime_.clock().system_now());
  if (!left) co_return fail("Failed to parse token expiry");
  switch (token_freshness(*left, refresh_margin(tokens->lifetime_secs))) {
    case TokenFreshness::Expired:
      QL_INFO("[TokenStore]", "Token expired {}s ago; refreshing before use", -*left);
      // Nothing usable is stored, so the caller waits for the refresh and gets its error if it
      // fails.
      co_return co_await refresh_if_still_needed();
    case TokenFreshness::Expiring:
      QL_DEBUG("[TokenStore]", "Token valid for {}s; refreshing in the background", *left);
      start_proactive_token_refresh();
      // The caller gets the current token without waiting. A failure of this refresh is only
      // logged, and a later call can start another.
      spawn_background_token_refresh();
      co_return std::move(tokens->access_token);
    case TokenFreshness::Fresh:
      QL_DEBUG("[TokenStore]", "Token is valid (expires in {} seconds)", *left);
      start_proactive_token_refresh();
      co_return std::move(tokens->access_token);
  }
  co_return std::move(tokens->access_token);
}

// The lock is held until the refresh has ended, and refresh_access_token does not take it again.
// If two callers find the token expired, the first refreshes it; the second then reads a token
// with, say, 3600 s left against a margin of 1800 and returns it. An Expiring token does not count
// as good enough here.
Task<Result<std::string>> AccessTokenProvider::refresh_if_still_needed() {
  auto lock = co_await refresh_lock_.lock();
  if (auto tokens = co_await load_stored_tokens()) {
    if (auto left = seconds_until_token_expiry(*tokens, runtime_.clock().system_now());
        left && token_freshness(*left, refresh_margin(tokens->lifetime_secs)) == TokenFreshness::Fresh) {
      QL_INFO("[TokenStore]", "Refresh skipped — another caller already refreshed (expires in {}s)", *left);
      co_return std::move(tokens->access_token);
    }
  }
  co_return co_await refresh_access_token();
}

Task<Result<std::string>> AccessTokenProvider::refresh_rejected_access_token(std::string rejected) {
  auto lock = co_await refresh_lock_.lock();
  // Compares the token itself, not its expiry, since a token can be rejected while its time still
  // looks fresh. A different stored token means another caller has replaced it meanwhile.
  if (auto tokens = co_await load_stored_tokens(); tokens && tokens->access_token != rejected) {
    QL_INFO("[TokenStore]", "Rejected token was already rotated; reusing the current one");
    co_return std::move(tokens->access_token);
  }
  QL_INFO("[TokenStore]", "Access token was rejected; refreshing once and retrying");
  co_return co_await refresh_access_token();
}

std::optional<std::string> AccessTokenProvider::held_back(const std::string& refresh_token) {
  std::lock_guard lock(refused_mutex_);
  // Only the exact token that was refused is held back; any other one passes at once.
  if (!refused_ || refused_->refresh_token != refresh_token) return std::nullopt;
  if (runtime_.clock().now() >= refused_->retry_at) return std::nullopt;
  return refused_->error;
}

void AccessTokenProvider::note_refusal(const std::string& refresh_token, const std::string& error) {
  std::lock_guard lock(refused_mutex_);
  unsigned refusals = 1;
  // The count goes on for the same token even after its wait has passed, so a second refusal waits
  // 60 s, not 30. Another token starts again at 1.
  if (refused_ && refused_->refresh_token == refresh_token) refusals = refused_->refusals + 1;
  const auto wait = refused_grant_wait(refusals);
  refused_ = RefusedGrant{refresh_token, runtime_.clock().now() + wait, refusals, error};
  QL_WARN("[TokenStore]", "The identity provider refused the refresh token; not sending it again for {}s",
          wait.count());
}

Task<Result<std::string>> AccessTokenProvider::refresh_access_token() {
  QL_INFO("[TokenStore]", "Refreshing access token");
  // Noted before the read: a clear or another save from here on makes the
  // save refuse.
  const auto generation = store_->cache_generation();
  auto text = co_await read_tokens_blocking();
  if (!text) co_return fail(fmt::format("Failed to read tokens: {}", text.error().message));
  auto tokens = read_stored_tokens(*text);
  if (!tokens) co_return std::unexpected(std::move(tokens.error()));
  const auto environment = effective_environment(*tokens);
  if (!tokens->refresh_token) co_return fail("No refresh token");
  const std::string refresh_token = *tokens->refresh_token;
  QL_INFO("[TokenStore]", "Refreshing token in {} environment", cloud::environment_name(environment));
  for (const auto& url : {openid_auth_url(environment), openid_token_url(environment)})
    if (auto endpoint = net::resolve_endpoint(url); !endpoint) co_return fail(endpoint.error().message);
  // Checked before the exchange, so a held-back token causes no network request.
  if (auto refused = held_back(refresh_token)) co_return fail(std::move(*refused));

  auto granted = co_await exchange_token((http_ ? http_ : cloud::cloud_http_clients())->oauth(environment), environment,
                                         RefreshTokenGrant{refresh_token});
  if (!granted) {
    auto error = fmt::format("Token refresh failed: {}", granted.error().message());
    // Other failures, such as a network error, are not recorded, so the next caller may try again
    // immediately.
    if (is_invalid_grant(granted.error())) note_refusal(refresh_token, error);
    co_return fail(std::move(error));
  }
  {
    // The block releases this mutex before the co_await below; a std::mutex must not be held
    // across a suspension, as the task may resume on another thread.
    std::lock_guard lock(refused_mutex_);
    refused_.reset();
  }
  // A response may leave out a new refresh token, in which case the current one is stored again.
  // Dropping it would make the next refresh fail with "No refresh token".
  const std::string next_refresh = granted->refresh_token.value_or(refresh_token);
  const std::uint64_t lifetime = granted->expires_in.value_or(kDefaultTokenLifetime);
  auto saved = co_await run_blocking(
      runtime_, [store = store_, access = granted->access_token, next_refresh, lifetime, environment, generation] {
        return store->save_refreshed_tokens(access, next_refresh, lifetime, environment, generation);
      });
  // When the save is refused, the new access token is not handed out either, so a refresh that ran
  // into a sign-out ends in an error.
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  QL_INFO("[TokenStore]", "Token refreshed successfully");
  co_return std::move(granted->access_token);
}

void AccessTokenProvider::spawn_background_token_refresh() {
  // exchange tests and sets in one step, so of several callers arriving together only one starts a
  // task.
  if (background_in_flight_.exchange(true)) return;
  auto self = shared_from_this();
  spawn_detached(
      runtime_.executor(),
      [self]() -> Task<void> {
        // Cleared however the task ends, so the next expiring call can try again.
        struct ClearFlag {
          std::atomic<bool>& flag;
          ~ClearFlag() { flag.store(false); }
        } clear{self->background_in_flight_};
        auto refreshed = co_await self->refresh_if_still_needed();
        if (!refreshed) QL_DEBUG("[TokenStore]", "Background token refresh failed: {}", refreshed.error().message);
      },
      "background-token-refresh");
}

void AccessTokenProvider::start_proactive_token_refresh() {
  // Never reset, so a provider starts at most one refresher.
  if (proactive_started_.exchange(true)) return;
  spawn_detached(runtime_.executor(), run_proactive_token_refresher(weak_from_this(), runtime_.clock_ptr()),
                 "proactive-token-refresher");
}

// Static, with a weak pointer and its own share of the clock, because the provider may be
// destroyed during the sleep. The strong pointer is dropped at the end of each turn, also on
// `continue`; holding it while asleep would keep the provider alive forever.
Task<void> AccessTokenProvider::run_proactive_token_refresher(std::weak_ptr<AccessTokenProvider> weak,
                                                              std::shared_ptr<Clock> clock) {
  for (;;) {
    co_await sleep_for(*clock, kProactiveRefreshPeriod);
    // The refresher holds the provider only for one turn: it ends with it.
    auto self = weak.lock();
    if (!self) co_return;
    auto tokens = co_await self->load_stored_tokens();
    // A record without a refresh token, such as one from save_access_token_directly, cannot be
    // refreshed. The loop goes on, because a later sign-in may store one.
    if (!tokens || !tokens->refresh_token) continue;
    auto left = seconds_until_token_expiry(*tokens, clock->system_now());
    if (!left || token_freshness(*left, refresh_margin(tokens->lifetime_secs)) == TokenFreshness::Fresh) continue;
    auto refreshed = co_await self->refresh_if_still_needed();
    // No retry here: the next turn looks again after the usual period.
    if (!refreshed) QL_DEBUG("[TokenStore]", "Proactive token refresh failed: {}", refreshed.error().message);
  }
}

}  // namespace ql::auth
