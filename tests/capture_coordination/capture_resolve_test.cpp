// The capture identity (the installation id kept in the settings, the
// process's session id) and the resolve request against the fake cloud.

#include "capture_coordination/capture_resolve.hpp"

#include <gtest/gtest.h>

#include "capture_coordination/capture_identity.hpp"
#include "capture_fixture.hpp"
#include "json/uuid.hpp"

namespace ql::capture_coordination::test {
namespace {

// Checks how the installation id is loaded or made, and how a resolve request is built, sent and
// read. The fixture's resolve helper runs resolve_capture against the fake cloud, and the tests
// then inspect both the result and the requests that the fake received. The settings store is the
// shared state: it holds the installation id and the selected workspace, so tests set or remove
// those keys before they call. Some tests script the reply, while the last one lets the fake
// decide who owns the meeting.
constexpr const char* kResolvePath = "/v3/rest/recorder/captures/resolve";
constexpr const char* kWaiting = R"({"role":"waiting","meetingKey":"m","state":"joining","retryAfterMs":5000})";

class CaptureResolveTest : public CaptureCloudTest {
 protected:
  void answer(std::uint16_t status, std::string body) {
    fake.captures().script_resolve(::ql::test::FakeReply::text(status, std::move(body)));
  }
  // The meeting URL is the same for every call, so requests that differ in id or recording still
  // concern one meeting. The last test depends on this.
  cloud::CloudResult<ResolveCaptureResponse> resolve(std::string request_id = "req-1",
                                                     std::optional<std::string> local_recording_id = std::nullopt) {
    return run(resolve_capture(*cloud, ResolveCaptureRequest{.request_id = std::move(request_id),
                                                              .local_recording_id = std::move(local_recording_id),
                                                              .meeting_url = "https://meet.google.com/abc",
                                                              .capture_mode = CaptureMode::Video}));
  }
};

// True just when canonical_uuid accepts the text and returns it unchanged. An id that parses but
// is spelled another way gives false, which is how a newly made id is told from the stored
// spellings kept below.
bool is_lower_canonical_uuid(const std::string& text) {
  auto canonical = json::canonical_uuid(text);
  return canonical && *canonical == text;
}

// Any spelling that reads as a UUID is kept: upper case, without hyphens or in braces. A number,
// other text and null are each replaced by a new id.
TEST_F(CaptureResolveTest, StoredInstallationIdsAreKeptAsStoredOrReplaced) {
  struct Case {
    nlohmann::json stored;
    bool kept;
  };
  const Case cases[] = {
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {42, false},
      {"abc", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // Each pass overwrites the stored value first, so an id made for one case cannot affect the
    // next.
    settings_store()->set(kInstallationIdKey, c.stored);
    auto id = load_or_create_capture_installation_id(app.settings);
    ASSERT_TRUE(id) << id.error().message();
    if (c.kept) {
      // The comparison is with the stored spelling itself, so turning the id into canonical form
      // would fail here.
      EXPECT_EQ(*id, c.stored.get<std::string>()) << "returned unchanged, not rewritten";
    } else {
      EXPECT_TRUE(is_lower_canonical_uuid(*id)) << *id;
      EXPECT_EQ(saved_settings()[kInstallationIdKey], *id) << "the new id is saved at once";
    }
  }
  // Nothing stored: the first call saves an id and the next returns it.
  settings_store()->remove(kInstallationIdKey);
  auto first = load_or_create_capture_installation_id(app.settings);
  ASSERT_TRUE(first);
  EXPECT_EQ(saved_settings()[kInstallationIdKey], *first);
  // The second call must find the saved id; making a new one each time would give a different
  // value.
  EXPECT_EQ(*load_or_create_capture_installation_id(app.settings), *first);
  EXPECT_TRUE(is_lower_canonical_uuid(app_session_id()));
  // Equal addresses show that the function returns a reference to one lasting object, not a fresh
  // string for each call.
  EXPECT_EQ(&app_session_id(), &app_session_id());
}

TEST_F(CaptureResolveTest, IdentityFailuresAreApiErrors) {
  // The key is removed so that the call has to make and save an id; with a usable stored id the
  // failing writer might not be reached.
  settings_store()->remove(kInstallationIdKey);
  settings_store()->set_writer_for_testing(
      [](const std::filesystem::path&, std::string_view) -> Result<void> { return fail("disk full"); });
  auto unsaved = load_or_create_capture_installation_id(app.settings);
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), cloud::CloudError::api("Failed to save capture identity: disk full"));
  EXPECT_FALSE(settings_store()->has(kInstallationIdKey)) << "an id that was not saved is not handed out later";

  ::ql::test::RealApp broken;
  // A directory standing where the settings file belongs makes opening fail. It is made in a
  // second application, so the fixture's own settings are left alone.
  std::filesystem::create_directories(broken.home.app_data() / "settings.json");
  auto unopened = load_or_create_capture_installation_id(broken.app.settings);
  ASSERT_FALSE(unopened);
  EXPECT_TRUE(unopened.error().message().starts_with("API error: Failed to open settings: ")) << unopened.error().message();
}

TEST_F(CaptureResolveTest, TheBodyCarriesTheRequestAndBothIdentities) {
  answer(200, kWaiting);
  auto reply = resolve(" req-1 ");
  ASSERT_TRUE(reply) << reply.error().message();
  // The 5000 comes from the "retryAfterMs" of kWaiting.
  EXPECT_EQ(std::get<CaptureWaitingResolution>(*reply).retry_after_ms, 5000u);
  auto second = resolve();
  ASSERT_TRUE(second);

  const auto sent = fake.requests_to(kResolvePath);
  // Fatal, because the lines below index both requests.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer token-1");
  EXPECT_EQ(sent[0].headers.get("x-quillory-organization-key"), "ws-1");
  EXPECT_EQ(sent[0].headers.get("Content-Type"), "application/json");
  // ordered_json keeps the keys in the order they were sent. Plain nlohmann::json sorts them by
  // name and would hide a wrong order.
  const auto body = nlohmann::ordered_json::parse(sent[0].body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "localRecordingId", "calendarOccurrenceId", "icalUid",
                                            "occurrenceStart", "meetingUrl", "meetingTitle", "meetingPlatform",
                                            "captureMode", "installationId", "appSessionId", "claimId",
                                            "claimToken"}));
  EXPECT_EQ(body["requestId"], " req-1 ") << "the id is sent as given";
  EXPECT_EQ(body["meetingUrl"], "https://meet.google.com/abc");
  EXPECT_TRUE(body["localRecordingId"].is_null());
  EXPECT_EQ(body["installationId"], saved_settings()[kInstallationIdKey]);
  EXPECT_EQ(body["appSessionId"], app_session_id());
  // Only single values are looked up in the second body, so the sorting parser is enough.
  const auto next = nlohmann::json::parse(sent[1].body);
  // Two requests from one process must carry the same pair of identities.
  EXPECT_EQ(next["installationId"], body["installationId"]);
  EXPECT_EQ(next["appSessionId"], body["appSessionId"]);
}

TEST_F(CaptureResolveTest, ABlankRequestIdIsRefusedBeforeAnythingIsTouched) {
  // Without this removal the last check of the test could not tell whether a new identity had been
  // made.
  settings_store()->remove(kInstallationIdKey);
  auto refused = resolve("   ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "API error: Capture request ID is required.");
  EXPECT_TRUE(fake.requests_to(kResolvePath).empty());
  EXPECT_FALSE(settings_store()->has(kInstallationIdKey)) << "no identity is made for a refused request";
}

TEST_F(CaptureResolveTest, RefusalsAndRepliesThatDoNotRead) {
  struct Case {
    std::uint16_t status;
    const char* body;
    const char* error;  // the start of the error's text
  };
  // The expected texts show what becomes of the body: a 500 quotes it, a 403 puts it trimmed in
  // parentheses ("  role  " gives "(role)"), and the 401 text starts without it. A 200 with an
  // empty or unknown body is a parse error, not a success.
  const Case cases[] = {
      {500, "boom", "API error: 500 Internal Server Error: boom"},
      {401, "no", "Not authenticated with Quillory"},
      {403, "  role  ", "Your Quillory account doesn't have permission for this action (role)."},
      {429, "", "Rate limited"},
      {200, "", "Parse error: Invalid capture resolution response: "},
      {200, R"({"role":"standby","meetingKey":"m","state":"joining"})",
       "Parse error: Invalid capture resolution response: unknown variant `standby`"},
  };
  for (const auto& c : cases) {
    // The script is replaced before each call, so every case gets its own status and body.
    answer(c.status, c.body);
    auto reply = resolve();
    ASSERT_FALSE(reply) << c.status;
    EXPECT_TRUE(reply.error().message().starts_with(c.error)) << reply.error().message();
  }
}

TEST_F(CaptureResolveTest, NoContextMeansNothingIsSent) {
  settings_store()->remove("selected_workspace");
  auto unselected = resolve();
  ASSERT_FALSE(unselected);
  EXPECT_EQ(unselected.error(), cloud::CloudError::api("No workspace selected. Select a workspace in Settings > Account."));
  cloud.tokens->signed_out = true;
  // The workspace is restored so that being signed out is the one thing left to refuse the
  // request.
  settings_store()->set("selected_workspace", "ws-1");
  EXPECT_EQ(resolve().error(), cloud::CloudError::not_authenticated());
  // Covers both attempts, as the list would hold a request from either.
  EXPECT_TRUE(fake.requests_to(kResolvePath).empty());
}

TEST_F(CaptureResolveTest, TheFakeCloudGivesAMeetingToItsFirstInstallation) {
  auto first = resolve("req-a", "rec-1");
  ASSERT_TRUE(first) << first.error().message();
  // The pointer refers into the variant held by first, so first must stay alive and unchanged
  // until the last use of owner.
  const auto* owner = std::get_if<CaptureOwnerResolution>(&*first);
  ASSERT_NE(owner, nullptr) << json::write(*first);
  auto again = resolve("req-b", "rec-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(std::get<CaptureOwnerResolution>(*again).claim_id, owner->claim_id) << "the owner keeps its claim";

  // Replacing the stored id makes the same application appear as another installation, because
  // resolve_capture takes the id from the settings for each request.
  settings_store()->set(kInstallationIdKey, "0f8fad5b-d9cb-469f-a165-70867728950e");
  auto other = resolve("req-c", "rec-2");
  ASSERT_TRUE(other);
  const auto* observer = std::get_if<CaptureObserverResolution>(&*other);
  ASSERT_NE(observer, nullptr) << json::write(*other);
  EXPECT_EQ(observer->claim_id, owner->claim_id);

  const auto meeting = fake.captures().meeting("https://meet.google.com/abc");
  ASSERT_TRUE(meeting);
  // The set holds just the second installation: the owner's repeated request did not turn it into
  // an observer.
  EXPECT_EQ(meeting->observers, std::set<std::string>{"0f8fad5b-d9cb-469f-a165-70867728950e"});
  const auto bodies = fake.captures().resolve_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  // Bodies are kept in order of arrival, so index 2 is the third request.
  EXPECT_EQ(nlohmann::json::parse(bodies[2])["requestId"], "req-c");
}

}  // namespace
}  // namespace ql::capture_coordination::test
