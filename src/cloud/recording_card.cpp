/*
 * Turns one raw recording row into the card, moving texts out of the row where nothing later needs
 * them and copying or converting the rest. Small helpers choose the summaries, work out the
 * duration and gather the companies; they read the row by const reference, so each must run before
 * the fields it reads are moved away. The duration helper takes its two times from the card
 * instead, because by then the row's own are gone. Nothing is kept between calls.
 */
#include "cloud/recording_card.hpp"

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/text.hpp"
#include "json/time.hpp"
#include "json/value_rules.hpp"

// Pairs with the QL_JSON_EXTERN_RECORD line at the end of recording_card.hpp.
QL_JSON_INSTANTIATE_RECORD(ql::cloud::CloudRecordingCard);

namespace ql::cloud {

namespace {

// An absent time stays absent. The text is taken by value so that the caller can move it in.
std::optional<std::string> card_normalized(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return json::normalize_timestamp_text(std::move(*text));
}

// The first text that is present and not blank, untrimmed.
std::optional<std::string> card_first_filled(std::initializer_list<const std::optional<std::string>*> texts) {
  // The candidates come as pointers, so only the chosen text is copied. With an absent first text
  // and "Plan" second, the result is "Plan".
  for (const auto* t : texts)
    if (*t && !text::is_blank(**t)) return *t;
  // Also reached when every candidate is present but blank: the card then holds no text rather
  // than a blank one.
  return std::nullopt;
}

// Only the newest summary row is selected, and only it is looked at.
std::optional<std::string> card_full_summary(const RawRecording& row) {
  // front() needs at least one row, hence the check. Within that row the user's edit wins over the
  // generated content.
  if (!row.summaries.empty()) {
    const RawRecordingSummary& latest = row.summaries.front();
    if (auto text = card_first_filled({&latest.user_edit_content, &latest.content})) return text;
  }
  // Reached without any summary row, and also when the newest one has only blank texts.
  return card_first_filled({&row.summary, &row.transcript_summary});
}

// Gives the duration in seconds. `started` and `completed` are the card's normalised texts, not
// the row's.
std::optional<double> card_duration(const RawRecording& row, const std::optional<std::string>& started,
                                    const std::optional<std::string>& completed) {
  // The row's own figure is passed on as it is, even zero or negative; the positive check below
  // covers only the computed one.
  if (row.asset_duration_seconds) return row.asset_duration_seconds;
  if (!started || !completed) return std::nullopt;
  auto start = json::parse_rfc3339(*started);
  auto end = json::parse_rfc3339(*completed);
  if (!start || !end) return std::nullopt;
  // Each instant counts nanoseconds in 64 bits; dates far apart (a start in
  // 1700, an end in 2250) overflow that when subtracted, so the difference
  // is taken in 128 bits. Integer division truncates toward zero.
  const __int128 nanos = static_cast<__int128>(end->instant.time_since_epoch().count()) -
                         static_cast<__int128>(start->instant.time_since_epoch().count());
  // The divisor below turns nanoseconds into milliseconds, so a clock type with another period
  // must not compile.
  static_assert(std::is_same_v<decltype(start->instant)::period, std::nano>);
  // The narrowing fits: two 64-bit counts differ by less than 2^64, which divided by a million is
  // about 1.8e13. A gap of 1,500,900,000 ns becomes 1500 ms, and so 1.5 seconds.
  const auto millis = static_cast<std::int64_t>(nanos / 1'000'000);
  // Drops an end before the start, and also a gap under one millisecond: 999,999 ns truncates to
  // 0.
  if (millis <= 0) return std::nullopt;
  return static_cast<double>(millis) / 1000.0;
}

// The companies in the order first met, attendees' before linked ones, one per id. Attendees from
// companies 7, 9 and 7 with links to 9 and 4 give 7, 9, 4.
std::vector<CloudCompany> card_companies(const RawRecording& row) {
  std::vector<CloudCompany> out;
  auto add = [&](const RawCompany& company) {
    // Converted first because the comparison uses the converted id. When an id repeats, the first
    // company stays and later details are ignored.
    CloudCompany converted = raw_company_to_company(company);
    for (const auto& kept : out)
      if (kept.id == converted.id) return;
    out.push_back(std::move(converted));
  };
  // An attendee without a person, or whose person has no company, adds nothing.
  for (const auto& attendee : row.attendees)
    if (attendee.person && attendee.person->company) add(*attendee.person->company);
  for (const auto& linked : row.interview_companies) add(linked.company);
  return out;
}

}  // namespace

// Takes the row by value and empties much of it; a caller that still needs its row must pass a
// copy.
CloudRecordingCard raw_recording_to_card(RawRecording row) {
  CloudRecordingCard card;
  card.id = cloud_id_text(row.id);
  card.publicId = std::move(row.public_id);
  card.title = std::move(row.name);
  card.startedAt = card_normalized(std::move(row.started_at));
  card.completedAt = card_normalized(std::move(row.completed_at));
  card.recordedAt = card_normalized(std::move(row.recorded_at));
  card.displayTs = card_normalized(std::move(row.display_ts));
  card.createdAt = json::normalize_timestamp_text(std::move(row.created_at));
  card.updatedAt = json::normalize_timestamp_text(std::move(row.updated_at));
  // Must follow the assignments of startedAt and completedAt, which it reads from the card.
  card.durationSeconds = card_duration(row, card.startedAt, card.completedAt);
  card.source = std::move(row.source);
  card.interaction = std::move(row.interaction);
  card.importPlatform = std::move(row.import_integration_platform);
  card.permission = std::move(row.permission);

  card.status.asset = std::move(row.asset_state);
  card.status.transcript = std::move(row.transcript_status);
  card.status.summary = std::move(row.summary_state);
  card.status.richSummary = std::move(row.rich_summary_status);
  // A reported status wins. A bot id without a status gives the fixed text below, and with neither
  // the field stays absent.
  if (row.dazize_bot_status) card.status.bot = std::move(row.dazize_bot_status);
  else if (row.dazize_bot_id) card.status.bot = "scheduled_or_joining";

  // Must come before the two short summaries are moved out below. A blank user edit falls back to
  // the generated text here, while userEditShortSummary still keeps the blank one.
  card.summary = card_first_filled({&row.user_edit_short_summary, &row.short_summary});
  card.fullSummary = card_full_summary(row);
  card.shortSummary = std::move(row.short_summary);
  card.userEditShortSummary = std::move(row.user_edit_short_summary);
  card.richSummaryContent = std::move(row.rich_summary_content);
  card.notes = std::move(row.notes);
  card.assetUrl = std::move(row.asset_url);
  card.assetPosterUrl = std::move(row.asset_poster_url);
  card.assetIsAudio = row.asset_is_audio;

  // The event's link and platform win when the event has them, blank or not.
  const RawCalendarEvent* event = row.calendar_event ? &*row.calendar_event : nullptr;
  // The event's texts are copied, not moved, because the event is read again for calendarEvent
  // below.
  card.meetingUrl = event && event->meeting_url ? event->meeting_url : std::move(row.meeting_url);
  card.meetingPlatform =
      event && event->meeting_platform ? event->meeting_platform : std::move(row.dazize_meeting_platform);
  card.shareSummaryPublicly = row.share_summary_publicly;
  // Without a type, both the id and the name stay absent.
  if (row.type) {
    card.typeId = cloud_id_text(row.type->id);
    card.typeName = std::move(row.type->name);
  }

  // Must run before the loop below moves the attendees away, since it reads their persons'
  // companies.
  card.companies = card_companies(row);
  card.attendees.reserve(row.attendees.size());
  for (auto& attendee : row.attendees) card.attendees.push_back(raw_attendee_to_participant(std::move(attendee)));
  card.tags.reserve(row.tags.size());
  for (auto& link : row.tags) {
    // A tag counts as automatic when either the link to this recording or the tag itself was
    // created automatically.
    card.tags.push_back(CloudRecordingTag{cloud_id_text(link.tag.id), std::move(link.tag.name),
                                          std::move(link.tag.color),
                                          link.created_automatically || link.tag.created_automatically});
  }
  if (event) {
    // Filled by position, so the order must match the members of CloudRecordingCalendarEvent;
    // swapping two of the optional texts would still compile.
    card.calendarEvent = CloudRecordingCalendarEvent{
        cloud_id_text(event->id), event->ical_uid,    event->title,            event->start_time,
        event->end_time,          event->meeting_url, event->meeting_platform, event->is_recurring};
  }
  card.permittedUserIds.reserve(row.default_permissions.size());
  // One id per permission row, in row order, repeats included.
  for (const auto& permission : row.default_permissions)
    card.permittedUserIds.push_back(cloud_id_text(permission.user_id));
  return card;
}

}  // namespace ql::cloud
