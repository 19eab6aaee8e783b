/*
 * Pairs each QL_JSON_EXTERN_RECORD line that closes the header with a QL_JSON_INSTANTIATE_RECORD
 * line for the same record, in the same order. A record added to or removed from one list needs
 * the same change in the other.
 */
#include "workspace/recording_replies.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::workspace::RecordingDetailReply);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::RecordingMediaResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::CloudTranscriptReply);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ListCloudRecordingsResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::FolderRecordingsReply);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::SeriesDirectoryReply);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ListCloudPeopleResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::GetCloudPeopleRecordingCountsResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::ParticipantAssignmentResult);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::AddAttendeeGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::AssignSpeakerGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::AssignScreenNameGraphQlResponse);
