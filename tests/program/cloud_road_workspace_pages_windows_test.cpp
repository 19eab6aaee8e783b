// The workspace pages against the fake cloud program, in the WebKitGTK
// view the program ships: a workspace of several pages of Collections is
// listed once at a start though the sidebar, the workspace browser and the
// offline search catalogue all want the whole list, and once the cloud has gone, an opened Collection
// says it could not be loaded, keeps the sidebar's list and no longer calls
// the workspace "Updated" (each step saved as a PNG for a person to look at).
//
// As in the other cloud-road checks, a bridged start signs the home in and
// quits, so that the windowed start is signed in.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bridge_caller.hpp"
#include "cloud_road_sign_in.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "fake_cloud_process.hpp"
#include "support/build_paths.hpp"
#include "windowed_dashboard.hpp"

namespace ql::program::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// More than three pages of the listing's 100, all Ada's, so the sidebar pins them.
constexpr int kExtraCollections = 320;
constexpr int kListingPages = 4;

// Where the sidebar's first hosted Collection row is drawn in the dashboard.
constexpr int kSidebarTextX = 80;
constexpr int kFirstHostedCollectionY = 532;

struct CloudRoadWorkspacePagesTest : ProgramWindowsTest {
  ::ql::test::BridgeCaller caller;

  // The default rows and kExtraCollections more, the newest named "Bench 0000".
  std::filesystem::path write_seed() {
    const std::filesystem::path fake = ::ql::test::beside_test_program(QL_FAKE_CLOUD_PATH);
    std::ifstream in(fake.parent_path() / "default_seed.json");
    json seed = json::parse(in);
    for (int i = 0; i < kExtraCollections; ++i) {
      // Newest change first: the last one made is listed first.
      const auto at = fmt::format("2026-12-2{}T{:02}:{:02}:00.000000+00:00", 6 + i / 1440 % 2, 23 - i / 60 % 24, 59 - i % 60);
      seed["folders"].push_back({{"id", 50000 + i},
                                 {"organization_id", 1},
                                 {"public_id", fmt::format("bench-{}", i)},
                                 {"name", fmt::format("Bench {:04}", i)},
                                 {"permission", "private"},
                                 {"creator_id", 101},
                                 {"created_at", at},
                                 {"updated_at", at},
                                 {"items", json::array()}});
      seed["permissions"].push_back({{"id", 60000 + i},
                                     {"folder_id", 50000 + i},
                                     {"users", json::array({{{"id", 70000 + i}, {"user_id", 101}, {"is_owner", true}}})}});
    }
    const auto path = home.root() / "seed.json";
    std::ofstream(path) << seed.dump();
    return path;
  }
  // Whether the program's offline search catalogue has a sync record.
  bool catalogue_synced() {
    Runtime runtime{RuntimeOptions{1, 1}};
    auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
    if (!opened) return false;
    auto rows = runtime.block_on(opened->run([](db::Connection& c) -> Result<std::vector<db::Row>> {
      auto st = QL_TRY(c.prepare("SELECT indexed_count FROM cloud_search_catalog_sync"));
      return st.query_all();
    }));
    return rows && !rows->empty();
  }
  static std::size_t count_operations(::ql::test::FakeCloudProcess& cloud, std::size_t from, const std::string& name) {
    std::size_t n = 0;
    const auto requests = cloud.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& request = requests[i];
      if (request["path"] != "/v1/graphql") continue;
      auto body = json::parse(request["body"].get<std::string>(), nullptr, false);
      for (const auto& operation : body.is_array() ? body : json::array({body}))
        if (operation.value("operationName", "") == name) ++n;
    }
    return n;
  }
};

TEST_F(CloudRoadWorkspacePagesTest, TheCollectionsAreListedOnceAndAGoneCloudIsSaidAsSuch) {
  const auto texts = record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  ::ql::test::FakeCloudProcess cloud({"--seed", write_seed().string(), "--sign-in-at-once"});
  ASSERT_FALSE(cloud.address().empty()) << joined(cloud.process().lines());
  finish_onboarding_keeping_the_log({{"local_api_base", cloud.address()}, {"use_local_ql", true}});
  ASSERT_NO_FATAL_FAILURE(::ql::test::sign_in_once(caller, cloud));

  const std::size_t bridged = cloud.requests().size();
  WindowedDashboard dashboard(desktop);
  ASSERT_TRUE(dashboard.open());
  ASSERT_TRUE(dashboard.drawn()) << "the dashboard never drew its sidebar";
  // The sidebar lists the newest and the oldest of the extra Collections:
  // the whole list arrived.
  ASSERT_TRUE(dashboard.shows({"Bench 0000", fmt::format("Bench {:04}", kExtraCollections - 1)}));
  // The workspace browser's Home has its snapshot too.
  ASSERT_TRUE(dashboard.shows({"Updated "}));
  // The start's sync of the offline search catalogue, which holds every
  // Collection too, ends; then anything else the start would still ask for
  // arrives.
  EXPECT_TRUE(poll_until(120s, [&] { return catalogue_synced(); })) << "the search catalogue was never synced";
  std::this_thread::sleep_for(3s);
  // The pages' one listing, whose pages the catalogue's harvest takes
  // instead of listing them all again.
  EXPECT_EQ(count_operations(cloud, bridged, "QuilloryRecorder_Folders"), static_cast<std::size_t>(kListingPages))
      << "the start listed the Collections more than once; the fake took:\n" << [&] {
           std::string seen;
           const auto requests = cloud.requests();
           for (std::size_t i = bridged; i < requests.size(); ++i) {
             const auto& r = requests[i];
             seen += r.value("method", "") + " " + r.value("path", "");
             if (r["path"] == "/v1/graphql") {
               auto body = json::parse(r["body"].get<std::string>(), nullptr, false);
               for (const auto& op : body.is_array() ? body : json::array({body}))
                 seen += " " + op.value("operationName", "") + " " + op.value("variables", json::object()).dump();
             }
             seen += "\n";
           }
           return seen;
         }();
  EXPECT_TRUE(save_png(dashboard.settled(), screenshot_path("cloud-road-workspace-pages-listed.png")));

  // The cloud goes away; the user opens a Collection from the sidebar.
  EXPECT_EQ(cloud.stop(), 0);
  dashboard.click(kSidebarTextX, kFirstHostedCollectionY);
  EXPECT_TRUE(dashboard.shows({"Could not load Bench 0000", "Showing cached results", "Try again"},
                              {"No recordings in this Collection yet", "Updated "}));
  EXPECT_TRUE(dashboard.shows({fmt::format("Bench {:04}", kExtraCollections - 1)}))
      << "the sidebar's list did not stay";
  EXPECT_TRUE(save_png(dashboard.settled(), screenshot_path("cloud-road-workspace-pages-cloud-gone.png")));
  expect_clean_exit(dashboard.program);
}

}  // namespace
}  // namespace ql::program::test
