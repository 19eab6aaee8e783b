// The local API base's stored form and override, the environment status
// record, and writing the environment settings with a rollback.

#include <gtest/gtest.h>

#include <fstream>

#include "cloud/environment_settings.hpp"
#include "cloud_app.hpp"
#include "support/log_capture.hpp"

namespace ql::cloud::test {
namespace {

using nlohmann::json;
using E = QuilloryEnvironment;

// A writer that fails the first `failures` saves with `text`.
SettingsStore::Writer failing_writer(int failures, std::vector<std::string> texts) {
  // The count sits behind a shared pointer because the lambda's own captures are const when it is
  // called, and so that copies of the writer go on counting together.
  auto count = std::make_shared<int>(0);
  return [count, failures, texts](const std::filesystem::path& path, std::string_view content) -> Result<void> {
    int n = (*count)++;
    // `texts` needs at least `failures` entries, since at() throws past the end. With 2 and {"disk
    // full", "read-only"}, save 0 fails with the first text, save 1 with the second, and save 2 is
    // the first to reach the disk.
    if (n < failures) return fail(texts.at(static_cast<std::size_t>(n)));
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so a read that
    // follows sees the whole text.
    std::ofstream(path) << content;
    return {};
  };
}

// Reads the file on disk and not the store's memory, so a test can tell what was really saved.
// Parsing throws when the file is missing or empty.
json saved_file(CloudApp& a) {
  std::ifstream in(a.home.app_data() / "settings.json");
  return json::parse(in);
}

TEST(LocalApiBaseCommands, RoundTripKeepsTheTextAndNormalisesTheOverride) {
  CloudApp a;
  // Two forms come out of one input. The stored text loses only the outer blanks and keeps both
  // slashes; the override also gains https and loses the slashes.
  ASSERT_TRUE(set_local_api_base(a.app.settings, "  api-dev7.x.y:8443//  "));
  EXPECT_EQ(a.store()->get("local_api_base"), json("api-dev7.x.y:8443//"));
  EXPECT_EQ(saved_file(a)["local_api_base"], "api-dev7.x.y:8443//");
  EXPECT_EQ(local_api_base_override(), "https://api-dev7.x.y:8443");
  EXPECT_EQ(get_local_api_base(a.app.settings), "api-dev7.x.y:8443//");
  // Another service's address is derived from the override by changing the front of the host name:
  // api-dev7 becomes auth-dev7, while the rest of the host and the port stay.
  EXPECT_EQ(local_service_base("auth"), "https://auth-dev7.x.y:8443");

  // Null or blank clears both.
  for (std::optional<std::string> cleared : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
    // Storing an address first gives the clearing call something to remove, in the store as well
    // as in the override.
    ASSERT_TRUE(set_local_api_base(a.app.settings, "https://api-dev.example"));
    ASSERT_TRUE(set_local_api_base(a.app.settings, cleared));
    EXPECT_FALSE(a.store()->has("local_api_base"));
    EXPECT_EQ(local_api_base_override(), std::nullopt);
    EXPECT_EQ(get_local_api_base(a.app.settings), "");
  }
  // A stored value that is not a string reads as the empty text, the same as no value, and is not
  // an error.
  a.settings({{"local_api_base", 8080}});
  EXPECT_EQ(get_local_api_base(a.app.settings), "");
}

TEST(LocalApiBaseCommands, FailedSaveRestoresTheKeyAndKeepsTheOverride) {
  // The second pass has no earlier key. There the restore has to delete the key again, because
  // get() must equal an empty optional and not a JSON null.
  for (std::optional<json> previous : {std::optional<json>("https://api-old.example"), std::optional<json>()}) {
    CloudApp a;
    if (previous) {
      ASSERT_TRUE(set_local_api_base(a.app.settings, previous->get<std::string>()));
    }
    // Taken after the first address is set, so in the first pass it holds the old address and a
    // change to the new one would show.
    const auto override_before = local_api_base_override();
    // Installed only after the earlier address was saved. The writer counts from zero, so its one
    // failure falls on the save of the new address.
    a.store()->set_writer_for_testing(failing_writer(1, {"disk full"}));
    auto set = set_local_api_base(a.app.settings, "https://api-new.example");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message, "disk full");
    EXPECT_EQ(a.store()->get("local_api_base"), previous);
    EXPECT_EQ(local_api_base_override(), override_before);
  }
}

TEST(LocalApiBaseCommands, RefusedAddressChangesNothing) {
  CloudApp a;
  ASSERT_TRUE(set_local_api_base(a.app.settings, "http://127.0.0.1:9000"));
  // Plain http is accepted for the loopback address above but refused for this named host; the
  // port plays no part, being 9000 in both.
  auto set = set_local_api_base(a.app.settings, "http://dev.example:9000");
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().message.starts_with("The local API base may use plain http only")) << set.error().message;
  // Both forms are checked, since a refusal that came after either had been written would leave
  // the store and the override apart.
  EXPECT_EQ(get_local_api_base(a.app.settings), "http://127.0.0.1:9000");
  EXPECT_EQ(local_api_base_override(), "http://127.0.0.1:9000");
}

TEST(LocalApiBaseCommands, UnopenableStoreFailsWithItsText) {
  CloudApp a;
  a.break_settings_store();
  auto got = get_local_api_base(a.app.settings);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().message.empty());
  // The address itself is acceptable, so the error can only come from opening the store. Reading
  // and writing must report it in the same words.
  EXPECT_EQ(set_local_api_base(a.app.settings, "https://x.example").error().message, got.error().message);
  EXPECT_EQ(local_api_base_override(), std::nullopt);
}

TEST(LocalApiBaseCommands, StartUpAppliesTheStoredTextOrLogsARefusal) {
  // apply_stored_local_api_base takes no app, so what it changes outlives any one object here. The
  // guard therefore stands before the first change.
  ScopedLocalApiBaseOverride keep;
  apply_stored_local_api_base("api-dev.example.com:8443/");
  EXPECT_EQ(local_api_base_override(), "https://api-dev.example.com:8443");
  ql::test::LogCapture log;
  // A refused text does not leave the earlier override in force: the address accepted above is
  // gone afterwards, not kept as a fallback.
  apply_stored_local_api_base("http://api-dev.example.com");
  EXPECT_EQ(local_api_base_override(), std::nullopt);
  EXPECT_TRUE(log.contains("[Cloud] Ignoring the stored local API base: The local API base may use plain http"));
  apply_stored_local_api_base(std::nullopt);
  EXPECT_EQ(local_api_base_override(), std::nullopt);
}

TEST(EnvironmentStatusRecord, WorkspaceAsStoredUnlessBlank) {
  // An empty `stored` means the key is not written at all, which is a different input from a
  // stored JSON null. Both must end as a null workspaceId.
  struct Case {
    std::optional<json> stored;
    json expected;
  };
  const Case cases[] = {
      {json(" org_1 "), json(" org_1 ")}, {json("   "), json(nullptr)}, {json(""), json(nullptr)},
      {json(7), json(nullptr)},           {json(nullptr), json(nullptr)}, {std::nullopt, json(nullptr)},
  };
  for (const auto& c : cases) {
    CloudApp a;
    if (c.stored) a.settings({{"selected_workspace", *c.stored}});
    auto status = build_environment_status(a.app.settings, E::Staging, true);
    ASSERT_TRUE(status);
    // Only a wholly blank text becomes null. " org_1 " keeps its blanks, so the id is tested for
    // blankness but not trimmed.
    EXPECT_EQ(to_json(*status)["workspaceId"], c.expected);
  }
  CloudApp a;
  a.settings({{"selected_workspace", "org_9"}});
  // Comparing the dumped text also fixes the order of the fields, which a comparison of JSON
  // objects would let pass. The two use flags follow from the environment argument, not from the
  // settings.
  EXPECT_EQ(to_json(*build_environment_status(a.app.settings, E::Local, false)).dump(),
            R"({"environment":"local","useStaging":false,"useLocal":true,"workspaceId":"org_9","didLogout":false})");
  EXPECT_EQ(to_json(*build_environment_status(a.app.settings, E::Staging, true)).dump(),
            R"({"environment":"staging","useStaging":true,"useLocal":false,"workspaceId":"org_9","didLogout":true})");
  CloudApp broken;
  broken.break_settings_store();
  // A store that cannot be opened fails the whole record; it is not reported as a null workspace,
  // which would look like nothing selected.
  EXPECT_FALSE(build_environment_status(broken.app.settings, E::Production, false));
}

TEST(EnvironmentSettingsPersistence, WritesThenRollsBackOnAFailedSave) {
  // The three values stand for use_staging, use_local_ql and selected_workspace, in that order. An
  // empty optional means the key was absent, so a rollback must delete it and not write null.
  const EnvironmentSettingsValues previous{json(false), std::nullopt, std::nullopt};
  const EnvironmentSettingsValues next{json(true), json(false), json("org_2")};
  {
    CloudApp a;
    a.settings({{"use_staging", false}});
    ASSERT_TRUE(persist_environment_settings(previous, next, *a.store()));
    EXPECT_EQ(saved_file(a), (json{{"use_staging", true}, {"use_local_ql", false}, {"selected_workspace", "org_2"}}));
  }
  {
    CloudApp a;
    // The unrelated theme key is there to show that a rollback touches only the three environment
    // keys.
    a.settings({{"use_staging", false}, {"theme", "dark"}});
    // One failure is enough for the save of the new values to fail and the save of the rollback to
    // go through. That is why the error can say the environment was not changed.
    a.store()->set_writer_for_testing(failing_writer(1, {"disk full"}));
    auto persisted = persist_environment_settings(previous, next, *a.store());
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error().message,
              "Failed to persist the Quillory environment; the environment was not changed: disk full");
    // The previous values, with the workspace that was absent deleted again.
    EXPECT_EQ(saved_file(a), (json{{"use_staging", false}, {"theme", "dark"}}));
  }
  {
    CloudApp a;
    // Both saves fail here, the one with the new values and the one of the rollback, and each text
    // appears in its own half of the message.
    a.store()->set_writer_for_testing(failing_writer(2, {"disk full", "read-only"}));
    auto persisted = persist_environment_settings(previous, next, *a.store());
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error().message,
              "Failed to persist the Quillory environment: disk full; failed to persist the environment rollback: "
              "read-only");
    // No settings were written in this block, so this false can only have come from the rollback.
    // The values in memory go back even when the rollback cannot be saved.
    EXPECT_EQ(a.store()->get("use_staging"), json(false));
    EXPECT_FALSE(a.store()->has("selected_workspace"));
  }
}

}  // namespace
}  // namespace ql::cloud::test
