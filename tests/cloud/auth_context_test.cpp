// The cloud authorisation context: its environment, the check against the
// stored tokens' environment, the token and the workspace, in their order.

#include "cloud/auth_context.hpp"

#include <gtest/gtest.h>

#include "cloud_app.hpp"
#include "support/signed_in.hpp"

namespace ql::cloud::test {
namespace {

using nlohmann::json;
using E = QuilloryEnvironment;

class AuthContextTest : public ::testing::Test, public CloudApp {
 protected:
  CloudResult<CloudAuthContext> resolve(bool use_staging, std::optional<std::string> workspace = std::nullopt) {
    return runtime->block_on(resolve_cloud_auth_context(cloud, use_staging, std::move(workspace)));
  }
  std::shared_ptr<ql::test::FixedAccessTokens> access = std::make_shared<ql::test::FixedAccessTokens>("tok");
};

TEST_F(AuthContextTest, TheSettingsLocalChoiceWinsAndTheSelectedWorkspaceIsUsedAsStored) {
  cloud.access_tokens->fill(access);
  tokens(std::string("local"));
  settings(json{{"use_local_ql", true}, {"use_staging", true}, {"selected_workspace", " ws-1 "}});
  auto context = resolve(true);
  ASSERT_TRUE(context) << context.error().message();
  EXPECT_EQ(context->environment, E::Local);
  EXPECT_EQ(context->access_token, "tok");
  EXPECT_EQ(context->workspace_id, " ws-1 ");
  // An override is used as given, even empty.
  EXPECT_EQ(resolve(true, "")->workspace_id, "");
}

TEST_F(AuthContextTest, TokensOfAnotherEnvironmentAreRefusedBeforeAnyTokenIsFetched) {
  cloud.access_tokens->fill(access);
  tokens(std::string("staging"));
  auto refused = resolve(false, "w");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CloudError::api("Environment mismatch: logged into staging but requesting production"));
  EXPECT_EQ(access->asked, 0);
  EXPECT_EQ(resolve(true, "w")->environment, E::Staging);
}

TEST_F(AuthContextTest, NoTokenIsNotAuthenticatedBeforeTheWorkspaceIsLookedAt) {
  // Nothing stored: no environment check, and no token.
  tokens(fail("Not authenticated"));
  EXPECT_EQ(resolve(false).error(), CloudError::not_authenticated());
  cloud.access_tokens->fill(access);
  access->signed_out = true;
  EXPECT_EQ(resolve(false).error(), CloudError::not_authenticated());
  // Signed in, no workspace selected: the store's own error, after the token.
  access->signed_out = false;
  const int asked = access->asked;
  EXPECT_EQ(resolve(false).error(),
            CloudError::api("No workspace selected. Select a workspace in Settings > Account."));
  EXPECT_EQ(access->asked, asked + 1);
}

}  // namespace
}  // namespace ql::cloud::test
