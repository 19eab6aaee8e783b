/*
 * Runs capture claim writes against a real test database and checks what they store, skip, log or
 * abandon. The fixture's apply drives the write and checks no result, so each test judges the
 * outcome from the stored rows or the captured log lines. The scope resolver reads shared fixture
 * state on each call, so a test redirects later writes by changing that state first. The deadline
 * tests use the bounded variant instead, and the one with a blocked writer steps the runtime's
 * clock by hand.
 */
#include <gtest/gtest.h>

#include "db/capture_claims.hpp"
#include "db_fixture.hpp"
#include "debug_logs.hpp"

namespace ql::db {
namespace {

using namespace std::chrono_literals;
using db::test::DbTest;
using db::test::DebugLogs;
using Change = CaptureClaimContextChange;

class CaptureClaimsTest : public DbTest {
 protected:
  Database db = open();
  std::optional<ClaimPersistenceScope> selected = ClaimPersistenceScope{"ws-1", "production"};
  // Captures this and reads selected when called, so a test can change or reset it after the
  // fixture is built. The error text here is the one the missing-scope test looks for in the log.
  ClaimScopeResolver scope = [this]() -> Result<ClaimPersistenceScope> {
    if (!selected) return fail("Failed to select a workspace for claim persistence: No workspace selected");
    return *selected;
  };
  DebugLogs logs;

  // The defaults make a complete write: a request body, no override so the scope names the
  // workspace, and local recording rec-1.
  void apply(Change change, std::optional<std::string> request_json = "{\"meeting\":1}",
             std::optional<std::string> override_workspace = std::nullopt,
             std::optional<std::string> local_id = "rec-1") {
    rt->block_on(create_capture_claim_context(scope, db, std::move(override_workspace), std::move(local_id),
                                              std::move(request_json), std::move(change)));
  }
  // Gives nullopt both for a missing row and for a failed read, though a failed read also fails
  // the test.
  std::optional<CaptureClaimRow> claim(const std::string& workspace, const std::string& env, const std::string& id) {
    auto got = rt->block_on(get_capture_claim(db, workspace, env, id));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::nullopt;
  }
  // Counts over all workspaces and environments, so it also catches a row stored under an
  // unexpected key.
  std::size_t rows() { return query(db, "SELECT * FROM capture_claims").size(); }
  std::vector<std::string> claim_logs() { return logs.matching("[CaptureCoordination]"); }
};

Change persist(std::string id, std::string role = "owner", std::optional<std::string> token = "tok",
               std::optional<std::string> sdk = std::nullopt, std::optional<std::string> canonical = std::nullopt) {
  return Change{Change::Persist{std::move(id), std::move(role), std::move(token), std::move(sdk), std::move(canonical)}};
}

TEST_F(CaptureClaimsTest, PersistInsertsThenUpdatesKeepingWhatALaterWriteLacks) {
  apply(persist("c1", "owner", "tok-1", "sdk-1", "pub-1"));
  auto first = claim("ws-1", "production", "c1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->role, "owner");
  EXPECT_EQ(first->claim_token, "tok-1");
  EXPECT_EQ(first->local_recording_id, "rec-1");
  EXPECT_EQ(first->request_json, "{\"meeting\":1}");
  EXPECT_EQ(first->created_at.size(), 19u);

  // Backdating both stamps makes the next write visible without waiting, since two writes in the
  // same second could carry equal stamps.
  exec(db, "UPDATE capture_claims SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
  // Leaves out the token, both upload ids and the local recording id. The token and local id are
  // overwritten with null, while the two upload ids keep their stored values.
  apply(persist("c1", "observer", std::nullopt, std::nullopt, std::nullopt), "{\"meeting\":2}", std::nullopt,
        std::nullopt);
  auto second = claim("ws-1", "production", "c1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->role, "observer");
  EXPECT_EQ(second->claim_token, std::nullopt);         // cleared
  EXPECT_EQ(second->local_recording_id, std::nullopt);  // cleared
  EXPECT_EQ(second->request_json, "{\"meeting\":2}");
  EXPECT_EQ(second->sdk_upload_id, "sdk-1");  // kept
  EXPECT_EQ(second->canonical_recording_public_id, "pub-1");
  EXPECT_EQ(second->created_at, "2000-01-01 00:00:00");
  EXPECT_NE(second->updated_at, "2000-01-01 00:00:00");
  EXPECT_TRUE(claim_logs().empty());
}

TEST_F(CaptureClaimsTest, RefreshUpdatesOnlyAStoredClaimAndForgetDeletesIt) {
  // No claim has this id, and a refresh must not insert one.
  apply(Change{Change::Refresh{"never", "owner", "pub"}});
  EXPECT_EQ(rows(), 0u);

  apply(persist("c1", "owner", "tok", "sdk", "pub-1"));
  exec(db, "UPDATE capture_claims SET updated_at = '2000-01-01 00:00:00'");
  // A refresh works without a request body, unlike a persist, and its absent public id leaves
  // pub-1 in place.
  apply(Change{Change::Refresh{"c1", "observer", std::nullopt}}, std::nullopt, std::nullopt, "other-rec");
  auto refreshed = claim("ws-1", "production", "c1");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->role, "observer");
  EXPECT_EQ(refreshed->canonical_recording_public_id, "pub-1");
  EXPECT_EQ(refreshed->local_recording_id, "rec-1");  // not used by a refresh
  EXPECT_NE(refreshed->updated_at, "2000-01-01 00:00:00");
  apply(Change{Change::Refresh{"c1", "owner", "pub-2"}});
  EXPECT_EQ(claim("ws-1", "production", "c1")->canonical_recording_public_id, "pub-2");

  apply(Change{Change::Forget{"c1"}});
  // The second forget finds no row; the empty log below shows that this is not treated as a
  // failure.
  apply(Change{Change::Forget{"c1"}});
  EXPECT_EQ(rows(), 0u);
  EXPECT_TRUE(claim_logs().empty());
}

TEST_F(CaptureClaimsTest, WorkspaceComesFromTheScopeUnlessABlankFreeOverrideIsGiven) {
  apply(persist("c1"), "{}", " \t ");
  EXPECT_TRUE(claim("ws-1", "production", "c1"));
  // The override is trimmed before use and replaces just the workspace; the environment still
  // comes from the scope.
  apply(persist("c1"), "{}", "  ws-2 ");
  EXPECT_TRUE(claim("ws-2", "production", "c1"));
  selected->environment = "staging";
  apply(persist("c1"));
  EXPECT_TRUE(claim("ws-1", "staging", "c1"));
  // One claim id now has three rows, (ws-1, production), (ws-2, production) and (ws-1, staging),
  // so the id is unique only within its workspace and environment.
  EXPECT_EQ(rows(), 3u);
}

TEST_F(CaptureClaimsTest, NothingIsWrittenWithoutAScopeOrARequestBody) {
  selected.reset();
  // A default Change is silent even with no scope selected, whereas the persist below logs the
  // scope error.
  apply(Change{});
  EXPECT_TRUE(claim_logs().empty());

  // An override does not stand in for the scope: with nothing selected the write is dropped.
  apply(persist("c1"), "{}", "ws-override");
  EXPECT_EQ(rows(), 0u);
  EXPECT_TRUE(logs.has("WARN",
                       "[CaptureCoordination] Failed to select a workspace for claim persistence: No workspace selected"));

  selected = ClaimPersistenceScope{"ws-1", "production"};
  apply(persist("c1"), std::nullopt);
  EXPECT_EQ(rows(), 0u);
  EXPECT_TRUE(logs.has("WARN", "[CaptureCoordination] Capture claim context requires the resolve request body"));
}

TEST_F(CaptureClaimsTest, StatementFailuresAreLoggedWithTheirChangeKind) {
  // With the table gone, scope and request body are still valid, so each change fails at its own
  // statement.
  exec(db, "DROP TABLE capture_claims");
  const std::vector<std::pair<Change, std::string>> cases = {
      {persist("c1"), "Failed to persist capture claim context: "},
      {Change{Change::Refresh{"c1", "owner", std::nullopt}}, "Failed to refresh capture claim context: "},
      {Change{Change::Forget{"c1"}}, "Failed to forget capture claim context: "},
  };
  for (const auto& [change, text] : cases) {
    apply(change);
    auto lines = logs.matching("[CaptureCoordination] " + text);
    // The log keeps growing through the loop, but each kind has its own text, so one match means
    // one line from this change.
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_NE(lines[0].find("no such table: capture_claims"), std::string::npos) << lines[0];
  }
}

TEST_F(CaptureClaimsTest, AWriteWithinTheDeadlineCompletes) {
  auto out = rt->block_on(create_capture_claim_context_within(kClaimContextWriteDeadline, scope, db, std::nullopt,
                                                              "rec-1", "{}", persist("c1")));
  EXPECT_TRUE(out.in_time);
  EXPECT_TRUE(claim("ws-1", "production", "c1"));
}

TEST_F(CaptureClaimsTest, AWriteStuckBehindAnotherWriterIsAbandonedAtTheDeadlineAndNeverLands) {
  Connection blocker = raw();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the claim write has to wait although the
  // blocker changes nothing.
  ASSERT_TRUE(blocker.execute_script("BEGIN IMMEDIATE"));

  std::optional<BoundedClaimWrite> out;
  // Spawned rather than blocked on, because the test must move the clock while the write waits.
  // The task writes to out by reference, so it has to finish before the test returns.
  spawn_detached(
      rt->executor(),
      [&]() -> Task<void> {
        std::optional<std::string> none, local = "rec-1", body = "{}";
        Change change = persist("c1");
        out = co_await create_capture_claim_context_within(kClaimContextWriteDeadline, scope, db, std::move(none),
                                                           std::move(local), std::move(body), std::move(change));
      },
      "bounded-claim-write");
  // Lets the task start and reach its wait before any time passes.
  rt->run_until_idle();
  // Pins the deadline from both sides: no result after 1499 ms, a result after 1500 ms.
  rt->advance(1499ms);
  EXPECT_FALSE(out.has_value());
  rt->advance(1ms);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->in_time);

  // The abandoned write gives up its wait for the lock instead of landing
  // once the other writer is done.
  rt->block_on(out->write.join());
  // The write was joined while the lock was still held, so zero rows after this commit means it
  // has ended, not that it is still to come.
  ASSERT_TRUE(blocker.execute_script("COMMIT"));
  EXPECT_EQ(rows(), 0u);
  // Stopped before it started (nothing to log) or while waiting (logged).
  EXPECT_LE(logs.matching("Failed to persist capture claim context: ").size(), 1u);

  // The connection it used went back to the pool in working order.
  auto later = rt->block_on(create_capture_claim_context_within(kClaimContextWriteDeadline, scope, db, std::nullopt,
                                                                "rec-1", "{}", persist("c2")));
  EXPECT_TRUE(later.in_time);
  EXPECT_TRUE(claim("ws-1", "production", "c2"));
}

}  // namespace
}  // namespace ql::db
