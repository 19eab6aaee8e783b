// The resolve command's local effects against the fake cloud and a real
// library (suppression, capture mode, canonical link, claim row and token),
// its bounded writes under a held lock, and the user's choice to record
// locally instead.

#include "capture_coordination/capture_claim_resolve.hpp"

#include <gtest/gtest.h>

#include "capture_claims_fixture.hpp"
#include "capture_coordination/capture_identity.hpp"
#include "capture_coordination/force_local_capture.hpp"
#include "db/recording_queries.hpp"
#include "db/recording_rows.hpp"

namespace ql::capture_coordination::test {
namespace {

using ::ql::test::FakeReply;

constexpr const char* kOwnerInstallation = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOtherInstallation = "22222222-2222-4222-8222-222222222222";

class CaptureClaimResolveTest : public CaptureClaimTest {
 protected:
  CaptureClaimResolveTest() {
    for (const char* id : {"rec-1", "rec-2"}) {
      auto inserted = runtime->block_on(db::insert_recording(db, db::test::make_recording(id, "Weekly")));
      EXPECT_TRUE(inserted) << inserted.error().message;
    }
  }
  static ResolveCaptureRequest meeting(std::optional<std::string> local_recording_id,
                                       CaptureMode mode = CaptureMode::Video) {
    return ResolveCaptureRequest{.request_id = "req-1",
                                 .local_recording_id = std::move(local_recording_id),
                                 .meeting_url = "https://meet.example/abc",
                                 .capture_mode = mode};
  }
  Result<ResolveCaptureResponse> resolve_as(const char* installation, ResolveCaptureRequest request) {
    settings_store()->set(kInstallationIdKey, installation);
    return run(resolve_capture_claim(capture, db, std::move(request)));
  }
  std::string capture_mode(const std::string& id) {
    auto found = rows("SELECT cloud_capture_mode FROM recordings WHERE id = '" + id + "'");
    return found.empty() ? "<none>" : found[0].text("cloud_capture_mode").value_or("<null>");
  }
  std::string link_of(const std::string& id) {
    auto found = rows("SELECT cloud_recording_id, source, sync_status FROM cloud_recording_links WHERE "
                      "local_recording_id = '" + id + "'");
    if (found.empty()) return "<none>";
    return found[0].text("cloud_recording_id").value_or("<null>") + " " + found[0].text("source").value_or("") +
           " " + found[0].text("sync_status").value_or("");
  }
};

TEST_F(CaptureClaimResolveTest, AnOwnerKeepsItsModeAndClaimWithTheTokenOutOfTheLibrary) {
  capture.state->suppress_capture_upload("rec-1");
  auto reply = resolve_as(kOwnerInstallation, meeting("rec-1", CaptureMode::AudioOnly));
  ASSERT_TRUE(reply) << reply.error().message;
  const auto& owner = std::get<CaptureOwnerResolution>(*reply);
  EXPECT_FALSE(capture.state->is_capture_suppressed("rec-1"));
  EXPECT_EQ(capture_mode("rec-1"), "audio_only");
  auto row = claim_row(owner.claim_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->role, "owner");
  EXPECT_EQ(row->local_recording_id, "rec-1");
  EXPECT_EQ(row->claim_token, std::nullopt) << "the token is not kept in the library";
  EXPECT_EQ(capture.claim_tokens->load({"ws-1", "production", owner.claim_id}), owner.claim_token);
  const auto stored = nlohmann::json::parse(row->request_json);
  EXPECT_EQ(stored["localRecordingId"], "rec-1");
  EXPECT_TRUE(stored["claimToken"].is_null());
  EXPECT_EQ(link_of("rec-1"), "<none>");

  // A standby probe without a recording changes no recording.
  auto probe = resolve_as(kOwnerInstallation, meeting(std::nullopt));
  ASSERT_TRUE(probe);
  EXPECT_TRUE(claim_row(owner.claim_id));
}

TEST_F(CaptureClaimResolveTest, AnObserverIsSuppressedLinkedAndItsClaimKept) {
  ASSERT_TRUE(resolve_as(kOwnerInstallation, meeting("rec-1")));
  auto reply = resolve_as(kOtherInstallation, meeting("rec-2"));
  ASSERT_TRUE(reply);
  const auto& observer = std::get<CaptureObserverResolution>(*reply);
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-2"));
  EXPECT_EQ(capture_mode("rec-2"), "<null>");
  EXPECT_EQ(link_of("rec-2"), "pub-" + observer.claim_id + " canonical_capture processing");
  EXPECT_EQ(claim_row(observer.claim_id)->role, "observer") << "the observer's row shares the owner's claim id";
}

TEST_F(CaptureClaimResolveTest, WaitingClearsTheSuppressionAndBotCanonicalForgetsTheRequestsClaimOnceLinked) {
  capture.state->suppress_capture_upload("rec-1");
  fake.captures().script_resolve(
      FakeReply::json(200, R"({"role":"waiting","meetingKey":"m","state":"joining","retryAfterMs":5000})"));
  ASSERT_TRUE(resolve_as(kOwnerInstallation, meeting("rec-1")));
  EXPECT_FALSE(capture.state->is_capture_suppressed("rec-1"));
  EXPECT_EQ(rows("SELECT 1 FROM capture_claims").size(), 0u);

  persist_claim("c-old");
  auto request = meeting("rec-1");
  request.claim_id = "c-old";
  fake.captures().script_resolve(FakeReply::json(
      200, R"({"role":"bot_canonical","meetingKey":"m","state":"capturing","canonicalRecordingId":"bot-1","canonicalRecordingPublicId":"pub-bot"})"));
  ASSERT_TRUE(resolve_as(kOwnerInstallation, request));
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-1"));
  EXPECT_EQ(link_of("rec-1"), "pub-bot canonical_capture processing");
  EXPECT_FALSE(claim_row("c-old"));
}

TEST_F(CaptureClaimResolveTest, ACloudFailureChangesNothingHere) {
  capture.state->suppress_capture_upload("rec-1");
  fake.captures().script_resolve(FakeReply::json(401, R"({"message":"no"})"));
  auto reply = resolve_as(kOwnerInstallation, meeting("rec-1", CaptureMode::AudioOnly));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Not authenticated with Quillory");
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-1"));
  EXPECT_EQ(capture_mode("rec-1"), "<null>");
  EXPECT_EQ(rows("SELECT 1 FROM capture_claims").size(), 0u);
}

TEST_F(CaptureClaimResolveTest, UnderAHeldWriteLockTheAnswerComesAboutThreeSecondsLateWithBothWarningsAndOneRetry) {
  ASSERT_TRUE(resolve_as(kOwnerInstallation, meeting("rec-1")));
  settings_store()->set(kInstallationIdKey, kOtherInstallation);
  auto blocker = raw_connection();
  ASSERT_TRUE(blocker.execute_script("BEGIN IMMEDIATE"));
  const auto started = now();
  auto out = start(resolve_capture_claim(capture, db, meeting("rec-2")));
  ASSERT_TRUE(drive_until(out, 10s));
  const auto took = now() - started;
  ASSERT_TRUE(**out) << (*out)->error().message;
  EXPECT_TRUE(std::holds_alternative<CaptureObserverResolution>(***out));
  EXPECT_GE(took, 3000ms);
  EXPECT_LE(took, 3200ms);
  EXPECT_EQ(log.lines_with("[CaptureCoordination] canonical link write exceeded the local cache deadline (database "
                           "contended); scheduling retry")
                .size(),
            1u);
  EXPECT_EQ(log.lines_with(db::kResolveClaimWriteLate).size(), 1u);
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-2")) << "the suppression does not wait for the library";
  ASSERT_TRUE(blocker.execute_script("COMMIT"));
  for (int i = 0; i < 40 && link_of("rec-2") == "<none>"; ++i) {
    runtime->advance(250ms);
    settle([&] { return link_of("rec-2") != "<none>"; });
  }
  EXPECT_NE(link_of("rec-2"), "<none>") << "the retry task links it once the lock is free";
  EXPECT_EQ(log.lines_with("canonical resolve link retry").size(), 0u) << "its first attempt succeeded";
}

TEST_F(CaptureClaimResolveTest, ForcingLocalReleasesACanonicalLinkButNotTheSdksOwn) {
  persist_claim("c1", "observer", "rec-1");
  runtime->block_on(db::create_capture_claim_context(
      [] { return Result<db::ClaimPersistenceScope>(db::ClaimPersistenceScope{"ws-9", "staging"}); }, db,
      std::nullopt, "rec-1", "{}",
      db::CaptureClaimContextChange{db::CaptureClaimContextChange::Persist{"c2", "observer", {}, {}, {}}}));
  ASSERT_TRUE(resolve_as(kOwnerInstallation, meeting("rec-owner")));
  settings_store()->set(kInstallationIdKey, kOtherInstallation);
  ASSERT_TRUE(run(resolve_capture_claim(capture, db, meeting("rec-1"))));
  ASSERT_TRUE(capture.state->is_capture_suppressed("rec-1"));

  auto forced = run(force_local_capture(capture, db, " rec-1 ", false));
  ASSERT_TRUE(forced) << forced.error().message;
  EXPECT_TRUE(*forced);
  EXPECT_EQ(link_of("rec-1"), "<null> upload error");
  EXPECT_EQ(capture.state->local_capture_override("rec-1"),
            (LocalCaptureOverride{.forced = true, .upload_released = true, .desktop = false}));
  EXPECT_FALSE(capture.state->is_capture_suppressed("rec-1"));
  EXPECT_EQ(rows("SELECT 1 FROM capture_claims WHERE local_recording_id = 'rec-1'").size(), 0u)
      << "the claims of every workspace and environment go";
  EXPECT_TRUE(log.contains("[CaptureCoordination] Dropped 3 replayable capture claim(s) for recording rec-1"));
  // The released link is never written again by a canonical reply.
  ASSERT_TRUE(run(resolve_capture_claim(capture, db, meeting("rec-1"))));
  EXPECT_EQ(link_of("rec-1"), "<null> upload error");

  exec("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
       "cloud_recording_id, source, sync_status) VALUES ('rec-2', 'ws-1', 'production', 0, 'sdk-1', 'dazize', "
       "'processing')");
  auto sdk = run(force_local_capture(capture, db, "rec-2", true));
  ASSERT_TRUE(sdk) << sdk.error().message;
  EXPECT_FALSE(*sdk);
  EXPECT_EQ(link_of("rec-2"), "sdk-1 dazize processing");
  EXPECT_FALSE(capture.state->local_capture_upload_released("rec-2"));
  EXPECT_FALSE(capture.state->has_desktop_capture_request("rec-2"));
  EXPECT_TRUE(log.contains("Recording rec-2 is capturing locally, but its canonical link could not be released"));

  EXPECT_EQ(run(force_local_capture(capture, db, "  ", false)).error().message, kForceLocalNeedsId);
}

TEST_F(CaptureClaimResolveTest, ForcingLocalForTheDesktopMarksOnlyAnUploadRowWithoutAnUpload) {
  auto fresh = run(force_local_capture(capture, db, "rec-1", true));
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_TRUE(*fresh);
  EXPECT_EQ(link_of("rec-1"), "<null> upload pending");
  EXPECT_EQ(rows("SELECT 1 FROM cloud_recording_links WHERE user_desktop_capture = 1").size(), 1u);
  EXPECT_TRUE(capture.state->has_desktop_capture_request("rec-1"));

  exec("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
       "cloud_recording_id, recording_upload_id, source, sync_status) VALUES ('rec-2', 'ws-1', 'production', 0, "
       "'cloud-2', 'up-2', 'upload', 'uploading')");
  auto uploaded = run(force_local_capture(capture, db, "rec-2", true));
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().message,
            "Failed to enable desktop capture: This recording already has an upload; desktop capture was not enabled");
  EXPECT_FALSE(capture.state->local_capture_upload_released("rec-2"));

  settings_store()->remove("selected_workspace");
  auto unscoped = run(force_local_capture(capture, db, "rec-3", false));
  ASSERT_TRUE(unscoped);
  EXPECT_FALSE(*unscoped);
  EXPECT_TRUE(capture.state->is_local_capture_forced("rec-3"));
}

}  // namespace
}  // namespace ql::capture_coordination::test
