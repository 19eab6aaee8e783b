// The local copy of a verified upload: the pending list, keep and delete,
// and the purge base a recording's folder gives.

#include "upload/upload_retention.hpp"

#include "recordings/storage_preferences.hpp"
#include "upload/local_upload_source.hpp"
#include "upload_cloud_fixture.hpp"

namespace ql::upload::test {
namespace {

// The cloud's fake is there for the tests that ask it (below).
class UploadRetentionTest : public UploadCloudTest {
 protected:
  fs::path root;
  fs::path folder;
  // These names must agree with the link row that SetUp makes. A decision whose cloud recording
  // differs from the row's is refused.
  RetentionTarget target{"rec-1", "ws", "production", "cloud-1"};

  // The root is made through the settings, the same ones the decisions are given later. The
  // recording goes in before the link that refers to it, and each test starts with media in the
  // folder and a synced link whose decision is still open.
  void SetUp() override {
    auto made = recordings::ensure_recordings_root(settings);
    ASSERT_TRUE(made) << made.error().message;
    root = *made;
    folder = root / "rec-1";
    insert(finished("rec-1", folder));
    synced_link("rec-1", "pending");
  }
  // No cloud is passed here, so these decisions rest on the database and the files alone. The
  // tests that ask the cloud pass their own RetentionCloud.
  Result<void> resolve(RetentionAction action, RetentionTarget t) {
    return rt->block_on(resolve_verified_upload_retention(db, settings, std::move(t), action));
  }
  Result<void> resolve(RetentionAction action) { return resolve(action, target); }
  // A failed query fails the test, while a recording that is not there is an ordinary empty value.
  std::optional<db::Recording> recording(const std::string& id) {
    auto r = rt->block_on(db::get_recording(db, id));
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }
};

TEST_F(UploadRetentionTest, KeepMarksTheCopyKeptOnceAndRefusesIncompleteMedia) {
  // The first decision stands: the same one again succeeds and changes nothing, the opposite one
  // is refused.
  ASSERT_TRUE(resolve(RetentionAction::keep));
  EXPECT_EQ(disposition("rec-1"), "kept");
  EXPECT_TRUE(resolve(RetentionAction::keep)) << "already kept";
  auto then_delete = resolve(RetentionAction::remove);
  ASSERT_FALSE(then_delete);
  EXPECT_EQ(then_delete.error().message, kDecisionAlreadyResolved);

  // The decision is opened again by hand, because a kept copy would be refused before its media
  // are looked at.
  exec(db, "UPDATE cloud_recording_links SET local_copy_disposition = 'pending'");
  fs::remove(folder / "mixed_audio.m4a");  // removed outside the program
  auto incomplete = resolve(RetentionAction::keep);
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message, "Local media is no longer complete; finish deletion instead of marking it kept");
  // The refusal leaves the decision open, so the user can still choose to delete what remains.
  EXPECT_EQ(disposition("rec-1"), "pending");
}

TEST_F(UploadRetentionTest, DeleteRemovesTheMediaAndClearsThePathsAndFinishesAnInterruptedOne) {
  write_file(folder / "notes.md", "kept");
  ASSERT_TRUE(resolve(RetentionAction::remove));
  EXPECT_EQ(disposition("rec-1"), "deleted");
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_TRUE(fs::exists(folder / "notes.md")) << "only the media go";
  auto r = recording("rec-1");
  ASSERT_TRUE(r);
  // The paths are cleared together with the media. A path left behind would make the recording
  // look as if it still had a local file.
  EXPECT_EQ(r->audio_path, std::nullopt);
  EXPECT_EQ(r->video_path, std::nullopt);
  EXPECT_TRUE(resolve(RetentionAction::remove)) << "already deleted";
  auto keep = resolve(RetentionAction::keep);
  ASSERT_FALSE(keep);
  EXPECT_EQ(keep.error().message, kDecisionAlreadyResolved);

  // A deletion that stopped after its first step is finished.
  insert(finished("rec-2", root / "rec-2"));
  // "deleting" is what an interrupted deletion leaves in the row. Asking for the deletion again
  // picks it up from there and ends in "deleted".
  synced_link("rec-2", "deleting");
  ASSERT_TRUE(resolve(RetentionAction::remove, {"rec-2", "ws", "production", "cloud-1"}));
  EXPECT_EQ(disposition("rec-2"), "deleted");
  EXPECT_FALSE(fs::exists(root / "rec-2" / "mixed_audio.m4a"));
}

TEST_F(UploadRetentionTest, TheUsersDeleteAsksTheCloudAgainAndACloudThatLostBytesFailsTheLink) {
  // The cloud's session is asked right before the only copy goes: a cloud
  // that lost bytes since turns the link back into a failed upload (offered
  // again), one that cannot be asked keeps everything as it was.
  exec(db, "UPDATE cloud_recording_links SET recording_upload_id = 'up-1'");
  struct Case {
    const char* what;
    std::optional<Result<HeldCopy>> answer;
    std::optional<std::string> refusal;
    const char* status;
    std::optional<std::string> disposition;
    int forgotten;
  };
  // In the first case nobody knows what the cloud holds, so the row stays synced with its decision
  // open and the session is kept for another try. In the second the cloud has 400 of 1000 bytes,
  // so the link turns to failed, the decision is withdrawn and the session is forgotten once. The
  // user is told both numbers.
  const Case cases[] = {
      {"cannot be asked", Result<HeldCopy>(fail("Could not query resumable upload position")),
       std::string(kCloudCopyUnconfirmed), "synced", "pending", 0},
      {"bytes lost", Result<HeldCopy>(HeldCopy{400, 1000}),
       fmt::format(fmt::runtime(kCloudCopyIncomplete), 400, 1000), "failed", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from the same row, whatever the one before it left there.
    exec(db, "UPDATE cloud_recording_links SET sync_status = 'synced', recording_upload_id = 'up-1', "
             "local_copy_disposition = 'pending', last_error = NULL");
    std::vector<std::string> asked, forgotten;
    // Both lambdas are coroutines and reach their captures through the closure object. The cloud
    // is therefore a local that outlives block_on, and the id is taken by value so that it lives
    // in the coroutine's own frame.
    RetentionCloud cloud{[&](std::string id) -> Task<std::optional<Result<HeldCopy>>> {
                           asked.push_back(id);
                           co_return c.answer;
                         },
                         [&](std::string id) -> Task<void> {
                           forgotten.push_back(id);
                           co_return;
                         }};
    auto got = rt->block_on(resolve_verified_upload_retention(db, settings, target, RetentionAction::remove, cloud));
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message, c.refusal) << c.what;
    // The cloud is asked once, with the upload id read from the link row.
    EXPECT_EQ(asked, std::vector<std::string>{"up-1"}) << c.what;
    EXPECT_EQ(forgotten.size(), static_cast<std::size_t>(c.forgotten)) << c.what;
    const auto row = query(db, "SELECT * FROM cloud_recording_links")[0];
    EXPECT_EQ(row.text("sync_status"), c.status) << c.what;
    EXPECT_EQ(row.text("local_copy_disposition"), c.disposition) << c.what;
    EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a")) << c.what;
  }
  // The row is as the last case, the one with lost bytes, left it. The upload id is gone, so a new
  // upload will not try to resume a session that is known to be short, and the row keeps the same
  // text the user got.
  const auto failed = query(db, "SELECT * FROM cloud_recording_links")[0];
  EXPECT_TRUE(failed.is_null("recording_upload_id"));
  EXPECT_EQ(failed.text("last_error"), fmt::format(fmt::runtime(kCloudCopyIncomplete), 400, 1000));

  // A cloud that holds it all: deleted, and what was kept to ask with goes.
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'synced', recording_upload_id = 'up-1', "
           "local_copy_disposition = 'pending', last_error = NULL");
  std::vector<std::string> forgotten;
  // Held and expected bytes are equal, 1000 of 1000, which is what lets the deletion of the only
  // local copy go ahead.
  RetentionCloud whole{[](std::string) -> Task<std::optional<Result<HeldCopy>>> {
                         co_return Result<HeldCopy>(HeldCopy{1000, 1000});
                       },
                       [&](std::string id) -> Task<void> {
                         forgotten.push_back(id);
                         co_return;
                       }};
  ASSERT_TRUE(rt->block_on(resolve_verified_upload_retention(db, settings, target, RetentionAction::remove, whole)));
  EXPECT_EQ(disposition("rec-1"), "deleted");
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_EQ(forgotten, std::vector<std::string>{"up-1"});
}

TEST_F(UploadRetentionTest, TheListRaisesThePromptAgainOnlyForACopyTheCloudStillHoldsWhole) {
  insert(finished("rec-2", root / "rec-2"));
  synced_link("rec-2", "pending");
  // The ids become up-rec-1 and up-rec-2, so the cloud below can answer for each recording
  // separately.
  exec(db, "UPDATE cloud_recording_links SET recording_upload_id = 'up-' || local_recording_id");
  // rec-1's session lost its bytes; rec-2's cannot be asked now.
  RetentionCloud cloud{[](std::string id) -> Task<std::optional<Result<HeldCopy>>> {
                         if (id == "up-rec-1") co_return Result<HeldCopy>(HeldCopy{10, 1000});
                         co_return Result<HeldCopy>(fail("Could not query resumable upload position"));
                       },
                       [](std::string) -> Task<void> { co_return; }};
  auto listed = rt->block_on(list_pending_verified_upload_retention(db, "ws", "production", cloud));
  ASSERT_TRUE(listed) << listed.error().message;
  // rec-2 stays on the list although the cloud could not be asked. That costs nothing, because a
  // deletion asks again before it touches the file.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].local_recording_id, "rec-2");
  // Listing also writes: the recording whose bytes were lost becomes a failed upload here, before
  // the user decides anything. Its local file stays, since it may be the only whole copy.
  const auto lost = query(db, "SELECT * FROM cloud_recording_links WHERE local_recording_id = 'rec-1'")[0];
  EXPECT_EQ(lost.text("sync_status"), "failed");
  EXPECT_EQ(lost.text("last_error"), fmt::format(fmt::runtime(kCloudCopyIncomplete), 10, 1000));
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
}

// rec-1's verified upload with its session on the fake cloud's upload
// server, the session's address and size kept as the upload leaves them;
// the list and the Delete ask that server through retention_cloud, as
// their commands do.
class RetentionAskingTheCloudTest : public UploadRetentionTest {
 protected:
  ::ql::test::FakeCloudUploads& server = fake.serve_uploads();
  ::ql::test::FakeUploadSession session;

  void SetUp() override {
    UploadRetentionTest::SetUp();
    session = fake.uploads().open("cloud-1", fake.server().url("/__fake-upload"), 1000);
    // The session was opened for 1000 bytes and now holds 1000, so it is whole until a test
    // changes it.
    fake.uploads().update(session.upload_id, [](auto& s) { s.bytes = std::string(1000, 'q'); });
    exec(db, "UPDATE cloud_recording_links SET recording_upload_id = '" + session.upload_id + "'");
    keep_session_address(session.upload_url);
  }
  // The key is built from the session's id on each call, the same id SetUp writes to the link row.
  // The address is found only while the two agree.
  UploadRecoveryKey key() const { return {"production", "ws", session.upload_id}; }
  // The declared size is kept next to the address and equals the size the session was opened with.
  // An ASSERT in here leaves only this helper: the test is marked as failed, but its caller goes
  // on.
  void keep_session_address(const std::string& url) {
    ASSERT_TRUE(recovery->save(key(), url));
    ASSERT_TRUE(recovery->save_declared_size(key(), 1000));
  }
  std::vector<db::VerifiedUploadRetentionEntry> listed() {
    // The list covers a whole workspace, so the recording and cloud ids are left empty.
    const RetentionTarget workspace{{}, "ws", "production", {}};
    auto got = drive(
        list_pending_verified_upload_retention(db, "ws", "production", retention_cloud(cloud, recovery, workspace)), 0s);
    EXPECT_TRUE(got && *got) << (got && !*got ? got->error().message : "the list did not end");
    // A list that failed or did not end comes back empty, just like one with no entries. The
    // expectation above keeps such a run from passing where an empty list is wanted.
    return got && *got ? **got : std::vector<db::VerifiedUploadRetentionEntry>{};
  }
  Result<void> deleted() {
    auto got = drive(resolve_verified_upload_retention(db, settings, target, RetentionAction::remove,
                                                       retention_cloud(cloud, recovery, target)),
                     0s);
    return got ? *got : fail("the Delete did not end");
  }
};

TEST_F(RetentionAskingTheCloudTest, ASessionTheCloudDoesNotHaveIsAFailedUploadOnTheListAndOnTheDelete) {
  // The cloud answers the session's probe 404: one it dropped, or one it
  // never heard of (every session after a reset). It holds nothing of the
  // recording: the prompt is not raised again and a Delete deletes nothing;
  // either way the link is a failed upload the page offers again, the user
  // is told why, and the pages hear that the recording changed.
  struct Case {
    const char* what;
    bool list;  // the list after a restart, else the user's Delete
    bool reset;  // the cloud knows no such session, else it dropped it
  };
  // The four cases pair the two commands with the two ways a session can be missing, and all of
  // them have to leave the same row, files and event.
  const Case cases[] = {
      {"listed, dropped", true, false},
      {"listed, after a reset", true, true},
      {"deleted, dropped", false, false},
      {"deleted, after a reset", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case counts its own events. Without this the single recording-updated expected below
    // would be joined by those of the cases before it.
    recorder.clear();
    exec(db, "UPDATE cloud_recording_links SET sync_status = 'synced', local_copy_disposition = 'pending', "
             "last_error = NULL, recording_upload_id = '" + session.upload_id + "'");
    // After a reset the stored address leads to a session the fake never opened. The row and the
    // key keep the real session's id, so the difference lies in the address alone.
    if (c.reset) {
      keep_session_address(fake.server().url("/__fake-upload/upload-from-before-the-reset"));
    } else {
      keep_session_address(session.upload_url);
      fake.uploads().update(session.upload_id, [](auto& s) { s.deleted = true; });
    }
    if (c.list) {
      // The entry is left out and no error is returned, so one lost session does not spoil the
      // list for the others.
      EXPECT_TRUE(listed().empty());
    } else {
      auto refused = deleted();
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, kCloudCopyMissing);
    }
    const auto row = query(db, "SELECT * FROM cloud_recording_links")[0];
    EXPECT_EQ(row.text("sync_status"), "failed");
    EXPECT_EQ(row.text("last_error"), kCloudCopyMissing);
    EXPECT_TRUE(row.is_null("recording_upload_id")) << "the next upload starts afresh";
    EXPECT_TRUE(row.is_null("local_copy_disposition"));
    EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
    // The stored address goes too, since there is no session left to ask about.
    EXPECT_EQ(recovery->load(key()).value(), std::nullopt);
    EXPECT_EQ(recorder.payload_texts_of("recording-updated"), std::vector<std::string>{R"({"id":"rec-1"})"});
    // The cases share one session, and the last part of the test needs it whole, so the mark is
    // taken back.
    fake.uploads().update(session.upload_id, [](auto& s) { s.deleted = false; });
  }

  // A session the cloud holds whole is listed, and its Delete goes on.
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'synced', local_copy_disposition = 'pending', "
           "last_error = NULL, recording_upload_id = '" + session.upload_id + "'");
  keep_session_address(session.upload_url);
  // The list comes first, because the deletion resolves the decision. Both ask the same server, so
  // being listed does not stand in for the check made at the deletion.
  ASSERT_EQ(listed().size(), 1u);
  ASSERT_TRUE(deleted());
  EXPECT_EQ(disposition("rec-1"), "deleted");
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.m4a"));
}

TEST_F(UploadRetentionTest, ADecisionAboutAnotherStateIsRefusedAndTouchesNothing) {
  struct Case {
    std::string setup;  // SQL on the link row
    RetentionAction action;
    std::string cloud_id;
    std::string error;
  };
  // The first two cases name another cloud recording than the row does. The next two are links
  // that do not count as verified: one still processing, one with a blank cloud id, refused even
  // though the target holds the same blanks. Then come a row without a decision and one whose
  // deletion has begun, which can no longer be kept. A link of another source is not found at all.
  const Case cases[] = {
      {"", RetentionAction::remove, "cloud-2", kVerifiedRecordingChanged},
      {"", RetentionAction::keep, "cloud-2", kVerifiedRecordingChanged},
      {"SET sync_status = 'processing'", RetentionAction::keep, "cloud-1", kUploadNotVerified},
      {"SET cloud_recording_id = '  '", RetentionAction::remove, "  ", kUploadNotVerified},
      {"SET local_copy_disposition = NULL", RetentionAction::keep, "cloud-1", kNoPendingDecision},
      {"SET local_copy_disposition = 'deleting'", RetentionAction::keep, "cloud-1", kDecisionAlreadyResolved},
      {"SET source = 'canonical_capture'", RetentionAction::keep, "cloud-1", kRetentionLinkNotFound},
  };
  for (const auto& c : cases) {
    // The reset sets each column that a setup above may change, so no case sees the state of the
    // one before it.
    exec(db, "UPDATE cloud_recording_links SET sync_status = 'synced', cloud_recording_id = 'cloud-1', "
             "local_copy_disposition = 'pending', source = 'upload'");
    if (!c.setup.empty()) exec(db, "UPDATE cloud_recording_links " + c.setup);
    auto got = resolve(c.action, {"rec-1", "ws", "production", c.cloud_id});
    ASSERT_FALSE(got) << c.setup;
    EXPECT_EQ(got.error().message, c.error) << c.setup;
    EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a")) << c.setup;
  }
}

TEST_F(UploadRetentionTest, AScreenRecordingKeepsItsSourcesAndIsNotListed) {
  // The third argument gives the recording its video, and the capture mode alone makes it one
  // whose sources are kept.
  db::Recording screen = finished("rec-s", root / "rec-s", true);
  screen.capture_mode = "screen";
  insert(screen);
  synced_link("rec-s", "pending");
  auto refused = resolve(RetentionAction::remove, {"rec-s", "ws", "production", "cloud-1"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kScreenSourcesKept);
  EXPECT_TRUE(fs::exists(root / "rec-s" / "screen_capture.mp4"));

  auto listed = rt->block_on(list_pending_verified_upload_retention(db, "ws", "production"));
  ASSERT_TRUE(listed) << listed.error().message;
  // rec-1 from SetUp is the one entry, so the screen recording was filtered out of a list that
  // otherwise works.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].local_recording_id, "rec-1");
  EXPECT_EQ((*listed)[0].title, "Design review");
}

TEST_F(UploadRetentionTest, APurgeBaseIsTheFoldersParentWhenTheFolderIsNamedByTheId) {
  db::Recording r = db::test::make_recording("rec-9");
  // Without a recording, or with one that has no paths yet, the storage root is the base.
  EXPECT_EQ(purge_base_folder(std::nullopt, "/root"), fs::path("/root"));
  EXPECT_EQ(purge_base_folder(r, "/root"), fs::path("/root"));
  r.video_path = "/projects/alpha/rec-9/screen.mp4";
  // The video lies in a folder named rec-9 like the recording, so the base is one level up. A
  // folder with another name is itself the base, as /elsewhere is below.
  EXPECT_EQ(purge_base_folder(r, "/root"), fs::path("/projects/alpha"));
  // The row's fields are tried in a fixed order, shown here from the last to the first: the audio
  // path wins over the video path, and the storage folder wins over both, with or without a slash
  // at its end.
  r.audio_path = "/elsewhere/audio.m4a";
  EXPECT_EQ(purge_base_folder(r, "/root"), fs::path("/elsewhere"));
  r.storage_dir = "/projects/beta/rec-9/";
  EXPECT_EQ(purge_base_folder(r, "/root"), fs::path("/projects/beta"));

  // A recording of a project folder outside the storage root is deleted
  // there, not refused as lying outside the root.
  ql::test::TempDir projects;
  // This folder is named by the recording's id, so the base is alpha and the media count as lying
  // inside it.
  const auto project_folder = projects.path() / "alpha" / "rec-p";
  insert(finished("rec-p", project_folder));
  synced_link("rec-p", "pending");
  auto done = resolve(RetentionAction::remove, {"rec-p", "ws", "production", "cloud-1"});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_FALSE(fs::exists(project_folder / "mixed_audio.m4a"));
  EXPECT_EQ(disposition("rec-p"), "deleted");
}

}  // namespace
}  // namespace ql::upload::test
