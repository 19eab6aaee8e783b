#include "commands/bodies/workspace_environment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/tray_agenda.hpp"
#include "auth/token_store.hpp"
#include "auth/workspace_list.hpp"
#include "auth/workspace_switch.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "cloud/environment_settings.hpp"
#include "commands/services.hpp"
#include "dictation/provider_restore.hpp"
#include "llm/provider_settings.hpp"
#include "platform/app_settings.hpp"
#include "recording_core/session_setup.hpp"

namespace ql::commands::bodies {
namespace {

using cloud::QuilloryEnvironment;
using nlohmann::json;

constexpr const char* kSelectedWorkspaceKey = "selected_workspace";

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Puts `previous` back under the key (deletes it when it was absent).
void restore_key(SettingsStore& store, const char* key, const std::optional<json>& previous) {
  if (previous) store.set(key, *previous);
  else store.remove(key);
}

nlohmann::ordered_json signed_out_by_switch() {
  nlohmann::ordered_json payload;
  payload["authenticated"] = false;
  payload["credentialsReplaced"] = true;
  return payload;
}

void refresh_tray(platform::AppHandle& app) { app::refresh_tray_menu_after_auth_change(app); }

Task<Result<void>> clear_tokens(platform::AppHandle& app) {
  auto tokens = app.state.try_get<auth::TokenStore>();
  if (!tokens) co_return Result<void>{};
  co_return co_await run_blocking(app.runtime, [tokens] { return tokens->clear_stored_tokens(); });
}

Task<Result<llm::ProviderBackendSnapshot>> read_provider_snapshot(platform::AppHandle& app) {
  auto guard = co_await llm::provider_settings_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(app, "settings.json"));
  co_return llm::read_provider_backend_snapshot(*store);
}

void write_snapshot(SettingsStore& store, const llm::ProviderBackendSnapshot& snapshot) {
  for (std::size_t i = 0; i < llm::kProviderKeys.size(); ++i)
    llm::store_set_or_delete_key(store, llm::kProviderKeys[i], snapshot.slots[i]);
}

// The provider choices back to `before` when a switch failed before its
// tokens were cleared.
Task<Result<void>> roll_back_providers(platform::AppHandle& app, const llm::ProviderBackendSnapshot& before) {
  auto guard = co_await llm::provider_settings_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(app, "settings.json"));
  const auto now = llm::read_provider_backend_snapshot(*store);
  if (now == before) co_return Result<void>{};
  write_snapshot(*store, before);
  if (auto saved = store->save(); !saved) {
    write_snapshot(*store, now);
    if (auto again = store->save(); !again)
      co_return fail(fmt::format(
          "Failed to persist the Quillory provider rollback: {}; failed to restore the provider cache after rollback "
          "failure: {}",
          saved.error().message, again.error().message));
    co_return fail(fmt::format("Failed to persist the Quillory provider rollback: {}", saved.error().message));
  }
  nlohmann::ordered_json transcription;
  transcription["backend"] = recording_core::read_transcription_backend(app.settings);
  transcription["modelId"] = nullptr;
  (void)app.events.emit("transcription-backend-changed", transcription);
  (void)app.events.emit("assistant-backend-changed", nullptr);
  (void)app.events.emit("summarization-backend-changed", nullptr);
  co_return Result<void>{};
}

std::optional<std::string> workspace_of(const std::optional<json>& value) {
  if (value && value->is_string() && !is_blank(value->get_ref<const std::string&>())) return value->get<std::string>();
  return std::nullopt;
}

}  // namespace

Task<Result<std::vector<auth::OrganizationData>>> get_workspaces(Call& call) {
  co_return co_await auth::fetch_workspaces(
      *services<cloud::CloudServices>(call),
      cloud::environment_from_flags(call.get_optional<bool>("useStaging"), call.get_optional<bool>("useLocal")));
}

Task<Result<void>> set_selected_workspace(Call& call) {
  auto& app = call.app();
  // A blank id selects no workspace: nothing in the cloud answers to it,
  // and the workspace's engine defaults need a workspace to apply to.
  auto workspace = call.get_optional<std::string>("workspaceId");
  if (workspace && is_blank(*workspace)) workspace.reset();

  auto guard = co_await auth::workspace_switch_lock().lock();
  auto store = QL_CO_TRY(platform::open_app_settings_file(app, "settings.json"));
  const auto previous = store->get(kSelectedWorkspaceKey);
  store->set(kSelectedWorkspaceKey, workspace ? json(*workspace) : json(nullptr));
  if (auto saved = store->save(); !saved) {
    restore_key(*store, kSelectedWorkspaceKey, previous);
    if (auto again = store->save(); !again)
      co_return fail(fmt::format(
          "Failed to persist the selected Quillory workspace: {}; failed to persist the workspace rollback: {}",
          saved.error().message, again.error().message));
    co_return fail(fmt::format("Failed to persist the selected Quillory workspace; the workspace was not changed: {}",
                               saved.error().message));
  }

  Result<bool> providers = workspace ? co_await llm::apply_quillory_provider_defaults(*services<llm::LlmServices>(call))
                                     : co_await dictation::restore_provider_preferences_backup(
                                           {app.runtime, app.events, app.settings}, nullptr);
  if (!providers) {
    restore_key(*store, kSelectedWorkspaceKey, previous);
    if (auto again = store->save(); !again)
      co_return fail(fmt::format(
          "Failed to update Quillory provider defaults: {}; failed to persist the workspace rollback: {}",
          providers.error().message, again.error().message));
    co_return fail(fmt::format("Failed to update Quillory provider defaults; the workspace was not changed: {}",
                               providers.error().message));
  }

  nlohmann::ordered_json changed;
  changed["workspaceId"] = workspace ? nlohmann::ordered_json(*workspace) : nlohmann::ordered_json(nullptr);
  (void)app.events.emit("quillory-workspace-changed", changed);
  refresh_tray(app);
  co_return Result<void>{};
}

Task<Result<cloud::EnvironmentStatusReply>> get_quillory_environment(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto status = QL_CO_TRY(
      cloud::build_environment_status(cloud->settings, cloud::settings_environment(cloud->environment), false));
  co_return cloud::environment_status_reply(status);
}

Task<Result<cloud::EnvironmentStatusReply>> set_quillory_environment(Call& call) {
  auto& app = call.app();
  auto cloud = services<cloud::CloudServices>(call);
  // The table's decoding admits only the three names.
  const QuilloryEnvironment requested =
      cloud::parse_environment_name(call.get<std::string>("environment")).value_or(QuilloryEnvironment::Production);

  auto guard = co_await auth::workspace_switch_lock().lock();
  const QuilloryEnvironment in_use = cloud::settings_environment(cloud->environment);
  const auto stored = cloud::stored_tokens_environment(cloud->environment);
  const bool other_tokens = stored && *stored != requested;
  const bool changes = requested != in_use || other_tokens;

  auto store = QL_CO_TRY(platform::open_app_settings_file(app, "settings.json"));
  const cloud::EnvironmentSettingsValues previous{store->get("use_staging"), store->get("use_local_ql"),
                                                  store->get(kSelectedWorkspaceKey)};
  const cloud::EnvironmentSettingsValues next{
      json(requested == QuilloryEnvironment::Staging), json(requested == QuilloryEnvironment::Local),
      changes ? std::optional<json>(json(nullptr)) : previous.selected_workspace};
  const auto before = QL_CO_TRY(co_await read_provider_snapshot(app));

  bool signed_out = false;
  std::optional<std::string> failure;
  if (other_tokens) {
    if (auto cleared = co_await clear_tokens(app); !cleared)
      failure = fmt::format(
          "Failed to clear credentials for the current Quillory environment; the environment was not changed: {}",
          cleared.error().message);
    else
      signed_out = true;
  }
  if (!failure && changes) {
    if (auto restored =
            co_await dictation::restore_provider_preferences_backup({app.runtime, app.events, app.settings}, nullptr);
        !restored)
      failure = fmt::format("Failed to restore provider preferences while switching environments: {}",
                            restored.error().message);
  }
  if (!failure) {
    if (auto persisted = cloud::persist_environment_settings(previous, next, *store); !persisted)
      failure = persisted.error().message;
  }

  if (failure && signed_out) {
    // The tokens are gone: whatever else failed, the recorder is signed out
    // in the requested environment, and the front end must hear so.
    store->set("use_staging", *next.use_staging);
    store->set("use_local_ql", *next.use_local_ql);
    store->set(kSelectedWorkspaceKey, nullptr);
    auto saved = store->save();
    (void)app.events.emit("quillory-environment-changed",
                          cloud::to_json(cloud::EnvironmentStatus{requested, std::nullopt, true}));
    (void)app.events.emit("quillory-auth-changed", signed_out_by_switch());
    refresh_tray(app);
    if (!saved)
      co_return fail(fmt::format("{}; credentials were cleared, but the signed-out environment could not be persisted: {}",
                                 *failure, saved.error().message));
    co_return fail(fmt::format("{}; credentials were cleared and the app was signed out", *failure));
  }
  if (failure) {
    if (auto rolled_back = co_await roll_back_providers(app, before); !rolled_back)
      co_return fail(fmt::format("{}; failed to restore provider preferences: {}", *failure,
                                 rolled_back.error().message));
    co_return fail(*failure);
  }

  auto status = cloud::build_environment_status(app.settings, requested, signed_out);
  if (!status) {
    // The switch took effect; a sign-out must still reach the front end,
    // with what this run knows of the new status.
    if (signed_out) {
      (void)app.events.emit(
          "quillory-environment-changed",
          cloud::to_json(cloud::EnvironmentStatus{requested, workspace_of(next.selected_workspace), true}));
      (void)app.events.emit("quillory-auth-changed", signed_out_by_switch());
      refresh_tray(app);
    }
    co_return std::unexpected(std::move(status.error()));
  }
  (void)app.events.emit("quillory-environment-changed", cloud::to_json(*status));
  if (signed_out) (void)app.events.emit("quillory-auth-changed", signed_out_by_switch());
  refresh_tray(app);
  co_return cloud::environment_status_reply(*status);
}

}  // namespace ql::commands::bodies
