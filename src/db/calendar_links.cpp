/*
 * Writes an invite into a recording's row, takes it out again, and ranks invites by how well they
 * fit a recording's time span. Each change is a work function handed to db.run; unlinking then
 * reads the row back in a second, separate database call. Ranking touches no database:
 * recording_span_of turns the row's times into epoch milliseconds, the scorer rates each event
 * against that span, and the list is filtered, sorted and cut.
 */
#include "db/calendar_links.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"
#include "db/transaction.hpp"

namespace ql::db {

namespace {

// Whole milliseconds, cut toward zero: 1,999,999 ns gives 1.
std::int64_t epoch_ms(UtcTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

UtcTime link_now(const Database& db) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(db.clock().system_now());
}

}  // namespace

std::string calendar_attendees_json(const std::vector<Attendee>& attendees) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& a : attendees) {
    if (a.name) {
      list.push_back(*a.name);
    } else if (a.email) {
      list.push_back(*a.email);
    }
  }
  try {
    // dump() throws on text that is not UTF-8, so one bad name costs the whole list, not just its
    // own entry.
    return list.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

Task<Result<void>> link_recording_to_calendar_event(const Database& db, std::string id, CalendarEvent event) {
  // Taken before the work is handed over, so a wait for the database does not shift visited_at.
  const std::string visited = format_rfc3339_offset(link_now(db));
  auto work = [id = std::move(id), event = std::move(event), visited](Connection& c) -> Result<void> {
    return in_write_transaction(c, [&](Connection& tx) -> Result<void> {
      // Stays false when the id has no row; the UPDATE below then matches nothing either.
      bool replace_title = false;
      {
        // Must run before the UPDATE overwrites event_title: the title is judged against the
        // previous invite's title. Sharing the write transaction keeps another writer from
        // changing the title between this check and the rename.
        auto st = QL_TRY(tx.prepare("SELECT title, event_title FROM recordings WHERE id = ?1"));
        st.bind(1, id);
        if (QL_TRY(st.step())) {
          const Row row = st.row();
          const std::string title = row.text("title").value_or("");
          const std::optional<std::string> event_title = row.text("event_title");
          replace_title = recordings::is_placeholder_recording_title(
              title, event_title ? std::optional<std::string_view>(*event_title) : std::nullopt, true);
        }
      }
      auto st = QL_TRY(tx.prepare(
          "UPDATE recordings SET event_id = ?2, event_title = ?3, event_start_time = ?4, event_end_time = ?5, "
          "event_attendees = ?6, meeting_url = ?7 WHERE id = ?1"));
      st.bind_all(id, event.id, event.title, event.start_time, event.end_time,
                  calendar_attendees_json(event.attendees), event.meeting_url);
      QL_TRY(st.execute());
      if (replace_title) {
        auto rename = QL_TRY(tx.prepare("UPDATE recordings SET title = ?2, visited_at = ?3 WHERE id = ?1"));
        rename.bind_all(id, event.title, visited);
        QL_TRY(rename.execute());
      }
      return {};
    });
  };
  co_return co_await db.run(std::move(work));
}

Task<Result<Recording>> unlink_recording_from_calendar_event(const Database& db, std::string id,
                                                             recordings::UtcOffsetAt offset) {
  Clock& clock = db.clock();
  // id is copied, not moved, because the read-back and its error text need it after this work is
  // done.
  auto work = [id, offset = std::move(offset), &clock](Connection& c) -> Result<void> {
    std::string placeholder;
    {
      auto st = QL_TRY(c.prepare("SELECT created_at FROM recordings WHERE id = ?1"));
      st.bind(1, id);
      if (!QL_TRY(st.step())) return fail(kNoRowReturned);
      const auto created_text = st.row().text("created_at").value_or("");
      // An unreadable created_at reads as now, as the row reader takes it.
      auto created = parse_rfc3339(created_text);
      placeholder = recordings::placeholder_recording_title(
          created ? *created : std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now()), offset);
    }
    // SQLite evaluates every right-hand side against the row as it was, so the CASE still sees the
    // old event_title although the same statement sets it to NULL. With title "Standup" and
    // event_title "Standup " the placeholder is stored; a NULL event_title counts as blank and
    // keeps the title.
    auto st = QL_TRY(c.prepare(
        "UPDATE recordings SET "
        "title = CASE WHEN TRIM(COALESCE(event_title, '')) <> '' AND TRIM(title) = TRIM(event_title) "
        "THEN ?2 ELSE title END, "
        "event_id = NULL, event_title = NULL, event_start_time = NULL, event_end_time = NULL, "
        "event_attendees = NULL, meeting_url = NULL "
        "WHERE id = ?1"));
    st.bind_all(id, placeholder);
    QL_TRY(st.execute());
    return {};
  };
  if (auto done = co_await db.run(std::move(work)); !done) co_return std::unexpected(done.error());
  auto row = co_await get_recording(db, id);
  if (!row) co_return std::unexpected(row.error());
  if (!*row) co_return fail(fmt::format("Recording {} not found", id));
  co_return std::move(**row);
}

nlohmann::ordered_json meeting_link_candidate_to_json(const MeetingLinkCandidate& candidate) {
  nlohmann::ordered_json j;
  j["event"] = calendar_event_to_json(candidate.event);
  // The float's own shortest spelling ("0.0375"), not the longer decimal of
  // the double it widens to.
  j["confidence"] = std::stod(fmt::format("{}", candidate.confidence));
  j["overlapMinutes"] = candidate.overlap_minutes;
  j["reason"] = candidate.reason;
  return j;
}

std::vector<MeetingLinkCandidate> rank_meeting_link_candidates(const recordings::RecordingSpan& recording,
                                                               const std::vector<CalendarEvent>& events,
                                                               std::optional<std::uint32_t> limit) {
  std::vector<MeetingLinkCandidate> out;
  for (const auto& event : events) {
    auto score = recordings::score_meeting_link_candidate(recording, event.start_time, event.end_time,
                                                          event.meeting_url.has_value());
    // Either sign of a fit is enough: no overlap with confidence 0.10 is dropped, one minute of
    // overlap with 0.10 stays.
    if (score.overlap_minutes <= 0 && score.confidence < 0.15f) continue;
    out.push_back({event, score.confidence, score.overlap_minutes, std::move(score.reason)});
  }
  // Pairs of confidence and overlap (0.8, 10), (0.8, 30), (0.9, 5) come out as (0.9, 5), (0.8,
  // 30), (0.8, 10).
  std::stable_sort(out.begin(), out.end(), [](const MeetingLinkCandidate& a, const MeetingLinkCandidate& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.overlap_minutes > b.overlap_minutes;
  });
  // A limit of 0 still keeps one candidate, and 100 keeps 24.
  const std::uint32_t keep =
      std::clamp<std::uint32_t>(limit.value_or(kDefaultMeetingLinkCandidates), 1, kMaxMeetingLinkCandidates);
  // Guarded because resize would pad a shorter list with empty candidates.
  if (out.size() > keep) out.resize(keep);
  return out;
}

recordings::RecordingSpan recording_span_of(const Recording& recording, UtcTime now) {
  // A missing time is passed on as none, not as 0, which would read as 1970.
  auto ms = [](const std::optional<UtcTime>& t) -> std::optional<std::int64_t> {
    if (!t) return std::nullopt;
    return epoch_ms(*t);
  };
  return recordings::recording_time_span(epoch_ms(recording.created_at), ms(recording.record_start),
                                         ms(recording.record_end), epoch_ms(now));
}

}  // namespace ql::db
