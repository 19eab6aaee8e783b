#pragma once
// SimOpener: records every folder, link and settings panel it is asked to
// open; can be told to fail.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace ql::platform {

class SimOpener final : public Opener {
 public:
  Result<void> open_folder(const std::filesystem::path& folder) override;
  Result<void> reveal_file(const std::filesystem::path& file) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> open_settings_panel(std::string_view panel) override;
  // Every later call fails with `message` (nullopt: succeed again).
  void fail_with(std::optional<std::string> message);
  std::vector<std::filesystem::path> opened() const;
  std::vector<std::filesystem::path> revealed() const;
  std::vector<std::string> urls() const;
  std::vector<std::string> settings_panels() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<std::filesystem::path> opened_;
  std::vector<std::filesystem::path> revealed_;
  std::vector<std::string> urls_;
  std::vector<std::string> panels_;
};

}  // namespace ql::platform
