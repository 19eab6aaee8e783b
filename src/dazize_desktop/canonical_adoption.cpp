// Brings a recording's local copy in line with a canonical transcript snapshot, in two independent
// steps: one for the transcript, one for title, event, attendees and meeting URL. The transcript
// step turns the snapshot into transcript data and plain text, keeps a differing local text aside,
// writes the files and then updates the database; a sidecar file holding the last adopted text
// tells later calls what is already done. The metadata step first computes a plan from the current
// row without touching anything, then applies it in one transaction. That transaction gives up as
// lost when the canonical link no longer holds or the row has changed since it was read.
#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop::canonical_adoption"
#include "dazize_desktop/canonical_adoption.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "db/recording_media_rows.hpp"
#include "db/recording_queries.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"
#include "db/transaction.hpp"
#include "recordings/recording_dir_lookup.hpp"
#include "recordings/recording_titles.hpp"
#include "transcription/plain_transcript_files.hpp"
#include "transcription/transcript_files.hpp"

namespace ql::dazize_desktop {
namespace {

namespace fs = std::filesystem;

// Seconds to whole milliseconds, cut toward zero: 1.2345 gives 1234. A missing or NaN start counts
// as 0. The limits are tested before the cast because converting an out-of-range double to an
// integer is undefined behaviour.
std::int64_t offset_ms(std::optional<double> start_sec) {
  if (!start_sec || std::isnan(*start_sec)) return 0;
  const double ms = *start_sec * 1000.0;
  if (ms >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
  if (ms <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

// Overflow needs both operands to have the same sign, so the sign of b alone tells which limit was
// passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                      : std::numeric_limits<std::int64_t>::min();
  return out;
}

// A missing file and a failed read both give nullopt; callers treat them alike, as no earlier
// text.
std::optional<std::string> read_text(const fs::path& file) {
  auto read = read_file(file);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// Keeps the desktop's own transcript before the canonical one replaces it:
// the first time as "transcript.local.txt"; later, a local text that no
// kept copy holds under the next free "transcript.local.<n>.txt".
void preserve_local_transcript(const fs::path& folder, std::string_view canonical_text,
                               const std::optional<std::string>& previous_canonical) {
  // Must run before the transcript files are saved, since it reads the transcript.txt they
  // replace. A missing, blank or already canonical text needs no copy.
  auto local = read_text(folder / "transcript.txt");
  if (!local || text::is_blank(*local) || *local == canonical_text) return;
  if (previous_canonical && *local == *previous_canonical) return;  // our own earlier adoption
  fs::path target = folder / kLocalTranscriptCopyFile;
  // With transcript.local.txt taken by a different text, the loop tries transcript.local.2.txt,
  // then 3, and so on. Meeting a copy with the same text ends it, so repeated adoptions don't pile
  // up duplicates.
  for (int n = 2; fs::exists(target); ++n) {
    if (read_text(target) == local) return;
    target = folder / fmt::format("transcript.local.{}.txt", n);
  }
  // A copy that can't be written is only logged; the adoption goes on.
  if (auto written = write_file_atomically(target, *local); !written)
    QL_WARN("[DazizeDesktop]", "failed to preserve local transcript copy: {}", written.error().message);
}

// RFC 3339 text to Unix milliseconds: "1970-01-01T00:01:00Z" gives 60000. Missing, blank and
// unparsable texts all give nullopt, which lets the plan fall back to the stored time.
std::optional<std::int64_t> event_time_ms(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = db::parse_rfc3339(trimmed);
  if (!parsed) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(parsed->time_since_epoch()).count();
}

// Makes blank text equal to absent text, so the plan never overwrites a stored value with spaces.
std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// True while the recording's part 0 is still linked to this very cloud recording as a canonical
// capture and the user hasn't released it. The focused update repeats the same conditions in its
// WHERE clause, so a change here belongs there too.
constexpr std::string_view kCanonicalLinkHolds = R"(SELECT EXISTS (
    SELECT 1
    FROM cloud_recording_links
    WHERE local_recording_id = ?1
      AND workspace_id = ?2
      AND environment = ?3
      AND part_number = 0
      AND source = 'canonical_capture'
      AND cloud_recording_id = ?4
      AND user_released_at IS NULL
))";

// The newer name wins, but a missing email keeps the stored one.
constexpr std::string_view kUpsertParticipant = R"(INSERT INTO participants (id, name, email) VALUES (?1, ?2, ?3)
ON CONFLICT(id) DO UPDATE SET
    name = excluded.name,
    email = COALESCE(excluded.email, participants.email))";

// One bound value of the focused update, in the order of its text.
using Bound = std::variant<std::string, std::optional<std::string>, std::optional<std::int64_t>>;

// The visit selects the bind overload for the type held; index counts from 1, as SQLite's
// parameters do.
void bind_value(db::Statement& st, int index, const Bound& value) {
  std::visit([&](const auto& v) { st.bind(index, v); }, value);
}

// The n-th question mark in sql takes values[n-1], so text and values must be built in the same
// order.
struct FocusedUpdate {
  std::string sql;
  std::vector<Bound> values;
};

// Builds an UPDATE that sets only the planned columns and matches only if the row still equals
// `current`, so an edit made since the read is not overwritten. A plan with a title and a meeting
// URL binds 2 new values, then 6 for the ids, environment and old title, then 6 nullable old
// values: 14 in all.
FocusedUpdate focused_update(const CanonicalMetadataPlan& plan, const RecordingMetadata& current,
                             const std::string& recording_id, const std::string& workspace_id,
                             const std::string& environment, const std::string& cloud_recording_id) {
  FocusedUpdate u;
  std::vector<std::string> assignments;
  auto assign = [&](std::string_view column, Bound value) {
    assignments.push_back(fmt::format("{} = ?", column));
    u.values.push_back(std::move(value));
  };
  if (plan.title) assign("title", *plan.title);
  // An event link carries all six event columns, with attendees and URL among them, so the
  // separate attendees and URL fields are used only without one.
  if (plan.event_link) {
    const auto& l = *plan.event_link;
    assign("event_id", l.event_id);
    assign("event_title", l.event_title);
    assign("event_start_time", l.event_start_time);
    assign("event_end_time", l.event_end_time);
    assign("event_attendees", l.event_attendees);
    assign("meeting_url", l.meeting_url);
  } else {
    if (plan.attendees) assign("event_attendees", *plan.attendees);
    if (plan.meeting_url) assign("meeting_url", *plan.meeting_url);
  }
  u.sql = "UPDATE recordings SET ";
  for (std::size_t i = 0; i < assignments.size(); ++i) u.sql += (i ? ", " : "") + assignments[i];
  // The nullable columns are compared with IS because in SQL NULL = NULL is not true; with = a
  // recording without an event would never match.
  u.sql +=
      " WHERE id = ?\n  AND EXISTS (\n    SELECT 1\n    FROM cloud_recording_links\n    WHERE local_recording_id = ?"
      " AND workspace_id = ? AND environment = ? AND part_number = 0 AND source = 'canonical_capture' AND "
      "cloud_recording_id = ? AND user_released_at IS NULL) AND title = ? AND event_id IS ? AND event_title IS ? AND "
      "event_start_time IS ? AND event_end_time IS ? AND event_attendees IS ? AND meeting_url IS ?";
  // The recording id is bound twice, once for the row and once for the link subquery. This order
  // follows the question marks above.
  for (auto v : {recording_id, recording_id, workspace_id, environment, cloud_recording_id, current.title})
    u.values.emplace_back(std::move(v));
  u.values.emplace_back(current.event_id);
  u.values.emplace_back(current.event_title);
  u.values.emplace_back(current.event_start_time);
  u.values.emplace_back(current.event_end_time);
  u.values.emplace_back(current.event_attendees);
  u.values.emplace_back(current.meeting_url);
  return u;
}

}  // namespace

// Segment times in the snapshot are relative to the start, so each is added to start_ms: a segment
// at 2.5 s in a recording started at 1000000 gets 1002500.
transcription::TranscriptData build_canonical_transcript_data(std::string recording_id, std::int64_t start_ms,
                                                              const cloud::CanonicalTranscript& snapshot) {
  const auto created = std::chrono::system_clock::time_point(std::chrono::milliseconds(start_ms));
  auto data = transcription::new_transcript_data(std::move(recording_id), created);
  for (const auto& s : snapshot.segments) {
    std::optional<std::pair<double, double>> timing;
    // Timing is passed on only when both ends are known; half a range is dropped.
    if (s.start_sec && s.end_sec) timing = std::pair{*s.start_sec, *s.end_sec};
    std::optional<std::string> label = s.speaker_name;
    // A given speaker name wins. Otherwise the zero-based speaker number is shown from one, so
    // speaker 0 becomes "Speaker 1"; with neither there is no label.
    if (!label && s.speaker) label = fmt::format("Speaker {}", static_cast<std::uint64_t>(*s.speaker) + 1);
    transcription::add_transcript_segment(data, s.text, std::string(transcription::kMixedSource),
                                          saturating_add(start_ms, offset_ms(s.start_sec)), timing, s.speaker,
                                          std::move(label), std::nullopt);
  }
  return data;
}

// Answers true when something was adopted and false when there was nothing to do. The snapshot is
// a reference read after suspensions, so the caller must keep it alive until the task ends.
Task<Result<bool>> persist_canonical_transcript(Runtime& runtime, std::shared_ptr<const db::Database> db,
                                                std::string recording_id, const cloud::CanonicalTranscript& snapshot) {
  const auto loader = db::recording_folder_loader(db);
  auto folder = co_await recordings::recording_dir_for_id(loader, recording_id);
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  auto row = co_await db::get_recording(*db, recording_id);
  if (!row) co_return std::unexpected(std::move(row.error()));
  // The recording's creation time anchors the segments. Without a row the current time stands in;
  // the plain text compared below is derived from data built on it.
  const std::int64_t start_ms =
      *row ? std::chrono::duration_cast<std::chrono::milliseconds>((*row)->created_at.time_since_epoch()).count()
           : std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  const auto data = build_canonical_transcript_data(recording_id, start_ms, snapshot);
  const auto plain = transcription::transcript_to_plain_text(data);
  // A snapshot without any text must not replace a transcript the recording already has.
  if (text::is_blank(plain)) co_return false;

  const fs::path dir = *folder;
  auto sidecar = co_await run_blocking(runtime, [dir] { return read_text(dir / transcription::kCanonicalTranscriptFile); });
  // The files already hold this text, so at most the database is behind, for instance after an
  // earlier call wrote the files and then failed on the row. Only the row is then brought up to
  // date.
  if (sidecar && *sidecar == plain) {
    if (*row && (*row)->transcript == plain) co_return false;
    if (auto set = co_await db::set_recording_transcript(*db, recording_id, plain); !set)
      co_return fail("Failed to update DB transcript: " + set.error().message);
    co_return true;
  }

  auto created = co_await run_blocking(runtime, [dir]() -> Result<void> {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    return {};
  });
  if (!created) co_return fail("Failed to create recording dir: " + created.error().message);
  // Order matters: the local text is set aside before it is replaced, and the sidecar is written
  // last. If an earlier step fails, the sidecar doesn't yet match, and the next call does the
  // whole work again instead of taking it as done.
  auto written = co_await run_blocking(runtime, [dir, &plain, &data, &sidecar]() -> Result<void> {
    preserve_local_transcript(dir, plain, sidecar);
    if (auto saved = transcription::save_transcript_files(dir, data); !saved)
      return fail("Failed to save canonical transcript: " + saved.error().message);
    if (auto saved = write_file_atomically(dir / transcription::kCanonicalTranscriptFile, plain); !saved)
      return fail("Failed to write canonical transcript sidecar: " + saved.error().message);
    return {};
  });
  if (!written) co_return std::unexpected(std::move(written.error()));
  if (*row) {
    if (auto set = co_await db::set_recording_transcript(*db, recording_id, plain); !set)
      co_return fail("Failed to update DB transcript: " + set.error().message);
  }
  co_return true;
}

// Ordered JSON keeps name before email, so the same attendees give the same bytes, and the plan
// can detect a change by comparing strings. An attendee without an email has no email key, and
// invalid UTF-8 is replaced instead of throwing.
std::string canonical_attendees_text(const std::vector<cloud::CanonicalAttendee>& attendees) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& a : attendees) {
    nlohmann::ordered_json item{{"name", a.name}};
    if (a.email) item["email"] = *a.email;
    list.push_back(std::move(item));
  }
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string canonical_participant_id(std::string_view name, std::optional<std::string_view> email) {
  const auto basis = email ? text::trim_white_space(*email) : text::trim_white_space(name);
  return "participant:" + text::unicode_lower(basis);
}

// Compares the snapshot with the current row and records only differences, apart from the
// participants, which are copied as they are. It does no input or output, and values missing from
// the snapshot never clear stored ones.
CanonicalMetadataPlan plan_canonical_metadata(const RecordingMetadata& current,
                                              const cloud::CanonicalTranscript& snapshot) {
  CanonicalMetadataPlan plan;
  const cloud::CanonicalCalendarEvent* event = nullptr;
  // An event with a blank id is treated as no event at all, since nothing could be linked to it.
  if (snapshot.calendar_event && !text::is_blank(snapshot.calendar_event->id)) event = &*snapshot.calendar_event;
  auto url = trimmed_nonempty(event && event->meeting_url ? event->meeting_url : snapshot.meeting_url);
  std::optional<std::string> attendees;
  if (!snapshot.attendees.empty()) attendees = canonical_attendees_text(snapshot.attendees);

  std::optional<std::string_view> reference;
  if (current.event_title) reference = *current.event_title;
  // Only a placeholder title may be replaced; a title that doesn't count as one is left alone. The
  // snapshot's own name is preferred to the event's title.
  if (recordings::is_placeholder_recording_title(current.title, reference, false)) {
    auto candidate = snapshot.name ? snapshot.name : (event ? event->title : std::nullopt);
    if (auto title = trimmed_nonempty(candidate); title && *title != current.title) plan.title = std::move(title);
  }
  if (event) {
    CanonicalEventLink link;
    // An event id already stored is kept; the snapshot's is taken only when the recording has
    // none. Each other field takes the snapshot's value and falls back to the stored one.
    link.event_id = current.event_id ? *current.event_id : std::string(text::trim_white_space(event->id));
    link.event_title = trimmed_nonempty(event->title);
    if (!link.event_title) link.event_title = current.event_title;
    link.event_start_time = event_time_ms(event->start_time);
    if (!link.event_start_time) link.event_start_time = current.event_start_time;
    link.event_end_time = event_time_ms(event->end_time);
    if (!link.event_end_time) link.event_end_time = current.event_end_time;
    link.event_attendees = attendees ? attendees : current.event_attendees;
    link.meeting_url = url ? url : current.meeting_url;
    // Without a stored event id the link always counts as new, even if the other fields agree.
    const bool same = current.event_id && link.event_id == *current.event_id &&
                      link.event_title == current.event_title && link.event_start_time == current.event_start_time &&
                      link.event_end_time == current.event_end_time &&
                      link.event_attendees == current.event_attendees && link.meeting_url == current.meeting_url;
    if (!same) plan.event_link = std::move(link);
  } else {
    if (attendees && attendees != current.event_attendees) plan.attendees = attendees;
    if (url && url != current.meeting_url) plan.meeting_url = url;
  }
  plan.participants = snapshot.attendees;
  return plan;
}

// Answers not_needed for an empty plan, lost when the row is gone, the link no longer holds or the
// row changed meanwhile, and applied after the commit. The caller must keep the database and the
// snapshot alive until the task ends.
Task<Result<MetadataOutcome>> hydrate_canonical_metadata(const db::Database& db, std::string recording_id,
                                                         std::string workspace_id, std::string environment,
                                                         std::string cloud_recording_id,
                                                         const cloud::CanonicalTranscript& snapshot) {
  auto row = co_await db::get_recording(db, recording_id);
  if (!row) co_return std::unexpected(std::move(row.error()));
  if (!*row) co_return MetadataOutcome::lost;
  const auto& r = **row;
  const RecordingMetadata current{r.title,          r.event_id,        r.event_title, r.event_start_time,
                                  r.event_end_time, r.event_attendees, r.meeting_url};
  auto plan = plan_canonical_metadata(current, snapshot);
  if (plan.empty()) co_return MetadataOutcome::not_needed;

  auto work = [&](db::Connection& c) -> Result<MetadataOutcome> {
    // Takes SQLite's write lock at the start, so no other connection can change the link between
    // the check and the writes.
    QL_TRY(db::begin_immediate(c));
    auto body = [&]() -> Result<MetadataOutcome> {
      auto guard = QL_TRY(c.prepare(kCanonicalLinkHolds));
      guard.bind_all(recording_id, workspace_id, environment, cloud_recording_id);
      if (!QL_TRY(guard.step())) return MetadataOutcome::lost;
      const auto holds = guard.row();
      if (const auto* v = std::get_if<std::int64_t>(&holds.at(0)); !v || *v == 0) return MetadataOutcome::lost;
      // The snapshot's list replaces the recording's ties as a whole, but rows in participants
      // stay, as other recordings may share them. An empty list leaves the existing ties alone.
      if (!plan.participants.empty()) {
        auto del = QL_TRY(c.prepare("DELETE FROM recording_participants WHERE recording_id = ?1"));
        del.bind_all(recording_id);
        QL_TRY(del.execute());
        for (const auto& a : plan.participants) {
          const auto name = text::trim_white_space(a.name);
          // An attendee with a blank name is skipped, even one with an email.
          if (name.empty()) continue;
          std::optional<std::string> email;
          if (a.email && !text::is_blank(*a.email)) email = std::string(text::trim_white_space(*a.email));
          const auto id = canonical_participant_id(name, email);
          auto ins = QL_TRY(c.prepare(kUpsertParticipant));
          ins.bind_all(id, std::string(name), email);
          QL_TRY(ins.execute());
          auto tie = QL_TRY(c.prepare(
              "INSERT OR IGNORE INTO recording_participants (recording_id, participant_id) VALUES (?1, ?2)"));
          tie.bind_all(recording_id, id);
          QL_TRY(tie.execute());
        }
      }
      auto update = focused_update(plan, current, recording_id, workspace_id, environment, cloud_recording_id);
      auto st = QL_TRY(c.prepare(update.sql));
      for (std::size_t i = 0; i < update.values.size(); ++i) bind_value(st, static_cast<int>(i + 1), update.values[i]);
      // No row matched: the recording was edited or released since it was read. Answering lost
      // makes the caller roll back, which also undoes the participant changes above.
      if (QL_TRY(st.execute()) == 0) return MetadataOutcome::lost;
      return MetadataOutcome::applied;
    };
    // The statements prepared in body go out of scope when it returns, before the transaction is
    // committed or rolled back.
    auto out = body();
    if (!out || *out == MetadataOutcome::lost) {
      (void)db::rollback(c);
      return out;
    }
    if (auto done = db::commit(c); !done) {
      (void)db::rollback(c);
      return std::unexpected(done.error());
    }
    return out;
  };
  auto outcome = co_await db.run(std::move(work));
  if (outcome && *outcome == MetadataOutcome::applied)
    QL_INFO("[DazizeDesktop]", "hydrated canonical metadata for {}: linked_event={} participants={} title_adopted={}",
            recording_id, plan.event_link.has_value(), plan.participants.size(), plan.title.has_value());
  co_return outcome;
}

}  // namespace ql::dazize_desktop
