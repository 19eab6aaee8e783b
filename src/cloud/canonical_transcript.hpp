#pragma once
// A workspace recording's canonical snapshot turned into what the local
// library stores: transcript segments with speaker names, the people heard
// (without duplicates), and the recording's and its event's details.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/canonical_records.hpp"

namespace ql::cloud {

struct CanonicalAttendee {
  std::string name;                  // the display name
  std::optional<std::string> email;  // trimmed, never empty
  bool operator==(const CanonicalAttendee&) const = default;
};

struct CanonicalSegment {
  std::optional<double> start_sec;
  std::optional<double> end_sec;
  std::string text;  // trimmed, never empty
  std::optional<std::string> speaker_name;
  std::optional<std::uint32_t> speaker;  // none for numbers outside 0..2^32-1
  bool operator==(const CanonicalSegment&) const = default;
};

struct CanonicalCalendarEvent {
  std::string id;
  std::optional<std::string> ical_uid;
  std::optional<std::string> title;
  std::optional<std::string> start_time;  // normalised timestamps
  std::optional<std::string> end_time;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_platform;
  bool is_recurring = false;
  bool operator==(const CanonicalCalendarEvent&) const = default;
};

struct CanonicalTranscript {
  std::string id;
  std::vector<CanonicalAttendee> attendees;
  std::vector<CanonicalSegment> segments;
  std::optional<std::string> name;         // trimmed, none when blank
  std::optional<std::string> meeting_url;  // trimmed, none when blank
  std::optional<CanonicalCalendarEvent> calendar_event;
  std::optional<std::string> asset_url;
  std::optional<std::string> asset_poster_url;
  std::optional<std::string> asset_state;
  std::optional<std::string> transcript_status;
  bool asset_is_audio = false;
  bool operator==(const CanonicalTranscript&) const = default;
};

// The person's trimmed first and last names joined by one space; else the
// trimmed screen name; else the person's trimmed e-mail; else none.
std::optional<std::string> canonical_attendee_name(const RawCanonicalAttendee& attendee);

// Attendees without a name are left out, and later ones whose e-mail (or,
// without one, name) matches an earlier one ignoring case. Every named
// attendee with a speaker number names that speaker, the last one winning.
// Sentences without text are dropped. Cannot fail.
CanonicalTranscript canonical_snapshot_to_transcript(RawCanonicalRecording snapshot);

}  // namespace ql::cloud
