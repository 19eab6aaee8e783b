#pragma once
// SimOpener: records every folder it is asked to open; can be told to fail.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace ql::platform {

class SimOpener final : public Opener {
 public:
  Result<void> open_folder(const std::filesystem::path& folder) override;
  // Every later call fails with `message` (nullopt: succeed again).
  void fail_with(std::optional<std::string> message);
  std::vector<std::filesystem::path> opened() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<std::filesystem::path> opened_;
};

}  // namespace ql::platform
