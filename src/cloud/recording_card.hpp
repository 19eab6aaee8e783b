/*
 * Declares the card and its nested parts as plain values, each followed by a json_declaration that
 * ties JSON keys to members. The nested types come first because the card holds them by value. A
 * new member has to be added in three places: the struct, its json_declaration, and
 * raw_recording_to_card, which fills it. Left out of the declaration, it would still take part in
 * equality but have no key in the JSON.
 */
#pragma once
// The recording card: what the front end draws for one workspace recording,
// built from its `interview` row by raw_recording_to_card. Written with its
// keys in declaration order, an absent optional as null, lists always.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/participant.hpp"
#include "cloud/recording_records.hpp"
#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

// The processing states of one recording, each absent on its own when the row does not give it.
// They stay free text, so a state name new to the program passes through unchanged.
struct CloudRecordingStatus {
  std::optional<std::string> asset;
  std::optional<std::string> transcript;
  std::optional<std::string> summary;
  std::optional<std::string> richSummary;
  // The row's bot status, or "scheduled_or_joining" when the row has only a bot id.
  std::optional<std::string> bot;
  bool operator==(const CloudRecordingStatus&) const = default;
};
// The type_identity argument carries only the type, so no object is needed to ask for its
// declaration, and argument-dependent lookup can find this overload in ql::cloud.
inline auto json_declaration(std::type_identity<CloudRecordingStatus>) {
  using namespace json::decl;
  using R = CloudRecordingStatus;
  return record<R>("CloudRecordingStatus", field("asset", &R::asset), field("transcript", &R::transcript),
                   field("summary", &R::summary), field("richSummary", &R::richSummary), field("bot", &R::bot));
}

// One tag on the recording, flattened from the link row and the tag it points to.
struct CloudRecordingTag {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  // True when either the link or the tag was created automatically, so it does not tell which.
  bool createdAutomatically = false;
  bool operator==(const CloudRecordingTag&) const = default;
};
inline auto json_declaration(std::type_identity<CloudRecordingTag>) {
  using namespace json::decl;
  using R = CloudRecordingTag;
  return record<R>("CloudRecordingTag", field("id", &R::id), field("name", &R::name), field("color", &R::color),
                   field("createdAutomatically", &R::createdAutomatically));
}

// The event's texts are copied unchanged; its times are not normalised.
struct CloudRecordingCalendarEvent {
  // The member order matters: raw_recording_to_card fills this struct by position.
  std::string id;
  std::optional<std::string> icalUid;
  std::optional<std::string> title;
  std::optional<std::string> startTime;
  std::optional<std::string> endTime;
  // When present, this is also the card's own meetingUrl; the same holds for meetingPlatform.
  std::optional<std::string> meetingUrl;
  std::optional<std::string> meetingPlatform;
  bool isRecurring = false;
  bool operator==(const CloudRecordingCalendarEvent&) const = default;
};
inline auto json_declaration(std::type_identity<CloudRecordingCalendarEvent>) {
  using namespace json::decl;
  using R = CloudRecordingCalendarEvent;
  return record<R>("CloudRecordingCalendarEvent", field("id", &R::id), field("icalUid", &R::icalUid),
                   field("title", &R::title), field("startTime", &R::startTime), field("endTime", &R::endTime),
                   field("meetingUrl", &R::meetingUrl), field("meetingPlatform", &R::meetingPlatform),
                   field("isRecurring", &R::isRecurring));
}

// Equality compares every member, including the rich summary's JSON and the exact double of the
// duration.
struct CloudRecordingCard {
  std::string id;
  std::string publicId;
  std::string title;
  std::optional<std::string> startedAt;
  std::optional<std::string> completedAt;
  std::optional<std::string> recordedAt;
  std::optional<std::string> displayTs;
  // Not optional, unlike the times above, so these two are written as strings and never as null.
  std::string createdAt;
  std::string updatedAt;
  // In seconds. Absent, not zero, when the row gives none and the start and end yield no positive
  // difference.
  std::optional<double> durationSeconds;
  std::string source;
  std::optional<std::string> interaction;
  std::optional<std::string> importPlatform;
  std::optional<std::string> permission;
  CloudRecordingStatus status;
  // Derived: the first of the user's edit and the generated short summary that is not blank. The
  // two source texts are also kept unchanged below.
  std::optional<std::string> summary;
  // The first filled of the newest summary's user edit, its content, the row's summary and its
  // transcript summary.
  std::optional<std::string> fullSummary;
  std::optional<std::string> shortSummary;
  std::optional<std::string> userEditShortSummary;
  // Passed through as JSON of whatever shape the row holds.
  std::optional<nlohmann::json> richSummaryContent;
  std::optional<std::string> notes;
  std::optional<std::string> assetUrl;
  std::optional<std::string> assetPosterUrl;
  std::optional<bool> assetIsAudio;
  // The calendar event's link when it has one, else the row's.
  std::optional<std::string> meetingUrl;
  std::optional<std::string> meetingPlatform;
  std::optional<bool> shareSummaryPublicly;
  // Set together with typeName, or both absent.
  std::optional<std::string> typeId;
  std::optional<std::string> typeName;
  // One entry per attendee row, in row order; unlike the companies, repeats are not merged.
  std::vector<CloudRecordingParticipant> attendees;
  // Unique by id, the attendees' companies first and then those linked to the recording directly.
  std::vector<CloudCompany> companies;
  std::vector<CloudRecordingTag> tags;
  std::optional<CloudRecordingCalendarEvent> calendarEvent;
  // Comes from default_permissions, which the list selection in recording_fields.hpp does not ask
  // for, so an empty list does not prove that nobody has access.
  std::vector<std::string> permittedUserIds;
  bool operator==(const CloudRecordingCard&) const = default;
};
inline auto json_declaration(std::type_identity<CloudRecordingCard>) {
  using namespace json::decl;
  using R = CloudRecordingCard;
  // The order of these fields is the order of the keys in the output.
  return record<R>(
      "CloudRecordingCard", field("id", &R::id), field("publicId", &R::publicId), field("title", &R::title),
      field("startedAt", &R::startedAt), field("completedAt", &R::completedAt), field("recordedAt", &R::recordedAt),
      field("displayTs", &R::displayTs), field("createdAt", &R::createdAt), field("updatedAt", &R::updatedAt),
      field("durationSeconds", &R::durationSeconds), field("source", &R::source),
      field("interaction", &R::interaction), field("importPlatform", &R::importPlatform),
      field("permission", &R::permission), field("status", &R::status), field("summary", &R::summary),
      field("fullSummary", &R::fullSummary), field("shortSummary", &R::shortSummary),
      field("userEditShortSummary", &R::userEditShortSummary), field("richSummaryContent", &R::richSummaryContent),
      field("notes", &R::notes), field("assetUrl", &R::assetUrl), field("assetPosterUrl", &R::assetPosterUrl),
      field("assetIsAudio", &R::assetIsAudio), field("meetingUrl", &R::meetingUrl),
      field("meetingPlatform", &R::meetingPlatform), field("shareSummaryPublicly", &R::shareSummaryPublicly),
      field("typeId", &R::typeId), field("typeName", &R::typeName), field("attendees", &R::attendees),
      field("companies", &R::companies), field("tags", &R::tags), field("calendarEvent", &R::calendarEvent),
      field("permittedUserIds", &R::permittedUserIds));
}

// The card of one recording row; cannot fail and never drops anything the
// row holds. Timestamps go through normalize_timestamp_text; the duration
// is the row's own when present, else completed minus started in whole
// milliseconds when both parse and the difference is positive.
CloudRecordingCard raw_recording_to_card(RawRecording row);

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::CloudRecordingCard);
