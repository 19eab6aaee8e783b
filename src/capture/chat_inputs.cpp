/*
 * Instantiates the JSON readers that the header declares extern.
 */
#include "capture/chat_inputs.hpp"

QL_JSON_INSTANTIATE_READERS(ql::capture::ChatMessage);
QL_JSON_INSTANTIATE_READERS(ql::capture::ChatHistoryMessage);
QL_JSON_INSTANTIATE_READERS(ql::capture::TranscriptSegmentInput);
