/*
 * Checks the queries that read, write and guard the links between local recordings and their cloud
 * copies, plus the deletion of a capture claim. Most tests seed rows with raw SQL, run one query
 * on the test runtime and read the row back column by column. Seeded links carry a stamp from the
 * year 2000, so a changed updated_at shows that a query wrote the row and an unchanged one that it
 * did not.
 */
#include <gtest/gtest.h>

#include "db/cloud_link_queries.hpp"
#include "db_fixture.hpp"
#include "debug_logs.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;

// The seeding helper below spells out the same three values in its SQL, so the two have to change
// together.
const LinkKey kKey{"rec-1", "ws-1", "production"};

class CloudLinkQueriesTest : public DbTest {
 protected:
  Database db = open();

  // Inserts a link row; `extra` is a list of "column = value" SQL pairs.
  void link(int part, const std::string& source, const std::string& status, const std::string& cloud_id,
            const std::string& extra_columns = "", const std::string& extra_values = "") {
    // The values are spliced in as SQL: cloud_id is either NULL or a literal with its own quotes,
    // such as 'c1', and both extra strings must start with a comma. The two extras have to name as
    // many columns as values.
    exec(db, "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
             "cloud_recording_id, source, sync_status, updated_at" +
                 extra_columns + ") VALUES ('rec-1', 'ws-1', 'production', " + std::to_string(part) + ", " +
                 cloud_id + ", '" + source + "', '" + status + "', '2000-01-01 00:00:00'" + extra_values + ")");
  }
  // Expects exactly one row for the part, so a duplicate fails the test as well as a missing link.
  // It does not filter by recording or workspace.
  Row part(int n) {
    auto rows = query(db, "SELECT * FROM cloud_recording_links WHERE part_number = " + std::to_string(n));
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Row{} : rows[0];
  }
  // An empty result means that no link exists; a failed query also ends up empty but fails the
  // test first.
  std::optional<CloudRecordingLink> latest() {
    auto got = rt->block_on(latest_cloud_link(db, kKey));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::nullopt;
  }
  // True means the row was written and false that the release guard refused it. A refusal is a
  // successful result, so it passes the check on done.
  bool upsert(std::optional<std::string> cloud_id, std::string source, std::string status = "synced",
              std::optional<std::string> error = std::nullopt) {
    auto done = rt->block_on(upsert_cloud_link_unless_released(db, kKey, std::move(cloud_id), std::move(source),
                                                               std::move(status), std::move(error)));
    EXPECT_TRUE(done) << done.error().message;
    return done && *done;
  }
};

TEST_F(CloudLinkQueriesTest, LatestPrefersALinkWithACloudIdThenTheHighestPart) {
  EXPECT_EQ(latest(), std::nullopt);
  link(0, "upload", "pending", "NULL");
  link(2, "dazize", "synced", "'c2'");
  // Part 0 has no cloud id, so part 2 wins.
  EXPECT_EQ(latest()->part_number, 2);
  link(1, "dazize", "synced", "'c1'");
  link(3, "dazize", "synced", "'c3'");
  // The highest part, but without a cloud id, so part 3 stays the latest link.
  link(4, "dazize", "pending", "NULL");
  auto got = latest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->part_number, 3);
  EXPECT_EQ(got->cloud_recording_id, "c3");
  EXPECT_EQ(got->updated_at, "2000-01-01 00:00:00");

  // Another workspace or environment is another key.
  auto other = rt->block_on(latest_cloud_link(db, LinkKey{"rec-1", "ws-1", "staging"}));
  // Two layers are checked: the query succeeded, and the optional inside it is empty.
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, std::nullopt);
}

TEST_F(CloudLinkQueriesTest, UploadLinkIsOnlyTheDirectUploadOfPartZero) {
  // Each of these two links meets just one of the conditions, part zero or source upload, so
  // neither counts as the upload link.
  link(0, "dazize", "synced", "'c0'");
  link(1, "upload", "synced", "'c1'");
  auto none = rt->block_on(get_upload_link(db, kKey));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  exec(db, "UPDATE cloud_recording_links SET source = 'upload' WHERE part_number = 0");
  auto got = rt->block_on(get_upload_link(db, kKey));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->cloud_recording_id, "c0");
}

// The release guard, for each writer source against each state of a
// released (or not released) part-0 link.
TEST_F(CloudLinkQueriesTest, ReleasedLinksRefuseSharedCaptureWritesExceptDesktopCaptureForTheSdk) {
  // One row of the guard table: the stored release state and desktop flag, the source that tries
  // to write, and whether the write must go through.
  struct Case {
    bool released;
    bool desktop_capture;
    std::string source;
    bool written;
  };
  // An unreleased link accepts each source listed. Once released it still accepts upload and
  // recall, accepts dazize only with the desktop flag set, and refuses canonical_capture with or
  // without the flag.
  const std::vector<Case> cases = {
      {false, false, "upload", true},           {false, false, "dazize", true},
      {false, false, "canonical_capture", true}, {true, false, "upload", true},
      {true, false, "dazize", false},           {true, true, "dazize", true},
      {true, false, "canonical_capture", false}, {true, true, "canonical_capture", false},
      {true, false, "recall", true},  // only the named SDK source is guarded
  };
  for (const auto& c : cases) {
    exec(db, "DELETE FROM cloud_recording_links");
    // The stored status, cloud id and error all differ from what the upsert sends, so a refused
    // write that changed any of them would show.
    link(0, "upload", "processing", "'c-old'", ", user_released_at, user_desktop_capture, last_error",
         std::string(", ") + (c.released ? "'2024-01-01 00:00:00'" : "NULL") + ", " +
             (c.desktop_capture ? "1" : "0") + ", 'old error'");
    const std::string label = c.source + (c.released ? " released" : " held") + (c.desktop_capture ? " desktop" : "");
    EXPECT_EQ(upsert("c-new", c.source, "synced", "new error"), c.written) << label;
    Row row = part(0);
    EXPECT_EQ(row.text("source"), c.written ? c.source : "upload") << label;
    EXPECT_EQ(row.text("sync_status"), c.written ? "synced" : "processing") << label;
    EXPECT_EQ(row.text("cloud_recording_id"), c.written ? "c-new" : "c-old") << label;
    EXPECT_EQ(row.text("last_error"), c.written ? "new error" : "old error") << label;
    // The stamp must move exactly when the write went through.
    EXPECT_EQ(row.text("updated_at") == "2000-01-01 00:00:00", !c.written) << label;
    // The columns the upsert never writes.
    EXPECT_EQ(row.is_null("user_released_at"), !c.released) << label;
    // The desktop flag and the release stamp survive an accepted write, so writing to a released
    // link does not undo its release.
    EXPECT_EQ(row.integer("user_desktop_capture"), c.desktop_capture ? 1 : 0) << label;
  }
}

TEST_F(CloudLinkQueriesTest, UpsertInsertsPartZeroAndKeepsTheStoredCloudIdWhenNoneIsGiven) {
  for (const char* source : {"canonical_capture", "dazize", "upload"}) {
    // Emptying the table makes each pass test the insert path rather than an update of the
    // previous source's row.
    exec(db, "DELETE FROM cloud_recording_links");
    EXPECT_TRUE(upsert(std::nullopt, source, "pending")) << source;
    Row row = part(0);
    EXPECT_EQ(row.text("source"), source);
    EXPECT_TRUE(row.is_null("cloud_recording_id"));
    EXPECT_EQ(row.text("created_at")->size(), 19u);  // YYYY-MM-DD HH:MM:SS
  }

  // Works on the row left by the last pass, source upload. It seeds columns that the upsert takes
  // no argument for, to show that an update leaves them alone.
  exec(db, "UPDATE cloud_recording_links SET cloud_recording_id = 'kept', recording_upload_id = 'u1', "
           "local_copy_disposition = 'pending', created_at = '2000-01-01 00:00:00'");
  EXPECT_TRUE(upsert(std::nullopt, "upload", "failed", "boom"));
  Row row = part(0);
  // A missing cloud id keeps the stored one, while status and error are replaced by the new
  // values.
  EXPECT_EQ(row.text("cloud_recording_id"), "kept");
  EXPECT_EQ(row.text("sync_status"), "failed");
  EXPECT_EQ(row.text("last_error"), "boom");
  EXPECT_EQ(row.text("recording_upload_id"), "u1");
  EXPECT_EQ(row.text("local_copy_disposition"), "pending");
  EXPECT_EQ(row.text("created_at"), "2000-01-01 00:00:00");
}

TEST_F(CloudLinkQueriesTest, RefusedUpsertLogsItsDebugLine) {
  db::test::DebugLogs logs;
  // Released and without the desktop flag, a state in which a canonical_capture write is refused.
  link(0, "upload", "synced", "'c'", ", user_released_at", ", '2024-01-01 00:00:00'");
  EXPECT_FALSE(upsert("c2", "canonical_capture"));
  EXPECT_TRUE(logs.has("DEBUG", "[CloudLink] kept rec-1 local: refused canonical_capture write to a link the user released"));
}

TEST_F(CloudLinkQueriesTest, SdkLinksAreWrittenWithoutGuardUnderTheSdkSource) {
  // A released link without the desktop flag, which the guarded upsert would refuse to a dazize
  // write.
  link(2, "upload", "failed", "'old'", ", user_released_at, last_error", ", '2024-01-01 00:00:00', 'e'");
  ASSERT_TRUE(rt->block_on(insert_sdk_cloud_link(db, kKey, 2, "c2", "synced")));
  // Part 3 has no row yet, so the same call inserts here and overwrites for part 2.
  ASSERT_TRUE(rt->block_on(insert_sdk_cloud_link(db, kKey, 3, "c3", "processing")));
  Row two = part(2);
  EXPECT_EQ(two.text("source"), kLinkSourceDazize);
  EXPECT_EQ(two.text("cloud_recording_id"), "c2");
  EXPECT_EQ(two.text("sync_status"), "synced");
  // Overwriting also clears the error left by the earlier attempt.
  EXPECT_TRUE(two.is_null("last_error"));
  EXPECT_EQ(part(3).text("source"), "dazize");
}

TEST_F(CloudLinkQueriesTest, SessionGuardedUpdatesFollowTheStatusTable) {
  // The row before the call and what must be left after it. Each row is seeded with the error 'e',
  // so an error_after of "e" means the column was not touched.
  struct Case {
    std::string name;
    std::string source;
    std::string status;
    std::string session;  // stored recording_upload_id
    bool changed;
    std::string status_after;
    std::optional<std::string> session_after;
    std::optional<std::string> error_after;
  };
  using Op = std::function<Result<bool>()>;
  // All three operations name session u1, so a stored u2 plays a link that has moved on to another
  // session and must stay as it is.
  auto processing = [&] { return rt->block_on(set_link_processing(db, kKey, "u1", "note")); };
  auto release = [&] { return rt->block_on(release_upload_session_for_retry(db, kKey, "u1")); };
  auto clear = [&] { return rt->block_on(clear_superseded_upload(db, kKey, "u1")); };
  const std::string retry_note = "Upload session URL is unavailable; retrying with a new session";
  // Marking as processing needs an upload link that is not synced, abort_pending or aborted.
  // Release drops the session and sets failed, but leaves a synced link alone. Clear drops the
  // session for any source listed, yet changes status and error only when it finds abort_pending,
  // which becomes aborted.
  const std::vector<std::pair<Op, Case>> cases = {
      {processing, {"processing: matching session", "upload", "pending", "u1", true, "processing", "u1", "note"}},
      {processing, {"processing: other session", "upload", "pending", "u2", false, "pending", "u2", "e"}},
      {processing, {"processing: synced", "upload", "synced", "u1", false, "synced", "u1", "e"}},
      {processing, {"processing: abort_pending", "upload", "abort_pending", "u1", false, "abort_pending", "u1", "e"}},
      {processing, {"processing: aborted", "upload", "aborted", "u1", false, "aborted", "u1", "e"}},
      {processing, {"processing: sdk link", "dazize", "pending", "u1", false, "pending", "u1", "e"}},
      {release, {"release: failed", "upload", "processing", "u1", true, "failed", std::nullopt, retry_note}},
      {release, {"release: synced", "upload", "synced", "u1", false, "synced", "u1", "e"}},
      {release, {"release: other session", "upload", "processing", "u2", false, "processing", "u2", "e"}},
      {clear,
       {"clear: abort_pending", "upload", "abort_pending", "u1", true, "aborted", std::nullopt,
        "Superseded direct upload was aborted"}},
      {clear, {"clear: failed keeps status", "upload", "failed", "u1", true, "failed", std::nullopt, "e"}},
      {clear, {"clear: any source", "canonical_capture", "synced", "u1", true, "synced", std::nullopt, "e"}},
      {clear, {"clear: other session", "upload", "abort_pending", "u2", false, "abort_pending", "u2", "e"}},
  };
  for (const auto& [op, c] : cases) {
    exec(db, "DELETE FROM cloud_recording_links");
    link(0, c.source, c.status, "'c'", ", recording_upload_id, last_error", ", '" + c.session + "', 'e'");
    auto result = op();
    ASSERT_TRUE(result) << c.name << ": " << result.error().message;
    // A call that matches no row still succeeds and reports false.
    EXPECT_EQ(*result, c.changed) << c.name;
    Row row = part(0);
    EXPECT_EQ(row.text("sync_status"), c.status_after) << c.name;
    EXPECT_EQ(row.text("recording_upload_id"), c.session_after) << c.name;
    EXPECT_EQ(row.text("last_error"), c.error_after) << c.name;
    // Ties the reported result to the row: false must also mean that the stamp did not move.
    EXPECT_EQ(row.text("updated_at") != "2000-01-01 00:00:00", c.changed) << c.name;
  }
}

TEST_F(CloudLinkQueriesTest, TheWorkspaceListGoesByLatestUpdateThenHighestPartInItsEnvironmentOnly) {
  // The shared link helper fixes the recording, environment and stamp, which are the very values
  // this test has to vary.
  const auto add = [&](const std::string& recording, const std::string& environment, int part,
                       const std::string& updated) {
    exec(db, "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
             "source, sync_status, updated_at) VALUES ('" + recording + "', 'ws-1', '" + environment + "', " +
                 std::to_string(part) + ", 'upload', 'pending', '" + updated + "')");
  };
  add("a", "production", 0, "2025-01-01 10:00:00");
  add("b", "production", 0, "2025-01-02 10:00:00");
  // Same stamp as part 0 of b, so only the part number can order the two.
  add("b", "production", 1, "2025-01-02 10:00:00");
  add("c", "staging", 0, "2025-01-03 10:00:00");
  const auto listed = [&](std::string workspace, std::string environment) {
    auto links = rt->block_on(list_cloud_links(db, std::move(workspace), std::move(environment)));
    EXPECT_TRUE(links) << links.error().message;
    std::vector<std::string> out;
    if (links)
      for (const auto& l : *links) out.push_back(l.local_recording_id + "/" + std::to_string(l.part_number));
    return out;
  };
  // The tied parts of b come first, higher part leading, then the older a; c is newest of all but
  // belongs to staging.
  EXPECT_EQ(listed("ws-1", "production"), (std::vector<std::string>{"b/1", "b/0", "a/0"}));
  EXPECT_EQ(listed("ws-1", "staging"), std::vector<std::string>{"c/0"});
  // The environment is compared with case, so a capital P finds nothing.
  EXPECT_EQ(listed("ws-1", "Production"), std::vector<std::string>{});
  EXPECT_EQ(listed("", "production"), std::vector<std::string>{});
}

TEST_F(CloudLinkQueriesTest, DeleteCaptureClaimReportsWhetherARowWent) {
  // The same claim id in two environments, so a delete that ignored the environment would take
  // both rows.
  exec(db, "INSERT INTO capture_claims (workspace_id, environment, claim_id, role, request_json) "
           "VALUES ('ws', 'production', 'c1', 'owner', '{}'), ('ws', 'staging', 'c1', 'owner', '{}')");
  auto gone = rt->block_on(delete_capture_claim(db, "ws", "production", "c1"));
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone);
  // Deleting a claim that is already gone succeeds and reports false.
  auto again = rt->block_on(delete_capture_claim(db, "ws", "production", "c1"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // The staging claim is the one that remains.
  EXPECT_EQ(query(db, "SELECT * FROM capture_claims").size(), 1u);
}

}  // namespace
}  // namespace ql::db
