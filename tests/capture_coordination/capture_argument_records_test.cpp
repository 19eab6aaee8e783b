// The capture commands' argument records as the front end sends them: the
// object and array forms, what may be left off, the enumerations' forms,
// and the first error reported.

#include "capture_coordination/capture_coordination_requests.hpp"

#include <gtest/gtest.h>

#include "json/codec.hpp"

namespace ql::capture_coordination {
namespace {

nlohmann::json value_of(const char* text) { return nlohmann::json::parse(text); }

template <class T>
std::string decode_error(const char* text) {
  auto decoded = json::from_value<T>(value_of(text));
  return decoded ? "<decoded>" : decoded.error().message;
}

TEST(CaptureArgumentRecords, ResolveRequestFormsAndTheirErrors) {
  auto minimal = json::from_value<ResolveCaptureRequest>(value_of(R"({"requestId":"  r-1 ","captureMode":"video"})"));
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(*minimal, (ResolveCaptureRequest{.request_id = "  r-1 ", .capture_mode = CaptureMode::Video}))
      << "nothing is trimmed and the nine optional members are none";

  auto full = json::from_value<ResolveCaptureRequest>(value_of(
      R"(["r", "rec", null, null, null, "https://meet.google.com/x", null, null, {"audio_only": null}, "c", "t"])"));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->capture_mode, CaptureMode::AudioOnly);
  EXPECT_EQ(full->claim_token, "t");

  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({"requestId":"r"})", "missing field `captureMode`"},
      {R"({"requestId":"r","capture_mode":"video"})", "missing field `captureMode`"},
      {R"({"request_id":"r","captureMode":"video"})", "missing field `requestId`"},
      {R"(["r",null,null,null,null,null,null,null,"video",null])",
       "invalid length 10, expected struct ResolveCaptureRequest with 11 elements"},
      {R"(["r",null,null,null,null,null,null,null,"video",null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"requestId":"r","captureMode":"Video"})", "unknown variant `Video`, expected `video` or `audio_only`"},
      {R"({"requestId":"r","captureMode":{"video":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"requestId":"r","captureMode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"requestId":"r","captureMode":1})", "invalid type: integer `1`, expected string or map"},
      {R"("r")", "invalid type: string \"r\", expected struct ResolveCaptureRequest"},
      // The members given are looked at in key order before absent ones.
      {R"({"meetingUrl":5,"captureMode":"x"})", "unknown variant `x`, expected `video` or `audio_only`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error<ResolveCaptureRequest>(c.input), c.error) << c.input;
}

TEST(CaptureArgumentRecords, ShortArraysFailAtTheFirstRequiredMemberTheyLack) {
  struct Case {
    const char* input;
    const char* error;  // null: it decodes
  };
  const Case release[] = {
      {R"(["c","t","stopped"])", nullptr},
      {R"(["c","t","meeting_ended","ws"])", nullptr},
      {R"(["c","t"])", "invalid length 2, expected struct CaptureReleaseRequest with 4 elements"},
      {R"({"claimId":"c","claimToken":"t","reason":"meeting-ended"})",
       "unknown variant `meeting-ended`, expected one of `stopped`, `meeting_ended`, `application_exit`, "
       "`superseded`, `error`, `dropout_event`"},
  };
  for (const auto& c : release) {
    auto got = decode_error<CaptureReleaseRequest>(c.input);
    EXPECT_EQ(got, c.error ? c.error : "<decoded>") << c.input;
  }
  const Case stream[] = {
      {R"({"localRecordingId":"rec"})", nullptr},
      {R"({})", "missing field `localRecordingId`"},
      {R"([])", "invalid length 1, expected struct BotTranscriptStreamRequest with 4 elements"},
      {R"([""])", "invalid length 1, expected struct BotTranscriptStreamRequest with 4 elements"},
      {R"({"localRecordingId":"rec","recordingPublicId":null})",
       "invalid type: null, expected a string"},
  };
  for (const auto& c : stream) {
    auto got = decode_error<BotTranscriptStreamRequest>(c.input);
    EXPECT_EQ(got, c.error ? c.error : "<decoded>") << c.input;
  }
  auto only_local = json::from_value<BotTranscriptStreamRequest>(value_of(R"({"localRecordingId":"rec"})"));
  EXPECT_EQ(*only_local, (BotTranscriptStreamRequest{.local_recording_id = "rec"}));

  const Case event[] = {
      {R"(["c","t","started","w"])", "invalid length 5, expected struct CaptureRecordingEventRequest with 6 elements"},
      {R"(["c","t","started",null,null,0])", nullptr},
      {R"(["c","t","started",null,null,18446744073709551615])", nullptr},
      {R"(["c","t","started",null,null,-1])", "invalid value: integer `-1`, expected u64"},
      {R"(["c","t","started",null,null,1.5])", "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : event) {
    auto got = decode_error<CaptureRecordingEventRequest>(c.input);
    EXPECT_EQ(got, c.error ? c.error : "<decoded>") << c.input;
  }
}

TEST(CaptureArgumentRecords, LeaseControlAndActivityRequestsNeedEveryMember) {
  EXPECT_EQ(decode_error<CaptureLeaseRequest>(R"({"claimId":"c"})"), "missing field `claimToken`");
  EXPECT_EQ(decode_error<CaptureLeaseRequest>(R"(["c","t"])"), "<decoded>");
  EXPECT_EQ(decode_error<HostedRecordingControlRequest>(R"({"recordingPublicId":"p","requestId":"r","state":"paused"})"),
            "<decoded>");
  EXPECT_EQ(decode_error<HostedRecordingControlRequest>(R"({"recordingPublicId":"p","requestId":"r","state":"pausing"})"),
            "unknown variant `pausing`, expected `recording` or `paused`");
  EXPECT_EQ(decode_error<HostedLiveTranscriptActivityRequest>(R"(["rec", true, "quillory_bot"])"), "<decoded>");
  EXPECT_EQ(decode_error<HostedLiveTranscriptActivityRequest>(R"({"recordingId":"rec","live":"yes","source":"s"})"),
            "invalid type: string \"yes\", expected a boolean");
}

TEST(CaptureArgumentRecords, PushedEventsAreReadOneByOneAndOneBadEventFailsTheWhole) {
  auto push = json::from_value<PushCaptureTranscriptRequest>(value_of(
      R"({"claimId":"c","claimToken":"t","events":[{"utteranceKey":"u","revision":null,"text":"hi","startSeconds":3,"isFinal":true},["v",2,"yo",null,null,null,null,false]]})"));
  ASSERT_TRUE(push) << push.error().message;
  ASSERT_EQ(push->events.size(), 2u);
  EXPECT_EQ(push->events[0].revision, std::nullopt);
  EXPECT_EQ(push->events[0].start_seconds, 3.0);
  EXPECT_EQ(push->events[1].revision, 2u);
  EXPECT_EQ(decode_error<PushCaptureTranscriptRequest>(R"({"claimId":"c","claimToken":"t","events":[]})"), "<decoded>");
  EXPECT_EQ(decode_error<PushCaptureTranscriptRequest>(R"({"claimId":"c","claimToken":"t","events":{}})"),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(decode_error<PushCaptureTranscriptRequest>(
                R"({"claimId":"c","claimToken":"t","events":[{"utteranceKey":"u","revision":-1,"text":"","isFinal":true}]})"),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(decode_error<CaptureTranscriptPushEvent>(R"(["u"])"),
            "invalid length 2, expected struct CaptureTranscriptPushEvent with 8 elements");
  EXPECT_EQ(decode_error<CaptureTranscriptPushEvent>(R"(["u",null,"t"])"),
            "invalid length 7, expected struct CaptureTranscriptPushEvent with 8 elements");
}

}  // namespace
}  // namespace ql::capture_coordination
