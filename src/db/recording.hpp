#pragma once
// The Recording record: one row of `recordings` plus the recording's
// participants and tags, its row decoding and its JSON form for the front end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/clock.hpp"
#include "core/error.hpp"
#include "db/sqlite.hpp"
#include "db/time.hpp"

namespace ql::db {

// Fields in this order; the order is that of the JSON keys and of the
// positional JSON form.
struct Recording {
  std::string id;
  UtcTime created_at{};
  UtcTime visited_at{};
  std::string title;
  std::optional<std::string> kind;
  std::optional<std::string> source_app;
  std::optional<std::string> dictation_tone;
  std::optional<std::string> recording_origin;
  std::optional<std::string> auto_trigger_debug;
  std::optional<std::int64_t> duration;
  std::optional<std::string> transcript;
  std::optional<std::string> audio_path;
  std::string capture_mode = "audio";
  std::optional<std::string> video_path;
  std::optional<std::string> video_source_id;
  std::optional<std::string> video_source_name;
  std::optional<std::string> storage_dir;
  std::optional<std::string> folder_id;
  std::string notes;
  std::vector<std::string> participants;
  std::vector<std::string> tags;
  bool is_favorite = false;
  std::optional<UtcTime> record_start;
  std::optional<UtcTime> record_end;
  std::optional<std::string> event_id;
  std::optional<std::string> event_title;
  std::optional<std::int64_t> event_start_time;
  std::optional<std::int64_t> event_end_time;
  std::optional<std::string> event_attendees;
  std::optional<std::string> meeting_url;
  bool is_archived = false;
  std::optional<UtcTime> archived_at;
  std::optional<std::string> merged_from_ids;
  std::optional<std::string> split_from_id;
  std::optional<std::string> transcription_provider;
  std::optional<std::string> transcription_model;
  std::optional<std::string> diarization_mode;
  std::optional<std::string> diarization_model;
  std::optional<std::string> cloud_capture_mode;

  bool operator==(const Recording&) const = default;
};

inline constexpr std::size_t kRecordingFieldCount = 39;

// Columns an update of a recording's row leaves as stored instead of taking them from the
// record (update_recording): the front end's list entries carry neither transcript nor notes,
// so writing them back from such an entry would wipe both.
struct RecordingKeeps {
  bool transcript = false;
  bool notes = false;
};

// The field names in order (the JSON keys and column names).
extern const char* const kRecordingFieldNames[kRecordingFieldCount];

// Decodes one row of a statement that selects the columns of `recordings`
// (looked up by name). A missing or undecodable required column (id,
// created_at, visited_at, title, duration, audio_path, is_favorite,
// record_start, record_end) is an error naming it. A created_at or
// visited_at text that is not RFC 3339 becomes clock.system_now().
// participants and tags are left empty.
Result<Recording> decode_recording_row(const Row& row, const Clock& clock);

// The record's JSON object, keys in field order; the 14 optional keys that
// are omitted when absent are left out, other absent values are null.
nlohmann::ordered_json recording_to_json(const Recording& r);
// A JSON array of the records' objects, in order.
nlohmann::ordered_json recordings_to_json(const std::vector<Recording>& recordings);
// Appends the compact JSON object to `out`. Invalid UTF-8 in a text is
// written with U+FFFD in its place.
void serialize_recording(const Recording& r, std::string& out);
std::string recording_to_json_string(Recording r);

// The recording's folder on disk: storage_dir when present; otherwise the
// folder of audio_path (or of video_path when there is no audio path);
// otherwise base/id.
std::filesystem::path recording_dir_in_base(const Recording& r, const std::filesystem::path& base);

}  // namespace ql::db
