// The signed-in user's profile from the fake identity provider's user-info
// endpoint.

#include <gtest/gtest.h>

#include "auth/identity_endpoints.hpp"
#include "auth/sign_in_fixture.hpp"
#include "auth/user_info.hpp"

namespace ql::auth::test {
namespace {

using ql::test::FakeIdentityProvider;
using ql::test::FakeReply;

// Runs the user-info fetch against a scripted provider and compares the outcome as text. Fetch
// waits for the call to end and serialises a success, so key order and nulls are compared too,
// while a failure is passed on unchanged. Tokens have to be stored first, since a fetch without
// them fails before the endpoint is asked. The count of user-info requests tells a refusal made
// locally from one made by the provider.
class UserInfoTest : public SignInTest {
 protected:
  Result<std::string> fetch(E requested) {
    auto info = run(fetch_user_info(*cloud, requested));
    if (!info) return std::unexpected(info.error());
    return to_json(*info).dump();
  }
  std::size_t userinfo_requests() { return fake.requests_to(FakeIdentityProvider::path("userinfo")).size(); }
  void answer_userinfo(FakeReply reply) {
    fake.server().on("GET", FakeIdentityProvider::path("userinfo"), std::move(reply));
  }
};

TEST_F(UserInfoTest, RepliesTheSixClaimsInOrderWithTheBearerToken) {
  auto issued = store_tokens(std::chrono::hours(1));
  auto reply = fetch(E::Production);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply,
            R"({"email":"ada@example.com","name":"Ada Lovelace","preferred_username":"ada","given_name":"Ada",)"
            R"("family_name":"Lovelace","sub":"user-1"})");
  auto requests = fake.requests_to(FakeIdentityProvider::path("userinfo"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.get("Authorization"), "Bearer " + issued.access_token);
}

TEST_F(UserInfoTest, TokensOfAnotherEnvironmentAreRefusedBeforeAnythingIsSent) {
  store_tokens(std::chrono::hours(1), 3600, E::Staging);
  auto reply = fetch(E::Production);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "Authentication error: logged into staging but requested production. Please logout and login again.");
  // The environment check comes before the request, so a staging token does not reach the
  // production endpoint.
  EXPECT_EQ(userinfo_requests(), 0u);
}

TEST_F(UserInfoTest, FailuresReadAsTheirTexts) {
  EXPECT_EQ(fetch(E::Production).error().message, "Not authenticated");

  store_tokens(std::chrono::hours(1));
  // The stored token still has an hour to run, so it is sent and the refusal comes from the
  // provider as a 401.
  fake.identity().revoke_access_tokens();
  EXPECT_EQ(fetch(E::Production).error().message, "User info request failed with status 401 Unauthorized");
  EXPECT_EQ(userinfo_requests(), 1u);  // no refresh, no retry

  answer_userinfo(FakeReply::text(200, "<html>"));
  auto not_json = fetch(E::Production);
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().message.starts_with("Failed to parse user info: ")) << not_json.error().message;

  // The text is well-formed apart from naming `sub` twice, and a repeated claim is a parse
  // failure, not a case where the last one wins.
  answer_userinfo(FakeReply::json(200, R"({"sub":"a","sub":"b"})"));
  EXPECT_TRUE(fetch(E::Production).error().message.starts_with("Failed to parse user info: "));
}

TEST_F(UserInfoTest, MissingAndNullClaimsAreNullAndOthersAreDropped) {
  store_tokens(std::chrono::hours(1));
  answer_userinfo(FakeReply::json(200, R"({"sub":"only","email":null,"email_verified":true,"groups":["x"]})"));
  // A failed fetch becomes an empty string here, which cannot equal the expected text.
  EXPECT_EQ(fetch(E::Production).value_or(""),
            R"({"email":null,"name":null,"preferred_username":null,"given_name":null,"family_name":null,"sub":"only"})");
}

}  // namespace
}  // namespace ql::auth::test
