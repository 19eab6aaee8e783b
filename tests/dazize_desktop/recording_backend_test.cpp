// The recording backend against the loopback fake cloud: the status reply's
// message for each kind of answer (and that texts naming the outside
// service never reach the user), the SDK recording settings and their
// defaults, the SDK upload (refused while switched off, the answer's mode
// stored, the request's headers and body) and the asset refresh.

#include "backend_fixture.hpp"
#include "dazize_desktop/recording_backend.hpp"
#include "platform/app_settings.hpp"

namespace ql::dazize_desktop::test {
namespace {

using ql::test::FakeReply;

class RecordingBackendCallsTest : public RecordingBackendTest {
 protected:
  void store(std::string_view key, nlohmann::json value) {
    auto s = platform::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(s);
    (*s)->set(key, std::move(value));
  }
  std::optional<nlohmann::json> stored(std::string_view key) {
    auto s = platform::open_app_settings_file(app, "settings.json");
    return s ? (*s)->get(key) : std::nullopt;
  }
};

TEST_F(RecordingBackendCallsTest, StatusMessageFollowsTheBackendsAnswer) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string message;
    bool ready;
  };
  const Case cases[] = {
      {200, "{}", "Video meeting recording is ready.", true},
      {200, R"({"available":true,"configured":false})", "Video meeting recording isn't set up for this workspace yet.",
       true},
      {200, R"({"available":false,"message":"The ReCaLl of DAZIZE is paused"})",
       "Video meeting recording is unavailable for this workspace.", true},
      {200, R"({"available":false,"message":"Billing is paused"})", "Billing is paused", true},
      {404, R"({"message":"no"})", "Video meeting recording is not available in this environment yet.", false},
      {500, "boom", "Video meeting recording isn't ready: API error: 500 Internal Server Error: boom", false},
      {502, "dazize gateway down", "Video meeting recording isn't ready right now.", false},
      {200, "not json", "Video meeting recording isn't ready: Parse error: ", false},
  };
  for (const auto& c : cases) {
    fake.on_rest("GET", "recorder/dazize/status", FakeReply::json(c.status, c.body));
    auto st = run(get_recording_status(*cloud));
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_TRUE(st->message.starts_with(c.message)) << c.body << " -> " << st->message;
    EXPECT_EQ(st->backend_ready, c.ready) << c.body;
    EXPECT_EQ(st->workspace, "org-1");
    if (c.body == "{}") {
      EXPECT_TRUE(st->available && st->configured && st->supports_video && st->supports_audio_only);
    }
  }
  auto sent = fake.requests_to(ql::test::FakeCloud::rest_path("recorder/dazize/status"));
  ASSERT_FALSE(sent.empty());
  const auto& headers = sent.back().headers;
  EXPECT_EQ(headers.get("x-quillory-organization-key"), "org-1");
  EXPECT_EQ(headers.get("Authorization"), "Bearer " + token);
  EXPECT_FALSE(headers.contains("x-hasura-role"));
  EXPECT_FALSE(headers.contains("Content-Type"));
}

TEST_F(RecordingBackendCallsTest, StatusWithoutRecordingOrSignInSendsNothing) {
  store(kRecordingEnabledKey, false);
  auto off = run(get_recording_status(*cloud));
  ASSERT_TRUE(off);
  EXPECT_EQ(off->message, "Video meeting recording is off.");
  EXPECT_TRUE(off->authenticated);
  EXPECT_EQ(off->workspace, "org-1");

  store(kRecordingEnabledKey, true);
  cloud.tokens->signed_out = true;
  auto signed_out = run(get_recording_status(*cloud));
  ASSERT_TRUE(signed_out);
  EXPECT_EQ(signed_out->message, "Sign in to Quillory to use video meeting recording.");
  EXPECT_FALSE(signed_out->authenticated);
  EXPECT_EQ(requests_to("recorder/dazize/status"), 0u);

  // Whatever the store holds, the reply stays valid JSON text.
  store("selected_workspace", std::string("org-\xff"));
  auto mangled = run(get_recording_status(*cloud));
  ASSERT_TRUE(mangled);
  EXPECT_EQ(mangled->workspace, "org-\xEF\xBF\xBD");
  EXPECT_NO_THROW((void)nlohmann::json::parse(::ql::json::write(*mangled)));
}

TEST_F(RecordingBackendCallsTest, SettingsDefaultFollowTheWorkspaceAndSwitchingOnNeedsSignIn) {
  auto fresh = run(get_recording_settings(*cloud));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, (DazizeDesktopRecordingSettings{true, DazizeDesktopRecordingMode::Video, true, true}));
  store("selected_workspace", nullptr);
  store(kRecordingModeKey, "AUDIO_ONLY");
  store(kRecordingEnabledKey, "true");
  EXPECT_EQ(*run(get_recording_settings(*cloud)),
            (DazizeDesktopRecordingSettings{false, DazizeDesktopRecordingMode::Video, false, true}));

  cloud.tokens->signed_out = true;
  const DazizeDesktopRecordingSettings on{true, DazizeDesktopRecordingMode::AudioOnly, false, true};
  auto refused = run(set_recording_settings(*cloud, on));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Sign in to Quillory to enable video meeting recording.");
  EXPECT_EQ(stored(kRecordingEnabledKey), nlohmann::json("true"));
  ASSERT_TRUE(run(set_recording_settings(*cloud, {false, DazizeDesktopRecordingMode::AudioOnly, false, false})));
  EXPECT_EQ(stored(kRecordingModeKey), nlohmann::json("audio_only"));

  cloud.tokens->signed_out = false;
  ASSERT_TRUE(run(set_recording_settings(*cloud, on)));
  EXPECT_EQ(*run(get_recording_settings(*cloud)), on);
}

TEST_F(RecordingBackendCallsTest, SdkUploadIsRefusedWhileSwitchedOffWithoutSendingAnything) {
  store(kRecordingEnabledKey, false);
  cloud.tokens->signed_out = true;
  auto refused = run(create_sdk_upload(*cloud, *database, {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "API error: Video meeting recording is off.");
  EXPECT_EQ(requests_to("recorder/dazize/sdk-upload"), 0u);
}

TEST_F(RecordingBackendCallsTest, SdkUploadStoresTheModeTheBackendSettledOn) {
  add_recording("rec-1");
  fake.on_rest("POST", "recorder/dazize/sdk-upload",
               FakeReply::json(200, R"({"id":"up-1","upload_token":"tok","api_url":"https://sdk",)"
                                    R"("recording_mode":"audio_only"})"));
  DazizeDesktopSdkUploadRequest request{"rec-1", "https://meet/x", "Standup", DazizeDesktopRecordingMode::Video};
  auto created = run(create_sdk_upload(*cloud, *database, request));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->sdk_upload_id, "up-1");
  EXPECT_EQ(created->recording_mode, DazizeDesktopRecordingMode::AudioOnly);
  EXPECT_EQ(*rows("SELECT cloud_capture_mode FROM recordings WHERE id = 'rec-1'")[0].text("cloud_capture_mode"),
            "audio_only");

  auto sent = fake.requests_to(ql::test::FakeCloud::rest_path("recorder/dazize/sdk-upload"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"localRecordingId":"rec-1","meetingUrl":"https://meet/x","meetingTitle":"Standup","mode":"video"})");
  EXPECT_EQ(sent[0].headers.get("x-quillory-organization-key"), "org-1");
  EXPECT_EQ(sent[0].headers.get("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].headers.contains("x-hasura-role"));

  // Without a mode the settings' is sent; without a recording nothing is
  // stored, and an unknown recording is no error.
  store(kRecordingModeKey, "audio_only");
  ASSERT_TRUE(run(create_sdk_upload(*cloud, *database, {"nobody", {}, {}, {}})));
  EXPECT_EQ(fake.requests_to(ql::test::FakeCloud::rest_path("recorder/dazize/sdk-upload")).back().body,
            R"({"localRecordingId":"nobody","meetingUrl":null,"meetingTitle":null,"mode":"audio_only"})");
}

TEST_F(RecordingBackendCallsTest, SdkUploadAndRefreshFailuresReadAsTheUsersTexts) {
  fake.on_rest("POST", "recorder/dazize/sdk-upload", FakeReply::json(404, "{}"));
  auto missing = run(create_sdk_upload(*cloud, *database, {}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "API error: Video meeting recording is not available in this environment yet.");

  fake.on_rest("POST", "recorder/dazize/sdk-upload", FakeReply::json(200, R"({"sdkUploadId":"u"})"));
  auto bad = run(create_sdk_upload(*cloud, *database, {}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Parse error: ")) << bad.error().message;

  fake.on_rest("POST", "recorder/dazize/refresh-asset", FakeReply::json(200, "{}"));
  auto refreshed = run(refresh_asset(*cloud, "42"));
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(*refreshed, std::nullopt);
  EXPECT_EQ(fake.requests_to(ql::test::FakeCloud::rest_path("recorder/dazize/refresh-asset")).back().body,
            R"({"recordingId":"42"})");

  cloud.tokens->signed_out = true;
  auto signed_out = run(refresh_asset(*cloud, "42"));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message, "Not authenticated with Quillory");
}

}  // namespace
}  // namespace ql::dazize_desktop::test
