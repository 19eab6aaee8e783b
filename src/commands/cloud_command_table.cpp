// The cloud workspace's commands, in the same one-line form as the rest of
// the table (command_table.cpp says how a line reads).

#include "commands/cloud_command_table.hpp"

#include "capture_coordination/capture_coordination_requests.hpp"
#include "cloud/collection_integration_requests.hpp"
#include "cloud/collection_requests.hpp"
#include "cloud/participant_assignment.hpp"
#include "cloud/recording_filter.hpp"
#include "cloud/recording_requests.hpp"
#include "cloud/search_requests.hpp"
#include "cloud/summary_template_requests.hpp"
#include "cloud/workspace_context.hpp"
#include "commands/bodies/capture_claims.hpp"
#include "commands/bodies/capture_streams.hpp"
#include "commands/bodies/cloud_environment.hpp"
#include "commands/bodies/dazize_desktop.hpp"
#include "commands/bodies/dazize_desktop_backend.hpp"
#include "commands/bodies/deepgram_session.hpp"
#include "commands/bodies/sign_in.hpp"
#include "commands/bodies/recording_upload.hpp"
#include "commands/bodies/storage_folders.hpp"
#include "commands/bodies/upload_retention.hpp"
#include "commands/bodies/workspace_collections.hpp"
#include "commands/bodies/workspace_environment.hpp"
#include "commands/bodies/workspace_recordings.hpp"
#include "commands/bodies/workspace_search.hpp"
#include "commands/bodies/workspace_templates.hpp"
#include "commands/table_entry.hpp"
#include "dazize_desktop/dazize_desktop_requests.hpp"
#include "dazize_desktop/recording_backend_records.hpp"
#include "db/database.hpp"
#include "workspace/chat_records.hpp"

namespace ql::commands {
// A namespace of its own, not an unnamed one: a unity build compiles this
// file together with the main table, whose names are the same.
namespace cloud_lines {

// Short names keep a command on one line. This mode is used by every line below except
// sync_quillory_search_catalog and upload_recording, which take kLongWork. A new command belongs
// here unless its work, like theirs, is bounded by its own requests and may run long.
constexpr Mode kRuntime = Mode::Runtime;
// Bounded by its own requests, however long (reply_limits.hpp).
constexpr Mode kLongWork = Mode::LongWork;

// The values accepted for the required "environment" argument of set_quillory_environment:
// "staging" is in the list, while "dev" is not. Other commands do not share this list. The
// sign-in, get_workspaces, public link and upload lines that choose an environment do so with the
// optional booleans useStaging and useLocal, and the two retention commands that take an
// "environment" declare it as a plain string, so the table does not hold their value to these
// names. Adding a name here therefore widens set_quillory_environment alone, and its body has to
// know the new name as well.
constexpr std::string_view kEnvironmentNames[] = {"production", "staging", "local"};
// The values accepted for "action" in resolve_verified_upload_retention. The argument is required,
// so a call that leaves it out is refused rather than treated as "keep". Like the environment
// names, the array sits at namespace scope and so has static storage, which lets a
// constant-evaluated table refer to it; a local array could not serve for that.
constexpr std::string_view kRetentionActionNames[] = {"keep", "delete"};

// One line per command; constant-evaluated (see table_entry.hpp).
constexpr TableLine kCommandLines[] = {
    // ---- Sign-in and tokens ----
    {"get_user_info", kRuntime, {opt("useStaging", kBool), opt("useLocal", kBool)}, body<&bodies::get_user_info>()},
    {"handle_auth_callback", kRuntime, {req("code", kString), req("state", kString)},
     body<&bodies::handle_auth_callback>()},
    {"logout", kRuntime, {}, body<&bodies::logout>()},
    {"start_auth_flow", kRuntime, {opt("useStaging", kBool), opt("useLocal", kBool)}, body<&bodies::start_auth_flow>()},

    // ---- Cloud API transport and workspace context ----
    {"get_local_api_base", kRuntime, {}, body<&bodies::get_local_api_base>()},
    {"get_quillory_environment", kRuntime, {}, body<&bodies::get_quillory_environment>()},
    {"get_workspaces", kRuntime, {opt("useStaging", kBool), opt("useLocal", kBool)}, body<&bodies::get_workspaces>()},
    {"set_local_api_base", kRuntime, {opt("url", kString)}, body<&bodies::set_local_api_base>()},
    {"set_quillory_environment", kRuntime, {
        req("environment", enumeration("Environment", kEnvironmentNames))
    }, body<&bodies::set_quillory_environment>()},
    {"set_selected_workspace", kRuntime, {opt("workspaceId", kString)}, body<&bodies::set_selected_workspace>()},

    // ---- Workspace collections ----
    {"create_quillory_space", kRuntime, {req("request", record("CreateQuillorySpaceRequest", json::check_value<cloud::CreateQuillorySpaceRequest>))}, body<&bodies::create_quillory_space>()},
    {"delete_quillory_space", kRuntime, {req("request", record("DeleteQuillorySpaceRequest", json::check_value<cloud::DeleteQuillorySpaceRequest>))}, body<&bodies::delete_quillory_space>()},
    {"get_quillory_collection_policy", kRuntime, {req("context", record("CloudWorkspaceContext", json::check_value<cloud::CloudWorkspaceContext>))}, body<&bodies::get_quillory_collection_policy>()},
    {"list_quillory_favorite_folders", kRuntime, {
        req("request", record("ListCloudFavoriteFoldersRequest", json::check_value<cloud::ListCloudFavoriteFoldersRequest>))
    }, body<&bodies::list_quillory_favorite_folders>()},
    {"list_quillory_folders", kRuntime, {req("request", record("ListCloudFoldersRequest", json::check_value<cloud::ListCloudFoldersRequest>))}, body<&bodies::list_quillory_folders>()},
    {"move_quillory_space", kRuntime, {req("request", record("MoveQuillorySpaceRequest", json::check_value<cloud::MoveQuillorySpaceRequest>))}, body<&bodies::move_quillory_space>()},
    {"open_recordings_folder", kRuntime, {}, body<&bodies::open_recordings_folder>()},
    {"rename_quillory_space", kRuntime, {req("request", record("RenameQuillorySpaceRequest", json::check_value<cloud::RenameQuillorySpaceRequest>))}, body<&bodies::rename_quillory_space>()},
    {"set_quillory_folder_favorite", kRuntime, {req("request", record("SetCloudFolderFavoriteRequest", json::check_value<cloud::SetCloudFolderFavoriteRequest>))}, body<&bodies::set_quillory_folder_favorite>()},

    // ---- Collection sharing and membership ----
    {"add_quillory_recording_to_space", kRuntime, {req("request", record("QuillorySpaceRecordingRequest", json::check_value<cloud::QuillorySpaceRecordingRequest>))}, body<&bodies::add_quillory_recording_to_space>()},
    {"add_quillory_space_collaborator", kRuntime, {
        req("request", record("QuillorySpaceCollaboratorRequest", json::check_value<cloud::QuillorySpaceCollaboratorRequest>))
    }, body<&bodies::add_quillory_space_collaborator>()},
    {"list_quillory_space_access", kRuntime, {req("request", record("ListQuillorySpaceAccessRequest", json::check_value<cloud::ListQuillorySpaceAccessRequest>))}, body<&bodies::list_quillory_space_access>()},
    {"remove_quillory_recording_from_space", kRuntime, {
        req("request", record("QuillorySpaceRecordingRequest", json::check_value<cloud::QuillorySpaceRecordingRequest>))
    }, body<&bodies::remove_quillory_recording_from_space>()},
    {"remove_quillory_space_collaborator", kRuntime, {
        req("request", record("QuillorySpaceCollaboratorRequest", json::check_value<cloud::QuillorySpaceCollaboratorRequest>))
    }, body<&bodies::remove_quillory_space_collaborator>()},
    {"update_quillory_space_permission", kRuntime, {
        req("request", record("UpdateQuillorySpacePermissionRequest", json::check_value<cloud::UpdateQuillorySpacePermissionRequest>))
    }, body<&bodies::update_quillory_space_permission>()},

    // ---- Workspace recordings and people ----
    {"assign_quillory_participant", kRuntime, {req("request", record("AssignCloudParticipantRequest", json::check_value<cloud::AssignCloudParticipantRequest>))}, body<&bodies::assign_quillory_participant>()},
    {"get_quillory_people_recording_counts", kRuntime, {
        req("request", record("GetCloudPeopleRecordingCountsRequest", json::check_value<cloud::GetCloudPeopleRecordingCountsRequest>))
    }, body<&bodies::get_quillory_people_recording_counts>()},
    {"get_quillory_recording_detail", kRuntime, {req("request", record("GetCloudRecordingRequest", json::check_value<cloud::GetCloudRecordingRequest>))}, body<&bodies::get_quillory_recording_detail>()},
    {"get_quillory_recording_transcript", kRuntime, {
        req("request", record("GetCloudRecordingTranscriptRequest", json::check_value<cloud::GetCloudRecordingTranscriptRequest>))
    }, body<&bodies::get_quillory_recording_transcript>()},
    {"list_quillory_folder_recordings", kRuntime, {
        req("request", record("ListCloudFolderRecordingsRequest", json::check_value<cloud::ListCloudFolderRecordingsRequest>))
    }, body<&bodies::list_quillory_folder_recordings>()},
    {"list_quillory_people", kRuntime, {req("request", record("ListCloudPeopleRequest", json::check_value<cloud::ListCloudPeopleRequest>))}, body<&bodies::list_quillory_people>()},
    {"list_quillory_recordings", kRuntime, {req("request", record("ListCloudRecordingsRequest", json::check_value<cloud::ListCloudRecordingsRequest>))}, body<&bodies::list_quillory_recordings>()},
    {"list_quillory_series", kRuntime, {req("request", record("ListCloudSeriesRequest", json::check_value<cloud::ListCloudSeriesRequest>))}, body<&bodies::list_quillory_series>()},

    // ---- Workspace search, calendar, meeting bot and chat ----
    {"ask_quillory_workspace", kRuntime, {req("request", record("AskCloudRecordingsRequest", json::check_value<workspace::AskCloudRecordingsRequest>))}, body<&bodies::ask_quillory_workspace>()},
    {"list_quillory_upcoming_events", kRuntime, {req("request", record("ListCloudUpcomingEventsRequest", json::check_value<cloud::ListCloudUpcomingEventsRequest>))}, body<&bodies::list_quillory_upcoming_events>()},
    {"search_quillory_workspace", kRuntime, {req("request", record("SearchQuilloryWorkspaceRequest", json::check_value<cloud::SearchQuilloryWorkspaceRequest>))}, body<&bodies::search_quillory_workspace>()},
    {"send_quillory_bot", kRuntime, {req("request", record("SendCloudBotRequest", json::check_value<cloud::SendCloudBotRequest>))}, body<&bodies::send_quillory_bot>()},
    {"sync_quillory_search_catalog", kLongWork, {state_arg<db::Database>("db"), req("request", record("SyncQuillorySearchCatalogRequest", json::check_value<cloud::SyncQuillorySearchCatalogRequest>))}, body<&bodies::sync_quillory_search_catalog>()},
    {"toggle_quillory_event_bot", kRuntime, {req("request", record("ToggleCloudEventBotRequest", json::check_value<cloud::ToggleCloudEventBotRequest>))}, body<&bodies::toggle_quillory_event_bot>()},

    // ---- Recording upload and sync ----
    {"enable_quillory_recording_public_link", kRuntime, {
        req("recordingId", kString), req("workspaceId", kString), opt("useStaging", kBool), opt("useLocal", kBool)
    }, body<&bodies::enable_quillory_recording_public_link>()},
    {"get_upload_progress", kRuntime, {req("localRecordingId", kString)}, body<&bodies::get_upload_progress>()},
    {"list_pending_verified_upload_retention", kRuntime, {
        req("workspaceId", kString), req("environment", kString), state_arg<db::Database>("db")
    }, body<&bodies::list_pending_verified_upload_retention>()},
    {"reconcile_pending_superseded_upload_aborts", kRuntime, {
        req("workspaceId", kString), state_arg<db::Database>("db")
    }, body<&bodies::reconcile_pending_superseded_upload_aborts>()},
    {"resolve_verified_upload_retention", kRuntime, {
        req("localRecordingId", kString), req("workspaceId", kString), req("environment", kString),
        req("cloudRecordingId", kString),
        req("action", enumeration("VerifiedUploadRetentionAction", kRetentionActionNames)),
        // Last: a wrong argument is refused before the library is looked at.
        state_arg<db::Database>("db")
    }, body<&bodies::resolve_verified_upload_retention>()},
    {"upload_recording", kLongWork, {
        req("filePath", kString), req("workspaceId", kString), opt("title", kString),
        opt("localRecordingId", kString), opt("useStaging", kBool), opt("useLocal", kBool),
        opt("announceScreenRecordingShare", kBool), opt("uploadAnyway", kBool), opt("automaticUpload", kBool),
        state_arg<db::Database>("db")
    }, body<&bodies::upload_recording>()},

    // ---- Capture commands and claims ----
    {"control_quillory_hosted_recording", kRuntime, {
        req("request", record("HostedRecordingControlRequest", json::check_value<capture_coordination::HostedRecordingControlRequest>))
    }, body<&bodies::control_quillory_hosted_recording>()},
    {"force_local_capture", kRuntime, {
        req("localRecordingId", kString), opt("desktop", kBool), state_arg<db::Database>("db")
    }, body<&bodies::force_local_capture>()},
    {"heartbeat_quillory_capture", kRuntime, {
        req("request", record("CaptureLeaseRequest", json::check_value<capture_coordination::CaptureLeaseRequest>)), opt("localRecordingId", kString),
        state_arg<db::Database>("db")
    }, body<&bodies::heartbeat_quillory_capture>()},
    {"reconcile_persisted_capture_claims", kRuntime, {state_arg<db::Database>("db")}, body<&bodies::reconcile_persisted_capture_claims>()},
    {"release_quillory_capture", kRuntime, {
        req("request", record("CaptureReleaseRequest", json::check_value<capture_coordination::CaptureReleaseRequest>)),
        state_arg<db::Database>("db")
    }, body<&bodies::release_quillory_capture>()},
    {"resolve_quillory_capture", kRuntime, {
        req("request", record("ResolveCaptureRequest", json::check_value<capture_coordination::ResolveCaptureRequest>)),
        state_arg<db::Database>("db")
    }, body<&bodies::resolve_quillory_capture>()},
    {"set_hosted_live_transcript_active", kRuntime, {
        req("request", record("HostedLiveTranscriptActivityRequest", json::check_value<capture_coordination::HostedLiveTranscriptActivityRequest>))
    }, body<&bodies::set_hosted_live_transcript_active>()},
    {"stop_quillory_capture_transcript_relay", kRuntime, {}, body<&bodies::stop_quillory_capture_transcript_relay>()},
    {"stream_quillory_bot_transcript", kRuntime, {
        req("request", record("BotTranscriptStreamRequest", json::check_value<capture_coordination::BotTranscriptStreamRequest>))
    }, body<&bodies::stream_quillory_bot_transcript>()},
    {"stream_quillory_cloud_transcript", kRuntime, {
        req("recordingPublicId", kString), req("subscriptionId", kString)
    }, body<&bodies::stream_quillory_cloud_transcript>()},

    // ---- Cloud templates, integrations and settings ----
    {"create_quillory_collection_integration", kRuntime, {
        req("request", record("CreateCollectionIntegrationRequest", cloud::check_create_collection_integration_request))
    }, body<&bodies::create_quillory_collection_integration>()},
    {"delete_quillory_summary_template", kRuntime, {
        req("request", record("DeleteQuillorySummaryTemplateRequest", json::check_value<cloud::DeleteQuillorySummaryTemplateRequest>))
    }, body<&bodies::delete_quillory_summary_template>()},
    {"disable_quillory_collection_integration", kRuntime, {
        req("request", record("DisableCollectionIntegrationRequest", cloud::check_disable_collection_integration_request))
    }, body<&bodies::disable_quillory_collection_integration>()},
    {"execute_quillory_workflow_request", kRuntime, {
        req("request", record("WorkflowRequest", cloud::check_workflow_request))
    }, body<&bodies::execute_quillory_workflow_request>()},
    {"get_quillory_summary_templates", kRuntime, {
        req("request", record("GetQuillorySummaryTemplatesRequest", json::check_value<cloud::GetQuillorySummaryTemplatesRequest>))
    }, body<&bodies::get_quillory_summary_templates>()},
    {"list_quillory_collection_integration_destinations", kRuntime, {
        req("request", record("CollectionIntegrationDestinationsRequest", cloud::check_collection_integration_destinations_request))
    }, body<&bodies::list_quillory_collection_integration_destinations>()},
    {"list_quillory_collection_integrations", kRuntime, {
        req("request", record("CollectionIntegrationsRequest", cloud::check_collection_integrations_request))
    }, body<&bodies::list_quillory_collection_integrations>()},
    {"send_audio_to_deepgram", kRuntime, {req("audioData", kByteList)}, body<&bodies::send_audio_to_deepgram>()},
    {"start_deepgram_session", kRuntime, {}, body<&bodies::start_deepgram_session>()},
    {"start_deepgram_session_with_config", kRuntime, {
        opt("model", kString), opt("language", kString), opt("sampleRate", kU32), opt("interimResults", kBool),
        opt("diarize", kBool), opt("keyterms", kStringList), opt("autoDetectLanguage", kBool),
        opt("utteranceEndMs", kU32)
    }, body<&bodies::start_deepgram_session_with_config>()},
    {"upsert_quillory_summary_template", kRuntime, {
        req("request", record("UpsertQuillorySummaryTemplateRequest", json::check_value<cloud::UpsertQuillorySummaryTemplateRequest>))
    }, body<&bodies::upsert_quillory_summary_template>()},

    // ---- Outside recording SDK bridge ----
    {"create_dazize_desktop_sdk_upload", kRuntime, {
        state_arg<db::Database>("db"), req("request", record("DazizeDesktopSdkUploadRequest", json::check_value<dazize_desktop::DazizeDesktopSdkUploadRequest>))
    }, body<&bodies::create_dazize_desktop_sdk_upload>()},
    {"get_dazize_desktop_bridge_status", kRuntime, {}, body<&bodies::get_dazize_desktop_bridge_status>()},
    {"get_dazize_desktop_playback", kRuntime, {state_arg<db::Database>("db"), req("localRecordingId", kString)}, body<&bodies::get_dazize_desktop_playback>()},
    {"get_dazize_desktop_recording_settings", kRuntime, {}, body<&bodies::get_dazize_desktop_recording_settings>()},
    {"get_dazize_desktop_recording_status", kRuntime, {}, body<&bodies::get_dazize_desktop_recording_status>()},
    {"init_dazize_desktop_bridge", kRuntime, {opt("options", record("DazizeDesktopBridgeInitOptions", json::check_value<dazize_desktop::DazizeDesktopBridgeInitOptions>))}, body<&bodies::init_dazize_desktop_bridge>()},
    {"pause_dazize_desktop_recording", kRuntime, {req("request", record("DazizeDesktopWindowRequest", json::check_value<dazize_desktop::DazizeDesktopWindowRequest>))}, body<&bodies::pause_dazize_desktop_recording>()},
    {"prepare_dazize_desktop_audio_recording", kRuntime, {}, body<&bodies::prepare_dazize_desktop_audio_recording>()},
    {"refresh_dazize_desktop_asset", kRuntime, {req("interviewId", kString)}, body<&bodies::refresh_dazize_desktop_asset>()},
    {"request_dazize_desktop_permission", kRuntime, {req("permission", kString)}, body<&bodies::request_dazize_desktop_permission>()},
    {"resume_dazize_desktop_recording", kRuntime, {req("request", record("DazizeDesktopWindowRequest", json::check_value<dazize_desktop::DazizeDesktopWindowRequest>))}, body<&bodies::resume_dazize_desktop_recording>()},
    {"set_dazize_desktop_recording_settings", kRuntime, {
        req("settings", record("DazizeDesktopRecordingSettings", json::check_value<dazize_desktop::DazizeDesktopRecordingSettings>))
    }, body<&bodies::set_dazize_desktop_recording_settings>()},
    {"shutdown_dazize_desktop_bridge", kRuntime, {}, body<&bodies::shutdown_dazize_desktop_bridge>()},
    {"start_dazize_desktop_recording", kRuntime, {
        state_arg<db::Database>("db"), req("request", record("DazizeDesktopStartRecordingRequest", json::check_value<dazize_desktop::DazizeDesktopStartRecordingRequest>)), opt("localRecordingId", kString)
    }, body<&bodies::start_dazize_desktop_recording>()},
    {"stop_dazize_desktop_recording", kRuntime, {req("request", record("DazizeDesktopWindowRequest", json::check_value<dazize_desktop::DazizeDesktopWindowRequest>))}, body<&bodies::stop_dazize_desktop_recording>()},
};

// Packs the lines at compile time into the form that unpack_table reads. The argument lists differ
// in length: logout has none, get_user_info has two and upload_recording has ten, its database
// included. The count is worked out from the lines themselves and passed as a template argument,
// so it must be a constant, and there is no number to keep up to date when a line or an argument
// is added. This has to stay below kCommandLines, which it reads, and anything in a line that
// cannot be constant-evaluated stops the build here or at the table.
constexpr auto kPackedCommands = pack_table<table_arg_count(kCommandLines)>(kCommandLines);

}  // namespace cloud_lines

// Builds a new vector on each call, so the caller owns the result and can merge or reorder it
// without touching the constant table. To add a command, write a line above and a body with a
// matching declaration. The record type checked in the line must be the one the body reads:
// send_quillory_bot checks cloud::SendCloudBotRequest, and its body then parses the same type from
// "request". Managed state must agree too: sync_quillory_search_catalog declares db::Database
// under "db", and its body looks up exactly that type and name.
std::vector<Command> cloud_workspace_commands() { return unpack_table(cloud_lines::kPackedCommands); }

}  // namespace ql::commands
