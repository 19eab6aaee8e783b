#include "platform/app_settings.hpp"

#include "core/paths.hpp"

namespace ql::platform {

Result<std::shared_ptr<SettingsStore>> open_app_settings_file(AppHandle& app, std::string_view file_name) {
  auto dir = app_data_dir();
  if (!dir) return fail("could not resolve the application data folder");
  return app.settings.open(*dir / file_name);
}

}  // namespace ql::platform
