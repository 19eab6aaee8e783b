// Switching a recording's public link on, and the early announcement of a
// screen recording's cloud copy.

#include "upload/public_link.hpp"

#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"
#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "upload/upload_records.hpp"
#include "upload_fixture.hpp"

namespace ql::upload::test {
namespace {

// Runs the two public link calls against a fake cloud and an event bus. answer() sets the reply
// for one recording's route and enable() runs the call to its end; the tests then read the
// requests the fake kept or the events the recorder heard. The route is built from this lowercase
// id, so a request that spells it otherwise does not match.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class PublicLinkTest : public UploadTest {
 protected:
  ::ql::test::FakeCloud fake;
  EventBus events;
  // Members are built in the order they are declared: http takes its trust from fake, and cloud
  // takes events and http. Each has to stay below what it uses.
  std::shared_ptr<cloud::CloudHttpClients> http = std::make_shared<cloud::CloudHttpClients>(fake.trust());
  cloud::ScopedCloudHttpClients scope{http};
  cloud::CloudServices cloud = cloud::make_cloud_services(
      *rt, events, settings, http,
      std::make_shared<ServiceSlot<cloud::AccessTokens>>(std::make_shared<::ql::test::FixedAccessTokens>("token-1")));

  Result<std::string> enable(std::string id, cloud::QuilloryEnvironment e = cloud::QuilloryEnvironment::Production) {
    auto got = drive(enable_recording_public_link(cloud, std::move(id), "ws-1", e), 0s);
    EXPECT_TRUE(got);
    // got is empty when the call did not end within the limit, so it must not be dereferenced
    // then.
    return got ? *got : fail("did not end");
  }
  void answer(std::uint16_t status, std::string body) {
    fake.on_rest("PUT", fmt::format("sharing/resources/recording/{}/public-link", kId),
                 ::ql::test::FakeReply{.status = status, .body = std::move(body)}, false);
  }
};

TEST_F(PublicLinkTest, SendsTheCanonicalIdAndAnswersTheUrl) {
  answer(200, R"({"publicLink":{"enabled":true,"url":"https://quillory.com/s/abc"}})");
  // The spaces are trimmed and the letters lowered before the path is built.
  auto url = enable("  0F8FAD5B-D9CB-469F-A165-70867728950E ");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(*url, "https://quillory.com/s/abc");
  const auto sent = fake.requests_to(fmt::format("/v3/rest/sharing/resources/recording/{}/public-link", kId));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"enabled":true})");
  EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer token-1");
  EXPECT_EQ(sent[0].headers.get("x-quillory-organization-key"), "ws-1");

  const std::size_t before = fake.requests().size();
  auto invalid = enable("not-a-uuid");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, kInvalidRecordingId);
  EXPECT_EQ(fake.requests().size(), before) << "nothing is sent for an invalid id";
}

TEST_F(PublicLinkTest, RefusalsAndLinksLeftOff) {
  struct Case {
    std::uint16_t status;
    const char* body;
    const char* error;
  };
  // A 200 alone is no success: the reply also has to say enabled and carry a url that is more than
  // spaces.
  const Case cases[] = {
      {404, "{}", "Quillory could not make this recording public (status 404 Not Found)"},
      {200, R"({"publicLink":{"enabled":false,"url":"https://q/s"}})", kNoPublicLink},
      {200, R"({"publicLink":{"enabled":true,"url":"  "}})", kNoPublicLink},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body);
    auto got = enable(kId);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST_F(PublicLinkTest, OnlyAScreenRecordingIsAnnounced) {
  EventRecorder recorder(events);
  ql::test::TempDir media;
  db::Recording screen = finished("rec-s", media.path() / "rec-s", true);
  screen.capture_mode = "screen";
  insert(screen);
  insert(finished("rec-a", media.path() / "rec-a"));
  // rec-s comes last, and the single payload expected below shows that the audio recording and the
  // unknown id passed without an event or an error.
  for (const char* id : {"rec-a", "nobody", "rec-s"})
    ASSERT_TRUE(drive(
        [](Task<void> t) -> Task<bool> {
          // The wrapper gives drive a value to return. The task is a parameter, so it lives in the
          // coroutine's own frame, and the lambda captures nothing that could end before it.
          co_await std::move(t);
          co_return true;
        }(announce_screen_recording_share(db, events, id, "cloud-1", "ws-1", false, true)),
        0s));
  EXPECT_EQ(recorder.payload_texts_of("screen-recording-share-ready"),
            (std::vector<std::string>{R"({"localRecordingId":"rec-s","cloudRecordingId":"cloud-1","workspaceId":"ws-1",)"
                                      R"("useStaging":false,"useLocal":true})"}));
}

}  // namespace
}  // namespace ql::upload::test
