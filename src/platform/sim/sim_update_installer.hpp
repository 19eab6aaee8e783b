#pragma once
// An update installer that keeps a copy of every package handed to it and
// can be told to fail, for the updater's tests.

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater.hpp"

namespace ql::platform {

class SimUpdateInstaller final : public UpdateInstaller {
 public:
  struct Install {
    std::string version;
    std::string bytes;
  };

  Result<void> install(const std::filesystem::path& package, std::string_view version) override {
    std::ifstream in(package, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard lock(mutex_);
    installs_.push_back({std::string(version), std::move(bytes)});
    if (failure_) return fail(*failure_);
    return {};
  }

  void fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // What unavailable_reason() answers from now on.
  void set_unavailable_reason(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(reason);
  }
  std::optional<std::string> unavailable_reason() const override {
    std::lock_guard lock(mutex_);
    return unavailable_;
  }
  std::vector<Install> installs() const {
    std::lock_guard lock(mutex_);
    return installs_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Install> installs_;
  std::optional<std::string> failure_;
  std::optional<std::string> unavailable_;
};

}  // namespace ql::platform
