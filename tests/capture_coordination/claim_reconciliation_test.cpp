// The reconciliation of persisted claims after a restart, against the fake
// cloud and a real library: the age prune, the batch, the replay's
// failures, and what each fresh answer does to the row.

#include "capture_coordination/claim_reconciliation.hpp"

#include <gtest/gtest.h>

#include "capture_claims_fixture.hpp"
#include "capture_coordination/capture_claim_resolve.hpp"
#include "capture_coordination/capture_identity.hpp"

namespace ql::capture_coordination::test {
namespace {

using ::ql::test::FakeReply;

// Runs the reconciliation of stored claim rows against the fixture's database and fake cloud, then
// checks the returned count, the rows left and the requests sent. Some tests insert rows straight
// into the table to choose their age and scope; others first resolve a claim as one of two
// installations, so that the row, the token and the fake cloud's owner agree. The count covers
// rows that were forgotten or released, not those kept for a recording or deferred after a
// failure. The installation id sits in the settings, so a reconciliation runs as the one set last.
constexpr const char* kFirstInstallation = "11111111-1111-4111-8111-111111111111";
constexpr const char* kSecondInstallation = "22222222-2222-4222-8222-222222222222";
constexpr const char* kStoredRequest =
    R"({"requestId":"r","localRecordingId":null,"calendarOccurrenceId":null,"icalUid":null,"occurrenceStart":null,)"
    R"("meetingUrl":"https://meet.example/abc","meetingTitle":null,"meetingPlatform":null,"captureMode":"video",)"
    R"("claimId":null,"claimToken":null})";

class ClaimReconciliationTest : public CaptureClaimTest {
 protected:
  // A row of `workspace`/`environment` last updated `minutes_ago`.
  void stored_claim(const std::string& claim_id, int minutes_ago, const std::string& workspace = "ws-1",
                    const std::string& environment = "production", const std::string& request = kStoredRequest) {
    // The values are pasted between single quotes, so an apostrophe in an argument would end the
    // SQL string early. Both timestamps get the same age, and SQLite computes them from its own
    // clock.
    exec(fmt::format("INSERT INTO capture_claims (workspace_id, environment, claim_id, role, local_recording_id, "
                     "request_json, created_at, updated_at) VALUES ('{}', '{}', '{}', 'owner', 'rec-1', '{}', "
                     "datetime('now', '-{} minutes'), datetime('now', '-{} minutes'))",
                     workspace, environment, claim_id, request, minutes_ago, minutes_ago));
  }
  // `active` is the local id of the recording in progress; nullopt means that nothing is being
  // recorded, which makes an owner's claim an orphan.
  Result<std::uint64_t> reconcile(std::optional<std::string> active = std::nullopt) {
    return run(reconcile_persisted_capture_claims(capture, db, std::move(active)));
  }
  std::vector<std::string> claim_ids() {
    std::vector<std::string> ids;
    for (const auto& row : rows("SELECT claim_id FROM capture_claims ORDER BY claim_id"))
      ids.push_back(*row.text("claim_id"));
    return ids;
  }
  // The installation must be set before the resolve, because it decides whether the fake cloud
  // answers as owner or observer. It stays set afterwards, so a following reconcile() replays as
  // the same installation.
  Result<ResolveCaptureResponse> resolve_as(const char* installation, std::optional<std::string> local) {
    settings_store()->set(kInstallationIdKey, installation);
    return run(resolve_capture_claim(
        capture, db,
        ResolveCaptureRequest{.request_id = "req", .local_recording_id = std::move(local),
                              .meeting_url = "https://meet.example/abc", .capture_mode = CaptureMode::Video}));
  }
};

TEST_F(ClaimReconciliationTest, StaleRowsArePrunedEverywhereAndTheOldest64OfTheScopeAreHandled) {
  // The 7-hour row is pruned although it belongs to another workspace, while the 5-hour rows
  // outside the scope survive, so the age limit lies between the two.
  stored_claim("stale-elsewhere", 7 * 60, "ws-2");
  stored_claim("recent-elsewhere", 5 * 60, "ws-2");
  stored_claim("recent-staging", 5 * 60, "ws-1", "staging");
  // c00 is 200 minutes old and c69 is 131, so the order of names is also the order of age, and
  // none is old enough for the prune.
  for (int i = 0; i < 70; ++i) stored_claim(fmt::format("c{:02}", i), 200 - i);
  for (int i = 0; i < 64; ++i) fake.captures().script_resolve(FakeReply::json(404, R"({"message":"gone"})"));

  auto count = reconcile();
  ASSERT_TRUE(count) << count.error().message;
  // The pruned row is not part of the count, which would otherwise be 65.
  EXPECT_EQ(*count, 64u);
  EXPECT_EQ(fake.captures().resolve_bodies().size(), 64u);
  // c00 to c63 filled the batch; the six newest rows wait for another run.
  EXPECT_EQ(claim_ids(), (std::vector<std::string>{"c64", "c65", "c66", "c67", "c68", "c69", "recent-elsewhere",
                                                   "recent-staging"}));
  // Without a selected workspace there is no scope to read rows from, so the call fails instead of
  // returning 0.
  settings_store()->remove("selected_workspace");
  EXPECT_EQ(reconcile().error().message,
            "Failed to select a workspace for claim persistence: API error: No workspace selected. Select a "
            "workspace in Settings > Account.");
}

TEST_F(ClaimReconciliationTest, RejectedOrUnknownClaimsAreForgottenAndOtherFailuresDeferred) {
  struct Case {
    FakeReply reply;
    bool forgotten;
  };
  // A refusal or an unknown claim settles the row. A server error or an unreadable success says
  // nothing about the claim, so the row must survive for another try.
  const Case cases[] = {
      {FakeReply::json(401, "{}"), true},
      {FakeReply::json(403, "{}"), true},
      {FakeReply::json(404, "{}"), true},
      {FakeReply::json(500, "{}"), false},
      {FakeReply::json(200, "not json"), false},
  };
  for (const auto& c : cases) {
    stored_claim("c1", 10);
    fake.captures().script_resolve(c.reply);
    auto count = reconcile();
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, c.forgotten ? 1u : 0u) << c.reply.status;
    EXPECT_EQ(claim_ids().empty(), c.forgotten) << c.reply.status;
    // A deferred row is still there and would clash with the next case's c1.
    exec("DELETE FROM capture_claims");
  }
  EXPECT_EQ(log.lines_with("[CaptureCoordination] persisted claim replay deferred: ").size(), 2u);

  // A stored request that does not read is forgotten without a request.
  stored_claim("broken", 10, "ws-1", "production", R"({"requestId":1})");
  const auto asked = fake.captures().resolve_bodies().size();
  // It counts as handled like a refused claim, since replaying it again could not succeed.
  EXPECT_EQ(*reconcile(), 1u);
  EXPECT_EQ(fake.captures().resolve_bodies().size(), asked);
}

TEST_F(ClaimReconciliationTest, AnOwnerClaimIsKeptForTheRecordingInProgressAndOtherwiseReleasedAtExit) {
  auto owner = resolve_as(kFirstInstallation, "rec-1");
  ASSERT_TRUE(owner);
  const auto claim = std::get<CaptureOwnerResolution>(*owner);
  // The stored times have a resolution of one second, so without this step back a renewal within
  // the same second would look like no change.
  exec("UPDATE capture_claims SET updated_at = datetime('now', '-1 hours')");
  const auto before = rows("SELECT updated_at FROM capture_claims")[0].text("updated_at");

  // The claim's recording is the active one: the row is renewed, not counted, and nothing is
  // released.
  EXPECT_EQ(*reconcile("rec-1"), 0u);
  EXPECT_NE(rows("SELECT updated_at FROM capture_claims")[0].text("updated_at"), before) << "renewed";
  EXPECT_TRUE(fake.captures().release_bodies().empty());

  EXPECT_EQ(*reconcile(std::nullopt), 1u);
  EXPECT_TRUE(claim_ids().empty());
  ASSERT_EQ(fake.captures().release_bodies().size(), 1u);
  const auto body = nlohmann::json::parse(fake.captures().release_bodies()[0]);
  EXPECT_EQ(body["reason"], "application_exit");
  EXPECT_EQ(body["claimToken"], claim.claim_token) << "the token comes from the owner's fresh answer";
  // Releasing removes the stored token along with the row.
  EXPECT_FALSE(capture.claim_tokens->load({"ws-1", "production", claim.claim_id}));
  // The released claim goes to the next installation that asks.
  EXPECT_TRUE(std::holds_alternative<CaptureOwnerResolution>(*resolve_as(kSecondInstallation, "rec-9")));
}

TEST_F(ClaimReconciliationTest, AnObserverIsLinkedAndForgottenAndAReleaseFailureKeepsTheOwnersRow) {
  ASSERT_TRUE(resolve_as(kFirstInstallation, "rec-1"));
  auto observer = resolve_as(kSecondInstallation, "rec-2");
  ASSERT_TRUE(observer);
  const auto& claim = std::get<CaptureObserverResolution>(*observer);
  // The resolve has already linked and suppressed rec-2. Undoing both proves that the checks below
  // see the work of the reconciliation.
  exec("DELETE FROM cloud_recording_links");
  capture.state->clear_capture_suppression("rec-2");

  EXPECT_EQ(*reconcile(), 1u) << "the observer's row is forgotten once its link is stored";
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-2"));
  EXPECT_EQ(rows("SELECT cloud_recording_id FROM cloud_recording_links")[0].text("cloud_recording_id"),
            "pub-" + claim.claim_id);
  // Both rows shared one key (the meeting's claim): none is left. The
  // owner's own row, resolved again, stays when its release fails.
  EXPECT_TRUE(claim_ids().empty());
  ASSERT_TRUE(resolve_as(kFirstInstallation, "rec-1"));
  // The replay itself succeeds here and only the release fails, so the row is kept and the count
  // stays 0.
  fake.captures().script_release(FakeReply::json(500, "{}"));
  EXPECT_EQ(*reconcile(), 0u);
  EXPECT_EQ(claim_ids().size(), 1u);
  EXPECT_TRUE(log.contains("[CaptureCoordination] orphaned owner claim release deferred: "));
}

}  // namespace
}  // namespace ql::capture_coordination::test
