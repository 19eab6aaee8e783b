#pragma once
// The Recording record: one row of `recordings` plus the recording's
// participants and tags, its row decoding and its JSON form for the front end
// (declared once, for the codec: the replies, the command types and the
// reading of the front end's "recording" arguments all follow it).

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
#include "json/codec.hpp"

namespace ql::db {

// Fields in this order; the order is that of the JSON keys and of the
// positional JSON form (json_declaration below).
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

// Columns an update of a recording's row leaves as stored instead of taking them from the
// record (update_recording): the front end's list entries carry neither transcript nor notes,
// so writing them back from such an entry would wipe both.
struct RecordingKeeps {
  bool transcript = false;
  bool notes = false;
};

// The record's JSON form, both ways. Written: keys in field order, the 14
// optional fields marked omit_when_none left out when absent, every other
// absent value null, instants as RFC 3339 UTC text. Read (the front end's
// "recording" argument, db/recording_args.hpp): required fields, the
// optional ones, and the ones with a value for absence (capture_mode
// "audio", is_archived false, and the late optional fields that may be left
// off the array form).
inline auto json_declaration(std::type_identity<Recording>) {
  using namespace ql::json::decl;
  using R = Recording;
  return record<R>(
      "Recording", field("id", &R::id), field("created_at", &R::created_at), field("visited_at", &R::visited_at),
      field("title", &R::title), field("kind", &R::kind, omit_when_none),
      field("source_app", &R::source_app, omit_when_none),
      field("dictation_tone", &R::dictation_tone, omit_when_none),
      field("recording_origin", &R::recording_origin, defaulted, omit_when_none),
      field("auto_trigger_debug", &R::auto_trigger_debug, defaulted, omit_when_none),
      field("duration", &R::duration), field("transcript", &R::transcript), field("audio_path", &R::audio_path),
      field("capture_mode", &R::capture_mode, defaulted),
      field("video_path", &R::video_path, defaulted, omit_when_none),
      field("video_source_id", &R::video_source_id, defaulted, omit_when_none),
      field("video_source_name", &R::video_source_name, defaulted, omit_when_none),
      field("storage_dir", &R::storage_dir), field("folder_id", &R::folder_id, omit_when_none),
      field("notes", &R::notes), field("participants", &R::participants), field("tags", &R::tags),
      field("is_favorite", &R::is_favorite), field("record_start", &R::record_start),
      field("record_end", &R::record_end), field("event_id", &R::event_id), field("event_title", &R::event_title),
      field("event_start_time", &R::event_start_time), field("event_end_time", &R::event_end_time),
      field("event_attendees", &R::event_attendees), field("meeting_url", &R::meeting_url),
      field("is_archived", &R::is_archived, defaulted), field("archived_at", &R::archived_at),
      field("merged_from_ids", &R::merged_from_ids), field("split_from_id", &R::split_from_id),
      field("transcription_provider", &R::transcription_provider, defaulted, omit_when_none),
      field("transcription_model", &R::transcription_model, defaulted, omit_when_none),
      field("diarization_mode", &R::diarization_mode, defaulted, omit_when_none),
      field("diarization_model", &R::diarization_model, defaulted, omit_when_none),
      field("cloud_capture_mode", &R::cloud_capture_mode, defaulted, omit_when_none));
}

// Decodes one row of a statement that selects the columns of `recordings`
// (looked up by name). A missing or undecodable required column (id,
// created_at, visited_at, title, duration, audio_path, is_favorite,
// record_start, record_end) is an error naming it. A created_at or
// visited_at text that is not RFC 3339 becomes clock.system_now().
// participants and tags are left empty.
Result<Recording> decode_recording_row(const Row& row, const Clock& clock);

// The record's JSON object as the codec writes it (json_declaration).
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

QL_JSON_EXTERN_RECORD(ql::db::Recording);
