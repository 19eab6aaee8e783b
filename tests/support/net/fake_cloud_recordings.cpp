// The state-backed fake's workspace recordings and people: the GraphQL
// operations and REST resources the recorder's recording, series and people
// commands use, answered from the seed's "recordings" and "people" rows.
// Rows are shown as the queries select them; the participant assignments
// change the rows, so a later read sees them.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_state.hpp"

namespace ql::test {
namespace {

using nlohmann::json;

// Gives a list in the seed as something callers can loop over without checks: a missing key or a
// value that isn't an array becomes an empty list. Both arms of the conditional are const lvalues,
// so the reference points into `seed` or at the static array and never at a temporary. It's good
// only while the seed row list stays as it is.
const json& rows_of(const json& seed, std::string_view name) {
  static const json empty = json::array();
  auto it = seed.find(name);
  return it == seed.end() || !it->is_array() ? empty : *it;
}

// Linear search that compares ids by their fake_id_text form and returns the first match as a
// pointer into `rows`, or nullptr. It doesn't look at organization_id, so callers that need a
// workspace check do it themselves. A row without an "id" throws from at().
const json* row_by_id(const json& rows, const json& id) {
  if (id.is_null()) return nullptr;
  const auto wanted = fake_id_text(id);
  for (const auto& row : rows)
    if (fake_id_text(row.at("id")) == wanted) return &row;
  return nullptr;
}

// Null equals nothing here, not even another null. assign_speaker leans on this: an attendee with
// no speaker isn't picked by a null "speaker" variable. Besides recording ids it compares
// organization, person, speaker and screen name ids.
bool same_recording_id(const json& a, const json& b) {
  return !a.is_null() && !b.is_null() && fake_id_text(a) == fake_id_text(b);
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 0x7f are where char is signed. Bytes are lowered one at a time, so this
  // folds no multi-byte UTF-8 letters.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Returns a copy of the field, or null when the key is absent. find() on a json that isn't an
// object also finds nothing, so a null `row` gives null instead of throwing.
json value_or_null(const json& row, std::string_view key) {
  auto it = row.find(key);
  return it == row.end() ? json() : *it;
}

// The answer each GraphQL method here gives when member_locked finds no member for the call,
// before any row is read.
FakeGraphQlAnswer refused_workspace() {
  FakeGraphQlAnswer refused;
  refused.errors = json::array({{{"extensions", {{"code", "access-denied"}, {"path", "$"}}},
                                 {"message", "x-quillory-organization-key names no workspace of the signed-in user"}}});
  return refused;
}

// Also answers a variable that is present but of the wrong type, such as a number where
// recordings_by_id expects a string.
FakeGraphQlAnswer missing_variable(std::string_view name) {
  return FakeGraphQlAnswer::error(fmt::format("expecting a value for non-nullable variable: \"{}\"", name));
}

// "limit" and "offset" of a paged query.
std::optional<std::pair<std::size_t, std::size_t>> paging_of(const json& variables) {
  std::size_t out[2] = {0, 0};
  int at = 0;
  // The order of the keys fixes the result: "limit" lands in out[0] and "offset" in out[1], which
  // callers read as first and second.
  for (auto key : {"limit", "offset"}) {
    auto it = variables.find(key);
    // Both keys must be present as integers from 0 to 2147483647. So 0 and 2147483647 pass, while
    // 2147483648, -1, 1.5 and "10" all give nullopt, which callers turn into a GraphQL error.
    if (it == variables.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > 2147483647)
      return std::nullopt;
    out[at++] = it->get<std::size_t>();
  }
  return std::pair{out[0], out[1]};
}

// Moves the page's rows out of its own copy, so a caller that also reports a total has to take
// rows.size() before moving the vector in. With 5 rows, limit 2 and offset 4, only row 4 is
// returned; an offset past the end or a limit of 0 gives an empty array. Testing `i - offset <
// limit` avoids computing offset + limit.
json page_of(std::vector<json> rows, std::size_t limit, std::size_t offset) {
  json page = json::array();
  for (std::size_t i = offset; i < rows.size() && i - offset < limit; ++i) page.push_back(std::move(rows[i]));
  return page;
}

// A person as a recording's attendee shows it.
json attendee_person(const json& seed, const json& person) {
  // Stays null unless a row in "users" has a nested "person" with this person's id. The loop runs
  // to the end, so if several users match, the last one is shown.
  json user;
  for (const auto& u : rows_of(seed, "users")) {
    auto nested = u.find("person");
    if (nested != u.end() && nested->is_object() && same_recording_id(value_or_null(*nested, "id"), person.at("id")))
      user = {{"id", u.at("id")}};
  }
  return {{"id", person.at("id")},
          {"first_name", value_or_null(person, "first_name")},
          {"last_name", value_or_null(person, "last_name")},
          {"avatar_url", value_or_null(person, "avatar_url")},
          {"email", value_or_null(person, "email")},
          {"user", std::move(user)},
          {"company", value_or_null(person, "company")}};
}

// Looks the person up through person_id on each read, so the assignment methods only have to
// change person_id for later answers to show the new person. A null or unknown person_id gives a
// null "person". The raw person_id itself isn't in the result.
json attendee_row(const json& seed, const json& attendee) {
  const auto* person = row_by_id(rows_of(seed, "people"), value_or_null(attendee, "person_id"));
  return {{"id", attendee.at("id")},
          {"speaker", value_or_null(attendee, "speaker")},
          {"identity_assignment_type", value_or_null(attendee, "identity_assignment_type")},
          {"identity_assignment_strategy", value_or_null(attendee, "identity_assignment_strategy")},
          {"person", person ? attendee_person(seed, *person) : json()},
          {"screen_name", value_or_null(attendee, "screen_name")}};
}

// The row a recording filter is matched against: the full selection, plus
// the transcript's sentences a text search looks into.
json recording_match_row(const json& seed, const json& recording) {
  // Fields copied as they are, with null standing in for a missing one. Code further on reads some
  // of these with at(), such as display_ts in newest_first and notes in mentions, and would throw
  // if the key were left out of the row.
  static constexpr std::string_view kNullable[] = {"started_at",
                                                   "completed_at",
                                                   "recorded_at",
                                                   "display_ts",
                                                   "permission",
                                                   "asset_poster_url",
                                                   "asset_url",
                                                   "asset_duration_seconds",
                                                   "asset_is_audio",
                                                   "asset_state",
                                                   "dazize_bot_id",
                                                   "dazize_bot_status",
                                                   "dazize_meeting_platform",
                                                   "summary_state",
                                                   "short_summary",
                                                   "user_edit_short_summary",
                                                   "summary",
                                                   "transcript_summary",
                                                   "rich_summary_status",
                                                   "rich_summary_content",
                                                   "transcript_status",
                                                   "interaction",
                                                   "import_integration_platform",
                                                   "share_summary_publicly",
                                                   "meeting_url",
                                                   "notes",
                                                   "type",
                                                   "calendar_event"};
  json row;
  // "id" and "public_id" have no default: a seeded recording without either throws here.
  row["id"] = recording.at("id");
  row["public_id"] = recording.at("public_id");
  row["name"] = recording.value("name", "Untitled recording");
  // Fallback for created_at and updated_at only. A recording without display_ts still shows a null
  // display_ts, and so sorts after the dated ones, even though its created_at gets this fixed
  // time.
  const json stamp = recording.value("display_ts", json("2026-12-01T09:00:00.000000+00:00"));
  row["created_at"] = recording.value("created_at", stamp);
  row["updated_at"] = recording.value("updated_at", stamp);
  row["source"] = recording.value("source", "upload");
  for (auto key : kNullable) row[std::string(key)] = value_or_null(recording, key);
  // Lists default to an empty array instead of null, unlike the fields above.
  for (auto key : {"summaries", "tags", "default_permissions", "interview_companies"})
    row[key] = recording.value(key, json::array());
  json attendees = json::array();
  for (const auto& attendee : recording.value("attendees", json::array()))
    attendees.push_back(attendee_row(seed, attendee));
  row["attendees"] = std::move(attendees);
  // Only the text of each transcript line is kept. The key exists for matching and searching, and
  // shown_recording takes it out again.
  json sentences = json::array();
  for (const auto& line : recording.value("transcript", json::array()))
    sentences.push_back({{"text", line.value("text", "")}});
  row["sentences"] = std::move(sentences);
  return row;
}

// A matched row as a query's answer shows it: the card selection leaves out
// what a list never shows.
json shown_recording(json row, bool full) {
  // Fields are removed here, so filters have to run on the row before this call. A filter on
  // "notes" or "sentences" can then still select a recording whose card doesn't show them.
  row.erase("sentences");
  if (!full)
    for (auto key : {"asset_url", "summary", "transcript_summary", "rich_summary_content", "meeting_url", "notes",
                     "summaries", "default_permissions"})
      row.erase(key);
  // The meeting link is also nested in the calendar event, so the card drops it there too. The
  // is_object() test matters because calendar_event may be null, and erasing a key from null
  // throws.
  if (!full && row["calendar_event"].is_object()) row["calendar_event"].erase("meeting_url");
  return row;
}

// Newest display_ts first (rows without one last), then the highest id.
void newest_first(std::vector<json>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    const auto& ta = a.at("display_ts");
    const auto& tb = b.at("display_ts");
    // When just one of the two has no date, `a` goes first exactly if `b` is the undated one. Two
    // undated rows fall through to the id comparison.
    if (ta.is_null() != tb.is_null()) return tb.is_null();
    // Timestamps are compared as text, which gives time order as long as the seed writes them all
    // in the same format and offset.
    if (!ta.is_null() && ta != tb) return ta.get<std::string>() > tb.get<std::string>();
    const auto ia = fake_id_text(a.at("id")), ib = fake_id_text(b.at("id"));
    // A longer id counts as higher, which makes decimal ids compare by value: "10" goes before
    // "9", where plain text order would put "9" first. This holds for ids without leading zeros.
    if (ia.size() != ib.size()) return ia.size() > ib.size();
    return ia > ib;
  });
}

// The workspace's recordings as match rows.
std::vector<json> workspace_recordings(const json& seed, const json& member) {
  // Each row is built fresh from the seed, so callers may move from or trim it without changing
  // the stored recording. Rows come in seed order; callers that page the result sort it first.
  std::vector<json> rows;
  for (const auto& recording : rows_of(seed, "recordings"))
    if (same_recording_id(recording.at("organization_id"), member.at("organization_id")))
      rows.push_back(recording_match_row(seed, recording));
  return rows;
}

// Returns a mutable pointer into the seed, for the methods that change attendees. It's valid only
// under the state's lock and while the "recordings" array isn't resized. A recording of another
// workspace gives nullptr, just like an unknown id.
json* recording_in(json& seed, const json& member, const json& id) {
  auto it = seed.find("recordings");
  if (it == seed.end()) return nullptr;
  for (auto& recording : *it)
    if (same_recording_id(recording.at("id"), id) && same_recording_id(recording.at("organization_id"), member.at("organization_id")))
      return &recording;
  return nullptr;
}

// False both for an unknown person and for one of another workspace, so the assignment methods
// answer the two alike.
bool person_in(const json& seed, const json& member, const json& id) {
  const auto* person = row_by_id(rows_of(seed, "people"), id);
  return person && same_recording_id(person->at("organization_id"), member.at("organization_id"));
}

// One more than the highest integer attendee id across all recordings of all workspaces, or 1 when
// there is none. With ids 3, 7 and "x9" the result is 8, as text ids are skipped. The caller must
// keep the lock until the new attendee is stored, or two calls could get the same id.
std::int64_t next_attendee_id(const json& seed) {
  std::int64_t top = 0;
  for (const auto& recording : rows_of(seed, "recordings"))
    for (const auto& attendee : recording.value("attendees", json::array()))
      if (attendee.at("id").is_number_integer()) top = std::max(top, attendee.at("id").get<std::int64_t>());
  return top + 1;
}

FakeReply rest_refusal(std::uint16_t status, std::string message) {
  return FakeReply::json(status, json{{"message", std::move(message)}}.dump());
}

// Public ids match without regard to case, and the recording must also belong to the member's
// workspace. Otherwise the result is nullptr, which the REST methods answer with 404.
const json* recording_by_public_id(const json& seed, const json& member, std::string_view public_id) {
  for (const auto& recording : rows_of(seed, "recordings"))
    if (lower(recording.at("public_id").get<std::string>()) == lower(std::string(public_id)) &&
        same_recording_id(recording.at("organization_id"), member.at("organization_id")))
      return &recording;
  return nullptr;
}

// Whether a recording's text holds `needle` (lower case): its name, notes,
// summary, transcript and attendees' names.
bool mentions(const json& row, const std::string& needle) {
  // Null and other non-text values never match. Only the value is lowered here, so a `needle` with
  // capitals would find nothing.
  const auto has = [&](const json& value) {
    return value.is_string() && lower(value.get<std::string>()).find(needle) != std::string::npos;
  };
  for (auto key : {"name", "notes", "short_summary", "summary"})
    if (has(row.at(key))) return true;
  for (const auto& s : row.at("sentences"))
    if (has(s.at("text"))) return true;
  // An attendee without a person is skipped. For the others, attendee_person has written
  // first_name, last_name and email even when null, which the const operator[] requires, as it
  // mustn't be used on a missing key.
  for (const auto& a : row.at("attendees"))
    if (a.at("person").is_object() &&
        (has(a["person"]["first_name"]) || has(a["person"]["last_name"]) || has(a["person"]["email"])))
      return true;
  return false;
}

}  // namespace

// Copies the ids out under the lock so that serve_recordings can loop over them without holding
// it.
std::vector<std::string> FakeCloudState::recording_public_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& recording : rows_of(seed_, "recordings"))
    ids.push_back(recording.at("public_id").get<std::string>());
  return ids;
}

// Serves two operations that both send "recordingId": with `column` "id" the text must equal the
// row's id exactly, otherwise it's compared with public_id regardless of case. The answer is a
// list, so an unknown id gives an empty "interview" and not an error.
FakeGraphQlAnswer FakeCloudState::recordings_by_id(const FakeGraphQlCall& call,
                                                   const std::optional<std::string>& subject,
                                                   std::string_view column) const {
  auto id = call.variables.find("recordingId");
  if (id == call.variables.end() || !id->is_string()) return missing_variable("recordingId");
  // Taken before member_locked and held to the end, because `member` and the seed rows are used
  // until the answer is built.
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  json rows = json::array();
  for (auto& row : workspace_recordings(seed_, *member)) {
    const bool hit = column == "id" ? fake_id_text(row.at("id")) == id->get<std::string>()
                                    : lower(row.at("public_id").get<std::string>()) == lower(id->get<std::string>());
    if (hit) rows.push_back(shown_recording(std::move(row), true));
  }
  return FakeGraphQlAnswer::with_data({{"interview", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudState::recordings_by_ids(const FakeGraphQlCall& call,
                                                    const std::optional<std::string>& subject) const {
  auto ids = call.variables.find("ids");
  if (ids == call.variables.end() || !ids->is_array()) return missing_variable("ids");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  json rows = json::array();
  for (auto& row : workspace_recordings(seed_, *member)) {
    // The loop runs over recordings and not over the requested ids. The answer therefore follows
    // seed order, shows a recording once even if its id is repeated, and leaves out unknown ids
    // without an error.
    const bool hit = std::any_of(ids->begin(), ids->end(), [&](const json& id) { return same_recording_id(id, row.at("id")); });
    if (hit) rows.push_back(shown_recording(std::move(row), false));
  }
  return FakeGraphQlAnswer::with_data({{"interview", std::move(rows)}});
}

FakeGraphQlAnswer FakeCloudState::series_recordings(const FakeGraphQlCall& call,
                                                    const std::optional<std::string>& subject) const {
  if (!call.variables.contains("where")) return missing_variable("where");
  auto paging = paging_of(call.variables);
  if (!paging) return FakeGraphQlAnswer::error("expected a non-negative 32-bit integer for \"limit\" and \"offset\"");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  std::vector<json> rows;
  for (auto& row : workspace_recordings(seed_, *member)) {
    // Has two layers: no value means the filter couldn't be applied, and its message becomes the
    // answer; otherwise the bool says whether the row matches. The full row is tested, before
    // shown_recording trims it.
    auto hit = matches(row, call.variables.at("where"));
    if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
    if (*hit) rows.push_back(shown_recording(std::move(row), false));
  }
  newest_first(rows);
  // The total of all matches, not of the page, and taken before `rows` is moved away. With 7
  // matches, limit 3 and offset 6, the answer holds 1 recording and a count of 7.
  const auto count = rows.size();
  return FakeGraphQlAnswer::with_data({{"interview", page_of(std::move(rows), paging->first, paging->second)},
                                       {"interview_aggregate", {{"aggregate", {{"count", count}}}}}});
}

FakeGraphQlAnswer FakeCloudState::folder_recordings(const FakeGraphQlCall& call,
                                                    const std::optional<std::string>& subject) const {
  if (!call.variables.contains("where")) return missing_variable("where");
  auto paging = paging_of(call.variables);
  if (!paging) return FakeGraphQlAnswer::error("expected a non-negative 32-bit integer for \"limit\" and \"offset\"");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  std::vector<json> items;
  // An item is considered only if its folder is in the member's workspace and may_see_locked lets
  // the member see it; items of other folders don't add to the count either.
  for (const auto& folder : rows_of(seed_, "folders")) {
    if (!same_recording_id(folder.at("organization_id"), member->at("organization_id")) || !may_see_locked(folder, *member))
      continue;
    for (const auto& item : folder.value("items", json::array())) {
      const auto* recording = row_by_id(rows_of(seed_, "recordings"), item.at("interview_id"));
      // This is the shape the "where" filter sees. A recording in several folders gives one row
      // per item, and an item whose recording isn't in the seed keeps a null "call".
      json row{{"id", item.at("id")},
               {"parent_id", folder.at("id")},
               {"interview_id", item.at("interview_id")},
               {"call", recording ? recording_match_row(seed_, *recording) : json()}};
      auto hit = matches(row, call.variables.at("where"));
      if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
      if (!*hit) continue;
      // parent_id was there only so that a filter could name the folder; it isn't part of the
      // answer.
      row.erase("parent_id");
      // The guard keeps a null "call" as it is, since shown_recording erases keys and would throw
      // on null.
      if (row["call"].is_object()) row["call"] = shown_recording(std::move(row["call"]), false);
      items.push_back(std::move(row));
    }
  }
  // Highest item id first, with the longer id counted as higher, as in newest_first: "12" goes
  // before "7".
  std::stable_sort(items.begin(), items.end(), [](const json& a, const json& b) {
    const auto ia = fake_id_text(a.at("id")), ib = fake_id_text(b.at("id"));
    return ia.size() != ib.size() ? ia.size() > ib.size() : ia > ib;
  });
  const auto count = items.size();
  return FakeGraphQlAnswer::with_data({{"folder_item", page_of(std::move(items), paging->first, paging->second)},
                                       {"folder_item_aggregate", {{"aggregate", {{"count", count}}}}}});
}

FakeGraphQlAnswer FakeCloudState::series_directory(const FakeGraphQlCall& call,
                                                   const std::optional<std::string>& subject) const {
  auto paging = paging_of(call.variables);
  if (!paging) return FakeGraphQlAnswer::error("expected a non-negative 32-bit integer for \"limit\" and \"offset\"");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  std::vector<json> rows;
  for (auto& row : workspace_recordings(seed_, *member)) {
    const auto& event = row.at("calendar_event");
    // Keeps only recordings with a calendar event marked as recurring; a missing mark counts as
    // false.
    if (!event.is_object() || event.value("is_recurring", false) != true) continue;
    // Each recurring recording gives its own row, so one ical_uid can appear many times. Both id
    // and display_ts have to be in the row, as newest_first reads them with at().
    rows.push_back({{"id", row.at("id")},
                    {"display_ts", row.at("display_ts")},
                    {"calendar_event",
                     {{"ical_uid", value_or_null(event, "ical_uid")},
                      {"title", value_or_null(event, "title")},
                      {"is_recurring", true}}}});
  }
  newest_first(rows);
  return FakeGraphQlAnswer::with_data({{"interview", page_of(std::move(rows), paging->first, paging->second)}});
}

FakeGraphQlAnswer FakeCloudState::people_picker(const FakeGraphQlCall& call,
                                                const std::optional<std::string>& subject) const {
  if (!call.variables.contains("where")) return missing_variable("where");
  auto paging = paging_of(call.variables);
  if (!paging) return FakeGraphQlAnswer::error("expected a non-negative 32-bit integer for \"limit\" and \"offset\"");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  std::vector<json> rows;
  for (const auto& person : rows_of(seed_, "people")) {
    if (!same_recording_id(person.at("organization_id"), member->at("organization_id"))) continue;
    auto row = attendee_person(seed_, person);
    const auto& company = row.at("company");
    // Derived from the nested company so that a filter can test company_id directly; null when the
    // person has no company object. This and the three fields below are added before matching and
    // stay in the answer.
    row["company_id"] = company.is_object() ? value_or_null(company, "id") : json();
    row["created_at"] = value_or_null(person, "created_at");
    row["persona"] = value_or_null(person, "persona");
    row["interaction_id"] = value_or_null(person, "interaction_id");
    auto hit = matches(row, call.variables.at("where"));
    if (!hit) return FakeGraphQlAnswer::error(hit.error().message);
    if (*hit) rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    // Orders by first name, then last name. A missing name is replaced by the byte 0x7f, which
    // sorts after ASCII letters, so people without a first name follow "Zoe". The comparison is by
    // byte, so capitals come before small letters: "Zoe" before "adam".
    const auto key = [](const json& r) {
      return std::pair{r.at("first_name").is_string() ? r.at("first_name").get<std::string>() : "\x7f",
                       r.at("last_name").is_string() ? r.at("last_name").get<std::string>() : "\x7f"};
    };
    return key(a) < key(b);
  });
  const auto count = rows.size();
  return FakeGraphQlAnswer::with_data({{"person", page_of(std::move(rows), paging->first, paging->second)},
                                       {"person_aggregate", {{"aggregate", {{"count", count}}}}}});
}

FakeGraphQlAnswer FakeCloudState::people_recording_counts(const FakeGraphQlCall& call,
                                                          const std::optional<std::string>& subject) const {
  if (!call.variables.is_object() || call.variables.empty()) return missing_variable("person_0");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  // Built once, as the same workspace list is used for each variable.
  const auto recordings = workspace_recordings(seed_, *member);
  json data = json::object();
  // Each alias is named after its variable.
  for (const auto& [alias, person] : call.variables.items()) {
    std::size_t count = 0;
    for (const auto& recording : recordings) {
      // Goes back to the seeded row because the match row holds the resolved person and no
      // person_id. The id comes from the same "recordings" rows under the same lock, and the
      // dereference below relies on the lookup finding it.
      const auto* seeded = row_by_id(rows_of(seed_, "recordings"), recording.at("id"));
      const auto attendees = seeded->value("attendees", json::array());
      // Counts recordings, not attendee entries: a person listed twice in one recording adds 1.
      if (std::any_of(attendees.begin(), attendees.end(),
                      [&](const json& a) { return same_recording_id(value_or_null(a, "person_id"), person); }))
        ++count;
    }
    // Variables {"person_0": 5, "person_1": 8}, with person 5 in two recordings and person 8 in
    // none, give person_0 a count of 2 and person_1 a count of 0.
    data[alias] = {{"aggregate", {{"count", count}}}};
  }
  return FakeGraphQlAnswer::with_data(std::move(data));
}

FakeGraphQlAnswer FakeCloudState::add_attendee(const FakeGraphQlCall& call, const std::optional<std::string>& subject) {
  // Only presence is checked here. A null id gets past this test but matches no row further on,
  // and so ends in the foreign key error.
  for (auto key : {"recordingId", "personId"})
    if (!call.variables.contains(key)) return missing_variable(key);
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  // A copy, so that the checks below don't depend on the pointer while the seed is being changed.
  const json me = *member;
  auto* recording = recording_in(seed_, me, call.variables.at("recordingId"));
  if (!recording || !person_in(seed_, me, call.variables.at("personId")))
    return FakeGraphQlAnswer::error(
        "Foreign key violation. insert or update on table \"interview_attendee\" violates foreign key constraint");
  // The id is worked out before the attendee is stored, under the same lock. With a null speaker
  // the new attendee isn't tied to a transcript speaker, so assign_speaker will pass over it.
  json attendee{{"id", next_attendee_id(seed_)},
                {"speaker", nullptr},
                {"person_id", call.variables.at("personId")},
                {"identity_assignment_type", "certain"},
                {"identity_assignment_strategy", "manual"}};
  (*recording)["attendees"].push_back(attendee);
  return FakeGraphQlAnswer::with_data({{"insert_interview_attendee_one", attendee_row(seed_, attendee)}});
}

FakeGraphQlAnswer FakeCloudState::assign_speaker(const FakeGraphQlCall& call,
                                                 const std::optional<std::string>& subject) {
  for (auto key : {"recordingId", "speaker", "personId"})
    if (!call.variables.contains(key)) return missing_variable(key);
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  const json me = *member;
  // Checked before anything is written, so a refused call leaves the seed unchanged.
  if (!person_in(seed_, me, call.variables.at("personId")))
    return FakeGraphQlAnswer::error(
        "Foreign key violation. insert or update on table \"interview_attendee\" violates foreign key constraint");
  json returning = json::array();
  // Unlike add_attendee, an unknown recording isn't an error: like an update that matches no rows,
  // it answers affected_rows 0 and an empty "returning".
  if (auto* recording = recording_in(seed_, me, call.variables.at("recordingId"))) {
    for (auto& attendee : (*recording)["attendees"]) {
      // Each attendee of the recording with this speaker is updated, not just the first.
      if (!same_recording_id(value_or_null(attendee, "speaker"), call.variables.at("speaker"))) continue;
      attendee["person_id"] = call.variables.at("personId");
      attendee["identity_assignment_type"] = "certain";
      attendee["identity_assignment_strategy"] = "manual";
      // Built after the three writes, so the returned row shows the newly assigned person.
      returning.push_back(attendee_row(seed_, attendee));
    }
  }
  // Read before `returning` is moved into the answer.
  const auto affected = returning.size();
  return FakeGraphQlAnswer::with_data(
      {{"update_interview_attendee", {{"affected_rows", affected}, {"returning", std::move(returning)}}}});
}

FakeGraphQlAnswer FakeCloudState::assign_screen_name(const FakeGraphQlCall& call,
                                                     const std::optional<std::string>& subject) {
  for (auto key : {"screenNameId", "personId"})
    if (!call.variables.contains(key)) return missing_variable(key);
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return refused_workspace();
  const json me = *member;
  if (!person_in(seed_, me, call.variables.at("personId")))
    return FakeGraphQlAnswer::error(
        "Foreign key violation. insert or update on table \"interview_screen_name\" violates foreign key constraint");
  // Stays null when no attendee in the workspace has this screen name, and the answer then carries
  // null instead of an error.
  json updated;
  for (auto& recording : seed_["recordings"]) {
    // Testing contains("attendees") first keeps the operator[] below from adding an empty key to
    // recordings that have none.
    if (!same_recording_id(recording.at("organization_id"), me.at("organization_id")) || !recording.contains("attendees"))
      continue;
    for (auto& attendee : recording["attendees"]) {
      // The search covers all recordings of the workspace and doesn't stop at a hit, so each
      // attendee that carries this screen name id gets the person.
      auto screen = attendee.find("screen_name");
      if (screen == attendee.end() || !screen->is_object() ||
          !same_recording_id(value_or_null(*screen, "id"), call.variables.at("screenNameId")))
        continue;
      // The screen name belongs to the person now, and so does its attendee.
      (*screen)["person_id"] = call.variables.at("personId");
      attendee["person_id"] = call.variables.at("personId");
      updated = {{"id", screen->at("id")}};
    }
  }
  return FakeGraphQlAnswer::with_data({{"update_interview_screen_name_by_pk", std::move(updated)}});
}

FakeReply FakeCloudState::recording_search(const net::ServerRequest& request,
                                           const std::optional<std::string>& subject) const {
  auto pairs = decode_form(request.query);
  if (!pairs) return rest_refusal(400, "The query is not form-encoded");
  std::uint64_t page = 1, limit = 50;
  bool with_total = false, ascending = false;
  std::string search;
  std::vector<std::string> participants;
  for (const auto& [key, value] : *pairs) {
    if (key == "page" || key == "limit") {
      std::uint64_t n = 0;
      // stoull throws both when the text doesn't start with a number, as in "abc", and when the
      // number is too large; either way the reply is 422 and names the parameter.
      try {
        n = std::stoull(value);
      } catch (...) {
        return rest_refusal(422, fmt::format("\"{}\" must be a whole number", key));
      }
      (key == "page" ? page : limit) = n;
    }
    // For the single-valued parameters a repeated key overrides the earlier one, whereas each
    // participant_ids adds to the list. Keys not named here are ignored.
    if (key == "include_total_count") with_total = value == "true";
    if (key == "order_direction") ascending = value == "asc";
    // Lowered here because mentions expects its needle in lower case.
    if (key == "search") search = lower(value);
    if (key == "participant_ids") participants.push_back(value);
  }
  // Checked after the loop, so the order of the parameters doesn't matter. Page numbers start at
  // 1; a page of 0 would make the unsigned `page - 1` below wrap around.
  if (page == 0 || limit == 0 || limit > 100) return rest_refusal(422, "\"page\" and \"limit\" are out of range");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return rest_refusal(403, "This workspace is not yours");
  std::vector<json> rows;
  for (auto& row : workspace_recordings(seed_, *member)) {
    if (!search.empty() && !mentions(row, search)) continue;
    // One listed participant among the attendees is enough. Ids are compared as text because query
    // values arrive as strings. Search and participants both have to hold when both are given.
    if (!participants.empty()) {
      const auto& attendees = row.at("attendees");
      const bool any = std::any_of(attendees.begin(), attendees.end(), [&](const json& a) {
        return a.at("person").is_object() && std::find(participants.begin(), participants.end(),
                                                       fake_id_text(a["person"]["id"])) != participants.end();
      });
      if (!any) continue;
    }
    rows.push_back(std::move(row));
  }
  newest_first(rows);
  // Turns the whole order round, so undated recordings come first when ascending.
  if (ascending) std::reverse(rows.begin(), rows.end());
  json ids = json::array();
  // Page 3 with limit 20 starts at row 40. With 45 matches it returns rows 40 to 44, and hasMore
  // is false because 60 isn't below 45. A page past the end gives no ids and is not an error.
  const std::uint64_t start = (page - 1) * limit;
  for (std::uint64_t i = start; i < rows.size() && i - start < limit; ++i)
    ids.push_back(fake_id_text(rows[i].at("id")));
  json body{{"ids", std::move(ids)}, {"page", page}, {"limit", limit}, {"hasMore", start + limit < rows.size()}};
  if (with_total) body["totalCount"] = rows.size();
  return FakeReply::json(200, body.dump());
}

FakeReply FakeCloudState::recording_media(const net::ServerRequest& request, const std::optional<std::string>& subject,
                                          std::string_view public_id) const {
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return rest_refusal(403, "This workspace is not yours");
  const auto* recording = recording_by_public_id(seed_, *member, public_id);
  if (!recording) return rest_refusal(404, "Recording not found");
  // A seeded "media" object is used as it stands. Otherwise the asset is put together from the
  // asset_* fields, with status "ready" by default, and fields the recording lacks are left out
  // instead of sent as null.
  json asset = recording->value("media", json());
  if (!asset.is_object()) {
    asset = {{"status", recording->value("asset_state", "ready")}};
    if (recording->contains("asset_url")) asset["url"] = recording->at("asset_url");
    if (recording->contains("asset_poster_url")) asset["posterUrl"] = recording->at("asset_poster_url");
    if (recording->contains("asset_duration_seconds"))
      asset["durationSeconds"] = recording->at("asset_duration_seconds");
    if (recording->contains("asset_is_audio")) asset["isAudio"] = recording->at("asset_is_audio");
  }
  // A path is one of the fake's own media files, at the origin the caller reached.
  if (asset.contains("url") && asset["url"].is_string() && asset["url"].get<std::string>().starts_with("/"))
    asset["url"] =
        "http://" + std::string(request.headers.get("host").value_or("127.0.0.1")) + asset["url"].get<std::string>();
  return FakeReply::json(200, json{{"id", recording->at("public_id")}, {"asset", std::move(asset)}}.dump());
}

FakeReply FakeCloudState::recording_transcript(const net::ServerRequest& request,
                                               const std::optional<std::string>& subject,
                                               std::string_view public_id) const {
  // A query that can't be decoded isn't refused here: the type just stays "utterance".
  auto pairs = decode_form(request.query);
  std::string type = "utterance";
  if (pairs)
    for (const auto& [key, value] : *pairs)
      if (key == "type") type = value;
  if (type != "utterance" && type != "monologue") return rest_refusal(422, "\"type\" is utterance or monologue");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return rest_refusal(403, "This workspace is not yours");
  const auto* recording = recording_by_public_id(seed_, *member, public_id);
  if (!recording) return rest_refusal(404, "Recording not found");
  // A reference into the seed, so it may be used only while the lock is held. Replies thus carry
  // the id in the seed's spelling.
  const json& owner = recording->at("public_id");
  json lines = json::array();
  for (const auto& line : recording->value("transcript", json::array())) {
    json entry{{"recordingId", owner},
               {"text", line.value("text", "")},
               {"startSec", line.value("startSec", 0.0)},
               {"endSec", line.value("endSec", 0.0)},
               {"speaker", line.value("speaker", 0)}};
    // A monologue is one speaker's run of lines.
    if (type == "monologue" && !lines.empty() && lines.back()["speaker"] == entry["speaker"]) {
      // Only neighbouring lines merge. "Hi" (0 to 2) and "there" (2 to 3) by speaker 1, then "Yes"
      // (3 to 4) by speaker 0, become "Hi there" from 0 to 3 and "Yes" from 3 to 4. The first
      // line's startSec is kept, and a speaker who returns later starts a new entry.
      lines.back()["text"] = lines.back()["text"].get<std::string>() + " " + entry["text"].get<std::string>();
      lines.back()["endSec"] = entry["endSec"];
      continue;
    }
    lines.push_back(std::move(entry));
  }
  // Both types share the entry shape; only the key of the list differs.
  return FakeReply::json(
      200,
      json{{"recordingId", owner}, {"type", type}, {type == "monologue" ? "monologues" : "utterances", lines}}.dump());
}

void FakeCloud::serve_recordings() {
  // Wraps an answer so that the caller's subject is worked out from each request as it comes in,
  // not at registration. `answer` is captured by copy because the parameter ends with this call,
  // while the handler lives on in hasura_; the captured `this` must outlive the handlers.
  const auto gql = [this](std::string name, auto answer) {
    hasura_.on(std::move(name),
               [this, answer](const FakeGraphQlCall& call) { return answer(call, subject_of(call.request)); });
  };
  gql("QuilloryRecorder_RecordingById",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->recordings_by_id(c, s, "id"); });
  gql("QuilloryRecorder_RecordingByPublicId",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->recordings_by_id(c, s, "public_id"); });
  gql("QuilloryRecorder_RecordingsByIds",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->recordings_by_ids(c, s); });
  gql("QuilloryRecorder_SeriesRecordings",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->series_recordings(c, s); });
  gql("QuilloryRecorder_FolderRecordings",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->folder_recordings(c, s); });
  gql("QuilloryRecorder_SeriesDirectory",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->series_directory(c, s); });
  gql("QuilloryRecorder_PeoplePicker",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->people_picker(c, s); });
  gql("QuilloryRecorder_PeopleRecordingCounts",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->people_recording_counts(c, s); });
  gql("QuilloryRecorder_AddAttendee",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->add_attendee(c, s); });
  gql("QuilloryRecorder_AssignSpeaker",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->assign_speaker(c, s); });
  gql("QuilloryRecorder_AssignScreenName",
      [this](const FakeGraphQlCall& c, const auto& s) { return state_->assign_screen_name(c, s); });

  on_rest("GET", "call/search",
          [this](const net::ServerRequest& request) { return state_->recording_search(request, subject_of(request)); });
  // The resources of one recording live under its public id.
  for (const auto& public_id : state_->recording_public_ids()) {
    // public_id is captured by value, since the list being looped over is gone when a request
    // arrives. Routes exist only for recordings in the seed when this method runs.
    on_rest("GET", "recordings/" + public_id, [this, public_id](const net::ServerRequest& request) {
      return state_->recording_media(request, subject_of(request), public_id);
    });
    on_rest("GET", "recordings/" + public_id + "/transcript", [this, public_id](const net::ServerRequest& request) {
      return state_->recording_transcript(request, subject_of(request), public_id);
    });
  }
}

}  // namespace ql::test
