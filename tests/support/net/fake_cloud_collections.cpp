/*
 * Answers the fake cloud's GraphQL operations and REST item routes for Collections: favourites,
 * nesting, sharing, and the recordings placed in them. The handlers read and change one shared
 * JSON seed, so a write made through one request shows up in later ones. A GraphQL call goes
 * through as_member, which takes the state's lock and finds the caller's user row before the
 * operation runs; the REST handlers do the same two steps themselves. Helpers such as
 * visible_folder and owns rely on that lock being held. Routes that depend on a public id are
 * registered once the lock is released, at start-up and again when a request creates a Collection
 * or nests one.
 */
#include "support/net/fake_cloud_collections.hpp"

#include "json/time.hpp"
#include "support/net/fake_cloud.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ql::test {
// Named, not anonymous: the fake's files share unity batches.
namespace fake_collection_rows {

using nlohmann::json;

// Creates the list when the key is missing and replaces a value of another type, so callers can
// push or iterate at once. The reference stays valid while other keys are added to the seed,
// because json objects are std::map based; that lets a caller hold two lists together.
json& list_in(json& seed, std::string_view name) {
  auto& list = seed[std::string(name)];
  if (!list.is_array()) list = json::array();
  return list;
}

// The read-only form can't insert a missing key, so it hands out a shared empty array. That array
// is static because the returned reference must outlive the call.
const json& list_in(const json& seed, std::string_view name) {
  static const json empty = json::array();
  auto it = seed.find(name);
  return it == seed.end() ? empty : *it;
}

// Removes the rows of a seed list for which `doomed` holds.
template <class Pred>
void erase_rows(json& rows, Pred doomed) {
  // Rows are moved into a new array and the old one is replaced at the end, so pointers to single
  // rows dangle afterwards, while the reference to the list itself stays usable. The predicate
  // sees each row before it is moved.
  json kept = json::array();
  for (auto& row : rows)
    if (!doomed(row)) kept.push_back(std::move(row));
  rows = std::move(kept);
}

// A null id equals nothing, not even another null. So a top-level folder, whose missing parent_id
// is read as null, is never taken for the child of some row.
bool same_id(const json& a, const json& b) { return !a.is_null() && !b.is_null() && fake_id_text(a) == fake_id_text(b); }

// One more than the largest numeric id of `rows` (ids held as text are
// skipped), and at least 1000 so that new rows stand out from seeded ones.
std::int64_t next_id(const json& rows) {
  // With ids 12 and 40 the answer stays 1000; with 12 and 1500 it is 1501. Nothing is reserved:
  // two calls without a push in between return the same number, so a row must be added before the
  // next id is asked for.
  std::int64_t next = 1000;
  for (const auto& row : rows)
    if (auto id = row.find("id"); id != row.end() && id->is_number_integer())
      next = std::max(next, id->get<std::int64_t>() + 1);
  return next;
}

// The time stamp format of the seeded rows, at `now`.
std::string time_stamp(std::chrono::system_clock::time_point now) {
  // In UTC whatever the zone the fake runs in: a time point formatted by
  // fmt's chrono support would be local time under an offset of +00:00.
  return ql::json::format_rfc3339(now, ql::json::Fraction::micros, ql::json::UtcOffset::plus_zero);
}

// A variable the operation declares non-nullable.
const json* required(const FakeGraphQlCall& call, std::string_view name) {
  // An explicit null counts as missing, like an absent name. The pointer leads into the call's own
  // variables and is good only as long as the call is.
  if (!call.variables.is_object()) return nullptr;
  auto it = call.variables.find(name);
  return it == call.variables.end() || it->is_null() ? nullptr : &*it;
}

// Operations return this before they touch the seed, so a call that lacks a variable changes
// nothing.
FakeGraphQlAnswer missing(std::string_view name) {
  return FakeGraphQlAnswer::error(fmt::format("expecting a value for non-nullable variable: \"{}\"", name));
}

// A fresh public id in the UUID form the cloud gives its rows.
std::string new_public_id() {
  // The counter is shared by the whole process, so two fakes in one test program never hand out
  // the same id. It is raised before use and padded to twelve digits: the first id ends in
  // 000000000001. Being atomic, it doesn't depend on any state's lock.
  static std::atomic<std::uint64_t> serial{0};
  return fmt::format("00000000-0000-4000-8000-{:012}", ++serial);
}

// User rows sit inside their permission record but draw their ids from one sequence, so the search
// covers the whole permissions list, not just the record being extended. With 7 in one record and
// 1003 in another, the next id is 1004.
std::int64_t next_permission_user_id(const json& permissions) {
  std::int64_t next = 1000;
  for (const auto& permission : permissions)
    for (const auto& user : permission.value("users", json::array()))
      if (user.at("id").is_number_integer()) next = std::max(next, user.at("id").get<std::int64_t>() + 1);
  return next;
}

// Items are numbered across the folders in the same way as permission users: the highest id in any
// folder counts, and numbering starts at 1000.
std::int64_t next_item_id(const json& folders) {
  std::int64_t next = 1000;
  for (const auto& folder : folders)
    for (const auto& item : folder.value("items", json::array()))
      if (item.at("id").is_number_integer()) next = std::max(next, item.at("id").get<std::int64_t>() + 1);
  return next;
}

json space_row(const json& folder) {
  // Keys the folder lacks are answered as null rather than left out, so the row has the same shape
  // for each folder.
  json row;
  for (auto key : {"id", "public_id", "name", "permission", "creator_id", "created_at", "updated_at"})
    row[key] = folder.value(key, json());
  // A stored is_subfolder wins over the one derived from parent_id. Code that changes a folder's
  // parent must therefore erase the stored value, or this would keep reporting the old nesting:
  // with is_subfolder false left in place, a folder just given a parent would still read as
  // top-level.
  row["is_subfolder"] =
      folder.contains("is_subfolder") ? folder.at("is_subfolder") : json(!folder.value("parent_id", json()).is_null());
  return row;
}

}  // namespace fake_collection_rows

using nlohmann::json;
using namespace fake_collection_rows;

// The common entry of the GraphQL operations. The operation runs with the state's lock held from
// the member lookup to its answer, so its reads and writes form one step against concurrent
// requests. For the same reason an operation must not lock the state again.
FakeGraphQlAnswer FakeCloudCollections::as_member(FakeCloudState& state, const SubjectOf& subject_of,
                                                  const FakeGraphQlCall& call, Operation operation) {
  // The subject is worked out before the lock is taken, so the callback runs outside it.
  const auto subject = subject_of(call.request);
  std::lock_guard lock(state.mutex_);
  // A null member means that the signed-in subject has no user row for the workspace the call
  // names. The refusal is a GraphQL error, not a null result as for a folder that can't be seen.
  const auto* member = state.member_locked(call, subject);
  if (!member) {
    FakeGraphQlAnswer refused;
    refused.errors =
        json::array({{{"extensions", {{"code", "access-denied"}, {"path", "$"}}},
                      {"message", "x-quillory-organization-key names no workspace of the signed-in user"}}});
    return refused;
  }
  // A copy: an operation may change the users' list it points into.
  return operation(state, call, json(*member));
}

// The handlers keep a reference to the state, so it must outlive them. They look rows up when
// called, which means that later changes to the seed are served without registering anything
// again.
void FakeCloudCollections::serve(FakeCloud& cloud, FakeCloudState& state, SubjectOf subject_of) {
  auto& hasura = cloud.hasura();
  const std::pair<std::string_view, Operation> operations[] = {
      {"QuilloryRecorder_FolderFavoriteState", &favorite_state},
      {"QuilloryRecorder_InsertFavoriteFolder", &insert_favorite},
      {"QuilloryRecorder_FavoriteFolderItems", &favorite_items},
      {"QuilloryRecorder_FavoriteFolders", &favorite_folders},
      {"QuilloryRecorder_DeleteFavoriteFolderRows", &delete_favorites},
      {"QuilloryRecorder_RenameSpace", &rename_space},
      {"QuilloryRecorder_DeleteSpace", &delete_space},
      {"QuilloryRecorder_CollectionPolicy", &collection_policy},
      {"QuilloryRecorder_SpaceAccess", &space_access},
  };
  // Each handler takes its own copy of subject_of. The original is moved away only after this
  // loop; moving it earlier would leave these handlers with an empty callback.
  for (const auto& [name, operation] : operations)
    hasura.on(std::string(name), [&state, subject_of, operation](const FakeGraphQlCall& call) {
      return as_member(state, subject_of, call, operation);
    });
  serve_tree(std::make_shared<Served>(Served{cloud, state, std::move(subject_of)}));

  // Every other seeded person may sign in too (a collaborator, say): the
  // login page offers each after the seeded identity.
  std::vector<FakeUser> others;
  {
    // The seeded identity's subject is read before the lock is taken, and is used below to keep
    // that person from being offered twice.
    const auto first = state.identity().sub;
    std::lock_guard lock(state.mutex_);
    for (const auto& user : list_in(state.seed_, "users")) {
      const auto sub = user.at("sub").get<std::string>();
      // One person can have a user row in several workspaces under the same subject. Only the
      // first such row becomes a login, so the names and email of that row are the ones used.
      if (sub == first || std::any_of(others.begin(), others.end(), [&](const FakeUser& u) { return u.sub == sub; }))
        continue;
      const auto person = user.value("person", json::object());
      // Gives an empty string when person is no object, or when the field is missing or not text,
      // so an incomplete seed row still yields a user.
      const auto text = [&](const char* key) {
        auto v = person.is_object() ? person.find(key) : person.end();
        return person.is_object() && v != person.end() && v->is_string() ? v->get<std::string>() : std::string();
      };
      FakeUser other{sub, text("email"), "", "", text("first_name"), text("last_name")};
      // The space is put in only when both names are present, so a user with just a first name
      // gets no trailing blank.
      other.name = other.given_name + (other.given_name.empty() || other.family_name.empty() ? "" : " ") + other.family_name;
      // Without an "@" find returns npos, and substr then takes the whole email text.
      other.preferred_username = other.email.substr(0, other.email.find('@'));
      others.push_back(std::move(other));
    }
  }
  // The users were gathered under the lock and are handed to the identity side after it is
  // released, so the two are not entangled.
  for (auto& other : others) cloud.identity().add_user(std::move(other));
}

// The gate in front of folder reads and writes: the id must match, the folder must be in the
// member's workspace, and the state must let the member see it. Null covers unknown and hidden
// folders alike, so callers answer both the same way. The pointer leads into the seed's folder
// list and goes stale once a folder is added or removed.
json* FakeCloudCollections::visible_folder(FakeCloudState& state, const json& id, const json& member) {
  for (auto& folder : list_in(state.seed_, "folders"))
    if (same_id(folder.at("id"), id) && same_id(folder.at("organization_id"), member.at("organization_id")) &&
        state.may_see_locked(folder, member))
      return &folder;
  return nullptr;
}

// The permission record decides when there is one: a creator who isn't marked is_owner in it does
// not own the folder. The creator counts as owner only when the folder has no record at all. An
// entry without is_owner is no owner.
bool FakeCloudCollections::owns(const FakeCloudState& state, const json& folder, const json& member) {
  for (const auto& permission : list_in(state.seed_, "permissions")) {
    if (!same_id(permission.at("folder_id"), folder.at("id"))) continue;
    for (const auto& user : permission.value("users", json::array()))
      if (same_id(user.at("user_id"), member.at("id")) && user.value("is_owner", false)) return true;
    // Only the first record of a folder is looked at; space_access and manageable_spaces stop at
    // the first one too, so the three agree.
    return false;
  }
  return same_id(folder.at("creator_id"), member.at("id"));
}

// Builds the member's favourites in the shape the cloud's table has, adding the constant item_type
// that the seed doesn't store. delete_favorites runs its filter against these rows, so a field
// dropped here can no longer be filtered on there.
json FakeCloudCollections::favorite_rows(const FakeCloudState& state, const json& member) {
  json rows = json::array();
  for (const auto& favourite : list_in(state.seed_, "favourites"))
    if (same_id(favourite.at("user_id"), member.at("id")))
      rows.push_back({{"id", favourite.at("id")},
                      {"item_id", favourite.at("item_id")},
                      {"item_type", "folder"},
                      {"user_id", favourite.at("user_id")},
                      {"created_at", favourite.value("created_at", json())}});
  // Newest first, then the higher id. Time stamps compare as text, which follows time order as
  // long as they share one format and offset. A row without a time stamp counts as the empty
  // string and goes last. Two rows stamped alike with ids 1000 and 1001 come out as 1001, 1000.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    const auto at = [](const json& r) { return r["created_at"].is_string() ? r["created_at"].get<std::string>() : ""; };
    if (at(a) != at(b)) return at(a) > at(b);
    // Numeric ids need a numeric comparison: as text "999" would sort above "1000".
    if (a["id"].is_number() && b["id"].is_number()) return a["id"].get<double>() > b["id"].get<double>();
    return fake_id_text(a["id"]) > fake_id_text(b["id"]);
  });
  return rows;
}

FakeGraphQlAnswer FakeCloudCollections::favorite_state(FakeCloudState& state, const FakeGraphQlCall& call,
                                                       const json& member) {
  const auto* folder_id = required(call, "folderId");
  if (!folder_id) return missing("folderId");
  // The two parts of the answer are independent. When the member can no longer see the folder,
  // folder_by_pk is null while the favourites made earlier are still listed, which lets a client
  // find and delete them.
  const auto* folder = visible_folder(state, *folder_id, member);
  json rows = json::array();
  for (const auto& row : favorite_rows(state, member))
    if (same_id(row["item_id"], *folder_id)) rows.push_back({{"id", row["id"]}, {"item_id", row["item_id"]}});
  return FakeGraphQlAnswer::with_data(
      {{"folder_by_pk", folder ? json{{"id", folder->at("id")}} : json()}, {"favorite_item", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudCollections::insert_favorite(FakeCloudState& state, const FakeGraphQlCall& call,
                                                        const json& member) {
  const auto* folder_id = required(call, "folderId");
  if (!folder_id) return missing("folderId");
  const auto* folder = visible_folder(state, *folder_id, member);
  // A folder the member can't see fails just like one that doesn't exist, with the database's
  // foreign key error.
  if (!folder)
    return FakeGraphQlAnswer::error(
        "Foreign key violation. insert or update on table \"favorite_item\" violates foreign key constraint");
  auto& favourites = list_in(state.seed_, "favourites");
  // The item id is taken from the folder's own row, not from the variable, so it keeps the type
  // the seed uses. An existing favourite isn't looked for: a second insert adds a second row, and
  // favorite_state then returns both.
  json row{{"id", next_id(favourites)},
           {"user_id", member.at("id")},
           {"item_id", folder->at("id")},
           {"created_at", time_stamp(std::chrono::system_clock::now())}};
  favourites.push_back(row);
  return FakeGraphQlAnswer::with_data({{"insert_favorite_item_one", {{"id", row["id"]}, {"item_id", row["item_id"]}}}});
}

FakeGraphQlAnswer FakeCloudCollections::favorite_items(FakeCloudState& state, const FakeGraphQlCall&,
                                                       const json& member) {
  json rows = json::array();
  for (const auto& row : favorite_rows(state, member)) rows.push_back({{"id", row["id"]}, {"item_id", row["item_id"]}});
  return FakeGraphQlAnswer::with_data({{"favorite_item", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudCollections::favorite_folders(FakeCloudState& state, const FakeGraphQlCall& call,
                                                         const json& member) {
  const auto* ids = required(call, "ids");
  if (!ids) return missing("ids");
  if (!ids->is_array()) return FakeGraphQlAnswer::error("expected a list for \"ids\"");
  json rows = json::array();
  // Walking the folders rather than the ids gives rows in seed order and one row per folder, even
  // when an id is asked for twice. Unknown or hidden ids are simply left out.
  for (const auto& folder : list_in(state.seed_, "folders")) {
    if (std::none_of(ids->begin(), ids->end(), [&](const json& id) { return same_id(folder.at("id"), id); })) continue;
    if (!visible_folder(state, folder.at("id"), member)) continue;
    auto row = state.folder_row_locked(folder);
    row.erase("organization_id");
    auto& items = row["items"];
    // At most three items are sent as a preview: of five, the last two are cut. This trims the row
    // built for the answer, not the folder in the seed.
    if (items.size() > 3) items.erase(items.begin() + 3, items.end());
    rows.push_back(std::move(row));
  }
  return FakeGraphQlAnswer::with_data({{"folder", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudCollections::delete_favorites(FakeCloudState& state, const FakeGraphQlCall& call,
                                                         const json& member) {
  const auto* where = required(call, "where");
  if (!where) return missing("where");
  std::vector<std::string> doomed;
  // The filter is run over the member's rows before anything is removed, so a filter that can't be
  // evaluated returns its error with the favourites untouched. Rows of other users are never
  // candidates, whatever the filter says.
  for (const auto& row : favorite_rows(state, member)) {
    auto hit = FakeCloudState::matches(row, *where);
    if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
    if (*hit) doomed.push_back(fake_id_text(row["id"]));
  }
  auto& favourites = list_in(state.seed_, "favourites");
  // The stored rows lack fields such as item_type, so the matches are carried over by id instead
  // of running the filter a second time here.
  erase_rows(favourites, [&](const json& row) {
    return std::find(doomed.begin(), doomed.end(), fake_id_text(row.at("id"))) != doomed.end();
  });
  return FakeGraphQlAnswer::with_data({{"delete_favorite_item", {{"affected_rows", doomed.size()}}}});
}

FakeGraphQlAnswer FakeCloudCollections::rename_space(FakeCloudState& state, const FakeGraphQlCall& call,
                                                     const json& member) {
  const auto* id = required(call, "id");
  const auto* name = required(call, "name");
  if (!id) return missing("id");
  if (!name) return missing("name");
  auto* folder = visible_folder(state, *id, member);
  // A folder the member can't see is answered with null data and no error, as an update by primary
  // key that found no row. Being able to see the folder is enough to rename it; delete_space and
  // update_permission also ask owns.
  if (!folder) return FakeGraphQlAnswer::with_data({{"update_folder_by_pk", nullptr}});
  (*folder)["name"] = *name;
  (*folder)["updated_at"] = time_stamp(std::chrono::system_clock::now());
  return FakeGraphQlAnswer::with_data({{"update_folder_by_pk", space_row(*folder)}});
}

FakeGraphQlAnswer FakeCloudCollections::delete_space(FakeCloudState& state, const FakeGraphQlCall& call,
                                                     const json& member) {
  const auto* id = required(call, "id");
  if (!id) return missing("id");
  auto* folder = visible_folder(state, *id, member);
  // Both lookups must come first, since owns needs the permission record that is erased further
  // down.
  if (!folder || !owns(state, *folder, member)) return FakeGraphQlAnswer::with_data({{"delete_folder_by_pk", nullptr}});
  // The id is copied because the erase below replaces the list's contents and leaves the folder
  // pointer dangling. The steps after it use only this copy.
  const json gone = folder->at("id");
  auto& folders = list_in(state.seed_, "folders");
  erase_rows(folders, [&](const json& f) { return same_id(f.at("id"), gone); });
  // Children aren't deleted with their parent; they become top-level folders. The stored
  // is_subfolder has to go along with parent_id, since space_row would prefer it.
  for (auto& child : folders)
    if (same_id(child.value("parent_id", json()), gone)) {
      child.erase("parent_id");
      child.erase("is_subfolder");
    }
  // Favourites of the deleted folder go for all users, not just the member. Left behind,
  // favourites and permission records would still name a folder that no longer exists.
  erase_rows(list_in(state.seed_, "favourites"), [&](const json& f) { return same_id(f.at("item_id"), gone); });
  erase_rows(list_in(state.seed_, "permissions"), [&](const json& p) { return same_id(p.at("folder_id"), gone); });
  return FakeGraphQlAnswer::with_data({{"delete_folder_by_pk", {{"id", gone}}}});
}

FakeGraphQlAnswer FakeCloudCollections::collection_policy(FakeCloudState& state, const FakeGraphQlCall&,
                                                          const json& member) {
  // A workspace without the setting gives an empty list, not a false value, so a client can tell
  // "not set" from "switched off". A value that is present is passed on as stored.
  json rows = json::array();
  if (const auto* workspace = fake_row_by_id(list_in(state.seed_, "workspaces"), member.at("organization_id")))
    if (auto value = workspace->find("local_recorder_collections_enabled"); value != workspace->end())
      rows.push_back({{"value", *value}});
  return FakeGraphQlAnswer::with_data({{"organization_setting", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudCollections::space_access(FakeCloudState& state, const FakeGraphQlCall& call,
                                                     const json& member) {
  const auto* id = required(call, "id");
  if (!id) return missing("id");
  // Stays null when the folder is unknown or hidden. The member's own id and the workspace's users
  // are answered all the same.
  json folder_row;
  if (const auto* folder = visible_folder(state, *id, member)) {
    folder_row = {{"id", folder->at("id")}, {"permission", folder->at("permission")}, {"permission_record", nullptr}};
    for (const auto& permission : list_in(state.seed_, "permissions")) {
      if (!same_id(permission.at("folder_id"), folder->at("id"))) continue;
      json users = json::array();
      for (const auto& user : permission.value("users", json::array()))
        users.push_back({{"id", user.at("id")}, {"user_id", user.at("user_id")}, {"is_owner", user.at("is_owner")}});
      // Owners first, then by rising user id: 5, 9 (owner) and 2 come out as 9, 2, 5. Ids that
      // aren't both numbers are compared as text.
      std::stable_sort(users.begin(), users.end(), [](const json& a, const json& b) {
        if (a["is_owner"] != b["is_owner"]) return a["is_owner"] == true;
        return a["user_id"].is_number() && b["user_id"].is_number()
                   ? a["user_id"].get<double>() < b["user_id"].get<double>()
                   : fake_id_text(a["user_id"]) < fake_id_text(b["user_id"]);
      });
      folder_row["permission_record"] = {{"id", permission.at("id")}, {"users", std::move(users)}};
      break;
    }
  }
  json users = json::array();
  // Lists the users of the member's workspace, inactive ones included; is_active is true when the
  // seed doesn't say.
  for (const auto& user : list_in(state.seed_, "users"))
    if (same_id(user.at("organization_id"), member.at("organization_id")))
      users.push_back({{"id", user.at("id")},
                       {"is_active", user.value("is_active", true)},
                       {"person", user.value("person", json())}});
  std::stable_sort(users.begin(), users.end(), [](const json& a, const json& b) {
    return a["id"].is_number() && b["id"].is_number() ? a["id"].get<double>() < b["id"].get<double>()
                                                      : fake_id_text(a["id"]) < fake_id_text(b["id"]);
  });
  return FakeGraphQlAnswer::with_data(
      {{"me", {{"id", member.at("id")}}}, {"folder_by_pk", std::move(folder_row)}, {"user", std::move(users)}});
}

// ---- The hierarchy, sharing and recordings ----

void FakeCloudCollections::serve_tree(const std::shared_ptr<Served>& served) {
  auto& hasura = served->cloud.hasura();
  // These run through as_member like the ones in serve. The handlers share one Served, which stays
  // alive for as long as a handler holds it.
  const std::pair<std::string_view, Operation> operations[] = {
      {"QuilloryRecorder_ManageableSpaces", &manageable_spaces},
      {"QuilloryRecorder_CollectionParent", &collection_parent},
      {"QuilloryRecorder_UpdateSpacePermission", &update_permission},
      {"QuilloryRecorder_AddSpaceCollaborator", &add_collaborator},
      {"QuilloryRecorder_RemoveSpaceCollaborator", &remove_collaborator},
      {"QuilloryRecorder_SharingMember", &sharing_member},
      {"QuilloryRecorder_SpaceRecordingAccess", &space_recording_access},
      {"QuilloryRecorder_RemoveRecordingFromSpace", &remove_recording},
      {"QuilloryRecorder_RecordingById", &recording_by_id},
  };
  // The operation is captured by value because the table it comes from ends with this function,
  // while the handlers go on being called.
  for (const auto& [name, operation] : operations)
    hasura.on(std::string(name), [served, operation](const FakeGraphQlCall& call) {
      return as_member(served->state, served->subject_of, call, operation);
    });

  // Creation registers the new Collection's item routes, so it needs more
  // than the rows.
  hasura.on("QuilloryRecorder_CreateSpace", [served](const FakeGraphQlCall& call) {
    std::vector<std::string> made;
    // The lambda captures nothing and has the operations' signature, so creation gets the same
    // lock and member check as they do. What has to happen after the lock is read from its answer.
    auto answer = as_member(served->state, served->subject_of, call,
                            [](FakeCloudState& state, const FakeGraphQlCall& c, const json& member) {
                              const auto* input = required(c, "input");
                              // A value that isn't a list gets the same answer as a missing one,
                              // before a folder is made.
                              if (!input || !input->is_array()) return missing("input");
                              auto& folders = list_in(state.seed_, "folders");
                              auto& permissions = list_in(state.seed_, "permissions");
                              json returning = json::array();
                              for (const auto& object : *input) {
                                const auto now = time_stamp(std::chrono::system_clock::now());
                                // The id is taken from the folders already stored, and the folder
                                // is pushed at the end of each round, so two objects in one
                                // request get 1000 and then 1001 in a seed with lower ids. A
                                // missing name becomes empty and a missing permission "private".
                                json folder{{"id", next_id(folders)},
                                            {"organization_id", member.at("organization_id")},
                                            {"public_id", new_public_id()},
                                            {"name", object.value("name", std::string())},
                                            {"permission", object.value("permission", std::string("private"))},
                                            {"creator_id", member.at("id")},
                                            {"created_at", now},
                                            {"updated_at", now},
                                            {"items", json::array()}};
                                // The creator is entered as the sole owner. Once a record exists,
                                // owns goes by it alone, so without this entry the creator
                                // couldn't delete or share the new folder.
                                permissions.push_back(
                                    {{"id", next_id(permissions)},
                                     {"folder_id", folder["id"]},
                                     {"users",
                                      {{{"id", next_permission_user_id(permissions)},
                                        {"user_id", member.at("id")},
                                        {"is_owner", true}}}}});
                                // The row is built before the folder is moved into the list, which
                                // leaves the local value empty. With no parent_id set,
                                // is_subfolder comes out as false.
                                auto row = space_row(folder);
                                row["contained_in"] = nullptr;
                                returning.push_back(std::move(row));
                                folders.push_back(std::move(folder));
                              }
                              return FakeGraphQlAnswer::with_data({{"insert_folder", {{"returning", returning}}}});
                            });
    // The new folders' item routes are registered here, after as_member has returned and released
    // the state's lock. A refused call or a missing input has no data and registers nothing. The
    // public ids are read from the answer, so the rows must carry them.
    if (answer.data)
      for (const auto& row : (*answer.data)["insert_folder"]["returning"])
        serve_items_of(served, row["public_id"].get<std::string>());
    return answer;
  });

  // The item routes of the seeded Collections, and the placings of the
  // nested ones (made now when the seed gives none).
  std::vector<std::pair<std::string, std::string>> placings;
  std::vector<std::string> public_ids;
  {
    // Ids are collected under the lock and the routes registered after this block, in the same
    // order as on creation.
    std::lock_guard lock(served->state.mutex_);
    auto& folders = list_in(served->state.seed_, "folders");
    for (auto& folder : folders) {
      if (folder.value("public_id", json()).is_string()) public_ids.push_back(folder["public_id"].get<std::string>());
      const auto* parent = fake_row_by_id(folders, folder.value("parent_id", json()));
      if (!parent || !parent->value("public_id", json()).is_string()) continue;
      // The made-up placement id is written back to the seed because manageable_spaces reports it
      // as the placing's public id, and the DELETE route finds the child by it. One given by the
      // seed is kept.
      if (!folder.value("placement_public_id", json()).is_string())
        folder["placement_public_id"] = "placement-" + fake_id_text(folder.at("id"));
      placings.emplace_back(parent->at("public_id").get<std::string>(), folder["placement_public_id"].get<std::string>());
    }
  }
  for (const auto& id : public_ids) serve_items_of(served, id);
  for (const auto& [parent, placing] : placings) serve_placing(served, parent, placing);
}

// One route takes two kinds of body: with folder_id it nests an existing Collection in this one,
// otherwise it adds the recording named by recording_id. The folder is looked up by public id on
// each request, so after it is deleted the route answers 404.
void FakeCloudCollections::serve_items_of(const std::shared_ptr<Served>& served, const std::string& public_id) {
  served->cloud.on_rest("POST", "folders/" + public_id + "/items", [served, public_id](const net::ServerRequest& r) {
    const auto subject = served->subject_of(r);
    std::optional<std::string> placing;
    // The work sits in a lambda called on the spot so that its lock ends with it. The DELETE route
    // of a new placing can then be registered below without the lock.
    FakeReply reply = [&] {
      auto& state = served->state;
      std::lock_guard lock(state.mutex_);
      // The REST request is wrapped in an otherwise empty GraphQL call, so the member is found by
      // the same rule as for the operations.
      const auto* member_row = state.member_locked(FakeGraphQlCall{.request = r}, subject);
      if (!member_row) return FakeReply::json(403, R"({"message":"Forbidden"})");
      const json member = *member_row;
      auto& folders = list_in(state.seed_, "folders");
      const auto by_public_id = [&](const json& id) -> json* {
        for (auto& folder : folders)
          if (folder.value("public_id", json()) == id && visible_folder(state, folder.at("id"), member)) return &folder;
        return nullptr;
      };
      auto* parent = by_public_id(public_id);
      // Parsing with exceptions switched off yields a discarded value for bad JSON, which is no
      // object and so gets the same 404 as an unknown folder.
      auto body = json::parse(r.body, nullptr, false);
      if (!parent || !body.is_object()) return FakeReply::json(404, R"({"message":"Folder not found"})");
      if (body.contains("folder_id")) {
        // The child must be visible too. The check that follows climbs from the new parent to the
        // top: with A holding B and B holding C, placing A in C visits C, B, then A, finds the
        // child and answers 409. Without it parent_id could form a loop, and this same climb would
        // never end.
        auto* child = by_public_id(body["folder_id"]);
        if (!child) return FakeReply::json(404, R"({"message":"Folder not found"})");
        // Refused inside itself or one of its children.
        for (const json* at = parent; at; at = fake_row_by_id(folders, at->value("parent_id", json())))
          if (same_id(at->at("id"), child->at("id")))
            return FakeReply::json(409, R"({"message":"A folder cannot be placed inside itself"})");
        (*child)["parent_id"] = parent->at("id");
        // Dropped so that space_row derives the value from the new parent_id. The placement id is
        // made anew on each move, so the DELETE route of an earlier placing no longer finds this
        // child and answers 404.
        child->erase("is_subfolder");
        (*child)["placement_public_id"] = new_public_id();
        placing = (*child)["placement_public_id"].get<std::string>();
        // Nesting is recorded on the child, through parent_id and placement_public_id; no row is
        // added to the parent's items. The legacy_id sent here is the next free item number and
        // isn't stored.
        return FakeReply::json(201, json{{"legacy_id", next_item_id(folders)},
                                         {"legacy_parent_id", parent->at("id")},
                                         {"folder_id", child->at("public_id")},
                                         {"legacy_folder_id", child->at("id")},
                                         {"recording_id", nullptr},
                                         {"resource_type", "folder"}}
                                        .dump());
      }
      const json* recording = nullptr;
      // A recording of another workspace is treated as unknown, as is a body with no recording_id,
      // which is compared as null.
      for (const auto& row : list_in(state.seed_, "recordings"))
        if (row.at("public_id") == body.value("recording_id", json()) &&
            same_id(row.at("organization_id"), member.at("organization_id")))
          recording = &row;
      if (!recording) return FakeReply::json(404, R"({"message":"Recording not found"})");
      // The number is taken before the item is stored, since asking again after the push would
      // give the next one. The stored item and the reply must carry the same id.
      const auto item_id = next_item_id(folders);
      (*parent)["items"].push_back({{"id", item_id}, {"interview_id", recording->at("id")}});
      (*parent)["updated_at"] = time_stamp(std::chrono::system_clock::now());
      return FakeReply::json(201, json{{"legacy_id", item_id},
                                       {"legacy_parent_id", parent->at("id")},
                                       {"folder_id", nullptr},
                                       {"legacy_folder_id", nullptr},
                                       {"recording_id", recording->at("public_id")},
                                       {"resource_type", "recording"}}
                                      .dump());
    }();
    // Set only when a Collection was nested; adding a recording or a refusal leaves it empty. The
    // route exists before the reply goes out, so a client can undo the placing as soon as it has
    // the answer.
    if (placing) serve_placing(served, public_id, *placing);
    return reply;
  });
}

void FakeCloudCollections::serve_placing(const std::shared_ptr<Served>& served, const std::string& parent_public_id,
                                         const std::string& placing_id) {
  // The route stays registered for good, so whether the placing still holds is decided by the seed
  // at each request.
  served->cloud.on_rest(
      "DELETE", "folders/" + parent_public_id + "/items/" + placing_id,
      [served, parent_public_id, placing_id](const net::ServerRequest& r) {
        const auto subject = served->subject_of(r);
        auto& state = served->state;
        std::lock_guard lock(state.mutex_);
        const auto* member_row = state.member_locked(FakeGraphQlCall{.request = r}, subject);
        if (!member_row) return FakeReply::json(403, R"({"message":"Forbidden"})");
        const json member = *member_row;
        auto& folders = list_in(state.seed_, "folders");
        for (auto& child : folders) {
          // The child is found by its current placement id. A child moved elsewhere carries a new
          // one, and one already taken out carries none, so a stale request falls through to the
          // 404.
          if (child.value("placement_public_id", json()) != placing_id) continue;
          const auto* parent = fake_row_by_id(folders, child.value("parent_id", json()));
          // The parent is checked as well as the id: if it was deleted, or is not the one named in
          // the path, or the member can't see the child, the seed is left as it is.
          if (!parent || parent->value("public_id", json()) != parent_public_id ||
              !visible_folder(state, child.at("id"), member))
            break;
          // The three keys go together. A leftover is_subfolder would still report nesting, and a
          // leftover placement id would let this route match a folder that is no longer placed.
          child.erase("parent_id");
          child.erase("is_subfolder");
          child.erase("placement_public_id");
          return FakeReply::json(200, json{{"id", placing_id}}.dump());
        }
        return FakeReply::json(404, R"({"message":"Folder item not found"})");
      });
}

FakeGraphQlAnswer FakeCloudCollections::manageable_spaces(FakeCloudState& state, const FakeGraphQlCall& call,
                                                          const json& member) {
  const auto* ids = required(call, "ids");
  if (!ids || !ids->is_array()) return missing("ids");
  auto& folders = list_in(state.seed_, "folders");
  json rows = json::array();
  // Walking the ids keeps the order of the request, and an id asked for twice gives two rows,
  // unlike favorite_folders. Hidden and unknown ids are skipped.
  for (const auto& id : *ids) {
    const auto* folder = visible_folder(state, id, member);
    if (!folder) continue;
    auto row = space_row(*folder);
    row["permission_record"] = nullptr;
    for (const auto& permission : list_in(state.seed_, "permissions")) {
      if (!same_id(permission.at("folder_id"), folder->at("id"))) continue;
      // Only the owners are listed, so a record whose other users are collaborators shows none of
      // them; space_access gives the full list.
      json owners = json::array();
      for (const auto& user : permission.value("users", json::array()))
        if (user.value("is_owner", false))
          owners.push_back({{"id", user.at("id")}, {"user_id", user.at("user_id")}, {"is_owner", true}});
      row["permission_record"] = {{"id", permission.at("id")}, {"users", std::move(owners)}};
      break;
    }
    // Three cases are told apart: null for a top-level folder, an object with a null parent for
    // one nested in a folder the member can't see, and a filled parent otherwise. The hidden
    // parent's name and id are thus withheld, but not the fact of nesting.
    row["contained_in"] = nullptr;
    if (const auto* parent = fake_row_by_id(folders, folder->value("parent_id", json()))) {
      row["contained_in"] = {{"public_id", folder->value("placement_public_id", json())}, {"parent", nullptr}};
      if (visible_folder(state, parent->at("id"), member))
        row["contained_in"]["parent"] = {
            {"id", parent->at("id")}, {"public_id", parent->value("public_id", json())}, {"name", parent->at("name")}};
    }
    rows.push_back(std::move(row));
  }
  return FakeGraphQlAnswer::with_data({{"me", {{"id", member.at("id")}}}, {"folder", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudCollections::collection_parent(FakeCloudState& state, const FakeGraphQlCall& call,
                                                          const json& member) {
  const auto* id = required(call, "id");
  if (!id) return missing("id");
  const auto* folder = visible_folder(state, *id, member);
  if (!folder) return FakeGraphQlAnswer::with_data({{"folder_by_pk", nullptr}});
  // is_subfolder is taken through space_row so that this answer can't disagree with the other
  // operations.
  json row{{"id", folder->at("id")}, {"is_subfolder", space_row(*folder)["is_subfolder"]}, {"contained_in", nullptr}};
  if (const auto* parent = fake_row_by_id(list_in(state.seed_, "folders"), folder->value("parent_id", json()))) {
    // A contained_in object with a null parent says that the folder is nested in one the member
    // may not see.
    row["contained_in"] = {{"parent", nullptr}};
    if (visible_folder(state, parent->at("id"), member))
      row["contained_in"]["parent"] = {{"id", parent->at("id")}, {"name", parent->at("name")}};
  }
  return FakeGraphQlAnswer::with_data({{"folder_by_pk", std::move(row)}});
}

FakeGraphQlAnswer FakeCloudCollections::update_permission(FakeCloudState& state, const FakeGraphQlCall& call,
                                                          const json& member) {
  const auto* id = required(call, "id");
  const auto* permission = required(call, "permission");
  if (!id) return missing("id");
  if (!permission) return missing("permission");
  auto* folder = visible_folder(state, *id, member);
  // A member who sees the folder without owning it gets the same null as for an unknown one, and
  // the permission stays as it was.
  if (!folder || !owns(state, *folder, member)) return FakeGraphQlAnswer::with_data({{"update_folder_by_pk", nullptr}});
  (*folder)["permission"] = *permission;
  (*folder)["updated_at"] = time_stamp(std::chrono::system_clock::now());
  return FakeGraphQlAnswer::with_data({{"update_folder_by_pk", space_row(*folder)}});
}

namespace fake_collection_rows {

// The permission record `id` whose Collection `owned` accepts (none: null).
json* owned_permission(json& permissions, const json& id, const std::function<bool(const json& folder_id)>& owned) {
  // The search ends at the first record with the id. One that exists but isn't owned gives null
  // just like an unknown one, so callers can't tell them apart. Ownership comes in as a callback
  // because these free functions have no access to the state's own checks.
  for (auto& permission : permissions)
    if (same_id(permission.at("id"), id)) return owned(permission.at("folder_id")) ? &permission : nullptr;
  return nullptr;
}

}  // namespace fake_collection_rows

FakeGraphQlAnswer FakeCloudCollections::add_collaborator(FakeCloudState& state, const FakeGraphQlCall& call,
                                                         const json& member) {
  const auto* permission_id = required(call, "permissionId");
  const auto* user_id = required(call, "userId");
  if (!permission_id) return missing("permissionId");
  if (!user_id) return missing("userId");
  // The caller names a permission record, not a folder, so the right to share is checked on the
  // folder that the record belongs to: the member must see it and own it.
  auto* permission = owned_permission(list_in(state.seed_, "permissions"), *permission_id, [&](const json& folder_id) {
    const auto* folder = visible_folder(state, folder_id, member);
    return folder && owns(state, *folder, member);
  });
  const auto* user = fake_row_by_id(list_in(state.seed_, "users"), *user_id);
  // Users of another workspace can't be added. This is answered with null data, whereas adding
  // someone twice is an error.
  if (!permission || !user || !same_id(user->at("organization_id"), member.at("organization_id")))
    return FakeGraphQlAnswer::with_data({{"insert_permission_user_one", nullptr}});
  auto& users = (*permission)["users"];
  if (!users.is_array()) users = json::array();
  // A user appears at most once in a record. The owner is in the list as well, so adding the owner
  // fails in the same way.
  for (const auto& row : users)
    if (same_id(row.at("user_id"), *user_id))
      return FakeGraphQlAnswer::error("Uniqueness violation. duplicate key value violates unique constraint");
  // The new row's id is found before it is pushed, across the records of all folders. The user id
  // comes from the stored user row, and a collaborator is never added as an owner.
  json row{{"id", next_permission_user_id(list_in(state.seed_, "permissions"))}, {"user_id", user->at("id")}, {"is_owner", false}};
  users.push_back(row);
  return FakeGraphQlAnswer::with_data({{"insert_permission_user_one", std::move(row)}});
}

FakeGraphQlAnswer FakeCloudCollections::remove_collaborator(FakeCloudState& state, const FakeGraphQlCall& call,
                                                            const json& member) {
  const auto* permission_id = required(call, "permissionId");
  const auto* user_id = required(call, "userId");
  if (!permission_id) return missing("permissionId");
  if (!user_id) return missing("userId");
  // Stays 0 when the record is unknown or not the member's to manage, so a refusal looks the same
  // as nothing having matched.
  std::size_t removed = 0;
  if (auto* permission = owned_permission(list_in(state.seed_, "permissions"), *permission_id, [&](const json& folder_id) {
    const auto* folder = visible_folder(state, folder_id, member);
    return folder && owns(state, *folder, member);
  })) {
    auto& users = (*permission)["users"];
    const auto before = users.size();
    // An owner's row is kept even when it is the one named, so a Collection can't lose its owner
    // this way. The count is the difference in size: three users before and two after give 1, and
    // naming the owner gives 0.
    erase_rows(users, [&](const json& row) { return same_id(row.at("user_id"), *user_id) && !row.value("is_owner", false); });
    removed = before - users.size();
  }
  return FakeGraphQlAnswer::with_data({{"delete_permission_user", {{"affected_rows", removed}}}});
}

FakeGraphQlAnswer FakeCloudCollections::sharing_member(FakeCloudState& state, const FakeGraphQlCall& call,
                                                       const json& member) {
  const auto* id = required(call, "id");
  if (!id) return missing("id");
  // An unknown user and one of another workspace both give an empty list. A user without a public
  // id is listed with an empty one.
  json users = json::array();
  for (const auto& user : list_in(state.seed_, "users"))
    if (same_id(user.at("id"), *id) && same_id(user.at("organization_id"), member.at("organization_id")))
      users.push_back({{"id", user.at("id")}, {"public_id", user.value("public_id", json(""))}});
  return FakeGraphQlAnswer::with_data({{"user", std::move(users)}});
}

namespace fake_collection_rows {

// Matches by the internal id, not the public one that the REST route takes, and only within the
// member's workspace. Whether the recording is in a folder the member can see plays no part here.
const json* recording_of(const json& seed, const json& id, const json& member) {
  for (const auto& row : list_in(seed, "recordings"))
    if (same_id(row.at("id"), id) && same_id(row.at("organization_id"), member.at("organization_id"))) return &row;
  return nullptr;
}

// Shapes a stored item like the cloud's row, with the recording nested under "call", so that a
// filter can reach into it. parent_id is there for filters too; the operations erase it before
// they answer.
json item_row(const json& item, const json& recording, const json& folder_id) {
  return {{"id", item.at("id")},
          {"parent_id", folder_id},
          {"interview_id", item.at("interview_id")},
          {"call", {{"id", recording.at("id")}, {"public_id", recording.at("public_id")}}}};
}

}  // namespace fake_collection_rows

FakeGraphQlAnswer FakeCloudCollections::space_recording_access(FakeCloudState& state, const FakeGraphQlCall& call,
                                                               const json& member) {
  const auto* space_id = required(call, "spaceId");
  const auto* recording_id = required(call, "recordingId");
  if (!space_id) return missing("spaceId");
  if (!recording_id) return missing("recordingId");
  const auto* folder = visible_folder(state, *space_id, member);
  const auto* recording = recording_of(state.seed_, *recording_id, member);
  json items = json::array();
  // Items are looked at only when both the folder and the recording can be reached. The answer
  // still reports each of the two by itself, so a client can see which one is missing.
  if (folder && recording)
    for (const auto& item : folder->value("items", json::array()))
      if (same_id(item.at("interview_id"), *recording_id)) {
        auto row = item_row(item, *recording, folder->at("id"));
        row.erase("parent_id");
        items.push_back(std::move(row));
        // One item is enough to show that the recording is in the folder, so a recording placed
        // there twice still gives one row.
        break;
      }
  return FakeGraphQlAnswer::with_data(
      {{"folder_by_pk", folder ? json{{"id", folder->at("id")}, {"public_id", folder->value("public_id", json(""))}} : json()},
       {"interview", recording ? json::array({{{"id", recording->at("id")}, {"public_id", recording->at("public_id")}}})
                               : json::array()},
       {"folder_item", std::move(items)}});
}

FakeGraphQlAnswer FakeCloudCollections::remove_recording(FakeCloudState& state, const FakeGraphQlCall& call,
                                                         const json& member) {
  const auto* where = required(call, "where");
  if (!where) return missing("where");
  json returning = json::array();
  // The filter alone picks the folders: it runs over the items of each one the member can see, so
  // a filter that names no parent can take a recording out of several at once.
  for (auto& folder : list_in(state.seed_, "folders")) {
    // Folders without a list are skipped before the lookup below, which would otherwise add a null
    // "items" to them.
    if (!visible_folder(state, folder.at("id"), member) || !folder.contains("items")) continue;
    auto& items = folder["items"];
    json kept = json::array();
    for (auto& item : items) {
      const auto* recording = recording_of(state.seed_, item.at("interview_id"), member);
      // The row is built while the item is still whole, since an item that stays is moved into the
      // new list further down.
      auto row = recording ? item_row(item, *recording, folder.at("id")) : json();
      // An item whose recording isn't in the member's workspace can't be shaped for the filter, so
      // it counts as no match and stays in place.
      auto hit = recording ? FakeCloudState::matches(row, *where) : Result<bool>(false);
      if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
      if (*hit) {
        row.erase("parent_id");
        returning.push_back(std::move(row));
      } else {
        kept.push_back(std::move(item));
      }
    }
    items = std::move(kept);
  }
  return FakeGraphQlAnswer::with_data({{"delete_folder_item", {{"returning", std::move(returning)}}}});
}

FakeGraphQlAnswer FakeCloudCollections::recording_by_id(FakeCloudState& state, const FakeGraphQlCall& call,
                                                        const json& member) {
  const auto* id = required(call, "recordingId");
  if (!id) return missing("recordingId");
  json rows = json::array();
  if (const auto* recording = recording_of(state.seed_, *id, member)) {
    // The defaults below go into a copy, so the seed's recording stays as it was and other
    // operations don't see them. A field that is present is left alone, even when it is null.
    json row = *recording;
    row.erase("organization_id");
    for (auto key : {"created_at", "updated_at"})
      if (!row.contains(key)) row[key] = "2026-12-01T09:00:00.000000+00:00";
    if (!row.contains("source")) row["source"] = "upload";
    if (!row.contains("name")) row["name"] = "";
    rows.push_back(std::move(row));
  }
  return FakeGraphQlAnswer::with_data({{"interview", std::move(rows)}});
}

}  // namespace ql::test
