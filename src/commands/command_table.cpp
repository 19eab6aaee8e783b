// The front end's command table: every command the web front end may call,
// with how it runs, the arguments its runner reads (payload keys, kinds and
// declaration order) and the body it calls. Dispatch is built from this one
// list; a command's body is found from its name in one hop.
//
// `not_yet` marks a command whose owning subsystem has not landed: it still
// decodes its arguments, then replies "Command {name} is not available yet".
// Each subsystem replaces its own `not_yet` entries with `body<&fn>()`.
//
// The cloud workspace's commands (sign-in, the workspace, its collections,
// recordings, uploads, captures, templates and the outside SDK bridge) are
// listed apart, in cloud_command_table.cpp, and follow these.

#include "capture_coordination/capture_coordination_requests.hpp"
#include "cloud/search_requests.hpp"
#include "commands/bodies/audio_devices.hpp"
#include "commands/bodies/bar_windows.hpp"
#include "commands/bodies/calendar.hpp"
#include "commands/bodies/calendar_links.hpp"
#include "commands/bodies/cloud_chat.hpp"
#include "commands/bodies/cloud_library.hpp"
#include "commands/bodies/cloud_providers.hpp"
#include "commands/bodies/database_repair.hpp"
#include "commands/bodies/deepgram_session.hpp"
#include "commands/bodies/dictation.hpp"
#include "commands/bodies/engine_choice.hpp"
#include "commands/bodies/failure_toasts.hpp"
#include "commands/bodies/file_choosers.hpp"
#include "commands/bodies/fixed_answers.hpp"
#include "commands/bodies/frontend_log.hpp"
#include "commands/bodies/library_lifecycle.hpp"
#include "commands/bodies/library_rows.hpp"
#include "commands/bodies/library_search.hpp"
#include "commands/bodies/llm_models.hpp"
#include "commands/bodies/llm_questions.hpp"
#include "commands/bodies/llm_settings.hpp"
#include "commands/bodies/ollama.hpp"
#include "commands/bodies/meeting.hpp"
#include "commands/bodies/merge_split.hpp"
#include "commands/bodies/model_downloads.hpp"
#include "commands/bodies/capture_streams.hpp"
#include "commands/bodies/neighbour_bodies.hpp"
#include "commands/bodies/feedback.hpp"
#include "commands/bodies/notion.hpp"
#include "commands/bodies/updates.hpp"
#include "commands/bodies/open_url.hpp"
#include "commands/bodies/process_signals.hpp"
#include "commands/bodies/recording_transcript_files.hpp"
#include "commands/bodies/summaries.hpp"
#include "commands/bodies/retranscribe.hpp"
#include "commands/bodies/recording.hpp"
#include "commands/bodies/recording_media.hpp"
#include "commands/bodies/retention_settings.hpp"
#include "commands/bodies/screen_recording.hpp"
#include "commands/bodies/snippet_cleaner.hpp"
#include "commands/bodies/snippet_outcomes.hpp"
#include "commands/bodies/speech_models.hpp"
#include "commands/bodies/startup_settings.hpp"
#include "commands/bodies/stop_and_open.hpp"
#include "commands/bodies/storage_folders.hpp"
#include "commands/bodies/transcripts.hpp"
#include "commands/bodies/upload_retention.hpp"
#include "commands/bodies/window_commands.hpp"
#include "commands/cloud_command_table.hpp"
#include "commands/dispatch.hpp"
#include "db/calendar_event.hpp"
#include "db/database.hpp"
#include "db/recording_args.hpp"
#include "db/conversions.hpp"
#include "commands/table_entry.hpp"
#include "feedback/feedback_frontend_context.hpp"
#include "llm/transcript_segment_input.hpp"
#include "meeting/meeting_context.hpp"
#include "providers/chat_message.hpp"
#include "recordings/folder_inputs.hpp"
#include "recordings/local_template.hpp"
#include "recording_flows/start_request.hpp"
#include "recordings/storage_preferences.hpp"
#include "screen_recording/screen_capture_source.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "summaries/chat_history_message.hpp"

namespace ql::commands {
namespace {

// For entries whose body runs directly on the thread that delivers the call, so a slow body holds
// that thread until it returns. The function behind such an entry must not return a Task: body<>()
// sets run_inline just for functions that return unit, a value or a Result, and leaves it null for
// a Task-returning one. Changing a body into a coroutine therefore means moving its line to one of
// the other modes at the same time.
constexpr Mode kInline = Mode::Inline;
// Accepts either kind of body, because body<>() sets run_async for plain functions too: call_async
// runs a plain function through call_sync and wraps the outcome in a Task. An inline entry can
// thus move here without a change to its function. A plain function still runs from start to end
// without suspending, since there is no co_await inside it. The caller's ordinary minute applies
// in this mode, so work that may rightly take longer belongs under one of the modes below. The
// Call is taken by reference and must live until the Task has finished.
constexpr Mode kRuntime = Mode::Runtime;
// Runs a language model: under the model-work limit (commands/reply_limits.hpp).
constexpr Mode kModelWork = Mode::ModelWork;
// Answered when the user closes the dialog it opens (reply_limits.hpp).
constexpr Mode kUserDialog = Mode::UserDialog;
// Bounded by its own requests and engine passes, however long (reply_limits.hpp).
constexpr Mode kLongWork = Mode::LongWork;

// The payload words for the `retention` argument of set_verified_upload_local_retention, handed to
// enumeration() in that entry. They are part of what the front end sends, so renaming one changes
// the interface. The table carries just the names, with no mapping to values, so a word added here
// also has to be understood by the command's body. Being a constexpr array at namespace scope
// gives it static storage, which lets the constant-evaluated table line refer to it.
constexpr std::string_view kLocalRetentionNames[] = {"ask", "keep", "delete"};

}  // namespace

// One line per command; constant-evaluated (see table_entry.hpp).
constexpr TableLine kCommandLines[] = {
    // ---- Recording session state machine ----
    {"get_current_recording_id", kRuntime, {}, body<&bodies::get_current_recording_id>()},
    {"get_mic_muted", kRuntime, {}, body<&bodies::get_mic_muted>()},
    {"get_recording_status", kRuntime, {}, body<&bodies::get_recording_status>()},
    {"get_speaker_muted", kRuntime, {}, body<&bodies::get_speaker_muted>()},
    {"pause_recording", kRuntime, {req("expectedRecordingId", kString)}, body<&bodies::pause_recording>()},
    {"resume_recording", kRuntime, {req("expectedRecordingId", kString)}, body<&bodies::resume_recording>()},
    {"set_mic_muted", kRuntime, {req("muted", kBool)}, body<&bodies::set_mic_muted>()},
    {"set_speaker_muted", kRuntime, {req("muted", kBool)}, body<&bodies::set_speaker_muted>()},
    {"start_recording", kRuntime, {
        opt("micDeviceId", kString), opt("speakerDeviceId", kString), opt("micMuted", kBool),
        opt("speakerMuted", kBool), opt("meetingContext", record("MeetingContext", json::check_value<meeting::MeetingContext>)), opt("kind", kString),
        opt("captureSystemAudio", kBool), opt("sourceApp", kString), opt("dictationTone", kString),
        opt("origin", kString), opt("triggerContext", kString), opt("captureMode", kString),
        opt("screenSource", record("ScreenCaptureSource", json::check_value<screen_recording::ScreenCaptureSource>)), opt("screenTranscriptEnabled", kBool),
        opt("includeCamera", kBool), opt("cameraOverlayPosition", kString), opt("mirrorCamera", kBool)
    }, body<&bodies::start_recording>()},
    {"stop_recording", kRuntime, {
        opt("origin", kString), opt("expectedKind", kString), opt("expectedRecordingId", kString)
    }, body<&bodies::stop_recording>()},

    // ---- Audio and screen capture devices ----
    {"audio_open", kRuntime, {req("sessionId", kString)}, body<&bodies::audio_open>()},
    {"get_sample_rate", kRuntime, {}, body<&bodies::get_sample_rate>()},
    {"set_sample_rate", kRuntime, {req("rate", kU32)}, body<&bodies::set_sample_rate>()},

    // ---- Recording library ----
    {"archive_recording", kRuntime, {state_arg<db::Database>("db"), req("id", kString)}, body<&bodies::archive_recording>()},
    {"check_recording_ready", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::check_recording_ready>()},
    {"create_recording", kRuntime, {state_arg<db::Database>("db"), req("recording", record("Recording", &db::check_recording_value))}, body<&bodies::create_recording>()},
    {"delete_recording", kRuntime, {state_arg<db::Database>("db"), req("id", kString)}, body<&bodies::delete_recording>()},
    {"get_cloud_recording_link", kRuntime, {
        state_arg<db::Database>("db"), req("localRecordingId", kString), req("workspaceId", kString), req("environment", kString)
    }, body<&bodies::get_cloud_recording_link>()},
    {"get_favorite_recordings", kRuntime, {state_arg<db::Database>("db")}, body<&bodies::get_favorite_recordings>()},
    {"get_recent_recordings", kRuntime, {state_arg<db::Database>("db"), req("limit", kI64)}, body<&bodies::get_recent_recordings>()},
    {"get_recording", kRuntime, {state_arg<db::Database>("db"), req("id", kString)}, body<&bodies::get_recording>()},
    {"get_recording_audio_bytes", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_audio_bytes>()},
    {"get_recording_audio_path", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_audio_path>()},
    {"get_recording_by_event", kRuntime, {state_arg<db::Database>("db"), req("eventId", kString)}, body<&bodies::get_recording_by_event>()},
    {"get_recording_camera_video_path", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_camera_video_path>()},
    {"get_recording_path", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_path>()},
    {"get_recording_primary_media_path", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_primary_media_path>()},
    {"get_recording_transcript", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_transcript>()},
    {"get_recording_video_path", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_video_path>()},
    {"get_recording_video_still", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::get_recording_video_still>()},
    {"link_recording_to_calendar_event", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString),
        req("event", record("CalendarEvent", json::check_value<db::CalendarEvent>))
    }, body<&bodies::link_recording_to_calendar_event>()},
    {"list_archived_recordings", kRuntime, {state_arg<db::Database>("db"), req("limit", kI64), req("offset", kI64)}, body<&bodies::list_archived_recordings>()},
    {"list_cloud_recording_links", kRuntime, {state_arg<db::Database>("db"), req("workspaceId", kString), req("environment", kString)}, body<&bodies::list_cloud_recording_links>()},
    {"list_meeting_link_candidates", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString), opt("limit", kU32)}, body<&bodies::list_meeting_link_candidates>()},
    {"list_recordings", kRuntime, {state_arg<db::Database>("db"), req("limit", kI64), req("offset", kI64)}, body<&bodies::list_recordings>()},
    {"list_recordings_by_date_range", kRuntime, {
        state_arg<db::Database>("db"), req("start", kString), req("end", kString), req("limit", kI64)
    }, body<&bodies::list_recordings_by_date_range>()},
    {"list_recordings_in_folder", kRuntime, {state_arg<db::Database>("db"), req("folderId", kString), req("limit", kI64)}, body<&bodies::list_recordings_in_folder>()},
    {"list_recordings_in_main_folder", kRuntime, {state_arg<db::Database>("db"), req("limit", kI64)}, body<&bodies::list_recordings_in_main_folder>()},
    {"list_snippets_by_date_range", kRuntime, {
        state_arg<db::Database>("db"), req("start", kString), req("end", kString), req("limit", kI64)
    }, body<&bodies::list_snippets_by_date_range>()},
    {"merge_recordings", kLongWork, {state_arg<db::Database>("db"), req("recordingIds", kStringList)}, body<&bodies::merge_recordings>()},
    {"repair_database", kRuntime, {state_arg<db::Database>("db")}, body<&bodies::repair_database>()},
    {"save_dictation_snippet_outcome", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("status", kString), req("stage", kString),
        opt("code", kString), req("message", kString), opt("backend", kString), opt("incrementRetryCount", kBool)
    }, body<&bodies::save_dictation_snippet_outcome>()},
    {"save_dictation_snippet_result", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("notes", kString), opt("sourceApp", kString),
        opt("dictationTone", kString)
    }, body<&bodies::save_dictation_snippet_result>()},
    {"search_all_recordings", kRuntime, {state_arg<db::Database>("db"), req("query", kString), req("limit", kI64)}, body<&bodies::search_all_recordings>()},
    {"search_cloud_search_catalog", kRuntime, {state_arg<db::Database>("db"), req("request", record("SearchCloudSearchCatalogRequest", json::check_value<cloud::SearchCloudSearchCatalogRequest>))}, body<&bodies::search_cloud_search_catalog>()},
    {"search_recordings", kRuntime, {state_arg<db::Database>("db"), req("query", kString), req("limit", kI64)}, body<&bodies::search_recordings>()},
    {"search_recordings_in_folder", kRuntime, {
        state_arg<db::Database>("db"), req("folderId", kString), req("query", kString), req("limit", kI64)
    }, body<&bodies::search_recordings_in_folder>()},
    {"search_recordings_in_main_folder", kRuntime, {state_arg<db::Database>("db"), req("query", kString), req("limit", kI64)}, body<&bodies::search_recordings_in_main_folder>()},
    {"search_snippets", kRuntime, {state_arg<db::Database>("db"), req("query", kString), req("limit", kI64)}, body<&bodies::search_snippets>()},
    {"split_recording", kLongWork, {state_arg<db::Database>("db"), req("recordingId", kString), req("splitAtMs", kU64)}, body<&bodies::split_recording>()},
    {"stop_and_open_latest", kRuntime, {}, body<&bodies::stop_and_open_latest>()},
    {"suggest_meeting_merge", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::suggest_meeting_merge>()},
    {"toggle_favorite", kRuntime, {state_arg<db::Database>("db"), req("id", kString)}, body<&bodies::toggle_favorite>()},
    {"unarchive_recording", kRuntime, {state_arg<db::Database>("db"), req("id", kString)}, body<&bodies::unarchive_recording>()},
    {"unlink_recording_from_calendar_event", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::unlink_recording_from_calendar_event>()},
    {"update_recording", kRuntime, {state_arg<db::Database>("db"), req("recording", record("Recording", &db::check_recording_update_value))}, body<&bodies::update_recording>()},
    {"update_recording_notes", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString), req("notes", kString)}, body<&bodies::update_recording_notes>()},

    // ---- Storage, folders and local templates ----
    {"audio_exist", kRuntime, {state_arg<db::Database>("db"), req("sessionId", kString)}, body<&bodies::audio_exist>()},
    {"create_recording_folder", kRuntime, {req("input", record("CreateRecordingFolderInput", json::check_value<recordings::CreateRecordingFolderInput>))}, body<&bodies::create_recording_folder>()},
    {"delete_template", kRuntime, {req("templateId", kString)}, body<&bodies::delete_template>()},
    {"get_auto_delete_audio_only", kRuntime, {}, body<&bodies::get_auto_delete_audio_only>()},
    {"get_auto_delete_days", kRuntime, {}, body<&bodies::get_auto_delete_days>()},
    {"get_auto_delete_enabled", kRuntime, {}, body<&bodies::get_auto_delete_enabled>()},
    {"get_keep_audio_files", kRuntime, {}, body<&bodies::get_keep_audio_files>()},
    {"get_recordings_storage_info", kRuntime, {}, body<&bodies::get_recordings_storage_info>()},
    {"get_storage_preferences", kRuntime, {}, body<&bodies::get_storage_preferences>()},
    {"list_recording_folders", kRuntime, {}, body<&bodies::list_recording_folders>()},
    {"move_recording_to_folder", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString), opt("folderId", kString)}, body<&bodies::move_recording_to_folder>()},
    {"remove_recording_folder", kRuntime, {state_arg<db::Database>("db"), req("folderId", kString)}, body<&bodies::remove_recording_folder>()},
    {"reveal_local_collection_folder", kRuntime, {req("folderId", kString)}, body<&bodies::reveal_local_collection_folder>()},
    {"save_template", kRuntime, {req("template", record("Template", json::check_value<recordings::Template>))}, body<&bodies::save_template>()},
    {"set_auto_delete_audio_only", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_delete_audio_only>()},
    {"set_auto_delete_days", kRuntime, {req("days", kU64)}, body<&bodies::set_auto_delete_days>()},
    {"set_auto_delete_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_delete_enabled>()},
    {"set_default_recording_folder", kRuntime, {opt("folderId", kString)}, body<&bodies::set_default_recording_folder>()},
    {"set_keep_audio_files", kRuntime, {req("enabled", kBool)}, body<&bodies::set_keep_audio_files>()},
    {"set_storage_preferences", kRuntime, {req("preferences", record("StoragePreferences", json::check_value<recordings::StoragePreferences>))}, body<&bodies::set_storage_preferences>()},

    // ---- Transcripts and re-transcription ----
    {"append_recording_transcript_file", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("transcriptChunk", kString)
    }, body<&bodies::append_recording_transcript_file>()},
    {"append_transcript_segment", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("text", kString), req("source", kString), req("timestamp", kI64)
    }, body<&bodies::append_transcript_segment>()},
    {"flush_canonical_live_transcript", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("segments", record_list("FlushLiveTranscriptSegment", json::check_value<db::FlushLiveTranscriptSegment>))
    }, body<&bodies::flush_canonical_live_transcript>()},
    {"flush_live_transcript", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("segments", record_list("FlushLiveTranscriptSegment", json::check_value<db::FlushLiveTranscriptSegment>))
    }, body<&bodies::flush_live_transcript>()},
    {"load_notes", kRuntime, {req("recordingId", kString)}, body<&bodies::load_notes>()},
    {"load_recording_transcript_file", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::load_recording_transcript_file>()},
    {"load_transcript", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::load_transcript>()},
    {"retranscribe_recording", kLongWork, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::retranscribe_recording>()},
    {"save_notes", kRuntime, {req("recordingId", kString), req("notes", kString)}, body<&bodies::save_notes>()},
    {"save_recording_transcript_file", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString), req("transcript", kString)}, body<&bodies::save_recording_transcript_file>()},
    {"save_transcript", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString), req("transcriptSegments", kJsonList)}, body<&bodies::save_transcript>()},

    // ---- Speech models and local engines ----
    {"begin_background_model_upgrade", kRuntime, {}, body<&bodies::begin_background_model_upgrade>()},
    {"get_offline_mode", kRuntime, {}, body<&bodies::get_offline_mode>()},
    {"set_offline_mode", kRuntime, {req("enabled", kBool)}, body<&bodies::set_offline_mode>()},
    {"cancel_model_download", kRuntime, {req("modelName", kString)}, body<&bodies::cancel_model_download>()},
    {"check_model_installed", kRuntime, {req("modelName", kString)}, body<&bodies::check_model_installed>()},
    {"delete_all_whisper_models", kRuntime, {}, body<&bodies::delete_all_whisper_models>()},
    {"delete_diarization_model", kRuntime, {req("modelId", kString)}, body<&bodies::delete_diarization_model>()},
    {"delete_imported_whisper_model", kRuntime, {req("id", kString)}, body<&bodies::delete_imported_whisper_model>()},
    {"delete_parakeet_model", kRuntime, {req("modelId", kString)}, body<&bodies::delete_parakeet_model>()},
    {"delete_whisper_model", kRuntime, {req("fileName", kString)}, body<&bodies::delete_whisper_model>()},
    {"download_ct2_model", kLongWork, {req("modelId", kString)}, body<&bodies::download_ct2_model>()},
    {"download_diarization_model", kRuntime, {req("modelId", kString)}, body<&bodies::download_diarization_model>()},
    {"download_parakeet_model", kLongWork, {req("modelId", kString)}, body<&bodies::download_parakeet_model>()},
    {"download_whisper_model", kLongWork, {req("modelName", kString)}, body<&bodies::download_whisper_model>()},
    {"get_active_parakeet_model", kRuntime, {}, body<&bodies::get_active_parakeet_model>()},
    {"get_active_whisper_model", kRuntime, {}, body<&bodies::get_active_whisper_model>()},
    {"get_diarization_enabled", kRuntime, {}, body<&bodies::get_diarization_enabled>()},
    {"get_models_directory", kRuntime, {}, body<&bodies::get_models_directory>()},
    {"import_whisper_model", kLongWork, {
        req("sourcePath", kString), req("copy", kBool), opt("customName", kString)
    }, body<&bodies::import_whisper_model>()},
    {"is_ct2_model_installed", kRuntime, {req("modelId", kString)}, body<&bodies::is_ct2_model_installed>()},
    {"is_diarization_available", kRuntime, {}, body<&bodies::is_diarization_available>()},
    {"is_diarization_model_installed", kRuntime, {req("modelId", kString)}, body<&bodies::is_diarization_model_installed>()},
    {"is_parakeet_model_installed", kRuntime, {req("modelId", kString)}, body<&bodies::is_parakeet_model_installed>()},
    {"list_imported_whisper_models", kRuntime, {}, body<&bodies::list_imported_whisper_models>()},
    {"list_installed_diarization_models", kRuntime, {}, body<&bodies::list_installed_diarization_models>()},
    {"list_installed_models", kRuntime, {}, body<&bodies::list_installed_models>()},
    {"list_installed_parakeet_models", kRuntime, {}, body<&bodies::list_installed_parakeet_models>()},
    {"resolve_whisper_model_path", kRuntime, {req("identifier", kString)}, body<&bodies::resolve_whisper_model_path>()},
    {"set_active_parakeet_model", kRuntime, {opt("modelId", kString)}, body<&bodies::set_active_parakeet_model>()},
    {"set_active_whisper_model", kRuntime, {opt("fileName", kString)}, body<&bodies::set_active_whisper_model>()},
    {"set_diarization_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_diarization_enabled>()},
    {"start_transcription_test", kRuntime, {}, body<&bodies::start_transcription_test>()},
    {"stop_transcription_test", kRuntime, {}, body<&bodies::stop_transcription_test>()},

    // ---- Meeting detection and lifecycle ----
    {"check_meeting_now", kRuntime, {}, body<&bodies::check_meeting_now>()},
    {"clear_meeting_debug_events", kRuntime, {}, body<&bodies::clear_meeting_debug_events>()},
    {"dismiss_meeting_note_prompt", kRuntime, {}, body<&bodies::dismiss_meeting_note_prompt>()},
    {"get_active_meeting_note_prompt", kRuntime, {}, body<&bodies::get_active_meeting_note_prompt>()},
    {"get_advanced_detection", kRuntime, {}, body<&bodies::get_advanced_detection>()},
    {"get_auto_meeting_end_fallback_grace_period", kRuntime, {}, body<&bodies::get_auto_meeting_end_fallback_grace_period>()},
    {"get_auto_record_on_meeting", kRuntime, {}, body<&bodies::get_auto_record_on_meeting>()},
    {"get_auto_record_threshold", kRuntime, {}, body<&bodies::get_auto_record_threshold>()},
    {"get_auto_stop_enabled", kRuntime, {}, body<&bodies::get_auto_stop_enabled>()},
    {"get_avoid_virtual_meeting_mics", kRuntime, {}, body<&bodies::get_avoid_virtual_meeting_mics>()},
    {"get_covered_meeting_end_grace_period", kRuntime, {}, body<&bodies::get_covered_meeting_end_grace_period>()},
    {"get_detection_sensitivity", kRuntime, {}, body<&bodies::get_detection_sensitivity>()},
    {"get_meeting_debug_state", kRuntime, {}, body<&bodies::get_meeting_debug_state>()},
    {"get_meeting_detection_enabled", kRuntime, {}, body<&bodies::get_meeting_detection_enabled>()},
    {"get_meeting_detection_status", kRuntime, {}, body<&bodies::get_meeting_detection_status>()},
    {"get_meeting_end_behavior", kRuntime, {}, body<&bodies::get_meeting_end_behavior>()},
    {"get_meeting_end_grace_period", kRuntime, {}, body<&bodies::get_meeting_end_grace_period>()},
    {"get_meeting_note_prompt_enabled", kRuntime, {}, body<&bodies::get_meeting_note_prompt_enabled>()},
    {"get_upcoming_meetings", kRuntime, {
        opt("hoursAhead", kU32), opt("calendarIds", kStringList), opt("videoOnly", kBool)
    }, body<&bodies::get_upcoming_meetings>()},
    {"initialize_meeting_automation_defaults", kRuntime, {}, body<&bodies::initialize_meeting_automation_defaults>()},
    {"set_advanced_detection", kRuntime, {req("enabled", kBool)}, body<&bodies::set_advanced_detection>()},
    {"set_auto_meeting_end_fallback_grace_period", kRuntime, {req("seconds", kU64)}, body<&bodies::set_auto_meeting_end_fallback_grace_period>()},
    {"set_auto_record_on_meeting", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_record_on_meeting>()},
    {"set_auto_record_threshold", kRuntime, {req("level", kString)}, body<&bodies::set_auto_record_threshold>()},
    {"set_auto_stop_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_stop_enabled>()},
    {"set_avoid_virtual_meeting_mics", kRuntime, {req("enabled", kBool)}, body<&bodies::set_avoid_virtual_meeting_mics>()},
    {"set_covered_meeting_end_grace_period", kRuntime, {req("seconds", kU64)}, body<&bodies::set_covered_meeting_end_grace_period>()},
    {"set_debug_meeting_note_prompt_visible", kRuntime, {req("visible", kBool)}, body<&bodies::set_debug_meeting_note_prompt_visible>()},
    {"set_detection_sensitivity", kRuntime, {req("level", kString)}, body<&bodies::set_detection_sensitivity>()},
    {"set_meeting_detection_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_meeting_detection_enabled>()},
    {"set_meeting_end_grace_period", kRuntime, {req("seconds", kU64)}, body<&bodies::set_meeting_end_grace_period>()},
    {"set_meeting_end_option", kRuntime, {req("behavior", kString), opt("graceSeconds", kU64)}, body<&bodies::set_meeting_end_option>()},
    {"set_meeting_note_prompt_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_meeting_note_prompt_enabled>()},
    {"start_meeting_detection", kRuntime, {}, body<&bodies::start_meeting_detection>()},
    {"stop_meeting_detection", kRuntime, {}, body<&bodies::stop_meeting_detection>()},

    // ---- Dictation ----
    {"cleanup_dictation_text", kRuntime, {
        req("text", kString), opt("targetApp", kString), opt("profile", kString), opt("extraInstructions", kString)
    }, body<&bodies::cleanup_dictation_text>()},
    {"dictate_for_chat", kRuntime, {}, body<&bodies::dictate_for_chat>()},
    {"dictation_begin", kRuntime, {}, body<&bodies::dictation_begin>()},
    {"get_dictation_bar_always_visible", kRuntime, {}, body<&bodies::get_dictation_bar_always_visible>()},
    {"get_dictation_hotkey", kRuntime, {}, body<&bodies::get_dictation_hotkey>()},
    {"get_dictation_hotkey_enabled", kRuntime, {}, body<&bodies::get_dictation_hotkey_enabled>()},
    {"get_frontmost_app", kRuntime, {}, body<&bodies::get_frontmost_app>()},
    {"paste_text_to_frontmost_app", kRuntime, {req("text", kString), opt("appName", kString)},
     body<&bodies::paste_text_to_frontmost_app>()},
    {"prewarm_snippet_cleaner", kRuntime, {}, body<&bodies::prewarm_snippet_cleaner>()},
    {"record_dictation_paste_anchor", kRuntime, {}, body<&bodies::record_dictation_paste_anchor>()},
    {"replace_dictation_text", kRuntime, {
        req("raw", kString), req("cleaned", kString), opt("pastedAtMs", kU64), opt("targetApp", kString)
    }, body<&bodies::replace_dictation_text>()},
    {"set_clipboard_text", kRuntime, {req("text", kString)}, body<&bodies::set_clipboard_text>()},
    {"set_dictation_bar_always_visible", kRuntime, {req("enabled", kBool)},
     body<&bodies::set_dictation_bar_always_visible>()},
    {"set_dictation_hotkey", kRuntime, {req("hotkey", kString)}, body<&bodies::set_dictation_hotkey>()},
    {"set_dictation_hotkey_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_dictation_hotkey_enabled>()},
    {"warm_dictation_arm", kRuntime, {opt("micDeviceId", kString), opt("startAtPress", kBool)},
     body<&bodies::warm_dictation_arm>()},
    {"warm_dictation_cancel", kRuntime, {}, body<&bodies::warm_dictation_cancel>()},
    {"warm_dictation_disarm", kRuntime, {
        state_arg<db::Database>("db"), opt("sourceApp", kString), opt("dictationTone", kString)
    }, body<&bodies::warm_dictation_disarm>()},
    {"warm_dictation_prewarm", kRuntime, {
        opt("micDeviceId", kString), opt("prime", kBool)
    }, body<&bodies::warm_dictation_prewarm>()},

    // ---- Summaries, notes and chat ----
    {"append_chat_message", kRuntime, {
        req("recordingId", kString), req("role", kString), req("content", kString)
    }, body<&bodies::append_chat_message>()},
    {"ask_local_recordings_question", kModelWork, {
        req("recordingIds", kStringList), req("question", kString), req("requestId", kString)
    }, body<&bodies::ask_local_recordings_question>()},
    {"ask_transcript_question", kModelWork, {req("recordingId", kString), req("question", kString)}, body<&bodies::ask_transcript_question>()},
    {"auto_summarize_recording", kModelWork, {req("recordingId", kString), req("summaryType", kString)}, body<&bodies::auto_summarize_recording>()},
    {"catch_me_up", kModelWork, {
        req("transcriptSegments", record_list("TranscriptSegmentInput", json::check_value<llm::TranscriptSegmentInput>)), req("minutes", kU32)
    }, body<&bodies::catch_me_up>()},
    {"delete_llm_model", kRuntime, {req("fileName", kString)}, body<&bodies::delete_llm_model>()},
    {"download_llm_model", kLongWork, {req("fileName", kString)}, body<&bodies::download_llm_model>()},
    {"enhance_notes", kModelWork, {
        req("recordingId", kString), req("notes", kString), opt("requestId", kString)
    }, body<&bodies::enhance_notes>()},
    {"extract_action_items", kModelWork, {req("recordingId", kString), opt("requestId", kString)}, body<&bodies::extract_action_items>()},
    {"generate_recording_title", kModelWork, {req("recordingId", kString), opt("requestId", kString)}, body<&bodies::generate_recording_title>()},
    {"get_active_llm_model", kRuntime, {}, body<&bodies::get_active_llm_model>()},
    {"get_available_llm_models", kRuntime, {}, body<&bodies::get_available_llm_models>()},
    {"get_default_summary_type", kRuntime, {}, body<&bodies::get_default_summary_type>()},
    {"get_llm_status", kRuntime, {}, body<&bodies::get_llm_status>()},
    {"is_auto_generate_titles_enabled", kRuntime, {}, body<&bodies::is_auto_generate_titles_enabled>()},
    {"is_auto_summarize_enabled", kRuntime, {}, body<&bodies::is_auto_summarize_enabled>()},
    {"is_llm_enabled", kRuntime, {}, body<&bodies::is_llm_enabled>()},
    {"is_llm_model_installed", kRuntime, {req("fileName", kString)}, body<&bodies::is_llm_model_installed>()},
    {"list_installed_llm_models", kRuntime, {}, body<&bodies::list_installed_llm_models>()},
    {"list_recording_summary_artifact_types", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::list_recording_summary_artifact_types>()},
    {"live_ask_question", kModelWork, {
        req("transcript", kString), req("question", kString), opt("requestId", kString)
    }, body<&bodies::live_ask_question>()},
    {"live_summarize_transcript", kModelWork, {req("transcript", kString)}, body<&bodies::live_summarize_transcript>()},
    {"load_chat_history", kRuntime, {req("recordingId", kString)}, body<&bodies::load_chat_history>()},
    {"load_recording_enhanced_notes_file", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::load_recording_enhanced_notes_file>()},
    {"load_recording_notes_file", kRuntime, {state_arg<db::Database>("db"), req("recordingId", kString)}, body<&bodies::load_recording_notes_file>()},
    {"load_recording_summary_artifact_file", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("artifactType", kString)
    }, body<&bodies::load_recording_summary_artifact_file>()},
    {"load_recording_summary_file", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("summaryType", kString)
    }, body<&bodies::load_recording_summary_file>()},
    {"progressive_summarize", kModelWork, {req("recordingId", kString), opt("requestId", kString)}, body<&bodies::progressive_summarize>()},
    {"save_chat_history", kRuntime, {
        req("recordingId", kString), req("messages", record_list("ChatMessage", json::check_value<summaries::ChatHistoryMessage>))
    }, body<&bodies::save_chat_history>()},
    {"save_recording_enhanced_notes_file", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("content", kString)
    }, body<&bodies::save_recording_enhanced_notes_file>()},
    {"save_recording_notes_file", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("content", kString)
    }, body<&bodies::save_recording_notes_file>()},
    {"save_recording_summary_file", kRuntime, {
        state_arg<db::Database>("db"), req("recordingId", kString), req("summaryType", kString), req("content", kString)
    }, body<&bodies::save_recording_summary_file>()},
    {"set_active_llm_model", kRuntime, {opt("fileName", kString)}, body<&bodies::set_active_llm_model>()},
    {"set_auto_generate_titles_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_generate_titles_enabled>()},
    {"set_auto_summarize_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_summarize_enabled>()},
    {"set_default_summary_type", kRuntime, {req("summaryType", kString)}, body<&bodies::set_default_summary_type>()},
    {"set_llm_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_llm_enabled>()},
    {"summarize_transcript", kModelWork, {
        req("recordingId", kString), opt("style", kString), opt("requestId", kString)
    }, body<&bodies::summarize_transcript>()},

    // ---- Language-model routing and local inference ----
    {"apply_authenticated_provider_defaults", kRuntime, {}, body<&bodies::apply_authenticated_provider_defaults>()},
    {"check_apple_intelligence_availability", kRuntime, {}, body<&bodies::check_apple_intelligence_availability>()},
    {"check_macos_speech_permission", kRuntime, {}, body<&bodies::check_macos_speech_permission>()},
    {"clear_transcription_backend", kRuntime, {}, body<&bodies::clear_transcription_backend>()},
    {"get_dictation_stt_backend", kRuntime, {}, body<&bodies::get_dictation_stt_backend>()},
    {"get_effective_dictation_stt_backend", kRuntime, {}, body<&bodies::get_effective_dictation_stt_backend>()},
    {"get_final_transcript_pass_enabled", kRuntime, {}, body<&bodies::get_final_transcript_pass_enabled>()},
    {"get_llm_backend", kRuntime, {}, body<&bodies::get_llm_backend>()},
    {"get_snippet_cleaner_backend", kRuntime, {}, body<&bodies::get_snippet_cleaner_backend>()},
    {"get_snippet_cleaner_instructions", kRuntime, {}, body<&bodies::get_snippet_cleaner_instructions>()},
    {"get_snippet_cleaner_model", kRuntime, {}, body<&bodies::get_snippet_cleaner_model>()},
    {"get_summarization_backend", kRuntime, {}, body<&bodies::get_summarization_backend>()},
    {"get_transcription_backend", kRuntime, {}, body<&bodies::get_transcription_backend>()},
    {"get_transcription_language", kRuntime, {}, body<&bodies::get_transcription_language>()},
    {"get_transcription_readiness", kRuntime, {}, body<&bodies::get_transcription_readiness>()},
    {"is_snippet_cleaner_backend_explicit", kRuntime, {}, body<&bodies::is_snippet_cleaner_backend_explicit>()},
    {"is_transcription_backend_explicit", kRuntime, {}, body<&bodies::is_transcription_backend_explicit>()},
    {"request_macos_speech_permission", kRuntime, {}, body<&bodies::request_macos_speech_permission>()},
    {"set_dictation_stt_backend", kRuntime, {req("backend", kString)}, body<&bodies::set_dictation_stt_backend>()},
    {"set_final_transcript_pass_enabled", kRuntime, {req("enabled", kBool)}, body<&bodies::set_final_transcript_pass_enabled>()},
    {"set_llm_backend", kRuntime, {req("backend", kString)}, body<&bodies::set_llm_backend>()},
    {"set_snippet_cleaner_backend", kRuntime, {req("backend", kString)}, body<&bodies::set_snippet_cleaner_backend>()},
    {"set_snippet_cleaner_instructions", kRuntime, {opt("instructions", kString)}, body<&bodies::set_snippet_cleaner_instructions>()},
    {"set_snippet_cleaner_model", kRuntime, {opt("model", kString)}, body<&bodies::set_snippet_cleaner_model>()},
    {"set_summarization_backend", kRuntime, {req("backend", kString)}, body<&bodies::set_summarization_backend>()},
    {"set_transcription_backend", kRuntime, {req("backend", kString)}, body<&bodies::set_transcription_backend>()},
    {"set_transcription_language", kRuntime, {opt("language", kString)}, body<&bodies::set_transcription_language>()},

    // ---- Cloud AI providers and keys ----
    {"anthropic_chat", kRuntime, {
        req("message", kString), opt("transcript", kString), opt("history", record_list("ChatMessage", json::check_value<providers::ChatMessage>)),
        opt("recordingId", kString)
    }, body<&bodies::anthropic_chat>()},
    {"anthropic_chat_blocking", kRuntime, {
        req("message", kString), opt("transcript", kString), opt("history", record_list("ChatMessage", json::check_value<providers::ChatMessage>))
    }, body<&bodies::anthropic_chat_blocking>()},
    {"anthropic_chat_with_config", kRuntime, {
        req("message", kString), opt("transcript", kString), opt("history", record_list("ChatMessage", json::check_value<providers::ChatMessage>)),
        opt("recordingId", kString), opt("model", kString), opt("maxTokens", kU32), opt("temperature", kF64),
        opt("systemPrompt", kString)
    }, body<&bodies::anthropic_chat_with_config>()},
    {"delete_cloud_api_key", kRuntime, {req("provider", kString)}, body<&bodies::delete_cloud_api_key>()},
    {"get_available_cloud_models", kRuntime, {req("provider", kString)}, body<&bodies::get_available_cloud_models>()},
    {"get_cloud_model", kRuntime, {req("provider", kString)}, body<&bodies::get_cloud_model>()},
    {"get_default_cloud_model", kRuntime, {req("provider", kString)}, body<&bodies::get_default_cloud_model>()},
    {"has_cloud_api_key", kRuntime, {req("provider", kString)}, body<&bodies::has_cloud_api_key>()},
    {"openai_chat", kRuntime, {
        req("message", kString), opt("transcript", kString), opt("history", record_list("ChatMessage", json::check_value<providers::ChatMessage>)),
        opt("recordingId", kString)
    }, body<&bodies::openai_chat>()},
    {"openai_chat_blocking", kRuntime, {
        req("message", kString), opt("transcript", kString), opt("history", record_list("ChatMessage", json::check_value<providers::ChatMessage>))
    }, body<&bodies::openai_chat_blocking>()},
    {"openai_chat_with_config", kRuntime, {
        req("message", kString), opt("transcript", kString), opt("history", record_list("ChatMessage", json::check_value<providers::ChatMessage>)),
        opt("recordingId", kString), opt("model", kString), opt("maxTokens", kU32), opt("temperature", kF64),
        opt("systemPrompt", kString)
    }, body<&bodies::openai_chat_with_config>()},
    {"save_cloud_api_key", kRuntime, {
        req("provider", kString), req("apiKey", kString), opt("model", kString)
    }, body<&bodies::save_cloud_api_key>()},
    {"set_cloud_api_key_model", kRuntime, {req("provider", kString), opt("model", kString)},
     body<&bodies::set_cloud_api_key_model>()},
    {"validate_cloud_api_key", kRuntime, {req("provider", kString), req("apiKey", kString)},
     body<&bodies::validate_cloud_api_key>()},

    // ---- Start-up, settings and diagnostics ----
    {"get_auth_status", kRuntime, {}, body<&bodies::get_auth_status>()},
    {"get_auto_launch_program", kRuntime, {}, body<&bodies::get_auto_launch_program>()},
    {"get_contextual_asks", kRuntime, {}, body<&bodies::get_contextual_asks>()},
    {"get_onboarding_state", kRuntime, {}, body<&bodies::get_onboarding_state>()},
    {"is_auto_launch_enabled", kRuntime, {}, body<&bodies::is_auto_launch_enabled>()},
    {"mark_onboarding_migrated", kRuntime, {}, body<&bodies::mark_onboarding_migrated>()},
    {"record_contextual_ask", kRuntime, {req("key", kString), opt("dismissed", kBool)}, body<&bodies::record_contextual_ask>()},
    {"set_auto_launch", kRuntime, {req("enabled", kBool)}, body<&bodies::set_auto_launch>()},
    {"set_onboarding_state", kRuntime, {req("patch", kJson)}, body<&bodies::set_onboarding_state>()},

    // ---- Windows, tray and screen observer ----
    {"close_camera_preview_window", kRuntime, {}, body<&bodies::close_camera_preview_window>()},
    {"close_meeting_debug_window", kRuntime, {}, body<&bodies::close_meeting_debug_window>()},
    {"close_screen_recording_window", kRuntime, {}, body<&bodies::close_screen_recording_window>()},
    {"close_transcript_window", kRuntime, {}, body<&bodies::close_transcript_window>()},
    {"get_content_protected", kRuntime, {}, body<&bodies::get_content_protected>()},
    {"get_hide_dock_icon", kRuntime, {}, body<&bodies::get_hide_dock_icon>()},
    {"get_menu_bar_mode", kRuntime, {}, body<&bodies::get_menu_bar_mode>()},
    {"get_window_manually_shown", kRuntime, {}, body<&bodies::get_window_manually_shown>()},
    {"hide_dictation_window", kRuntime, {}, body<&bodies::hide_dictation_window>()},
    {"hide_main_window", kRuntime, {}, body<&bodies::hide_main_window>()},
    {"is_main_window_visible", kRuntime, {}, body<&bodies::is_main_window_visible>()},
    {"open_camera_preview_window", kRuntime, {req("position", kString)}, body<&bodies::open_camera_preview_window>()},
    {"open_dashboard_window", kRuntime, {}, body<&bodies::open_dashboard_window>()},
    {"open_dictation_window", kRuntime, {}, body<&bodies::open_dictation_window>()},
    {"open_meeting_debug_window", kRuntime, {}, body<&bodies::open_meeting_debug_window>()},
    {"open_recording_page_window", kRuntime, {
        opt("focus", kBool), opt("recordingId", kString), opt("compact", kBool)
    }, body<&bodies::open_recording_page_window>()},
    {"open_screen_recording_window", kRuntime, {}, body<&bodies::open_screen_recording_window>()},
    {"open_settings_window", kRuntime, {opt("tab", kString), opt("settingId", kString)}, body<&bodies::open_settings_window>()},
    {"open_setup_window", kRuntime, {}, body<&bodies::open_setup_window>()},
    {"open_transcript_window", kRuntime, {}, body<&bodies::open_transcript_window>()},
    {"resize_dictation_window", kRuntime, {req("width", kF64), req("height", kF64)},
     body<&bodies::resize_dictation_window>()},
    {"restore_dashboard_after_recording", kRuntime, {opt("recordingId", kString)}, body<&bodies::restore_dashboard_after_recording>()},
    {"set_content_protected", kRuntime, {req("protected", kBool)}, body<&bodies::set_content_protected>()},
    {"set_hide_dock_icon", kRuntime, {req("enabled", kBool)}, body<&bodies::set_hide_dock_icon>()},
    {"set_menu_bar_mode", kRuntime, {req("enabled", kBool)}, body<&bodies::set_menu_bar_mode>()},
    {"set_pending_dashboard_navigation", kRuntime, {req("payload", kJson)}, body<&bodies::set_pending_dashboard_navigation>()},
    {"set_window_manually_shown", kRuntime, {req("manuallyShown", kBool)}, body<&bodies::set_window_manually_shown>()},
    {"show_main_window", kRuntime, {opt("focus", kBool)}, body<&bodies::show_main_window>()},
    {"take_pending_dashboard_navigation", kRuntime, {}, body<&bodies::take_pending_dashboard_navigation>()},
    {"toggle_dictation_window", kRuntime, {}, body<&bodies::toggle_dictation_window>()},
    {"toggle_main_window", kRuntime, {}, body<&bodies::toggle_main_window>()},

    // ---- Notion export, feedback and updates ----
    {"check_for_update", kRuntime, {}, body<&bodies::check_for_update>()},
    {"create_notion_page", kRuntime, {
        req("parentPageId", kString), req("markdown", kString), opt("title", kString), opt("connectionId", kI64)
    }, body<&bodies::create_notion_page>()},
    {"download_and_install_update", kLongWork, {}, body<&bodies::download_and_install_update>()},
    {"fetch_release_notes", kRuntime, {req("version", kString)}, body<&bodies::fetch_release_notes>()},
    {"get_active_chat_model", kRuntime, {}, body<&bodies::get_active_chat_model>()},
    {"get_notion_oauth_url", kRuntime, {}, body<&bodies::get_notion_oauth_url>()},
    {"get_update_channel", kRuntime, {}, body<&bodies::get_update_channel>()},
    {"get_version_notes", kRuntime, {req("version", kString)}, body<&bodies::get_version_notes>()},
    {"list_notion_connections", kRuntime, {}, body<&bodies::list_notion_connections>()},
    {"save_notion_config", kRuntime, {
        opt("defaultConnectionId", kI64), opt("defaultConnectionName", kString),
        opt("defaultWorkspaceName", kString), opt("defaultParentPageId", kString),
        opt("defaultParentPageTitle", kString), opt("includeNotes", kBool), opt("includeTranscript", kBool),
        opt("includeSummary", kBool), opt("useDefaultExport", kBool)
    }, body<&bodies::save_notion_config>()},
    {"search_notion_pages", kRuntime, {req("query", kString), opt("connectionId", kI64)}, body<&bodies::search_notion_pages>()},
    {"send_feedback", kRuntime, {
        req("feedback", kString), req("feedbackType", kString), opt("userEmail", kString), opt("rating", kI32),
        opt("recordingId", kString), opt("recordingTitle", kString), opt("frontendContext", record("FeedbackFrontendContext", json::check_value<feedback::FeedbackFrontendContext>))
    }, body<&bodies::send_feedback>()},
    {"set_update_channel", kRuntime, {req("channel", kString)}, body<&bodies::set_update_channel>()},
    {"update_recording_folder", kRuntime, {
        state_arg<db::Database>("db"), req("folderId", kString), req("input", record("UpdateRecordingFolderInput", json::check_value<recordings::UpdateRecordingFolderInput>))
    }, body<&bodies::update_recording_folder>()},

    // ---- Diagnostics, devices, calendar and models ----
    {"list_audio_devices", kRuntime, {}, body<&bodies::list_audio_devices>()},
    {"stop_audio_device_monitor", kInline, {}, body<&bodies::stop_audio_device_monitor>()},
    {"get_diagnostics_report", kInline, {app_arg(), opt("maxLines", kU32)}, body<&bodies::get_diagnostics_report>()},
    {"get_diagnostics_snapshot", kInline, {app_arg(), opt("maxLines", kU32)}, body<&bodies::get_diagnostics_snapshot>()},
    {"set_debug_logging_enabled", kInline, {app_arg(), req("enabled", kBool)}, body<&bodies::set_debug_logging_enabled>()},
    {"get_debug_logging_enabled", kInline, {}, body<&bodies::get_debug_logging_enabled>()},
    {"get_cloud_api_key_status", kRuntime, {}, body<&bodies::get_cloud_api_key_status>()},
    {"get_current_audio_output", kInline, {}, body<&bodies::get_current_audio_output>()},
    {"get_available_diarization_models", kRuntime, {}, body<&bodies::get_available_diarization_models>()},
    {"disable_memory_profiling", kInline, {}, body<&bodies::disable_memory_profiling>()},
    {"enable_memory_profiling", kInline, {}, body<&bodies::enable_memory_profiling>()},
    {"get_app_memory_usage", kInline, {}, body<&bodies::get_app_memory_usage>()},
    {"is_deepgram_session_active", kRuntime, {}, body<&bodies::is_deepgram_session_active>()},
    {"get_deepgram_audio_duration", kRuntime, {}, body<&bodies::get_deepgram_audio_duration>()},
    {"close_deepgram_session", kRuntime, {}, body<&bodies::close_deepgram_session>()},
    {"send_deepgram_keepalive", kRuntime, {}, body<&bodies::send_deepgram_keepalive>()},
    {"unload_llm", kRuntime, {}, body<&bodies::unload_llm>()},
    {"is_video_meeting", kInline, {req("event", record("CalendarEvent", json::check_value<db::CalendarEvent>))}, body<&bodies::is_video_meeting>()},
    {"set_selected_calendar_ids", kInline, {app_arg(), opt("calendarIds", kStringList)}, body<&bodies::set_selected_calendar_ids>()},
    {"set_calendar_disconnected", kInline, {app_arg(), req("disconnected", kBool)}, body<&bodies::set_calendar_disconnected>()},
    {"get_current_meeting", kRuntime, {}, body<&bodies::get_current_meeting>()},
    {"get_calendars", kRuntime, {}, body<&bodies::get_calendars>()},
    {"request_calendar_permission", kRuntime, {}, body<&bodies::request_calendar_permission>()},
    {"check_calendar_permission", kInline, {}, body<&bodies::check_calendar_permission>()},
    {"get_changelog", kRuntime, {}, body<&bodies::get_changelog>()},
    {"list_ollama_models", kRuntime, {}, body<&bodies::list_ollama_models>()},
    {"get_ollama_status", kRuntime, {}, body<&bodies::get_ollama_status>()},
    {"detect_ollama_server", kRuntime, {}, body<&bodies::detect_ollama_server>()},
    {"restart_app", kRuntime, {app_arg()}, body<&bodies::restart_app>()},
    {"get_update_install_location_status", kInline, {}, body<&bodies::get_update_install_location_status>()},
    {"get_executable_path", kInline, {}, body<&bodies::get_executable_path>()},
    {"is_parakeet_available", kRuntime, {}, body<&bodies::is_parakeet_available>()},
    {"get_active_retranscription_ids", kInline, {}, body<&bodies::get_active_retranscription_ids>()},
    {"get_available_parakeet_models", kRuntime, {}, body<&bodies::get_available_parakeet_models>()},
    {"pick_whisper_model_file", kUserDialog, {}, body<&bodies::pick_whisper_model_file>()},
    {"pick_recordings_folder", kUserDialog, {opt("start", kString)}, body<&bodies::pick_recordings_folder>()},
    {"get_available_models", kRuntime, {}, body<&bodies::get_available_models>()},

    // ---- Capture, account and dictation ----
    {"set_verified_upload_local_retention", kInline, {
        app_arg(), req("retention", enumeration("VerifiedUploadLocalRetention", kLocalRetentionNames))
    }, body<&bodies::set_verified_upload_local_retention>()},
    {"get_verified_upload_local_retention", kInline, {app_arg()}, body<&bodies::get_verified_upload_local_retention>()},
    {"set_meeting_capture_completion", kInline, {req("localRecordingId", kString), req("completed", kBool)}, body<&bodies::set_meeting_capture_completion>()},
    {"set_meeting_capture_coverage", kInline, {req("localRecordingId", kString), req("covered", kBool)}, body<&bodies::set_meeting_capture_coverage>()},
    {"clear_quillory_desktop_capture_request", kInline, {req("localRecordingId", kString)}, body<&bodies::clear_quillory_desktop_capture_request>()},
    {"is_quillory_local_capture_forced", kInline, {req("localRecordingId", kString)}, body<&bodies::is_quillory_local_capture_forced>()},
    {"clear_quillory_capture_suppression", kInline, {req("localRecordingId", kString)}, body<&bodies::clear_quillory_capture_suppression>()},
    {"take_pending_quillory_bot_sent", kInline, {}, body<&bodies::take_pending_quillory_bot_sent>()},
    {"notify_quillory_bot_sent", kInline, {
        app_arg(), req("request", record("NotifyQuilloryBotSentRequest", json::check_value<capture_coordination::NotifyQuilloryBotSentRequest>))
    }, body<&bodies::notify_quillory_bot_sent>()},
    {"set_dictation_escape_armed", kInline, {req("armed", kBool)}, body<&bodies::set_dictation_escape_armed>()},
    {"screen_recording_supported", kInline, {state_arg<screen_recording::ScreenRecorder>("recorder")}, body<&bodies::screen_recording_supported>()},
    {"get_token_env", kInline, {}, body<&bodies::get_token_env>()},
    {"save_access_token_directly", kInline, {
        req("accessToken", kString), opt("useStaging", kBool), opt("useLocal", kBool)
    }, body<&bodies::save_access_token_directly>()},
    {"is_authenticated", kRuntime, {}, body<&bodies::is_authenticated>()},
    {"report_capture_recording_event", kInline, {
        app_arg(), req("request", record("CaptureRecordingEventRequest", json::check_value<capture_coordination::CaptureRecordingEventRequest>))
    }, body<&bodies::report_capture_recording_event>()},
    {"push_quillory_capture_transcript", kInline, {
        app_arg(), req("request", record("PushCaptureTranscriptRequest", json::check_value<capture_coordination::PushCaptureTranscriptRequest>))
    }, body<&bodies::push_quillory_capture_transcript>()},
    {"set_live_transcript_viewer", kInline, {
        req("recordingId", kString), req("viewerId", kString), req("active", kBool)
    }, body<&bodies::set_live_transcript_viewer>()},
    {"stop_quillory_cloud_transcript", kInline, {req("subscriptionId", kString)}, body<&bodies::stop_quillory_cloud_transcript>()},

    // ---- Windows, bars and the shell ----
    {"open_url", kInline, {req("url", kString)}, body<&bodies::open_url_command>()},
    {"log_frontend_event", kInline, {req("windowLabel", kString), req("message", kString)}, body<&bodies::log_frontend_event_command>()},
    {"log_frontend_error", kInline, {
        req("windowLabel", kString), req("source", kString), req("message", kString), opt("stack", kString)
    }, body<&bodies::log_frontend_error_command>()},
    {"exit_app", kRuntime, {app_arg()}, body<&bodies::exit_app>()},
    {"set_dock_icon_visible", kInline, {req("visible", kBool)}, body<&bodies::set_dock_icon_visible>()},
    {"take_pending_settings_navigation", kInline, {}, body<&bodies::take_pending_settings_navigation>()},
    {"set_window_height", kInline, {window_arg(), req("height", kU32)}, body<&bodies::set_window_height>()},
    {"set_window_width", kInline, {window_arg(), req("width", kU32)}, body<&bodies::set_window_width>()},
    {"set_notch_focusable", kInline, {app_arg(), req("focusable", kBool)}, body<&bodies::set_notch_focusable>()},
    {"set_dictation_paint", kInline, {
        window_arg(), req("left", kF64), req("top", kF64), req("right", kF64), req("bottom", kF64)
    }, body<&bodies::set_dictation_paint>()},
    {"set_notch_pill", kInline, {req("top", kF64), req("height", kF64), req("width", kF64)}, body<&bodies::set_notch_pill>()},
    {"set_notch_paint_inset", kInline, {req("inset", kF64), req("extraHeight", kF64)}, body<&bodies::set_notch_paint_inset>()},
    {"set_floating_bar_window", kInline, {window_arg(), req("width", kF64), req("height", kF64)}, body<&bodies::set_floating_bar_window>()},
    {"set_floating_bar_paint", kInline, {window_arg(), req("width", kF64), req("height", kF64), opt("left", kF64), opt("top", kF64), opt("tooltip", kBool)}, body<&bodies::set_floating_bar_paint>()},
    {"reposition_notch_window", kInline, {app_arg()}, body<&bodies::reposition_notch_window>()},
    {"set_notch_expanded", kInline, {app_arg(), req("expanded", kBool)}, body<&bodies::set_notch_expanded>()},
    {"set_notch_mode", kInline, {app_arg(), req("enabled", kBool)}, body<&bodies::set_notch_mode>()},
    {"has_notch", kInline, {}, body<&bodies::has_notch>()},
    {"get_notch_info", kInline, {window_arg()}, body<&bodies::get_notch_info>()},
    {"set_window_style", kInline, {app_arg(), req("style", kString)}, body<&bodies::set_window_style>()},
    {"get_window_style", kInline, {app_arg()}, body<&bodies::get_window_style>()},
    {"get_window_debug_state", kInline, {app_arg()}, body<&bodies::get_window_debug_state>()},

    // ---- Permissions, devices, start-up and integrations ----
    {"check_screen_recording_permission", kInline, {}, body<&bodies::screen_recording_permission>()},
    {"request_screen_recording_permission", kInline, {}, body<&bodies::screen_recording_permission>()},
    {"check_microphone_access", kRuntime, {}, body<&bodies::check_microphone_access>()},
    {"request_microphone_access", kRuntime, {}, body<&bodies::request_microphone_access>()},
    {"check_camera_access", kRuntime, {}, body<&bodies::check_camera_access>()},
    {"request_camera_access", kRuntime, {}, body<&bodies::request_camera_access>()},
    {"check_system_audio_access", kRuntime, {}, body<&bodies::check_system_audio_access>()},
    {"request_system_audio_access", kRuntime, {}, body<&bodies::request_system_audio_access>()},
    {"check_accessibility_access", kRuntime, {}, body<&bodies::check_accessibility_access>()},
    {"request_accessibility_access", kRuntime, {}, body<&bodies::request_accessibility_access>()},
    {"check_input_monitoring_access", kRuntime, {}, body<&bodies::check_input_monitoring_access>()},
    {"request_input_monitoring_access", kRuntime, {}, body<&bodies::request_input_monitoring_access>()},
    {"check_automation_access", kRuntime, {}, body<&bodies::check_automation_access>()},
    {"request_automation_access", kRuntime, {}, body<&bodies::request_automation_access>()},
    {"set_microphone_device", kInline, {app_arg(), opt("device", kString)}, body<&bodies::set_microphone_device>()},
    {"get_microphone_state", kInline, {app_arg(), opt("legacyDevice", kString)}, body<&bodies::get_microphone_state>()},
    {"list_screen_capture_sources", kInline, {state_arg<screen_recording::ScreenRecorder>("recorder")}, body<&bodies::list_screen_capture_sources>()},
    {"get_screen_capture_source_preview", kInline, {
        req("sourceId", kString)
    }, body<&bodies::get_screen_capture_source_preview>()},
    {"acknowledge_failure_toast", kInline, {state_arg<recording_core::PendingFailureToasts>("state"), req("id", kString)}, body<&bodies::acknowledge_failure_toast>()},
    {"pending_failure_toasts", kInline, {state_arg<recording_core::PendingFailureToasts>("state")}, body<&bodies::pending_failure_toasts>()},
    {"clear_meeting_recorded_latch", kInline, {}, body<&bodies::clear_meeting_recorded_latch>()},
    {"request_audio_reinit", kInline, {}, body<&bodies::request_audio_reinit>()},
    {"start_audio_device_monitor", kInline, {app_arg()}, body<&bodies::start_audio_device_monitor>()},
    {"get_startup_crash_reports", kInline, {app_arg()}, body<&bodies::get_startup_crash_reports>()},
    {"reset_startup_failures", kInline, {app_arg()}, body<&bodies::reset_startup_failures>()},
    {"notify_startup_healthy", kInline, {app_arg()}, body<&bodies::notify_startup_healthy>()},
    {"get_startup_mode", kInline, {}, body<&bodies::get_startup_mode>()},
    {"open_logs_folder", kInline, {app_arg()}, body<&bodies::open_logs_folder>()},
    {"stop_quillory_bot_transcript", kInline, {}, body<&bodies::stop_quillory_bot_transcript>()},
    {"delete_notion_config", kRuntime, {}, body<&bodies::delete_notion_config>()},
    {"clear_notion_default_connection", kRuntime, {}, body<&bodies::clear_notion_default_connection>()},
    {"clear_notion_default_parent", kRuntime, {}, body<&bodies::clear_notion_default_parent>()},
    {"get_notion_config_status", kRuntime, {}, body<&bodies::get_notion_config_status>()},
    {"get_templates", kRuntime, {}, body<&bodies::get_templates>()},
    {"test_command", kRuntime, {}, body<&bodies::test_command>()},
};

// The lines are read twice during compilation. table_arg_count has to run first and in a constant
// expression, because its result is a template argument of pack_table; deriving it from
// kCommandLines means that adding a command or an argument needs no count to be updated by hand.
// Since the result is constexpr, a line that cannot be evaluated at compile time stops the build
// here instead of failing at start-up. Argument keys and command names are string views, so they
// must refer to storage that lasts as long as the program, as the string literals above do.
constexpr auto kPackedCommands = pack_table<table_arg_count(kCommandLines)>(kCommandLines);

// Every caller gets a reference to the same vector, which is const and is never changed once
// built, so pointers and references to its entries and to their argument lists stay valid between
// calls. That matters to Call, which keeps a reference to the ArgDecl vector it was made with and
// looks up keys in it for as long as the invocation lasts. Local commands come first, in the order
// of their lines, and the cloud ones follow. The two lists are joined without comparing names, so
// a new command needs a name that neither list uses yet.
const std::vector<Command>& command_table() {
  // A function-local static is built on the first call, and the language makes other threads that
  // arrive meanwhile wait until it is ready, so no lock is needed here. Building it on demand also
  // keeps it independent of the order in which source files initialise their globals, which would
  // matter to a namespace-scope vector that calls into another source file. The lambda lets the
  // list be assembled in several steps and still end up const. If a step throws, for example when
  // memory runs out, the static stays unbuilt and the next call starts over.
  static const std::vector<Command> table = [] {
    // Command keeps its arguments in a std::vector, and memory allocated during constant
    // evaluation cannot survive into the running program, so the compile-time table has to stay in
    // its packed form until this point. The result is deliberately left non-const: the cloud
    // entries are appended to it, and it is moved out at the end.
    auto all = unpack_table(kPackedCommands);
    // The list is returned by value, so it needs a name before its range can be taken. Calling the
    // function once for begin() and again for end() would give iterators into two different
    // vectors, which is undefined behaviour. It must not be const either, because the next step
    // moves the entries out of it, and moving from const elements would fall back to copying.
    auto cloud = cloud_workspace_commands();
    // Move iterators hand over each entry's argument vector instead of copying it; the name, mode
    // and body pointers are cheap and are copied either way. The entries left in `cloud` are then
    // in a moved-from state and must not be read again; they are destroyed when the lambda ends.
    // Inserting at the end keeps both lists in their own order: with three local and two cloud
    // commands, the cloud ones would land at indexes 3 and 4. An empty cloud list adds nothing.
    all.insert(all.end(), std::make_move_iterator(cloud.begin()), std::make_move_iterator(cloud.end()));
    // Returning the local by its plain name lets it be built in place or moved into the static, so
    // the argument vectors are not copied. Wrapping it in std::move would gain nothing and would
    // rule out building it in place.
    return all;
  }();
  // The reference stays good until static objects are destroyed at program exit, so code that runs
  // during that teardown must not depend on it. Callers should bind it to a const reference: a
  // plain `auto` would copy the whole table, with a separate argument vector for each entry, and
  // references taken into that copy would end with it.
  return table;
}

}  // namespace ql::commands
