// The speech records' readers and writers, compiled once here.

#include "cloud/speech_records.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuilloryTransformRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuilloryChatRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RecorderCreditsResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuilloryTransformResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuilloryTranscribeFileResponse);
