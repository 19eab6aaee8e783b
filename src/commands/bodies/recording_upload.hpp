#pragma once
// Bodies of the recording upload's cloud commands.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "upload/upload_progress.hpp"

namespace ql::commands::bodies {

// "recordingId" (a UUID in any standard form), "workspaceId", "useStaging",
// "useLocal" (local wins): upload::enable_recording_public_link; the public
// URL.
Task<Result<std::string>> enable_quillory_recording_public_link(Call& call);
// "workspaceId"; the database is the managed state "db" (declared after
// it): upload::reconcile_pending_superseded_upload_aborts in the settings'
// environment; the number of links settled.
Task<Result<std::uint32_t>> reconcile_pending_superseded_upload_aborts(Call& call);
// "filePath", "workspaceId", "title", "localRecordingId", "useStaging",
// "useLocal", "announceScreenRecordingShare", "uploadAnyway",
// "automaticUpload"; the database is the managed state "db":
// upload::upload_recording with the managed capture coordination's sets and
// the recorder's current recording; the cloud recording id. While it runs,
// the managed upload progress board keeps what it says of its progress.
Task<Result<std::string>> upload_recording(Call& call);
// "localRecordingId": the last "upload-progress" of the recording's running
// upload, or null when none runs or it has said nothing yet.
Result<std::optional<upload::UploadProgress>> get_upload_progress(Call& call);

}  // namespace ql::commands::bodies
