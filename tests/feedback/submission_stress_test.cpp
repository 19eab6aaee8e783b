// Several feedback submissions at once on the multi-threaded runtime: each
// runs its two routes on tasks of their own over one client, reads the
// shared state and stores, and clears crash reports; every one must end
// delivered, with every request seen once.

#include <gtest/gtest.h>

#include <fstream>

#include "app/startup_health.hpp"
#include "feedback/submission.hpp"
#include "support/feedback_services.hpp"
#include "support/net/fake_server.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::feedback {
namespace {

using test::FakeReply;

TEST(FeedbackSubmissionStress, ConcurrentSubmissionsAllDeliver) {
  test::RealApp fx(RuntimeOptions{3, 2});
  test::FakeServer webhook;
  test::FakeServer api;
  webhook.on("POST", "/services/T/B/x", FakeReply::text(200, "ok"));
  api.on("POST", "/v3/rest/people", FakeReply::json(201, R"({"id":5})"));
  api.on("POST", "/v3/rest/feedback-sources/826/records", FakeReply::json(201, "{}"));
  std::filesystem::create_directories(fx.home.app_data());
  std::ofstream(fx.home.app_data() / kFeedbackConfigFile)
      << nlohmann::json{{"feedback_webhook_url", webhook.url("/services/T/B/x")},
                        {"feedback_api_key", "key-1"},
                        {"feedback_api_base_url", api.url("")},
                        {"general_feedback_source_id", "826"},
                        {"call_rating_source_id", "827"}}
             .dump();
  test::sign_in(fx.app, "token-1", std::nullopt);
  fx.state.manage<app::StartupHealth>(std::make_shared<app::StartupHealth>(app::StartupHealthOptions{"1.0.0", {}}));
  const auto services = test::feedback_services(fx.app, *test::managed_cloud_services(fx.app));

  constexpr int kSubmissions = 6;
  std::vector<JoinHandle<Result<void>>> handles;
  for (int i = 0; i < kSubmissions; ++i)
    handles.push_back(
        spawn<Result<void>>(fx.runtime->executor(), send_feedback(services, {.feedback = "report " + std::to_string(i),
                                                                             .feedback_type = "Feedback",
                                                                             .user_email = "jane.doe@example.com"})));
  for (auto& h : handles) {
    auto result = fx.runtime->block_on(h.join());
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
  }
  EXPECT_EQ(webhook.requests().size(), static_cast<std::size_t>(kSubmissions));
  EXPECT_EQ(api.requests().size(), static_cast<std::size_t>(2 * kSubmissions));
}

}  // namespace
}  // namespace ql::feedback
