#include "transcription/transcript_chunk_message.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::transcription::TranscriptChunkMessage);
