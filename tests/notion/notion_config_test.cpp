// The Notion export defaults: the page-reference normaliser, the file and
// credential-store copies, reconciliation of legacy data and the fall-back
// to the file alone once the credential store fails.

#include "notion/notion_config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs_util.hpp"
#include "notion/notion_settings.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace ql::notion {
namespace {

using Op = platform::SimCredentialStore::Op;
using Kind = platform::CredentialError::Kind;

TEST(NormalizeNotionPageId, FindsTheIdInIdsAndAddresses) {
  struct Case {
    std::string input;
    Result<std::string> expected;
  };
  const std::string dashed = "0123abcd-4567-89ab-cdef-0123456789ab";
  const std::string hex = "0123ABCD456789ABCDEF0123456789AB";
  // When an address holds two ids the last one wins. A run of 31 or 33 hex digits is refused, not
  // cut to fit, while a non-ASCII letter beside an id does not count as part of it. Blank input
  // has its own message.
  for (const auto& c : std::vector<Case>{
           {" 0123ABCD-4567-89AB-CDEF-0123456789AB ", dashed},
           {"https://www.notion.so/team/My-Page-" + hex + "?pvs=4", dashed},
           {hex, dashed},
           {"a/11111111-1111-1111-1111-111111111111/" + dashed, dashed},
           {"\u00e9" + dashed + "\u00e9", dashed},
           {hex.substr(1), fail(std::string(kInvalidNotionPage))},
           {hex + "0", fail(std::string(kInvalidNotionPage))},
           {"not a page", fail(std::string(kInvalidNotionPage))},
           {"  \t", fail(std::string(kNotionPageIdRequired))},
       }) {
    EXPECT_EQ(normalize_notion_page_id(c.input), c.expected) << c.input;
  }
}

TEST(NotionConfigText, WritesAllTenKeysAndReadsWhatIsOptional) {
  NotionConfig config;
  config.default_connection_id = 7;
  config.default_parent_page_id = "0123abcd-4567-89ab-cdef-0123456789ab";
  config.include_summary = false;
  config.storage_version = 1;
  // Unset optionals are written as null, so all ten keys are present, and comparing text fixes
  // their order as well.
  EXPECT_EQ(write_notion_config(config),
            R"({"default_connection_id":7,"default_connection_name":null,"default_workspace_name":null,)"
            R"("default_parent_page_id":"0123abcd-4567-89ab-cdef-0123456789ab","default_parent_page_title":null,)"
            R"("include_notes":true,"include_transcript":true,"include_summary":false,"use_default_export":true,)"
            R"("_storage_version":1})");
  // The reply has nine keys because the storage version stays internal to the stored form.
  EXPECT_EQ(notion_config_reply(config).size(), 9u);
  EXPECT_FALSE(notion_config_reply(config).contains("_storage_version"));

  // The four booleans are the required part. Everything else may be absent, unknown keys are
  // ignored, and a missing version reads as 0, which marks legacy data. "L" is the label that
  // parse errors name.
  auto minimal = parse_notion_config(
      R"({"include_notes":true,"include_transcript":false,"include_summary":true,"use_default_export":true,"x":1})", "L");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->storage_version, 0);
  EXPECT_FALSE(minimal->include_transcript);
  EXPECT_FALSE(parse_notion_config(R"({"include_notes":true})", "L"));
  // A repeated key is an error even when both values agree, so neither one silently wins.
  auto repeated = parse_notion_config(
      R"({"include_notes":true,"include_notes":true,"include_transcript":true,"include_summary":true,"use_default_export":true})",
      "L");
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().message.starts_with("Failed to parse L: duplicate field")) << repeated.error().message;
}

// The four required booleans, without which no stored text would parse.
constexpr std::string_view kBooleans =
    R"("include_notes":true,"include_transcript":true,"include_summary":false,"use_default_export":true)";

// Builds a stored config from extra members and a version. A version of nullopt leaves the key
// out, unlike 0, which writes it; empty members add no leading comma.
std::string stored(std::string_view members, std::optional<int> version) {
  std::string text = "{" + std::string(members) + (members.empty() ? "" : ",") + std::string(kBooleans);
  if (version) text += ",\"_storage_version\":" + std::to_string(*version);
  return text + "}";
}

// Sets up the two copies that the store keeps in step, a file in a temporary folder and an entry
// in a simulated credential store. Tests plant either copy, call the store, then inspect both
// copies and the count of store operations.
class NotionConfigStoreTest : public ::testing::Test {
 protected:
  // Must name the same folder that the callback given to the store returns, or the tests would
  // look at another file.
  std::filesystem::path file() const { return dir.path() / "com.quillory.recorder" / ".notion_config.json"; }
  // Returns void because ASSERT_TRUE needs it; a failure leaves this helper, not the calling test.
  void write(std::string_view text) { ASSERT_TRUE(write_file_atomically(file(), text)); }
  std::string file_text() const { return read_file(file()).value_or("<none>"); }
  std::optional<std::string> secret() const {
    return credentials->secret(kNotionCredentialService, kNotionCredentialAccount);
  }
  // Plants the entry without counting as a write, which the check for zero writes after a load
  // depends on.
  void put(std::string text) { credentials->put(kNotionCredentialService, kNotionCredentialAccount, std::move(text)); }
  std::string error_of(const Result<NotionConfig>& r) const { return r ? "<ok>" : r.error().message; }

  test::TempDir dir;
  // Shared with the store under test, so a test can inject failures and read counts while the
  // store is using it.
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  // The callback reads dir through this, so dir is declared first and outlives the store.
  NotionConfigStore store{{credentials, [this] { return std::optional(dir.path() / "com.quillory.recorder"); }}};
};

TEST_F(NotionConfigStoreTest, NothingStoredGivesTheDefaultsAndWritesNothing) {
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, NotionConfig{});
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(credentials->entry_count(), 0u);
}

// Version 1 marks a copy as already reconciled. The ids 3 and 4 differ so that the result tells
// which copy was used.
TEST_F(NotionConfigStoreTest, AMigratedFileWinsOverTheEntryAndNothingIsWritten) {
  write(stored(R"("default_connection_id":3)", 1));
  put(stored(R"("default_connection_id":4)", 1));
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->default_connection_id, 3);
  EXPECT_EQ(credentials->calls(Op::Write), 0u);
}

TEST_F(NotionConfigStoreTest, AnEntryAloneIsReconciledIntoTheFile) {
  test::LogCapture log;
  // No version key makes this a legacy entry, so the load writes it to the file and raises the
  // version to 1.
  put(stored(R"("default_parent_page_title":"Notes")", std::nullopt));
  auto loaded = store.load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->default_parent_page_title, "Notes");
  EXPECT_EQ(loaded->storage_version, 1);
  EXPECT_TRUE(log.contains("[Notion] Reconciling legacy configuration from SecureStore"));
  EXPECT_NE(file_text().find(R"("_storage_version":1)"), std::string::npos);
  // After reconciling, both copies hold exactly the same text.
  EXPECT_EQ(secret(), file_text());
}

TEST_F(NotionConfigStoreTest, ALegacyFileIsReconciledButALegacyFileAndAnEntryTakeTheEntry) {
  {
    test::LogCapture log;
    write(stored(R"("default_connection_name":"From file")", std::nullopt));
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->default_connection_name, "From file");
    EXPECT_TRUE(log.contains("[Notion] Reconciling legacy configuration from File"));
    EXPECT_EQ(secret(), file_text());
  }
  // The block above left both copies at version 1, so both are planted again as legacy, this time
  // with an explicit 0. Now the entry wins, the reverse of the reconciled case.
  write(stored(R"("default_connection_name":"From file")", 0));
  put(stored(R"("default_connection_name":"From entry")", 0));
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->default_connection_name, "From entry");
  EXPECT_NE(file_text().find("From entry"), std::string::npos);
}

TEST_F(NotionConfigStoreTest, BadStoredValuesNameTheCopyTheyCameFrom) {
  write(stored(R"("default_connection_id":0)", 1));
  EXPECT_EQ(error_of(store.load()), "Invalid connection ID in Notion config file");
  // With the file gone the entry becomes the copy in use, so the same bad id is reported under the
  // other name.
  std::filesystem::remove(file());
  put(stored(R"("default_connection_id":0)", 1));
  EXPECT_EQ(error_of(store.load()), "Invalid connection ID in secure Notion config");
  credentials->put(kNotionCredentialService, kNotionCredentialAccount, "{");
  // Both copies are now unusable, one with a blank page id and the other with broken JSON. The two
  // messages are joined, the file's first.
  write(stored(R"("default_parent_page_id":"  ")", 0));
  const auto both = error_of(store.load());
  EXPECT_TRUE(both.starts_with("Invalid parent page in Notion config file: Notion page ID is required; Failed to parse "
                               "secure Notion config: "))
      << both;
}

TEST_F(NotionConfigStoreTest, AStoredPageIdIsReturnedNormalised) {
  write(stored(R"("default_parent_page_id":"0123ABCD-4567-89AB-CDEF-0123456789AB")", 1));
  EXPECT_EQ(store.load()->default_parent_page_id, "0123abcd-4567-89ab-cdef-0123456789ab");
}

TEST_F(NotionConfigStoreTest, AFailedStoreReadSuppressesItAndTheNextLoadServesTheFile) {
  test::LogCapture log;
  write(stored(R"("default_connection_id":9)", 1));
  // The failure is set for one read only, so a second attempt would succeed. The unchanged read
  // count below therefore shows that the store was not asked again.
  credentials->fail(Op::Read, {Kind::Failed, "locked"}, 1);
  // The first load fails even though the file is already at version 1, so the store is consulted
  // in that case too.
  EXPECT_EQ(error_of(store.load()), "Failed to read secure Notion configuration: locked");
  EXPECT_TRUE(store.secure_storage_suppressed());
  const auto reads = credentials->calls(Op::Read);
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->default_connection_id, 9);
  EXPECT_EQ(credentials->calls(Op::Read), reads);
  // Two loads produce one warning, written when suppression begins.
  EXPECT_EQ(log.lines_with("suppressing further access attempts").size(), 1u);
}

TEST_F(NotionConfigStoreTest, AnUnavailableStoreLeavesTheFileToCarryEverySave) {
  // No count is given, so the failure lasts, as the later removal shows.
  credentials->fail(Op::Open, {Kind::Unavailable, "no Secret Service"});
  EXPECT_EQ(error_of(store.load()), "Failed to create Notion keyring entry: no Secret Service");
  // With the store suppressed and no file, the load is an error, not the defaults that a readable
  // but empty store gives. A save then provides the file that makes loading work again.
  EXPECT_EQ(error_of(store.load()), kSecureNotionUnavailable);
  NotionConfig config;
  config.default_workspace_name = "Team";
  ASSERT_TRUE(store.persist(config));
  auto loaded = store.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->default_workspace_name, "Team");
  // Removal still tries the store, and says why it could not.
  auto removed = store.remove();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message,
            "Could not access secure Notion storage: Failed to create Notion keyring entry: no Secret Service");
  // The file stays when the store's entry could not be removed, so a failed removal does not leave
  // the job half done.
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(NotionConfigStoreTest, ReconcilingWhenBothWritesFailJoinsTheTwoMessages) {
  // A legacy entry forces the load to write both copies, which is how one load can meet two write
  // failures.
  put(stored("", 0));
  std::filesystem::create_directories(file());  // the file cannot be replaced by a folder rename
  credentials->fail(Op::Write, {Kind::Failed, "denied"}, 1);
  const auto error = error_of(store.load());
  // The middle of the message depends on the system's error text, so just its two ends are
  // checked; the file's failure comes first.
  EXPECT_TRUE(error.starts_with("Failed to replace Notion config atomically: ")) << error;
  EXPECT_TRUE(error.ends_with("; Failed to update secure Notion config: denied")) << error;
  EXPECT_TRUE(store.secure_storage_suppressed());
}

TEST_F(NotionConfigStoreTest, RemovalDeletesBothAndToleratesNothingStored) {
  // Removing when nothing is stored succeeds, so callers need not check beforehand.
  ASSERT_TRUE(store.remove());
  ASSERT_TRUE(store.persist(NotionConfig{}));
  EXPECT_TRUE(secret());
  ASSERT_TRUE(store.remove());
  EXPECT_FALSE(secret());
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Loading after a removal gives the defaults again. The folder itself remains, which the loop
  // below needs, since iterating a missing folder throws.
  EXPECT_EQ(*store.load(), NotionConfig{});
  // No temporary file is left behind by the saves.
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
    ADD_FAILURE() << entry.path();
}

// Fields left unset in an update keep their stored values. The steps build on each other:
// connection 12 from the first save is still expected near the end.
TEST_F(NotionConfigStoreTest, SavesMergeTheGivenFieldsOnly) {
  NotionConfigUpdate first;
  first.default_connection_id = 12;
  first.default_connection_name = "  Work  ";
  first.default_parent_page_id = "https://notion.so/x-0123ABCD456789ABCDEF0123456789AB";
  first.default_parent_page_title = "Parent";
  auto saved = update_notion_config(store, first);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->default_connection_name, "Work");
  EXPECT_EQ(saved->default_parent_page_id, "0123abcd-4567-89ab-cdef-0123456789ab");

  NotionConfigUpdate summary_only;
  // A field set to false counts as given, unlike one left unset, so this turns the summary off and
  // touches nothing else.
  summary_only.include_summary = false;
  saved = update_notion_config(store, summary_only);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->default_connection_id, 12);
  EXPECT_FALSE(saved->include_summary);
  EXPECT_EQ(saved->default_parent_page_title, "Parent");

  NotionConfigUpdate bad_page;
  bad_page.default_parent_page_id = "nope";
  // A valid change travels with the bad page to show that an update is refused whole: the notes
  // flag is still true afterwards.
  bad_page.include_notes = false;
  EXPECT_EQ(error_of(update_notion_config(store, bad_page)), kInvalidNotionPage);
  EXPECT_TRUE(store.load()->include_notes);

  // A connection id below 1 would make every later load fail: refused.
  NotionConfigUpdate zero;
  zero.default_connection_id = 0;
  EXPECT_EQ(error_of(update_notion_config(store, zero)), kInvalidConnectionId);
  EXPECT_EQ(store.load()->default_connection_id, 12);

  NotionConfigUpdate clear_page;
  // In an update a blank page id clears the stored one, although the normaliser by itself rejects
  // blank input. The title given alongside is still saved.
  clear_page.default_parent_page_id = "   ";
  clear_page.default_parent_page_title = "Kept title";
  saved = update_notion_config(store, clear_page);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->default_parent_page_id);
  EXPECT_EQ(saved->default_parent_page_title, "Kept title");

  // Clears the parent page's title along with its id and leaves the connection alone.
  saved = clear_notion_default_parent(store);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->default_connection_id, 12);
  EXPECT_FALSE(saved->default_parent_page_title);
  saved = clear_notion_default_connection(store);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->default_connection_id);
  EXPECT_FALSE(saved->default_connection_name);
  // The summary choice made several saves earlier survives both clears.
  EXPECT_FALSE(saved->include_summary);
}

}  // namespace
}  // namespace ql::notion
