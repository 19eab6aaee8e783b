/*
 * Builds the JSON conditions that narrow the workspace's list queries. Small helpers wrap a
 * column, an operator and a LIKE pattern; the public builders collect such pieces and join them
 * under `_and` or `_or`. User text goes through the escaping function before a wildcard is added
 * around it, so the only active wildcards are the ones placed here. The recording search is
 * shared: it stands alone for a series and is nested under `call` for a Collection's items.
 */
#include "workspace/hasura_filters.hpp"

#include <utility>
#include <vector>

#include "core/text.hpp"
#include "json/value_rules.hpp"

namespace ql::workspace {

namespace {

using nlohmann::json;

json ilike(std::string pattern) { return json{{"_ilike", std::move(pattern)}}; }
json column_ilike(std::string_view column, std::string pattern) {
  return json{{std::string(column), ilike(std::move(pattern))}};
}
json any_of(json::array_t alternatives) { return json{{"_or", std::move(alternatives)}}; }
json all_of(json::array_t parts) { return json{{"_and", std::move(parts)}}; }

// For the word `a_b` the three patterns are `%a\_b%`, `a\_b%` and `a\_b`. The wildcards must be
// added after escaping, or they would be escaped too. The last pattern has none, so it matches the
// entire column value, ignoring case.
std::string contains(std::string_view text) { return "%" + escape_like_text(text) + "%"; }
std::string starts_with(std::string_view text) { return escape_like_text(text) + "%"; }
std::string whole(std::string_view text) { return escape_like_text(text); }

// The trimmed text when present and not blank.
std::optional<std::string_view> trimmed_words(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  auto trimmed = text::trim_white_space(*given);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::string escape_like_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Going byte by byte is fine for UTF-8, since these three ASCII characters never occur inside
    // a multi-byte sequence. The backslash must be escaped as well, or one typed before a `%`
    // would change what the added escape means.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

Result<json> build_folder_filter(const cloud::CloudFolderFilter& filter) {
  json::array_t parts;
  if (!filter.include_subfolders) parts.push_back(json{{"is_subfolder", {{"_eq", false}}}});
  if (auto search = trimmed_words(filter.search)) parts.push_back(column_ilike("name", contains(*search)));
  // A blank creator id means no condition and is skipped here, before the numeric check would turn
  // it into an error.
  if (filter.creator_id && !text::is_blank(*filter.creator_id)) {
    // The full name `ql::json` is needed because plain `json` means the nlohmann type in this
    // file. On failure QL_TRY returns the error, and no filter is built.
    auto creator = QL_TRY(ql::json::require_numeric_id(*filter.creator_id, "creator ID"));
    parts.push_back(json{{"creator_id", {{"_eq", std::move(creator)}}}});
  }
  if (parts.empty()) return json::object();
  return all_of(std::move(parts));
}

json build_folder_recordings_filter(std::string_view folder_id, const std::optional<std::string>& search,
                                    const std::optional<std::string>& recording_id) {
  // The null check stays even when a recording id is added below; `_and` simply holds both
  // conditions on `interview_id`.
  json::array_t parts{json{{"parent_id", {{"_eq", std::string(folder_id)}}}},
                      json{{"interview_id", {{"_is_null", false}}}}};
  if (auto recording = trimmed_words(recording_id))
    parts.push_back(json{{"interview_id", {{"_eq", std::string(*recording)}}}});
  if (auto words = trimmed_words(search)) parts.push_back(json{{"call", build_recording_search_predicate(*words)}});
  return all_of(std::move(parts));
}

json build_series_recordings_filter(std::string_view series_key, const std::optional<std::string>& calendar_event_id,
                                    const std::optional<std::string>& search) {
  if (calendar_event_id) return json{{"calendar_event", {{"id", {{"_eq", *calendar_event_id}}}}}};
  // Both conditions sit in one `calendar_event` object, so the same event has to carry the key and
  // be recurring.
  json::array_t parts{json{{"calendar_event",
                            {{"ical_uid", {{"_eq", std::string(series_key)}}}, {"is_recurring", {{"_eq", true}}}}}}};
  if (auto words = trimmed_words(search)) parts.push_back(build_recording_search_predicate(*words));
  return all_of(std::move(parts));
}

json build_people_filter(const std::optional<std::string>& search) {
  auto trimmed = trimmed_words(search);
  if (!trimmed) return json::object();
  // The text is not blank at this point, so there is at least one word and `words[0]` exists in
  // each branch below.
  const auto words = text::white_space_words(*trimmed);
  if (words.size() == 1) {
    const auto p = contains(words[0]);
    return any_of({column_ilike("first_name", p), column_ilike("last_name", p), column_ilike("email", p)});
  }
  if (words.size() == 2) {
    const auto a = words[0];
    const auto b = words[1];
    // Word order counts: the first word is tried on the first name and the second on the last
    // name. For "Ann Lee" the pairs are `Ann` with `Lee`, `Ann%` with `Lee%`, and `%Ann%` with
    // `Lee`; then `%Ann%` or `%Lee%` on its own column is enough. E-mail is searched for a single
    // word only.
    return any_of({
        all_of({column_ilike("first_name", whole(a)), column_ilike("last_name", whole(b))}),
        all_of({column_ilike("first_name", starts_with(a)), column_ilike("last_name", starts_with(b))}),
        all_of({column_ilike("first_name", contains(a)), column_ilike("last_name", whole(b))}),
        column_ilike("first_name", contains(a)),
        column_ilike("last_name", contains(b)),
    });
  }
  json::array_t later_last_names;
  // Starts at 1 because the first word is kept for the first name. "Ana de Souza" gives `%de%` and
  // `%Souza%` here, and either one in the last name will do.
  for (std::size_t i = 1; i < words.size(); ++i) later_last_names.push_back(column_ilike("last_name", contains(words[i])));
  json::array_t any_name;
  for (auto word : words)
    any_name.push_back(any_of({column_ilike("first_name", contains(word)), column_ilike("last_name", contains(word))}));
  return any_of({
      all_of({column_ilike("first_name", contains(words[0])), any_of(std::move(later_last_names))}),
      any_of(std::move(any_name)),
  });
}

json build_recording_search_predicate(std::string_view text) {
  // The text is one phrase, not split into words: "budget plan" becomes `%budget plan%` and must
  // appear as a whole in a single field. For a list relation such as `sentences`, one matching
  // related row is enough.
  const auto p = contains(text);
  return any_of({
      column_ilike("name", p),
      column_ilike("notes", p),
      column_ilike("short_summary", p),
      column_ilike("user_edit_short_summary", p),
      column_ilike("summary", p),
      column_ilike("transcript_summary", p),
      json{{"sentences", column_ilike("text", p)}},
      json{{"attendees",
            {{"person", any_of({column_ilike("first_name", p), column_ilike("last_name", p),
                                column_ilike("email", p)})}}}},
      json{{"interview_companies", {{"company", any_of({column_ilike("name", p), column_ilike("domain", p)})}}}},
      json{{"tags", {{"tag", column_ilike("name", p)}}}},
  });
}

}  // namespace ql::workspace
