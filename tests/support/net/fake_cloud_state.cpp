/*
 * Turns a JSON seed into the rows a fake cloud answers from, and answers two GraphQL queries on
 * them: the signed-in person's workspaces and the folder listing. A seed passes through shape and
 * reference checks before a state is built, so the query code can read required keys with at().
 * The folder listing finds the caller's user row from the organization key header, drops folders
 * that person may not see, builds each remaining row, filters it with a Hasura-style evaluator,
 * then sorts and pages. Rows stay in one JSON value behind a mutex; helpers ending in _locked
 * expect the caller to hold it.
 */
#include "support/net/fake_cloud_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace ql::test {
namespace {

using nlohmann::json;

// One list of the seed: its required keys, those of them that must be
// text, and the keys that refer to another list.
struct Reference {
  // `key` is the field of the referring row and `list` the seed list in which its value must be
  // some row's id; {"parent_id", "folders"} makes a folder's parent another folder.
  std::string_view key;
  std::string_view list;
};
// Each key in `text` must also be in `required`, because check_row reads text keys with at() once
// it knows the required ones are present. `references` may name optional keys, such as
// "parent_id", since absent or null references are skipped.
struct ListShape {
  std::string_view name;
  std::vector<std::string_view> required;
  std::vector<std::string_view> text;
  std::vector<Reference> references;
};

// A list added here becomes an accepted seed key, but the message for unknown keys in check_seed
// spells out the known names by hand and has to be extended with it.
const std::vector<ListShape>& list_shapes() {
  // In the order they are checked: a list is referred to only by those
  // after it.
  static const std::vector<ListShape> shapes{
      {"workspaces", {"id", "name", "segment_identifier"}, {"name", "segment_identifier"}, {}},
      {"users", {"id", "sub", "organization_id"}, {"sub"}, {{"organization_id", "workspaces"}}},
      {"people", {"id", "organization_id"}, {}, {{"organization_id", "workspaces"}}},
      {"calendar_events", {"id", "organization_id"}, {}, {{"organization_id", "workspaces"}}},
      {"recordings", {"id", "public_id", "organization_id"}, {"public_id"}, {{"organization_id", "workspaces"}}},
      {"folders",
       {"id", "organization_id", "name", "permission", "creator_id", "created_at", "updated_at"},
       {"name", "permission", "created_at", "updated_at"},
       {{"organization_id", "workspaces"}, {"creator_id", "users"}, {"parent_id", "folders"}}},
      {"favourites", {"id", "user_id", "item_id"}, {}, {{"user_id", "users"}, {"item_id", "folders"}}},
      {"permissions", {"id", "folder_id"}, {}, {{"folder_id", "folders"}}},
  };
  return shapes;
}

// Matches by text, so 7 finds a row whose id is "7". A null id finds nothing, which lets callers
// pass an optional reference straight in. The pointer leads into `rows` and lasts only as long as
// that array is left unchanged.
const json* find_by_id(const json& rows, const json& id) {
  if (!rows.is_array() || id.is_null()) return nullptr;
  const auto wanted = fake_id_text(id);
  for (const auto& row : rows)
    if (fake_id_text(row.at("id")) == wanted) return &row;
  return nullptr;
}

// An absent list reads as an empty one, so callers loop without asking whether the seed has it.
// The empty array is static because the result is a reference.
const json& list_of(const json& seed, std::string_view name) {
  static const json empty = json::array();
  auto it = seed.find(name);
  return it == seed.end() ? empty : *it;
}

// Names a row in error messages, for example `folders[2] (id 14)`, or `folders[2]` when it has no
// id. It runs before the row is known to be an object; find() on another JSON type just reports
// nothing found.
std::string row_name(std::string_view list, std::size_t index, const json& row) {
  auto id = row.find("id");
  if (id == row.end()) return fmt::format("{}[{}]", list, index);
  return fmt::format("{}[{}] (id {})", list, index, id->dump());
}

// Checks one row's keys and references; `nested` rows (folder items,
// permission users) are checked by the caller's list.
Result<void> check_row(const json& seed, const ListShape& shape, std::size_t index, const json& row) {
  const auto where = row_name(shape.name, index, row);
  if (!row.is_object()) return fail(fmt::format("seed: {} is not an object", where));
  // Presence comes first, as the text check below would throw on a missing key. Only "id" must
  // also be non-null; the other required keys may hold null here.
  for (auto key : shape.required)
    if (!row.contains(key) || (key == "id" && row.at(key).is_null()))
      return fail(fmt::format("seed: {} has no \"{}\"", where, key));
  for (auto key : shape.text)
    if (!row.at(key).is_string()) return fail(fmt::format("seed: {}: \"{}\" must be text", where, key));
  // An absent or null reference counts as "refers to nothing" and passes, which is how a top-level
  // folder goes without a parent.
  for (const auto& [key, list] : shape.references) {
    auto value = row.find(key);
    if (value == row.end() || value->is_null()) continue;
    if (!find_by_id(list_of(seed, list), *value))
      return fail(fmt::format("seed: {}: \"{}\" {} names no row of \"{}\"", where, key, value->dump(), list));
  }
  return {};
}

// Checks a list held inside a row, such as a folder's "items". The inner list is optional, and its
// required keys need only be present, so null passes. An attendee without "person_id" is accepted,
// while one with an unknown person is reported as, say, `recordings[0] (id 5).attendees[1]`.
Result<void> check_nested(const json& seed, std::string_view where, const json& row, std::string_view key,
                          std::vector<std::string_view> required, Reference reference) {
  auto list = row.find(key);
  if (list == row.end()) return {};
  if (!list->is_array()) return fail(fmt::format("seed: {}: \"{}\" must be a list", where, key));
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& item = (*list)[i];
    const auto item_where = fmt::format("{}.{}[{}]", where, key, i);
    if (!item.is_object()) return fail(fmt::format("seed: {} is not an object", item_where));
    for (auto name : required)
      if (!item.contains(name)) return fail(fmt::format("seed: {} has no \"{}\"", item_where, name));
    auto value = item.find(reference.key);
    if (value != item.end() && !value->is_null() && !find_by_id(list_of(seed, reference.list), *value))
      return fail(fmt::format("seed: {}: \"{}\" {} names no row of \"{}\"", item_where, reference.key, value->dump(),
                              reference.list));
  }
  return {};
}

// Works in two passes: first the top-level keys and their types, then the rows of each list. The
// second pass can therefore index each list as an array, and a misspelt list name is reported
// instead of being silently ignored.
Result<void> check_seed(const json& seed) {
  if (!seed.is_object()) return fail("seed: not a JSON object");
  for (const auto& [key, value] : seed.items()) {
    if (key == "identity") {
      if (!value.is_object()) return fail("seed: \"identity\" must be an object");
      continue;
    }
    const auto& shapes = list_shapes();
    if (std::none_of(shapes.begin(), shapes.end(), [&](const ListShape& s) { return s.name == key; }))
      return fail(fmt::format(
          "seed: unknown key \"{}\" (known: identity, workspaces, users, people, calendar_events, recordings, folders, "
          "favourites, permissions)",
          key));
    if (!value.is_array()) return fail(fmt::format("seed: \"{}\" must be a list", key));
  }
  // Follows the order of list_shapes, not of the seed. A workspace without an id is thus reported
  // before a user's "organization_id" makes find_by_id read that id with at().
  for (const auto& shape : list_shapes()) {
    const auto& rows = list_of(seed, shape.name);
    // Ids seen so far in this list, as text: 7 and "7" in one list are duplicates, while the same
    // id in two different lists is fine.
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Has to precede the lines below, which read "id" with at().
      QL_TRY(check_row(seed, shape, i, rows[i]));
      auto id = fake_id_text(rows[i].at("id"));
      if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return fail(fmt::format("seed: {}: a second row with this id", row_name(shape.name, i, rows[i])));
      ids.push_back(std::move(id));
      const auto where = row_name(shape.name, i, rows[i]);
      if (shape.name == "folders")
        QL_TRY(check_nested(seed, where, rows[i], "items", {"id", "interview_id"}, {"interview_id", "recordings"}));
      if (shape.name == "recordings")
        QL_TRY(check_nested(seed, where, rows[i], "attendees", {"id"}, {"person_id", "people"}));
      if (shape.name == "permissions")
        QL_TRY(check_nested(seed, where, rows[i], "users", {"id", "user_id", "is_owner"}, {"user_id", "users"}));
    }
  }
  return {};
}

// Two ids (or values compared as ids) by number when both are numbers,
// else by text.
bool id_less(const json& a, const json& b) {
  // Numbers need their own branch because text order differs: 9 comes before 10, but "10" comes
  // before "9". A number against a string falls back to text as well.
  if (a.is_number() && b.is_number()) return a.get<double>() < b.get<double>();
  return fake_id_text(a) < fake_id_text(b);
}

// LIKE with "%" (any run), "_" (one character) and "\" escaping the next
// character; `fold` compares ASCII letters without case (ILIKE).
bool like(std::string_view text, std::string_view pattern, bool fold) {
  // The cast to unsigned char is required, since std::tolower is undefined for negative values
  // other than EOF, and bytes above 127 may be negative as plain char.
  const auto same = [fold](char a, char b) {
    if (!fold) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  if (pattern.empty()) return text.empty();
  // Tries each possible length for the run, from nothing to the whole rest, hence `<=`. For "abc"
  // against "a%", the "a" is consumed, then "bc" meets "%": skipping 0 or 1 leaves text over,
  // skipping 2 leaves both sides empty and matches.
  if (pattern[0] == '%') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (like(text.substr(skip), pattern.substr(1), fold)) return true;
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] == '_') return like(text.substr(1), pattern.substr(1), fold);
  // The escaped character is compared literally, so `\%` matches only a percent sign. A lone
  // backslash at the end of the pattern fails the size test and is compared as an ordinary
  // character below.
  if (pattern[0] == '\\' && pattern.size() > 1)
    return same(text[0], pattern[1]) && like(text.substr(1), pattern.substr(2), fold);
  return same(text[0], pattern[0]) && like(text.substr(1), pattern.substr(1), fold);
}

// A column value against one literal, as SQL compares: null is equal to
// nothing, numbers and digit strings by their text.
bool equal(const json& value, const json& literal) {
  if (value.is_null() || literal.is_null()) return false;
  // Booleans are kept out of the text comparison; otherwise true would equal the string "true".
  if (value.is_boolean() || literal.is_boolean()) return value == literal;
  return fake_id_text(value) == fake_id_text(literal);
}

// Applies one operator to one column. A null column gives false for each comparison operator,
// negated ones included; only "_is_null" can hold for it. A literal of the wrong type or an
// unknown operator is an error rather than a mismatch. `column` serves the messages only.
Result<bool> compare(const json& value, std::string_view op, const json& literal, std::string_view column) {
  if (op == "_eq") return equal(value, literal);
  if (op == "_neq") return !value.is_null() && !literal.is_null() && !equal(value, literal);
  if (op == "_is_null") {
    if (!literal.is_boolean()) return fail(fmt::format("expected a boolean for \"_is_null\" of '{}'", column));
    return value.is_null() == literal.get<bool>();
  }
  if (op == "_in" || op == "_nin") {
    if (!literal.is_array()) return fail(fmt::format("expected a list for \"{}\" of '{}'", op, column));
    if (value.is_null()) return false;
    // A null inside the list equals nothing, so it neither satisfies "_in" nor defeats "_nin".
    const bool found = std::any_of(literal.begin(), literal.end(), [&](const json& l) { return equal(value, l); });
    return op == "_in" ? found : !found;
  }
  if (op == "_like" || op == "_ilike" || op == "_nilike") {
    if (!literal.is_string()) return fail(fmt::format("expected a string for \"{}\" of '{}'", op, column));
    if (!value.is_string()) return false;
    // Case is folded for "_ilike" and "_nilike" alike; only "_like" compares it exactly.
    const bool hit = like(value.get<std::string>(), literal.get<std::string>(), op != "_like");
    return op == "_nilike" ? !hit : hit;
  }
  if (op == "_gt" || op == "_gte" || op == "_lt" || op == "_lte") {
    if (value.is_null() || literal.is_null()) return false;
    // Both directions come from id_less, and equality is the case where neither holds: for 5
    // against 5, `less` and `more` are false, so "_gte" and "_lte" are true and "_gt" and "_lt"
    // false.
    const bool less = id_less(value, literal), more = id_less(literal, value);
    if (op == "_gt") return more;
    if (op == "_gte") return !less;
    if (op == "_lt") return less;
    return !more;
  }
  return fail(fmt::format("field '{}' not found in type: 'comparison_exp' (of '{}')", op, column));
}

}  // namespace

// Gives the number 12 and the string "12" the same text, so a seed and a request may write an id
// differently. A null becomes "null", which is why find_by_id tests for null before comparing.
std::string fake_id_text(const json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

const json* fake_row_by_id(const json& rows, const json& id) { return find_by_id(rows, id); }

Result<FakeCloudState> FakeCloudState::from_seed(std::string_view text) {
  // The last argument turns exceptions off: malformed text yields a discarded value, tested next.
  auto seed = json::parse(text, nullptr, false);
  if (seed.is_discarded()) return fail("seed: not JSON");
  // Checking comes before the times are settled, so settle_relative_times works on a seed whose
  // lists and rows have the expected shape.
  QL_TRY(check_seed(seed));
  settle_relative_times(seed);
  return FakeCloudState(std::move(seed));
}

// Written by hand because a mutex cannot be copied. The rows are copied in the body, not in an
// initializer, so that the other state's lock is held while they are read. The copy has its own
// mutex and its own rows.
FakeCloudState::FakeCloudState(const FakeCloudState& other) {
  std::lock_guard lock(other.mutex_);
  seed_ = other.seed_;
}

FakeUser FakeCloudState::identity() const {
  std::lock_guard lock(mutex_);
  FakeUser user;
  auto it = seed_.find("identity");
  if (it == seed_.end()) return user;
  // A claim that is absent or not a string leaves FakeUser's default in place.
  const auto text = [&](std::string_view key, std::string& out) {
    if (auto v = it->find(key); v != it->end() && v->is_string()) out = v->get<std::string>();
  };
  text("sub", user.sub);
  text("email", user.email);
  text("name", user.name);
  text("preferred_username", user.preferred_username);
  text("given_name", user.given_name);
  text("family_name", user.family_name);
  return user;
}

// The keys of `where` are joined by "and": the first that fails ends the test with false, and an
// empty object matches each row. Errors from nested expressions are passed up at once, so "_not"
// cannot turn one into a match.
Result<bool> FakeCloudState::matches(const json& row, const json& where) {
  if (!where.is_object()) return fail("expected an object for a bool_exp, but found " + where.dump());
  for (const auto& [key, expression] : where.items()) {
    if (key == "_and" || key == "_or") {
      if (!expression.is_array()) return fail(fmt::format("expected a list for \"{}\"", key));
      const bool all = key == "_and";
      // Starting from `all` settles the empty list: "_and": [] is true and "_or": [] is false. The
      // loop goes on after the outcome is known, so a faulty later part is still reported.
      bool result = all;
      for (const auto& part : expression) {
        const bool hit = QL_TRY(matches(row, part));
        if (all && !hit) result = false;
        if (!all && hit) result = true;
      }
      if (!result) return false;
      continue;
    }
    if (key == "_not") {
      if (QL_TRY(matches(row, expression))) return false;
      continue;
    }
    auto column = row.find(key);
    // A column missing from the row is an error, not a null, so rows handed in must carry each
    // column a filter may name, with null where there is no value.
    if (column == row.end()) return fail(fmt::format("field '{}' not found in type: 'bool_exp'", key));
    if (!expression.is_object()) return fail(fmt::format("expected an object for '{}'", key));
    // A relationship: an object row (none: no match), or a list of rows of
    // which one must match.
    if (column->is_object() || column->is_array() ||
        (column->is_null() && !expression.empty() && !expression.begin().key().starts_with("_"))) {
      // Reached when a null column is filtered by a field name instead of an operator, as in
      // {"contained_in": {"parent": {...}}} for a top-level folder: there is no related row to
      // match.
      if (column->is_null()) return false;
      if (column->is_object()) {
        if (!QL_TRY(matches(*column, expression))) return false;
        continue;
      }
      // An empty list matches nothing. As with "_or", the elements after a hit are still evaluated
      // so that their errors surface.
      bool any = false;
      for (const auto& element : *column)
        if (QL_TRY(matches(element, expression))) any = true;
      if (!any) return false;
      continue;
    }
    // Several operators on one column must all hold, so {"_gte": 3, "_lt": 8} is a range that
    // takes 3 and leaves out 8.
    for (const auto& [op, literal] : expression.items())
      if (!QL_TRY(compare(*column, op, literal, key))) return false;
  }
  return true;
}

const json* FakeCloudState::member_locked(const FakeGraphQlCall& call,
                                          const std::optional<std::string>& subject) const {
  return member_locked(call.request, subject);
}

// Call with mutex_ held; it does not lock, and std::mutex cannot be locked twice by one thread.
// The result points into seed_, so use it before releasing the lock. A refused token, a missing
// header, an unknown key and a person with no row in that workspace all give null.
const json* FakeCloudState::member_locked(const net::ServerRequest& request,
                                          const std::optional<std::string>& subject) const {
  // The program names a workspace by the segment identifier its picker
  // stores, so that is the only key the cloud knows it by; the numeric id
  // is the organisation's row, never sent as the key.
  auto key = request.headers.get("x-quillory-organization-key");
  if (!subject || !key) return nullptr;
  const auto* workspace = workspace_by_key_locked(*key);
  if (!workspace) return nullptr;
  const auto organization = fake_id_text(workspace->at("id"));
  for (const auto& user : list_of(seed_, "users"))
    if (user.at("sub") == *subject && fake_id_text(user.at("organization_id")) == organization) return &user;
  return nullptr;
}

// The comparison is exact, including case. If two workspaces carry the same segment identifier,
// the first in the list wins.
const json* FakeCloudState::workspace_by_key_locked(std::string_view key) const {
  for (const auto& workspace : list_of(seed_, "workspaces"))
    if (workspace.at("segment_identifier") == key) return &workspace;
  return nullptr;
}

// Any permission other than "private" makes the folder visible. A private one is open to its
// creator and to users listed in a permission row for it, whether or not they are owners.
// Workspaces are not compared here; the caller has to do that first.
bool FakeCloudState::may_see_locked(const json& folder, const json& member) const {
  if (folder.at("permission") != "private") return true;
  const auto me = fake_id_text(member.at("id"));
  if (fake_id_text(folder.at("creator_id")) == me) return true;
  for (const auto& permission : list_of(seed_, "permissions")) {
    if (fake_id_text(permission.at("folder_id")) != fake_id_text(folder.at("id"))) continue;
    for (const auto& user : permission.value("users", json::array()))
      if (fake_id_text(user.at("user_id")) == me) return true;
  }
  return false;
}

// Builds one row that serves both the filter and the answer, so it holds more than the answer
// shows: all items, and the organization id. folders() trims these after filtering.
json FakeCloudState::folder_row_locked(const json& folder) const {
  json row;
  row["id"] = folder.at("id");
  row["public_id"] = folder.value("public_id", json());
  for (auto key : {"name", "permission", "creator_id", "created_at", "updated_at"}) row[key] = folder.at(key);
  const json parent_id = folder.value("parent_id", json());
  // A value written in the seed wins over the one derived from the parent.
  row["is_subfolder"] = folder.contains("is_subfolder") ? folder.at("is_subfolder") : json(!parent_id.is_null());
  // Set to null first so that the column exists for top-level folders too; matches() would
  // otherwise reject a filter naming it.
  row["contained_in"] = json();
  if (const auto* parent = find_by_id(list_of(seed_, "folders"), parent_id))
    row["contained_in"] = {{"parent", {{"id", parent->at("id")}, {"name", parent->at("name")}}}};
  json items = json::array();
  for (const auto& item : folder.value("items", json::array())) {
    // Items without a recording are left out of the list and therefore of the count.
    if (item.at("interview_id").is_null()) continue;
    // Used without a null test because check_nested let the seed load only if each non-null
    // "interview_id" names a recording.
    const auto* recording = find_by_id(list_of(seed_, "recordings"), item.at("interview_id"));
    json call = recording->contains("call")
                    ? recording->at("call")
                    : json{{"id", recording->at("id")}, {"public_id", recording->at("public_id")}};
    items.push_back({{"id", item.at("id")}, {"interview_id", item.at("interview_id")}, {"call", std::move(call)}});
  }
  // Highest id first, by swapping the arguments: numeric ids 3 and 12 come out as 12, 3.
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) { return id_less(b["id"], a["id"]); });
  // The count must be taken before `items` is moved into the row below.
  row["items_aggregate"] = {{"aggregate", {{"count", items.size()}}}};
  // Columns a filter may name beside the selection's.
  row["organization_id"] = folder.at("organization_id");
  row["items"] = std::move(items);
  return row;
}

// Reads no organization key, so it returns the person's rows across workspaces. A refused token
// gives an empty list rather than an error.
FakeGraphQlAnswer FakeCloudState::my_users(const std::optional<std::string>& subject) const {
  std::lock_guard lock(mutex_);
  json rows = json::array();
  for (const auto& user : list_of(seed_, "users")) {
    if (!subject || user.at("sub") != *subject) continue;
    const auto* workspace = find_by_id(list_of(seed_, "workspaces"), user.at("organization_id"));
    rows.push_back({{"id", user.at("id")},
                    {"organization",
                     {{"id", workspace->at("id")},
                      {"name", workspace->at("name")},
                      {"segment_identifier", workspace->at("segment_identifier")}}}});
  }
  return FakeGraphQlAnswer::with_data({{"my_users", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudState::folders(const FakeGraphQlCall& call,
                                          const std::optional<std::string>& subject) const {
  const auto& variables = call.variables;
  if (!variables.is_object() || !variables.contains("where"))
    return FakeGraphQlAnswer::error("expecting a value for non-nullable variable: \"where\"");
  // Negative values are refused here because the conversion to std::size_t below would turn them
  // into huge ones.
  for (auto key : {"limit", "offset"})
    if (!variables.contains(key) || !variables.at(key).is_number_integer() || variables.at(key).get<std::int64_t>() < 0)
      return FakeGraphQlAnswer::error(fmt::format("expected a non-negative 32-bit integer for \"{}\"", key));
  const auto limit = variables.at("limit").get<std::size_t>();
  const auto offset = variables.at("offset").get<std::size_t>();

  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) {
    FakeGraphQlAnswer refused;
    refused.errors =
        json::array({{{"extensions", {{"code", "access-denied"}, {"path", "$"}}},
                      {"message", "x-quillory-organization-key names no workspace of the signed-in user"}}});
    return refused;
  }
  std::vector<json> rows;
  for (const auto& folder : list_of(seed_, "folders")) {
    if (fake_id_text(folder.at("organization_id")) != fake_id_text(member->at("organization_id"))) continue;
    if (!may_see_locked(folder, *member)) continue;
    auto row = folder_row_locked(folder);
    auto hit = matches(row, variables.at("where"));
    // A filter error ends the whole query; no partial listing is returned.
    if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
    if (*hit) rows.push_back(std::move(row));
  }
  // Compares timestamps as text, which is time order only while the seed writes them in one
  // sortable format and one time zone. Folders with equal times keep their seed order.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    return a.at("updated_at").get<std::string>() > b.at("updated_at").get<std::string>();
  });
  json page = json::array();
  // `i - offset < limit` avoids the sum offset + limit, which could wrap for very large values.
  // With 5 rows, offset 3 and limit 10, rows 3 and 4 are sent; an offset past the end gives an
  // empty page.
  for (std::size_t i = offset; i < rows.size() && i - offset < limit; ++i) {
    auto row = std::move(rows[i]);
    row.erase("organization_id");
    auto& items = row["items"];
    // Only the first three items are sent, those with the highest ids, while "items_aggregate"
    // keeps the full count: a folder of 8 shows 3 items and a count of 8.
    if (items.size() > 3) items.erase(items.begin() + 3, items.end());
    page.push_back(std::move(row));
  }
  // `rows.size()` is still the number of matches before paging, since moving rows out leaves the
  // vector's length unchanged.
  return FakeGraphQlAnswer::with_data(
      {{"folder", std::move(page)}, {"folder_aggregate", {{"aggregate", {{"count", rows.size()}}}}}});
}

}  // namespace ql::test
