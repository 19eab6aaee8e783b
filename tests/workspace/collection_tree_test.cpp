// The Collection move and nested creation against the fake cloud, over a
// small tree the test keeps: the manageable-space query and the parent
// query read it, the folder-item POST and DELETE change it, and each test
// bends one step (a reply lost after the write, a move by someone else, a
// failed clean-up) to show what the command makes of it.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "workspace/collection_changes.hpp"
#include "workspace/collection_creation.hpp"
#include "workspace/collection_move.hpp"
#include "workspace/manageable_spaces.hpp"
#include "workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;
using ql::test::FakeReply;

// A small map of Collections, each with its parent and whether the user owns it, backs the fake
// cloud, so that a command's later reads show what its earlier writes did. A test fills the tree,
// calls serve(), may then set a hook to bend one step, and runs the move or the creation. The
// handlers lock the mutex before they touch the tree and run the hooks under that same lock. A
// hook may therefore change the tree directly but must not lock again, as std::mutex is not
// recursive.
class CollectionTreeTest : public WorkspaceCloudTest {
 protected:
  struct Node {
    std::string parent;  // "" at the workspace root
    // True by default, so a plain {} node is a root Collection that the user owns. folder_row()
    // sends it as is_owner of user 1.
    bool owner = true;
  };
  // The POST handler turns this back into an id by cutting off two characters, "p-2" to "2", so
  // the prefix has to stay two characters long.
  static std::string public_id(const std::string& id) { return "p-" + id; }
  static std::string item_id(const std::string& id) { return "item-" + id; }

  // Takes no lock itself, so handlers call it while they hold the mutex. The id must be in the
  // tree, since at() throws otherwise, and must be numeric for stoll.
  json folder_row(const std::string& id) const {
    const auto& node = tree.at(id);
    json row{{"id", std::stoll(id)},
             {"public_id", public_id(id)},
             {"name", "C" + id},
             {"permission", "private"},
             {"creator_id", 1},
             {"created_at", "c"},
             {"updated_at", "u"},
             {"is_subfolder", !node.parent.empty()},
             {"permission_record", {{"id", 7}, {"users", {{{"id", 70}, {"user_id", 1}, {"is_owner", node.owner}}}}}},
             {"contained_in", nullptr}};
    // The parent link and is_subfolder both come from node.parent, so a row cannot contradict
    // itself.
    if (!node.parent.empty())
      row["contained_in"] = {
          {"public_id", item_id(id)},
          {"parent", {{"id", std::stoll(node.parent)}, {"public_id", public_id(node.parent)}, {"name", "C" + node.parent}}}};
    return row;
  }

  // Answers the tree's queries and writes; call once the tree is built.
  void serve() {
    fake.hasura().on(std::string(kManageableSpacesOperation), [this](const FakeGraphQlCall& call) {
      std::lock_guard lock(mutex);
      // Runs before the rows are built, so a change made by the hook already shows in this very
      // reply.
      if (on_manageable_read) on_manageable_read();
      json rows = json::array();
      // An id that is not in the tree is left out of the rows without an error.
      for (const auto& id : call.variables.at("ids"))
        if (tree.contains(id.get<std::string>())) rows.push_back(folder_row(id.get<std::string>()));
      return FakeGraphQlAnswer::with_data({{"me", {{"id", 1}}}, {"folder", rows}});
    });
    fake.hasura().on(std::string(kCollectionParentOperation), [this](const FakeGraphQlCall& call) {
      std::lock_guard lock(mutex);
      // Counted before the lookup, so a query for an unknown Collection counts too.
      ++parent_queries;
      const auto id = call.variables.at("id").get<std::string>();
      if (!tree.contains(id)) return FakeGraphQlAnswer::with_data({{"folder_by_pk", nullptr}});
      const auto& parent = tree.at(id).parent;
      json folder{{"id", std::stoll(id)}, {"is_subfolder", !parent.empty()}, {"contained_in", nullptr}};
      // The parent's id goes out as text here, while folder_row() sends it as a number.
      if (!parent.empty()) folder["contained_in"] = {{"parent", {{"id", parent}, {"name", "C" + parent}}}};
      return FakeGraphQlAnswer::with_data({{"folder_by_pk", std::move(folder)}});
    });
    // Only Collections in the tree at this moment get a POST route. One that a test adds later
    // needs its own serve_items_of() call.
    for (const auto& [parent_id, node] : tree) serve_items_of(parent_id);
  }
  void serve_items_of(const std::string& parent_id) {
    fake.on_rest("POST", "folders/" + public_id(parent_id) + "/items", [this, parent_id](const net::ServerRequest& r) {
      std::lock_guard lock(mutex);
      const auto moved = json::parse(r.body).at("folder_id").get<std::string>().substr(2);
      // The hook replaces the write as well as the reply. If the move is to take effect, the hook
      // has to change the tree itself.
      if (on_post) return on_post(moved, parent_id);
      tree[moved].parent = parent_id;
      return FakeReply::json(200, json{{"legacy_id", 900},
                                       {"legacy_parent_id", std::stoll(parent_id)},
                                       {"folder_id", public_id(moved)},
                                       {"legacy_folder_id", std::stoll(moved)},
                                       {"recording_id", nullptr},
                                       {"resource_type", "folder"}}
                                      .dump());
    });
  }
  // The requests that reached the REST interface.
  std::size_t rest_requests() {
    std::size_t n = 0;
    for (const auto& request : fake.requests()) n += request.path.starts_with("/v3/rest/") ? 1 : 0;
    return n;
  }
  // A walk of hundreds of queries takes seconds on a loaded machine.
  template <class T>
  T run_long(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }, std::chrono::seconds(60)));
    return runtime->block_on(handle.join());
  }
  // The result has two layers to check: an error, as for a move into a descendant, or a value
  // whose success is false, as for a concurrent change.
  Result<SpaceMutationResult> move(std::string id, std::optional<std::string> to) {
    return run(move_space(*cloud, {workspace(), std::move(id), std::move(to)}));
  }

  std::mutex mutex;
  std::map<std::string, Node> tree;
  int parent_queries = 0;
  std::function<void()> on_manageable_read;
  std::function<FakeReply(const std::string& moved, const std::string& parent)> on_post;
};

TEST_F(CollectionTreeTest, AMoveInsideTheCollectionsOwnDescendantIsRefusedBeforeAnyWrite) {
  // The parents of 3 are 2 and then 1, which is the Collection being moved, so the walk up from
  // the destination meets it.
  tree = {{"1", {}}, {"2", {"1"}}, {"3", {"2"}}};
  serve();
  auto moved = move("1", "3");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "A Collection cannot be moved inside itself or one of its children");
  EXPECT_EQ(rest_requests(), 0u);
}

TEST_F(CollectionTreeTest, TheParentWalkStopsAtItsBoundOf256Queries) {
  struct Case {
    int depth;  // the destination and its ancestors, the last one at the root
    bool passes;
  };
  // With 256 Collections, ids 1000 to 1255, the 256th query finds 1255 at the root and the walk
  // passes. With 257, that query still finds a parent, 1256, and the walk gives up without a 257th
  // query. Both cases therefore count 256.
  for (const auto& c : {Case{256, true}, Case{257, false}}) {
    // The Collection being moved stays outside the chain, so only the depth can decide the
    // outcome.
    tree = {{"9999", {}}};
    for (int i = 0; i < c.depth; ++i)
      tree[std::to_string(1000 + i)] = {i + 1 < c.depth ? std::to_string(1001 + i) : std::string()};
    serve();
    parent_queries = 0;
    auto walked = run_long(verify_parent_chain(*cloud, ready(), "9999", "1000"));
    EXPECT_EQ(parent_queries, 256) << c.depth;
    EXPECT_EQ(walked.has_value(), c.passes) << c.depth;
    if (!c.passes) {
      ASSERT_FALSE(walked);
      EXPECT_EQ(walked.error().message, "The destination Collection hierarchy is too deep to move safely");
    }
  }
}

TEST_F(CollectionTreeTest, AMoveTheCloudAppliedButAnsweredBadlyIsASuccessAfterTheReadBack) {
  tree = {{"1", {}}, {"2", {}}};
  serve();
  on_post = [this](const std::string& moved, const std::string& parent) {
    tree[moved].parent = parent;
    // The status is 200 but the JSON stops inside a key, so the reply cannot be parsed although
    // the tree has already changed.
    return FakeReply::json(200, R"({"legacy_id": 900, "resource_type)");
  };
  auto moved = move("2", "1");
  ASSERT_TRUE(moved) << moved.error().message;
  ASSERT_TRUE(moved->success) << moved->message.value_or("");
  ASSERT_TRUE(moved->space->parent);
  EXPECT_EQ(moved->space->parent->id, "1");
  // A single POST shows that the command settled the doubt by reading and did not send the move
  // again.
  EXPECT_EQ(fake.requests_to("/v3/rest/folders/p-1/items").size(), 1u);
}

TEST_F(CollectionTreeTest, AMoveBySomeoneElseAfterTheWriteIsReportedAndLeftAlone) {
  tree = {{"1", {}}, {"2", {}}, {"5", {}}};
  serve();
  // Reads after the POST: the first confirms the placing, before the
  // second someone moves the Collection under "5".
  int reads_after_post = -1;
  on_manageable_read = [&] {
    // While the counter is -1 the first test fails and nothing is incremented, so reads before the
    // POST do not count. The POST sets it to 0, the next read makes it 1, and the one after makes
    // it 2 and changes the parent before its rows are built.
    if (reads_after_post >= 0 && ++reads_after_post == 2) tree["2"].parent = "5";
  };
  on_post = [&](const std::string& moved, const std::string& parent) {
    tree[moved].parent = parent;
    reads_after_post = 0;
    return FakeReply::json(200, json{{"legacy_id", 900},
                                     {"legacy_parent_id", std::stoll(parent)},
                                     {"folder_id", public_id(moved)},
                                     {"legacy_folder_id", std::stoll(moved)},
                                     {"resource_type", "folder"}}
                                    .dump());
  };
  auto moved = move("2", "1");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_FALSE(moved->success);
  EXPECT_TRUE(moved->message->starts_with("The Collection changed concurrently.")) << *moved->message;
  EXPECT_TRUE(moved->message->ends_with("(expected 1, found 5)")) << *moved->message;
  // Nothing was moved back.
  EXPECT_EQ(tree["2"].parent, "5");
  EXPECT_EQ(fake.requests_to("/v3/rest/folders/p-1/items").size(), 1u);
}

TEST_F(CollectionTreeTest, ANestedCreationFoundUnderItsParentAfterAFailedCleanUpIsASuccess) {
  tree = {{"1", {}}};
  serve();
  // Collection 50 is not in the tree when serve() runs, so its route is added by hand.
  serve_items_of("50");
  fake.hasura().on(std::string(kCreateSpaceOperation), [this](const FakeGraphQlCall& call) {
    std::lock_guard lock(mutex);
    // The name arrives without the blanks around " Plans ".
    EXPECT_EQ(call.variables, (json{{"input", {{{"name", "Plans"}, {"permission", "shared"}}}}}));
    // The insert leaves the new Collection at the root. Putting it under its parent is a separate
    // POST.
    tree["50"] = {};
    auto row = folder_row("50");
    row.erase("permission_record");
    return FakeGraphQlAnswer::with_data({{"insert_folder", {{"returning", {row}}}}});
  });
  // The placing is answered 500 and shows only later; the clean-up fails.
  bool placed_late = false;
  on_post = [&](const std::string&, const std::string&) {
    placed_late = true;
    return FakeReply::json(500, R"({"message":"busy"})");
  };
  fake.hasura().on(std::string(kDeleteSpaceOperation), [&](const FakeGraphQlCall&) {
    std::lock_guard lock(mutex);
    // The placing appears only once the delete has been tried. Until then the tree shows 50 at the
    // root, and since the delete fails, 50 survives under 1 for a later read to find.
    if (placed_late) tree["50"].parent = "1";
    return FakeGraphQlAnswer::error("database is busy");
  });
  auto created = run(create_space(*cloud, {workspace(), " Plans ", cloud::CloudSpacePermission::Shared, "1"}));
  ASSERT_TRUE(created) << created.error().message;
  ASSERT_TRUE(created->success) << created->message.value_or("");
  EXPECT_EQ(created->space->id, "50");
  ASSERT_TRUE(created->space->parent);
  EXPECT_EQ(created->space->parent->id, "1");
  // The failed delete is not tried a second time.
  EXPECT_EQ(fake.hasura().calls_of(kDeleteSpaceOperation).size(), 1u);
}

TEST_F(CollectionTreeTest, ANestedCreationUnderACollectionTheUserDoesNotOwnSendsNoInsert) {
  tree = {{"1", {.owner = false}}};
  serve();
  auto created = run(create_space(*cloud, {workspace(), "Plans", cloud::CloudSpacePermission::Private, "1"}));
  // The refusal is a reply with success false, not an error, so the result itself must hold a
  // value.
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_FALSE(created->success);
  EXPECT_EQ(created->message, "Only a Collection owner can create a nested Collection here");
  EXPECT_TRUE(fake.hasura().calls_of(kCreateSpaceOperation).empty());
}

}  // namespace
}  // namespace ql::workspace::test
