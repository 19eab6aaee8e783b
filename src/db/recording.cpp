/*
 * Turns a row of `recordings` into a Recording, writes Recordings as JSON and works out a
 * recording's folder. Decoding looks columns up by name with two degrees of strictness: the
 * required_ helpers return an error naming the column, which QL_TRY passes straight out, while
 * plain row.text and row.integer reads let a value be absent. The JSON functions all go through
 * json::write, so the record's declaration alone decides keys and order.
 */
#include "db/recording.hpp"

#include <fmt/format.h>

QL_JSON_INSTANTIATE_RECORD(ql::db::Recording);

namespace ql::db {

namespace {

// For a column that is there but holds the wrong storage type; a column missing from the row gets
// the "no column found" text instead.
Error column_error(std::string_view column, std::string_view what) {
  return Error(fmt::format("error occurred while decoding column \"{}\": {}", column, what));
}

// Required text: present and text storage.
Result<std::string> required_text(const Row& row, std::string_view column) {
  const Value* v = row.find(column);
  if (!v) return std::unexpected(Error(fmt::format("no column found for name: {}", column)));
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::unexpected(column_error(column, "expected text"));
}

// Required column that may hold NULL: text storage or NULL.
Result<std::optional<std::string>> required_optional_text(const Row& row, std::string_view column) {
  const Value* v = row.find(column);
  if (!v) return std::unexpected(Error(fmt::format("no column found for name: {}", column)));
  if (std::holds_alternative<Null>(*v)) return std::optional<std::string>();
  if (const auto* s = std::get_if<std::string>(v)) return std::optional<std::string>(*s);
  return std::unexpected(column_error(column, "expected text or NULL"));
}

// Only integer storage passes: a real 12.0 or the text "12" is an error, not converted.
Result<std::optional<std::int64_t>> required_optional_integer(const Row& row, std::string_view column) {
  const Value* v = row.find(column);
  if (!v) return std::unexpected(Error(fmt::format("no column found for name: {}", column)));
  if (std::holds_alternative<Null>(*v)) return std::optional<std::int64_t>();
  if (const auto* i = std::get_if<std::int64_t>(v)) return std::optional<std::int64_t>(*i);
  return std::unexpected(column_error(column, "expected integer or NULL"));
}

// Any non-zero integer is true. NULL is an error here, unlike is_archived, where a missing value
// reads as false.
Result<bool> required_flag(const Row& row, std::string_view column) {
  const Value* v = row.find(column);
  if (!v) return std::unexpected(Error(fmt::format("no column found for name: {}", column)));
  if (const auto* i = std::get_if<std::int64_t>(v)) return *i != 0;
  return std::unexpected(column_error(column, "expected integer"));
}

// The clock stands in only for text that does not parse; a missing column, NULL or another storage
// type still fails in required_text.
Result<UtcTime> required_instant(const Row& row, std::string_view column, const Clock& clock) {
  auto text = QL_TRY(required_text(row, column));
  auto parsed = parse_rfc3339(text);
  if (parsed) return *parsed;
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now());
}

// Unparsable text gives none, the same as absent text, so a bad optional instant never fails the
// row.
std::optional<UtcTime> instant_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_rfc3339(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace

// Stops at the first column that fails, so the error names the earliest bad one in the order
// below.
Result<Recording> decode_recording_row(const Row& row, const Clock& clock) {
  Recording r;
  r.id = QL_TRY(required_text(row, "id"));
  r.created_at = QL_TRY(required_instant(row, "created_at", clock));
  r.visited_at = QL_TRY(required_instant(row, "visited_at", clock));
  r.title = QL_TRY(required_text(row, "title"));
  r.kind = row.text("kind").value_or("recording");
  r.source_app = row.text("source_app");
  r.dictation_tone = row.text("dictation_tone");
  r.recording_origin = row.text("recording_origin");
  r.auto_trigger_debug = row.text("auto_trigger_debug");
  r.duration = QL_TRY(required_optional_integer(row, "duration"));
  r.transcript = row.text("transcript");
  r.audio_path = QL_TRY(required_optional_text(row, "audio_path"));
  r.capture_mode = row.text("capture_mode").value_or("audio");
  r.video_path = row.text("video_path");
  r.video_source_id = row.text("video_source_id");
  r.video_source_name = row.text("video_source_name");
  r.storage_dir = row.text("storage_dir");
  r.folder_id = row.text("folder_id");
  r.notes = row.text("notes").value_or("");
  r.is_favorite = QL_TRY(required_flag(row, "is_favorite"));
  // Two separate checks: the column must exist and hold text or NULL, but text that is no instant
  // just becomes none.
  r.record_start = instant_or_none(QL_TRY(required_optional_text(row, "record_start")));
  r.record_end = instant_or_none(QL_TRY(required_optional_text(row, "record_end")));
  r.event_id = row.text("event_id");
  r.event_title = row.text("event_title");
  r.event_start_time = row.integer("event_start_time");
  r.event_end_time = row.integer("event_end_time");
  r.event_attendees = row.text("event_attendees");
  r.meeting_url = row.text("meeting_url");
  r.is_archived = row.integer("is_archived").value_or(0) != 0;
  r.archived_at = instant_or_none(row.text("archived_at"));
  r.merged_from_ids = row.text("merged_from_ids");
  r.split_from_id = row.text("split_from_id");
  r.transcription_provider = row.text("transcription_provider");
  r.transcription_model = row.text("transcription_model");
  r.diarization_mode = row.text("diarization_mode");
  r.diarization_model = row.text("diarization_model");
  r.cloud_capture_mode = row.text("cloud_capture_mode");
  return r;
}

// Writes text and parses it back, so the tree matches the written form; ordered_json keeps the
// declared key order.
nlohmann::ordered_json recordings_to_json(const std::vector<Recording>& recordings) {
  return nlohmann::ordered_json::parse(json::write(recordings));
}

nlohmann::ordered_json recording_to_json(const Recording& r) { return nlohmann::ordered_json::parse(json::write(r)); }

void serialize_recording(const Recording& r, std::string& out) { out += json::write(r); }

std::string recording_to_json_string(Recording r) { return json::write(r); }

// A present storage_dir is returned as it stands. Otherwise "rec/x/a.wav" gives "rec/x", "rec/x/"
// gives "rec", and "a.wav" gives base/id.
std::filesystem::path recording_dir_in_base(const Recording& r, const std::filesystem::path& base) {
  if (r.storage_dir) return std::filesystem::path(*r.storage_dir);
  // A present audio_path decides alone: if it yields no folder, base/id follows and video_path is
  // not tried.
  const auto& media = r.audio_path ? r.audio_path : r.video_path;
  if (media) {
    // A bare file name has only an empty parent, which is no folder at all.
    std::filesystem::path path(*media);
    if (!path.has_filename()) path = path.parent_path();  // "a/b/" names b
    auto parent = path.parent_path();
    // A root such as "/" is its own parent, so the comparison sends it to base/id.
    if (!parent.empty() && parent != path) return parent;
  }
  return base / r.id;
}

}  // namespace ql::db
