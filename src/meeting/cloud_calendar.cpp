#include "meeting/cloud_calendar.hpp"

#include <fmt/format.h>

#include "app/settings_values.hpp"

namespace ql::meeting {
namespace {

bool stored_true(const SettingsStore& store, std::string_view key) {
  auto value = store.get(key);
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

Result<cloud::CloudWorkspaceContext> CloudCalendar::selected_workspace(SettingsStores& settings) {
  auto store = app::open_app_settings_file(settings, "settings.json");
  if (!store) return fail(fmt::format("Failed to open settings: {}", store.error().message));
  auto workspace = (*store)->get("selected_workspace");
  if (!workspace || !workspace->is_string() || workspace->get_ref<const std::string&>().empty())
    return fail(kNoWorkspaceSelected);
  cloud::CloudWorkspaceContext context;
  context.workspace_id = workspace->get<std::string>();
  const bool local = stored_true(**store, "use_local_ql");
  context.use_local = local;
  context.use_staging = !local && stored_true(**store, "use_staging");
  return context;
}

std::shared_ptr<CloudCalendar> cloud_calendar_of(const MeetingServices& services) {
  return services.cloud_calendar;
}

}  // namespace ql::meeting
