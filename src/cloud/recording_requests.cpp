#include "cloud/recording_requests.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::GetCloudRecordingRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::GetCloudRecordingTranscriptRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListCloudPeopleRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::GetCloudPeopleRecordingCountsRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListCloudFolderRecordingsRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::ListCloudSeriesRequest);
