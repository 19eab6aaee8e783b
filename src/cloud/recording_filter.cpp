/*
 * Instantiates the JSON code of the two records that recording_filter.hpp declares extern.
 */
#include "cloud/recording_filter.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::CloudRecordingFilter);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::ListCloudRecordingsRequest);
