// Reads and writes the environment keys of one settings file and turns a status into its reply
// record. Functions taking SettingsStores open that file themselves, while
// persist_environment_settings works on a store its caller has opened. Writers change the store's
// values first and save afterwards, so a failed save is followed by putting the earlier values
// back. The local API base exists twice, as stored text and as the override, and
// set_local_api_base touches the override only once the text is saved.
#define QL_LOG_TARGET "quillory_recorder_lib::cloud::quillory::environment"
#include "cloud/environment_settings.hpp"

#include <fmt/format.h>

#include "cloud/endpoints.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "platform/app_settings.hpp"

namespace ql::cloud {
namespace {

constexpr std::string_view kEnvironmentSettingsFile = "settings.json";
constexpr std::string_view kLocalApiBaseKey = "local_api_base";

// None deletes the key; an optional holding a JSON null is a value and is stored as null.
void put_or_remove(SettingsStore& store, std::string_view key, const std::optional<nlohmann::json>& value) {
  if (value)
    store.set(key, *value);
  else
    store.remove(key);
}

// A save that cannot even serialise the values (text that is not UTF-8)
// fails like a write would.
Result<void> save_store(SettingsStore& store) {
  // Only the JSON library's exceptions become an error result; others pass through to the caller.
  try {
    return store.save();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

EnvironmentStatusReply environment_status_reply(const EnvironmentStatus& status) {
  return {status.environment, status.environment == QuilloryEnvironment::Staging,
          status.environment == QuilloryEnvironment::Local, status.workspace_id, status.did_logout};
}

nlohmann::ordered_json to_json(const EnvironmentStatus& status) {
  // Goes through text so that the record's declaration alone fixes member names and order;
  // ordered_json keeps that order, where plain json would sort the keys.
  return nlohmann::ordered_json::parse(json::write(environment_status_reply(status)));
}

Result<EnvironmentStatus> build_environment_status(SettingsStores& settings, QuilloryEnvironment environment,
                                                   bool did_logout) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, kEnvironmentSettingsFile));
  EnvironmentStatus status{environment, std::nullopt, did_logout};
  auto workspace = store->get("selected_workspace");
  // is_string has to be tested before get_ref, which throws for any other type.
  if (workspace && workspace->is_string() && !text::is_blank(workspace->get_ref<const std::string&>()))
    status.workspace_id = workspace->get<std::string>();
  return status;
}

void write_environment_settings(SettingsStore& store, const EnvironmentSettingsValues& values) {
  put_or_remove(store, "use_staging", values.use_staging);
  put_or_remove(store, "use_local_ql", values.use_local_ql);
  put_or_remove(store, "selected_workspace", values.selected_workspace);
}

Result<void> persist_environment_settings(EnvironmentSettingsValues previous, EnvironmentSettingsValues next,
                                          SettingsStore& store) {
  // This overwrites the keys before the outcome is known, so `previous` must hold what they had
  // before the call; a none in it deletes that key on rollback.
  write_environment_settings(store, next);
  auto saved = save_store(store);
  if (saved) return {};
  write_environment_settings(store, previous);
  auto rolled_back = save_store(store);
  if (rolled_back)
    return fail(fmt::format("Failed to persist the Quillory environment; the environment was not changed: {}",
                            saved.error().message));
  return fail(fmt::format("Failed to persist the Quillory environment: {}; failed to persist the environment "
                          "rollback: {}",
                          saved.error().message, rolled_back.error().message));
}

Result<std::string> get_local_api_base(SettingsStores& settings) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, kEnvironmentSettingsFile));
  auto value = store->get(kLocalApiBaseKey);
  if (value && value->is_string()) return value->get<std::string>();
  return std::string();
}

Result<void> set_local_api_base(SettingsStores& settings, std::optional<std::string> url) {
  auto store = QL_TRY(platform::open_app_settings_file(settings, kEnvironmentSettingsFile));
  // Refused before anything is stored, so the key and the override agree.
  QL_TRY(normalize_local_api_base(url));

  // Kept as raw JSON and read before the key changes, so even a value that is not a string can be
  // put back.
  const auto previous = store->get(kLocalApiBaseKey);
  std::optional<nlohmann::json> next;
  if (url && !text::is_blank(*url)) next = std::string(text::trim_white_space(*url));
  put_or_remove(*store, kLocalApiBaseKey, next);
  if (auto saved = save_store(*store); !saved) {
    // Restores the store's value only; no second save follows, unlike in
    // persist_environment_settings.
    put_or_remove(*store, kLocalApiBaseKey, previous);
    return saved;
  }
  // Passes the untrimmed `url`, the same text that normalize_local_api_base accepted above.
  return set_local_api_base_override(url);
}

void apply_stored_local_api_base(std::optional<std::string_view> stored) {
  // A refusal is followed by an explicit clear, so an override set earlier does not stay in force.
  if (auto applied = set_local_api_base_override(stored); !applied) {
    QL_WARN("[Cloud]", "Ignoring the stored local API base: {}", applied.error().message);
    (void)set_local_api_base_override(std::nullopt);
  }
}

}  // namespace ql::cloud
