#include "cloud/recording_media.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::RecordingMedia);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::NotionPagesResponse);
