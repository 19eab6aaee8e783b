/*
 * Pairs plain structs for the rows of the snapshot reply with json_declaration overloads that tie
 * each JSON key to a member. The records nest from the reply down: it holds recordings, and a
 * recording holds its sentences, its attendees and perhaps a calendar event. Values stay as
 * received; trimming, choosing display names and narrowing speaker numbers are left to
 * canonical_snapshot_to_transcript. A member and its field entry must change together, since the
 * key and the member pointer meet only there.
 */
#pragma once
// The canonical snapshot of a workspace recording: its media and processing
// state, its transcript sentences and its attendees. A sentence and an
// attendee are linked only by equal speaker numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/calendar_records.hpp"
#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

// Each member may be missing. The conversion drops a sentence whose text is absent or blank, but
// keeps one that lacks times or a speaker.
struct RawCanonicalSentence {
  std::optional<std::string> text;
  std::optional<double> start_sec;
  std::optional<double> end_sec;
  // Signed and 64 bits wide, so negative and very large numbers survive decoding; the conversion
  // looks up a name by the full value and only then narrows it.
  std::optional<std::int64_t> speaker;
  bool operator==(const RawCanonicalSentence&) const = default;
};
// The std::type_identity argument carries just the type, so overloads are told apart without
// building a record.
inline auto json_declaration(std::type_identity<RawCanonicalSentence>) {
  using namespace json::decl;
  using R = RawCanonicalSentence;
  return record<R>("RawCanonicalSentence", field("text", &R::text), field("start_sec", &R::start_sec),
                   field("end_sec", &R::end_sec), field("speaker", &R::speaker));
}

struct RawCanonicalPerson {
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  // Used twice by the conversion: as the key that finds duplicate attendees, and as the last
  // choice for a display name.
  std::optional<std::string> email;
  bool operator==(const RawCanonicalPerson&) const = default;
};
inline auto json_declaration(std::type_identity<RawCanonicalPerson>) {
  using namespace json::decl;
  using R = RawCanonicalPerson;
  return record<R>("RawCanonicalPerson", field("first_name", &R::first_name), field("last_name", &R::last_name),
                   field("email", &R::email));
}

struct RawCanonicalScreenName {
  std::optional<std::string> name;
  bool operator==(const RawCanonicalScreenName&) const = default;
};
inline auto json_declaration(std::type_identity<RawCanonicalScreenName>) {
  using namespace json::decl;
  return record<RawCanonicalScreenName>("RawCanonicalScreenName", field("name", &RawCanonicalScreenName::name));
}

// Person and screen name may both be present or both be absent. With neither, the attendee has no
// name, and the conversion skips it together with its speaker number.
struct RawCanonicalAttendee {
  std::optional<std::int64_t> speaker;
  std::optional<RawCanonicalPerson> person;
  std::optional<RawCanonicalScreenName> screen_name;
  bool operator==(const RawCanonicalAttendee&) const = default;
};
inline auto json_declaration(std::type_identity<RawCanonicalAttendee>) {
  using namespace json::decl;
  using R = RawCanonicalAttendee;
  return record<R>("RawCanonicalAttendee", field("speaker", &R::speaker), field("person", &R::person),
                   field("screen_name", &R::screen_name));
}

// One recording row of the snapshot queries; its calendar event is selected
// without platform and recurrence, so those read as none and false.
struct RawCanonicalRecording {
  // Kept as raw JSON so that a string or a number is held alike; cloud_id_text later gives the
  // text 42 for either 42 or "42".
  nlohmann::json id;
  std::string public_id;
  std::optional<std::string> name;
  std::optional<std::string> meeting_url;
  std::optional<RawCalendarEvent> calendar_event;
  std::optional<std::string> asset_url;
  // Has three states here, while the conversion folds none into false.
  std::optional<bool> asset_is_audio;
  std::optional<std::string> asset_poster_url;
  std::optional<std::string> asset_state;
  std::optional<std::string> transcript_status;
  std::vector<RawCanonicalSentence> sentences;
  std::vector<RawCanonicalAttendee> attendees;
  bool operator==(const RawCanonicalRecording&) const = default;
};
inline auto json_declaration(std::type_identity<RawCanonicalRecording>) {
  using namespace json::decl;
  using R = RawCanonicalRecording;
  return record<R>("RawCanonicalRecording", field("id", &R::id), field("public_id", &R::public_id),
                   field("name", &R::name), field("meeting_url", &R::meeting_url),
                   field("calendar_event", &R::calendar_event), field("asset_url", &R::asset_url),
                   field("asset_is_audio", &R::asset_is_audio), field("asset_poster_url", &R::asset_poster_url),
                   field("asset_state", &R::asset_state), field("transcript_status", &R::transcript_status),
                   field("sentences", &R::sentences, defaulted), field("attendees", &R::attendees, defaulted));
}

// The `data` of either snapshot query: none or one recording.
struct CanonicalSnapshotGraphQlResponse {
  // The type does not enforce the limit of one row, so a reader must check for an empty list
  // before taking the first element.
  std::vector<RawCanonicalRecording> interview;
  bool operator==(const CanonicalSnapshotGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CanonicalSnapshotGraphQlResponse>) {
  using namespace json::decl;
  return record<CanonicalSnapshotGraphQlResponse>("CanonicalSnapshotGraphQlResponse",
                                                  field("interview", &CanonicalSnapshotGraphQlResponse::interview));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::CanonicalSnapshotGraphQlResponse);
