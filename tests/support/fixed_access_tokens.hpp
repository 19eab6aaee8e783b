#pragma once
// An access-token provider that hands out a fixed token (and counts how
// often it was asked), for tests of the cloud clients. Tests of the sign-in
// subsystem itself use its real token store and provider instead.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/auth_context.hpp"

namespace ql::test {

class FixedAccessTokens final : public cloud::AccessTokens {
 public:
  explicit FixedAccessTokens(std::string token) : token_(std::move(token)) {}

  Task<Result<std::string>> get_valid_access_token() override {
    ++asked;
    if (signed_out) co_return fail(std::string(cloud::kNotAuthenticatedText));
    co_return token();
  }
  Task<Result<std::string>> refresh_rejected_access_token(std::string) override {
    ++refreshed;
    if (signed_out) co_return fail(std::string(cloud::kNotAuthenticatedText));
    if (refresh_fails) co_return fail("the identity provider refused the refresh");
    {
      std::lock_guard lock(mutex_);
      if (rotation_) token_ = *std::exchange(rotation_, std::nullopt);
    }
    co_return token();
  }

  // The next refresh hands out `next` (and every call after it).
  void rotate_on_refresh(std::string next) {
    std::lock_guard lock(mutex_);
    rotation_ = std::move(next);
  }
  std::string token() const {
    std::lock_guard lock(mutex_);
    return token_;
  }

  // While true, every call fails as when nobody is signed in.
  std::atomic<bool> signed_out{false};
  // While true, a refresh fails (the token itself is still handed out).
  std::atomic<bool> refresh_fails{false};
  std::atomic<int> asked{0};
  std::atomic<int> refreshed{0};

 private:
  mutable std::mutex mutex_;
  std::string token_;
  std::optional<std::string> rotation_;
};

}  // namespace ql::test
