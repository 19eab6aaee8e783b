// The direct upload's statements on cloud_recording_links: who may claim a
// row, that a session's writes need that session, that nothing of the
// upload rewrites a synced row, and the retention list and clean-up queue.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/cloud_link_queries.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;

// The row helper below writes these same three values as SQL literals, so the two must change
// together.
const LinkKey kUploadKey{"rec-1", "ws-1", "production"};

// Keeps one link row at a time in most tests: row() plants it, the statement under test runs
// through ok(), and link() reads back what became of it.
class UploadLinkQueriesTest : public DbTest {
 protected:
  Database db = open();

  // The part-0 row of kUploadKey with these columns (SQL literals).
  void row(const std::string& source, const std::string& status, const std::string& cloud_id = "NULL",
           const std::string& upload_id = "NULL", const std::string& updated_at = "CURRENT_TIMESTAMP") {
    // Clearing the table first means that link() cannot pick up a row of an earlier case.
    exec(db, "DELETE FROM cloud_recording_links");
    // Source and status get their quotes here, but the ids and the time go in as raw SQL. That is
    // why callers pass NULL, "'c1'" with its own quotes, or a datetime() expression.
    exec(db, fmt::format("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, "
                         "part_number, cloud_recording_id, recording_upload_id, source, sync_status, updated_at) "
                         "VALUES ('rec-1', 'ws-1', 'production', 0, {}, {}, '{}', '{}', {})",
                         cloud_id, upload_id, source, status, updated_at));
  }
  // A missing row fails the test but still gives an empty link, so the checks that follow can run
  // without reading through an empty optional.
  CloudRecordingLink link() {
    auto got = rt->block_on(latest_cloud_link(db, kUploadKey));
    EXPECT_TRUE(got && *got);
    return got && *got ? **got : CloudRecordingLink{};
  }
  // Separates an error from a refusal. An error fails the test by itself, while a plain false
  // means that the statement ran and its conditions were not met, which is what the EXPECT_FALSE
  // callers rely on.
  bool ok(Task<Result<bool>> task) {
    auto done = rt->block_on(std::move(task));
    EXPECT_TRUE(done) << done.error().message;
    return done && *done;
  }
};

TEST_F(UploadLinkQueriesTest, AClaimTakesAFreeRowOnlyAndAStaleOneAfterSixHours) {
  // No row exists yet, so this claim creates one. The next claim finds it in uploading and far
  // younger than six hours, and is refused.
  EXPECT_TRUE(ok(claim_upload_link(db, kUploadKey)));
  EXPECT_EQ(link().sync_status, "uploading");
  EXPECT_EQ(link().source, "upload");
  EXPECT_FALSE(ok(claim_upload_link(db, kUploadKey))) << "a second upload of the same recording";

  struct Case {
    std::string source, status, cloud_id, upload_id, age;
    bool claimed;
  };
  // A row can be claimed when its source is upload, it has no session id and it is not synced. The
  // resting statuses are free at once, even with a cloud id as in the aborted case. Uploading and
  // processing must be older than 360 minutes, so 361 passes and 359 does not, and a processing
  // row that has its cloud id stays taken even after two days.
  const Case cases[] = {
      {"upload", "pending", "NULL", "NULL", "-1 minutes", true},
      {"upload", "error", "NULL", "NULL", "-1 minutes", true},
      {"upload", "failed", "NULL", "NULL", "-1 minutes", true},
      {"upload", "aborted", "'c1'", "NULL", "-1 minutes", true},
      {"upload", "cancelled", "NULL", "NULL", "-1 minutes", true},
      {"upload", "uploading", "NULL", "NULL", "-361 minutes", true},   // 6 h 1 min: stale
      {"upload", "uploading", "NULL", "NULL", "-359 minutes", false},  // 5 h 59 min
      {"upload", "processing", "NULL", "NULL", "-361 minutes", true},
      {"upload", "processing", "'c1'", "NULL", "-2 days", false},  // it has its cloud recording
      {"upload", "uploading", "NULL", "'u1'", "-2 days", false},   // a session owns it
      {"upload", "synced", "'c1'", "NULL", "-2 days", false},
      {"upload", "synced", "NULL", "NULL", "-2 days", false},  // synced is final, even without its id
      {kLinkSourceDazize, "error", "NULL", "NULL", "-2 days", false},
      {kLinkSourceCanonicalCapture, "pending", "NULL", "NULL", "-2 days", false},
  };
  for (const auto& c : cases) {
    row(c.source, c.status, c.cloud_id, c.upload_id, fmt::format("datetime('now', '{}')", c.age));
    // Taken before the claim, so that a refused claim can be shown to leave the whole link as it
    // was, not just its status.
    const auto before = link();
    EXPECT_EQ(ok(claim_upload_link(db, kUploadKey)), c.claimed) << c.source << " " << c.status << " " << c.age;
    if (c.claimed) {
      EXPECT_EQ(link().sync_status, "uploading");
      EXPECT_EQ(link().last_error, std::nullopt);
    } else {
      EXPECT_EQ(link(), before) << c.source << " " << c.status;
    }
  }
}

TEST_F(UploadLinkQueriesTest, AnUploadOfAnEarlierRunIsMarkedStoppedAndABareClaimFreed) {
  // "started" is now: a row last changed a minute ago belongs to the run
  // before; one changed later belongs to this run's own upload.
  const auto started = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count() + 1;
  struct Case {
    std::string source, status, cloud_id, upload_id, updated_at;
    std::string status_after;
    bool marked;
  };
  // A row is marked when its source is upload, its status is uploading or processing, and it last
  // changed before started. Marking sets the error text; the status changes only where there is no
  // session. So the bare claim becomes error, while the row with u1 stays uploading, since its
  // session may still matter.
  const Case cases[] = {
      {"upload", "uploading", "NULL", "NULL", "datetime('now', '-1 minutes')", "error", true},  // a bare claim
      {"upload", "uploading", "'c1'", "'u1'", "datetime('now', '-1 minutes')", "uploading", true},
      {"upload", "processing", "'c1'", "'u1'", "datetime('now', '-2 days')", "processing", true},
      {"upload", "uploading", "'c1'", "'u1'", "datetime('now', '+1 minutes')", "uploading", false},  // this run's
      {"upload", "synced", "'c1'", "'u1'", "datetime('now', '-1 minutes')", "synced", false},
      {"upload", "error", "NULL", "NULL", "datetime('now', '-1 minutes')", "error", false},
      {kLinkSourceCanonicalCapture, "uploading", "'c1'", "NULL", "datetime('now', '-1 minutes')", "uploading", false},
  };
  for (const auto& c : cases) {
    row(c.source, c.status, c.cloud_id, c.upload_id, c.updated_at);
    auto marked = rt->block_on(mark_interrupted_uploads(db, started));
    ASSERT_TRUE(marked) << marked.error().message;
    // The call returns how many rows it marked, and the table holds one, so the count is 1 or 0.
    EXPECT_EQ(*marked, c.marked ? 1 : 0) << c.status << " " << c.updated_at;
    EXPECT_EQ(link().sync_status, c.status_after) << c.status << " " << c.updated_at;
    EXPECT_EQ(link().last_error, c.marked ? std::optional<std::string>(kUploadInterrupted) : std::nullopt);
  }
  // A row already marked (or failed with its own error) keeps its text.
  row("upload", "processing", "'c1'", "'u1'", "datetime('now', '-1 minutes')");
  // Status, source and age would all let this row be marked; the error text already there is what
  // keeps it out.
  exec(db, "UPDATE cloud_recording_links SET last_error = 'Chunk 1 upload request failed'");
  EXPECT_EQ(rt->block_on(mark_interrupted_uploads(db, started)).value(), 0);
  EXPECT_EQ(link().last_error, "Chunk 1 upload request failed");
  // The freed claim is taken by the next Upload at once.
  row("upload", "uploading", "NULL", "NULL", "datetime('now', '-1 minutes')");
  // The claim is only a minute old, so the six-hour rule alone would refuse it. It can be taken
  // because the marking has moved it from uploading to error.
  ASSERT_TRUE(rt->block_on(mark_interrupted_uploads(db, started)));
  EXPECT_TRUE(ok(claim_upload_link(db, kUploadKey)));
}

TEST_F(UploadLinkQueriesTest, NoUploadWriterRewritesASyncedRow) {
  // The old time and the matching c1 and u1 remove other grounds for refusal: the row is long
  // stale and the session is the right one.
  row("upload", "synced", "'c1'", "'u1'", "'2000-01-01 00:00:00'");
  const auto synced = link();
  // The lambdas capture nothing, so they convert to plain function pointers, and each task is made
  // only when its turn comes. The shared release is refused here because the source is upload; on
  // a synced row from a shared capture it does go through, as a later test shows.
  const std::pair<const char*, Task<Result<bool>> (*)(Database&)> writers[] = {
      {"claim", [](Database& d) { return claim_upload_link(d, kUploadKey); }},
      {"bind", [](Database& d) { return bind_upload_session_link(d, kUploadKey, "c1", "u1"); }},
      {"processing", [](Database& d) { return set_link_processing(d, kUploadKey, "u1", std::nullopt); }},
      {"synced", [](Database& d) { return mark_link_synced(d, kUploadKey, "u1", "c2", "pending"); }},
      {"phase", [](Database& d) { return record_upload_phase_failure(d, kUploadKey, "u1", "errored", "boom"); }},
      {"release", [](Database& d) { return release_upload_session_for_retry(d, kUploadKey, "u1"); }},
      {"failure", [](Database& d) { return record_upload_failure(d, kUploadKey, "boom"); }},
      {"held failure", [](Database& d) { return record_held_session_failure(d, kUploadKey, "u1", "boom"); }},
      {"resumed", [](Database& d) { return mark_upload_session_resumed(d, kUploadKey, "u1"); }},
      {"canonical release", [](Database& d) { return release_canonical_link_for_local_upload(d, kUploadKey, "m"); }},
      {"shared release", [](Database& d) { return release_shared_link_for_local_upload(d, kUploadKey, "m"); }},
  };
  // The row is not planted again between writers. None of them may change it, so one snapshot
  // serves for all, and the name tells which writer broke it.
  for (const auto& [name, write] : writers) {
    EXPECT_FALSE(ok(write(db))) << name;
    EXPECT_EQ(link(), synced) << name;
  }
}

TEST_F(UploadLinkQueriesTest, ASessionsWritesNeedThatSession) {
  ASSERT_TRUE(ok(claim_upload_link(db, kUploadKey)));
  // Binding needs the claimed row and ties it to one pair of cloud recording and session.
  // Repeating the pair c1 and u1 succeeds, so a bind can be sent again, but changing either half
  // is refused.
  EXPECT_TRUE(ok(bind_upload_session_link(db, kUploadKey, "c1", "u1")));
  EXPECT_TRUE(ok(bind_upload_session_link(db, kUploadKey, "c1", "u1"))) << "the same session binds again";
  EXPECT_FALSE(ok(bind_upload_session_link(db, kUploadKey, "c1", "u2"))) << "another session";
  EXPECT_FALSE(ok(bind_upload_session_link(db, kUploadKey, "c2", "u1"))) << "another recording";
  // This writer is for a claim that has no session yet. Once u1 is bound, a late failure without a
  // session id must not overwrite the session's state.
  EXPECT_FALSE(ok(record_upload_failure(db, kUploadKey, "late"))) << "a session exists";
  EXPECT_TRUE(ok(upload_session_is_current(db, kUploadKey, "u1")));
  EXPECT_FALSE(ok(upload_session_is_current(db, kUploadKey, "u2")));

  // The cloud id is right and only the session differs, so the refusal comes from the session
  // check. The two calls after it use u1 and pass.
  EXPECT_FALSE(ok(mark_link_synced(db, kUploadKey, "u2", "c1", "pending")));
  EXPECT_TRUE(ok(set_link_processing(db, kUploadKey, "u1", std::nullopt)));
  EXPECT_TRUE(ok(mark_link_synced(db, kUploadKey, "u1", "c1", "pending")));
  auto l = link();
  EXPECT_EQ(l.sync_status, "synced");
  EXPECT_EQ(l.local_copy_disposition, "pending");
  EXPECT_EQ(l.recording_upload_id, "u1");
  // The call asks for kept where pending is stored. The refusal means that a second sync report
  // cannot change what happens to the local copy.
  EXPECT_FALSE(ok(mark_link_synced(db, kUploadKey, "u1", "c1", "kept"))) << "already synced";

  // A terminal phase drops the session; the abort mark and its clearing.
  row("upload", "processing", "'c1'", "'u3'");
  // The phase name passed in becomes the row's status. Dropping the session id also makes the row
  // one that a new claim could consider.
  EXPECT_TRUE(ok(record_upload_phase_failure(db, kUploadKey, "u3", "errored", "Encoding failed")));
  EXPECT_EQ(link().sync_status, "errored");
  EXPECT_EQ(link().recording_upload_id, std::nullopt);
  row("upload", "uploading", "'c1'", "'u4'");
  EXPECT_TRUE(ok(mark_upload_abort_pending(db, kUploadKey, "u4")));
  EXPECT_EQ(link().sync_status, "abort_pending");
  EXPECT_EQ(link().last_error, kSupersededUploadWaitingNote);
  // Marked for abort, u4 stops being the current session, yet the clearing below still finds the
  // row by that id.
  EXPECT_FALSE(ok(upload_session_is_current(db, kUploadKey, "u4")));
  EXPECT_TRUE(ok(clear_superseded_upload(db, kUploadKey, "u4")));
  EXPECT_EQ(link().sync_status, "aborted");
  // A shared capture's row with that session keeps its status.
  row(kLinkSourceDazize, "processing", "'c1'", "'u5'");
  // The call reports true although the status stays as it was, so true does not by itself mean
  // abort_pending.
  EXPECT_TRUE(ok(mark_upload_abort_pending(db, kUploadKey, "u5")));
  EXPECT_EQ(link().sync_status, "processing");
}

TEST_F(UploadLinkQueriesTest, ClaimFailsBeforeASessionAndReleasesOfSharedRows) {
  // The counterpart of the refused late failure above: with a claim and no session, the failure is
  // recorded and the row goes to error with the given text.
  ASSERT_TRUE(ok(claim_upload_link(db, kUploadKey)));
  EXPECT_TRUE(ok(record_upload_failure(db, kUploadKey, "Quillory refused")));
  EXPECT_EQ(link().sync_status, "error");
  EXPECT_EQ(link().last_error, "Quillory refused");

  EXPECT_TRUE(ok(no_shared_capture_link(db, kUploadKey)));
  row(kLinkSourceCanonicalCapture, "synced", "'c1'");
  EXPECT_FALSE(ok(no_shared_capture_link(db, kUploadKey)));
  // The two releases differ on a synced row: the canonical one refuses it, and the shared one
  // takes it. The taken row becomes an upload in error, loses its cloud id and gets a release
  // time.
  EXPECT_FALSE(ok(release_canonical_link_for_local_upload(db, kUploadKey, "mine"))) << "a synced canonical row";
  EXPECT_TRUE(ok(release_shared_link_for_local_upload(db, kUploadKey, "mine")));
  auto released = query(db, "SELECT * FROM cloud_recording_links")[0];
  EXPECT_EQ(released.text("source"), "upload");
  EXPECT_EQ(released.text("sync_status"), "error");
  EXPECT_TRUE(released.is_null("cloud_recording_id"));
  EXPECT_FALSE(released.is_null("user_released_at"));

  exec(db, "DELETE FROM cloud_recording_links");
  EXPECT_TRUE(ok(insert_pending_local_upload_link(db, kUploadKey, "Recording locally")));
  EXPECT_EQ(link().sync_status, "pending");
  // A fixed old time makes a rewrite visible. The second insert below succeeds, but it must keep
  // both this time and the first note.
  exec(db, "UPDATE cloud_recording_links SET user_released_at = '2001-01-01 00:00:00'");
  EXPECT_TRUE(ok(insert_pending_local_upload_link(db, kUploadKey, "again")));
  auto kept = query(db, "SELECT user_released_at, last_error FROM cloud_recording_links")[0];
  EXPECT_EQ(kept.text("user_released_at"), "2001-01-01 00:00:00");
  EXPECT_EQ(kept.text("last_error"), "Recording locally");
}

// The local upload's taking of a link, in one transaction: what each
// shared row (or none) becomes, for both scopes.
TEST_F(UploadLinkQueriesTest, ALocalUploadTakesBackOnlyTheSharedRowsItsScopeNames) {
  struct Case {
    const char* source;  // nullptr: no row at all
    const char* status;
    LocalReleaseScope scope;
    bool taken;
    const char* source_after;
    const char* status_after;
  };
  // With canonical_only a canonical capture is taken unless it is synced, and a row of the other
  // shared source is left alone; any_shared takes that one too. Where no row exists a pending one
  // is created, a released row ends in error, and a row that is already an upload counts as taken
  // and keeps its status.
  const Case cases[] = {
      {nullptr, "", LocalReleaseScope::canonical_only, true, "upload", "pending"},
      {kLinkSourceCanonicalCapture, "uploading", LocalReleaseScope::canonical_only, true, "upload", "error"},
      {kLinkSourceCanonicalCapture, "synced", LocalReleaseScope::canonical_only, false, kLinkSourceCanonicalCapture,
       "synced"},
      {kLinkSourceDazize, "processing", LocalReleaseScope::canonical_only, false, kLinkSourceDazize, "processing"},
      {kLinkSourceDazize, "processing", LocalReleaseScope::any_shared, true, "upload", "error"},
      {"upload", "error", LocalReleaseScope::any_shared, true, "upload", "error"},
  };
  for (const auto& c : cases) {
    // Needed for the case without a row, where the row helper, which also clears the table, is not
    // called.
    exec(db, "DELETE FROM cloud_recording_links");
    if (c.source) row(c.source, c.status, "'c1'");
    auto taken = rt->block_on(take_link_for_local_upload(db, kUploadKey, "Recording locally", c.scope));
    ASSERT_TRUE(taken) << taken.error().message;
    const std::string name = std::string(c.source ? c.source : "no row") + " " + c.status;
    EXPECT_EQ(*taken, c.taken) << name;
    const auto after = link();
    EXPECT_EQ(after.source, c.source_after) << name;
    EXPECT_EQ(after.sync_status, c.status_after) << name;
    // Every way of taking the link leaves a release time, also for a new row and for one that was
    // an upload before.
    if (c.taken) EXPECT_TRUE(query(db, "SELECT user_released_at FROM cloud_recording_links")[0].text("user_released_at"))
        << name;
  }
}

TEST_F(UploadLinkQueriesTest, TheRetentionListAndTheJsonForm) {
  // The listed entries carry the recording's title, so the recordings must exist beside their
  // links.
  for (const char* id : {"rec-1", "rec-2", "rec-3", "rec-4"})
    ASSERT_TRUE(rt->block_on(insert_recording(db, db::test::make_recording(id, std::string("Title ") + id))));
  // Pending and deleting copies are both listed, oldest change first: rec-2 from the first of
  // January comes before rec-1 from the second, although it was inserted later. The copy marked
  // kept in rec-4 is settled and drops out.
  exec(db,
       "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, cloud_recording_id, "
       "source, sync_status, local_copy_disposition, updated_at) VALUES "
       "('rec-1', 'ws-1', 'production', 'c1', 'upload', 'synced', 'deleting', '2000-01-02 00:00:00'), "
       "('rec-2', 'ws-1', 'production', 'c2', 'upload', 'synced', 'pending', '2000-01-01 00:00:00'), "
       "('rec-3', 'ws-1', 'production', '', 'upload', 'synced', 'pending', '2000-01-01 00:00:00'), "
       "('rec-4', 'ws-1', 'production', 'c4', 'upload', 'synced', 'kept', '2000-01-01 00:00:00')");
  auto listed = rt->block_on(list_pending_retention_links(db, "ws-1", "production"));
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], (VerifiedUploadRetentionEntry{"rec-2", "ws-1", "production", "c2", "Title rec-2", "pending"}));
  EXPECT_EQ((*listed)[1].local_recording_id, "rec-1");

  // The session id goes in as a bare number and must come back as the text 42.
  row("upload", "uploading", "NULL", "42");
  auto l = link();
  EXPECT_EQ(l.recording_upload_id, "42");
  std::string json;
  serialize_cloud_recording_link(l, json);
  // Empty fields are written as null, not left out, and the second search also fixes the order of
  // its two members.
  EXPECT_NE(json.find(R"("cloudRecordingId":null)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("localCopyDisposition":null,"lastError":null)"), std::string::npos) << json;
}

TEST_F(UploadLinkQueriesTest, TheCleanUpQueueTakesASessionOnce) {
  ASSERT_TRUE(rt->block_on(queue_upload_cleanup(db, "ws-1", "production", "u1")));
  // Repeating the same session succeeds without adding a row. The environment is part of what
  // makes an entry distinct, so three calls leave two rows.
  ASSERT_TRUE(rt->block_on(queue_upload_cleanup(db, "ws-1", "production", "u1")));
  ASSERT_TRUE(rt->block_on(queue_upload_cleanup(db, "ws-1", "staging", "u1")));
  EXPECT_EQ(query(db, "SELECT * FROM audio_upload_cleanup").size(), 2u);
}

TEST_F(UploadLinkQueriesTest, PendingAbortsAreTheOldest64WithASession) {
  for (int i = 0; i < 100; ++i) {
    // Each row is 99 - i seconds past midnight, so r99 is the oldest at 00:00:00 and r00 the
    // newest at 00:01:39. Of the 100 rows, 33 are uploading, which leaves 67 waiting; the limit of
    // 64 cuts off the newest three, r00, r01 and r03.
    exec(db, fmt::format("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, "
                         "recording_upload_id, source, sync_status, updated_at) VALUES ('r{:02}', 'ws-1', "
                         "'production', 'u{}', '{}', '{}', '2000-01-01 00:{:02}:{:02}')",
                         i, i, i % 3 == 0 ? kLinkSourceDazize : "upload", i % 3 == 2 ? "uploading" : "abort_pending",
                         (99 - i) / 60, (99 - i) % 60));
  }
  auto pending = rt->block_on(list_pending_upload_aborts(db, "ws-1", "production"));
  ASSERT_TRUE(pending) << pending.error().message;
  // 67 wait (rows with i % 3 == 2 are current uploads); the oldest 64 come.
  ASSERT_EQ(pending->size(), kPendingAbortBatch);
  // Since 99 is divisible by 3, this row has the shared source, so the list is not limited to rows
  // whose source is upload.
  EXPECT_EQ(pending->front().local_recording_id, "r99");
  for (const auto& l : *pending) EXPECT_NE(l.sync_status, "uploading");
  for (std::size_t i = 1; i < pending->size(); ++i) EXPECT_LE((*pending)[i - 1].updated_at, (*pending)[i].updated_at);
}

}  // namespace
}  // namespace ql::db
