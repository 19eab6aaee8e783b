/*
 * Turns one decoded recording into a CanonicalTranscript in two passes. The attendee pass fills
 * the attendee list and a map from speaker number to name; the sentence pass then reads that
 * finished map, so the two cannot be swapped. Names, e-mails and sentence texts go through one
 * trimming helper that turns blank text into none, which lets later steps test only for presence.
 */
#include "cloud/canonical_transcript.hpp"

#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cloud/cloud_id.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"

namespace ql::cloud {

namespace {

// The trimmed text, or none when absent or blank.
std::optional<std::string> canonical_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> canonical_attendee_email(const RawCanonicalAttendee& attendee) {
  if (!attendee.person) return std::nullopt;
  return canonical_trimmed(attendee.person->email);
}

// An absent time stays none and never reaches the normaliser.
std::optional<std::string> canonical_normalized(std::optional<std::string> time) {
  if (!time) return std::nullopt;
  return json::normalize_timestamp_text(std::move(*time));
}

}  // namespace

std::optional<std::string> canonical_attendee_name(const RawCanonicalAttendee& attendee) {
  if (attendee.person) {
    std::string joined;
    for (const auto* part : {&attendee.person->first_name, &attendee.person->last_name}) {
      auto trimmed = canonical_trimmed(*part);
      if (!trimmed) continue;
      // The space is added only after an earlier part, so a blank first name with the last name
      // "Ray" gives "Ray" without a leading space.
      if (!joined.empty()) joined += ' ';
      joined += *trimmed;
    }
    // A person whose two names are blank falls through, so the screen name still gets its turn.
    if (!joined.empty()) return joined;
  }
  if (attendee.screen_name)
    if (auto name = canonical_trimmed(attendee.screen_name->name)) return name;
  return canonical_attendee_email(attendee);
}

CanonicalTranscript canonical_snapshot_to_transcript(RawCanonicalRecording snapshot) {
  CanonicalTranscript out;
  out.id = cloud_id_text(snapshot.id);

  std::unordered_set<std::string> seen_keys;
  std::unordered_map<std::int64_t, std::string> speaker_names;
  for (const auto& attendee : snapshot.attendees) {
    auto name = canonical_attendee_name(attendee);
    if (!name) continue;
    // Duplicates still name their speaker.
    if (attendee.speaker) speaker_names.insert_or_assign(*attendee.speaker, *name);
    auto email = canonical_attendee_email(attendee);
    // E-mails and names share one set of lowercased keys. Two attendees called Ann with different
    // e-mails both stay; "Ann" and "ann" without e-mails become one, and the first spelling is
    // kept.
    if (!seen_keys.insert(text::unicode_lower(email ? *email : *name)).second) continue;
    out.attendees.push_back(CanonicalAttendee{std::move(*name), std::move(email)});
  }

  for (auto& sentence : snapshot.sentences) {
    auto text = canonical_trimmed(sentence.text);
    if (!text) continue;
    CanonicalSegment segment{sentence.start_sec, sentence.end_sec, std::move(*text), std::nullopt, std::nullopt};
    if (sentence.speaker) {
      const std::int64_t number = *sentence.speaker;
      if (auto it = speaker_names.find(number); it != speaker_names.end()) segment.speaker_name = it->second;
      // The name was looked up with the full number, so speaker -1 can have a name but no number.
      // The check must come before the cast: 4294967295 is kept, while 4294967296 would wrap to 0
      // and pass for another speaker.
      if (number >= 0 && number <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        segment.speaker = static_cast<std::uint32_t>(number);
    }
    out.segments.push_back(std::move(segment));
  }

  // Only the recording's name and meeting link are trimmed; the asset and status texts below move
  // over as received, so a blank one stays blank.
  out.name = canonical_trimmed(snapshot.name);
  out.meeting_url = canonical_trimmed(snapshot.meeting_url);
  out.asset_url = std::move(snapshot.asset_url);
  out.asset_poster_url = std::move(snapshot.asset_poster_url);
  out.asset_state = std::move(snapshot.asset_state);
  out.transcript_status = std::move(snapshot.transcript_status);
  out.asset_is_audio = snapshot.asset_is_audio.value_or(false);
  if (snapshot.calendar_event) {
    RawCalendarEvent& event = *snapshot.calendar_event;
    out.calendar_event = CanonicalCalendarEvent{cloud_id_text(event.id),
                                                std::move(event.ical_uid),
                                                std::move(event.title),
                                                canonical_normalized(std::move(event.start_time)),
                                                canonical_normalized(std::move(event.end_time)),
                                                std::move(event.meeting_url),
                                                std::move(event.meeting_platform),
                                                event.is_recurring};
  }
  return out;
}

}  // namespace ql::cloud
