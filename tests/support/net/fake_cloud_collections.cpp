#include "support/net/fake_cloud_collections.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace ql::test {
// Named, not anonymous: the fake's files share unity batches.
namespace fake_collection_rows {

using nlohmann::json;

json& list_in(json& seed, std::string_view name) {
  auto& list = seed[std::string(name)];
  if (!list.is_array()) list = json::array();
  return list;
}

const json& list_in(const json& seed, std::string_view name) {
  static const json empty = json::array();
  auto it = seed.find(name);
  return it == seed.end() ? empty : *it;
}

// Removes the rows of a seed list for which `doomed` holds.
template <class Pred>
void erase_rows(json& rows, Pred doomed) {
  json kept = json::array();
  for (auto& row : rows)
    if (!doomed(row)) kept.push_back(std::move(row));
  rows = std::move(kept);
}

bool same_id(const json& a, const json& b) { return !a.is_null() && !b.is_null() && fake_id_text(a) == fake_id_text(b); }

// One more than the largest numeric id of `rows` (ids held as text are
// skipped), and at least 1000 so that new rows stand out from seeded ones.
std::int64_t next_id(const json& rows) {
  std::int64_t next = 1000;
  for (const auto& row : rows)
    if (auto id = row.find("id"); id != row.end() && id->is_number_integer())
      next = std::max(next, id->get<std::int64_t>() + 1);
  return next;
}

// The time stamp format of the seeded rows, at `now`.
std::string time_stamp(std::chrono::system_clock::time_point now) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:06}+00:00", std::chrono::floor<std::chrono::seconds>(now), micros);
}

// A variable the operation declares non-nullable.
const json* required(const FakeGraphQlCall& call, std::string_view name) {
  if (!call.variables.is_object()) return nullptr;
  auto it = call.variables.find(name);
  return it == call.variables.end() || it->is_null() ? nullptr : &*it;
}

FakeGraphQlAnswer missing(std::string_view name) {
  return FakeGraphQlAnswer::error(fmt::format("expecting a value for non-nullable variable: \"{}\"", name));
}

json space_row(const json& folder) {
  json row;
  for (auto key : {"id", "public_id", "name", "permission", "creator_id", "created_at", "updated_at"})
    row[key] = folder.value(key, json());
  row["is_subfolder"] =
      folder.contains("is_subfolder") ? folder.at("is_subfolder") : json(!folder.value("parent_id", json()).is_null());
  return row;
}

}  // namespace fake_collection_rows

using nlohmann::json;
using namespace fake_collection_rows;

void FakeCloudCollections::serve(FakeHasura& hasura, FakeCloudState& state, SubjectOf subject_of) {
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
  for (const auto& [name, operation] : operations)
    hasura.on(std::string(name), [&state, subject_of, operation](const FakeGraphQlCall& call) {
      const auto subject = subject_of(call.request);
      std::lock_guard lock(state.mutex_);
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
    });
}

json* FakeCloudCollections::visible_folder(FakeCloudState& state, const json& id, const json& member) {
  for (auto& folder : list_in(state.seed_, "folders"))
    if (same_id(folder.at("id"), id) && same_id(folder.at("organization_id"), member.at("organization_id")) &&
        state.may_see_locked(folder, member))
      return &folder;
  return nullptr;
}

bool FakeCloudCollections::owns(const FakeCloudState& state, const json& folder, const json& member) {
  for (const auto& permission : list_in(state.seed_, "permissions")) {
    if (!same_id(permission.at("folder_id"), folder.at("id"))) continue;
    for (const auto& user : permission.value("users", json::array()))
      if (same_id(user.at("user_id"), member.at("id")) && user.value("is_owner", false)) return true;
    return false;
  }
  return same_id(folder.at("creator_id"), member.at("id"));
}

json FakeCloudCollections::favorite_rows(const FakeCloudState& state, const json& member) {
  json rows = json::array();
  for (const auto& favourite : list_in(state.seed_, "favourites"))
    if (same_id(favourite.at("user_id"), member.at("id")))
      rows.push_back({{"id", favourite.at("id")},
                      {"item_id", favourite.at("item_id")},
                      {"item_type", "folder"},
                      {"user_id", favourite.at("user_id")},
                      {"created_at", favourite.value("created_at", json())}});
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    const auto at = [](const json& r) { return r["created_at"].is_string() ? r["created_at"].get<std::string>() : ""; };
    if (at(a) != at(b)) return at(a) > at(b);
    if (a["id"].is_number() && b["id"].is_number()) return a["id"].get<double>() > b["id"].get<double>();
    return fake_id_text(a["id"]) > fake_id_text(b["id"]);
  });
  return rows;
}

FakeGraphQlAnswer FakeCloudCollections::favorite_state(FakeCloudState& state, const FakeGraphQlCall& call,
                                                       const json& member) {
  const auto* folder_id = required(call, "folderId");
  if (!folder_id) return missing("folderId");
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
  if (!folder)
    return FakeGraphQlAnswer::error(
        "Foreign key violation. insert or update on table \"favorite_item\" violates foreign key constraint");
  auto& favourites = list_in(state.seed_, "favourites");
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
  for (const auto& folder : list_in(state.seed_, "folders")) {
    if (std::none_of(ids->begin(), ids->end(), [&](const json& id) { return same_id(folder.at("id"), id); })) continue;
    if (!visible_folder(state, folder.at("id"), member)) continue;
    auto row = state.folder_row_locked(folder);
    row.erase("organization_id");
    auto& items = row["items"];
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
  for (const auto& row : favorite_rows(state, member)) {
    auto hit = FakeCloudState::matches(row, *where);
    if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
    if (*hit) doomed.push_back(fake_id_text(row["id"]));
  }
  auto& favourites = list_in(state.seed_, "favourites");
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
  if (!folder || !owns(state, *folder, member)) return FakeGraphQlAnswer::with_data({{"delete_folder_by_pk", nullptr}});
  const json gone = folder->at("id");
  auto& folders = list_in(state.seed_, "folders");
  erase_rows(folders, [&](const json& f) { return same_id(f.at("id"), gone); });
  for (auto& child : folders)
    if (same_id(child.value("parent_id", json()), gone)) {
      child.erase("parent_id");
      child.erase("is_subfolder");
    }
  erase_rows(list_in(state.seed_, "favourites"), [&](const json& f) { return same_id(f.at("item_id"), gone); });
  erase_rows(list_in(state.seed_, "permissions"), [&](const json& p) { return same_id(p.at("folder_id"), gone); });
  return FakeGraphQlAnswer::with_data({{"delete_folder_by_pk", {{"id", gone}}}});
}

FakeGraphQlAnswer FakeCloudCollections::collection_policy(FakeCloudState& state, const FakeGraphQlCall&,
                                                          const json& member) {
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
  json folder_row;
  if (const auto* folder = visible_folder(state, *id, member)) {
    folder_row = {{"id", folder->at("id")}, {"permission", folder->at("permission")}, {"permission_record", nullptr}};
    for (const auto& permission : list_in(state.seed_, "permissions")) {
      if (!same_id(permission.at("folder_id"), folder->at("id"))) continue;
      json users = json::array();
      for (const auto& user : permission.value("users", json::array()))
        users.push_back({{"id", user.at("id")}, {"user_id", user.at("user_id")}, {"is_owner", user.at("is_owner")}});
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

}  // namespace ql::test
