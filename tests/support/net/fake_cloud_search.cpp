// The state-backed fake's workspace search, calendar, meeting bot and chat:
// the upcoming events query over the seed's "calendar_events", the REST
// workspace search over recordings, people, companies and Collections, a
// bot request that adds a recording, the event bot switch, and the chat
// planner's answer as a server-sent event stream cut at odd byte
// boundaries (as a network would cut it).

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_state.hpp"

namespace ql::test {
namespace {

using nlohmann::json;

// A missing or non-array table reads as an empty one, so callers can loop without a check. The
// result is a reference, usually into the seed, so it may be used only while the caller's lock on
// the state is held.
const json& rows_in(const json& seed, std::string_view name) {
  static const json empty = json::array();
  auto it = seed.find(name);
  return it == seed.end() || !it->is_array() ? empty : *it;
}

// Null never matches, not even another null, so a row without an id cannot be picked by a request
// without one. Other ids are compared as the text fake_id_text gives them.
bool same_row_id(const json& a, const json& b) { return !a.is_null() && !b.is_null() && fake_id_text(a) == fake_id_text(b); }

// Folds byte by byte. The cast to unsigned char matters because tolower is undefined for negative
// values, which bytes of UTF-8 text can be where char is signed.
std::string folded(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the value is folded here, so the needle must be folded already. An empty needle would match
// every string, which is why workspace_search turns an empty query away first.
bool holds(const json& value, const std::string& needle) {
  return value.is_string() && folded(value.get<std::string>()).find(needle) != std::string::npos;
}

// "YYYY-MM-DDTHH:MM:SS+00:00" of a system time.
std::string utc_text(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // gmtime_r fills the caller's tm and not a shared static one, so concurrent requests cannot
  // overwrite each other's result.
  gmtime_r(&seconds, &tm);
  char buffer[40];
  // The offset is fixed text in the format, which is right only because the fields are UTC. The
  // result takes 25 characters plus the terminator.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
  return buffer;
}

// Times compared by their first 19 characters: every text here is UTC.
std::string instant_key(const json& value) {
  // Dropping fractions and the offset makes "2030-01-02T09:00:00.250Z" and
  // "2030-01-02T09:00:00+00:00" equal, and plain string order is then time order. A value that is
  // not a string gives "", which sorts before every time.
  return value.is_string() ? value.get<std::string>().substr(0, 19) : std::string();
}

FakeReply search_refusal(std::uint16_t status, std::string message) {
  return FakeReply::json(status, json{{"message", std::move(message)}}.dump());
}

// The GraphQL form of the refusal, used when the caller has no membership in the workspace. The
// REST methods answer the same case with a 403 from search_refusal.
FakeGraphQlAnswer no_workspace() {
  FakeGraphQlAnswer refused;
  refused.errors = json::array({{{"extensions", {{"code", "access-denied"}, {"path", "$"}}},
                                 {"message", "x-quillory-organization-key names no workspace of the signed-in user"}}});
  return refused;
}

// Joins the parts that are present, adding the space only between two of them: a person with just
// a last name gives "Lovelace" without a leading space, and one with neither gives "".
std::string person_name(const json& person) {
  std::string name;
  for (auto key : {"first_name", "last_name"}) {
    auto it = person.find(key);
    if (it == person.end() || !it->is_string() || it->get<std::string>().empty()) continue;
    if (!name.empty()) name += ' ';
    name += it->get<std::string>();
  }
  return name;
}

}  // namespace

// Lets a seed place events relative to the present, so they do not go stale. With
// "starts_in_minutes" 90 and no duration, the event runs from 90 to 120 minutes from now; a
// negative number puts the start in the past. The seed is changed in place and no lock is taken
// here.
void FakeCloudState::settle_relative_times(json& seed) {
  auto events = seed.find("calendar_events");
  if (events == seed.end() || !events->is_array()) return;
  // The clock is read once, so the gaps between events are exactly those the seed gives.
  const auto now = std::chrono::system_clock::now();
  for (auto& event : *events) {
    auto starts = event.find("starts_in_minutes");
    // Events without a numeric offset keep the absolute times they came with.
    if (starts == event.end() || !starts->is_number()) continue;
    const auto start = now + std::chrono::minutes(starts->get<std::int64_t>());
    const auto length = std::chrono::minutes(event.value("duration_minutes", 30));
    event["start_time"] = utc_text(start);
    event["end_time"] = utc_text(start + length);
    // The relative keys go once they are settled, so a second pass over the same seed leaves the
    // times alone.
    event.erase("starts_in_minutes");
    event.erase("duration_minutes");
  }
}

std::vector<std::string> FakeCloudState::calendar_event_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& event : rows_in(seed_, "calendar_events")) ids.push_back(fake_id_text(event.at("id")));
  return ids;
}

// Checks the variables before taking the lock, then filters by workspace and time, sorts, and cuts
// the page last. Sorting must come before paging, or a page would hold the wrong events.
FakeGraphQlAnswer FakeCloudState::upcoming_events(const FakeGraphQlCall& call,
                                                  const std::optional<std::string>& subject) const {
  const auto& v = call.variables;
  for (auto key : {"start", "end"})
    if (!v.contains(key) || !v.at(key).is_string())
      return FakeGraphQlAnswer::error(fmt::format("expecting a value for non-nullable variable: \"{}\"", key));
  // A parsed JSON integer counts as unsigned only when it is not negative, so -1 and 1.5 are
  // refused. 2147483647 passes and 2147483648 does not.
  for (auto key : {"limit", "offset"})
    if (!v.contains(key) || !v.at(key).is_number_unsigned() || v.at(key).get<std::uint64_t>() > 2147483647)
      return FakeGraphQlAnswer::error(fmt::format("expected a 32-bit integer for \"{}\"", key));
  // The lock is held to the end because both the member pointer and the seed rows are read until
  // the page is built.
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return no_workspace();
  std::vector<json> rows;
  const auto start = instant_key(v.at("start")), end = instant_key(v.at("end"));
  for (const auto& event : rows_in(seed_, "calendar_events")) {
    if (!same_row_id(event.at("organization_id"), member->at("organization_id"))) continue;
    // Keeps events that overlap the window, with the start exclusive and the end inclusive. For a
    // window of 09:00:00 to 17:00:00, an event ending at 09:00:00 is left out, one running 08:30
    // to 09:01 is kept, and so is one starting at exactly 17:00:00. An event without an end time
    // compares as "" and is dropped.
    if (!(instant_key(event.value("end_time", json())) > start &&
          instant_key(event.value("start_time", json())) <= end))
      continue;
    // The row is built key by key, so other seed fields, such as the organization, stay out of the
    // answer. Absent columns come back as null.
    json row{{"id", event.at("id")}};
    for (auto key : {"ical_uid", "title", "start_time", "end_time", "meeting_url", "meeting_platform"})
      row[key] = event.value(key, json());
    row["is_recurring"] = event.value("is_recurring", false);
    // Each stored setting is reshaped to the queried columns, with "user" set to null.
    json settings = json::array();
    for (const auto& setting : event.value("settings", json::array()))
      settings.push_back(
          {{"setting", setting.at("setting")}, {"value", setting.value("value", json())}, {"user", nullptr}});
    row["settings"] = std::move(settings);
    row["attendees"] = event.value("attendees", json::array());
    rows.push_back(std::move(row));
  }
  // A stable sort keeps events with the same start in seed order, so successive pages neither
  // repeat nor skip one. The key is on every row, because the loop above writes it even when it is
  // null.
  std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    return instant_key(a.at("start_time")) < instant_key(b.at("start_time"));
  });
  const auto limit = v.at("limit").get<std::size_t>(), offset = v.at("offset").get<std::size_t>();
  json page = json::array();
  // Comparing i - offset with the limit handles a short last page: with 5 rows, offset 4 and limit
  // 10 give one row, and offset 5 gives none.
  for (std::size_t i = offset; i < rows.size() && i - offset < limit; ++i) page.push_back(std::move(rows[i]));
  return FakeGraphQlAnswer::with_data({{"calendar_event", std::move(page)}});
}

// Collects all hits in a fixed order (recordings, people, companies, folders) and only then cuts
// the page. The cursor is a plain offset into that list, so pages line up only while the state
// does not change between requests.
FakeReply FakeCloudState::workspace_search(const net::ServerRequest& request,
                                           const std::optional<std::string>& subject) const {
  auto pairs = decode_form(request.query);
  if (!pairs) return search_refusal(400, "The query is not form-encoded");
  std::string query;
  std::size_t limit = 20, offset = 0;
  std::vector<std::string> types;
  // Repeated "type" keys add up, while for the other keys the last one wins. Unknown keys are
  // ignored.
  for (const auto& [key, value] : *pairs) {
    if (key == "query") query = folded(value);
    if (key == "type") types.push_back(value);
    // strtoul gives 0 for text that is not a number. A limit of "abc" is therefore refused below,
    // while a cursor of "abc" starts at the first page.
    if (key == "limit") limit = std::strtoul(value.c_str(), nullptr, 10);
    if (key == "cursor") offset = std::strtoul(value.c_str(), nullptr, 10);
  }
  if (query.empty()) return search_refusal(422, "\"query\" is required");
  if (limit == 0 || limit > 50) return search_refusal(422, "\"limit\" is 1 to 50");
  // No type at all means every type. An unknown type is not an error; it just matches none of the
  // sections below.
  const auto wanted = [&](std::string_view type) {
    return types.empty() || std::find(types.begin(), types.end(), type) != types.end();
  };
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return search_refusal(403, "This workspace is not yours");
  const auto mine = [&](const json& row) { return same_row_id(row.at("organization_id"), member->at("organization_id")); };
  std::vector<json> hits;
  // Gives the four kinds of row one common shape. The highlight text is the title, whichever field
  // matched.
  const auto hit = [&](std::string type, const json& id, json public_id, std::string title, json display_ts,
                       std::string field) {
    hits.push_back({{"type", std::move(type)},
                    {"id", fake_id_text(id)},
                    {"publicId", std::move(public_id)},
                    {"title", title},
                    {"displayTs", std::move(display_ts)},
                    {"matchedFields", {field}},
                    {"highlights", {{{"field", field}, {"text", title}}}}});
  };
  if (wanted("recording"))
    for (const auto& recording : rows_in(seed_, "recordings")) {
      if (!mine(recording)) continue;
      // The whole transcript is checked even when the name matches, and "transcript" takes
      // precedence as the reported field. The fallback title is not searched, so a query for
      // "untitled" does not find a recording without a name.
      bool said = false;
      for (const auto& line : recording.value("transcript", json::array()))
        said = said || holds(line.value("text", json()), query);
      if (holds(recording.value("name", json()), query) || said)
        hit("recording", recording.at("id"), recording.at("public_id"), recording.value("name", "Untitled recording"),
            recording.value("display_ts", json()), said ? "transcript" : "name");
    }
  if (wanted("person"))
    for (const auto& person : rows_in(seed_, "people"))
      if (mine(person) && (holds(json(person_name(person)), query) || holds(person.value("email", json()), query)))
        hit("person", person.at("id"), nullptr, person_name(person), nullptr, "name");
  // Companies have no table of their own and are gathered from the people who carry one. Three
  // matching colleagues at the same company would give three hits, so `seen` lets each company id
  // through once.
  if (wanted("company")) {
    std::vector<std::string> seen;
    for (const auto& person : rows_in(seed_, "people")) {
      const auto company = person.value("company", json());
      if (!mine(person) || !company.is_object() || !holds(company.value("name", json()), query)) continue;
      if (std::find(seen.begin(), seen.end(), fake_id_text(company.at("id"))) != seen.end()) continue;
      seen.push_back(fake_id_text(company.at("id")));
      hit("company", company.at("id"), nullptr, company.value("name", ""), nullptr, "name");
    }
  }
  // Folders need a second check beyond the workspace: one the member may not see must not show up
  // through its name.
  if (wanted("folder"))
    for (const auto& folder : rows_in(seed_, "folders"))
      if (mine(folder) && may_see_locked(folder, *member) && holds(folder.at("name"), query))
        hit("folder", folder.at("id"), folder.value("public_id", json()), folder.at("name").get<std::string>(),
            folder.at("updated_at"), "name");
  json results = json::array();
  for (std::size_t i = offset; i < hits.size() && i - offset < limit; ++i) results.push_back(hits[i]);
  // The next cursor is the next offset as text, or null at the end. With 45 hits and a limit of
  // 20, the pages return "20", then "40", then null, since 60 is not below 45.
  json body{{"results", std::move(results)},
            {"nextCursor", offset + limit < hits.size() ? json(std::to_string(offset + limit)) : json()},
            {"indexFreshness",
             {{"status", "fresh"}, {"lagMs", 0}, {"lastIndexedAt", utc_text(std::chrono::system_clock::now())}}}};
  return FakeReply::json(200, body.dump());
}

// Adds the recording to the same seed rows that workspace_search and chat_plan read, so later
// requests see it at once.
FakeReply FakeCloudState::send_bot(const net::ServerRequest& request, const std::optional<std::string>& subject) {
  // With exceptions off, a body that does not parse becomes a discarded value, which fails the
  // is_object() test and gets the 422.
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.value("type", "") != "meetingUrl" || !body.contains("joinUrl") ||
      !body["joinUrl"].is_string() || body["joinUrl"].get<std::string>().empty())
    return search_refusal(422, "A meeting URL of type meetingUrl is required");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return search_refusal(403, "This workspace is not yours");
  // The new id is one above the highest integer id; ids stored as text do not count, and an empty
  // table starts at 1. The scan and the push share one lock, so two requests cannot be given the
  // same id.
  std::int64_t top = 0;
  for (const auto& recording : rows_in(seed_, "recordings"))
    if (recording.at("id").is_number_integer()) top = std::max(top, recording.at("id").get<std::int64_t>());
  const auto id = top + 1;
  const auto now = utc_text(std::chrono::system_clock::now());
  // The id padded to 12 digits forms the last group of the public id: 42 ends it with
  // "000000000042". Indexing the seed creates the table when it is absent.
  seed_["recordings"].push_back({{"id", id},
                                 {"public_id", fmt::format("5d2c6b1e-3f4a-4b8c-9d0e-{:012}", id)},
                                 {"organization_id", member->at("organization_id")},
                                 {"name", "Meeting bot recording"},
                                 {"meeting_url", body["joinUrl"]},
                                 {"source", "bot"},
                                 {"dazize_bot_status", "joining"},
                                 {"display_ts", now},
                                 {"created_at", now},
                                 {"updated_at", now}});
  return FakeReply::json(201, json{{"recordingId", std::to_string(id)}}.dump());
}

// Flips the setting instead of taking a value from the request, so sending the same request twice
// restores the first state. An event of another workspace gets the same 404 as one that does not
// exist.
FakeReply FakeCloudState::toggle_event_bot(const net::ServerRequest& request, const std::optional<std::string>& subject,
                                           std::string_view event_id) {
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return search_refusal(403, "This workspace is not yours");
  for (auto& event : seed_["calendar_events"]) {
    if (fake_id_text(event.at("id")) != event_id || !same_row_id(event.at("organization_id"), member->at("organization_id")))
      continue;
    auto& settings = event["settings"];
    if (!settings.is_array()) settings = json::array();
    for (auto& setting : settings) {
      if (setting.value("setting", "") != "calendar_event_recording_disabled") continue;
      const auto& v = setting["value"];
      // The stored value may be a boolean or the text "true"; anything else counts as not
      // disabled. What is written back is a boolean, so "true" becomes false and then true. `v`
      // refers to the value being replaced, so it must be read before the assignment.
      const bool off = v.is_boolean() ? v.get<bool>() : v == "true";
      setting["value"] = !off;
      return FakeReply::text(204, "");
    }
    // An event without the setting counts as recorded, so its first toggle disables recording.
    settings.push_back({{"setting", "calendar_event_recording_disabled"}, {"value", true}});
    return FakeReply::text(204, "");
  }
  return search_refusal(404, "Calendar event not found");
}

// Builds the answer from the titles of the chosen recordings and the question itself, so a test
// can tell from the text which ids and query arrived.
FakeReply FakeCloudState::chat_plan(const net::ServerRequest& request,
                                    const std::optional<std::string>& subject) const {
  auto body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("query") || !body["query"].is_string() || !body.contains("dataScope"))
    return search_refusal(422, "\"query\" and \"dataScope\" are required");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(request, subject);
  if (!member) return search_refusal(403, "This workspace is not yours");
  std::vector<std::string> titles;
  // Missing "explicit" or "callIds" reads as an empty list. That leads to the wording about
  // Collections below, not to an error.
  for (const auto& id : body["dataScope"].value("explicit", json::object()).value("callIds", json::array())) {
    if (!id.is_string()) continue;
    auto text = id.get<std::string>();
    // Strips spaces around the id, so " 12 " finds recording 12. For text of spaces only, the
    // first erase empties it, and the second then starts at 0 because npos + 1 wraps around.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    for (const auto& recording : rows_in(seed_, "recordings"))
      if (same_row_id(recording.at("id"), json(text)) && same_row_id(recording.at("organization_id"), member->at("organization_id")))
        titles.push_back(recording.value("name", "Untitled recording"));
  }
  // Each piece becomes a text-delta event of its own, so the client has to join them. Titles A and
  // B give five pieces: the opening, “A”, then “B” led by a comma, and the closing would be the
  // fourth, so even a short answer spans several events.
  std::vector<std::string> pieces{"Looking at "};
  if (titles.empty()) pieces.push_back("the chosen Collections");
  for (std::size_t i = 0; i < titles.size(); ++i) pieces.push_back((i ? ", " : "") + ("\u201c" + titles[i] + "\u201d"));
  pieces.push_back(": the answer to \u201c" + body["query"].get<std::string>() + "\u201d is in there.");
  // The created event comes first, then the deltas, then finish. dump() escapes line breaks, so a
  // query holding one cannot end its "data:" line early.
  std::string stream =
      "data: " + json{{"type", "data-chat-created"}, {"data", {{"chatGeneratedId", "fake-chat-1"}}}}.dump() + "\n\n";
  for (const auto& piece : pieces) stream += "data: " + json{{"type", "text-delta"}, {"delta", piece}}.dump() + "\n\n";
  // The closing [DONE] is not JSON, so a client has to recognise it before parsing.
  stream += "data: " + json{{"type", "finish"}, {"finishReason", "stop"}}.dump() + "\n\ndata: [DONE]\n\n";
  FakeReply reply;
  reply.headers.add("Content-Type", "text/event-stream");
  // Pieces of 7 bytes: events, line ends and UTF-8 sequences are all cut.
  for (std::size_t at = 0; at < stream.size(); at += 7) reply.chunks.push_back(stream.substr(at, 7));
  return reply;
}

// Returns the settings as stored, so a change made by toggle_event_bot is visible here directly.
// An unknown event, a null id or an event of another workspace gives an empty list, not an error.
FakeGraphQlAnswer FakeCloudState::event_recording(const FakeGraphQlCall& call,
                                                  const std::optional<std::string>& subject) const {
  auto id = call.variables.find("eventId");
  if (id == call.variables.end())
    return FakeGraphQlAnswer::error("expecting a value for non-nullable variable: \"eventId\"");
  std::lock_guard lock(mutex_);
  const auto* member = member_locked(call, subject);
  if (!member) return no_workspace();
  json rows = json::array();
  for (const auto& event : rows_in(seed_, "calendar_events"))
    if (same_row_id(event.at("id"), *id) && same_row_id(event.at("organization_id"), member->at("organization_id")))
      rows.push_back({{"id", event.at("id")}, {"settings", event.value("settings", json::array())}});
  return FakeGraphQlAnswer::with_data({{"calendar_event", std::move(rows)}});
}

// state_ must hold its seed before this runs, since the event routes are made from the ids found
// now. The signed-in user is worked out anew for each request.
void FakeCloud::serve_workspace_search() {
  hasura_.on("QuilloryRecorder_CalendarEventRecording",
             [this](const FakeGraphQlCall& call) { return state_->event_recording(call, subject_of(call.request)); });
  hasura_.on("QuilloryRecorder_UpcomingEvents",
             [this](const FakeGraphQlCall& call) { return state_->upcoming_events(call, subject_of(call.request)); });
  on_rest("GET", "search/results",
          [this](const net::ServerRequest& request) { return state_->workspace_search(request, subject_of(request)); });
  on_rest("POST", "recordings/meeting-joins",
          [this](const net::ServerRequest& request) { return state_->send_bot(request, subject_of(request)); });
  on_rest("POST", "chat/plan",
          [this](const net::ServerRequest& request) { return state_->chat_plan(request, subject_of(request)); });
  // Each event gets its own exact path, so an event added to the seed later would have no route.
  // The id is captured by copy because the loop variable is gone when the request comes.
  for (const auto& id : state_->calendar_event_ids())
    on_rest("PATCH", "calendar-events/" + id + "/recording", [this, id](const net::ServerRequest& request) {
      return state_->toggle_event_bot(request, subject_of(request), id);
    });
}

}  // namespace ql::test
