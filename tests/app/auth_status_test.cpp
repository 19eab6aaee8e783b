/*
 * Checks how the answer of a token store becomes the sign-in reply, with a fake store that returns
 * one fixed result per case.
 */
#include <gtest/gtest.h>

#include "app/auth_status.hpp"

namespace ql::app::test {
namespace {

using nlohmann::json;

class FakeTokenStore final : public TokenStore {
 public:
  explicit FakeTokenStore(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> stored_tokens_environment() const override { return answer_; }

 private:
  Result<std::string> answer_;
};

TEST(AuthStatus, SignedInOnlyWithAKnownEnvironment) {
  const json signed_out{{"authenticated", false}, {"environment", nullptr}};
  struct Case {
    Result<std::string> answer;
    json expected;
  };
  // Matching is exact, case included: "production" signs in, while "Production" is a successful
  // answer that still reads as signed out. Both failure texts give that same reply, so the error
  // does not show in it.
  const std::vector<Case> cases = {
      {std::string("production"), json{{"authenticated", true}, {"environment", "production"}}},
      {std::string("staging"), json{{"authenticated", true}, {"environment", "staging"}}},
      {std::string("local"), json{{"authenticated", true}, {"environment", "local"}}},
      {fail("Not authenticated"), signed_out},
      {fail("expected value at line 1 column 1"), signed_out},
      {std::string("Production"), signed_out},
  };
  for (const auto& c : cases) {
    FakeTokenStore store(c.answer);
    EXPECT_EQ(auth_status(&store), c.expected);
  }
  // Having no store counts as signed out too.
  EXPECT_EQ(auth_status(nullptr), signed_out);
}

}  // namespace
}  // namespace ql::app::test
