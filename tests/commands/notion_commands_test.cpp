// The Notion export defaults through the command surface, as the settings
// view and the export dialog call them.

#include <gtest/gtest.h>

#include "notion/notion_config.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/temp_dir.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using json = nlohmann::json;

// Runs the Notion export defaults through one life in a single test: unset, saved, refused,
// cleared in part, deleted. Each step builds on the record the step before left behind, so their
// order matters. The store under test shares its credential store with the fixture, which lets the
// test look past the replies at what is really kept.
class NotionCommandsTest : public SurfaceTest {
 protected:
  NotionCommandsTest() {
    // Members are initialised before this body runs, so `credentials` is already set here although
    // it is declared below.
    state.manage(std::make_shared<notion::NotionConfigStore>(
        notion::NotionConfigStoreOptions{credentials, [this] { return std::optional(dir.path()); }}));
  }
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  ql::test::TempDir dir;
};

// The raw body is compared because parsing into `nlohmann::json` sorts the keys and would hide a
// change in their order.
TEST_F(NotionCommandsTest, TheSettingsViewReadsSavesClearsAndDeletes) {
  // The keys in the record's own order.
  EXPECT_EQ(call("get_notion_config_status")->body,
            R"({"default_connection_id":null,"default_connection_name":null,"default_workspace_name":null,)"
            R"("default_parent_page_id":null,"default_parent_page_title":null,"include_notes":true,)"
            R"("include_transcript":true,"include_summary":true,"use_default_export":true})");
  auto saved = answer("save_notion_config", {{"defaultConnectionId", 42},
                                             {"defaultConnectionName", " Work "},
                                             {"defaultParentPageId", "https://notion.so/P-0123456789abcdef0123456789ABCDEF"},
                                             {"includeSummary", false}});
  EXPECT_EQ(saved["default_connection_id"], 42);
  EXPECT_EQ(saved["default_connection_name"], "Work");
  // The 32 hex digits after "P-" are taken from the link, lowercased and dashed 8-4-4-4-12.
  EXPECT_EQ(saved["default_parent_page_id"], "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(saved["include_summary"], false);
  EXPECT_EQ(answer("get_notion_config_status"), saved);

  // The command surface refuses a connection id that is not a whole number.
  for (const json& bad : {json("42"), json(4.5)})
    EXPECT_FALSE(call("save_notion_config", json{{"defaultConnectionId", bad}})->success) << bad;
  // Zero is a whole number, so it passes the type check above and gets a refusal in words.
  EXPECT_EQ(refusal("save_notion_config", {{"defaultConnectionId", 0}}), "Invalid connection ID");
  EXPECT_EQ(refusal("save_notion_config", {{"defaultParentPageId", "not a page"}}),
            "Enter a valid Notion page URL or page ID");

  auto cleared = answer("clear_notion_default_parent");
  EXPECT_EQ(cleared["default_parent_page_id"], nullptr);
  // Still 42: the refused saves changed nothing, and clearing the parent page leaves the
  // connection alone.
  EXPECT_EQ(cleared["default_connection_id"], 42);
  cleared = answer("clear_notion_default_connection");
  EXPECT_EQ(cleared["default_connection_id"], nullptr);
  // The false saved earlier survives both clears; only the delete below brings back the default
  // true.
  EXPECT_EQ(cleared["include_summary"], false);

  EXPECT_EQ(answer("delete_notion_config"), nullptr);
  EXPECT_EQ(answer("get_notion_config_status")["include_summary"], true);
  // A stored record of defaults would read the same through the status command, so the credential
  // itself must be gone.
  EXPECT_FALSE(credentials->secret(notion::kNotionCredentialService, notion::kNotionCredentialAccount));
}

}  // namespace
}  // namespace ql::commands::test
