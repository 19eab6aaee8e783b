#pragma once
// Reading a Recording back from the front end's JSON (the "recording"
// argument of create_recording and update_recording): an object keyed by
// field name, or an array in field order.

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "db/recording.hpp"
#include "json/codec.hpp"

namespace ql::db {

// The record's reading rules: required fields, the optional ones, and the
// ones with a value for absence (capture_mode "audio", is_archived false,
// and the late optional fields that may be left off the array form).
// The writing side omits the 14 optional keys when absent, as
// recording_to_json does.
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

// The Recording a JSON value holds, or the reader's error text (the field
// that is missing, or the kind of value found and the kind expected).
Result<Recording> recording_from_value(const nlohmann::json& value);

// The "recording" argument of update_recording: the record, and what the
// update keeps of the stored row. Read as recording_from_value reads it,
// except that "notes" may also be absent or null. Kept:
//  - the transcript when "transcript" is absent or null;
//  - the notes when "notes" is absent or null, and also when the record
//    carries no transcript and empty notes: the form of a list entry, whose
//    transcript and notes were never loaded.
struct RecordingUpdateArgument {
  Recording record;
  RecordingKeeps keeps;
};
Result<RecordingUpdateArgument> recording_update_from_value(const nlohmann::json& value);

// The command table's checks of the two arguments (the readers above,
// result dropped).
Result<void> check_recording_value(const nlohmann::json& value);
Result<void> check_recording_update_value(const nlohmann::json& value);

}  // namespace ql::db
