// The access-token provider against the fake cloud's identity provider, on
// the manual runtime: fresh, expiring and expired tokens, single-flight
// refreshes, rejected tokens, the proactive refresher, refused refresh
// tokens and a sign-out during a refresh.

#include "auth/token_provider.hpp"

#include <gtest/gtest.h>

#include "auth/sign_in_fixture.hpp"
#include "cloud/endpoints.hpp"
#include "net/endpoint.hpp"

namespace ql::auth::test {
namespace {

// The half is an integer division: 121 gives 60, and 122 is the first lifetime whose half, 61,
// beats the floor. Zero, negative and missing lifetimes fall back to 60.
TEST(RefreshMargin, IsTheLargerOfSixtySecondsAndHalfTheLifetime) {
  struct Case {
    std::optional<std::int64_t> lifetime;
    std::int64_t margin;
  };
  for (const auto& c : {Case{3600, 1800}, Case{120, 60}, Case{121, 60}, Case{122, 61}, Case{0, 60}, Case{-500, 60},
                        Case{std::nullopt, 60}}) {
    EXPECT_EQ(refresh_margin(c.lifetime), c.margin) << c.lifetime.value_or(-1);
  }
  // Exactly the margin left is still fresh, and a single second left is expiring. Zero already
  // counts as expired, so the last partial second of a token is not used.
  EXPECT_EQ(token_freshness(1801, 1800), TokenFreshness::Fresh);
  EXPECT_EQ(token_freshness(1800, 1800), TokenFreshness::Fresh);
  EXPECT_EQ(token_freshness(1799, 1800), TokenFreshness::Expiring);
  EXPECT_EQ(token_freshness(1, 1800), TokenFreshness::Expiring);
  EXPECT_EQ(token_freshness(0, 1800), TokenFreshness::Expired);
  EXPECT_EQ(token_freshness(-5, 60), TokenFreshness::Expired);
}

TEST(RefusedGrantWait, DoublesFromThirtySecondsToFifteenMinutes) {
  std::vector<std::int64_t> waits;
  // The argument counts refusals from 1, giving 30 times 2 to the power n - 1. The sixth would be
  // 960 s and is cut to 900.
  for (unsigned n = 1; n <= 8; ++n) waits.push_back(refused_grant_wait(n).count());
  EXPECT_EQ(waits, (std::vector<std::int64_t>{30, 60, 120, 240, 480, 900, 900, 900}));
}

// Adds nothing to the sign-in fixture; it gives these tests a suite name of their own.
class TokenProviderTest : public SignInTest {};

TEST_F(TokenProviderTest, TheMarginDecidesBetweenHandingOutRefreshingBehindAndRefreshingFirst) {
  ql::test::LogCapture log;
  // 1801 s of a 3600 s lifetime left: fresh, handed out, nothing refreshed.
  auto fresh = store_tokens(1801s);
  EXPECT_EQ(run(provider->get_valid_access_token()), fresh.access_token);
  // Gives a refresh started by mistake the time to reach the fake, since a count taken at once
  // would be zero either way.
  pump_for(50ms);
  EXPECT_EQ(refresh_grants(), 0u);
  EXPECT_FALSE(provider->background_refresh_in_flight());
  EXPECT_TRUE(provider->proactive_refresher_started());

  // 1799 s left: the old token at once, and one refresh behind it.
  auto expiring = store_tokens(1799s);
  EXPECT_EQ(run(provider->get_valid_access_token()), expiring.access_token);
  // A second request while the token is expiring must not add a grant of its own, which is why the
  // count is checked again after a pause.
  EXPECT_EQ(run(provider->get_valid_access_token()), expiring.access_token);
  // Both conditions are needed: the flag alone is also false when no refresh has ever begun.
  ASSERT_TRUE(pump_until([&] { return !provider->background_refresh_in_flight() && refresh_grants() == 1; }));
  pump_for(50ms);
  EXPECT_EQ(refresh_grants(), 1u);
  const auto refreshed = stored();
  EXPECT_NE(refreshed.access_token, expiring.access_token);
  EXPECT_NE(refreshed.refresh_token, expiring.refresh_token);  // rotated
  EXPECT_EQ(refreshed.lifetime_secs, 300);                     // the fake's expires_in
  EXPECT_TRUE(fake.identity().is_valid_access_token(refreshed.access_token));

  // Half a second left counts as expired: the caller waits for the refresh.
  auto expired = store_tokens(500ms);
  // The fake's count runs on through the whole test, so this step compares against its value here.
  const auto before = refresh_grants();
  // Whole seconds are cut toward zero, so 500 ms becomes 0, which is expired rather than expiring.
  // The log line below says "0s ago" for the same reason.
  auto token = run(provider->get_valid_access_token());
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_NE(*token, expired.access_token);
  EXPECT_EQ(*token, stored().access_token);
  EXPECT_EQ(refresh_grants(), before + 1);
  EXPECT_TRUE(log.contains("[TokenStore] Token expired 0s ago; refreshing before use"));
  EXPECT_TRUE(log.contains("[TokenStore] Refreshing token in production environment"));
  EXPECT_TRUE(log.contains("[TokenStore] Token refreshed successfully"));

  // The grant is the refresh of the token endpoint's exchange, and nothing else.
  const auto request = fake.identity().token_requests().back();
  // The fake answers for the real host names, so the Host header shows which environment the
  // provider chose.
  EXPECT_EQ(request.headers.get("Host"), std::optional<std::string_view>("auth.quillory.com"));
  EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=" + expired.refresh_token + "&client_id=quillory");
}

TEST_F(TokenProviderTest, TenCallersWithAnExpiredTokenMakeOneGrantAndAllGetTheNewToken) {
  ql::test::LogCapture log;
  // The skip message checked at the end prints this lifetime back.
  fake.identity().set_expires_in(3600);
  auto expired = store_tokens(-5s);
  std::vector<JoinHandle<Result<std::string>>> callers;
  // The callers are all started before the runtime is pumped for them, so they compete for one
  // refresh instead of coming one after another.
  for (int i = 0; i < 10; ++i) callers.push_back(spawn(runtime->executor(), provider->get_valid_access_token()));
  ASSERT_TRUE(pump_until([&] { return std::ranges::all_of(callers, [](auto& c) { return c.is_finished(); }); }));
  const auto current = stored().access_token;
  EXPECT_NE(current, expired.access_token);
  for (auto& caller : callers) EXPECT_EQ(runtime->block_on(caller.join()), current);
  // One caller sends the grant. The other nine find a changed token when their turn comes and log
  // the skip, which accounts for all ten.
  EXPECT_EQ(refresh_grants(), 1u);
  EXPECT_EQ(log.lines_with("[TokenStore] Refresh skipped — another caller already refreshed (expires in 3600s)").size(),
            9u);
}

TEST_F(TokenProviderTest, WhatATokenResponseLeavesOutKeepsTheStoredValueOrTheDefault) {
  // With these three settings the response carries neither a refresh token nor a lifetime.
  fake.identity().set_send_refresh_token(false);
  fake.identity().set_rotate_refresh_tokens(false);
  fake.identity().set_expires_in(std::nullopt);
  auto expired = store_tokens(-1s);
  ASSERT_TRUE(run(provider->get_valid_access_token()));
  const auto tokens = stored();
  // Losing the old refresh token here would leave the next expiry with nothing to send. The
  // missing lifetime becomes 3600 s, and the expiry is counted from that same default.
  EXPECT_EQ(tokens.refresh_token, expired.refresh_token);
  EXPECT_EQ(tokens.lifetime_secs, 3600);
  EXPECT_EQ(tokens.expiry, format_token_expiry(runtime->clock().system_now() + 3600s));
}

TEST_F(TokenProviderTest, AStagingRecordWithoutAnEnvironmentRefreshesAtStaging) {
  ql::test::LogCapture log;
  // The tokens are really issued by the fake, so the grant succeeds, but the record is built by
  // hand to leave the environment unset and carry the staging flag alone.
  auto issued = fake.identity().issue_tokens();
  StoredTokens tokens;
  tokens.access_token = issued.access_token;
  tokens.refresh_token = issued.refresh_token;
  tokens.expiry = format_token_expiry(runtime->clock().system_now() - 1s);
  tokens.use_staging = true;
  ASSERT_TRUE(store->write_token_record(write_stored_tokens(tokens)));
  ASSERT_TRUE(run(provider->get_valid_access_token()));
  EXPECT_EQ(fake.identity().token_requests().back().headers.get("Host"),
            std::optional<std::string_view>("auth-staging.quillory.com"));
  EXPECT_TRUE(log.contains("[TokenStore] Refreshing token in staging environment"));
  // The refreshed record gains the environment name that the old one lacked.
  EXPECT_EQ(stored().environment, "staging");
}

TEST_F(TokenProviderTest, FailuresSayWhatIsMissing) {
  // The same read error comes back bare from the first method and with a prefix from the second.
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, "Not authenticated");
  EXPECT_EQ(run(provider->refresh_access_token()).error().message, "Failed to read tokens: Not authenticated");

  ASSERT_TRUE(store->save_access_token_directly("typed", std::nullopt, std::nullopt));
  // A directly saved token lasts 365 days, so 366 days on it has expired and there is nothing to
  // refresh it with.
  manual_clock().set_now(manual_clock().now() + 366 * 24h);
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, "No refresh token");

  // Reading a record takes the expiry as plain text; it fails later, when the remaining time is
  // worked out.
  ASSERT_TRUE(store->write_token_record(R"({"access_token":"a","expiry":"soon"})"));
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, "Failed to parse token expiry");
  // A record that does not parse passes the reader's own message on to the caller.
  ASSERT_TRUE(store->write_token_record("[]"));
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message,
            "invalid length 0, expected struct StoredTokens with 6 elements at line 1 column 2");
  // None of these failures reached the token endpoint.
  EXPECT_EQ(refresh_grants(), 0u);
}

TEST_F(TokenProviderTest, ARefusedRefreshTokenLeavesTheTokensAndIsHeldBackForAWhile) {
  ql::test::LogCapture log;
  auto expired = store_tokens(-1s);
  // Kept as the whole text, so that a change to any field by the refused refresh would show.
  const auto before = store->read_token_record();
  fake.identity().revoke_refresh_tokens();
  const std::string refused =
      "Token refresh failed: Server returned error response: invalid_grant: Token is not active";
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, refused);
  EXPECT_EQ(store->read_token_record(), before);
  EXPECT_EQ(refresh_grants(), 1u);

  // Within the wait the token is not sent again, by any caller.
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, refused);
  EXPECT_EQ(run(provider->refresh_rejected_access_token(expired.access_token)).error().message, refused);
  EXPECT_EQ(refresh_grants(), 1u);
  // The full 30 s is enough for the token to be sent again. That second refusal doubles the wait
  // to 60 s, so the 30 s step after it covers half and sends nothing.
  manual_clock().set_now(manual_clock().now() + 30s);
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, refused);
  EXPECT_EQ(refresh_grants(), 2u);
  manual_clock().set_now(manual_clock().now() + 30s);  // the second wait is 60 s
  EXPECT_EQ(run(provider->get_valid_access_token()).error().message, refused);
  EXPECT_EQ(refresh_grants(), 2u);

  // A new sign-in brings another refresh token, which is not held back.
  store_tokens(-1s);
  // The hold belongs to the refused refresh token, not to the provider. The third grant is the one
  // that succeeds.
  EXPECT_TRUE(run(provider->get_valid_access_token()));
  EXPECT_EQ(refresh_grants(), 3u);
}

TEST_F(TokenProviderTest, ARejectedTokenIsRefreshedOnceForEveryCallerThatSentIt) {
  ql::test::LogCapture log;
  // With 3000 s left the token is fresh by the clock, so only the rejection can cause this
  // refresh.
  auto sent = store_tokens(3000s);
  auto first = spawn(runtime->executor(), provider->refresh_rejected_access_token(sent.access_token));
  auto second = spawn(runtime->executor(), provider->refresh_rejected_access_token(sent.access_token));
  ASSERT_TRUE(pump_until([&] { return first.is_finished() && second.is_finished(); }));
  // The caller that comes second compares the token it sent with the stored one, sees they differ
  // and takes the stored one without another grant.
  const auto rotated = stored().access_token;
  EXPECT_NE(rotated, sent.access_token);
  EXPECT_EQ(runtime->block_on(first.join()), rotated);
  EXPECT_EQ(runtime->block_on(second.join()), rotated);
  EXPECT_EQ(refresh_grants(), 1u);
  EXPECT_TRUE(log.contains("[TokenStore] Access token was rejected; refreshing once and retrying"));
  EXPECT_TRUE(log.contains("[TokenStore] Rejected token was already rotated; reusing the current one"));

  // A rejected token that is no longer stored: the stored one comes back at
  // once, even expired.
  auto current = store_tokens(-100s);
  // Only the sent and the stored token are compared; the expiry is not looked at, so the grant
  // count stays where it was.
  EXPECT_EQ(run(provider->refresh_rejected_access_token("an-older-token")), current.access_token);
  EXPECT_EQ(refresh_grants(), 1u);
}

TEST_F(TokenProviderTest, OneBackgroundRefreshAtATime) {
  store_tokens(100s);
  // The delayed answer keeps the first refresh in flight while the second is asked for.
  fake.fault("POST", ql::test::FakeIdentityProvider::path("token"), ql::test::FakeFault::delayed(200ms));
  provider->spawn_background_token_refresh();
  provider->spawn_background_token_refresh();
  // The flag is up as soon as the spawning call returns, before the runtime is pumped; that is how
  // the second call can tell it has nothing to do.
  EXPECT_TRUE(provider->background_refresh_in_flight());
  ASSERT_TRUE(pump_until([&] { return !provider->background_refresh_in_flight(); }));
  EXPECT_EQ(refresh_grants(), 1u);
  // Failures clear the flag too.
  store_tokens(100s);
  fake.identity().revoke_refresh_tokens();
  provider->spawn_background_token_refresh();
  ASSERT_TRUE(pump_until([&] { return !provider->background_refresh_in_flight(); }));
  // The count includes the refused grant. A flag left up by the failure would have blocked later
  // background refreshes.
  EXPECT_EQ(refresh_grants(), 2u);
}

TEST_F(TokenProviderTest, TheProactiveRefresherKeepsAnIdleProgramsTokenFresh) {
  store_tokens(3000s);
  ASSERT_TRUE(run(provider->get_valid_access_token()));
  provider->start_proactive_token_refresh();  // already running: no second one
  // Fresh for the next 1200 s: each 15 s look finds nothing to do.
  advance(1185s, 15s);
  // 3000 s less 1185 s leaves 1815 s, still above the 1800 s margin.
  EXPECT_EQ(refresh_grants(), 0u);
  // Then it is within the margin and the next look refreshes it.
  advance(30s, 15s);
  // The first of the two steps leaves 1800 s, which equals the margin and is still fresh; the
  // second leaves 1785 s and falls below it.
  ASSERT_TRUE(pump_until([&] { return refresh_grants() == 1; }));
  pump_for(50ms);
  EXPECT_EQ(refresh_grants(), 1u);

  // Without a refresh token, or with nothing stored, it only looks.
  ASSERT_TRUE(store->save_access_token_directly("typed", std::nullopt, std::nullopt));
  // Past the year a directly saved token lasts, so the refresher meets an expired token that it
  // cannot refresh.
  manual_clock().set_now(manual_clock().now() + 366 * 24h);
  advance(45s, 15s);
  ASSERT_TRUE(store->clear_stored_tokens());
  advance(45s, 15s);
  EXPECT_EQ(refresh_grants(), 1u);
}

TEST_F(TokenProviderTest, ASignOutDuringARefreshWins) {
  store_tokens(-1s);
  fake.fault("POST", ql::test::FakeIdentityProvider::path("token"), ql::test::FakeFault::delayed(300ms));
  auto refreshing = spawn(runtime->executor(), provider->get_valid_access_token());
  // The grant is counted when it arrives, while its answer is still held back, so the sign-out
  // lands between the request and the saving of the new tokens.
  ASSERT_TRUE(pump_until([&] { return refresh_grants() == 1; }));
  ASSERT_TRUE(store->clear_stored_tokens());
  ASSERT_TRUE(pump_until([&] { return refreshing.is_finished(); }));
  // This is the message save_refreshed_tokens gives when the store's generation has moved on since
  // the refresh began.
  EXPECT_EQ(runtime->block_on(refreshing.join()).error().message,
            "The sign-in changed while the access token was being refreshed");
  EXPECT_EQ(store->read_token_record().error().message, "Not authenticated");
  // A file written by the late refresh would sign the user in again at the next start.
  EXPECT_FALSE(std::filesystem::exists(*store->token_file_path()));
}

TEST_F(TokenProviderTest, ASignInDuringARefreshWins) {
  store_tokens(-1s);
  fake.fault("POST", ql::test::FakeIdentityProvider::path("token"), ql::test::FakeFault::delayed(300ms));
  auto refreshing = spawn(runtime->executor(), provider->get_valid_access_token());
  ASSERT_TRUE(pump_until([&] { return refresh_grants() == 1; }));
  ASSERT_TRUE(store->save_tokens("signed-in-again", "r", 3600, E::Staging));
  ASSERT_TRUE(pump_until([&] { return refreshing.is_finished(); }));
  // The waiting caller gets an error, not the token of the new sign-in, which may belong to
  // another account or environment.
  EXPECT_FALSE(runtime->block_on(refreshing.join()));
  EXPECT_EQ(store->load_stored_access_token(), "signed-in-again");
}

TEST_F(TokenProviderTest, AnEndpointThatIsNoURLEndsTheRefresh) {
  auto hosts = cloud::cloud_hosts();
  // The spaces make the host unusable in a URL, so the refresh ends before a request is sent.
  hosts.auth_production = "auth quillory com";
  cloud::ScopedCloudHosts broken(hosts);
  store_tokens(-1s);
  auto failed = run(provider->get_valid_access_token());
  ASSERT_FALSE(failed);
  // That prefix goes with an answer from the token endpoint, and here there was none.
  EXPECT_FALSE(failed.error().message.starts_with("Token refresh failed")) << failed.error().message;
  EXPECT_EQ(refresh_grants(), 0u);
}

}  // namespace
}  // namespace ql::auth::test
