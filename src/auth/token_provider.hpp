#pragma once
// The one place that hands out the signed-in user's access token, refreshing
// it with the refresh-token grant at the identity provider of the
// environment the tokens were issued for.
//
// From the seconds left before the stored expiry and the refresh margin
// (the larger of 60 s and half the granted lifetime), a stored token is:
//   fresh     at least the margin left: handed out;
//   expiring  less than the margin but more than 0 s left: handed out while
//             one background refresh runs;
//   expired   0 s or less left: refreshed before anything is handed out.
// One refresh runs at a time (the refresh lock); a caller that waited for it
// finds the token fresh and takes it without another grant. The first call
// that hands out a token starts the proactive refresher, one task that
// looks at the stored token every 15 s for the life of the provider, so an
// idle program keeps a fresh token.
//
// Beyond the plain rules:
//  - a refresh that was in flight when the tokens were cleared (sign-out,
//    environment switch) or replaced (a new sign-in) does not store its
//    tokens: the clear or the new sign-in wins;
//  - a refresh token the identity provider refused with "invalid_grant" is
//    not sent again for a while (30 s, doubling to 15 min); refreshes in the
//    meantime fail at once with the refusal's text. Tokens saved by a new
//    sign-in carry another refresh token and are not held back.
//
// Safe for concurrent use by multiple tasks. Token-store reads run on the
// blocking pool, never on a runtime worker.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/identity_endpoints.hpp"
#include "auth/stored_tokens.hpp"
#include "auth/token_store.hpp"
#include "cloud/auth_context.hpp"
#include "cloud/http_clients.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"

namespace ql::auth {

inline constexpr std::chrono::seconds kProactiveRefreshPeriod{15};
inline constexpr std::int64_t kSmallestRefreshMargin = 60;
// The lifetime stored when a token response names none.
inline constexpr std::uint64_t kDefaultTokenLifetime = 3600;
// Holding back a refused refresh token: the first wait, and the longest.
inline constexpr std::chrono::seconds kRefusedGrantFirstWait{30};
inline constexpr std::chrono::seconds kRefusedGrantLongestWait{15 * 60};

enum class TokenFreshness { Fresh, Expiring, Expired };

// Half of `lifetime_secs` (truncated) when that is at least 61, else 60.
std::int64_t refresh_margin(std::optional<std::int64_t> lifetime_secs);
TokenFreshness token_freshness(std::int64_t seconds_left, std::int64_t margin);
// The wait after the n-th refusal in a row (n from 1).
std::chrono::seconds refused_grant_wait(unsigned refusals);

class AccessTokenProvider final : public cloud::AccessTokens, public std::enable_shared_from_this<AccessTokenProvider> {
 public:
  // Spawns its background work on `runtime` (which must outlive it), reads
  // time from the runtime's clock, and sends its grants through the OAuth
  // clients of `http` (null: the process's clients in use at each grant).
  static std::shared_ptr<AccessTokenProvider> create(Runtime& runtime, std::shared_ptr<TokenStore> store,
                                                     std::shared_ptr<cloud::CloudHttpClients> http);

  // cloud::AccessTokens. Errors: the read's ("Not authenticated" when
  // nothing is stored), the parser's (logged as "[TokenStore] Failed to
  // parse tokens: …"), "Failed to parse token expiry", or the refresh's.
  Task<Result<std::string>> get_valid_access_token() override;
  Task<Result<std::string>> refresh_rejected_access_token(std::string rejected) override;

  // Under the refresh lock: the stored token when it is fresh by now, else
  // refresh_access_token.
  Task<Result<std::string>> refresh_if_still_needed();
  // One refresh-token grant and the save of its tokens. Errors: "Failed to
  // read tokens: …", the parser's, "No refresh token", an endpoint's URL
  // error, "Token refresh failed: …", the store's. Callers outside this
  // class hold no lock; prefer refresh_if_still_needed.
  Task<Result<std::string>> refresh_access_token();
  // The stored record, or none (any read or parse failure; not logged).
  Task<std::optional<StoredTokens>> load_stored_tokens();
  // read_token_record on the blocking pool; "Credential storage task
  // failed: …" when that task itself fails.
  Task<Result<std::string>> read_tokens_blocking();

  // Starts one background refresh unless one is running. Never blocks.
  void spawn_background_token_refresh();
  // Starts the proactive refresher on the first call. Never blocks.
  void start_proactive_token_refresh();

  bool background_refresh_in_flight() const { return background_in_flight_.load(); }
  bool proactive_refresher_started() const { return proactive_started_.load(); }
  const std::shared_ptr<TokenStore>& store() const { return store_; }

 private:
  AccessTokenProvider(Runtime& runtime, std::shared_ptr<TokenStore> store,
                      std::shared_ptr<cloud::CloudHttpClients> http);

  struct RefusedGrant {
    std::string refresh_token;
    Instant retry_at{};
    unsigned refusals = 0;
    std::string error;
  };

  // The refusal's text while `refresh_token` is held back.
  std::optional<std::string> held_back(const std::string& refresh_token);
  void note_refusal(const std::string& refresh_token, const std::string& error);
  static Task<void> run_proactive_token_refresher(std::weak_ptr<AccessTokenProvider> weak,
                                                  std::shared_ptr<Clock> clock);

  Runtime& runtime_;
  std::shared_ptr<TokenStore> store_;
  std::shared_ptr<cloud::CloudHttpClients> http_;
  AsyncMutex refresh_lock_;
  std::atomic<bool> background_in_flight_{false};
  std::atomic<bool> proactive_started_{false};
  std::mutex refused_mutex_;
  std::optional<RefusedGrant> refused_;
};

}  // namespace ql::auth
