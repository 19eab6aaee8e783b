// The lease of a held claim against the fake cloud and a real library: the
// heartbeat (its failure codes, what its answer changes here, its bounded
// local writes) and the release.

#include "capture_coordination/capture_lease.hpp"

#include <gtest/gtest.h>

#include "capture_claims_fixture.hpp"
#include "capture_coordination/canonical_links.hpp"
#include "capture_coordination/capture_identity.hpp"
#include "capture_coordination/capture_resolve.hpp"

namespace ql::capture_coordination::test {
namespace {

using ::ql::test::FakeReply;

// Sends heartbeats and releases for a held claim to the fake cloud and checks what each answer
// changes locally: the claim row, the canonical link row and the in-memory upload suppression. A
// test gets its claim from a real resolve when the cloud must know the token, or stores a row
// directly and scripts the reply. Two clocks move independently: the fake cloud's decides when a
// lease lapses, the runtime's manual clock drives write deadlines and link retries. This shared
// reply has a blank public id and a padded recording id, so linking it must fall back to
// "cloud-9".
constexpr const char* kBotCapturing =
    R"({"role":"bot_canonical","state":"capturing","canonicalRecordingPublicId":"  ","canonicalRecordingId":" cloud-9 "})";

class CaptureLeaseTest : public CaptureClaimTest {
 protected:
  // This installation's owner claim of one meeting.
  ResolveCaptureResponse resolve_meeting(const std::string& installation_id) {
    // Requests take their installation id from the settings, so this call also changes the
    // identity of later requests. A test that resolves as a second installation has to set the
    // first one back before acting for it.
    settings_store()->set(kInstallationIdKey, installation_id);
    // The meeting URL is the same for every installation, which makes two of them compete for one
    // meeting.
    auto reply = run(resolve_capture(*cloud, ResolveCaptureRequest{.request_id = "req-" + installation_id,
                                                                    .local_recording_id = "rec-" + installation_id,
                                                                    .meeting_url = "https://meet.example/abc",
                                                                    .capture_mode = CaptureMode::Video}));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().message());
    return *reply;
  }
  // Sends a heartbeat for rec-1 unless told otherwise; nullopt stands for a claim with no local
  // recording.
  Result<CaptureLeaseResponse> heartbeat(std::string claim_id, std::string token,
                                         std::optional<std::string> local = "rec-1") {
    return run(heartbeat_capture_claim(capture, db, CaptureLeaseRequest{std::move(claim_id), std::move(token)},
                                       std::move(local)));
  }
  std::string link_of(const std::string& id) {
    auto found = rows("SELECT cloud_recording_id, source, sync_status FROM cloud_recording_links WHERE "
                      "local_recording_id = '" + id + "'");
    if (found.empty()) return "<none>";
    return found[0].text("cloud_recording_id").value_or("<null>") + " " + found[0].text("source").value_or("") +
           " " + found[0].text("sync_status").value_or("");
  }
};

TEST_F(CaptureLeaseTest, HeartbeatFailuresCarryTheCodeTheFrontEndTestsAndChangeNothingHere) {
  const auto owner = resolve_meeting("11111111-1111-4111-8111-111111111111");
  const auto& claim = std::get<CaptureOwnerResolution>(owner);
  persist_claim(claim.claim_id);
  // Set before the failures so that a wrongly run local step would show: a successful owner
  // heartbeat clears this suppression.
  capture.state->suppress_capture_upload("rec-1");
  // Without a scripted reply the fake cloud judges the token itself.
  struct Case {
    std::optional<FakeReply> scripted;
    std::string token;
    std::string expected_prefix;
  };
  // Both the 401 and the wrong token give credential_rejected. Everything else is transient,
  // including a 200 whose body cannot be used: text that is not JSON, the role "waiting", which a
  // heartbeat does not accept, or a missing state.
  const Case cases[] = {
      {FakeReply::json(401, R"({"message":"Unauthorized"})"), claim.claim_token,
       "capture_heartbeat_error:credential_rejected: Not authenticated with Quillory"},
      {std::nullopt, "not-the-token", "capture_heartbeat_error:credential_rejected: "},
      {FakeReply::json(500, R"({"message":"boom"})"), claim.claim_token, "capture_heartbeat_error:transient: API error"},
      {FakeReply::json(200, "not json"), claim.claim_token,
       "capture_heartbeat_error:transient: Parse error: Invalid capture heartbeat response: "},
      {FakeReply::json(200, R"({"role":"waiting","state":"joining"})"), claim.claim_token,
       "capture_heartbeat_error:transient: Parse error: Invalid capture heartbeat response: "},
      {FakeReply::json(200, R"({"role":"owner"})"), claim.claim_token,
       "capture_heartbeat_error:transient: Parse error: Invalid capture heartbeat response: "},
  };
  for (const auto& c : cases) {
    if (c.scripted) fake.captures().script_heartbeat(*c.scripted);
    auto reply = heartbeat(claim.claim_id, c.token);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with(c.expected_prefix)) << reply.error().message;
  }
  // The 500 carries its status and the body.
  fake.captures().script_heartbeat(FakeReply::json(500, R"({"message":"boom"})"));
  auto failed = heartbeat(claim.claim_id, claim.claim_token);
  EXPECT_NE(failed.error().message.find("500"), std::string::npos) << failed.error().message;
  EXPECT_NE(failed.error().message.find("boom"), std::string::npos) << failed.error().message;
  // An unknown claim (404) is transient too.
  auto unknown = heartbeat("claim-404", "t");
  EXPECT_TRUE(unknown.error().message.starts_with("capture_heartbeat_error:transient: ")) << unknown.error().message;

  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-1")) << "no local step after a failure";
  // The row still exists and still says owner, so no failure was taken as the end of the claim.
  EXPECT_EQ(claim_row(claim.claim_id)->role, "owner");
}

TEST_F(CaptureLeaseTest, AnOwnersHeartbeatRenewsTheLeaseClearsTheSuppressionAndRefreshesTheRow) {
  const auto owner = resolve_meeting("11111111-1111-4111-8111-111111111111");
  const auto& claim = std::get<CaptureOwnerResolution>(owner);
  persist_claim(claim.claim_id);
  // Backdated so that a refresh shows even when it falls in the same second as the insert.
  exec("UPDATE capture_claims SET updated_at = '2000-01-01 00:00:00'");
  capture.state->suppress_capture_upload("rec-1");

  // Moves the fake cloud's clock alone. The lease lasts 30 s, so a heartbeat at 20 s extends it to
  // 50 s, the expected 00:00:50.
  fake.captures().advance_clock(20s);
  auto reply = heartbeat(claim.claim_id, claim.claim_token);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->role, CaptureLeaseRole::Owner);
  EXPECT_EQ(reply->lease_expires_at, "2030-01-01T00:00:50Z") << "30 s from the heartbeat on the fake's clock";
  EXPECT_EQ(reply->overlap_grace_ms, 5000u);
  EXPECT_FALSE(capture.state->is_capture_suppressed("rec-1"));
  auto row = claim_row(claim.claim_id);
  ASSERT_TRUE(row);
  EXPECT_NE(row->updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(link_of("rec-1"), "<none>") << "an owner reply names no canonical recording";

  // A renewed lease keeps the meeting: another installation is still told
  // to observe 20 s later.
  fake.captures().advance_clock(20s);
  // This resolve comes 40 s after the first one: past the original end at 30 s, before the renewed
  // end at 50 s. An observer answer is therefore possible only if the heartbeat really extended
  // the lease.
  EXPECT_TRUE(std::holds_alternative<CaptureObserverResolution>(
      resolve_meeting("22222222-2222-4222-8222-222222222222")));
}

TEST_F(CaptureLeaseTest, ALapsedLeaseIsHandedOverAndTheFormerOwnerFollowsTheCanonicalRecording) {
  const auto first = resolve_meeting("11111111-1111-4111-8111-111111111111");
  const auto& claim = std::get<CaptureOwnerResolution>(first);
  persist_claim(claim.claim_id);
  // One second past the 30 s lease, with no heartbeat in between.
  fake.captures().advance_clock(31s);
  const auto second = resolve_meeting("22222222-2222-4222-8222-222222222222");
  ASSERT_TRUE(std::holds_alternative<CaptureOwnerResolution>(second)) << "the lapsed lease is taken over";
  const auto& successor = std::get<CaptureOwnerResolution>(second);
  EXPECT_NE(successor.claim_id, claim.claim_id);

  // The second resolve left the other installation's id in the settings; the heartbeat must come
  // from the former owner.
  settings_store()->set(kInstallationIdKey, "11111111-1111-4111-8111-111111111111");
  auto reply = heartbeat(claim.claim_id, claim.claim_token);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->role, CaptureLeaseRole::Observer);
  // The change of role takes effect at once: the former owner's upload is suppressed so that it
  // does not compete with the canonical recording.
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-1"));
  // The successor records into the meeting's one canonical recording,
  // which the first claim made.
  EXPECT_EQ(link_of("rec-1"), "pub-" + claim.claim_id + " canonical_capture processing");
  // The row is kept and rewritten because the observed capture is still running. It would be
  // forgotten if the capture had ended.
  auto row = claim_row(claim.claim_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->role, "observer");
  EXPECT_EQ(row->canonical_recording_public_id, "pub-" + claim.claim_id);
}

TEST_F(CaptureLeaseTest, TheClaimIdIsTrimmedAndEncodedInThePathWhileTheRowKeepsItsBlanks) {
  // Two rows whose ids differ only in blanks, so the test can tell which of them the heartbeat
  // removes.
  persist_claim(" a/b ");
  persist_claim("a/b");
  fake.captures().script_heartbeat(FakeReply::json(200, R"({"role":"owner","state":"complete","extra":1})"));
  auto reply = heartbeat(" a/b ", "t");
  ASSERT_TRUE(reply) << reply.error().message;
  // The slash is encoded as %2F so that the id stays one path segment; left bare, it would split
  // the path and name another resource.
  EXPECT_TRUE(fake.captures().heartbeat_targets().back().ends_with("/v3/rest/recorder/captures/a%2Fb/heartbeat"))
      << fake.captures().heartbeat_targets().back();
  EXPECT_FALSE(claim_row(" a/b ")) << "a complete capture forgets the row of the id as received";
  EXPECT_TRUE(claim_row("a/b"));
}

TEST_F(CaptureLeaseTest, AReplyIsWrittenBackWithItsDefaults) {
  fake.captures().script_heartbeat(FakeReply::json(200, R"({"role":"owner","state":"joining"})"));
  auto reply = heartbeat("c1", "t", std::nullopt);
  ASSERT_TRUE(reply);
  // Optional fields missing from the reply are written as null and the transcript flag as false,
  // so the reader finds these keys even after a minimal reply. The overlap grace does not appear
  // in this text, although the reply type has a field for it.
  EXPECT_EQ(json::write(*reply), R"({"role":"owner","state":"joining","leaseExpiresAt":null,)"
                                 R"("canonicalRecordingId":null,"canonicalRecordingPublicId":null,"botStatus":null,)"
                                 R"("liveTranscriptAvailable":false,"transcriptRelayEnabled":null,)"
                                 R"("liveTranscriptChannel":null})");
}

TEST_F(CaptureLeaseTest, ABotCanonicalHeartbeatLinksTheTrimmedIdAndForgetsTheRowOnceLinked) {
  persist_claim("c1", "observer");
  // This claim has no recording, so there is nothing to link; its row must not be left behind for
  // that reason.
  persist_claim("c2", "observer", std::nullopt);
  fake.captures().script_heartbeat(FakeReply::json(200, kBotCapturing));
  ASSERT_TRUE(heartbeat("c1", "t"));
  EXPECT_EQ(link_of("rec-1"), "cloud-9 canonical_capture processing");
  // The row goes only because the link was stored. Until then it is what a later attempt would
  // work from.
  EXPECT_FALSE(claim_row("c1"));
  // No local recording: the link step succeeds at once, and the row goes.
  fake.captures().script_heartbeat(FakeReply::json(200, kBotCapturing));
  ASSERT_TRUE(heartbeat("c2", "t", std::nullopt));
  EXPECT_FALSE(claim_row("c2"));
}

TEST_F(CaptureLeaseTest, AReleasedLinkIsNeverWrittenAndTheRecordingBecomesForcedLocal) {
  // Seeds a link the user has already released, while the in-memory state knows nothing of it, as
  // after a restart.
  exec("INSERT INTO cloud_recording_links (local_recording_id, workspace_id, environment, part_number, "
       "cloud_recording_id, source, sync_status, user_released_at) VALUES ('rec-1', 'ws-1', 'production', 0, "
       "'old', 'canonical_capture', 'released', '2024-01-01 00:00:00')");
  fake.captures().script_heartbeat(FakeReply::json(200, kBotCapturing));
  ASSERT_TRUE(heartbeat("c1", "t"));
  EXPECT_EQ(link_of("rec-1"), "old canonical_capture released");
  // The heartbeat learns of the release from the database and copies it into memory: the recording
  // becomes forced local with its upload released, and the suppression is lifted so that the
  // upload can go ahead.
  const auto forced = capture.state->local_capture_override("rec-1");
  EXPECT_TRUE(forced.forced);
  EXPECT_TRUE(forced.upload_released);
  EXPECT_FALSE(capture.state->is_capture_suppressed("rec-1"));
  EXPECT_TRUE(log.contains(
      "[CaptureCoordination] Skipped the canonical link for rec-1: the user already chose to record locally"));

  // Forced local already: nothing is suppressed or written for another one.
  capture.state->force_local_capture_for("rec-2");
  fake.captures().script_heartbeat(FakeReply::json(200, kBotCapturing));
  ASSERT_TRUE(heartbeat("c1", "t", "rec-2"));
  // Here the choice exists in memory alone, with no link row, and that is enough to stop the
  // write.
  EXPECT_EQ(link_of("rec-2"), "<none>");
  EXPECT_FALSE(capture.state->is_capture_suppressed("rec-2"));
}

TEST_F(CaptureLeaseTest, UnderAHeldWriteLockTheReplyComesAboutThreeSecondsLateWithBothWarningsAndOneRetry) {
  persist_claim("c1", "observer");
  // The lock needs a connection of its own, outside the database under test. BEGIN IMMEDIATE takes
  // SQLite's write lock at once, so reads still work while other writers wait until the COMMIT
  // below.
  auto blocker = raw_connection();
  ASSERT_TRUE(blocker.execute_script("BEGIN IMMEDIATE"));
  // An observer's answer both links and refreshes the row: two writes.
  fake.captures().script_heartbeat(
      FakeReply::json(200, R"({"role":"observer","state":"capturing","canonicalRecordingId":"cloud-9"})"));
  const auto started = now();
  // Started rather than run to its end: the wait for the lock ends only when this test moves the
  // manual clock.
  auto out = start(heartbeat_capture_claim(capture, db, CaptureLeaseRequest{"c1", "t"}, "rec-1"));
  ASSERT_TRUE(drive_until(out, 10s));
  const auto took = now() - started;
  ASSERT_TRUE(**out) << (*out)->error().message;
  // Both writes are blocked, yet the whole delay is about 3 s, so they do not each wait that long
  // in turn. The clock moves in 50 ms steps, and the upper bound leaves four of them for
  // overshoot.
  EXPECT_GE(took, 3000ms);
  EXPECT_LE(took, 3200ms);
  EXPECT_EQ(log.lines_with("[CaptureCoordination] canonical link write exceeded the local cache deadline (database "
                           "contended); scheduling retry")
                .size(),
            1u);
  EXPECT_EQ(log.lines_with(db::kHeartbeatClaimWriteLate).size(), 1u);
  // Nothing was written in this transaction; the commit just frees the lock for the retry.
  ASSERT_TRUE(blocker.execute_script("COMMIT"));
  // The one retry links the recording once the lock is free; the row was
  // not refreshed and stays for the next heartbeat.
  for (int i = 0; i < 40 && link_of("rec-1") == "<none>"; ++i) {
    // Up to 40 steps of 250 ms give the retry 10 s of clock time. The loop stops as soon as the
    // link appears.
    runtime->advance(250ms);
    settle([&] { return link_of("rec-1") != "<none>"; });
  }
  EXPECT_EQ(link_of("rec-1"), "cloud-9 canonical_capture processing");
  EXPECT_TRUE(claim_row("c1"));
}

TEST_F(CaptureLeaseTest, ALinkRetryTaskTriesFourTimesOnItsScheduleThenSaysSo) {
  // Without a selected workspace the link has no scope to be written under, so every attempt fails
  // immediately and takes no clock time.
  settings_store()->remove("selected_workspace");
  CaptureLeaseResponse reply{.role = CaptureLeaseRole::BotCanonical, .state = CaptureBotStatus::Capturing,
                             .canonical_recording_public_id = "pub-1"};
  const auto started = now();
  spawn_detached(runtime->executor(), heartbeat_canonical_link_task(capture, db)("rec-1", reply), "retry under test");
  // The clock jumps straight to each wait's end: an attempt fails at once
  // (no workspace), so its failure is logged at the instant it ran.
  std::vector<Duration> failures;
  for (int round = 0; round < 20 && failures.size() < 4; ++round) {
    // The condition is never true, so this returns when the runtime goes quiet: the attempt has
    // then logged its failure and set the timer for the next one.
    settle([] { return false; });
    const auto seen = log.lines_with("canonical heartbeat link retry ").size();
    while (failures.size() < seen) failures.push_back(now() - started);
    // Jumping exactly to the next deadline keeps the measured times precise; fixed steps would
    // round each one up to a step.
    if (auto next = runtime->manual_clock()->next_deadline()) runtime->advance(*next - now());
  }
  ASSERT_EQ(failures.size(), 4u);
  // Times since the start, the sums of the waits 250 ms, 1 s, 4 s and 10 s: 250, 1250, 5250 and
  // 15250.
  const Duration expected[] = {250ms, 1250ms, 5250ms, 15250ms};
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(failures[i], expected[i]) << i;
    EXPECT_LE(failures[i], expected[i] + 10ms) << i;
    EXPECT_TRUE(log.contains(fmt::format("[CaptureCoordination] canonical heartbeat link retry {}/4 failed", i + 1)));
  }
  EXPECT_TRUE(log.contains("[CaptureCoordination] canonical heartbeat link could not be persisted; process-local "
                           "upload suppression remains active"));
  EXPECT_TRUE(capture.state->is_capture_suppressed("rec-1")) << "the suppression outlives the failed link";
  // Far longer than the longest wait of 10 s, so a fifth attempt would have shown itself.
  runtime->advance(60s);
  settle([] { return false; });
  EXPECT_EQ(log.lines_with("canonical heartbeat link retry ").size(), 4u) << "no fifth attempt";
}

TEST_F(CaptureLeaseTest, AReleaseForgetsTheRowWhateverTheCloudSaysAndKeepsItOnFailure) {
  const auto owner = resolve_meeting("11111111-1111-4111-8111-111111111111");
  const auto& claim = std::get<CaptureOwnerResolution>(owner);
  // Stored with blanks around the id and released with the same blanks. The cloud recognizes the
  // trimmed id, while the local row is found by the id as received.
  persist_claim(" " + claim.claim_id + " ");
  auto released = run(release_capture_claim(
      capture, db, CaptureReleaseRequest{" " + claim.claim_id + " ", claim.claim_token, CaptureReleaseReason::Stopped}));
  ASSERT_TRUE(released) << released.error().message;
  EXPECT_EQ(*released, (CaptureReleaseResponse{true, CaptureBotStatus::Complete}));
  EXPECT_FALSE(claim_row(" " + claim.claim_id + " "));
  const auto body = nlohmann::json::parse(fake.captures().release_bodies().back());
  EXPECT_EQ(body["claimToken"], claim.claim_token);
  EXPECT_EQ(body["reason"], "stopped");
  EXPECT_EQ(body["installationId"], "11111111-1111-4111-8111-111111111111");
  // The claim is named by the path, so the body leaves it out.
  EXPECT_FALSE(body.contains("claimId"));
  // A released claim goes to the next installation at once.
  EXPECT_TRUE(std::holds_alternative<CaptureOwnerResolution>(
      resolve_meeting("22222222-2222-4222-8222-222222222222")));

  // An empty `error_prefix` marks the case that succeeds.
  struct Case {
    FakeReply reply;
    bool keeps_row;
    std::string error_prefix;
  };
  // A readable 200 drops the row even when it says released:false: the cloud has answered, so
  // there is nothing to repeat. An error status, a missing state or the unknown state "done" keeps
  // the row, so the claim can still be released later.
  const Case cases[] = {
      {FakeReply::json(200, R"({"released":false,"state":"capturing","extra":[1]})"), false, ""},
      {FakeReply::json(500, "down"), true, "API error"},
      {FakeReply::json(404, R"({"message":"gone"})"), true, "API error"},
      {FakeReply::json(200, R"({"released":true})"), true, "Parse error: Invalid capture release response: "},
      {FakeReply::json(200, R"({"released":true,"state":"done"})"), true,
       "Parse error: Invalid capture release response: "},
  };
  for (const auto& c : cases) {
    persist_claim("x y/z");
    fake.captures().script_release(c.reply);
    auto out = run(release_capture_claim(capture, db,
                                         CaptureReleaseRequest{"x y/z", "t", CaptureReleaseReason::DropoutEvent}));
    // The blank inside the id survives trimming and is encoded as %20, the slash as %2F.
    EXPECT_TRUE(fake.captures().release_targets().back().ends_with("/captures/x%20y%2Fz/release"));
    EXPECT_EQ(claim_row("x y/z").has_value(), c.keeps_row) << c.reply.body;
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(out);
      EXPECT_EQ(*out, (CaptureReleaseResponse{false, CaptureBotStatus::Capturing}));
    } else {
      ASSERT_FALSE(out);
      EXPECT_TRUE(out.error().message.starts_with(c.error_prefix)) << out.error().message;
    }
    // Clears rows kept by failed releases so that the next case starts from its own insert.
    exec("DELETE FROM capture_claims");
  }
}

TEST_F(CaptureLeaseTest, AReleaseForgetsTheRowUnderTheGivenWorkspaceTrimmedElseTheSelectedOne) {
  // The first three count as no workspace given and fall back to the selected ws-1; the last is
  // trimmed to ws-2.
  const std::optional<std::string> given[] = {std::nullopt, "", "   ", " ws-2 "};
  for (const auto& workspace : given) {
    persist_claim("c1");
    db::ClaimScopeResolver other = [] { return Result<db::ClaimPersistenceScope>(db::ClaimPersistenceScope{"ws-2", "production"}); };
    // The same claim id now exists under both workspaces, so the release has to pick one row and
    // leave the other.
    runtime->block_on(db::create_capture_claim_context(
        other, db, std::nullopt, "rec-1", "{}",
        db::CaptureClaimContextChange{db::CaptureClaimContextChange::Persist{"c1", "owner", std::nullopt, std::nullopt, std::nullopt}}));
    fake.captures().script_release(FakeReply::json(200, R"({"released":true,"state":"complete"})"));
    ASSERT_TRUE(run(release_capture_claim(capture, db,
                                          CaptureReleaseRequest{"c1", "t", CaptureReleaseReason::ApplicationExit, workspace})));
    const bool second = workspace && *workspace == " ws-2 ";
    // `second` is true for " ws-2 " alone: then the ws-1 row stays and the ws-2 row goes, and the
    // other three cases are the reverse.
    EXPECT_EQ(claim_row("c1").has_value(), second) << workspace.value_or("<none>");
    EXPECT_EQ(rows("SELECT 1 FROM capture_claims WHERE workspace_id = 'ws-2'").empty(), second);
    // The given workspace picks the local row; the request itself still goes out under the
    // selected ws-1.
    EXPECT_EQ(fake.server().requests().back().headers.get("x-quillory-organization-key"), "ws-1");
    exec("DELETE FROM capture_claims");
  }
}

}  // namespace
}  // namespace ql::capture_coordination::test
