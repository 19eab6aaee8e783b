#pragma once
// Bodies of the cloud workspace's recordings and people commands: a
// recording's detail and transcript, recording pages, a Collection's
// recordings, the series directory, the people picker and their recording
// counts, and assigning a person to a recording. Each reads its "request"
// (already checked by the table) and runs the workspace operation over the
// cloud services record.

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::commands::bodies {

Task<Result<workspace::RecordingDetailReply>> get_quillory_recording_detail(Call& call);
Task<Result<workspace::CloudTranscriptReply>> get_quillory_recording_transcript(Call& call);
Task<Result<workspace::ListCloudRecordingsResponse>> list_quillory_recordings(Call& call);
Task<Result<workspace::FolderRecordingsReply>> list_quillory_folder_recordings(Call& call);
Task<Result<workspace::SeriesDirectoryReply>> list_quillory_series(Call& call);
Task<Result<workspace::ListCloudPeopleResponse>> list_quillory_people(Call& call);
Task<Result<workspace::GetCloudPeopleRecordingCountsResponse>> get_quillory_people_recording_counts(Call& call);
Task<Result<workspace::ParticipantAssignmentResult>> assign_quillory_participant(Call& call);

}  // namespace ql::commands::bodies
