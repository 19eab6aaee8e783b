// The end of a direct upload: each processing outcome on the link row, the
// events of a verified upload and the local copy's retention.

#include "upload/upload_completion.hpp"

#include "db/cloud_link_queries.hpp"
#include "platform/app_settings.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "recordings/storage_preferences.hpp"
#include "upload/upload_retention.hpp"
#include "upload_fixture.hpp"

namespace ql::upload::test {
namespace {

using Outcome = UploadProcessingOutcome;

// Each test starts with one finished recording whose audio is on disk, one link row in
// 'processing' bound to session up-1, and a saved recovery entry for that session. complete() runs
// the code under test on them; link(), recovery_stored() and the recorder then show what it
// changed in the database, the recovery store and the events.
class UploadCompletionTest : public UploadTest {
 protected:
  // Members are built in declaration order, so the bus must stand before the recorder built on it,
  // and the credentials before the recovery store that takes them.
  EventBus events;
  EventRecorder recorder{events};
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  // The data home is looked up through `this` each time the store asks for it. `home` belongs to
  // the base class, so it is built before this member and destroyed after it.
  std::shared_ptr<UploadRecoveryStore> recovery = std::make_shared<UploadRecoveryStore>(
      UploadRecoveryStoreOptions{credentials, rt->clock_ptr(), [this] { return std::optional(home.data_home()); }});
  fs::path folder;
  // Names the same environment, workspace and session as the link row in SetUp and the upload in
  // complete(). If one of them differed, recovery_stored() would look at an entry the completion
  // never touches.
  const UploadRecoveryKey key{"production", "ws", "up-1"};

  void SetUp() override {
    auto root = recordings::ensure_recordings_root(settings);
    ASSERT_TRUE(root) << root.error().message;
    folder = *root / "rec-1";
    insert(finished("rec-1", folder));
    // Claimed and bound to session up-1, its bytes sent.
    exec(db, "INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
             "cloud_recording_id, recording_upload_id, source, sync_status) VALUES ('rec-1', 'ws', 'production', 0, "
             "'cloud-1', 'up-1', 'upload', 'processing')");
    ASSERT_TRUE(recovery->save(key, "https://up/1"));
  }
  // Writes the setting through to the file, since the completion is handed `settings` and not this
  // store. The value lasts until the next call in the same test; a test that never calls this runs
  // with the setting unset.
  void retention(const char* value) {
    auto store = platform::open_app_settings_file(settings, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set(kRetentionSettingKey, value);
    ASSERT_TRUE((*store)->save());
  }
  // What the cloud says its session holds of the 1000 bytes sent; from its
  // second ask on, `held_later` when set.
  Result<std::uint64_t> held = std::uint64_t{1000};
  // While empty, every ask gets `held`. Set to 300 with `held` at 1000, the first ask of a
  // completion answers 1000 and the later ones 300.
  std::optional<Result<std::uint64_t>> held_later;
  // Runs one completion of session up-1 to its end and returns its result. Settings, database rows
  // and recorded events carry over between calls, so a test that completes twice resets what it
  // needs in between.
  Result<std::string> complete(Outcome outcome, std::function<Task<void>()> abort = {}) {
    CompletedUpload upload{"rec-1", "ws", "production", "up-1", std::move(outcome), std::move(abort)};
    // The count lives in the closure, so it starts at zero for each complete() call. The coroutine
    // reads it and `this` through the closure, which must therefore outlive each task it returns.
    upload.held_bytes = [this, asked = 0]() mutable -> Task<Result<std::uint64_t>> {
      co_return asked++ > 0 && held_later ? *held_later : held;
    };
    upload.payload_size = 1000;
    // A limit of 0s gives a single round before the manual clock moves, so a completion that waits
    // on a timer counts as not ended.
    auto got = drive(complete_direct_upload({db, settings, events, *rt, recovery}, std::move(upload)), 0s);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a result. The line below supplies an error instead.
    EXPECT_TRUE(got) << "the completion did not end";
    return got ? *got : fail("did not end");
  }
  // Queries again on each call, so a check sees the row as it is now. The tests keep exactly one
  // link row, which makes the first one the right one.
  db::Row link() { return query(db, "SELECT * FROM cloud_recording_links")[0]; }
  bool recovery_stored() { return recovery->load(key).value().has_value(); }
};

TEST_F(UploadCompletionTest, AVerifiedUploadIsSyncedAnnouncedAndAsksOnce) {
  auto done = complete(Outcome::completed("cloud-1"));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, "cloud-1");
  EXPECT_EQ(link().text("sync_status"), "synced");
  EXPECT_EQ(link().text("local_copy_disposition"), "pending");
  // The session's address stays for the user's Delete to ask the cloud
  // again; the staged payload goes.
  EXPECT_TRUE(recovery_stored());
  EXPECT_FALSE(fs::exists(recovery->location(key).value()));
  EXPECT_EQ(recorder.payload_texts_of("quillory-recording-synced"),
            (std::vector<std::string>{
                R"({"localRecordingId":"rec-1","workspaceId":"ws","environment":"production","cloudRecordingId":"cloud-1"})"}));
  EXPECT_EQ(recorder.payload_texts_of("verified-upload-retention-pending"),
            (std::vector<std::string>{R"({"localRecordingId":"rec-1","workspaceId":"ws","environment":"production",)"
                                      R"("cloudRecordingId":"cloud-1","title":"Design review","localCopyDisposition":"pending"})"}));

  recorder.clear();
  // The row is not reset here, so this completion meets a link that is already synced. It still
  // succeeds with the same cloud id.
  auto again = complete(Outcome::completed("cloud-1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "cloud-1");
  EXPECT_TRUE(recorder.events().empty()) << "a second completion of the session emits nothing";
}

TEST_F(UploadCompletionTest, TheSettingDecidesTheLocalCopy) {
  retention("keep");
  ASSERT_TRUE(complete(Outcome::completed("cloud-1")));
  EXPECT_EQ(link().text("local_copy_disposition"), "kept");
  EXPECT_FALSE(recovery_stored()) << "nothing waits for a decision";
  EXPECT_EQ(recorder.count("verified-upload-retention-pending"), 0u);
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));

  // Back to an unfinished upload with no decision made; otherwise the next completion would find
  // the link already synced and the new setting would not be exercised.
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'processing', local_copy_disposition = NULL");
  retention("delete");
  ASSERT_TRUE(complete(Outcome::completed("cloud-1")));
  EXPECT_EQ(link().text("local_copy_disposition"), "deleted");
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_EQ(recorder.count("verified-upload-retention-pending"), 0u);

  // Media already incomplete: the deletion refuses and the user is asked.
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'processing', local_copy_disposition = NULL");
  // Points the recording at the file the previous completion deleted, so the row names media that
  // is not on disk.
  exec(db, fmt::format("UPDATE recordings SET audio_path = '{}'", (folder / "mixed_audio.m4a").string()));
  ASSERT_TRUE(complete(Outcome::completed("cloud-1")));
  EXPECT_EQ(link().text("local_copy_disposition"), "pending");
  const auto prompts = recorder.payloads_of("verified-upload-retention-pending");
  // The recorder has not been cleared in this test, so one prompt in total also confirms that the
  // "keep" run and the first "delete" run sent none.
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0]["localCopyDisposition"], "pending");

  // A screen recording keeps everything and is not asked about.
  recorder.clear();
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'processing', local_copy_disposition = NULL");
  exec(db, "UPDATE recordings SET capture_mode = 'screen'");
  // The file was deleted above and has to exist again for the check below to mean anything. The
  // setting is still "delete", so what spares the file is the capture mode.
  write_file(folder / "mixed_audio.m4a");
  ASSERT_TRUE(complete(Outcome::completed("cloud-1")));
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_EQ(recorder.count("verified-upload-retention-pending"), 0u);
}

TEST_F(UploadCompletionTest, AReadyFromACloudThatLacksTheBytesIsNeverSyncedOnAnySetting) {
  // A cloud that took every piece but kept nothing still says "ready": the
  // upload fails with the reason, nothing calls it synced or asks about the
  // local copy, and the page offers the upload again.
  struct Case {
    const char* what;
    // A count is an answer from the cloud; an error means the cloud could not be asked.
    Result<std::uint64_t> held;
    std::string says;
    const char* status;    // the row's after the failure
    bool session_kept;     // for a resume
  };
  // With 300 of 1000 bytes held, the row ends 'failed', its message carries both numbers and the
  // session is forgotten. An unanswered question proves no loss, so that row stays 'processing'
  // and keeps its session.
  const Case cases[] = {
      {"nothing held", std::uint64_t{0}, fmt::format(fmt::runtime(kUploadNotHeld), 0, 1000), "failed", false},
      {"part held", std::uint64_t{300}, fmt::format(fmt::runtime(kUploadNotHeld), 300, 1000), "failed", false},
      {"not asked", fail("Could not query resumable upload position"), kUploadNotConfirmed, "processing", true},
  };
  // Three settings times three cases give nine completions over the same audio file. Since none
  // may delete it, the file check in each round also covers the rounds before.
  for (const char* setting : {"ask", "keep", "delete"}) {
    retention(setting);
    for (const auto& c : cases) {
      const std::string what = std::string(setting) + ", " + c.what;
      recorder.clear();
      // The failed cases clear the session id and drop the recovery entry, so both are put back
      // along with the status before each round.
      exec(db, "UPDATE cloud_recording_links SET sync_status = 'processing', recording_upload_id = 'up-1', "
               "last_error = NULL, local_copy_disposition = NULL");
      ASSERT_TRUE(recovery->save(key, "https://up/1"));
      held = c.held;
      auto done = complete(Outcome::completed("cloud-1"));
      ASSERT_FALSE(done) << what;
      EXPECT_EQ(done.error().message, c.says) << what;
      EXPECT_EQ(link().text("sync_status"), c.status) << what;
      EXPECT_EQ(link().text("last_error"), c.says) << what;
      EXPECT_TRUE(link().is_null("local_copy_disposition")) << what;
      EXPECT_EQ(!link().is_null("recording_upload_id"), c.session_kept) << what;
      EXPECT_EQ(recovery_stored(), c.session_kept) << what;
      EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a")) << what;
      EXPECT_EQ(recorder.count("quillory-recording-synced"), 0u) << what;
      EXPECT_EQ(recorder.count("verified-upload-retention-pending"), 0u) << what;
    }
  }
  // The truthful cloud's answer lets the deletion go on.
  held = std::uint64_t{1000};
  // The setting is still "delete" from the last round of the loop, and only the cloud's answer has
  // changed to all 1000 bytes.
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'processing', recording_upload_id = 'up-1', "
           "last_error = NULL, local_copy_disposition = NULL");
  ASSERT_TRUE(complete(Outcome::completed("cloud-1")));
  EXPECT_EQ(link().text("sync_status"), "synced");
  EXPECT_EQ(link().text("local_copy_disposition"), "deleted");
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.m4a"));
}

TEST_F(UploadCompletionTest, AnAutomaticDeletionThatFindsTheCopyGoneKeepsTheMediaAndOffersTheUploadAgain) {
  // The cloud held every byte when the upload was verified, then, asked
  // again right before the deletion, holds fewer or has no such session
  // (404: the probe's count is 0): nothing is deleted, the user is told, and
  // the link is a failed upload again, as after the user's own Delete.
  retention("delete");
  struct Case {
    std::uint64_t held;
    std::string says;
  };
  const Case cases[] = {
      {0, kCloudCopyMissing},
      {300, fmt::format(fmt::runtime(kCloudCopyIncomplete), 300, 1000)},
  };
  for (const auto& c : cases) {
    recorder.clear();
    exec(db, "UPDATE cloud_recording_links SET sync_status = 'processing', recording_upload_id = 'up-1', "
             "last_error = NULL, local_copy_disposition = NULL");
    ASSERT_TRUE(recovery->save(key, "https://up/1"));
    // `held` stays at 1000, so the first ask verifies the upload and only the ask before the
    // deletion gets this smaller count.
    held_later = c.held;
    // The completion itself still succeeds, because the upload was verified; the loss found
    // afterwards shows in the link row and the toast.
    ASSERT_TRUE(complete(Outcome::completed("cloud-1"))) << c.held;
    EXPECT_EQ(link().text("sync_status"), "failed") << c.held;
    EXPECT_EQ(link().text("last_error"), c.says) << c.held;
    EXPECT_TRUE(link().is_null("local_copy_disposition")) << c.held;
    EXPECT_TRUE(link().is_null("recording_upload_id")) << "the next upload starts afresh";
    EXPECT_FALSE(recovery_stored()) << c.held;
    EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a")) << c.held;
    const auto toasts = recorder.payloads_of("recorder-toast");
    ASSERT_EQ(toasts.size(), 1u) << c.held;
    EXPECT_EQ(toasts[0]["title"], kLocalCopyKeptTitle);
    EXPECT_EQ(toasts[0]["description"], "\"Design review\": " + c.says);
    // Comparing the whole list also requires that there is exactly one such event per case, as the
    // recorder is cleared at the start of each.
    EXPECT_EQ(recorder.payload_texts_of("recording-updated"), std::vector<std::string>{R"({"id":"rec-1"})"});
  }
}

TEST_F(UploadCompletionTest, FailuresLeaveTheRowForAResumeOrForgetTheSession) {
  auto failed = complete(Outcome::failed("Chunk 2 upload request failed"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Chunk 2 upload request failed");
  EXPECT_EQ(link().text("sync_status"), "processing");
  EXPECT_EQ(link().text("last_error"), "Chunk 2 upload request failed");
  EXPECT_TRUE(recovery_stored()) << "kept for the resume";

  // Works on the row the first failure left behind, still 'processing' and bound to up-1. Unlike
  // that failure, an errored phase ends the session, so there is nothing left to resume.
  auto errored = complete(Outcome::phase_failed("errored", "Upload errored"));
  ASSERT_FALSE(errored);
  EXPECT_EQ(errored.error().message, "Upload errored");
  EXPECT_EQ(link().text("sync_status"), "errored");
  EXPECT_TRUE(link().is_null("recording_upload_id"));
  EXPECT_FALSE(recovery_stored());

  // Another session completed the recording meanwhile: its id, not the failure.
  exec(db, "UPDATE cloud_recording_links SET sync_status = 'synced', cloud_recording_id = 'cloud-9', "
           "recording_upload_id = 'up-2'");
  // This upload still belongs to up-1 while the row is now synced under up-2. The failure is
  // dropped and the caller gets cloud-9 from the row.
  auto late = complete(Outcome::failed("Upload status request failed"));
  ASSERT_TRUE(late) << late.error().message;
  EXPECT_EQ(*late, "cloud-9");
}

TEST_F(UploadCompletionTest, AReadyForAnotherRecordingIsNotAVerifiedUpload) {
  retention("delete");
  // Built by hand because complete() does not set the last field, the cloud recording this upload
  // is meant for. The outcome reports cloud-2 where cloud-1 is expected, so it is refused.
  auto got = drive(complete_direct_upload({db, settings, events, *rt, recovery},
                                          {"rec-1", "ws", "production", "up-1", Outcome::completed("cloud-2"), {},
                                           "cloud-1"}),
                   0s);
  // Two layers: the optional tells whether the task ended, the result inside it whether the
  // completion succeeded. The first must hold before the second can be read.
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message, kReadyForAnotherRecording);
  EXPECT_EQ(link().text("sync_status"), "processing") << "left for a resume to verify";
  EXPECT_TRUE(recovery_stored());
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_EQ(recorder.count("quillory-recording-synced"), 0u);
}

TEST_F(UploadCompletionTest, ARowTakenByASharedCaptureAbortsTheSession) {
  // The row keeps its session id and status; only its source no longer says 'upload', and that
  // alone makes the completion give up the row.
  exec(db, "UPDATE cloud_recording_links SET source = 'canonical_capture'");
  int aborted = 0;
  // Counts calls through a reference to the local above. The check for exactly one call catches
  // both a session left open and a repeated abort.
  auto done = complete(Outcome::completed("cloud-1"), [&aborted]() -> Task<void> {
    ++aborted;
    co_return;
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, kUploadSessionChanged);
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(link().text("sync_status"), "processing");
}

}  // namespace
}  // namespace ql::upload::test
