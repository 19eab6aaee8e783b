// Sign-out, the selected workspace and the environment switch through the
// shell, as the front end calls them, over the real token store (on the
// simulated credential store), a real "recordings.db" and the shared
// settings store (whose saves a test can make fail).

#include <gtest/gtest.h>

#include <vector>

#include "auth/oauth.hpp"
#include "auth/sign_in_services.hpp"
#include "auth/stored_tokens.hpp"
#include "auth/token_store.hpp"
#include "db/database.hpp"
#include "db/search.hpp"
#include "platform/app_settings.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/signed_in.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;
using E = cloud::QuilloryEnvironment;
using Op = platform::SimCredentialStore::Op;

// Runs account commands against stores that the test itself can reach. The constructor makes the
// app use this token store and fetches its settings store; a test then prepares tokens, settings
// and, if it needs them, catalogue rows, calls a command by name and looks at what is left, at the
// recorded events and at the log. Failures are provoked in two places: in the simulated credential
// store and in the writer of the settings store.
class AccountCommandsTest : public SurfaceTest {
 protected:
  // The members are initialised before this body runs, so `tokens` already exists when it is
  // handed to the app.
  AccountCommandsTest() {
    ql::test::use_token_store(app, tokens);
    settings_store = *platform::open_app_settings_file(app, "settings.json");
  }

  // Not part of the constructor, because one test needs the state without a database. It has to
  // run before exec, catalogue_row or count, which dereference `database`.
  void open_database() {
    auto opened = runtime->block_on(db::open_database_in(*runtime, data.path(), {}));
    ASSERT_TRUE(opened) << opened.error().message;
    database = std::make_shared<db::Database>(std::move(*opened));
    state.manage(database);
  }
  // The statement text is captured by value, so the job owns its copy while it runs on the
  // database.
  void exec(const std::string& sql) {
    auto done = runtime->block_on(database->run([sql](db::Connection& c) { return c.execute_script(sql); }));
    ASSERT_TRUE(done) << done.error().message;
  }
  // The default condition "1" is true for each row in SQLite and so counts the whole table. A
  // failed query gives -1, which no real count can equal, so a comparison with 0 doesn't pass by
  // accident. Both arguments are pasted into the SQL and must be fixed texts of the test.
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    auto n = runtime->block_on(database->run([sql = "SELECT count(*) AS n FROM " + table + " WHERE " + where](
                                                 db::Connection& c) -> Result<std::int64_t> {
      auto st = QL_TRY(c.prepare(sql));
      auto rows = QL_TRY(st.query_all());
      return rows.at(0).integer("n").value_or(-1);
    }));
    return n.value_or(-1);
  }
  // One row in each of the three catalogue tables for the user and
  // environment.
  void catalogue_row(const std::string& subject, const std::string& environment, const std::string& entity) {
    // The user_id column holds this derived key and not the subject itself. With the bare subject
    // in the rows, the clean-up for one account would not find them.
    const auto key = db::catalog_account_key(subject);
    // The row in the sync table names no entity, so OR IGNORE lets a second entity of the same
    // account and environment be added without a conflict. The values go between single quotes as
    // they are and must not contain any.
    exec(fmt::format(
        "INSERT INTO cloud_search_catalog (workspace_id, user_id, environment, entity_type, entity_id, title) "
        "VALUES ('w', '{0}', '{1}', 'recording', '{2}', 't');"
        "INSERT INTO cloud_search_catalog_fts (workspace_id, user_id, environment, entity_type, entity_id, title) "
        "VALUES ('w', '{0}', '{1}', 'recording', '{2}', 't');"
        "INSERT OR IGNORE INTO cloud_search_catalog_sync (workspace_id, user_id, environment, synced_at, "
        "indexed_count) VALUES ('w', '{0}', '{1}', 'now', 1);",
        key, environment, entity));
  }

  // A token set whose access token carries `subject` (none: not a JWT).
  void signed_in_as(std::optional<std::string> subject, E environment) {
    // This text has no dots and hence no payload part from which a subject could be read.
    std::string access = "opaque-token";
    if (subject)
      access = "eyJhbGciOiJSUzI1NiJ9." + auth::base64url_no_padding(json{{"sub", *subject}}.dump()) + ".sig";
    // The expiry is one hour after the runtime's own clock, so under that clock the record is not
    // expired when the command runs.
    auto record = auth::make_stored_tokens(access, "refresh-1", runtime->clock().system_now(), std::chrono::hours(1),
                                           environment);
    // The record goes straight into the store, past the sign-in commands, so no event is sent and
    // no provider default is changed by it.
    ASSERT_TRUE(tokens->write_token_record(auth::write_stored_tokens(record)));
  }
  bool signed_in() { return tokens->read_token_record().has_value(); }

  // The n-th save from now fails with outcomes[n] when it holds a text.
  void scripted_saves(std::vector<std::optional<std::string>> outcomes) {
    // `saves` is the index into the outcomes and lives in the fixture, not in the writer. A second
    // script in the same test therefore has to set it back to 0 first, or it starts in the middle
    // of its list. Saves beyond the end of the list succeed, and nothing is written to disk.
    settings_store->set_writer_for_testing(
        [this, outcomes](const std::filesystem::path&, std::string_view) -> Result<void> {
          const auto n = saves++;
          if (n < outcomes.size() && outcomes[n]) return fail(*outcomes[n]);
          return {};
        });
  }
  // The user's own choices, replaced by the Quillory defaults at sign-in.
  void quillory_defaults_applied() {
    // Sets up the two keys that a restore works from: the backend now in use and the backup
    // holding "whisper". After a successful restore the backend is "whisper" again and the backup
    // key is gone.
    settings_store->set("transcription_backend", "ql_transcription");
    settings_store->set("quillory_provider_defaults_backup",
                        json{{"transcription_backend", "whisper"}, {"llm_backend", nullptr},
                             {"summarization_backend", nullptr}});
  }
  // An empty result means the key is absent, while json(nullptr) means it is there and holds null.
  // The tests rely on the difference: a cleared workspace holds null, one never chosen is absent.
  std::optional<json> setting(const char* key) { return settings_store->get(key); }

  EventRecorder recorder{events};
  // Kept as a member so that a test can make a single operation fail. It has to stay above
  // `tokens`, whose initialiser uses it, because members are initialised in the order of their
  // declaration.
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<auth::TokenStore> tokens = std::make_shared<auth::TokenStore>(
      auth::TokenStoreOptions{credentials, runtime->clock_ptr(), [this] { return std::optional(home.app_data()); }});
  std::shared_ptr<SettingsStore> settings_store;
  std::size_t saves = 0;
  ql::test::TempDir data;
  std::shared_ptr<db::Database> database;
};

// ---- logout ----

TEST_F(AccountCommandsTest, LogoutDeletesOnlyTheSignedInUsersCatalogueRowsOfItsEnvironment) {
  open_database();
  catalogue_row("user-1", "staging", "r1");
  catalogue_row("user-1", "production", "r2");
  catalogue_row("user-2", "staging", "r3");
  // The blanks around the subject are deliberate: the rows were stored under the key of "user-1"
  // and must still be found.
  signed_in_as(" user-1 ", E::Staging);
  quillory_defaults_applied();

  EXPECT_EQ(call("logout"), ok("null"));
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(recorder.payload_texts_of("quillory-auth-changed"), std::vector<std::string>{R"({"authenticated":false})"});
  // Signing out also gives back the user's own backend and removes the backup, with a single event
  // for the change.
  EXPECT_EQ(setting("transcription_backend"), json("whisper"));
  EXPECT_FALSE(setting("quillory_provider_defaults_backup"));
  EXPECT_EQ(recorder.count("transcription-backend-changed"), 1u);
  const auto gone = fmt::format("user_id = '{}' AND environment = 'staging'", db::catalog_account_key("user-1"));
  for (const char* table : {"cloud_search_catalog", "cloud_search_catalog_fts", "cloud_search_catalog_sync"}) {
    // Three rows go, one from each table, which matches rows=3 in the log. Two stay in each table:
    // the same user's production row and the other user's staging row.
    EXPECT_EQ(count(table, gone), 0) << table;
    EXPECT_EQ(count(table), 2) << table;
  }
  EXPECT_EQ(count_logged("[Auth] Cloud search metadata cleanup completed (mode=account, rows=3)"), 1);
}

TEST_F(AccountCommandsTest, AFailingSecondDeleteKeepsEveryRowAndSignOutStillSucceeds) {
  open_database();
  catalogue_row("user-1", "production", "r1");
  catalogue_row("user-2", "production", "r2");
  // A SQLite trigger fires per row, so user-1's row in this table is needed for the deletion to be
  // refused. The error comes after the full-text rows have been deleted, which puts the rollback
  // to the test.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON cloud_search_catalog BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  signed_in_as("user-1", E::Production);

  // The clean-up is a side task: its failure is logged, but the command still answers null,
  // removes the tokens and sends the event.
  EXPECT_EQ(call("logout"), ok("null"));
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(count("cloud_search_catalog_fts"), 2);  // the first statement's deletions came back
  EXPECT_EQ(count("cloud_search_catalog"), 2);
  EXPECT_EQ(count("cloud_search_catalog_sync"), 2);
  EXPECT_EQ(count_logged("[Auth] Cloud search metadata cleanup failed (mode=account)"), 1);
  EXPECT_EQ(recorder.count("quillory-auth-changed"), 1u);
}

TEST_F(AccountCommandsTest, AnUnknownAccountEmptiesTheWholeCatalogue) {
  open_database();
  catalogue_row("user-1", "production", "r1");
  catalogue_row("user-2", "local", "r2");
  // Without a subject the rows can't be narrowed down to one account, so all of them go, whatever
  // their user and environment: two accounts in three tables make the 6 rows in the log.
  signed_in_as(std::nullopt, E::Production);  // a token without a subject
  EXPECT_EQ(call("logout"), ok("null"));
  EXPECT_EQ(count("cloud_search_catalog") + count("cloud_search_catalog_fts") + count("cloud_search_catalog_sync"), 0);
  EXPECT_EQ(count_logged("[Auth] Cloud search metadata cleanup completed (mode=all, rows=6)"), 1);

  // Already signed out: nothing to remove, the event still goes out.
  EXPECT_EQ(call("logout"), ok("null"));
  EXPECT_EQ(count_logged("[Auth] Cloud search metadata cleanup completed (mode=all, rows=0)"), 1);
  // The recorder counts over the whole test, so 2 means one event for each of the two calls.
  EXPECT_EQ(recorder.count("quillory-auth-changed"), 2u);
}

TEST_F(AccountCommandsTest, ARefusedCredentialDeletionFailsTheSignOutAndChangesNothingElse) {
  open_database();
  catalogue_row("user-1", "production", "r1");
  signed_in_as("user-1", E::Production);
  // The token removal comes before the other steps, so a refusal here must leave the catalogue row
  // in place and send no event.
  credentials->fail(Op::Remove, platform::CredentialError{platform::CredentialError::Kind::Failed, "locked"});
  const auto refused = refusal("logout");
  // Just the start is compared, as the rest of the message is the text of the credential store's
  // error.
  EXPECT_TRUE(refused.starts_with("Failed to delete credentials during logout: ")) << refused;
  EXPECT_EQ(recorder.count("quillory-auth-changed"), 0u);
  EXPECT_EQ(count("cloud_search_catalog"), 1);
}

TEST_F(AccountCommandsTest, WithoutADatabaseSignOutSkipsTheCleanUp) {
  // open_database isn't called in this test, so the command finds no database in the state. It
  // logs the skip and still removes the tokens.
  signed_in_as("user-1", E::Production);
  EXPECT_EQ(call("logout"), ok("null"));
  EXPECT_EQ(count_logged("[Auth] Cloud search metadata cleanup skipped (database unavailable)"), 1);
  EXPECT_FALSE(signed_in());
}

TEST_F(AccountCommandsTest, UserInfoOfAnotherEnvironmentIsRefusedBeforeAnyRequest) {
  signed_in_as("user-1", E::Staging);
  // The call carries no flags, which stands for production, and the tokens are for staging.
  EXPECT_EQ(refusal("get_user_info"),
            "Authentication error: logged into staging but requested production. Please logout and login again.");
}

TEST_F(AccountCommandsTest, StartAuthFlowOpensTheLoginWindowForTheFlagsEnvironment) {
  // Both flags are set on purpose: local wins over staging, as the pending sign-in shows at the
  // end.
  auto url = answer("start_auth_flow", {{"useStaging", true}, {"useLocal", true}});
  ASSERT_TRUE(url.is_string());
  auto window = shell.window("auth");
  ASSERT_TRUE(window && window->spec);
  EXPECT_EQ(window->spec->external_url, url.get<std::string>());
  // The pending sign-in must remember the environment chosen here.
  auto pending = state.try_get<auth::SignInServices>()->pending->take();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->environment, E::Local);
}

// ---- set_selected_workspace ----

TEST_F(AccountCommandsTest, AWorkspaceSaveFailureLeavesTheKeyAsItWas) {
  // One failing save is scripted; the save of the rollback lies beyond the list and succeeds. The
  // message can therefore say that the workspace was not changed, and the key is absent again
  // rather than null.
  scripted_saves({"disk full"});
  EXPECT_EQ(refusal("set_selected_workspace", {{"workspaceId", "org-1"}}),
            "Failed to persist the selected Quillory workspace; the workspace was not changed: disk full");
  EXPECT_FALSE(setting("selected_workspace"));
  EXPECT_EQ(recorder.count("quillory-workspace-changed"), 0u);

  settings_store->set("selected_workspace", "org-0");
  // The first half has moved the counter on, so it goes back to 0 before the new list.
  saves = 0;
  scripted_saves({"disk full", "still full"});
  // With the rollback's save failing as well, the message no longer claims that nothing changed
  // and names both errors in order. The value held by the store is still put back to "org-0".
  EXPECT_EQ(refusal("set_selected_workspace", {{"workspaceId", "org-1"}}),
            "Failed to persist the selected Quillory workspace: disk full; failed to persist the workspace rollback: "
            "still full");
  EXPECT_EQ(setting("selected_workspace"), json("org-0"));
}

TEST_F(AccountCommandsTest, SelectingAWorkspaceAppliesTheCloudDefaultsAndClearingRestoresTheUsersChoices) {
  // A login is needed because the provider step refuses without one, as the test of the failed
  // provider step shows.
  ql::test::sign_in(app, "token-1", std::nullopt);
  settings_store->set("transcription_backend", "whisper");  // a default, not the user's own choice
  EXPECT_EQ(call("set_selected_workspace", json{{"workspaceId", "org-1"}}), ok("null"));
  EXPECT_EQ(setting("selected_workspace"), json("org-1"));
  EXPECT_EQ(setting("transcription_backend"), json("ql_transcription"));
  // Writes a known backup over whatever the selection left, so the restore below has a fixed
  // result.
  quillory_defaults_applied();  // what the restore finds to put back

  // Missing, null and blank all clear the choice (the key holds null).
  for (json payload : {json::object(), json{{"workspaceId", nullptr}}, json{{"workspaceId", "  "}}}) {
    EXPECT_EQ(call("set_selected_workspace", payload), ok("null")) << payload;
    EXPECT_EQ(setting("selected_workspace"), json(nullptr)) << payload;
  }
  EXPECT_FALSE(setting("quillory_provider_defaults_backup"));
  EXPECT_EQ(setting("transcription_backend"), json("whisper"));
  EXPECT_EQ(recorder.payload_texts_of("quillory-workspace-changed"),
            (std::vector<std::string>{R"({"workspaceId":"org-1"})", R"({"workspaceId":null})",
                                      R"({"workspaceId":null})", R"({"workspaceId":null})"}));
}

TEST_F(AccountCommandsTest, AFailedProviderStepPutsTheWorkspaceBack) {
  auto access = ql::test::sign_in(app, "token-1", "org-0");
  // The login is withdrawn after the set-up, so the provider step fails while "org-0" is the
  // stored workspace. That value must be back afterwards, and no workspace event may go out.
  access->signed_out = true;
  EXPECT_EQ(refusal("set_selected_workspace", {{"workspaceId", "org-1"}}),
            "Failed to update Quillory provider defaults; the workspace was not changed: Quillory login required. "
            "Login in Settings \u2192 Account.");
  EXPECT_EQ(setting("selected_workspace"), json("org-0"));
  EXPECT_EQ(recorder.count("quillory-workspace-changed"), 0u);
}

// ---- get_quillory_environment and set_quillory_environment ----

TEST_F(AccountCommandsTest, TheEnvironmentInUseFollowsTheSettingsThenTheTokens) {
  EXPECT_EQ(call("get_quillory_environment"),
            ok(R"({"environment":"production","useStaging":false,"useLocal":false,"workspaceId":null,"didLogout":false})"));
  // No environment setting exists yet, so the environment of the tokens decides.
  signed_in_as("user-1", E::Staging);
  settings_store->set("selected_workspace", "org-1");
  EXPECT_EQ(call("get_quillory_environment"),
            ok(R"({"environment":"staging","useStaging":true,"useLocal":false,"workspaceId":"org-1","didLogout":false})"));
  // Once set, the settings win over the staging tokens. With both flags on, local wins and the
  // answer reports useStaging as false, so at most one flag is true in it.
  settings_store->set("use_staging", true);
  settings_store->set("use_local_ql", true);
  EXPECT_EQ(call("get_quillory_environment"),
            ok(R"({"environment":"local","useStaging":false,"useLocal":true,"workspaceId":"org-1","didLogout":false})"));
}

TEST_F(AccountCommandsTest, SwitchingToTheEnvironmentInUseChangesNothing) {
  signed_in_as("user-1", E::Production);
  settings_store->set("selected_workspace", "org-1");
  quillory_defaults_applied();
  // The tokens already belong to the requested environment, so the login, the workspace and the
  // provider backup all stay. The setting is still written: use_staging was absent and is false
  // afterwards.
  EXPECT_EQ(call("set_quillory_environment", json{{"environment", "production"}}),
            ok(R"({"environment":"production","useStaging":false,"useLocal":false,"workspaceId":"org-1","didLogout":false})"));
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(setting("selected_workspace"), json("org-1"));
  EXPECT_EQ(setting("use_staging"), json(false));
  EXPECT_TRUE(setting("quillory_provider_defaults_backup"));
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"quillory-environment-changed"});
}

TEST_F(AccountCommandsTest, TokensOfAnotherEnvironmentAreClearedAndBothEventsSent) {
  signed_in_as("user-1", E::Staging);
  // An explicit false counts as a setting and beats the tokens, so production is in use although
  // the tokens are for staging. The request then names the environment in use, and it is the
  // mismatch of the tokens alone that leads to the sign-out.
  settings_store->set("use_staging", false);  // production in use, staging tokens
  settings_store->set("selected_workspace", "org-1");
  quillory_defaults_applied();
  const std::string status =
      R"({"environment":"production","useStaging":false,"useLocal":false,"workspaceId":null,"didLogout":true})";
  EXPECT_EQ(call("set_quillory_environment", json{{"environment", "production"}}), ok(status));
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(setting("selected_workspace"), json(nullptr));
  EXPECT_EQ(setting("transcription_backend"), json("whisper"));
  EXPECT_EQ(recorder.payload_texts_of("quillory-environment-changed"), std::vector<std::string>{status});
  // The payload has an extra credentialsReplaced flag, which the event of a plain logout doesn't
  // carry.
  EXPECT_EQ(recorder.payload_texts_of("quillory-auth-changed"),
            std::vector<std::string>{R"({"authenticated":false,"credentialsReplaced":true})"});
}

TEST_F(AccountCommandsTest, SwitchingWithoutTokensSignsNobodyOut) {
  settings_store->set("selected_workspace", "org-1");
  // The environment is sent in its map form, {"staging": null}, which is read like the plain text.
  // The workspace is dropped because the environment changes, even though there was no login to
  // end, so didLogout stays false.
  EXPECT_EQ(call("set_quillory_environment", json{{"environment", {{"staging", nullptr}}}}),
            ok(R"({"environment":"staging","useStaging":true,"useLocal":false,"workspaceId":null,"didLogout":false})"));
  EXPECT_EQ(setting("use_staging"), json(true));
  EXPECT_EQ(setting("use_local_ql"), json(false));
  EXPECT_EQ(setting("selected_workspace"), json(nullptr));
  EXPECT_EQ(recorder.count("quillory-auth-changed"), 0u);
}

TEST_F(AccountCommandsTest, APersistenceFailureAfterTheClearStillAnnouncesTheSignOut) {
  signed_in_as("user-1", E::Staging);
  settings_store->set("use_staging", true);
  settings_store->set("selected_workspace", "org-1");
  // No provider backup: the restore saves nothing. The environment's save
  // and its rollback fail, then the signed-out environment's save.
  scripted_saves({"e1", "e2", "e3"});
  // The tokens are removed before the environment is saved, so this refusal can't undo the
  // sign-out. The message lists the three failed saves in the order in which they happened.
  EXPECT_EQ(refusal("set_quillory_environment", {{"environment", "local"}}),
            "Failed to persist the Quillory environment: e1; failed to persist the environment rollback: e2; "
            "credentials were cleared, but the signed-out environment could not be persisted: e3");
  EXPECT_FALSE(signed_in());
  // Although the command is refused, both events go out, because the front end has to learn that
  // the login is gone. The status names the requested environment, local, and didLogout is true.
  EXPECT_EQ(recorder.payload_texts_of("quillory-environment-changed"),
            std::vector<std::string>{
                R"({"environment":"local","useStaging":false,"useLocal":true,"workspaceId":null,"didLogout":true})"});
  EXPECT_EQ(recorder.count("quillory-auth-changed"), 1u);

  // The same with the last save succeeding.
  signed_in_as("user-1", E::Staging);
  saves = 0;
  // Just the first save fails; the rollback and the save of the signed-out environment succeed, so
  // the message holds e1 alone and ends with the sign-out.
  scripted_saves({"e1", std::nullopt, std::nullopt});
  EXPECT_EQ(refusal("set_quillory_environment", {{"environment", "production"}}),
            "Failed to persist the Quillory environment; the environment was not changed: e1; credentials were "
            "cleared and the app was signed out");
  // With the credentials gone, the settings end with staging off and no workspace.
  EXPECT_EQ(setting("use_staging"), json(false));
  EXPECT_EQ(setting("selected_workspace"), json(nullptr));
}

TEST_F(AccountCommandsTest, AFailureBeforeAnyClearRollsTheProvidersBack) {
  quillory_defaults_applied();
  settings_store->set("selected_workspace", "org-1");
  // Kept for comparison, since the restore removes the backup and the rollback has to bring it
  // back unchanged.
  const auto backup = setting("quillory_provider_defaults_backup");
  // The restore saves, the environment's save and its rollback fail, the
  // providers' rollback saves.
  scripted_saves({std::nullopt, "e1", std::nullopt, std::nullopt});
  // No tokens were stored, so nothing has been cleared and everything can be put back. Of the four
  // scripted saves the second alone fails, which is why the message holds e1 and no rollback
  // error.
  EXPECT_EQ(refusal("set_quillory_environment", {{"environment", "staging"}}),
            "Failed to persist the Quillory environment; the environment was not changed: e1");
  EXPECT_EQ(setting("transcription_backend"), json("ql_transcription"));
  EXPECT_EQ(setting("quillory_provider_defaults_backup"), backup);
  EXPECT_EQ(setting("selected_workspace"), json("org-1"));
  // The key is absent again and doesn't hold false: the rollback brings back the state before the
  // call, not a default.
  EXPECT_FALSE(setting("use_staging"));
  EXPECT_EQ(recorder.count("transcription-backend-changed"), 2u);  // the restore, then the rollback
  EXPECT_EQ(recorder.payload_texts_of("transcription-backend-changed").back(),
            R"({"backend":"ql_transcription","modelId":null})");
  EXPECT_EQ(recorder.count("quillory-environment-changed"), 0u);

  // The providers' rollback failing too.
  saves = 0;
  // The first half has left the settings as they were, so the same steps run again: the restore
  // saves, the environment fails with e1 and its rollback saves. Then the providers' rollback
  // fails with r1 and the attempt after it with r2, and both are added to the message.
  scripted_saves({std::nullopt, "e1", std::nullopt, "r1", "r2"});
  EXPECT_EQ(refusal("set_quillory_environment", {{"environment", "staging"}}),
            "Failed to persist the Quillory environment; the environment was not changed: e1; failed to restore "
            "provider preferences: Failed to persist the Quillory provider rollback: r1; failed to restore the "
            "provider cache after rollback failure: r2");
}

TEST_F(AccountCommandsTest, ARefusedTokenClearLeavesTheEnvironmentAsItWas) {
  signed_in_as("user-1", E::Staging);
  settings_store->set("selected_workspace", "org-1");
  // The refused removal stops the switch while the login is still complete, so the tokens, the
  // workspace and the environment setting must all be as before.
  credentials->fail(Op::Remove, platform::CredentialError{platform::CredentialError::Kind::Failed, "locked"});
  const auto refused = refusal("set_quillory_environment", {{"environment", "production"}});
  EXPECT_TRUE(refused.starts_with("Failed to clear credentials for the current Quillory environment; the environment "
                                  "was not changed: Failed to delete credentials during logout: "))
      << refused;
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(setting("selected_workspace"), json("org-1"));
  EXPECT_FALSE(setting("use_staging"));
  // No event of any kind may be sent, as the front end would otherwise react to a switch that
  // didn't happen.
  EXPECT_TRUE(recorder.events().empty());
}

}  // namespace
}  // namespace ql::commands::test
