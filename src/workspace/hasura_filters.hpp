#pragma once
// The row filters ("where") of the workspace's list queries, in Hasura's
// boolean-expression form, built from a front-end request's fields so that
// the same input always sends the same filter. Pure; the value is the
// caller's. Objects are nlohmann::json maps, so json::write_value writes
// their members in ascending key order; `_and` and `_or` always hold an
// array, even of one element.
//
// The user's words are matched with `_ilike` (case-insensitive LIKE). A
// "%", "_" or backslash the user typed is escaped with a backslash, so it
// matches only itself: searching "50%_off" finds that text, not "50 and
// then anything off". Ids are compared as JSON strings, never numbers.
// Texts are trimmed of Unicode white space; an absent or blank optional
// text adds no condition.

#include <optional>
#include <string>
#include <string_view>

#include "core/nlohmann.hpp"

#include "cloud/collection_requests.hpp"
#include "core/error.hpp"

namespace ql::workspace {

// `text` with "\", "%" and "_" each preceded by "\" (LIKE's escape).
std::string escape_like_text(std::string_view text);

// The Collection list (table `folder`): top-level Collections unless
// `includeSubfolders`, a name containing the search, the creator's id. {}
// when nothing narrows the list. A creator id that is not ASCII digits
// after trimming fails with "creator ID must be a numeric Quillory ID".
Result<nlohmann::json> build_folder_filter(const cloud::CloudFolderFilter& filter);

// One Collection's items that hold a recording (table `folder_item`): the
// Collection id exactly as passed, then the recording id (already checked
// by the caller), then the text search over the item's recording.
nlohmann::json build_folder_recordings_filter(std::string_view folder_id, const std::optional<std::string>& search,
                                              const std::optional<std::string>& recording_id);

// A recurring meeting's recordings (table `interview`). A calendar event id,
// when present (even empty), is the whole filter, exactly as received;
// otherwise the series key (the event's `ical_uid`, exactly as passed) of a
// recurring event and the text search.
nlohmann::json build_series_recordings_filter(std::string_view series_key,
                                              const std::optional<std::string>& calendar_event_id,
                                              const std::optional<std::string>& search);

// The people picker (table `person`). One word: first name, last name or
// e-mail contains it. Two words: first and last name, whole or as
// prefixes, or either one containing its word. Three or more: the first
// word in the first name and a later one in the last name, or any word in
// either name. {} for an absent or blank search.
nlohmann::json build_people_filter(const std::optional<std::string>& search);

// The text search over a recording's fields: ten alternatives under `_or`
// (name, notes, the summaries, sentences, attendees, companies, tags).
// `text` is used as given (callers pass it trimmed and non-empty), escaped.
nlohmann::json build_recording_search_predicate(std::string_view text);

}  // namespace ql::workspace
