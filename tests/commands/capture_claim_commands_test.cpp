// The capture claim commands through the shell, as the front end calls
// them, against the fake cloud and a real library: their replies and
// failure texts.

#include <gtest/gtest.h>

#include "cloud/http_clients.hpp"
#include "library_fixture.hpp"
#include "platform/app_settings.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/signed_in.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using ::ql::test::FakeReply;

class CaptureClaimCommandsTest : public LibraryTest {
 protected:
  CaptureClaimCommandsTest() {
    fake.accept_any_token();
    ql::test::sign_in(app, "token-1", std::nullopt);
    auto settings = platform::open_app_settings_file(app, "settings.json");
    if (settings) (*settings)->set("selected_workspace", "ws-1");
  }
  ql::test::FakeCloud fake;
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(fake.trust())};
};

TEST_F(CaptureClaimCommandsTest, HeartbeatAndReleaseAnswerTheirRecordsAndTheirFailureTexts) {
  fake.captures().script_heartbeat(FakeReply::json(200, R"({"role":"owner","state":"capturing","overlapGraceMs":7})"));
  EXPECT_EQ(answer("heartbeat_quillory_capture",
                   json{{"request", {{"claimId", "c1"}, {"claimToken", "t"}}}, {"localRecordingId", nullptr}}),
            json::parse(R"({"role":"owner","state":"capturing","leaseExpiresAt":null,"canonicalRecordingId":null,
                "canonicalRecordingPublicId":null,"botStatus":null,"liveTranscriptAvailable":false,
                "transcriptRelayEnabled":null,"liveTranscriptChannel":null,"overlapGraceMs":7})"));
  EXPECT_TRUE(refusal("heartbeat_quillory_capture", json{{"request", {{"claimId", "c1"}, {"claimToken", "t"}}}})
                  .starts_with("capture_heartbeat_error:transient: API error"))
      << "an unknown claim is a 404";

  fake.captures().script_release(FakeReply::json(200, R"({"state":"complete","released":true,"extra":0})"));
  EXPECT_EQ(answer("release_quillory_capture",
                   json{{"request", {{"claimId", "c1"}, {"claimToken", "t"}, {"reason", "meeting_ended"}}}}),
            json::parse(R"({"released":true,"state":"complete"})"));
  EXPECT_EQ(json::parse(fake.captures().release_bodies().back())["reason"], "meeting_ended");
  fake.captures().script_release(FakeReply::json(401, R"({"message":"no"})"));
  EXPECT_EQ(refusal("release_quillory_capture",
                    json{{"request", {{"claimId", "c1"}, {"claimToken", "t"}, {"reason", "error"}}}}),
            "Not authenticated with Quillory");
}

TEST_F(CaptureClaimCommandsTest, ResolveAnswersTheRoleAndForceLocalFreesTheRecording) {
  const auto owner = answer("resolve_quillory_capture",
                            json{{"request", {{"requestId", "r1"}, {"localRecordingId", "rec-7"},
                                              {"meetingUrl", "https://meet.example/x"}, {"captureMode", "audio_only"}}}});
  EXPECT_EQ(owner["role"], "owner");
  EXPECT_EQ(owner["recordingMode"], "audio_only");
  EXPECT_EQ(answer("force_local_capture", json{{"localRecordingId", "rec-1"}}), json(true));
  EXPECT_EQ(answer("is_quillory_local_capture_forced", json{{"localRecordingId", "rec-1"}}),
            json::parse(R"({"forced":true,"uploadReleased":true,"desktop":false})"));
  EXPECT_EQ(answer("reconcile_persisted_capture_claims"), json(1)) << "the owner row's recording is not in progress: released";
  EXPECT_EQ(json::parse(fake.captures().release_bodies().back())["reason"], "application_exit");
  EXPECT_EQ(refusal("force_local_capture", json{{"localRecordingId", " "}, {"desktop", true}}),
            "A recording id is required to record locally instead");
}

}  // namespace
}  // namespace ql::commands::test
