// The fake cloud program's default seed as the recorder meets it: its
// folders fetched by the recorder's own GraphQL request from the fake's
// endpoint over plain http (the local environment, pointed at the fake by
// the local API base), read through the Collection rows and turned into the
// front end's records, compared with a golden file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cloud/endpoints.hpp"
#include "cloud/graphql.hpp"
#include "core/clock.hpp"
#include "support/build_paths.hpp"
#include "support/net/fake_cloud.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/row_outcome.hpp"

namespace ql::workspace::test {
namespace {

ql::test::FakeCloudState default_seed() {
  std::ifstream file(ql::test::beside_test_program(QL_FAKE_CLOUD_SEED), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto state = ql::test::FakeCloudState::from_seed(text.str());
  if (!state) throw std::runtime_error(state.error().message);
  return std::move(*state);
}

class SeededFoldersTest : public ::testing::Test {
 protected:
  ql::test::FakeCloud cloud{ql::test::FakeCloudOptions{.state = default_seed()}};
  cloud::ScopedLocalApiBaseOverride keep_base;
  Runtime rt{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  RealClock clock;

  SeededFoldersTest() { EXPECT_TRUE(cloud::set_local_api_base_override(cloud.base_url())); }

  // One page of the workspace's Collections for `filter`, as the listing
  // asks for it (the fake answers by the operation's name and variables).
  Result<std::vector<CloudFolder>> list(const cloud::CloudFolderFilter& filter) {
    auto where = QL_TRY(build_folder_filter(filter));
    cloud::GraphQlOperation operation{
        "query QuilloryRecorder_Folders($where: folder_bool_exp!, $limit: Int!, "
        "$offset: Int!) { folder(where: $where) { id } }",
        "QuilloryRecorder_Folders",
        {{"where", std::move(where)}, {"limit", 50}, {"offset", 0}}};
    cloud::GraphQlCredentials credentials{cloud::QuilloryEnvironment::Local,
                                          cloud.identity().issue_tokens().access_token, "analytical-engines"};
    // The cloud clients in use in this process: the local environment's
    // reaches the fake over plain http.
    const cloud::GraphQlClient graphql(clock, nullptr);
    auto page = rt.block_on(graphql.request<FolderGraphQlResponse>(std::move(operation), std::move(credentials)));
    if (!page) return std::unexpected(page.error());
    std::vector<CloudFolder> folders;
    for (auto& row : page->folder) folders.push_back(raw_folder_to_folder(std::move(row)));
    return folders;
  }
};

TEST_F(SeededFoldersTest, TheDefaultSeedsFoldersReachTheFrontEndRecordsAsTheGoldenFileSays) {
  // Every Collection Ada may see, nested ones too, the last changed first:
  // Charles's private one is not hers to see.
  auto all = list(cloud::CloudFolderFilter{.include_subfolders = true});
  ASSERT_TRUE(all) << all.error().message;
  std::string written;
  for (const auto& folder : *all) written += json::write(folder) + "\n";
  EXPECT_EQ(written, golden("seeded_folders.jsonl"));

  // The default filter keeps the top level; a search narrows by name.
  struct Case {
    cloud::CloudFolderFilter filter;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {{}, {"Product", "Private notes"}},
      {{.search = " NOTES "}, {"Private notes"}},
      {{.search = "road", .include_subfolders = true}, {"Roadmap"}},
      {{.creator_id = "102", .include_subfolders = true}, {"Roadmap"}},
  };
  for (const auto& c : cases) {
    auto folders = list(c.filter);
    ASSERT_TRUE(folders) << folders.error().message;
    std::vector<std::string> names;
    for (const auto& folder : *folders) names.push_back(folder.name);
    EXPECT_EQ(names, c.names) << json::write(c.filter);
  }
}

}  // namespace
}  // namespace ql::workspace::test
