#include "capture/chat_inputs.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::capture::ChatMessage);
QL_JSON_INSTANTIATE_RECORD(ql::capture::ChatHistoryMessage);
QL_JSON_INSTANTIATE_RECORD(ql::capture::TranscriptSegmentInput);
