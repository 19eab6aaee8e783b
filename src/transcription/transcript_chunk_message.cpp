/*
 * Instantiates the JSON readers that the header declares for this message.
 */
#include "transcription/transcript_chunk_message.hpp"

QL_JSON_INSTANTIATE_READERS(ql::transcription::TranscriptChunkMessage);
