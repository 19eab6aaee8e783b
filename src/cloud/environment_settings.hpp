#pragma once
// The environment settings as the environment commands read and write them:
// the status record the front end is told, the three keys written together
// with a rollback when the save fails, and the local API base override's
// stored form ("local_api_base") behind get_local_api_base and
// set_local_api_base.

#include <memory>
#include <optional>
#include <string>

#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

// What the front end is told about the environment in use.
struct EnvironmentStatus {
  QuilloryEnvironment environment = QuilloryEnvironment::Production;
  std::optional<std::string> workspace_id;
  bool did_logout = false;
  bool operator==(const EnvironmentStatus&) const = default;
};

inline auto json_declaration(std::type_identity<QuilloryEnvironment>) {
  using E = QuilloryEnvironment;
  return json::decl::enumeration<E>("QuilloryEnvironment",
                                    {{E::Production, "production"}, {E::Staging, "staging"}, {E::Local, "local"}});
}

// The status as the environment commands reply it and
// "quillory-environment-changed" carries it: the environment also as the
// two flags the settings store keeps, and the workspace null when none.
struct EnvironmentStatusReply {
  QuilloryEnvironment environment = QuilloryEnvironment::Production;
  bool use_staging = false;
  bool use_local = false;
  std::optional<std::string> workspace_id;
  bool did_logout = false;
};
inline auto json_declaration(std::type_identity<EnvironmentStatusReply>) {
  using namespace json::decl;
  using R = EnvironmentStatusReply;
  return record<R>("EnvironmentStatus", field("environment", &R::environment), field("useStaging", &R::use_staging),
                   field("useLocal", &R::use_local), field("workspaceId", &R::workspace_id),
                   field("didLogout", &R::did_logout));
}
EnvironmentStatusReply environment_status_reply(const EnvironmentStatus& status);

// The reply as a value tree: {"environment", "useStaging", "useLocal",
// "workspaceId", "didLogout"} in this order.
nlohmann::ordered_json to_json(const EnvironmentStatus& status);

// The status of `environment`: "selected_workspace" exactly as stored when
// it holds a string that is not blank, else none. Fails with the settings
// store's error text when it cannot be opened; writes nothing.
Result<EnvironmentStatus> build_environment_status(SettingsStores& settings, QuilloryEnvironment environment,
                                                   bool did_logout);

// The values of "use_staging", "use_local_ql" and "selected_workspace";
// none means the key is deleted when written.
struct EnvironmentSettingsValues {
  std::optional<nlohmann::json> use_staging;
  std::optional<nlohmann::json> use_local_ql;
  std::optional<nlohmann::json> selected_workspace;
};

// Sets or deletes the three keys in the open store (not saved).
void write_environment_settings(SettingsStore& store, const EnvironmentSettingsValues& values);

// Writes `next` and saves. When the save fails, writes `previous` back and
// saves again, and fails with "Failed to persist the Quillory environment;
// the environment was not changed: <first error>", or, when that save fails
// too, "Failed to persist the Quillory environment: <first error>; failed to
// persist the environment rollback: <second error>".
Result<void> persist_environment_settings(EnvironmentSettingsValues previous, EnvironmentSettingsValues next,
                                          SettingsStore& store);

// get_local_api_base: the text stored under "local_api_base" (as the user
// entered it, not the normalised override); "" when absent or not a
// string. Fails with the store's error text.
Result<std::string> get_local_api_base(SettingsStores& settings);

// set_local_api_base: stores the trimmed `url` under "local_api_base" (a
// missing or blank one deletes the key), saves, then sets the override from
// `url`. A value the override refuses (see normalize_local_api_base) fails
// before anything changes. A failed save puts the key's previous value back
// in the store, keeps the override, and fails with the save's error text.
Result<void> set_local_api_base(SettingsStores& settings, std::optional<std::string> url);

// Start-up: the override from "local_api_base" when it holds a string; none
// otherwise. A store that cannot be opened leaves the override absent; a
// stored value the override refuses is logged and leaves it absent.
void apply_stored_local_api_base(std::optional<std::string_view> stored);

}  // namespace ql::cloud
