// Starts and completes sign-in, signs out and fetches the user's profile. The sign-in and profile
// commands pass the call on to the auth code, two of them with an environment taken from the
// call's flags. Sign-out does its work here in a fixed order: read the account, restore the
// provider preferences, clear the tokens, announce the change, clean the search catalogue and
// refresh the tray.
#define QL_LOG_TARGET "quillory_recorder_lib::commands::auth"
#include "commands/bodies/sign_in.hpp"

#include "app/tray_agenda.hpp"
#include "auth/oauth.hpp"
#include "auth/sign_in_services.hpp"
#include "auth/token_store.hpp"
#include "auth/user_info.hpp"
#include "commands/services.hpp"
#include "core/logger.hpp"
#include "db/catalog_cleanup.hpp"
#include "db/database.hpp"
#include "db/search.hpp"
#include "dictation/provider_restore.hpp"

namespace ql::commands::bodies {
namespace {

cloud::QuilloryEnvironment requested_environment(const Call& call) {
  return cloud::environment_from_flags(call.get_optional<bool>("useStaging"), call.get_optional<bool>("useLocal"));
}

// Sign-out step 5: the signed-out user's rows of the local cloud search
// catalogue; logs its outcome and never fails.
Task<void> clean_up_search_catalogue(platform::AppHandle& app,
                                     std::optional<std::pair<std::string, cloud::QuilloryEnvironment>> scope) {
  auto database = app.state.try_get<db::Database>();
  if (!database) {
    QL_WARN("[Auth]", "Cloud search metadata cleanup skipped (database unavailable)");
    co_return;
  }
  // Without a scope the account stays empty and the deletion runs with no account named, which the
  // log shows as mode "all".
  std::optional<db::CatalogAccount> account;
  if (scope)
    account = db::CatalogAccount{db::catalog_account_key(scope->first),
                                 std::string(cloud::environment_name(scope->second))};
  const char* mode = account ? "account" : "all";
  // The job takes its own copy of the account, so it does not depend on this frame's variable.
  auto deleted = co_await database->run(
      [account](db::Connection& c) { return db::delete_cloud_search_catalog_rows(c, account); });
  if (deleted)
    QL_INFO("[Auth]", "Cloud search metadata cleanup completed (mode={}, rows={})", mode, *deleted);
  else
    QL_WARN("[Auth]", "Cloud search metadata cleanup failed (mode={})", mode);
}

}  // namespace

Result<std::string> start_auth_flow(Call& call) {
  // The callback keeps its own copy of the app handle, since it may run after this call has
  // returned. It is mutable because the refresh needs a handle that is not const.
  return auth::start_auth_flow(*services<auth::SignInServices>(call), requested_environment(call),
                               [app = call.app()]() mutable { app::refresh_tray_menu_after_auth_change(app); });
}

Task<Result<void>> handle_auth_callback(Call& call) {
  co_return co_await auth::complete_auth_callback(*services<auth::SignInServices>(call), call.get<std::string>("code"),
                                                  call.get<std::string>("state"));
}

Task<Result<void>> logout(Call& call) {
  auto& app = call.app();
  // Without a token store, both the account lookup and the clearing are skipped, and the remaining
  // steps still run.
  auto tokens = services<auth::SignInServices>(call)->token_store->get();
  // Read while the token set still exists: the clean-up needs to know whose
  // rows to delete.
  std::optional<std::pair<std::string, cloud::QuilloryEnvironment>> scope;
  if (tokens) scope = co_await run_blocking(app.runtime, [tokens] { return tokens->stored_account_subject(); });

  // A restore that fails is logged and sign-out goes on.
  auto restored =
      co_await dictation::restore_provider_preferences_backup({app.runtime, app.events, app.settings}, nullptr);
  if (!restored) QL_WARN("[Auth]", "Failed to restore pre-Quillory provider preferences");

  // An error here ends the command, so the front end is not told it is signed out while the tokens
  // are still stored. Clearing runs on the blocking pool, like the account lookup.
  if (tokens) QL_CO_TRY(co_await run_blocking(app.runtime, [tokens] { return tokens->clear_stored_tokens(); }));

  nlohmann::ordered_json changed;
  changed["authenticated"] = false;
  (void)app.events.emit("quillory-auth-changed", changed);
  // Awaited before the tray refresh, so the reply comes only after the clean-up has ended; its own
  // failure does not change the result.
  co_await clean_up_search_catalogue(app, std::move(scope));
  app::refresh_tray_menu_after_auth_change(app);
  co_return Result<void>{};
}

Task<Result<auth::UserInfo>> get_user_info(Call& call) {
  co_return co_await auth::fetch_user_info(*services<cloud::CloudServices>(call), requested_environment(call));
}

}  // namespace ql::commands::bodies
