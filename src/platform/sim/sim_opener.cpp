#include "platform/sim/sim_opener.hpp"

namespace ql::platform {

Result<void> SimOpener::open_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  opened_.push_back(folder);
  return {};
}

void SimOpener::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<std::filesystem::path> SimOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace ql::platform
