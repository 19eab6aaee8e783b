#pragma once
// An access-token provider that hands out a fixed token (and counts how
// often it was asked), for tests of the cloud clients. Tests of the sign-in
// subsystem itself use its real token store and provider instead.

#include <atomic>
#include <string>

#include "cloud/auth_context.hpp"

namespace ql::test {

class FixedAccessTokens final : public cloud::AccessTokens {
 public:
  explicit FixedAccessTokens(std::string token) : token_(std::move(token)) {}

  Task<Result<std::string>> get_valid_access_token() override {
    ++asked;
    if (signed_out) co_return fail(std::string(cloud::kNotAuthenticatedText));
    co_return token_;
  }
  Task<Result<std::string>> refresh_rejected_access_token(std::string) override {
    ++refreshed;
    if (signed_out) co_return fail(std::string(cloud::kNotAuthenticatedText));
    co_return token_;
  }

  // While true, every call fails as when nobody is signed in.
  std::atomic<bool> signed_out{false};
  std::atomic<int> asked{0};
  std::atomic<int> refreshed{0};

 private:
  std::string token_;
};

}  // namespace ql::test
