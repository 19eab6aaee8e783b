// The capture endpoints' bodies and replies: key order, what is written as
// null and what is left out, and the strict reading of the cloud's replies.

#include "capture_coordination/capture_records.hpp"

#include <gtest/gtest.h>

#include "capture_coordination/capture_request.hpp"

namespace ql::capture_coordination {
namespace {

// Reads and writes the capture records as JSON and compares whole strings, so a moved key, an
// extra null or a changed default fails a test. Replies go in through json::read, or through
// read_capture_reply where the error text matters, and come out through json::write. The owner
// reply below is shared: one test reads it as it stands, another cuts it or appends to it. Those
// edits need "role" to stay its last member and "}" its last character.
constexpr const char* kOwnerReply =
    R"({"meetingKey":"m","state":"capturing","claimId":"c-1","claimToken":"secret","leaseExpiresAt":"2026-01-01T00:00:00Z",)"
    R"("sdkUploadId":"up","uploadToken":"ut","apiUrl":"https://api","recordingMode":"audio_only","role":"owner"})";

// The two identities are arguments of resolve_capture_body, not fields of the request. That is why
// the sent body has thirteen keys and the request written by itself has eleven.
TEST(CaptureRecords, ResolveBodyCarriesThirteenKeysWithTheIdentitiesBeforeTheClaim) {
  // The spaces around r-1 are expected back in both texts, so writing a request does not trim its
  // id.
  ResolveCaptureRequest request{.request_id = " r-1 ", .capture_mode = CaptureMode::Video};
  EXPECT_EQ(json::write(resolve_capture_body(request, "inst", "sess")),
            R"({"requestId":" r-1 ","localRecordingId":null,"calendarOccurrenceId":null,"icalUid":null,)"
            R"("occurrenceStart":null,"meetingUrl":null,"meetingTitle":null,"meetingPlatform":null,)"
            R"("captureMode":"video","installationId":"inst","appSessionId":"sess","claimId":null,"claimToken":null})");
  // The stored copy of a request keeps its eleven keys, absent ones as null.
  EXPECT_EQ(json::write(request),
            R"({"requestId":" r-1 ","localRecordingId":null,"calendarOccurrenceId":null,"icalUid":null,)"
            R"("occurrenceStart":null,"meetingUrl":null,"meetingTitle":null,"meetingPlatform":null,)"
            R"("captureMode":"video","claimId":null,"claimToken":null})");
  // The nulls in the stored copy must read back as absent values, or the comparison with the
  // original request fails.
  auto back = json::read<ResolveCaptureRequest>(json::write(request));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, request);
}

// A reader that needed the role before the other members would fail here, because kOwnerReply has
// it at the end.
TEST(CaptureRecords, OwnerReplyReadsWithRoleLastAndIsWrittenRoleFirst) {
  auto reply = json::read<ResolveCaptureResponse>(kOwnerReply);
  ASSERT_TRUE(reply) << reply.error().message;
  // This assertion is fatal because std::get below throws when the variant holds another role.
  ASSERT_EQ(resolution_role_name(*reply), "owner");
  const auto& owner = std::get<CaptureOwnerResolution>(*reply);
  // kOwnerReply has no "realtimeTranscriptEnabled" key, and a missing one reads as false. An
  // explicit null for the same key is refused in the next test.
  EXPECT_FALSE(owner.realtime_transcript_enabled);
  EXPECT_EQ(owner.recording_mode, CaptureMode::AudioOnly);
  EXPECT_EQ(resolution_state(*reply), CaptureBotStatus::Capturing);
  // No "overlapGraceMs" key at all; a missing relay flag and canonical ids
  // as null.
  EXPECT_EQ(json::write(*reply),
            R"({"role":"owner","meetingKey":"m","state":"capturing","claimId":"c-1","claimToken":"secret",)"
            R"("leaseExpiresAt":"2026-01-01T00:00:00Z","sdkUploadId":"up","uploadToken":"ut","apiUrl":"https://api",)"
            R"("recordingMode":"audio_only","realtimeTranscriptEnabled":false,"transcriptRelayEnabled":null,)"
            R"("canonicalRecordingId":null,"canonicalRecordingPublicId":null})");
  // The written text differs from kOwnerReply: the role has moved to the front and three nulls and
  // a false were added. Reading it must still give an equal record.
  auto again = json::read<ResolveCaptureResponse>(json::write(*reply));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *reply);
  // The positional form starts with the role.
  auto positional = json::read<ResolveCaptureResponse>(R"(["waiting","m","joining",null,null])");
  // The array has the role at index 0 and the meeting key at index 1, so the values are matched by
  // place and not by name.
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(std::get<CaptureWaitingResolution>(*positional).meeting_key, "m");
}

TEST(CaptureRecords, RepliesThatDoNotFitAreRefused) {
  const std::string owner = kOwnerReply;
  // The cut starts at the comma before "role" and takes the closing brace with it, so the brace is
  // put back. The result is well-formed JSON that lacks just the role.
  const std::string without_role = owner.substr(0, owner.find(R"(,"role")")) + "}";
  // Taking size() - 1 characters drops the final brace, so another member can be appended to an
  // otherwise readable reply. The appended cases show that a flag given as null and a grace time
  // given as 1.0 are both refused; text after the object is refused too.
  const std::string cases[] = {
      std::string(R"({"role":"Owner","meetingKey":"m","state":"joining","retryAfterMs":null})"),
      std::string(R"({"role":"standby","meetingKey":"m","state":"joining"})"),
      without_role,
      owner.substr(0, owner.size() - 1) + R"(,"realtimeTranscriptEnabled":null})",
      owner.substr(0, owner.size() - 1) + R"(,"overlapGraceMs":1.0})",
      owner + " x",
      std::string(""),
      std::string(R"({"role":"waiting","meetingKey":"m","state":"done"})"),
  };
  for (const auto& text : cases) EXPECT_FALSE(json::read<ResolveCaptureResponse>(text)) << text;

  // A repeated key, at the top or inside the observer's owner.
  const std::string repeated[] = {
      owner.substr(0, owner.size() - 1) + R"(,"claimId":"c-2"})",
      R"({"role":"observer","meetingKey":"m","state":"capturing","claimId":"c","leaseExpiresAt":"t",)"
      R"("owner":{"displayName":"A","displayName":"B"}})",
  };
  // These go through read_capture_reply because it builds the full error text. The label passed in
  // appears inside it: "capture resolution" gives "Invalid capture resolution response".
  for (const auto& text : repeated) {
    auto read = read_capture_reply<ResolveCaptureResponse>(text, "capture resolution");
    // Fatal, since error() below may be used only when the read has failed.
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().message().starts_with("Parse error: Invalid capture resolution response: duplicate field"))
        << read.error().message();
  }
  // Key "a" occurs five times in this text, but no single object holds it twice: once at the top,
  // once in each of the two array elements, once in "c" and once in the object inside that.
  EXPECT_EQ(first_repeated_key(R"({"a":"x\"a","b":[{"a":1},{"a":2}],"c":{"a":{"a":0}}})"), std::nullopt)
      << "equal keys in different objects, and a key's text inside a string, are no repetition";
}

TEST(CaptureRecords, OptionalKeysOfTheOtherRolesAreWrittenAsTheirTablesSay) {
  // A missing "retryAfterMs" is accepted and comes out as null, so for this role the key is
  // optional to read but is still written.
  auto waiting = json::read<ResolveCaptureResponse>(R"({"role":"waiting","meetingKey":"m","state":"joining"})");
  ASSERT_TRUE(waiting) << waiting.error().message;
  EXPECT_EQ(json::write(*waiting), R"({"role":"waiting","meetingKey":"m","state":"joining","retryAfterMs":null})");

  // The nested owner follows the same pattern as the top level: "deviceLabel" is absent here and
  // is written as null. The availability flag differs, as its absence becomes false and not null.
  auto observer = json::read<ResolveCaptureResponse>(
      R"({"role":"observer","meetingKey":"m","state":"capturing","claimId":"c","leaseExpiresAt":"t","owner":{"displayName":"Ada"}})");
  ASSERT_TRUE(observer) << observer.error().message;
  EXPECT_EQ(json::write(*observer),
            R"({"role":"observer","meetingKey":"m","state":"capturing","claimId":"c","leaseExpiresAt":"t",)"
            R"("canonicalRecordingId":null,"canonicalRecordingPublicId":null,"owner":{"displayName":"Ada","deviceLabel":null},)"
            R"("liveTranscriptAvailable":false,"liveTranscriptChannel":null})");

  // "botStatus" is absent and written as null, while the control state that was given is written
  // back unchanged.
  auto bot = json::read<ResolveCaptureResponse>(
      R"({"role":"bot_canonical","meetingKey":"m","state":"capturing","canonicalRecordingId":"rec","recordingControlState":"paused"})");
  ASSERT_TRUE(bot) << bot.error().message;
  EXPECT_EQ(json::write(*bot),
            R"({"role":"bot_canonical","meetingKey":"m","state":"capturing","canonicalRecordingId":"rec",)"
            R"("canonicalRecordingPublicId":null,"botStatus":null,"liveTranscriptAvailable":false,"recordingControlState":"paused"})");
}

TEST(CaptureRecords, LeaseReleaseControlAndEventRecords) {
  // With no desired state in the reply the record falls back to Recording, even though the
  // reported state is Paused. The two fields are independent.
  auto control = json::read<HostedRecordingControlResponse>(R"({"state":"paused"})");
  ASSERT_TRUE(control) << control.error().message;
  // The parentheses around the record are needed: the preprocessor does not treat braces as
  // grouping, so the comma between the initializers would split the macro's arguments.
  EXPECT_EQ(*control, (HostedRecordingControlResponse{.desired_state = HostedRecordingDesiredState::Recording,
                                                      .state = RecordingControlState::Paused}));
  // The reply above leaves "updatedAt" out and is accepted. The same reply with the key present as
  // null is refused, so absent and null are not interchangeable here.
  EXPECT_FALSE(json::read<HostedRecordingControlResponse>(R"({"state":"paused","updatedAt":null})"));

  // The grace time is written because it has a value, 500. In the owner reply above, which has
  // none, the key is left out and not written as null.
  auto lease = json::read<CaptureLeaseResponse>(R"({"role":"bot_canonical","state":"uploading","overlapGraceMs":500})");
  ASSERT_TRUE(lease) << lease.error().message;
  EXPECT_EQ(json::write(*lease),
            R"({"role":"bot_canonical","state":"uploading","leaseExpiresAt":null,"canonicalRecordingId":null,)"
            R"("canonicalRecordingPublicId":null,"botStatus":null,"liveTranscriptAvailable":false,)"
            R"("transcriptRelayEnabled":null,"liveTranscriptChannel":null,"overlapGraceMs":500})");

  // The three strings are set by position: token, installation, session. Swapping two of them
  // would still compile, so the distinct letters are what reveal a changed field order.
  EXPECT_EQ(json::write(CaptureLeaseBody{"t", "i", "s"}), R"({"claimToken":"t","installationId":"i","appSessionId":"s"})");
  EXPECT_EQ(json::write(CaptureReleaseBody{"t", "i", "s", CaptureReleaseReason::DropoutEvent}),
            R"({"claimToken":"t","installationId":"i","appSessionId":"s","reason":"dropout_event"})");
  EXPECT_EQ(json::write(CaptureReleaseResponse{true, CaptureBotStatus::Complete}), R"({"released":true,"state":"complete"})");
  EXPECT_EQ(json::write(HostedRecordingControlBody{"r", HostedRecordingDesiredState::Paused}),
            R"({"requestId":"r","state":"paused"})");
  // The timestamp is written as a bare number and the event kind as snake case text.
  EXPECT_EQ(json::write(CaptureRecordingEventBody{.claim_token = "t",
                                                  .installation_id = "i",
                                                  .app_session_id = "s",
                                                  .event = CaptureRecordingEventKind::FailedToStart,
                                                  .client_timestamp_ms = 7}),
            R"({"claimToken":"t","installationId":"i","appSessionId":"s","event":"failed_to_start","clientTimestampMs":7})");
  // The event's object has just the three keys set here, without nulls for anything else.
  CaptureTranscriptRelayBody relay{"t", "i", "s", {CaptureTranscriptPushEvent{.utterance_key = "u", .text = "hi", .is_final = true}}};
  EXPECT_EQ(json::write(relay),
            R"({"claimToken":"t","installationId":"i","appSessionId":"s","events":[{"utteranceKey":"u","text":"hi","isFinal":true}]})");
}

}  // namespace
}  // namespace ql::capture_coordination
