// The Collection commands' own functions against the fake cloud program's
// state-backed fake, in the local environment: each change the fake takes
// is seen by the next query, as a person trying them offline sees it.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cloud/endpoints.hpp"
#include "cloud/recent_reads.hpp"
#include "db/database.hpp"
#include "support/build_paths.hpp"
#include "support/net/fake_cloud.hpp"
#include "workspace/catalog_sync.hpp"
#include "workspace/collection_changes.hpp"
#include "workspace/collection_listing.hpp"
#include "workspace/favorite_collections.hpp"
#include "workspace/space_access.hpp"
#include "workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;

json default_seed_rows() {
  std::ifstream file(ql::test::beside_test_program(QL_FAKE_CLOUD_SEED), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(text.str());
}

ql::test::FakeCloudState state_of(const json& rows) {
  auto state = ql::test::FakeCloudState::from_seed(rows.dump());
  if (!state) throw std::runtime_error(state.error().message);
  return std::move(*state);
}

class SeededCollectionsTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  explicit SeededCollectionsTest(json rows = default_seed_rows())
      : fake(ql::test::FakeCloudOptions{.state = state_of(rows)}) {
    pumped_runtime = runtime.get();
    EXPECT_TRUE(cloud::set_local_api_base_override(fake.base_url()));
    services.emplace(app, fake, fake.identity().issue_tokens().access_token);
  }
  ~SeededCollectionsTest() override { runtime->stop(); }

  template <class T>
  T run(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }, limit));
    return runtime->block_on(handle.join());
  }

  static cloud::CloudWorkspaceContext local() { return {"analytical-engines", std::nullopt, true}; }

  std::vector<std::string> listed_names() {
    auto page = run(list_folders(**services, {local(), 1, 50, {.include_subfolders = true}}));
    EXPECT_TRUE(page) << page.error().message;
    std::vector<std::string> names;
    if (page)
      for (const auto& folder : page->folders) names.push_back(folder.name);
    return names;
  }
  std::vector<std::string> favourite_ids() {
    auto listed = run(list_favorite_folders(**services, {local()}));
    EXPECT_TRUE(listed) << listed.error().message;
    std::vector<std::string> ids;
    if (listed)
      for (const auto& folder : listed->folders) ids.push_back(folder.id);
    return ids;
  }
  bool favour(std::string id, bool on) {
    auto set = run(set_folder_favorite(**services, {local(), std::move(id), on}));
    return set && set->success && set->favorited == on;
  }

  ql::test::FakeCloud fake;
  cloud::ScopedLocalApiBaseOverride keep_base;
  std::optional<ql::test::FakeCloudServices> services;
};

TEST_F(SeededCollectionsTest, FavouritesRenamesAndDeletesChangeWhatTheNextQuerySees) {
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Product", "Roadmap", "Private notes"}));

  // The seeded favourite, then a newer one first; favouring it again adds
  // no row, and removing the older one leaves the newer.
  EXPECT_EQ(favourite_ids(), std::vector<std::string>{"11"});
  ASSERT_TRUE(favour("13", true));
  ASSERT_TRUE(favour("13", true));
  EXPECT_EQ(favourite_ids(), (std::vector<std::string>{"13", "11"}));
  EXPECT_EQ(fake.hasura().calls_of(kInsertFavoriteFolderOperation).size(), 1u);
  ASSERT_TRUE(favour("11", false));
  EXPECT_EQ(favourite_ids(), std::vector<std::string>{"13"});

  // A rename is the latest change: the listing shows it first.
  auto renamed = run(rename_space(**services, {local(), "13", "  Field notes "}));
  ASSERT_TRUE(renamed) << renamed.error().message;
  ASSERT_TRUE(renamed->success);
  EXPECT_EQ(renamed->space->name, "Field notes");
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Field notes", "Product", "Roadmap"}));

  // Charles owns "Roadmap": Ada's delete is refused before any mutation.
  auto refused = run(delete_space(**services, {local(), "12"}));
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_FALSE(refused->success);
  EXPECT_EQ(refused->message, "Only a Collection owner can delete it");
  EXPECT_TRUE(fake.hasura().calls_of(kDeleteSpaceOperation).empty());

  // Her own goes, and its favourite with it.
  auto deleted = run(delete_space(**services, {local(), "13"}));
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->success);
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Product", "Roadmap"}));
  EXPECT_TRUE(favourite_ids().empty());
}

TEST_F(SeededCollectionsTest, TheAccessViewShowsTheSeededPermissionRows) {
  auto view = run(list_space_access(**services, {local(), "11"}));
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_TRUE(view->success) << view->message.value_or("");
  EXPECT_TRUE(view->canManage);
  EXPECT_EQ(view->currentUserId, "101");
  ASSERT_EQ(view->members.size(), 2u);
  EXPECT_EQ(view->members[0].displayName, "Ada Lovelace");
  EXPECT_TRUE(view->members[0].isOwner);
  EXPECT_EQ(view->members[1].displayName, "Charles Babbage");
  EXPECT_TRUE(view->members[1].isCollaborator);

  // Charles's private Collection is not Ada's to see.
  auto hidden = run(list_space_access(**services, {local(), "14"}));
  ASSERT_TRUE(hidden) << hidden.error().message;
  EXPECT_FALSE(hidden->success);
}

// A workspace of 1,003 Collections: the seed's three that Ada sees and a
// thousand more of hers.
class SeededManyCollectionsTest : public SeededCollectionsTest {
 protected:
  SeededManyCollectionsTest() : SeededCollectionsTest(with_many_collections()) {
    auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data()));
    if (!opened) throw std::runtime_error(opened.error().message);
    database.emplace(std::move(*opened));
  }
  static json with_many_collections() {
    auto rows = default_seed_rows();
    for (int i = 0; i < 1000; ++i)
      rows["folders"].push_back(json{{"id", 2000 + i},
                                     {"organization_id", 1},
                                     {"public_id", fmt::format("many-{}", i)},
                                     {"name", fmt::format("Collection {}", i)},
                                     {"permission", "shared"},
                                     {"creator_id", 101},
                                     {"created_at", "2026-10-01T09:00:00.000000+00:00"},
                                     {"updated_at", "2026-10-01T09:00:00.000000+00:00"}});
    return rows;
  }
  // A thousand Collections take a while on a loaded machine.
  template <class T>
  T run_long(Task<T> task) {
    return run(std::move(task), std::chrono::seconds(120));
  }
  // The sidebar's listing: every page of 100 with the nested ones, as the
  // front end asks for them; the number of Collections it saw.
  std::size_t listed_by_the_sidebar() {
    std::size_t seen = 0;
    for (std::uint32_t page = 1; page < 100; ++page) {
      auto reply = run_long(list_folders(**services, {local(), page, 100, {.include_subfolders = true}}));
      EXPECT_TRUE(reply && reply->authenticated) << (reply ? "signed out" : reply.error().message);
      if (!reply) break;
      seen += reply->folders.size();
      if (!reply->hasMore) break;
    }
    return seen;
  }
  void sync_the_catalogue() {
    auto synced = run_long(sync_search_catalog(**services, *database, {local(), "user-1"}));
    ASSERT_TRUE(synced) << synced.error().message;
    EXPECT_TRUE(synced->authenticated);
  }
  std::size_t collection_pages_asked() { return fake.hasura().calls_of(kFoldersOperation).size(); }
  std::vector<std::string> catalogued_collections() {
    auto read = runtime->block_on(database->run([](db::Connection& c) -> Result<std::vector<std::string>> {
      auto st = QL_TRY(c.prepare("SELECT title FROM cloud_search_catalog WHERE entity_type = 'folder' ORDER BY title"));
      std::vector<std::string> titles;
      for (const auto& r : QL_TRY(st.query_all())) titles.push_back(r.text("title").value_or(""));
      return titles;
    }));
    EXPECT_TRUE(read) << read.error().message;
    return read ? *read : std::vector<std::string>{};
  }

  std::optional<db::Database> database;
};

TEST_F(SeededManyCollectionsTest, AtStartTheSidebarAndTheSearchCatalogueListTheCollectionsOnce) {
  // The sidebar pages through all 1,003, then the search catalogue's sync
  // takes the same pages instead of asking for them all again.
  ASSERT_EQ(listed_by_the_sidebar(), 1003u);
  ASSERT_EQ(collection_pages_asked(), 11u);
  ASSERT_NO_FATAL_FAILURE(sync_the_catalogue());
  EXPECT_EQ(collection_pages_asked(), 11u) << "the catalogue listed the Collections a second time";
  EXPECT_EQ(catalogued_collections().size(), 1003u);

  // A Collection the program changes is seen by the next sync, which asks
  // the cloud again.
  auto renamed = run_long(rename_space(**services, {local(), "2000", "Harbour budget"}));
  ASSERT_TRUE(renamed && renamed->success) << (renamed ? renamed->message.value_or("") : renamed.error().message);
  ASSERT_NO_FATAL_FAILURE(sync_the_catalogue());
  EXPECT_EQ(collection_pages_asked(), 22u);
  const auto titles = catalogued_collections();
  EXPECT_TRUE(std::ranges::count(titles, "Harbour budget") == 1 && std::ranges::count(titles, "Collection 0") == 0);

  // The sidebar always asks the cloud (a refresh must show what others
  // changed), and pages read longer ago than the keep time are asked again.
  auto first = run_long(list_folders(**services, {local(), 1, 100, {.include_subfolders = true}}));
  ASSERT_TRUE(first && first->authenticated);
  EXPECT_EQ(collection_pages_asked(), 23u);
  runtime->advance(cloud::kRecentReadKeep + std::chrono::seconds(1));
  ASSERT_NO_FATAL_FAILURE(sync_the_catalogue());
  EXPECT_EQ(collection_pages_asked(), 34u);
}

struct PolicyCase {
  json setting;  // null: no setting row
  bool enabled;
};

class SeededPolicyTest : public SeededCollectionsTest, public ::testing::WithParamInterface<PolicyCase> {
 protected:
  SeededPolicyTest() : SeededCollectionsTest(with_policy(GetParam().setting)) {}
  static json with_policy(const json& setting) {
    auto rows = default_seed_rows();
    if (!setting.is_null()) rows["workspaces"][0]["local_recorder_collections_enabled"] = setting;
    return rows;
  }
};

TEST_P(SeededPolicyTest, TheWorkspacesSettingDecidesWhetherLocalCollectionsAreOn) {
  auto policy = run(get_collection_policy(**services, local()));
  ASSERT_TRUE(policy) << policy.error().message;
  EXPECT_TRUE(policy->authenticated);
  EXPECT_EQ(policy->localCollectionsEnabled, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(Settings, SeededPolicyTest,
                         ::testing::Values(PolicyCase{nullptr, true}, PolicyCase{json::array({false}), false},
                                           PolicyCase{false, false}, PolicyCase{"false", true}));

}  // namespace
}  // namespace ql::workspace::test
