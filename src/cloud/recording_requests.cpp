#include "cloud/recording_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::GetCloudRecordingRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::GetCloudRecordingTranscriptRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudPeopleRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::GetCloudPeopleRecordingCountsRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudFolderRecordingsRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudSeriesRequest);
