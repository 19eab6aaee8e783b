#pragma once
// A playback scope that records every file granted to it and can be told
// to refuse, for the media lookups and commands.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recordings/media_playback.hpp"

namespace ql::recordings::test {

class FakePlaybackScope final : public MediaPlaybackScope {
 public:
  Result<void> allow_file(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex_);
    if (refusal) return fail(*refusal);
    granted_.push_back(file);
    return {};
  }
  std::vector<std::filesystem::path> granted() const {
    std::lock_guard lock(mutex_);
    return granted_;
  }

  std::optional<std::string> refusal;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> granted_;
};

}  // namespace ql::recordings::test
