/*
 * Files each request in one of four lists, by kind, and opens nothing. While a failure message is
 * stored, the four request methods return it before they touch their list, so the lists hold
 * accepted requests alone. One mutex guards the message and the lists, and the getters copy a list
 * out under it.
 */
#include "platform/sim/sim_opener.hpp"

namespace ql::platform {

Result<void> SimOpener::open_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  opened_.push_back(folder);
  return {};
}

Result<void> SimOpener::reveal_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  revealed_.push_back(file);
  return {};
}

Result<void> SimOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  urls_.push_back(url);
  return {};
}

Result<void> SimOpener::open_settings_panel(std::string_view panel) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  panels_.emplace_back(panel);
  return {};
}

// The message stays until it is replaced. An empty string still counts as a failure, since the
// optional itself is what gets tested.
void SimOpener::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

std::vector<std::filesystem::path> SimOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::filesystem::path> SimOpener::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

std::vector<std::string> SimOpener::urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::vector<std::string> SimOpener::settings_panels() const {
  std::lock_guard lock(mutex_);
  return panels_;
}

}  // namespace ql::platform
