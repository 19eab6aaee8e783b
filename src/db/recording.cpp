#include "db/recording.hpp"

#include <fmt/format.h>

namespace ql::db {

const char* const kRecordingFieldNames[kRecordingFieldCount] = {
    "id",           "created_at",         "visited_at",        "title",
    "kind",         "source_app",         "dictation_tone",    "recording_origin",
    "auto_trigger_debug", "duration",     "transcript",        "audio_path",
    "capture_mode", "video_path",         "video_source_id",   "video_source_name",
    "storage_dir",  "folder_id",          "notes",             "participants",
    "tags",         "is_favorite",        "record_start",      "record_end",
    "event_id",     "event_title",        "event_start_time",  "event_end_time",
    "event_attendees", "meeting_url",     "is_archived",       "archived_at",
    "merged_from_ids", "split_from_id",   "transcription_provider", "transcription_model",
    "diarization_mode", "diarization_model", "cloud_capture_mode",
};

namespace {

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

Result<std::optional<std::int64_t>> required_optional_integer(const Row& row, std::string_view column) {
  const Value* v = row.find(column);
  if (!v) return std::unexpected(Error(fmt::format("no column found for name: {}", column)));
  if (std::holds_alternative<Null>(*v)) return std::optional<std::int64_t>();
  if (const auto* i = std::get_if<std::int64_t>(v)) return std::optional<std::int64_t>(*i);
  return std::unexpected(column_error(column, "expected integer or NULL"));
}

Result<bool> required_flag(const Row& row, std::string_view column) {
  const Value* v = row.find(column);
  if (!v) return std::unexpected(Error(fmt::format("no column found for name: {}", column)));
  if (const auto* i = std::get_if<std::int64_t>(v)) return *i != 0;
  return std::unexpected(column_error(column, "expected integer"));
}

Result<UtcTime> required_instant(const Row& row, std::string_view column, const Clock& clock) {
  auto text = QL_TRY(required_text(row, column));
  auto parsed = parse_rfc3339(text);
  if (parsed) return *parsed;
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.system_now());
}

std::optional<UtcTime> instant_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_rfc3339(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

template <class T>
void put_optional(nlohmann::ordered_json& j, const char* key, const std::optional<T>& v) {
  if (v) {
    j[key] = *v;
  } else {
    j[key] = nullptr;
  }
}

template <class T>
void put_if_present(nlohmann::ordered_json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

void put_instant(nlohmann::ordered_json& j, const char* key, const std::optional<UtcTime>& t) {
  if (t) {
    j[key] = format_rfc3339_utc(*t);
  } else {
    j[key] = nullptr;
  }
}

}  // namespace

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

nlohmann::ordered_json recordings_to_json(const std::vector<Recording>& recordings) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& r : recordings) out.push_back(recording_to_json(r));
  return out;
}

nlohmann::ordered_json recording_to_json(const Recording& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = r.id;
  j["created_at"] = format_rfc3339_utc(r.created_at);
  j["visited_at"] = format_rfc3339_utc(r.visited_at);
  j["title"] = r.title;
  put_if_present(j, "kind", r.kind);
  put_if_present(j, "source_app", r.source_app);
  put_if_present(j, "dictation_tone", r.dictation_tone);
  put_if_present(j, "recording_origin", r.recording_origin);
  put_if_present(j, "auto_trigger_debug", r.auto_trigger_debug);
  put_optional(j, "duration", r.duration);
  put_optional(j, "transcript", r.transcript);
  put_optional(j, "audio_path", r.audio_path);
  j["capture_mode"] = r.capture_mode;
  put_if_present(j, "video_path", r.video_path);
  put_if_present(j, "video_source_id", r.video_source_id);
  put_if_present(j, "video_source_name", r.video_source_name);
  put_optional(j, "storage_dir", r.storage_dir);
  put_if_present(j, "folder_id", r.folder_id);
  j["notes"] = r.notes;
  j["participants"] = r.participants;
  j["tags"] = r.tags;
  j["is_favorite"] = r.is_favorite;
  put_instant(j, "record_start", r.record_start);
  put_instant(j, "record_end", r.record_end);
  put_optional(j, "event_id", r.event_id);
  put_optional(j, "event_title", r.event_title);
  put_optional(j, "event_start_time", r.event_start_time);
  put_optional(j, "event_end_time", r.event_end_time);
  put_optional(j, "event_attendees", r.event_attendees);
  put_optional(j, "meeting_url", r.meeting_url);
  j["is_archived"] = r.is_archived;
  put_instant(j, "archived_at", r.archived_at);
  put_optional(j, "merged_from_ids", r.merged_from_ids);
  put_optional(j, "split_from_id", r.split_from_id);
  put_if_present(j, "transcription_provider", r.transcription_provider);
  put_if_present(j, "transcription_model", r.transcription_model);
  put_if_present(j, "diarization_mode", r.diarization_mode);
  put_if_present(j, "diarization_model", r.diarization_model);
  put_if_present(j, "cloud_capture_mode", r.cloud_capture_mode);
  return j;
}

void serialize_recording(const Recording& r, std::string& out) {
  out += recording_to_json(r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string recording_to_json_string(Recording r) {
  std::string out;
  serialize_recording(r, out);
  return out;
}

std::filesystem::path recording_dir_in_base(const Recording& r, const std::filesystem::path& base) {
  if (r.storage_dir) return std::filesystem::path(*r.storage_dir);
  const auto& media = r.audio_path ? r.audio_path : r.video_path;
  if (media) {
    // A bare file name has only an empty parent, which is no folder at all.
    std::filesystem::path path(*media);
    if (!path.has_filename()) path = path.parent_path();  // "a/b/" names b
    auto parent = path.parent_path();
    if (!parent.empty() && parent != path) return parent;
  }
  return base / r.id;
}

}  // namespace ql::db
