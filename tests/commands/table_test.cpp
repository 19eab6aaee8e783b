// The command table against the names, modes and argument lists that the
// front end relies on. The expected list is held here, not read from
// anywhere: one line per command, "name mode args...", mode I (inline) or R
// (runtime), each argument "key:kind" with "?" when optional, or app,
// window, state. Kinds are those of the interface: "whole" is a whole
// number whose width the owning subsystem picks; "list<record>" and "list"
// are arrays whose elements the owning subsystem defines.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "commands/dispatch.hpp"

namespace ql::commands {
namespace {

// Checks the command table from the outside: expected_commands() splits the lines below into name,
// mode and argument tokens, and the first test looks up each name in command_table() and compares
// what it finds. kind_text() and kind_matches() put a table type into the spelling used here, and
// describe() prints a table row in the same form, so a failed check can be read against its line.
// The remaining tests look at the table alone, or hold it against the list of commands that have
// no body. They only read the table, so their order does not matter.
const char* const kExpected[] = {
    "get_current_recording_id R",
    "get_mic_muted R",
    "get_recording_status R",
    "get_speaker_muted R",
    "pause_recording R expectedRecordingId:string",
    "resume_recording R expectedRecordingId:string",
    "set_mic_muted R muted:boolean",
    "set_speaker_muted R muted:boolean",
    "start_recording R micDeviceId:string? speakerDeviceId:string? micMuted:boolean? speakerMuted:boolean? meetingContext:record? kind:string? captureSystemAudio:boolean? sourceApp:string? dictationTone:string? origin:string? triggerContext:string? captureMode:string? screenSource:record? screenTranscriptEnabled:boolean? includeCamera:boolean? cameraOverlayPosition:string? mirrorCamera:boolean?",
    "stop_recording R origin:string? expectedKind:string? expectedRecordingId:string?",
    "audio_open R sessionId:string",
    "get_sample_rate R",
    "set_sample_rate R rate:u32",
    "archive_recording R state id:string",
    "check_recording_ready R state recordingId:string",
    "create_recording R state recording:record",
    "delete_recording R state id:string",
    "get_cloud_recording_link R state localRecordingId:string workspaceId:string environment:string",
    "get_favorite_recordings R state",
    "get_recent_recordings R state limit:i64",
    "get_recording R state id:string",
    "get_recording_audio_bytes R state recordingId:string",
    "get_recording_audio_path R state recordingId:string",
    "get_recording_by_event R state eventId:string",
    "get_recording_camera_video_path R state recordingId:string",
    "get_recording_path R state recordingId:string",
    "get_recording_primary_media_path R state recordingId:string",
    "get_recording_transcript R state recordingId:string",
    "get_recording_video_path R state recordingId:string",
    "get_recording_video_still R state recordingId:string",
    "link_recording_to_calendar_event R state recordingId:string event:record",
    "list_archived_recordings R state limit:i64 offset:i64",
    "list_cloud_recording_links R state workspaceId:string environment:string",
    "list_meeting_link_candidates R state recordingId:string limit:whole?",
    "list_recordings R state limit:i64 offset:i64",
    "list_recordings_by_date_range R state start:string end:string limit:i64",
    "list_recordings_in_folder R state folderId:string limit:i64",
    "list_recordings_in_main_folder R state limit:i64",
    "list_snippets_by_date_range R state start:string end:string limit:i64",
    "merge_recordings R state recordingIds:list<string>",
    "repair_database R state",
    "save_dictation_snippet_outcome R state recordingId:string status:string stage:string code:string? message:string backend:string? incrementRetryCount:boolean?",
    "save_dictation_snippet_result R state recordingId:string notes:string sourceApp:string? dictationTone:string?",
    "search_all_recordings R state query:string limit:i64",
    "search_cloud_search_catalog R state request:record",
    "search_recordings R state query:string limit:i64",
    "search_recordings_in_folder R state folderId:string query:string limit:i64",
    "search_recordings_in_main_folder R state query:string limit:i64",
    "search_snippets R state query:string limit:i64",
    "split_recording R state recordingId:string splitAtMs:u64",
    "stop_and_open_latest R",
    "suggest_meeting_merge R state recordingId:string",
    "toggle_favorite R state id:string",
    "unarchive_recording R state id:string",
    "unlink_recording_from_calendar_event R state recordingId:string",
    "update_recording R state recording:record",
    "update_recording_notes R state recordingId:string notes:string",
    "audio_exist R state sessionId:string",
    "create_recording_folder R input:record",
    "delete_template R templateId:string",
    "get_auto_delete_audio_only R",
    "get_auto_delete_days R",
    "get_auto_delete_enabled R",
    "get_keep_audio_files R",
    "get_recordings_storage_info R",
    "get_storage_preferences R",
    "list_recording_folders R",
    "move_recording_to_folder R state recordingId:string folderId:string?",
    "remove_recording_folder R state folderId:string",
    "save_template R template:record",
    "set_auto_delete_audio_only R enabled:boolean",
    "set_auto_delete_days R days:u64",
    "set_auto_delete_enabled R enabled:boolean",
    "set_default_recording_folder R folderId:string?",
    "set_keep_audio_files R enabled:boolean",
    "set_storage_preferences R preferences:record",
    "append_recording_transcript_file R state recordingId:string transcriptChunk:string",
    "append_transcript_segment R state recordingId:string text:string source:string timestamp:i64",
    "flush_canonical_live_transcript R state recordingId:string segments:list<record>",
    "flush_live_transcript R state recordingId:string segments:list<record>",
    "load_notes R recordingId:string",
    "load_recording_transcript_file R state recordingId:string",
    "load_transcript R state recordingId:string",
    "retranscribe_recording R state recordingId:string",
    "save_notes R recordingId:string notes:string",
    "save_recording_transcript_file R state recordingId:string transcript:string",
    "save_transcript R state recordingId:string transcriptSegments:list<record>",
    "begin_background_model_upgrade R",
    "get_offline_mode R",
    "set_offline_mode R enabled:boolean",
    "cancel_model_download R modelName:string",
    "check_model_installed R modelName:string",
    "delete_all_whisper_models R",
    "delete_diarization_model R modelId:string",
    "delete_imported_whisper_model R id:string",
    "delete_parakeet_model R modelId:string",
    "delete_whisper_model R fileName:string",
    "download_ct2_model R modelId:string",
    "download_diarization_model R modelId:string",
    "download_parakeet_model R modelId:string",
    "download_whisper_model R modelName:string",
    "get_active_parakeet_model R",
    "get_active_whisper_model R",
    "get_diarization_enabled R",
    "get_models_directory R",
    "import_whisper_model R sourcePath:string copy:boolean customName:string?",
    "is_ct2_model_installed R modelId:string",
    "is_diarization_available R",
    "is_diarization_model_installed R modelId:string",
    "is_parakeet_model_installed R modelId:string",
    "list_imported_whisper_models R",
    "list_installed_diarization_models R",
    "list_installed_models R",
    "list_installed_parakeet_models R",
    "resolve_whisper_model_path R identifier:string",
    "set_active_parakeet_model R modelId:string?",
    "set_active_whisper_model R fileName:string?",
    "set_diarization_enabled R enabled:boolean",
    "start_transcription_test R",
    "stop_transcription_test R",
    "check_meeting_now R",
    "clear_meeting_debug_events R",
    "dismiss_meeting_note_prompt R",
    "get_active_meeting_note_prompt R",
    "get_advanced_detection R",
    "get_auto_meeting_end_fallback_grace_period R",
    "get_auto_record_on_meeting R",
    "get_auto_record_threshold R",
    "get_auto_stop_enabled R",
    "get_avoid_virtual_meeting_mics R",
    "get_covered_meeting_end_grace_period R",
    "get_detection_sensitivity R",
    "get_meeting_debug_state R",
    "get_meeting_detection_enabled R",
    "get_meeting_detection_status R",
    "get_meeting_end_behavior R",
    "get_meeting_end_grace_period R",
    "get_meeting_note_prompt_enabled R",
    "get_upcoming_meetings R hoursAhead:whole? calendarIds:list<string>? videoOnly:boolean?",
    "initialize_meeting_automation_defaults R",
    "set_advanced_detection R enabled:boolean",
    "set_auto_meeting_end_fallback_grace_period R seconds:u64",
    "set_auto_record_on_meeting R enabled:boolean",
    "set_auto_record_threshold R level:string",
    "set_auto_stop_enabled R enabled:boolean",
    "set_avoid_virtual_meeting_mics R enabled:boolean",
    "set_covered_meeting_end_grace_period R seconds:u64",
    "set_debug_meeting_note_prompt_visible R visible:boolean",
    "set_detection_sensitivity R level:string",
    "set_meeting_detection_enabled R enabled:boolean",
    "set_meeting_end_grace_period R seconds:u64",
    "set_meeting_end_option R behavior:string graceSeconds:whole?",
    "set_meeting_note_prompt_enabled R enabled:boolean",
    "start_meeting_detection R",
    "stop_meeting_detection R",
    "cleanup_dictation_text R text:string targetApp:string? profile:string? extraInstructions:string?",
    "dictate_for_chat R",
    "dictation_begin R",
    "get_dictation_bar_always_visible R",
    "get_dictation_hotkey R",
    "get_dictation_hotkey_enabled R",
    "get_frontmost_app R",
    "paste_text_to_frontmost_app R text:string appName:string?",
    "prewarm_snippet_cleaner R",
    "record_dictation_paste_anchor R",
    "replace_dictation_text R raw:string cleaned:string pastedAtMs:whole? targetApp:string?",
    "set_clipboard_text R text:string",
    "set_dictation_bar_always_visible R enabled:boolean",
    "set_dictation_hotkey R hotkey:string",
    "set_dictation_hotkey_enabled R enabled:boolean",
    "warm_dictation_arm R micDeviceId:string? startAtPress:boolean?",
    "warm_dictation_disarm R state sourceApp:string? dictationTone:string?",
    "warm_dictation_prewarm R micDeviceId:string? prime:boolean?",
    "append_chat_message R recordingId:string role:string content:string",
    "ask_local_recordings_question R recordingIds:list<string> question:string requestId:string",
    "ask_transcript_question R recordingId:string question:string",
    "auto_summarize_recording R recordingId:string summaryType:string",
    "catch_me_up R transcriptSegments:list<record> minutes:u32",
    "delete_llm_model R fileName:string",
    "download_llm_model R fileName:string",
    "enhance_notes R recordingId:string notes:string requestId:string?",
    "extract_action_items R recordingId:string requestId:string?",
    "generate_recording_title R recordingId:string requestId:string?",
    "get_active_llm_model R",
    "get_available_llm_models R",
    "get_default_summary_type R",
    "get_llm_status R",
    "is_auto_generate_titles_enabled R",
    "is_auto_summarize_enabled R",
    "is_llm_enabled R",
    "is_llm_model_installed R fileName:string",
    "list_installed_llm_models R",
    "list_recording_summary_artifact_types R state recordingId:string",
    "live_ask_question R transcript:string question:string requestId:string?",
    "live_summarize_transcript R transcript:string",
    "load_chat_history R recordingId:string",
    "load_recording_enhanced_notes_file R state recordingId:string",
    "load_recording_notes_file R state recordingId:string",
    "load_recording_summary_artifact_file R state recordingId:string artifactType:string",
    "load_recording_summary_file R state recordingId:string summaryType:string",
    "progressive_summarize R recordingId:string requestId:string?",
    "save_chat_history R recordingId:string messages:list<record>",
    "save_recording_enhanced_notes_file R state recordingId:string content:string",
    "save_recording_notes_file R state recordingId:string content:string",
    "save_recording_summary_file R state recordingId:string summaryType:string content:string",
    "set_active_llm_model R fileName:string?",
    "set_auto_generate_titles_enabled R enabled:boolean",
    "set_auto_summarize_enabled R enabled:boolean",
    "set_default_summary_type R summaryType:string",
    "set_llm_enabled R enabled:boolean",
    "summarize_transcript R recordingId:string style:string? requestId:string?",
    "apply_authenticated_provider_defaults R",
    "check_apple_intelligence_availability R",
    "check_macos_speech_permission R",
    "clear_transcription_backend R",
    "get_dictation_stt_backend R",
    "get_effective_dictation_stt_backend R",
    "get_final_transcript_pass_enabled R",
    "get_llm_backend R",
    "get_snippet_cleaner_backend R",
    "get_snippet_cleaner_instructions R",
    "get_snippet_cleaner_model R",
    "get_summarization_backend R",
    "get_transcription_backend R",
    "get_transcription_language R",
    "get_transcription_readiness R",
    "is_snippet_cleaner_backend_explicit R",
    "is_transcription_backend_explicit R",
    "request_macos_speech_permission R",
    "set_dictation_stt_backend R backend:string",
    "set_final_transcript_pass_enabled R enabled:boolean",
    "set_llm_backend R backend:string",
    "set_snippet_cleaner_backend R backend:string",
    "set_snippet_cleaner_instructions R instructions:string?",
    "set_snippet_cleaner_model R model:string?",
    "set_summarization_backend R backend:string",
    "set_transcription_backend R backend:string",
    "set_transcription_language R language:string?",
    "anthropic_chat R message:string transcript:string? history:list<record>? recordingId:string?",
    "anthropic_chat_blocking R message:string transcript:string? history:list<record>?",
    "anthropic_chat_with_config R message:string transcript:string? history:list<record>? recordingId:string? model:string? maxTokens:whole? temperature:number? systemPrompt:string?",
    "delete_cloud_api_key R provider:string",
    "get_available_cloud_models R provider:string",
    "get_cloud_model R provider:string",
    "get_default_cloud_model R provider:string",
    "has_cloud_api_key R provider:string",
    "openai_chat R message:string transcript:string? history:list<record>? recordingId:string?",
    "openai_chat_blocking R message:string transcript:string? history:list<record>?",
    "openai_chat_with_config R message:string transcript:string? history:list<record>? recordingId:string? model:string? maxTokens:whole? temperature:number? systemPrompt:string?",
    "save_cloud_api_key R provider:string apiKey:string model:string?",
    "set_cloud_api_key_model R provider:string model:string?",
    "validate_cloud_api_key R provider:string apiKey:string",
    "get_user_info R useStaging:boolean? useLocal:boolean?",
    "handle_auth_callback R code:string state:string",
    "logout R",
    "start_auth_flow R useStaging:boolean? useLocal:boolean?",
    "get_local_api_base R",
    "get_quillory_environment R",
    "get_workspaces R useStaging:boolean? useLocal:boolean?",
    "set_local_api_base R url:string?",
    "set_quillory_environment R environment:enum(production|staging|local)",
    "set_selected_workspace R workspaceId:string?",
    "create_quillory_space R request:record",
    "delete_quillory_space R request:record",
    "get_quillory_collection_policy R context:record",
    "list_quillory_favorite_folders R request:record",
    "list_quillory_folders R request:record",
    "move_quillory_space R request:record",
    "open_recordings_folder R",
    "reveal_local_collection_folder R folderId:string",
    "rename_quillory_space R request:record",
    "set_quillory_folder_favorite R request:record",
    "add_quillory_recording_to_space R request:record",
    "add_quillory_space_collaborator R request:record",
    "list_quillory_space_access R request:record",
    "remove_quillory_recording_from_space R request:record",
    "remove_quillory_space_collaborator R request:record",
    "update_quillory_space_permission R request:record",
    "assign_quillory_participant R request:record",
    "get_quillory_people_recording_counts R request:record",
    "get_quillory_recording_detail R request:record",
    "get_quillory_recording_transcript R request:record",
    "list_quillory_folder_recordings R request:record",
    "list_quillory_people R request:record",
    "list_quillory_recordings R request:record",
    "list_quillory_series R request:record",
    "ask_quillory_workspace R request:record",
    "list_quillory_upcoming_events R request:record",
    "search_quillory_workspace R request:record",
    "send_quillory_bot R request:record",
    "sync_quillory_search_catalog R state request:record",
    "toggle_quillory_event_bot R request:record",
    "enable_quillory_recording_public_link R recordingId:string workspaceId:string useStaging:boolean? useLocal:boolean?",
    "get_upload_progress R localRecordingId:string",
    "list_pending_verified_upload_retention R workspaceId:string environment:string state",
    "reconcile_pending_superseded_upload_aborts R workspaceId:string state",
    "resolve_verified_upload_retention R localRecordingId:string workspaceId:string environment:string cloudRecordingId:string action:enum(keep|delete) state",
    "upload_recording R filePath:string workspaceId:string title:string? localRecordingId:string? useStaging:boolean? useLocal:boolean? announceScreenRecordingShare:boolean? uploadAnyway:boolean? automaticUpload:boolean? state",
    "control_quillory_hosted_recording R request:record",
    "force_local_capture R localRecordingId:string desktop:boolean? state",
    "heartbeat_quillory_capture R request:record localRecordingId:string? state",
    "reconcile_persisted_capture_claims R state",
    "release_quillory_capture R request:record state",
    "resolve_quillory_capture R request:record state",
    "set_hosted_live_transcript_active R request:record",
    "stop_quillory_capture_transcript_relay R",
    "stream_quillory_bot_transcript R request:record",
    "stream_quillory_cloud_transcript R recordingPublicId:string subscriptionId:string",
    "create_quillory_collection_integration R request:record",
    "delete_quillory_summary_template R request:record",
    "disable_quillory_collection_integration R request:record",
    "execute_quillory_workflow_request R request:record",
    "get_quillory_summary_templates R request:record",
    "list_quillory_collection_integration_destinations R request:record",
    "list_quillory_collection_integrations R request:record",
    "send_audio_to_deepgram R audioData:list",
    "start_deepgram_session R",
    "start_deepgram_session_with_config R model:string? language:string? sampleRate:whole? interimResults:boolean? diarize:boolean? keyterms:list<string>? autoDetectLanguage:boolean? utteranceEndMs:whole?",
    "upsert_quillory_summary_template R request:record",
    "create_dazize_desktop_sdk_upload R state request:record",
    "get_dazize_desktop_bridge_status R",
    "get_dazize_desktop_playback R state localRecordingId:string",
    "get_dazize_desktop_recording_settings R",
    "get_dazize_desktop_recording_status R",
    "init_dazize_desktop_bridge R options:record?",
    "pause_dazize_desktop_recording R request:record",
    "prepare_dazize_desktop_audio_recording R",
    "refresh_dazize_desktop_asset R interviewId:string",
    "request_dazize_desktop_permission R permission:string",
    "resume_dazize_desktop_recording R request:record",
    "set_dazize_desktop_recording_settings R settings:record",
    "shutdown_dazize_desktop_bridge R",
    "start_dazize_desktop_recording R state request:record localRecordingId:string?",
    "stop_dazize_desktop_recording R request:record",
    "get_auth_status R",
    "get_auto_launch_program R",
    "get_contextual_asks R",
    "get_onboarding_state R",
    "is_auto_launch_enabled R",
    "mark_onboarding_migrated R",
    "record_contextual_ask R key:string dismissed:boolean?",
    "set_auto_launch R enabled:boolean",
    "set_onboarding_state R patch:json",
    "close_camera_preview_window R",
    "close_meeting_debug_window R",
    "close_screen_recording_window R",
    "close_transcript_window R",
    "get_content_protected R",
    "get_hide_dock_icon R",
    "get_menu_bar_mode R",
    "get_window_manually_shown R",
    "hide_dictation_window R",
    "hide_main_window R",
    "is_main_window_visible R",
    "open_camera_preview_window R position:string",
    "open_dashboard_window R",
    "open_dictation_window R",
    "open_meeting_debug_window R",
    "open_recording_page_window R focus:boolean? recordingId:string? compact:boolean?",
    "open_screen_recording_window R",
    "open_settings_window R tab:string? settingId:string?",
    "open_setup_window R",
    "open_transcript_window R",
    "resize_dictation_window R width:number height:number",
    "restore_dashboard_after_recording R recordingId:string?",
    "set_content_protected R protected:boolean",
    "set_hide_dock_icon R enabled:boolean",
    "set_menu_bar_mode R enabled:boolean",
    "set_pending_dashboard_navigation R payload:json",
    "set_window_manually_shown R manuallyShown:boolean",
    "show_main_window R focus:boolean?",
    "take_pending_dashboard_navigation R",
    "toggle_dictation_window R",
    "toggle_main_window R",
    "check_for_update R",
    "create_notion_page R parentPageId:string markdown:string title:string? connectionId:i64?",
    "download_and_install_update R",
    "fetch_release_notes R version:string",
    "get_active_chat_model R",
    "get_notion_oauth_url R",
    "get_update_channel R",
    "get_version_notes R version:string",
    "list_notion_connections R",
    "save_notion_config R defaultConnectionId:i64? defaultConnectionName:string? defaultWorkspaceName:string? defaultParentPageId:string? defaultParentPageTitle:string? includeNotes:boolean? includeTranscript:boolean? includeSummary:boolean? useDefaultExport:boolean?",
    "search_notion_pages R query:string connectionId:i64?",
    "send_feedback R feedback:string feedbackType:string userEmail:string? rating:whole? recordingId:string? recordingTitle:string? frontendContext:record?",
    "set_update_channel R channel:string",
    "update_recording_folder R state folderId:string input:record",
    "list_audio_devices R",
    "stop_audio_device_monitor I",
    "get_diagnostics_report I app maxLines:u32?",
    "get_diagnostics_snapshot I app maxLines:u32?",
    "set_debug_logging_enabled I app enabled:boolean",
    "get_debug_logging_enabled I",
    "get_cloud_api_key_status R",
    "get_current_audio_output I",
    "get_available_diarization_models R",
    "disable_memory_profiling I",
    "enable_memory_profiling I",
    "get_app_memory_usage I",
    "is_deepgram_session_active R",
    "get_deepgram_audio_duration R",
    "close_deepgram_session R",
    "send_deepgram_keepalive R",
    "unload_llm R",
    "is_video_meeting I event:record",
    "set_selected_calendar_ids I app calendarIds:list<string>?",
    "set_calendar_disconnected I app disconnected:boolean",
    "get_current_meeting R",
    "get_calendars R",
    "request_calendar_permission R",
    "check_calendar_permission I",
    "get_changelog R",
    "list_ollama_models R",
    "get_ollama_status R",
    "detect_ollama_server R",
    "restart_app R app",
    "get_update_install_location_status I",
    "get_executable_path I",
    "is_parakeet_available R",
    "get_active_retranscription_ids I",
    "get_available_parakeet_models R",
    "pick_whisper_model_file R",
    "pick_recordings_folder R start:string?",
    "get_available_models R",
    "set_verified_upload_local_retention I app retention:enum(ask|keep|delete)",
    "get_verified_upload_local_retention I app",
    "set_meeting_capture_completion I localRecordingId:string completed:boolean",
    "set_meeting_capture_coverage I localRecordingId:string covered:boolean",
    "clear_quillory_desktop_capture_request I localRecordingId:string",
    "is_quillory_local_capture_forced I localRecordingId:string",
    "clear_quillory_capture_suppression I localRecordingId:string",
    "take_pending_quillory_bot_sent I",
    "notify_quillory_bot_sent I app request:record",
    "warm_dictation_cancel R",
    "set_dictation_escape_armed I armed:boolean",
    "screen_recording_supported I state",
    "get_token_env I",
    "save_access_token_directly I accessToken:string useStaging:boolean? useLocal:boolean?",
    "is_authenticated R",
    "report_capture_recording_event I app request:record",
    "push_quillory_capture_transcript I app request:record",
    "set_live_transcript_viewer I recordingId:string viewerId:string active:boolean",
    "stop_quillory_cloud_transcript I subscriptionId:string",
    "open_url I url:string",
    "log_frontend_event I windowLabel:string message:string",
    "log_frontend_error I windowLabel:string source:string message:string stack:string?",
    "exit_app R app",
    "set_dock_icon_visible I visible:boolean",
    "take_pending_settings_navigation I",
    "set_window_height I window height:u32",
    "set_window_width I window width:u32",
    "set_notch_focusable I app focusable:boolean",
    "set_dictation_paint I window left:number top:number right:number bottom:number",
    "set_notch_pill I top:number height:number width:number",
    "set_notch_paint_inset I inset:number extraHeight:number",
    "set_floating_bar_window I window width:number height:number",
    "set_floating_bar_paint I window width:number height:number left:number? top:number? tooltip:boolean?",
    "reposition_notch_window I app",
    "set_notch_expanded I app expanded:boolean",
    "set_notch_mode I app enabled:boolean",
    "has_notch I",
    "get_notch_info I window",
    "set_window_style I app style:string",
    "get_window_style I app",
    "get_window_debug_state I app",
    "check_screen_recording_permission I",
    "request_screen_recording_permission I",
    "check_microphone_access R",
    "request_microphone_access R",
    "check_camera_access R",
    "request_camera_access R",
    "check_system_audio_access R",
    "request_system_audio_access R",
    "check_accessibility_access R",
    "request_accessibility_access R",
    "check_input_monitoring_access R",
    "request_input_monitoring_access R",
    "check_automation_access R",
    "request_automation_access R",
    "set_microphone_device I app device:string?",
    "get_microphone_state I app legacyDevice:string?",
    "list_screen_capture_sources I state",
    "get_screen_capture_source_preview I sourceId:string",
    "acknowledge_failure_toast I state id:string",
    "pending_failure_toasts I state",
    "clear_meeting_recorded_latch I",
    "request_audio_reinit I",
    "start_audio_device_monitor I app",
    "get_startup_crash_reports I app",
    "reset_startup_failures I app",
    "notify_startup_healthy I app",
    "get_startup_mode I",
    "open_logs_folder I app",
    "stop_quillory_bot_transcript I",
    "delete_notion_config R",
    "clear_notion_default_connection R",
    "clear_notion_default_parent R",
    "get_notion_config_status R",
    "get_templates R",
    "test_command R",
};

// Spells a table type the way kExpected spells it, so that types can be compared as plain text.
// The optional mark is not part of the result: it belongs to the argument, not to its type, and
// the callers deal with it themselves.
std::string kind_text(const ValueType& t) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added. Without a case of its own, a new kind would end at the final return and
  // match no ordinary entry in the list.
  switch (t.kind) {
    case ValueKind::String: return "string";
    case ValueKind::Bool: return "boolean";
    case ValueKind::U8: return "u8";
    case ValueKind::U32: return "u32";
    case ValueKind::I32: return "i32";
    case ValueKind::I64: return "i64";
    case ValueKind::U64: return "u64";
    // The integer kinds print their width, while the floating kind prints the interface's word. An
    // entry such as width:number is therefore met by F64 alone, and an integer type in the table
    // would fail it.
    case ValueKind::F64: return "number";
    // Json and Record are kept apart on purpose in the text: set_onboarding_state lists
    // patch:json, so a table entry of kind Record would print "record" and fail the comparison.
    case ValueKind::Json: return "json";
    case ValueKind::Record: return "record";
    // The choices are part of the text, in table order. Adding, renaming or reordering a choice in
    // the table therefore breaks the match until the line in kExpected says the same.
    case ValueKind::Enum: {
      std::string out = "enum(";
      // The bar goes before each choice but the first, so no trailing bar has to be removed. For
      // ask, keep, delete the text grows as "enum(ask", "enum(ask|keep", "enum(ask|keep|delete",
      // and the bracket is closed on return. With no choices it would be "enum()".
      for (std::size_t i = 0; i < t.choices.size(); ++i) out += (i ? "|" : "") + std::string(t.choices[i]);
      return out + ")";
    }
    // A list is spelled with its element kind, since the element decides what kind_matches()
    // accepts: list<string> has to match exactly, while the other lists can be met more loosely.
    case ValueKind::List:
      if (t.element == ValueKind::String) return "list<string>";
      if (t.element == ValueKind::Record) return "list<record>";
      if (t.element == ValueKind::U8) return "list<u8>";
      // Every element kind without a line above ends here, so this text means "some other element"
      // and not strictly Json. A list of I64, for example, would also print as list<json>.
      return "list<json>";
    // None has no spelling in the list; it leaves the switch for the fallback below instead of
    // returning a word that an entry could contain by mistake.
    case ValueKind::None: break;
  }
  // Reached for None and for a value that no case handles. It also gives the function a result on
  // every path, since the switch alone does not guarantee one.
  return "?";
}

// Decides whether a table type satisfies one kind from the list. The optional mark must already be
// stripped from `expected`: with it, "string?" would equal none of the texts that kind_text()
// gives. An exact match is tried first, and then the two loose spellings that leave a choice to
// the subsystem.
bool kind_matches(const std::string& expected, const ValueType& t) {
  auto actual = kind_text(t);
  // Fixed spellings are settled here. The limit of list_recordings is written i64, so U64 gives
  // "u64", differs, and falls through to false, because i64 is not one of the loose words tested
  // further down.
  if (expected == actual) return true;
  // These are the four widths that "whole" may stand for. U8 and F64 are left out, so a table
  // entry of either kind fails where the list asks for a whole number.
  bool whole = t.kind == ValueKind::U32 || t.kind == ValueKind::I32 || t.kind == ValueKind::I64 || t.kind == ValueKind::U64;
  // Returns in both outcomes, so "whole" never reaches the list rule. The limit of
  // list_meeting_link_candidates, written whole?, may be U32 in the table or I64 without a change
  // here.
  if (expected == "whole") return whole;
  // Arrays whose elements the owning subsystem defines.
  if (expected == "list<record>" || expected == "list") return t.kind == ValueKind::List && t.element != ValueKind::String;
  // What arrives here has neither equal text nor a loose spelling, list<string> included: that one
  // is strict, so an entry calling for it is not met by a list of records.
  return false;
}

// "key:kind?" / app / window / state, for messages.
std::string describe(const Command& c) {
  // The row is built from the table's data and not from the expected line, so a failure message
  // shows what the program really declares. Where the list says "whole", for instance, this prints
  // the actual width, such as u32.
  std::ostringstream out;
  // The mode is reduced to the same single letter that the list uses; whatever is not Inline
  // counts as R, just as in the comparison of the first test.
  out << c.name << ' ' << (c.mode == Mode::Inline ? 'I' : 'R');
  // Arguments are printed in table order, which is also the order the first test compares by
  // index. The position of a difference in the message is thus the position to correct.
  for (const auto& a : c.args) {
    out << ' ';
    switch (a.source) {
      case ArgSource::App: out << "app"; break;
      case ArgSource::Window: out << "window"; break;
      case ArgSource::State: out << "state"; break;
      case ArgSource::Keyed: out << a.key << ':' << kind_text(a.type) << (a.optional ? "?" : ""); break;
    }
  }
  // The text has no line break or trailing blank, so it can stand in the middle of a gtest message
  // with more text streamed after it.
  return out.str();
}

// One line of kExpected cut into its tokens, owning its strings. Only the cut is made here; what a
// token means is worked out in the first test, where it is compared with the table's argument at
// the same index.
struct ExpectedCommand {
  std::string name;
  char mode;
  // Tokens as written, for example "micDeviceId:string?", "state" or "app". Their order matters,
  // and the vector stays empty for a command without arguments.
  std::vector<std::string> args;
};

// Splits kExpected afresh on each call and hands back the lines in their written order. Nothing is
// validated here: a malformed line simply yields odd tokens, which show up later as a missing
// name, a wrong mode, a different count or an unmatched kind.
std::vector<ExpectedCommand> expected_commands() {
  std::vector<ExpectedCommand> out;
  for (const char* line : kExpected) {
    // A new stream for each line, because reading the arguments runs the stream to its end and
    // leaves it in a failed state; a reused one would need that state cleared before the next line
    // could be read.
    std::istringstream in(line);
    ExpectedCommand e;
    in >> e.name >> e.mode;
    // Reads up to the end of the line, where the extraction fails and ends the loop; "logout R"
    // gives no pass at all. Tokens are cut at blanks, so a kind must not contain one: "enum(keep|
    // delete)" would become two arguments and break the count.
    for (std::string arg; in >> arg;) e.args.push_back(arg);
    // The entry is moved because it is not used again; the next pass of the loop declares a new
    // one, so no arguments carry over from one command to the next.
    out.push_back(std::move(e));
  }
  return out;
}

// Walks from the list to the table, so by itself the loop would not notice a command that only the
// table has; the size checks and the duplicate check cover that side. Adding a command means
// adding its line to kExpected and raising both counts here, besides the split counted in the next
// test.
TEST(CommandTable, HoldsEveryCommandWithItsModeAndArguments) {
  // Held by reference because the map below stores pointers to these rows and views of their
  // names; they must stay in place for as long as the map is used.
  const auto& table = command_table();
  auto expected = expected_commands();
  // Guards the list itself: a line dropped by accident would otherwise just mean one command fewer
  // to check. It is an ASSERT, since comparing against an incomplete list would tell little.
  ASSERT_EQ(expected.size(), 501u);
  // Only an EXPECT, so that on a wrong count the test goes on and names the command that is
  // missing. A command added to the table alone shows up here, as 502 against 501.
  EXPECT_EQ(table.size(), 501u);

  // An index by name, so the order of the table need not follow the order of kExpected. The
  // expected name is a std::string and is turned into a view for the lookup.
  std::map<std::string_view, const Command*> by_name;
  // emplace() keeps the first row of a name and reports false for a second one, which makes the
  // duplicate visible. Without the check, a repeated name could fill the place of a missing one in
  // the size comparison.
  for (const auto& c : table) EXPECT_TRUE(by_name.emplace(c.name, &c).second) << "duplicate " << c.name;

  for (const auto& e : expected) {
    auto it = by_name.find(e.name);
    // Has to be an ASSERT: the iterator is dereferenced next, and end() must not be. It leaves the
    // whole test, so the first missing name hides the results for the lines after it.
    ASSERT_NE(it, by_name.end()) << "missing " << e.name;
    const Command& c = *it->second;
    EXPECT_EQ(c.mode == Mode::Inline ? 'I' : 'R', e.mode) << e.name;
    // An ASSERT because the loop indexes both vectors with one counter bounded by the expected
    // size; with fewer arguments in the table it would read past the end.
    ASSERT_EQ(c.args.size(), e.args.size()) << describe(c);
    // Arguments are compared by position, so the same arguments in another order fail.
    // upload_recording, for example, lists state last, while the recording commands list it first.
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      const auto& want = e.args[i];
      const auto& have = c.args[i];
      // The whole token is compared, so only the bare words count as injected.
      // handle_auth_callback has "state:string", an ordinary argument that happens to have the key
      // state, and it goes on to the last branch as it should.
      if (want == "app") {
        EXPECT_EQ(have.source, ArgSource::App) << describe(c);
      } else if (want == "window") {
        EXPECT_EQ(have.source, ArgSource::Window) << describe(c);
      } else if (want == "state") {
        EXPECT_EQ(have.source, ArgSource::State) << describe(c);
      } else {
        // Splits at the first colon: for "micDeviceId:string?" that is index 11, giving the key
        // "micDeviceId" and the kind "string?". A token without a colon, such as a misspelled bare
        // word, becomes both key and kind in full and fails the checks below.
        auto colon = want.find(':');
        auto kind = want.substr(colon + 1);
        // Must be read before the mark is removed. Optional and required are thus two separate
        // facts from the kind, and each gets its own failure message.
        bool optional = kind.ends_with('?');
        // Removes just the mark, so that "string?" becomes "string" and can equal the text from
        // kind_text(). A required argument has no mark and is left whole.
        if (optional) kind.pop_back();
        // Checks the source first, since key, type and optional mark are compared as those of a
        // caller's argument. Like the checks after it, it does not stop the test, so one run shows
        // all that differs in this argument.
        EXPECT_EQ(have.source, ArgSource::Keyed) << describe(c);
        EXPECT_EQ(have.key, want.substr(0, colon)) << describe(c);
        // The expected token is added to the message because describe() shows only the table's
        // side; together they give both readings of the argument.
        EXPECT_EQ(have.optional, optional) << describe(c) << " " << want;
        EXPECT_TRUE(kind_matches(kind, have.type)) << describe(c) << " expected " << want;
      }
    }
  }
}

// Holds the number of commands per mode, independently of the list. 71 and 430 add up to the 501
// of the test above, so a new inline command changes 71 and both counts there, and a new runtime
// command changes 430 and those same counts. Moving a command between modes changes both numbers
// here.
TEST(CommandTable, SplitsIntoInlineAndRuntimeCommands) {
  int inline_count = 0;
  // The comparison gives a bool, which is added as 0 or 1.
  for (const auto& c : command_table()) inline_count += c.mode == Mode::Inline;
  EXPECT_EQ(inline_count, 71);
  // The size is converted to int before the subtraction, so the result is signed and can be
  // compared with a plain literal without mixing signed and unsigned values.
  EXPECT_EQ(static_cast<int>(command_table().size()) - inline_count, 430);
}

// Checks the spelling of the names and that find_command() leads back to the row each name came
// from. The lookup is what the later tests rely on when they fetch a command by name.
TEST(CommandTable, NamesAreLowerCaseSnakeAndFoundExactly) {
  for (const auto& c : command_table()) {
    // The ranges are written out so that the result does not depend on a locale, as the character
    // functions of the C library may. Each character is its own check: "openURL" would be reported
    // three times, once for each capital.
    for (char ch : c.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') << c.name;
    // Compares addresses and not contents, so a lookup that returned a copy or an equal row
    // elsewhere would fail. Two rows with one name would fail too, since a lookup by name can give
    // only one of them.
    EXPECT_EQ(find_command(c.name), &c);
  }
}

// Checks that a row is complete in ways the textual comparison cannot see: kind_text() prints
// "record" whether or not the type has a name, and the runner of a command does not appear in the
// list at all.
TEST(CommandTable, EveryInlineBodyRunsSynchronouslyAndRecordsAreNamed) {
  for (const auto& c : command_table()) {
    // Rows whose body is not available are passed over here; they are accounted for by the last
    // test. For the others, an inline command needs a runner of the inline form, and a body given
    // only in another form would leave this pointer null.
    if (c.mode == Mode::Inline && c.run.available()) EXPECT_NE(c.run.run_inline, nullptr) << c.name;
    for (const auto& a : c.args) {
      // Covers a record passed directly, as in create_recording, and one inside a list, as in
      // save_transcript. The kind is tested before the element, because the element has a meaning
      // only for a list.
      if (a.type.kind == ValueKind::Record || (a.type.kind == ValueKind::List && a.type.element == ValueKind::Record))
        EXPECT_FALSE(a.type.name.empty()) << c.name << " " << a.key;
      // An enum without choices would print as "enum()" and could accept no word. The comparison
      // with kExpected would catch it only for the arguments listed there as enums, while this
      // applies to whatever the table declares.
      if (a.type.kind == ValueKind::Enum) EXPECT_FALSE(a.type.choices.empty()) << c.name;
    }
  }
}

// Pins that both names lead to the same inline runner, so a change to the body of one is a change
// to the other. Giving either command a body of its own has to be a deliberate step that changes
// this test as well.
TEST(CommandTable, ScreenRecordingPermissionPairSharesOneRunner) {
  const auto* check = find_command("check_screen_recording_permission");
  const auto* request = find_command("request_screen_recording_permission");
  // Both pointers are tested before the next line reads through them; a renamed command then ends
  // the test with a failure and not with a null access.
  ASSERT_TRUE(check && request);
  EXPECT_EQ(check->run.run_inline, request->run.run_inline);
}

// The commands whose body has not landed yet, held equal to the table: a
// command not available that the list does not name had a body and lost
// it, and a listed command that has a body now must leave the list, so the
// list never holds a name whose loss it would hide.
TEST(CommandTable, CommandsStillNotAvailableAreExactlyTheListed) {
  // A vector, not an array: the list may be empty.
  const std::vector<std::string_view> kStillNotAvailable = {
#include "commands_not_available.inc"
  };
  // The binary search below is only valid on sorted input, so an unsorted list can cause false
  // "has lost it" messages; put the order right first. The order is by character code, in which
  // the underscore comes before the lower-case letters: "set_x" sorts before "seta". The included
  // file supplies the elements between the braces, so it must hold string literals separated by
  // commas.
  EXPECT_TRUE(std::ranges::is_sorted(kStillNotAvailable));
  // Kept in a local because it is used twice: to fill the set and again in the loop that follows.
  const auto names = commands_not_available();
  // The set answers the reverse question, whether a listed name is still without a body, and does
  // so whatever order the names come in.
  const std::set<std::string_view> missing(names.begin(), names.end());
  // First direction, from the table to the list: a command without a body that the list does not
  // name fails. An EXPECT in the loop lets one run report all such names.
  for (auto n : names)
    EXPECT_TRUE(std::ranges::binary_search(kStillNotAvailable, n)) << n << " had a body and has lost it";
  // Second direction, from the list to the table, which keeps the list from growing stale. With
  // both loops passing, the two hold the same names; when both are empty, neither loop runs and
  // the test passes.
  for (auto n : kStillNotAvailable) {
    const Command* command = find_command(n);
    // Separates a misspelled or removed name from one whose body has arrived. Such a name is not
    // in the set either, so without this check the next line would report it as having a body. As
    // an ASSERT it ends the test at the first unknown name.
    ASSERT_NE(command, nullptr) << n << " is no command of the table";
    EXPECT_TRUE(missing.contains(n)) << n << " has a body now: drop it from commands_not_available.inc";
  }
}

}  // namespace
}  // namespace ql::commands
