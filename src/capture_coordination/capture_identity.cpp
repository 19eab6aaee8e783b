#include "capture_coordination/capture_identity.hpp"

#include <mutex>

#include <fmt/format.h>

#include "core/random_uuid.hpp"
#include "json/uuid.hpp"
#include "platform/app_settings.hpp"

namespace ql::capture_coordination {

cloud::CloudResult<std::string> load_or_create_capture_installation_id(SettingsStores& settings) {
  // Without the lock two first uses could each save an id of their own and
  // the loser's requests would carry an id the cloud never sees again.
  static std::mutex creation;
  std::lock_guard lock(creation);
  auto store = platform::open_app_settings_file(settings, "settings.json");
  if (!store) return cloud::cloud_fail(cloud::CloudError::api(fmt::format("Failed to open settings: {}", store.error().message)));
  const auto stored = (*store)->get(kInstallationIdKey);
  if (stored && stored->is_string()) {
    const auto& text = stored->get_ref<const std::string&>();
    if (json::Uuid::parse(text)) return text;
  }
  std::string id = new_uuid_v4();
  (*store)->set(kInstallationIdKey, id);
  if (auto saved = (*store)->save(); !saved) {
    // An id that never reached the disk must not be handed out later from
    // the open store: the next call tries again.
    if (stored)
      (*store)->set(kInstallationIdKey, *stored);
    else
      (*store)->remove(kInstallationIdKey);
    return cloud::cloud_fail(
        cloud::CloudError::api(fmt::format("Failed to save capture identity: {}", saved.error().message)));
  }
  return id;
}

const std::string& app_session_id() {
  static const std::string id = new_uuid_v4();
  return id;
}

}  // namespace ql::capture_coordination
