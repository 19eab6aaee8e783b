/*
 * Instantiates the JSON readers of two reply types, using the readers macro rather than the record
 * one.
 */
#include "cloud/recording_media.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::RecordingMedia);
QL_JSON_INSTANTIATE_READERS(ql::cloud::NotionPagesResponse);
