// Claim tokens in the credential store, and in memory only without one.

#include "capture_coordination/claim_token_store.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_credential_store.hpp"
#include "support/log_capture.hpp"

namespace ql::capture_coordination {
namespace {

using platform::CredentialError;
using platform::SimCredentialStore;

// Saves, loads and forgets claim tokens through a simulated credential store, and checks the
// fallback to memory when that store cannot be opened, is null or refuses a write. Building a
// second ClaimTokenStore over the same credentials stands for a restart, since the two share
// nothing else.
const ClaimTokenKey kKey{"ws-1", "production", "claim-1"};

TEST(ClaimTokenStore, TokensLiveInTheCredentialStoreAcrossStores) {
  auto credentials = std::make_shared<SimCredentialStore>();
  {
    ClaimTokenStore store(credentials);
    store.save(kKey, "secret-1");
    EXPECT_TRUE(store.durable());
  }
  // The account name is environment, workspace, then "capture-claim-" before the claim id, which
  // is why "claim" appears twice for claim-1. Changing this layout would orphan tokens already
  // saved.
  EXPECT_EQ(credentials->secret(kClaimTokenService, "production:ws-1:capture-claim-claim-1"), "secret-1");
  ClaimTokenStore after_restart(credentials);
  EXPECT_EQ(after_restart.load(kKey), "secret-1");
  EXPECT_EQ(after_restart.load({"ws-1", "staging", "claim-1"}), std::nullopt) << "keyed by the environment too";
  after_restart.forget(kKey);
  EXPECT_EQ(after_restart.load(kKey), std::nullopt);
  EXPECT_EQ(credentials->entry_count(), 0u);
}

TEST(ClaimTokenStore, WithoutACredentialStoreTokensStayInMemoryAndTheLogSaysSoOnce) {
  ql::test::LogCapture log;
  auto credentials = std::make_shared<SimCredentialStore>();
  credentials->fail(SimCredentialStore::Op::Open, CredentialError{CredentialError::Kind::Unavailable, "no bus"});
  ClaimTokenStore store(credentials);
  store.save(kKey, "secret-1");
  store.save({"ws-1", "production", "claim-2"}, "secret-2");
  EXPECT_FALSE(store.durable());
  EXPECT_EQ(store.load(kKey), "secret-1");
  store.forget(kKey);
  EXPECT_EQ(store.load(kKey), std::nullopt);
  const auto said = log.lines_with("capture claim tokens are kept in memory only");
  // Two saves hit the unavailable store, yet the warning is logged once.
  EXPECT_EQ(said.size(), 1u);
  // Both test tokens begin with "secret-", so one search covers them in the whole log.
  for (const auto& line : log.lines_with("")) EXPECT_EQ(line.find("secret-"), std::string::npos) << line;

  ClaimTokenStore memory_only(nullptr);
  memory_only.save(kKey, "t");
  EXPECT_EQ(memory_only.load(kKey), "t");
}

TEST(ClaimTokenStore, AFailingWriteStillServesThisProcess) {
  auto credentials = std::make_shared<SimCredentialStore>();
  credentials->fail(SimCredentialStore::Op::Write, CredentialError{CredentialError::Kind::Failed, "locked"}, 1);
  ClaimTokenStore store(credentials);
  store.save(kKey, "secret-1");
  // A failed write does not make the store non-durable, unlike a failed open; the token is just
  // served from memory.
  EXPECT_TRUE(store.durable());
  EXPECT_EQ(store.load(kKey), "secret-1");
  EXPECT_EQ(credentials->entry_count(), 0u);
}

}  // namespace
}  // namespace ql::capture_coordination
