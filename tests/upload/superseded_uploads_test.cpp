// A direct upload that a shared capture or another session took over: the
// guard aborts its server session, and the reconcile command finishes the
// aborts that could not reach the server.

#include "upload/superseded_uploads.hpp"

#include <fmt/format.h>

#include "db/cloud_link_queries.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/fixed_access_tokens.hpp"
#include "support/net/fake_cloud.hpp"
#include "upload_fixture.hpp"

namespace ql::upload::test {
namespace {

// Tests how a direct upload that lost its recording is cleaned up, across a link row, a fake
// server session and a recovery record. guard() runs the check for one upload: it passes, or it
// asks the server to delete the session and settles the row. If the server refuses, the row waits
// as abort_pending and reconcile() tries it again. Tests set up the row with link() and the
// server's reply with delete_answers(), then look at what each of the three places still holds.
class SupersededUploadsTest : public UploadTest {
 protected:
  ::ql::test::FakeCloud fake;
  EventBus events;
  std::shared_ptr<cloud::CloudHttpClients> http = std::make_shared<cloud::CloudHttpClients>(fake.trust());
  cloud::ScopedCloudHttpClients scope{http};
  cloud::CloudServices cloud = cloud::make_cloud_services(
      *rt, events, settings, http,
      std::make_shared<ServiceSlot<cloud::AccessTokens>>(std::make_shared<::ql::test::FixedAccessTokens>("token-1")));
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<UploadRecoveryStore> recovery = std::make_shared<UploadRecoveryStore>(
      UploadRecoveryStoreOptions{credentials, rt->clock_ptr(), [this] { return std::optional(home.data_home()); }});
  bool suppressed = false;
  // The callback reads suppressed through this at each call, so a test can set the flag after the
  // fixture is built. It ignores the id it is given.
  SupersededParts parts{cloud, db, recovery, [this](const std::string&) { return suppressed; }};
  DirectUploadScope upload{"rec-1", "ws", "cloud-1", "up-1", cloud::QuilloryEnvironment::Production};

  // Deletes succeed unless a test calls delete_answers() again.
  SupersededUploadsTest() { delete_answers(200); }
  // cloud_id goes into the SQL as it stands, so a caller passes "'cloud-1'" with its quotes, or
  // NULL; the other texts get their quotes here. age_seconds is added to a fixed time in the past,
  // so a larger number makes a newer row.
  void link(const std::string& id, const std::string& source, const std::string& status, const std::string& cloud_id,
            const std::string& upload_id, int age_seconds = 0) {
    exec(db, fmt::format("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, "
                         "part_number, cloud_recording_id, recording_upload_id, source, sync_status, updated_at) "
                         "VALUES ('{}', 'ws', 'production', 0, {}, '{}', '{}', '{}', datetime('2000-01-01', '+{} "
                         "seconds'))",
                         id, cloud_id, upload_id, source, status, age_seconds));
  }
  void delete_answers(std::uint16_t status, const std::string& upload_id = "up-1") {
    fake.on_rest("DELETE", "recordings/cloud-1/uploads/" + upload_id, ::ql::test::FakeReply{.status = status}, false);
  }
  std::size_t deletes() { return fake.requests_to("/v3/rest/recordings/cloud-1/uploads/up-1").size(); }
  // The row has to exist, since the first result is taken without a check.
  db::Row row(const std::string& id = "rec-1") {
    return query(db, "SELECT * FROM cloud_recording_links WHERE local_recording_id = '" + id + "'")[0];
  }
  Result<void> guard() {
    auto got = drive(ensure_direct_upload_current(parts, upload, cloud.cloud_client(upload.environment)), 0s);
    EXPECT_TRUE(got);
    return got ? *got : fail("did not end");
  }
  Result<std::uint32_t> reconcile() {
    auto got = drive(reconcile_pending_superseded_upload_aborts(parts, "ws"), 0s);
    EXPECT_TRUE(got);
    return got ? *got : fail("did not end");
  }
  void save_recovery() { ASSERT_TRUE(recovery->save({"production", "ws", "up-1"}, "https://up/1")); }
  // A missing record is a successful load that holds an empty optional, which is why the value is
  // taken first and then asked whether it has one.
  bool recovery_stored() { return recovery->load({"production", "ws", "up-1"}).value().has_value(); }
};

TEST_F(SupersededUploadsTest, TheGuardPassesWhileTheUploadOwnsItsRow) {
  link("rec-1", "upload", "uploading", "'cloud-1'", "up-1");
  EXPECT_TRUE(guard());
  EXPECT_EQ(deletes(), 0u);
}

TEST_F(SupersededUploadsTest, ASuppressedUploadIsAbortedOnTheServerAndForgotten) {
  link("rec-1", "upload", "uploading", "'cloud-1'", "up-1");
  save_recovery();
  // The row still names this upload and its session, so the flag alone makes the guard stop it.
  suppressed = true;
  auto stopped = guard();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, kUploadSuperseded);
  const auto sent = fake.requests_to("/v3/rest/recordings/cloud-1/uploads/up-1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer token-1");
  EXPECT_EQ(sent[0].headers.get("x-quillory-organization-key"), "ws");
  EXPECT_EQ(row().text("sync_status"), "aborted");
  EXPECT_EQ(row().text("last_error"), "Superseded direct upload was aborted");
  // With the session id and the recovery record both gone, nothing is left for a later upload to
  // resume.
  EXPECT_TRUE(row().is_null("recording_upload_id"));
  EXPECT_FALSE(recovery_stored());
}

TEST_F(SupersededUploadsTest, ARowTakenByACaptureKeepsItsStatusAndLosesTheSession) {
  // Here suppressed stays false: the row's source is what stops the upload. The row now belongs to
  // the capture, so only the session id may be cleared; writing "aborted" would lose the capture's
  // synced state.
  link("rec-1", "canonical_capture", "synced", "'cloud-1'", "up-1");
  delete_answers(404);  // already gone: as good as deleted
  ASSERT_FALSE(guard());
  EXPECT_EQ(row().text("source"), "canonical_capture");
  EXPECT_EQ(row().text("sync_status"), "synced");
  EXPECT_TRUE(row().is_null("recording_upload_id"));
}

TEST_F(SupersededUploadsTest, ARefusedAbortWaitsForTheReconcile) {
  link("rec-1", "upload", "uploading", "'cloud-1'", "up-1");
  save_recovery();
  // Unlike a 404, a 409 means that the session may still be there. The row keeps its id and the
  // recovery record stays, since the later abort has to know what to delete.
  delete_answers(409);
  suppressed = true;
  ASSERT_FALSE(guard());
  EXPECT_EQ(row().text("sync_status"), "abort_pending");
  EXPECT_EQ(row().text("recording_upload_id"), "up-1");
  EXPECT_TRUE(recovery_stored());
  auto refused = drive(delete_upload_session(cloud, cloud.cloud_client(upload.environment), "ws", "cloud-1", "up-1",
                                             upload.environment),
                       0s);
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().message, "Superseded upload abort failed with status 409 Conflict");

  // The result counts the rows settled, not those tried. A refused row stays pending, and once it
  // is settled a further call finds nothing to do.
  EXPECT_EQ(reconcile().value(), 0u) << "the server still refuses";
  delete_answers(200);
  EXPECT_EQ(reconcile().value(), 1u);
  EXPECT_EQ(row().text("sync_status"), "aborted");
  EXPECT_FALSE(recovery_stored());
  EXPECT_EQ(reconcile().value(), 0u);
}

TEST_F(SupersededUploadsTest, AReconcileSettlesAtMost64RowsOldestFirst) {
  // Waiting aborts without a cloud recording: settled without a request.
  for (int i = 0; i < 65; ++i) link(fmt::format("rec-{:02}", i), "upload", "abort_pending", "NULL", fmt::format("u{}", i), i);
  // The 65 rows are 0 to 64 seconds past the fixed time, so rec-64 is the newest and is the one
  // left over when the call stops at 64.
  EXPECT_EQ(reconcile().value(), 64u);
  EXPECT_EQ(row("rec-63").text("sync_status"), "aborted");
  EXPECT_EQ(row("rec-64").text("sync_status"), "abort_pending") << "the newest waits for the next call";
  EXPECT_EQ(reconcile().value(), 1u);
  EXPECT_EQ(row("rec-64").text("sync_status"), "aborted");
  EXPECT_TRUE(fake.requests_to("/v3/rest/recordings/cloud-1/uploads/up-1").empty());
}

}  // namespace
}  // namespace ql::upload::test
